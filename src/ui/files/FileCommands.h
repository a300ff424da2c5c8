#pragma once
// The File menu's Open and Save: chart files, text and CSV files, and data set collection
// files, with the open/save choice dialog, the range dialog and the progress windows.
#include "archive/TableChart.h"
#include "core/ChartState.h"
#include "core/Result.h"
#include "ui/shell/ChartFiles.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

class QAbstractItemModel;
class Shell;
class TfrmScope;
class TfrmList;
class TfrmGraph;
struct AppContext;
struct FileDialogRequest;
namespace chart {
class Chart;
}

class FileCommands : public QObject, public ChartFiles {
    Q_OBJECT
  public:
    FileCommands(const AppContext& context, Shell& shell, QObject* parent = nullptr);
    ~FileCommands() override;

    // Texts shown to the user.
    static constexpr const char* InvalidIntegerText = "invalid integer";

    // Menu items "&Open" / "&Save" and the tool buttons "Open File" / "Save to file".
    void Open1Click();
    void Save1Click();
    // The save dialog's type changed to filter filterIndex (from 1): the new text for its name
    // box, or a null string to leave it.
    QString SaveDialog1TypeChange(const QString& currentName, int filterIndex) const;

    // The save dialog for one chart: writes a graph, text or CSV file by the chosen extension.
    void SaveChart(chart::Chart& chart);
    // Chart files. Failures are shown to the user; the result says whether it worked.
    bool WriteGraphFile(chart::Chart& chart, const QString& fileName);
    bool ReadGraphFile(chart::Chart& chart, const QString& fileName);
    // The open dialog for one file: a chart file into a new graph window, a text or CSV file
    // into a new list window.
    void OpenSingleFile();
    // A table of another logger or phone app (a header names its columns): charted in a new
    // graph window; rows that cannot be read are told, with the line of the first, and so is
    // the order of day and month its dates told. When they cannot tell, the user is asked.
    TfrmGraph* openReadingsTable(const QString& fileName);
    // Whether a text or CSV file is such a table rather than one of this program's.
    static bool isReadingsTable(const QString& fileName);
    // A chart's most points (tests make it small).
    int64_t chartPointLimit = chart::MaxPoints;
    // Text and CSV files.
    void WriteChartText(chart::Chart& chart, const QString& fileName, char separator);
    void WriteListText(const QAbstractItemModel& grid);
    TfrmList* ReadListText(const QString& fileName, const QString& extension);
    // Data set collection files.
    void SaveCollection();
    void OpenCollection();

    // A named file opened as Open opens the one chosen in its dialog (files named on the
    // program's command line): a collection into the data logger window, a chart file into a
    // new graph window. Tables go to ReadListText.
    void openCollectionFile(const QString& fileName);
    void openChartFile(const QString& fileName);
    // Files written so far: whoever runs a save can tell whether it ended in a file.
    int savesDone() const override { return m_savesDone; }

    // What the graph windows use.
    bool readGraphFile(chart::Chart& chart, const QString& fileName) override {
        return ReadGraphFile(chart, fileName);
    }
    bool readTemplateFile(chart::Chart& chart, const QString& fileName) override;
    bool writeGraphFile(chart::Chart& chart, const QString& fileName) override {
        return WriteGraphFile(chart, fileName);
    }
    void saveChart(chart::Chart& chart) override { SaveChart(chart); }
    void saveActiveWindow() override { Save1Click(); }

    // The folder every file dialog starts in: the data folder, or the program's folder.
    QString initialFolder() const;
    // Whether the system's decimal separator is a comma (it decides the filters).
    static bool commaDecimal();

    // Called on every progress step of a save or open with its progress window (tests press
    // Cancel from here).
    std::function<void(TfrmScope&)> onProgress;

  signals:
    // The real-time window's chart was written to a chart file.
    void realTimeChartSaved();
    // The "DataLogger" window is wanted on screen (made when it is not open); the state then
    // holds it.
    void dataLoggerWindowWanted();
    // The data set store was filled from a collection file: the data sets list is refilled.
    void dataSetsDecoded();
    // A collection, chart or table file has been opened in a window (its readings may go into
    // the archive); a table's order of day and month when the user gave it.
    void fileOpened(const QString& fileName,
                    std::optional<archive::DateOrder> dateOrder = std::nullopt);

  private:
    // False: a download runs, or an unsaved one is to be kept (the user said so).
    bool readyToReplaceDownload();
    void showDataLoggerGraph();
    void readCollection(const QString& fileName);
    bool askRange(int count, int* first, int* last);
    TfrmScope* openProgress(const QString& caption, int maximum);
    bool progressStep(TfrmScope& scope);
    QString runSaveDialog(const QString& filter, const QString& defaultExtension);
    void showError(const QString& text);
    // Reads a table of another logger's into `table`, asking the order of day and month when
    // its dates cannot tell (`options` then holds the answer). False: nothing to chart (told,
    // or the user would not say).
    bool readReadingsTable(const QString& fileName, archive::TableChart* table,
                           archive::TableOptions* options);
    // Reads a chart file into a chart; an error whose message is the text to show (naming the
    // file) when it cannot.
    core::Result<void> loadGraphFile(chart::Chart& chart, const QString& fileName);

    QWidget* window() const;

    const AppContext& m_ctx;
    Shell& m_shell;
    QString m_saveFilter; // the filter of the save dialog now running
    int m_savesDone = 0;
    QString m_openDefaultExt = "*.ghf"; // the open dialog's default extension, as it was left
    QSet<QString> m_templatesLeft;      // damaged templates the user chose to keep: not asked again
};
