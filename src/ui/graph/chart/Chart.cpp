#include "ui/graph/chart/Chart.h"

#include "core/DateTimeText.h"
#include "graph/chart/TableGeometry.h"
#include "ui/graph/chart/ChartCustomizeDialog.h"

#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <optional>
#include <qcustomplot.h>

namespace chart {

namespace {

constexpr int HotSpotPixels = 6;
constexpr int ClickSlackPixels = 3;

// Ticks for X values counted in days since 1899-12-30, at steps a person reads easily, labelled
// with the time of day (and the date when the range spans days).
class DaysTicker : public QCPAxisTicker {
  public:
    bool dateTime = true;

  protected:
    double getTickStep(const QCPRange& range) override {
        m_span = range.size();
        if (!dateTime) return QCPAxisTicker::getTickStep(range);
        static const double steps[] = {1,      2,      5,       10,      15,      30,
                                       60,     120,    300,     600,     900,     1800,
                                       3600,   7200,   10800,   21600,   43200,   86400,
                                       172800, 604800, 1209600, 2592000, 7776000, 31536000};
        const double wanted = range.size() * DateTimeText::SecondsPerDay / std::max(1, tickCount());
        for (double s : steps)
            if (s >= wanted) return s / DateTimeText::SecondsPerDay;
        // Past a year: 1, 2 or 5 times a power of ten years, so that however wide the range,
        // the axis has about tickCount() ticks.
        const double year = steps[std::size(steps) - 1];
        const double years = wanted / year;
        if (!std::isfinite(years)) return range.size(); // a range no axis can hold: one step
        const double magnitude = std::pow(10.0, std::floor(std::log10(years)));
        double nice = 10.0;
        for (double f : {1.0, 2.0, 5.0})
            if (f * magnitude >= years) {
                nice = f;
                break;
            }
        return nice * magnitude * year / DateTimeText::SecondsPerDay;
    }
    int getSubTickCount(double step) override {
        if (!dateTime) return QCPAxisTicker::getSubTickCount(step);
        const double s = step * DateTimeText::SecondsPerDay;
        if (std::fmod(s, 3600) == 0 && s <= 10800) return int(s / 3600 * 2) - 1 > 0 ? 1 : 0;
        return (std::fmod(s, 5) == 0 && s <= 600) ? 4 : 1;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        if (!dateTime) return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
        if (m_span >= 1.0)
            return DateTimeText::date(tick) + QLatin1Char('\n') + DateTimeText::time(tick);
        return DateTimeText::time(tick);
    }

  private:
    double m_span = 0;
};

} // namespace

// Draws the graph annotations, the vertical line annotations and the table annotation on top of
// the plot, in the coordinates of axis 0.
class Chart::Overlay : public QCPLayerable {
  public:
    Overlay(Chart* chart, QCustomPlot* plot)
        : QCPLayerable(plot, QStringLiteral("annotations")), m_chart(chart) {}

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, true, QCP::aeItems);
    }
    QRect clipRect() const override { return m_chart->plottingRect(); }
    void draw(QCPPainter* painter) override { m_chart->drawOverlay(painter); }

  private:
    Chart* m_chart;
};

// Measuring long texts is slow: a table is measured again only when something its size depends
// on has changed, never on a mere redraw.
struct Chart::TableLayout {
    // What the layout was made from. The strings share their data with the table's own, so a
    // cell set again since then has other data (a changed cell cannot reuse the kept one's).
    std::vector<QString> texts;
    int rows = -1, columns = -1, textSize = 0;
    bool headerRow = false, headerColumn = false;
    QFont base;
    QSize room, widget;
    // What it came to.
    QFont font;
    std::vector<int> columnWidths;
    int rowHeight = 0;
    int shownChars = 0;

    bool madeFrom(const TableAnnotation& t, const QFont& b, QSize r, QSize w) const {
        if (t.rows != rows || t.columns != columns || t.textSize != textSize ||
            t.headerRow != headerRow || t.headerColumn != headerColumn || r != room ||
            w != widget || texts.size() != t.texts.size() || !(b == base))
            return false;
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].constData() != t.texts[i].constData() ||
                texts[i].size() != t.texts[i].size())
                return false;
        return true;
    }
};

Chart::Chart(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_plot = new QCustomPlot(this);
    layout->addWidget(m_plot);
    m_plot->setAutoAddPlottableToLegend(false);
    m_plot->plotLayout()->clear(); // the layout is ours; see rebuildLayout()
    m_plot->addLayer(QStringLiteral("annotations"), nullptr, QCustomPlot::limAbove);
    m_plot->setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setSelectionRectMode(QCP::srmZoom);
    m_plot->setInteractions(QCP::iRangeZoom);
    m_plot->setMouseTracking(true);
    m_plot->installEventFilter(this);
    m_overlay = new Overlay(this, m_plot);
    connect(m_plot->selectionRect(), &QCPSelectionRect::accepted, this, [this] {
        m_zoomed = true;
        emit zoomedIn();
    });
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) {
        // Only a wheel turned over a plotting area with zooming allowed zooms.
        if (!m_plot->interactions().testFlag(QCP::iRangeZoom) || !m_plot->axisRectAt(e->position()))
            return;
        m_zoomed = true;
        emit zoomedIn();
    });
    // Each layout step (a zoom, a resize) hands the plot what the new range shows.
    connect(m_plot, &QCustomPlot::afterLayout, this, [this] { syncVisible(); });
    runDialog = [](QDialog& d) { return d.exec(); };
    rebuildLayout();
}

Chart::~Chart() = default;

// --- Axes --------------------------------------------------------------------------------------

void Chart::setManualScaleX(bool manual) {
    m_s.manualX = manual;
}
void Chart::setManualMinX(double v) {
    m_s.minX = v;
}
void Chart::setManualMaxX(double v) {
    m_s.maxX = v;
}

void Chart::setWorkingAxis(int axis) {
    if (axis < 0 || axis >= MaxAxes) return;
    if (size_t(axis) >= m_s.yAxes.size()) m_s.yAxes.resize(size_t(axis) + 1);
    m_s.workingAxis = axis;
}

YAxisState& Chart::working() {
    return m_s.yAxes[size_t(m_s.workingAxis)];
}
const YAxisState& Chart::working() const {
    return m_s.yAxes[size_t(m_s.workingAxis)];
}

void Chart::setManualScaleY(bool manual) {
    working().manual = manual;
}
bool Chart::manualScaleY() const {
    return working().manual;
}
void Chart::setManualMinY(double v) {
    working().min = v;
}
void Chart::setManualMaxY(double v) {
    working().max = v;
}
double Chart::manualMinY() const {
    return working().min;
}
double Chart::manualMaxY() const {
    return working().max;
}
void Chart::setYAxisLabel(const QString& text) {
    working().label = text;
}
QString Chart::yAxisLabel() const {
    return working().label;
}

