#pragma once
// The data logger commands: downloading the meter's memory into the data set store, the
// "DataLogger" window with its data sets list, and charting a list window's table.
#include "core/ChartState.h"
#include "logger/DataSetStore.h"
#include "logger/LoggerTexts.h"
#include "logger/TableToGraph.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <span>

class Shell;
class TfrmScope;
class TfrmGraph;
struct AppContext;

class DataLogger : public QObject {
    Q_OBJECT
  public:
    DataLogger(const AppContext& context, Shell& shell, QObject* parent = nullptr);
    ~DataLogger() override;

    // Texts shown to the user.
    static constexpr const char* NoConnectionText = "There is no connection with meter !";
    static constexpr const char* RecordingText = LoggerText::Recording;
    static constexpr const char* NoDataText = LoggerText::NoData;
    static constexpr const char* ErrorText = LoggerText::Error;
    static constexpr const char* NoTableDataText = TableToGraph::NoDataText;

    // DownloadMemory's result when the temp folder could be neither found nor created (the
    // folder path has been shown already).
    static constexpr int TempFolderFailed = -1;

    // The menu item "&Load " and the tool button "Data Logger": the whole download.
    void LoadData1Click();
    // Reads, decodes, keeps the temp file and charts data set 1; 0 or a result code.
    int DownloadMemory();
    // The exchange that fills the memory image; 0 or a ReadMemoryCode.
    int ReadMemory();
    // Decodes the program's memory image into the data set store and, on success, refills the
    // data sets list of the "DataLogger" window. 0, 6 (no data set) or 2 (too many).
    int DecodeMemory();
    int DecodeMemory(std::span<const uint8_t> image);

    // Table to graph, for the active list window.
    void btnOutputToGraphClick();

    // True from the start of a download to its end (including a download waiting for a poll
    // tick to finish). Commands that would work on the memory image or the data sets refuse
    // to run meanwhile.
    bool downloading() const;
    int bytesReceived() const { return m_bytesReceived; }

    // What a download says when its temp file cannot be written (the reason: the system's).
    static QString tempFileNotWrittenText(const QString& tempFile, const QString& reason);

    // The temp folder and the temp file that keeps the last downloaded memory image.
    static QString tempFolder(const QString& dataFolder);
    static QString tempFilePath(const QString& dataFolder);

    // The data logger graph window, created on first use.
    TfrmGraph* ensureDataLoggerGraph();
    // Fills the data sets list of the "DataLogger" window from the store.
    void fillDataSetsList();

    // Whether the meter is recording into its own memory (the live reading tells).
    std::function<bool()> meterRecording;
    // The most rows "Output Tabular to graph" charts (a chart's most points); a seam for tests.
    int chartPointLimit = chart::MaxPoints;
    // The meter's clock minus the computer's as its last information read showed them, for the
    // meter of this serial string; null when not known.
    std::function<std::optional<qint64>(const QString& serial)> meterClockOffset;

  signals:
    // A download has ended and the meter is to be identified again: the live side stops its
    // blinking indicators.
    void connectionReset();
    // A download has been decoded and kept in the temp file: its bytes, that file's name, the
    // meter's serial string (empty when it gave none), and its clock minus the computer's in
    // milliseconds (null when the meter did not tell it).
    void downloaded(const MemoryImage& image, const QString& name, const QString& serial,
                    std::optional<qint64> clockOffsetMs);

  private:
    static constexpr int RetryStartMs = 100;
    void startDownload();
    void runDownload();
    void resetConnection();
    void showMessage(const QString& text);
    bool writeTempFile(std::span<const uint8_t> image);

    const AppContext& m_ctx;
    Shell& m_shell;
    int m_bytesReceived = 0;
    MemoryImage m_image; // the download's own image: nothing outside the download writes it
};
