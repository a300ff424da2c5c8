/*
 * Builds and drives a graph window: a chart with a floating read-out label, a tool bar, statistic
 * panels, sampling-rate lists and, for the data logger window, a grid of data sets. The
 * constructor must call finishForm before the connect functions, because finishForm creates the
 * chart they wire to. Charts are prepared through ChartSetup with a template path that prefers the
 * user's copy, and the quantity check boxes are then reapplied to the chart's subset list. Closing
 * asks about saving according to the window title. FormClose then clears the shared state entries
 * that point at this window.
 */
#include "ui/graph/Ugraph.h"

#include "core/DateTimeText.h"
#include "logger/DataSetTexts.h"
#include "ui/graph/ChartSetup.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/ChartFiles.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Shell.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

using chart::Chart;
using GraphStatistics::Quantity;

namespace {
constexpr int GridColumns = 11;
// Column widths in pixels. Their sum, 510, also sizes the grid and its panel.
constexpr int GridWidths[GridColumns] = {25, 60, 60, 65, 40, 40, 60, 40, 40, 40, 40};

// The tool bar's action that holds a widget of the form.
QAction* actionOf(QToolBar* bar, QWidget* widget) {
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == widget) return a;
    return nullptr;
}

// Maps a minute or second value to its list row. The lists hold 00 to 60, so any value outside
// 0..60 gives -1, which leaves the list with no current row.
int listIndex(int value) {
    return value >= 0 && value <= 60 ? value : -1;
}
} // namespace

StatisticBox::StatisticBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize StatisticBox::sizeHint() const {
    // The width comes from preferredWidth and the height from QLineEdit, so a width set through
    // setPreferredWidth overrides the text's own hint.
    return {preferredWidth(), QLineEdit::sizeHint().height()};
}

int StatisticBox::preferredWidth() const {
    // A width of 0 (unset) falls back to QLineEdit's hint.
    return m_width > 0 ? m_width : QLineEdit::sizeHint().width();
}

void StatisticBox::setPreferredWidth(int width) {
    m_width = width;
    // updateGeometry makes the layout read sizeHint again.
    updateGeometry();
}

TfrmGraph::TfrmGraph(const AppContext& context, Shell& shell, QWidget* parent)
    : QWidget(parent), m_ctx(context), m_shell(shell) {
    setupUi(this);
    finishForm();
    connectControls();
    connectTools();
    FormCreate();
}

TfrmGraph::~TfrmGraph() = default;

QSize TfrmGraph::sizeHint() const {
    return {1160, 615};
}

void TfrmGraph::finishForm() {
    // The data sets (shown in the "DataLogger" window only): small print, and room for the
    // columns' given widths.
    QFont gridFont = Grid2->font();
    gridFont.setPixelSize(11);
    Grid2->setFont(gridFont);
    Grid2->viewport()->setCursor(Qt::PointingHandCursor);
    int gridWidth = 0;
    for (int w : GridWidths)
        gridWidth += w;
    // With the width sum of 510, the grid's minimum width is 534 and the panel is fixed at 540.
    Grid2->setMinimumWidth(gridWidth + 24);
    pnlDataSets->setFixedWidth(gridWidth + 30);
    pnlDataSets->hide();

    // A form puts a tool bar's separators after its widgets; they go between them here. The
    // colour buttons and "Split" are kept but not shown; the separator before "Clear" and
    // "Clear" itself show in the real-time window only.
    ToolBar1->insertSeparator(actionOf(ToolBar1, ToolButton4));
    m_clearAction = actionOf(ToolBar1, tbntClr);
    // The separator is kept so that setClearButtonShown can show or hide it together with Clear.
    toolSeparator = ToolBar1->insertSeparator(m_clearAction);
    for (QAction* a : {actionOf(ToolBar1, ToolButton6), actionOf(ToolBar1, ToolButton7),
                       actionOf(ToolBar1, chkSplit), toolSeparator, m_clearAction})
        a->setVisible(false);

    // Both lists get 61 rows with two-digit texts, 00 to 60. The minutes list starts at row 00 and
    // the seconds list at row 02.
    for (auto [list, initial] : {std::pair{ComboBox1, 0}, std::pair{ComboBox2, 2}}) {
        for (int i = 0; i <= 60; ++i)
            list->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        list->setCurrentIndex(initial);
    }
    // The upper panel's two groups go under each other when the window is too narrow for both.
    pnlGraphStatistic->installEventFilter(this);

    // The chart, with the read-out panel on its top-left corner.
    PESGraph1 = new Chart;
    PESGraph1->setObjectName(QStringLiteral("PESGraph1"));
    graphLayout->addWidget(PESGraph1);
    // Panel12 is a child of the chart, so it floats over the plot. pnlGraphResize moves it back to
    // the corner each time pnlGraph is resized.
    Panel12 = new QLabel(PESGraph1);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    Panel12->setAutoFillBackground(true);
    Panel12->setMinimumWidth(150);
    Panel12->setContentsMargins(4, 1, 4, 1);
    Panel12->move(0, 0);
    pnlGraph->installEventFilter(this);
    // Dialogs the chart opens itself run through the program's dialog service.
    PESGraph1->runDialog = [this](QDialog& d) { return m_ctx.dialogs.exec(d); };
}