void Chart::setMultiAxesSubsets(int axis, int count) {
    m_layoutDirty = true;
    if (axis < 0) {
        m_s.axisSubsets.clear();
        m_s.axisProportions.clear();
        return;
    }
    if (axis >= MaxAxes) return;
    if (size_t(axis) >= m_s.yAxes.size()) m_s.yAxes.resize(size_t(axis) + 1);
    if (size_t(axis) >= m_s.axisSubsets.size()) m_s.axisSubsets.resize(size_t(axis) + 1, 0);
    m_s.axisSubsets[size_t(axis)] = std::clamp(count, 0, MaxSubsets);
}

int Chart::multiAxesSubsets(int axis) const {
    return axis >= 0 && size_t(axis) < m_s.axisSubsets.size() ? m_s.axisSubsets[size_t(axis)] : 0;
}

void Chart::setMultiAxesProportions(int axis, double fraction) {
    if (axis < 0 || axis >= MaxAxes || !(fraction >= 0.0 && fraction <= 1.0)) return;
    m_layoutDirty = true;
    if (size_t(axis) >= m_s.yAxes.size()) m_s.yAxes.resize(size_t(axis) + 1);
    if (size_t(axis) >= m_s.axisProportions.size())
        m_s.axisProportions.resize(size_t(axis) + 1, 0.0);
    m_s.axisProportions[size_t(axis)] = fraction;
}

double Chart::multiAxesProportions(int axis) const {
    return axis >= 0 && size_t(axis) < m_s.axisProportions.size()
               ? m_s.axisProportions[size_t(axis)]
               : 0.0;
}

void Chart::setSubsetToGraph(int slot, int subset) {
    m_layoutDirty = true;
    m_model.setSubsetToGraph(slot, subset);
}

// --- Look ----------------------------------------------------------------------------------------

void Chart::setSubsetLabel(int subset, const QString& text) {
    if (subset >= 0 && subset < m_s.subsets) m_s.subsetStyles[size_t(subset)].label = text;
    m_layoutDirty = true;
}
QString Chart::subsetLabel(int subset) const {
    return subset >= 0 && subset < m_s.subsets ? m_s.subsetStyles[size_t(subset)].label : QString();
}
void Chart::setSubsetColor(int subset, const QColor& c) {
    if (subset >= 0 && subset < m_s.subsets) m_s.subsetStyles[size_t(subset)].color = c.rgba();
}
QColor Chart::subsetColor(int subset) const {
    return subset >= 0 && subset < m_s.subsets
               ? QColor::fromRgba(m_s.subsetStyles[size_t(subset)].color)
               : QColor();
}
void Chart::setSubsetLineStyle(int subset, LineStyle style) {
    if (subset >= 0 && subset < m_s.subsets) m_s.subsetStyles[size_t(subset)].line = style;
}
void Chart::setSubsetPointStyle(int subset, PointStyle style) {
    if (subset >= 0 && subset < m_s.subsets) m_s.subsetStyles[size_t(subset)].point = style;
}
void Chart::setBaseFont(const QString& family, int pixelSize) {
    m_s.fontFamily = family;
    m_s.fontPixelSize = std::clamp(pixelSize, 1, 400);
    m_layoutDirty = true;
}

void Chart::setAllowZoom(bool horizontal, bool vertical) {
    m_s.zoomHorizontal = horizontal;
    m_s.zoomVertical = vertical;
}

void Chart::setPointer(const QCursor& cursor) {
    m_plot->setCursor(cursor);
}
void Chart::setHint(const QString& text) {
    m_plot->setToolTip(text);
}
QString Chart::hint() const {
    return m_plot->toolTip();
}

// --- Annotations ---------------------------------------------------------------------------------

GraphAnnotation& Chart::annotationAt(int index) {
    auto& list = m_s.graphAnnotations;
    auto it = std::lower_bound(list.begin(), list.end(), index,
                               [](const GraphAnnotation& a, int i) { return a.index < i; });
    if (it == list.end() || it->index != index) {
        GraphAnnotation a;
        a.index = index;
        it = list.insert(it, a);
    }
    return *it;
}

void Chart::setGraphAnnotationType(int index, int type) {
    if (index >= 0 && index <= MaxAnnotationIndex) annotationAt(index).type = type;
}
void Chart::setGraphAnnotationX(int index, double x) {
    if (index >= 0 && index <= MaxAnnotationIndex) annotationAt(index).x = x;
}
void Chart::setGraphAnnotationY(int index, double y) {
    if (index >= 0 && index <= MaxAnnotationIndex) annotationAt(index).y = y;
}
void Chart::setGraphAnnotationText(int index, const QString& text) {
    if (index >= 0 && index <= MaxAnnotationIndex) annotationAt(index).text = text;
}
void Chart::setGraphAnnotationColor(int index, const QColor& c) {
    if (index >= 0 && index <= MaxAnnotationIndex) annotationAt(index).color = c.rgba();
}

GraphAnnotation Chart::graphAnnotation(int index) const {
    const auto& list = m_s.graphAnnotations;
    auto it = std::lower_bound(list.begin(), list.end(), index,
                               [](const GraphAnnotation& a, int i) { return a.index < i; });
    if (it != list.end() && it->index == index) return *it;
    GraphAnnotation a;
    a.index = index;
    return a;
}

int Chart::freeGraphAnnotationIndex(int from) const {
    const auto& list = m_s.graphAnnotations;
    int index = std::max(from, 0);
    auto it = std::lower_bound(list.begin(), list.end(), index,
                               [](const GraphAnnotation& a, int i) { return a.index < i; });
    // The list is sorted by index: walk the run of taken indices that starts at `from`.
    for (; it != list.end() && it->index == index; ++it) {
        if (it->x == 0.0 && it->y == 0.0) break; // cleared: free again
        ++index;
    }
    return index <= MaxAnnotationIndex ? index : -1;
}

void Chart::setLineAnnotation(int index, double x, const QColor& c, const QString& text) {
    if (index < 0 || index > MaxAnnotationIndex) return;
    if (size_t(index) >= m_s.lineAnnotations.size()) m_s.lineAnnotations.resize(size_t(index) + 1);
    m_s.lineAnnotations[size_t(index)] = {x, c.rgba(), text};
}

void Chart::setLineAnnotationColor(int index, const QColor& c) {
    if (index < 0 || index > MaxAnnotationIndex) return;
    if (size_t(index) >= m_s.lineAnnotations.size()) m_s.lineAnnotations.resize(size_t(index) + 1);
    m_s.lineAnnotations[size_t(index)].color = c.rgba();
}

