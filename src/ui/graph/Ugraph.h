#pragma once
// TfrmGraph: the child window that shows one chart of CO2 ppm, %RH and temperature against
// date and time, with the upper and lower statistic panels and the chart tools. The same class
// serves the "Real-Time Graph" window, the "DataLogger" window and the windows of opened files
// and tables; the caption tells which.
#include "archive/Rooms.h"
#include "graph/GraphStatistics.h"
#include "ui/graph/chart/Chart.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>

class QColorDialog;
class QLabel;
class Shell;
struct AppContext;
struct DataSetStore;

// A read-only statistic box. It asks for a width that holds its text and gives way, down to a
// few characters, when its row has no room, rather than covering the label beside it.
class StatisticBox : public QLineEdit {
  public:
    explicit StatisticBox(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The width asked for (the line edit's own until one is set).
    int preferredWidth() const;
    void setPreferredWidth(int width);

  private:
    int m_width = 0;
};

// The form (Ugraph.ui) lays out the data sets grid, the tool rows and both statistic panels; it
// names the box above as its own widget, so it is read here, after it.
#include "ui_Ugraph.h"

class TfrmGraph : public QWidget, public Ui::TfrmGraph {
    Q_OBJECT
  public:
    static inline const QString RealTimeCaption = QStringLiteral("Real-Time Graph");
    static inline const QString DataLoggerCaption = QStringLiteral("DataLogger");

    TfrmGraph(const AppContext& context, Shell& shell, QWidget* parent = nullptr);
    ~TfrmGraph() override;

    // Client area 1160 x 615; the main window arranges its children as it sees fit.
    QSize sizeHint() const override;

    // --- Chart preparation --------------------------------------------------------------------
    // Reads a chart file into a chart; false when the file could not be read.
    using TemplateReader = std::function<bool(chart::Chart&, const QString& fileName)>;
    // Prepares a chart: template (when present and a reader is given), cell reset, X range
    // (manual unless xMin is 0), two stacked axes (ppm; %RH and Temp.) with the given ranges,
    // then the redraw sequence.
    static void ConfigureGraph(chart::Chart& chart, int subsets, int points, double xMin,
                               double xMax, float ppmMin, float ppmMax, float rhMin, float rhMax,
                               const TemplateReader& readTemplate = {});
    // The same for the three quantities with the usual ranges (ppm 0..10000, %RH/Temp. -50..100),
    // on any chart or on this window's (whose template is read through the chart files).
    static void ConfigureGraph(chart::Chart& chart, int points, double xMin, double xMax,
                               const TemplateReader& readTemplate = {});
    void ConfigureGraph(int points, double xMin, double xMax);

    // Where ConfigureGraph looks for the template: the user's own (userTemplatePath) when there
    // is one, else <folder>/template/graph.ghf, the folder being templateFolder, or the
    // executable's folder when that is empty.
    static QString templatePath();
    static inline QString templateFolder;
    // The user's template, which the scale and customisation dialogs write: template/graph.ghf
    // in userTemplateFolder, or in the user's data folder when that is empty. The program's
    // folder is often not the user's to write.
    static QString userTemplatePath();
    static inline QString userTemplateFolder;
    // Writes the chart as the user's template, making its folder when needed; failures are shown.
    bool saveTemplate(chart::Chart& chart);

    // Fills this window's chart with data set n (from 0) of the data set store.
    // Charts data set n (0-based) of the store as ShowDataSet does, on any chart; false when
    // n is out of range or the store's arrays are shorter than its counts.
    static bool chartDataSet(chart::Chart& chart, const DataSetStore& store, int n,
                             const TemplateReader& readTemplate = {});
    void ShowDataSet(int n);
    // The data set (from 0) ShowDataSet last charted here; -1 when none.
    int shownDataSet() const { return m_shownDataSet; }
    // Empties the chart, the data number and the MAX/MIN/AVG boxes; SampleCount = 0;
    // annotations from index 3 up move to 0,0 and AnnotationIndex goes back to 3.
    void ClearGraph();
    // Recomputes the upper panel and the nine MAX/MIN/AVG boxes from every point of the chart.
    void UpdateStatistics();

    // The room the readings are of, when they came from one (the History window): its outdoor
    // level, volume and occupants are what the ventilation analysis and the report start with.
    std::optional<archive::Room> room;
    // What the archive says of readings opened from it (the History window), which a chart
    // does not hold: the meters' serials (empty: not known) and whether the temperatures are
    // in degrees Fahrenheit (unset: not known).
    QString meterSerials;
    std::optional<bool> fahrenheit;

    // --- What the real-time recording uses --------------------------------------------------
    // The chart's cells are written through PESGraph1->model() and drawn by PESGraph1->redraw().
    // The MAX / MIN / AVG boxes of a quantity (GraphStatistics::Ppm, RH, Temp).
    QLineEdit* maxBox(GraphStatistics::Quantity q) const;
    QLineEdit* minBox(GraphStatistics::Quantity q) const;
    QLineEdit* avgBox(GraphStatistics::Quantity q) const;
    void setMaxText(GraphStatistics::Quantity q, const QString& text);
    void setMinText(GraphStatistics::Quantity q, const QString& text);
    void setAverageText(GraphStatistics::Quantity q, const QString& text);
    QString maxText(GraphStatistics::Quantity q) const;
    QString minText(GraphStatistics::Quantity q) const;
    QString averageText(GraphStatistics::Quantity q) const;
    // Empties the nine MAX/MIN/AVG boxes.
    void clearStatisticBoxes();
    void setDataNo(int count);
    // The interval the sampling-rate lists show, in seconds (0 when a list has no selection).
    int samplingRate() const;
    // Shows the "Clear" button and the separator before it (the real-time window only).
    void setClearButtonShown(bool shown);

    // --- Handlers -----------------------------------------------------------------------------
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    // FormCloseQuery in two steps, so the main window can ask every child before any acts:
    // the question about this window's unsaved data (NoButton when there is none to ask),
    // then acting on its answer (Yes saves). False when a Yes saved nothing: the data then
    // still counts as unsaved and the window stays.
    QMessageBox::StandardButton askCloseQuestion();
    bool actOnCloseAnswer(QMessageBox::StandardButton answer);
    void Grid2Click();
    void chkppmClick();
    // The quantity boxes and the lines shown always agree: a chart configured anew (its
    // template may show other lines) shows what the boxes say, and the boxes of a chart read
    // from a file show what it shows.
    void applyQuantityBoxes();
    void showQuantityBoxes();
    void ToolButton1Click();
    void ToolButton2Click();
    void PESGraph1MouseMove();
    void PESGraph1DataHotSpot(bool doubleClick, int point, int subset);
    void PESGraph1ZoomIn();
    void UndoZoomClick();
    void Button2Click();
    void pnlGraphResize();

    // --- Chart tools (GraphTools.cpp) ---------------------------------------------------------
    void ToolButton4Click(); // "Normal Cursor"
    void ToolButton5Click(); // "Draw A Cross On Graph"
    void ToolButton9Click(); // "Text"
    void PESGraph1Click();   // places a cross or a text in the cross or text mode
    void PESGraph1GraphHotSpot();
    void PESGraph1GraphAnnotHotSpot(bool doubleClick, int index);
    void ToolButton15Click(); // "Set Annotation Color"
    void btnChangeScaleClick();
    void Button1Click(); // "Graph Option"
    void PESGraph1CustomizeDlg();
    void chkSplitClick();
    void ToolButton7Click(); // "Color" and "Monochrome"
    void Button3Click();     // "Font"
    // The "CROSS" pointer: hot spot at its top-left corner, the lines cross 15, 15 from it.
    static QCursor crossPointer();

    // --- Controls -----------------------------------------------------------------------------
    // The form's controls are members under their names there: the data sets panel
    // pnlDataSets with Grid2 (row 0 is the fixed header row; row k + 1 is data set k), the tool
    // rows ToolBar1 (ToolButton1 ... Button3) and ToolBar2 (chkppm, chkRH, chkT1), the upper
    // panel pnlGraphStatistic (txtStartTime, pnlSamplingRate with the minutes and seconds lists
    // ComboBox1 and ComboBox2, "00".."60", txtDataNo, Button2), pnlGraph, and the lower panel
    // pnlStatistic with the nine MAX/MIN/AVG boxes txtppmMax ... txtT1Avg.
    QAction* toolSeparator = nullptr; // separator before "Clear", shown with it
    chart::Chart* PESGraph1 = nullptr;
    QLabel* Panel12 = nullptr;
    QColor annotationColor; // the colour dialog's colour, from AnnoColor at creation

  signals:
    // The user picked another entry in one of the sampling-rate lists (ComboBox1Change).
    void samplingRateChanged();
    // The "Clear" button was pressed (tbntClrClick).
    void clearClicked();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void finishForm(); // what the form cannot say: tool bar separators, lists, the chart
    void connectControls();
    void connectTools();
    void arrangeUpperPanel(); // the upper panel's groups in one row, or in two when narrow
    TemplateReader templateReader() const;

    const AppContext& m_ctx;
    Shell& m_shell;
    bool m_shownOnce = false;
    int m_shownDataSet = -1;
    QAction* m_clearAction = nullptr;
    QFont m_panelFont; // the font dialog's font (the statistic panels' font once chosen)
    bool m_upperOneRow = true;
};