void TfrmGraph::connectControls() {
    connect(Grid2, &QTableWidget::cellClicked, this, [this] { Grid2Click(); });
    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    connect(tbntClr, &QToolButton::clicked, this, [this] { emit clearClicked(); });
    connect(UndoZoom, &QPushButton::clicked, this, [this] { UndoZoomClick(); });
    // All three boxes share one handler, which rebuilds the whole subset list.
    for (QCheckBox* c : {chkppm, chkRH, chkT1})
        connect(c, &QCheckBox::clicked, this, [this] { chkppmClick(); });
    for (QComboBox* c : {ComboBox1, ComboBox2})
        connect(c, &QComboBox::activated, this, [this] { emit samplingRateChanged(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(PESGraph1, &Chart::mouseMoved, this, [this] { PESGraph1MouseMove(); });
    connect(PESGraph1, &Chart::dataHotSpot, this, &TfrmGraph::PESGraph1DataHotSpot);
    connect(PESGraph1, &Chart::zoomedIn, this, [this] { PESGraph1ZoomIn(); });
}

void TfrmGraph::FormCreate() {
    // Row 0 holds the headers as ordinary cells, and data sets start at row 1. Grid2Click relies
    // on this.
    Grid2->setRowCount(2);
    for (int c = 0; c < GridColumns; ++c) {
        // The data sets' titles; the two spare columns have none.
        auto* header = new QTableWidgetItem(
            c < DataSetTextColumns ? QString::fromLatin1(DataSetHeaders[size_t(c)]) : QString());
        header->setFlags(Qt::ItemIsEnabled);
        header->setBackground(palette().button());
        Grid2->setItem(0, c, header);
        // The given width, or the header's own where the font needs more: an empty grid
        // shows its headers whole as well.
        const int need = Grid2->fontMetrics().horizontalAdvance(header->text()) + 12;
        // Worked example: a 40-pixel column whose title is 45 pixels wide needs 57 and gets 57. A
        // title 20 pixels wide needs 32, so the column keeps its 40.
        Grid2->setColumnWidth(c, header->text().isEmpty() ? GridWidths[c]
                                                          : std::max(GridWidths[c], need));
    }
    // The shared AnnoColor integer becomes the colour the picker starts from. ToolButton15Click
    // writes it back with chart::toBgr.
    annotationColor = QColor::fromRgba(chart::fromBgr(uint32_t(m_ctx.state.AnnoColor)));
}

// --- Chart preparation ---------------------------------------------------------------------------

QString TfrmGraph::templatePath() {
    // The user's saved template comes first. Otherwise the template under templateFolder is used,
    // or the one beside the program when templateFolder is empty.
    const QString user = userTemplatePath();
    if (QFileInfo::exists(user)) return user;
    const QString folder =
        templateFolder.isEmpty() ? QCoreApplication::applicationDirPath() : templateFolder;
    return folder + QStringLiteral("/template/graph.ghf");
}

QString TfrmGraph::userTemplatePath() {
    const QString folder = userTemplateFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               : userTemplateFolder;
    return folder + QStringLiteral("/template/graph.ghf");
}

bool TfrmGraph::saveTemplate(Chart& chart) {
    const QString path = userTemplatePath();
    // mkpath creates the template folder on the first save.
    QDir().mkpath(QFileInfo(path).path()); // a failure shows as the file error below
    return m_ctx.files().writeGraphFile(chart, path);
}

TfrmGraph::TemplateReader TfrmGraph::templateReader() const {
    // The reader holds m_ctx by reference, so it must not outlive this window. With no chartFiles
    // it returns false, and the built-in look is used.
    return [&ctx = m_ctx](Chart& chart, const QString& fileName) {
        return ctx.chartFiles && ctx.chartFiles->readTemplateFile(chart, fileName);
    };
}

void TfrmGraph::ConfigureGraph(Chart& c, int subsets, int points, double xMin, double xMax,
                               float ppmMin, float ppmMax, float rhMin, float rhMax,
                               const TemplateReader& readTemplate) {
    configureChart(c, {templatePath(), readTemplate}, subsets, points, xMin, xMax, ppmMin, ppmMax,
                   rhMin, rhMax);
}

void TfrmGraph::ConfigureGraph(Chart& chart, int points, double xMin, double xMax,
                               const TemplateReader& readTemplate) {
    ConfigureGraph(chart, 3, points, xMin, xMax, 0, 10000, -50, 100, readTemplate);
}

void TfrmGraph::ConfigureGraph(int points, double xMin, double xMax) {
    ConfigureGraph(*PESGraph1, points, xMin, xMax, templateReader());
    // The check boxes are applied again, since a template may have changed which subsets are
    // graphed.
    applyQuantityBoxes();
}

bool TfrmGraph::chartDataSet(chart::Chart& chart, const DataSetStore& store, int n,
                             const TemplateReader& readTemplate) {
    return ::chartDataSet(chart, {templatePath(), readTemplate}, store, n);
}

void TfrmGraph::ShowDataSet(int n) {
    const DataSetStore& store = m_ctx.state.dataSets;
    // For an out-of-range n nothing on the window changes, m_shownDataSet included.
    if (!chartDataSet(*PESGraph1, store, n, templateReader())) return;
    applyQuantityBoxes();
    m_shownDataSet = n;
    const int interval = store.interval[size_t(n)];
    UpdateStatistics();
    txtStartTime->setText(DateTimeText::dateTime(store.startTime[size_t(n)]));
    // Worked example: 150 s selects row 02 for minutes and row 30 for seconds. 3700 s gives 61
    // minutes, which is past the list, so the minutes list is left with no row.
    ComboBox1->setCurrentIndex(listIndex(interval / 60));
    ComboBox2->setCurrentIndex(listIndex(interval % 60));
    txtDataNo->setText(QString::number(store.sampleCount[size_t(n)]));
    UndoZoom->setEnabled(false);
    PESGraph1->redraw();
}

void TfrmGraph::Grid2Click() {
    const QList<QTableWidgetSelectionRange> ranges = Grid2->selectedRanges();
    if (ranges.isEmpty()) return;
    int row = ranges.first().topRow();
    // When several ranges are selected, the topmost row wins.
    for (const auto& r : ranges)
        row = std::min(row, r.topRow());
    if (row < 1) return; // the header row
    const QTableWidgetItem* item = Grid2->item(row, 1);
    // A row with an empty column 1 holds no data set.
    if (!item || item->text().isEmpty()) return;
    // Grid row r shows data set r − 1, because row 0 is the header.
    ShowDataSet(row - 1);
}

void TfrmGraph::chkppmClick() {
    // -1 clears the list. The checked quantities then fill slots from 0 in order: with only RH and
    // Temp. checked, slot 0 holds subset 1 and slot 1 holds subset 2.
    PESGraph1->setSubsetToGraph(-1, 0);
    int slot = 0;
    if (chkppm->isChecked()) PESGraph1->setSubsetToGraph(slot++, 0);
    if (chkRH->isChecked()) PESGraph1->setSubsetToGraph(slot++, 1);
    if (chkT1->isChecked()) PESGraph1->setSubsetToGraph(slot++, 2);
    PESGraph1->redraw();
    PESGraph1->reinitAndReset();
}

namespace {
// Which of the three quantities a chart shows.
std::array<bool, 3> shownQuantities(const chart::ChartState& s) {
    std::array<bool, 3> shown{true, true, true};
    // A chart with no subset filter shows all three quantities.
    if (!s.subsetsFiltered) return shown;
    for (int k = 0; k < 3; ++k)
        shown[size_t(k)] =
            std::find(s.shownSubsets.begin(), s.shownSubsets.end(), k) != s.shownSubsets.end();
    return shown;
}
} // namespace

void TfrmGraph::applyQuantityBoxes() {
    const std::array<bool, 3> boxes{chkppm->isChecked(), chkRH->isChecked(), chkT1->isChecked()};
    // The rebuild and redraw are skipped when the chart already shows exactly the checked
    // quantities.
    if (shownQuantities(PESGraph1->model().state()) == boxes) return;
    PESGraph1->setSubsetToGraph(-1, 0);
    int slot = 0;
    for (int k = 0; k < 3; ++k)
        if (boxes[size_t(k)]) PESGraph1->setSubsetToGraph(slot++, k);
    PESGraph1->redraw();
}

void TfrmGraph::showQuantityBoxes() {
    // The reverse of applyQuantityBoxes: the boxes follow the chart's current subset list.
    const std::array<bool, 3> shown = shownQuantities(PESGraph1->model().state());
    chkppm->setChecked(shown[0]);
    chkRH->setChecked(shown[1]);
    chkT1->setChecked(shown[2]);
}

void TfrmGraph::ClearGraph() {
    // Subset -1: every cell of every subset.
    PESGraph1->model().setYData(-1, 0, 9999.0);
    PESGraph1->model().setXData(-1, 0, 0);
    txtDataNo->clear();
    clearStatisticBoxes();
    AppState& st = m_ctx.state;
    st.SampleCount = 0;
    // Marks from index 3 up are moved to 0,0 rather than removed. The counter restarts at 3, so
    // the next placed mark is looked up from index 4. Marks 0 to 2, including the data hot-spot
    // cross at 2, are kept.
    for (int i = 3; i <= st.AnnotationIndex; ++i) {
        PESGraph1->setGraphAnnotationX(i, 0);
        PESGraph1->setGraphAnnotationY(i, 0);
    }
    st.AnnotationIndex = 3;
    PESGraph1->redraw();
}

// --- Statistics and read-outs --------------------------------------------------------------------

void TfrmGraph::UpdateStatistics() {
    const chart::ChartModel& model = PESGraph1->model();
    // The statistics come from the model's current cells, so they describe whatever data was
    // loaded last.
    const GraphStatistics::Result r =
        GraphStatistics::compute(model.xCells(), model.yCells(), model.points());
    txtStartTime->setText(r.startTime);
    ComboBox1->setCurrentIndex(listIndex(r.minutesIndex));
    ComboBox2->setCurrentIndex(listIndex(r.secondsIndex));
    txtDataNo->setText(QString::number(r.dataNo));
    for (int k = 0; k < 3; ++k) {
        const auto q = Quantity(k);
        setMaxText(q, r.maxText[size_t(k)]);
        setMinText(q, r.minText[size_t(k)]);
        setAverageText(q, r.avgText[size_t(k)]);
    }
}

void TfrmGraph::ToolButton1Click() {
    // Showing or hiding the panel changes the chart's area, so the read-out label is moved back to
    // the chart's corner.
    pnlGraphStatistic->setVisible(ToolButton1->isChecked());
    pnlGraphResize();
}

void TfrmGraph::ToolButton2Click() {
    const bool down = ToolButton2->isChecked();
    pnlStatistic->setVisible(down);
    // The statistic panel's button also shows or hides the chart's line annotations.
    PESGraph1->setShowLineAnnotations(down);
    PESGraph1->redraw();
}

void TfrmGraph::PESGraph1MouseMove() {
    const QPoint pos = PESGraph1->lastMousePosition();
    const QRect area = PESGraph1->plottingRect();
    // The value of the axis under the mouse: ppm above, %RH and Temp. below.
    const QPointF xy = PESGraph1->pixelToDataOfAxisAt(pos);
    // The label changes only inside the plotting area, counting its right and bottom edges.
    // Outside it, the label keeps the last reading.
    if (pos.x() >= area.left() && pos.x() <= area.right() + 1 && pos.y() >= area.top() &&
        pos.y() <= area.bottom() + 1)
        Panel12->setText(GraphStatistics::fixed(xy.y(), 1) + QLatin1Char('@') +
                         DateTimeText::time(xy.x()));
}

// Annotation index 2 is kept for this cross. Each data hot spot moves it to the clicked point and
// labels it with the time and value, so there is only ever one such mark.
void TfrmGraph::PESGraph1DataHotSpot(bool, int point, int subset) {
    const double x = PESGraph1->model().xData(subset, point);
    const double y = PESGraph1->model().yData(subset, point);
    PESGraph1->setGraphAnnotationType(2, chart::AnnotationCross);
    PESGraph1->setGraphAnnotationColor(2, Qt::black);
    PESGraph1->setGraphAnnotationX(2, x);
    PESGraph1->setGraphAnnotationY(2, y);
    PESGraph1->setGraphAnnotationText(2, DateTimeText::time(x) + QLatin1Char('\r') +
                                             GraphStatistics::fixed(y, 1));
    PESGraph1->redraw();
}

void TfrmGraph::PESGraph1ZoomIn() {
    // Undo becomes available after any zoom. UndoZoomClick, Button1Click and ShowDataSet disable
    // it again.
    UndoZoom->setEnabled(true);
}

void TfrmGraph::UndoZoomClick() {
    PESGraph1->undoZoom();
    PESGraph1->resetImage();
    UndoZoom->setEnabled(false);
}

void TfrmGraph::Button2Click() {
    Chart& c = *PESGraph1;
    // 15 rows by 2 columns. Only the first 12 rows get texts; the last three stay blank.
    c.setTableSize(15, 2);
    const QString labels[12] = {
        QStringLiteral("Start Time:"), QStringLiteral("Sampling:"), QStringLiteral("Data No:"),
        QStringLiteral("ppm MAX:"),    QStringLiteral("ppm MIN:"),  QStringLiteral("ppm AVG:"),
        QStringLiteral("RH MAX:"),     QStringLiteral("RH MIN:"),   QStringLiteral("RH AVG:"),
        QStringLiteral("T1 MAX:"),     QStringLiteral("T1 MIN:"),   QStringLiteral("T1 AVG:")};
    const QString values[12] = {
        txtStartTime->text(),
        ComboBox1->currentText() + QLatin1Char(':') + ComboBox2->currentText(),
        txtDataNo->text(),
        txtppmMax->text(),
        txtppmMin->text(),
        txtppmAvg->text(),
        txtRHMax->text(),
        txtRHMin->text(),
        txtRHAvg->text(),
        txtT1Max->text(),
        txtT1Min->text(),
        txtT1Avg->text()};
    for (int r = 0; r < 15; ++r) {
        c.setTableText(r, 0, r < 12 ? labels[r] : QString());
        c.setTableText(r, 1, r < 12 ? values[r] : QString());
        c.setTableColor(r, 1, QColor::fromRgba(chart::argb(255, 255, 0, 0)));
    }
    c.setTableInsideAxis0(550, 50);
    c.setTableMovable(true);
    // An alpha of 129 out of 255 makes the white background about half transparent.
    c.setTableBackColor(QColor::fromRgba(chart::argb(129, 255, 255, 255)));
    c.setTableHeaders(false, false);
    c.setTableBorder(chart::TableBorder::Inset);
    c.setTableTextSize(80);
    // Each click toggles the table, and the texts are refreshed either way.
    c.setShowTable(!c.isTableShown());
    c.redraw();
}

void TfrmGraph::pnlGraphResize() {
    Panel12->move(0, 0);
    Panel12->raise();
}

// --- Real-time recording support -----------------------------------------------------------------

void TfrmGraph::setClearButtonShown(bool shown) {
    // Both actions are created in finishForm, so this works only after the constructor has run.
    toolSeparator->setVisible(shown);
    m_clearAction->setVisible(shown);
}

QLineEdit* TfrmGraph::maxBox(Quantity q) const {
    // Any quantity other than Ppm or RH maps to the T1 box. The same applies to minBox and avgBox.
    return q == GraphStatistics::Ppm ? txtppmMax : q == GraphStatistics::RH ? txtRHMax : txtT1Max;
}
QLineEdit* TfrmGraph::minBox(Quantity q) const {
    return q == GraphStatistics::Ppm ? txtppmMin : q == GraphStatistics::RH ? txtRHMin : txtT1Min;
}
QLineEdit* TfrmGraph::avgBox(Quantity q) const {
    return q == GraphStatistics::Ppm ? txtppmAvg : q == GraphStatistics::RH ? txtRHAvg : txtT1Avg;
}
void TfrmGraph::setMaxText(Quantity q, const QString& text) {
    maxBox(q)->setText(text);
}
void TfrmGraph::setMinText(Quantity q, const QString& text) {
    minBox(q)->setText(text);
}
void TfrmGraph::setAverageText(Quantity q, const QString& text) {
    avgBox(q)->setText(text);
}
QString TfrmGraph::maxText(Quantity q) const {
    return maxBox(q)->text();
}
QString TfrmGraph::minText(Quantity q) const {
    return minBox(q)->text();
}
QString TfrmGraph::averageText(Quantity q) const {
    return avgBox(q)->text();
}

void TfrmGraph::clearStatisticBoxes() {
    for (QLineEdit* e : {txtppmMax, txtppmMin, txtppmAvg, txtRHMax, txtRHMin, txtRHAvg, txtT1Max,
                         txtT1Min, txtT1Avg})
        e->clear();
}

void TfrmGraph::setDataNo(int count) {
    txtDataNo->setText(QString::number(count));
}

int TfrmGraph::samplingRate() const {
    // A list with no row yields 0. Worked example: minutes row 01 and seconds row 30 give 90 s.
    if (ComboBox1->currentIndex() < 0 || ComboBox2->currentIndex() < 0) return 0;
    return ComboBox1->currentIndex() * 60 + ComboBox2->currentIndex();
}

// --- Life cycle ----------------------------------------------------------------------------------

void TfrmGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs only on the first show. Showing the window again after a hide leaves the tool
    // state alone.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmGraph::FormShow() {
    ToolButton6->setChecked(true);
    ToolButton4->setChecked(true);
    PESGraph1->setPointer(Qt::ArrowCursor);
    // -99 is the normal (arrow) tool mode, the same value ToolButton4Click sets.
    m_ctx.state.ToolMode = -99;
    pnlGraphResize();
}

bool TfrmGraph::FormCloseQuery() {
    const QMessageBox::StandardButton answer = askCloseQuestion();
    // Cancel keeps the window open.
    if (answer == QMessageBox::Cancel) return false;
    // A Yes whose save did not happen keeps the window, so its data is not lost unasked.
    return actOnCloseAnswer(answer);
}

QMessageBox::StandardButton TfrmGraph::askCloseQuestion() {
    const AppState& st = m_ctx.state;
    QString question;
    if (st.DataLoggerUnsaved && windowTitle() == DataLoggerCaption)
        question = QStringLiteral("Save DataLogger Data ?");
    else if (st.RealTimeUnsaved && windowTitle() == RealTimeCaption)
        question = QStringLiteral("Save Real-Time Graph ?");
    // When nothing is unsaved for this window's title, the answer is NoButton. actOnCloseAnswer
    // treats that as permission to close.
    if (question.isEmpty()) return QMessageBox::NoButton;
    return m_ctx.dialogs.message(this, question, QString(), QMessageBox::Question,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

bool TfrmGraph::actOnCloseAnswer(QMessageBox::StandardButton answer) {
    AppState& st = m_ctx.state;
    ChartFiles& files = m_ctx.files();
    // Comparing the save count before and after shows whether any save was done.
    const int savesBefore = files.savesDone();
    if (windowTitle() == DataLoggerCaption && answer == QMessageBox::Yes) {
        st.DataLoggerUnsaved = false;
        files.saveActiveWindow();
    }
    if (windowTitle() == RealTimeCaption &&
        (answer == QMessageBox::Yes || answer == QMessageBox::No)) {
        st.RealTimeUnsaved = false;
        if (answer == QMessageBox::Yes) files.saveChart(*PESGraph1);
    }
    // Worked example: Yes with savesDone staying at 3 restores the flag and keeps the window open.
    if (answer != QMessageBox::Yes || files.savesDone() > savesBefore) return true;
    // Nothing was written: the data is still unsaved.
    if (windowTitle() == DataLoggerCaption) st.DataLoggerUnsaved = true;
    if (windowTitle() == RealTimeCaption) st.RealTimeUnsaved = true;
    return false;
}

void TfrmGraph::FormClose() {
    AppState& st = m_ctx.state;
    if (windowTitle() == DataLoggerCaption) {
        // Only the data logger window's closing drops its unsaved data; closing any other
        // graph window leaves the flag to the data logger window's own close prompt.
        st.DataLoggerUnsaved = false;
        // The shared pointer is cleared only when it points at this window.
        if (st.DataLoggerGraph == this) st.DataLoggerGraph = nullptr;
    }
    if (windowTitle() == RealTimeCaption) {
        m_shell.setViewChecked(Shell::View::RealTimeGraph, false);
        if (st.RealTimeGraph == this) st.RealTimeGraph = nullptr;
        // Run is enabled again only while connected. Stop is disabled either way, and recording
        // ends.
        if (st.connected) m_shell.setCommandEnabled(Shell::Command::Run, true);
        m_shell.setCommandEnabled(Shell::Command::Stop, false);
        st.Recording = false;
        st.SampleCount = 0;
    }
}

void TfrmGraph::closeEvent(QCloseEvent* event) {
    // FormCloseQuery may ask and save. A refusal ignores the event, so the window stays open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmGraph::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlGraph && event->type() == QEvent::Resize) pnlGraphResize();
    if (watched == pnlGraphStatistic &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        arrangeUpperPanel();
    // Events are passed on and never consumed.
    return QWidget::eventFilter(watched, event);
}

void TfrmGraph::arrangeUpperPanel() {
    const QMargins m = upperLayout->contentsMargins();
    const int both = m.left() + timeGroup->sizeHint().width() + upperLayout->horizontalSpacing() +
                     countGroup->sizeHint().width() + m.right();
    const bool oneRow = pnlGraphStatistic->width() >= both;
    // Only a switch between one row and two moves countGroup, so a resize that keeps the same
    // arrangement does no layout work.
    if (oneRow == m_upperOneRow) return;
    m_upperOneRow = oneRow;
    upperLayout->removeWidget(countGroup);
    // Worked example: margins 9 and 9, group widths 300 and 250 and spacing 6 need 574. A
    // 560-pixel panel therefore puts countGroup in a second row spanning both columns.
    if (oneRow)
        upperLayout->addWidget(countGroup, 0, 1, Qt::AlignLeft);
    else
        upperLayout->addWidget(countGroup, 1, 0, 1, 2, Qt::AlignLeft);
}