LineAnnotation Chart::lineAnnotation(int index) const {
    return index >= 0 && size_t(index) < m_s.lineAnnotations.size()
               ? m_s.lineAnnotations[size_t(index)]
               : LineAnnotation{};
}

void Chart::setTableSize(int rows, int columns) {
    resizeTable(m_s.table, rows, columns);
}

void Chart::setTableText(int row, int column, const QString& text) {
    if (const auto i = tableCell(m_s.table, row, column)) m_s.table.texts[*i] = text;
}
QString Chart::tableText(int row, int column) const {
    const auto i = tableCell(m_s.table, row, column);
    return i ? m_s.table.texts[*i] : QString();
}
void Chart::setTableColor(int row, int column, const QColor& c) {
    if (const auto i = tableCell(m_s.table, row, column)) m_s.table.colors[*i] = c.rgba();
}
QColor Chart::tableColor(int row, int column) const {
    const auto i = tableCell(m_s.table, row, column);
    return i ? QColor::fromRgba(m_s.table.colors[*i]) : QColor();
}
void Chart::setTableInsideAxis0(int left, int top) {
    m_s.table.insideAxis0 = true;
    m_s.table.left = left;
    m_s.table.top = top;
}
void Chart::setTableHeaders(bool row, bool column) {
    m_s.table.headerRow = row;
    m_s.table.headerColumn = column;
}

// --- Layout and drawing --------------------------------------------------------------------------

int Chart::axisOfSubset(int subset) const {
    int first = 0;
    for (size_t a = 0; a < m_s.axisSubsets.size(); ++a) {
        if (subset < first + m_s.axisSubsets[a]) return int(a);
        first += m_s.axisSubsets[a];
    }
    // Subsets past the layout (or no layout at all) share the first axis.
    return 0;
}

void Chart::rebuildLayout() {
    m_layoutDirty = false;
    // A zoomed view survives the rebuild (a quantity switched on or off, say): the new axes
    // take the ranges the old ones showed.
    std::optional<QCPRange> zoomedX;
    std::vector<QCPRange> zoomedY;
    if (m_zoomed && !m_rects.empty()) {
        zoomedX = m_rects[0]->axis(QCPAxis::atBottom)->range();
        for (QCPAxisRect* rect : m_rects)
            zoomedY.push_back(rect->axis(QCPAxis::atLeft)->range());
    }
    m_plot->clearGraphs();
    m_plot->plotLayout()->clear();
    m_rects.clear();
    m_graphs.clear();
    if (m_data.size() != size_t(m_s.subsets)) newContainers();

    QFont base = font();
    if (!m_s.fontFamily.isEmpty()) base.setFamily(m_s.fontFamily);
    base.setPixelSize(m_s.fontPixelSize);
    m_plot->plotLayout()->setRowSpacing(m_s.axisSeparators ? 2 : 0);
    int row = addTitles(0, base);
    row = addAxisRects(row, axisCount());
    addGraphs();
    addLegendLine(row, base);
    m_baseFont = base;
    if (zoomedX) {
        applyScaleRanges();
        for (QCPAxisRect* rect : m_rects)
            rect->axis(QCPAxis::atBottom)->setRange(*zoomedX);
        for (size_t a = 0; a < m_rects.size() && a < zoomedY.size(); ++a)
            m_rects[a]->axis(QCPAxis::atLeft)->setRange(zoomedY[a]);
    }
}

// New, empty containers, one a subset: every subset is filled again.
void Chart::newContainers() {
    m_data.clear();
    for (int s = 0; s < m_s.subsets; ++s)
        m_data.push_back(QSharedPointer<QCPGraphDataContainer>::create());
    m_lastIncluded.assign(size_t(m_s.subsets), -1);
    m_rebuild.assign(size_t(m_s.subsets), true);
    m_fromLevels.assign(size_t(m_s.subsets), false);
    m_shown.assign(size_t(m_s.subsets), Shown());
}

// The main title and the subtitle from `row` down; returns the row after them. A title of
// blanks still takes its line, which leaves room above the plot.
int Chart::addTitles(int row, const QFont& base) {
    auto* grid = m_plot->plotLayout();
    if (!m_s.mainTitle.isEmpty()) {
        QFont f = base;
        f.setPixelSize(m_s.fontPixelSize * 4 / 3);
        f.setBold(true);
        grid->addElement(row++, 0, new QCPTextElement(m_plot, m_s.mainTitle, f));
    }
    if (!m_s.subTitle.isEmpty())
        grid->addElement(row++, 0, new QCPTextElement(m_plot, m_s.subTitle, base));
    return row;
}

// Axis entries: one per entry of the layout that covers an existing subset (one without a
// layout).
int Chart::axisCount() const {
    if (m_s.axisSubsets.empty()) return 1;
    int axes = 0;
    int first = 0;
    for (size_t a = 0; a < m_s.axisSubsets.size(); ++a) {
        if (m_s.axisSubsets[a] > 0 && first < m_s.subsets) axes = int(a) + 1;
        first += m_s.axisSubsets[a];
    }
    return std::max(axes, 1);
}

// The stacked axes from `row` down, each as tall as its proportion, sharing one time axis of
// which only the lowest is labelled; returns the row after them.
int Chart::addAxisRects(int row, int axes) {
    auto* grid = m_plot->plotLayout();
    delete m_margins; // its axes went with the layout
    m_margins = new QCPMarginGroup(m_plot);
    auto ticker = QSharedPointer<DaysTicker>::create();
    ticker->dateTime = m_s.dateTimeX;
    ticker->setTickCount(6);
    for (int a = 0; a < axes; ++a) {
        auto* rect = new QCPAxisRect(m_plot);
        rect->setupFullAxesBox(false);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_margins);
        rect->axis(QCPAxis::atBottom)->setTicker(ticker);
        rect->axis(QCPAxis::atTop)->setTicks(false);
        rect->axis(QCPAxis::atRight)->setTicks(false);
        const bool bottom = a == axes - 1;
        rect->axis(QCPAxis::atBottom)->setTickLabels(bottom);
        double stretch = a < int(m_s.axisProportions.size()) ? m_s.axisProportions[size_t(a)] : 0.0;
        if (stretch <= 0.0) stretch = 1.0 / axes;
        grid->addElement(row, 0, rect);
        grid->setRowStretchFactor(row, stretch);
        ++row;
        m_rects.push_back(rect);
        if (a > 0) {
            // All axes share one time range, zoomed or not.
            connect(m_rects[0]->axis(QCPAxis::atBottom),
                    qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                    rect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::setRange));
            connect(rect->axis(QCPAxis::atBottom),
                    qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                    m_rects[0]->axis(QCPAxis::atBottom),
                    qOverload<const QCPRange&>(&QCPAxis::setRange));
        }
    }
    return row;
}

// A graph a subset, on its axis (subsets past the axes on the lowest), named by its label.
void Chart::addGraphs() {
    const int axes = int(m_rects.size());
    for (int s = 0; s < m_s.subsets; ++s) {
        QCPAxisRect* rect = m_rects[size_t(std::min(axisOfSubset(s), axes - 1))];
        auto* graph = new QCPGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        graph->setData(m_data[size_t(s)]);
        graph->setName(m_s.subsetStyles[size_t(s)].label);
        m_graphs.push_back(graph);
    }
}

// The labels of the subsets shown, centred in one line under the chart at `row`; no line when
// none has a label.
void Chart::addLegendLine(int row, const QFont& base) {
    bool anyLabel = false;
    for (int s = 0; s < m_s.subsets; ++s)
        anyLabel =
            anyLabel || (!m_s.subsetStyles[size_t(s)].label.isEmpty() && m_model.subsetShown(s));
    if (!anyLabel) {
        m_legend = nullptr;
        return;
    }
    auto* grid = m_plot->plotLayout();
    auto* line = new QCPLayoutGrid;
    grid->addElement(row, 0, line);
    grid->setRowStretchFactor(row, 0.001);
    auto* legend = new QCPLegend;
    line->addElement(0, 0, new QCPLayoutElement(m_plot));
    line->addElement(0, 1, legend);
    line->addElement(0, 2, new QCPLayoutElement(m_plot));
    line->setColumnStretchFactors({1.0, 0.001, 1.0});
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setLayer(QStringLiteral("legend"));
    legend->setFont(base);
    legend->setIconSize(24, 10);
    legend->setColumnSpacing(24);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(4, 0, 4, 2));
    for (int s = 0; s < m_s.subsets; ++s)
        if (!m_s.subsetStyles[size_t(s)].label.isEmpty() && m_model.subsetShown(s))
            m_graphs[size_t(s)]->addToLegend(legend);
    m_legend = legend;
}

QColor Chart::drawColor(Argb c) const {
    if (m_s.viewingStyle == ViewingStyle::Monochrome) return Qt::black;
    return QColor::fromRgba(c);
}

namespace {

Qt::PenStyle gridPenStyle(GridStyle style) {
    switch (style) {
    case GridStyle::Solid:
        return Qt::SolidLine;
    case GridStyle::Dot:
        return Qt::DotLine;
    case GridStyle::Dash:
        return Qt::DashLine;
    case GridStyle::None:
        return Qt::NoPen;
    }
    return Qt::SolidLine;
}

// The mark at each point of a subset: a line with no point style has none, points alone are
// discs at least.
QCPScatterStyle::ScatterShape pointShape(const SubsetStyle& st) {
    if (st.line == LineStyle::Line && st.point == PointStyle::None) return QCPScatterStyle::ssNone;
    switch (st.point) {
    case PointStyle::None:
        return st.line == LineStyle::Points ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone;
    case PointStyle::Dot:
        return QCPScatterStyle::ssDisc;
    case PointStyle::Cross:
        return QCPScatterStyle::ssCross;
    case PointStyle::Plus:
        return QCPScatterStyle::ssPlus;
    case PointStyle::Circle:
        return QCPScatterStyle::ssCircle;
    case PointStyle::Square:
        return QCPScatterStyle::ssSquare;
    }
    return QCPScatterStyle::ssNone;
}

} // namespace

void Chart::applyLook() {
    const bool mono = m_s.viewingStyle == ViewingStyle::Monochrome;
    const QColor desk = mono ? QColor(Qt::white) : QColor::fromRgba(m_s.deskColor);
    const QColor text = drawColor(m_s.textColor);
    m_plot->setBackground(desk);
    applyAxesLook();
    const bool zoomable = m_s.zoomHorizontal || m_s.zoomVertical;
    m_plot->setInteraction(QCP::iRangeZoom, zoomable && m_s.scrollingZoom);
    m_plot->setSelectionRectMode(zoomable ? QCP::srmZoom : QCP::srmNone);
    m_plot->selectionRect()->setPen(
        QPen(mono ? QColor(Qt::black) : QColor(Qt::white), 0, Qt::DashLine));
    m_plot->selectionRect()->setBrush(QColor(128, 128, 128, 60));
    for (auto* element : m_plot->plotLayout()->elements(false))
        if (auto* title = qobject_cast<QCPTextElement*>(element)) title->setTextColor(text);
    if (m_legend) m_legend->setTextColor(text);
    for (int s = 0; s < m_s.subsets && size_t(s) < m_graphs.size(); ++s)
        applySubsetLook(s);
}

// Each axis rect's background, pens, fonts, grid, labels and zoom directions.
void Chart::applyAxesLook() {
    const bool mono = m_s.viewingStyle == ViewingStyle::Monochrome;
    const QColor back = mono ? QColor(Qt::white) : QColor::fromRgba(m_s.graphBackColor);
    const QColor fore = mono ? QColor(Qt::gray) : QColor::fromRgba(m_s.graphForeColor);
    const QColor text = drawColor(m_s.textColor);
    const QPen gridPen(fore, 0, gridPenStyle(m_s.gridStyle));
    for (size_t a = 0; a < m_rects.size(); ++a) {
        QCPAxisRect* rect = m_rects[a];
        rect->setBackground(back);
        for (QCPAxis* axis : rect->axes()) {
            axis->setBasePen(QPen(text, 1));
            axis->setTickPen(QPen(text, 1));
            axis->setSubTickPen(QPen(text, 1));
            axis->setTickLabelColor(text);
            axis->setLabelColor(text);
            axis->setTickLabelFont(m_baseFont);
            axis->setLabelFont(m_baseFont);
            axis->grid()->setPen(gridPen);
            axis->grid()->setZeroLinePen(Qt::NoPen);
        }
        rect->axis(QCPAxis::atTop)->grid()->setVisible(false);
        rect->axis(QCPAxis::atRight)->grid()->setVisible(false);
        rect->axis(QCPAxis::atLeft)
            ->setLabel(a < m_s.yAxes.size() ? m_s.yAxes[a].label : QString());
        rect->axis(QCPAxis::atBottom)->setLabel(a + 1 == m_rects.size() ? m_s.xLabel : QString());
        Qt::Orientations zoom;
        if (m_s.zoomHorizontal) zoom |= Qt::Horizontal;
        if (m_s.zoomVertical) zoom |= Qt::Vertical;
        rect->setRangeZoom(zoom);
        rect->setRangeZoomAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    }
}

// A subset's pen (in monochrome black, told apart by dashes), line, marks and visibility.
void Chart::applySubsetLook(int s) {
    static const Qt::PenStyle monoStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                              Qt::DashDotLine};
    const bool mono = m_s.viewingStyle == ViewingStyle::Monochrome;
    const SubsetStyle& st = m_s.subsetStyles[size_t(s)];
    QCPGraph* g = m_graphs[size_t(s)];
    QPen pen(mono ? QColor(Qt::black) : QColor::fromRgba(st.color), st.lineWidth);
    if (mono) pen.setStyle(monoStyles[s % 4]);
    g->setPen(pen);
    g->setLineStyle(st.line == LineStyle::Points ? QCPGraph::lsNone
                    : st.line == LineStyle::Step ? QCPGraph::lsStepLeft
                                                 : QCPGraph::lsLine);
    const QCPScatterStyle::ScatterShape shape = pointShape(st);
    // A line needs two points; a lone one is drawn as a dot, or nothing would show.
    const auto& data = *m_data[size_t(s)];
    const bool lone = data.size() == 1 && !std::isnan(data.constBegin()->value);
    if (shape == QCPScatterStyle::ssNone && lone)
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 7));
    else
        g->setScatterStyle(QCPScatterStyle(shape, 5));
    g->setVisible(m_model.subsetShown(s));
    // Smooth lines cost more than they show once there are more points than pixels.
    g->setAntialiased(!m_fromLevels[size_t(s)] && m_data[size_t(s)]->size() < 5000);
    // Points already few (the model's levels, a thinned table) are drawn as they are: the
    // plot's own sampling moves a column's extremes off their times, and its line from one
    // column's high to the next one's low paints over columns that never came near it.
    g->setAdaptiveSampling(!m_fromLevels[size_t(s)] && data.size() > DrawnAsTheyAre);
}

void Chart::syncData(int s) {
    auto& data = *m_data[size_t(s)];
    const ChartModel::Changes changes = m_model.takeChanges(s);
    bool rebuild = changes.all || changes.from <= m_lastIncluded[size_t(s)] || m_rebuild[size_t(s)];
    m_rebuild[size_t(s)] = false;
    // A big subset is drawn from the min/max levels; syncVisible() fills its container.
    const bool levels = m_s.points > DrawnAsTheyAre && m_model.inXOrder(s) &&
                        m_model.drawnPoints(s) > DrawnAsTheyAre;
    if (levels) {
        if (!m_fromLevels[size_t(s)] || changes.to >= 0) m_shown[size_t(s)] = Shown();
        m_fromLevels[size_t(s)] = true;
        m_lastIncluded[size_t(s)] = -1;
        return;
    }
    if (m_fromLevels[size_t(s)]) rebuild = true;
    m_fromLevels[size_t(s)] = false;
    const double nullY = m_s.nullValueY;
    const std::span<const double> x = m_model.subsetX(s);
    const std::span<const float> y = m_model.subsetY(s);
    auto value = [&](int p) {
        const double v = y[size_t(p)];
        return v == nullY ? std::numeric_limits<double>::quiet_NaN() : v;
    };
    // A cell with X 0 has never been written (or was reset): it draws nothing. A null Y at a
    // real X leaves a gap.
    if (rebuild) {
        QVector<QCPGraphData> all;
        all.reserve(m_s.points);
        bool sorted = true;
        int last = -1;
        for (int p = 0; p < m_s.points; ++p) {
            if (x[size_t(p)] == 0.0) continue;
            if (!all.isEmpty() && x[size_t(p)] < all.back().key) sorted = false;
            all.append(QCPGraphData(x[size_t(p)], value(p)));
            last = p;
        }
        data.set(all, sorted);
        m_lastIncluded[size_t(s)] = last;
        return;
    }
    // Only points after the last one in the container were written: append them.
    const int high = std::min(changes.to, m_s.points - 1);
    for (int p = m_lastIncluded[size_t(s)] + 1; p <= high; ++p) {
        if (x[size_t(p)] == 0.0) continue;
        data.add(QCPGraphData(x[size_t(p)], value(p)));
        m_lastIncluded[size_t(s)] = p;
    }
}

void Chart::syncVisible() {
    if (m_rects.empty()) return;
    const QCPRange range = m_rects[0]->axis(QCPAxis::atBottom)->range();
    // One column per pixel of the plotting area; before the first layout (a chart drawn
    // straight into a picture) the widget's own width stands in for it.
    const int width =
        m_rects[0]->width() > 1 ? m_rects[0]->width() : std::max(m_plot->width(), this->width());
    const Shown wanted{range.lower, range.upper, std::max(width, 1)};
    for (int s = 0; s < m_s.subsets && size_t(s) < m_data.size(); ++s) {
        if (!m_fromLevels[size_t(s)] || m_shown[size_t(s)] == wanted) continue;
        // Up to two points a column come as they are.
        m_model.drawSeries(s, wanted.from, wanted.to, wanted.columns, 2 * wanted.columns, m_series);
        QVector<QCPGraphData> points;
        points.reserve(qsizetype(m_series.size()));
        for (const ChartModel::DrawPoint& p : m_series)
            points.append(QCPGraphData(p.x, p.y));
        m_data[size_t(s)]->set(points, true);
        m_shown[size_t(s)] = wanted;
    }
}

bool Chart::keyRangeOf(int s, double* low, double* high) const {
    if (m_fromLevels[size_t(s)]) return m_model.xRange(s, low, high);
    bool found = false;
    const QCPRange r = m_data[size_t(s)]->keyRange(found);
    *low = r.lower;
    *high = r.upper;
    return found;
}

bool Chart::valueRangeOf(int s, double* low, double* high) const {
    if (m_fromLevels[size_t(s)]) return m_model.yRange(s, low, high);
    bool found = false;
    const QCPRange r = m_data[size_t(s)]->valueRange(found);
    *low = r.lower;
    *high = r.upper;
    return found;
}

void Chart::applyRanges() {
    // A zoom keeps its ranges until it is undone.
    if (!m_zoomed) applyScaleRanges();
}

namespace {
// A range the plot can show: a range without width (one point in time, or a minimum equal to
// its maximum) is widened around its value by halfWidth each side; one that is not finite is
// refused.
std::optional<QCPRange> showableRange(double lower, double upper, double halfWidth) {
    if (!std::isfinite(lower) || !std::isfinite(upper)) return std::nullopt;
    QCPRange r(lower, upper);
    r.normalize();
    if (!QCPRange::validRange(r)) r = QCPRange(r.center() - halfWidth, r.center() + halfWidth);
    if (!QCPRange::validRange(r)) return std::nullopt;
    return r;
}
} // namespace

void Chart::applyScaleRanges() {
    if (m_rects.empty()) return;
    // A time axis of one instant shows the minute around it, so a lone point sits mid-chart.
    const double halfX = 30.0 / DateTimeText::SecondsPerDay;
    std::optional<QCPRange> xr;
    if (m_s.manualX) xr = showableRange(m_s.minX, m_s.maxX, halfX);
    if (!xr) {
        bool found = false;
        QCPRange all;
        for (size_t s = 0; s < m_graphs.size(); ++s) {
            if (!m_model.subsetShown(int(s))) continue;
            QCPRange r;
            if (!keyRangeOf(int(s), &r.lower, &r.upper)) continue;
            all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
            found = true;
        }
        if (found) xr = showableRange(all.lower, all.upper, halfX);
    }
    for (QCPAxisRect* rect : m_rects)
        rect->axis(QCPAxis::atBottom)->setRange(xr.value_or(QCPRange(0, 1)));
    for (size_t a = 0; a < m_rects.size(); ++a) {
        const YAxisState axis = a < m_s.yAxes.size() ? m_s.yAxes[a] : YAxisState{};
        std::optional<QCPRange> yr;
        if (axis.manual) yr = showableRange(axis.min, axis.max, 1.0);
        if (!yr) {
            bool found = false;
            QCPRange all;
            for (size_t s = 0; s < m_graphs.size(); ++s) {
                if (m_graphs[s]->valueAxis() != m_rects[a]->axis(QCPAxis::atLeft) ||
                    !m_model.subsetShown(int(s)))
                    continue;
                QCPRange r;
                if (!valueRangeOf(int(s), &r.lower, &r.upper)) continue;
                all = found ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper))
                            : r;
                found = true;
            }
            if (found) yr = showableRange(all.lower, all.upper, 1.0);
        }
        m_rects[a]->axis(QCPAxis::atLeft)->setRange(yr.value_or(QCPRange(0, 1)));
    }
}

void Chart::resetImage() {
    if (m_layoutDirty || m_graphs.size() != size_t(m_s.subsets)) rebuildLayout();
    for (int s = 0; s < m_s.subsets; ++s)
        syncData(s);
    applyLook();
    applyRanges();
    syncVisible();
}

void Chart::invalidateImage() {
    m_plot->replot();
}

void Chart::reinitAndReset() {
    m_layoutDirty = true;
    redraw();
}

void Chart::undoZoom() {
    m_zoomed = false;
    applyRanges();
    syncVisible();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// --- Geometry ----------------------------------------------------------------------------------

QRect Chart::plottingRect() const {
    QRect r;
    for (QCPAxisRect* rect : m_rects)
        r = r.united(rect->rect());
    return r;
}

QPointF Chart::pixelToData(QPoint pixel) const {
    if (m_rects.empty()) return {};
    return {m_rects[0]->axis(QCPAxis::atBottom)->pixelToCoord(pixel.x()),
            m_rects[0]->axis(QCPAxis::atLeft)->pixelToCoord(pixel.y())};
}

QPointF Chart::pixelToDataOfAxisAt(QPoint pixel) const {
    if (m_rects.empty()) return {};
    QCPAxisRect* under = m_rects[0];
    // Edges count: the right and bottom ones as well.
    for (QCPAxisRect* rect : m_rects)
        if (rect->rect().adjusted(0, 0, 1, 1).contains(pixel)) {
            under = rect;
            break;
        }
    return {under->axis(QCPAxis::atBottom)->pixelToCoord(pixel.x()),
            under->axis(QCPAxis::atLeft)->pixelToCoord(pixel.y())};
}

QPoint Chart::dataToPixel(double x, double y) const {
    if (m_rects.empty()) return {};
    // A value far off the axis (or not a number) lands far outside every widget, at a distance
    // that leaves room for the offsets callers add, never beyond what an int holds.
    const auto pixel = [](double v) {
        constexpr double Far = 1e7;
        return std::isnan(v) ? int(-Far) : int(std::lround(std::clamp(v, -Far, Far)));
    };
    return {pixel(m_rects[0]->axis(QCPAxis::atBottom)->coordToPixel(x)),
            pixel(m_rects[0]->axis(QCPAxis::atLeft)->coordToPixel(y))};
}

namespace {
QFont scaled(const QFont& base, int percent) {
    QFont f = base;
    f.setPixelSize(std::max(1, base.pixelSize() * percent / 100));
    return f;
}

int rowHeight(const QFont& font) {
    return QFontMetrics(font).height() + 2;
}

QFont withPixels(QFont f, int pixels) {
    f.setPixelSize(pixels);
    return f;
}

bool lowContrast(const QColor& a, const QColor& b) {
    return std::abs(a.lightness() - b.lightness()) < 60;
}
} // namespace

struct Chart::PlacedTable {
    QFont font;
    TableGeometry geometry;
    int shownChars = 0;
};

const Chart::TableLayout& Chart::tableLayout(QSize room) const {
    const TableAnnotation& t = m_s.table;
    const QSize widget = m_plot->size();
    if (m_tableLayout && m_tableLayout->madeFrom(t, m_baseFont, room, widget))
        return *m_tableLayout;

    auto layout = std::make_unique<TableLayout>();
    TableLayout& l = *layout;
    l.texts = t.texts;
    l.rows = t.rows;
    l.columns = t.columns;
    l.textSize = t.textSize;
    l.headerRow = t.headerRow;
    l.headerColumn = t.headerColumn;
    l.base = m_baseFont;
    l.room = room;
    l.widget = widget;
    l.shownChars = shownChars(widget.width());

    // Where it would not fit even when moved, the text gets smaller, down to a readable size:
    // the largest size from the given one down that fits.
    constexpr int SmallestPixels = 8;
    const QFont given = scaled(m_baseFont, t.textSize);
    const int start = given.pixelSize();
    const int smallest = std::min(start, SmallestPixels);
    const int rows = filledRows(t);
    // Rows below the widget even in the smallest text are never seen, and not measured.
    const int seen = seenRows(t.rows, widget.height(), rowHeight(withPixels(given, smallest)));
    int measuredAt = 0;
    const auto measure = [&](int pixels) {
        l.font = withPixels(given, pixels);
        l.rowHeight = rowHeight(l.font);
        QFont bold = l.font;
        bold.setBold(true);
        const QFontMetrics plain(l.font), heavy(bold);
        l.columnWidths =
            columnWidths(t, seen, l.shownChars, widget.width(), [&](const QString& text, bool b) {
                return (b ? heavy : plain).horizontalAdvance(text);
            });
        measuredAt = pixels;
        return tableSize(l.columnWidths, l.rowHeight, rows);
    };
    // A pass measures no more than can show (see columnWidths), so a search by halves costs a
    // few milliseconds whatever the texts.
    const int pixels = largestFitting(start, smallest, [&](int px) {
        const QSize size = measure(px);
        return size.width() <= room.width() && size.height() <= room.height();
    });
    if (measuredAt != pixels) measure(pixels);
    m_tableLayout = std::move(layout);
    return *m_tableLayout;
}

Chart::PlacedTable Chart::placedTable() const {
    const TableAnnotation& t = m_s.table;
    const QRect bounds = t.insideAxis0 && !m_rects.empty() ? m_rects[0]->rect() : m_plot->rect();
    const QPoint corner = t.insideAxis0 && !m_rects.empty() ? m_rects[0]->topLeft() : QPoint();
    const TableLayout& l = tableLayout(bounds.size());
    PlacedTable placed{l.font, {l.columnWidths, l.rowHeight, {}}, l.shownChars};
    // Kept inside its area: a table placed (or dragged) past an edge comes back in.
    placed.geometry.rect = placeTable(bounds, corner, QPoint(t.left, t.top),
                                      tableSize(l.columnWidths, l.rowHeight, filledRows(t)));
    return placed;
}

QRect Chart::tableRect() const {
    const TableAnnotation& t = m_s.table;
    if (!t.shown || t.rows <= 0 || t.columns <= 0 || m_rects.empty()) return {};
    return placedTable().geometry.rect;
}

QPoint Chart::tableLocation() const {
    if (m_rects.empty()) return QPoint(m_s.table.left, m_s.table.top);
    return placedTable().geometry.rect.topLeft();
}

namespace {

// Text drawn with a one-pixel ring of another colour around it, to stand out from what is
// under it.
void drawRinged(QCPPainter* painter, QPoint at, const QString& text, const QColor& ring) {
    painter->setPen(ring);
    for (QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        painter->drawText(at + d, text);
}

// The colour a see-through colour makes over an opaque one.
QColor over(const QColor& top, const QColor& under) {
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + under.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + under.blueF() * (1 - alpha)));
}

void drawTableBorder(QCPPainter* painter, const QRect& rect, TableBorder border) {
    if (border == TableBorder::Inset) {
        painter->setPen(QPen(QColor(64, 64, 64), 1));
        painter->drawLine(rect.topLeft(), rect.topRight());
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->setPen(QPen(QColor(240, 240, 240), 1));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
    } else if (border == TableBorder::Line) {
        painter->setPen(QPen(Qt::black, 1));
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

} // namespace

void Chart::drawOverlay(QCPPainter* painter) {
    if (m_rects.empty()) return;
    const bool mono = m_s.viewingStyle == ViewingStyle::Monochrome;
    const QColor back = mono ? QColor(Qt::white) : QColor::fromRgba(m_s.graphBackColor);
    painter->save();
    painter->setClipRect(plottingRect());
    if (m_s.showLineAnnotations) drawLineAnnotations(painter);
    if (m_s.showGraphAnnotations) drawGraphAnnotations(painter, back);
    painter->restore();
    const TableAnnotation& t = m_s.table;
    if (t.shown && t.rows > 0 && t.columns > 0) drawTable(painter, back);
}

// Each placed line annotation: a vertical line across the plot with its text at the top.
void Chart::drawLineAnnotations(QCPPainter* painter) {
    const QRect area = plottingRect();
    QCPAxis* xAxis = m_rects[0]->axis(QCPAxis::atBottom);
    painter->setFont(scaled(m_baseFont, m_s.lineAnnotationTextSize));
    for (const LineAnnotation& line : m_s.lineAnnotations) {
        if (line.x == 0.0) continue; // never placed
        const double px = xAxis->coordToPixel(line.x);
        if (px < area.left() || px > area.right()) continue;
        painter->setPen(QPen(drawColor(line.color), 1));
        painter->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        if (!line.text.isEmpty())
            painter->drawText(QPointF(px + 3, area.top() + painter->fontMetrics().ascent() + 2),
                              line.text);
    }
}

// Each graph annotation in the plot: a cross, its text, or both (the text right of the cross).
void Chart::drawGraphAnnotations(QCPPainter* painter, const QColor& back) {
    const QRect area = plottingRect();
    const QFont font = scaled(m_baseFont, m_s.graphAnnotationTextSize);
    painter->setFont(font);
    const QFontMetrics fm(font);
    for (const GraphAnnotation& a : m_s.graphAnnotations) {
        const bool cross = a.type == AnnotationCross;
        if (!cross && a.text.isEmpty()) continue;
        const QPoint p = dataToPixel(a.x, a.y);
        if (!area.adjusted(-1, -1, 1, 1).contains(p)) continue;
        const QColor color = drawColor(a.color);
        // A mark in the background's own colour gets a light halo so it can still be seen.
        const bool halo = lowContrast(color, back);
        const QColor haloColor =
            back.lightness() < 128 ? QColor(230, 230, 230) : QColor(40, 40, 40);
        if (cross) {
            const int r = 5;
            if (halo) {
                painter->setPen(QPen(haloColor, 4));
                painter->drawLine(p + QPoint(-r, -r), p + QPoint(r, r));
                painter->drawLine(p + QPoint(-r, r), p + QPoint(r, -r));
            }
            painter->setPen(QPen(color, 2));
            painter->drawLine(p + QPoint(-r, -r), p + QPoint(r, r));
            painter->drawLine(p + QPoint(-r, r), p + QPoint(r, -r));
        }
        if (a.text.isEmpty()) continue;
        QString text = a.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList lines = text.split(QLatin1Char('\n'));
        int y = p.y() - fm.height() * int(lines.size()) / 2 + fm.ascent();
        const int x = p.x() + (cross ? 8 : 0);
        for (const QString& line : lines) {
            if (halo) drawRinged(painter, QPoint(x, y), line, haloColor);
            painter->setPen(color);
            painter->drawText(QPoint(x, y), line);
            y += fm.height();
        }
    }
}

// The table annotation: its background and border, then the texts of its cells (header row
// and column bold). Only what lies on the widget is drawn, and of a long text no more than can
// show.
void Chart::drawTable(QCPPainter* painter, const QColor& back) {
    const TableAnnotation& t = m_s.table;
    const PlacedTable placed = placedTable();
    const QFont& font = placed.font;
    const TableGeometry& g = placed.geometry;
    // What the text stands on: the table's colour over the plot's.
    const QColor under = over(QColor::fromRgba(t.backColor), back);
    painter->save();
    painter->setFont(font);
    painter->fillRect(g.rect, QColor::fromRgba(t.backColor));
    drawTableBorder(painter, g.rect, t.border);
    const int ascent = QFontMetrics(font).ascent();
    const TableGeometry::Range rows = g.visibleRows(filledRows(t), m_plot->rect());
    const TableGeometry::Range columns = g.visibleColumns(m_plot->rect());
    for (int r = rows.first; r < rows.end; ++r) {
        for (int c = columns.first; c < columns.end; ++c) {
            const size_t i = size_t(r) * size_t(t.columns) + size_t(c);
            if (t.texts[i].isEmpty()) continue;
            const QString text = t.texts[i].size() > placed.shownChars
                                     ? t.texts[i].left(placed.shownChars)
                                     : t.texts[i];
            QFont f = font;
            f.setBold((t.headerRow && r == 0) || (t.headerColumn && c == 0));
            painter->setFont(f);
            const QColor color = drawColor(t.colors[i]);
            const QPoint at = g.cellOrigin(r, c) + QPoint(4, 1 + ascent);
            // Red on the see-through grey is hard to read: such text gets a halo, by how
            // bright the text looks: red gets white, yellow gets black.
            if (lowContrast(color, under))
                drawRinged(painter, at, text,
                           qGray(color.rgb()) >= 128 ? QColor(20, 20, 20) : QColor(255, 255, 255));
            painter->setPen(color);
            painter->drawText(at, text);
        }
    }
    painter->restore();
}

// --- Mouse ---------------------------------------------------------------------------------------

int Chart::annotationAt(QPoint pixel) const {
    if (!m_s.showGraphAnnotations) return -1;
    const QFontMetrics fm(scaled(m_baseFont, m_s.graphAnnotationTextSize));
    for (auto it = m_s.graphAnnotations.rbegin(); it != m_s.graphAnnotations.rend(); ++it) {
        const bool cross = it->type == AnnotationCross;
        if (!cross && it->text.isEmpty()) continue;
        const QPoint p = dataToPixel(it->x, it->y);
        if ((p - pixel).manhattanLength() <= HotSpotPixels * 2) return it->index;
        if (!it->text.isEmpty()) {
            const int lines = int(it->text.count(QLatin1Char('\r')) + 1);
            const QRect box(p.x() + (cross ? 8 : 0), p.y() - fm.height() * lines / 2,
                            fm.horizontalAdvance(it->text), fm.height() * lines);
            if (box.contains(pixel)) return it->index;
        }
    }
    return -1;
}

bool Chart::dataPointAt(QPoint pixel, int* subset, int* point) const {
    double best = HotSpotPixels + 0.5;
    bool found = false;
    for (int s = 0; s < m_s.subsets && size_t(s) < m_graphs.size(); ++s) {
        if (!m_model.subsetShown(s)) continue;
        QCPAxis* kx = m_graphs[size_t(s)]->keyAxis();
        QCPAxis* vy = m_graphs[size_t(s)]->valueAxis();
        const std::span<const double> xs = m_model.subsetX(s);
        const std::span<const float> ys = m_model.subsetY(s);
        for (int p = 0; p < m_s.points; ++p) {
            const size_t i = size_t(p);
            if (xs[i] == 0.0 || ys[i] == float(m_s.nullValueY)) continue;
            const double dx = kx->coordToPixel(xs[i]) - pixel.x();
            if (std::abs(dx) > best) continue;
            const double d = std::hypot(dx, vy->coordToPixel(ys[i]) - pixel.y());
            if (d < best) {
                best = d;
                *subset = s;
                *point = p;
                found = true;
            }
        }
    }
    return found;
}

bool Chart::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_plot) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastMouse = e->position().toPoint();
        if (m_draggingTable) {
            const QPoint origin = tableLocation() - QPoint(m_s.table.left, m_s.table.top);
            const QPoint topLeft = m_lastMouse - m_tableGrab - origin;
            m_s.table.left = topLeft.x();
            m_s.table.top = topLeft.y();
            m_plot->replot(QCustomPlot::rpQueuedReplot);
            return true;
        }
        emit mouseMoved();
        if (m_s.graphAnnotationHotSpots && annotationAt(m_lastMouse) >= 0) emit graphHotSpot();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastMouse = e->position().toPoint();
        if (e->button() != Qt::LeftButton) break;
        if (m_s.table.movable && tableRect().contains(m_lastMouse)) {
            m_draggingTable = true;
            m_tableGrab = m_lastMouse - tableLocation();
            return true;
        }
        m_pressed = true;
        m_pressPos = m_lastMouse;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastMouse = e->position().toPoint();
        if (m_draggingTable) {
            m_draggingTable = false;
            return true;
        }
        if (!m_pressed || e->button() != Qt::LeftButton) break;
        m_pressed = false;
        if ((m_lastMouse - m_pressPos).manhattanLength() > ClickSlackPixels) break;
        emit clicked();
        if (m_s.graphAnnotationHotSpots) {
            const int index = annotationAt(m_lastMouse);
            if (index >= 0) emit graphAnnotationHotSpot(false, index);
        }
        int s = 0, p = 0;
        if (m_s.dataHotSpots && dataPointAt(m_lastMouse, &s, &p)) emit dataHotSpot(false, p, s);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_lastMouse = e->position().toPoint();
        if (e->button() != Qt::LeftButton) break;
        if (m_s.graphAnnotationHotSpots) {
            const int index = annotationAt(m_lastMouse);
            if (index >= 0) emit graphAnnotationHotSpot(true, index);
        }
        int s = 0, p = 0;
        if (m_s.dataHotSpots && dataPointAt(m_lastMouse, &s, &p)) emit dataHotSpot(true, p, s);
        return true; // not a zoom
    }
    default:
        break;
    }
    return false;
}

// --- Dialogs -------------------------------------------------------------------------------------

void Chart::customize() {
    ChartCustomizeDialog dialog(m_s, this);
    m_customizeResult = 0;
    if (runDialog(dialog) == QDialog::Accepted) {
        ChartState edited = dialog.result(m_s);
        if (!(edited == m_s)) {
            m_model.replaceState(std::move(edited));
            m_layoutDirty = true;
            m_customizeResult = 1;
        }
    }
    redraw();
    emit customizeDialogClosed();
}

void Chart::printDialog(QPrinter* chosen) {
    std::unique_ptr<QPrinter> own;
    if (!chosen) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        own->setPageOrientation(QPageLayout::Landscape);
    }
    QPrinter& printer = chosen ? *chosen : *own;
    QPrintDialog dialog(&printer, this);
    if (runDialog(dialog) != QDialog::Accepted) return;
    QCPPainter painter(&printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The chart is laid out again in the page's shape, about as wide as on screen, so it fills
    // the page and its text keeps a readable size.
    const int w = std::clamp(m_plot->width(), 800, 1200);
    const int h = std::max(1, int(w * double(page.height()) / std::max(1, page.width())));
    const double scale = page.width() / double(w);
    // Scaled inside save/restore: the printer's engine keeps the last transform for the next
    // job on the same printer otherwise.
    painter.save();
    painter.scale(scale, scale);
    m_plot->toPainter(&painter, w, h);
    painter.restore();
}

// --- State block ---------------------------------------------------------------------------------

core::Result<void> Chart::loadState(std::span<const uint8_t> block) {
    if (core::Result<void> loaded = m_model.loadState(block); !loaded) return loaded;
    m_data.clear();
    m_layoutDirty = true;
    m_zoomed = false;
    redraw();
    return {};
}

} // namespace chart
