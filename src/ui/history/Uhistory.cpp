/*
 * Draws what the archive holds for the checked meters and rooms over a time range, and opens a
 * meter or room as a chart or writes a rooms report. The archive is opened lazily by ensureArchive
 * and kept in m_archive; refreshMeters drops it when the meters cannot be listed, so the next read
 * reopens it. Range presets, the date editors and plot dragging all set the x axis, and
 * viewChanged then restarts a 40 ms single-shot timer whose redraw reads bucketed extremes per
 * series. List rows index m_meters and m_rooms by position. MaxSeries caps the checked meters and
 * rooms together.
 */
#include "ui/history/Uhistory.h"

#include "archive/WallClock.h"
#include "core/ChartState.h"
#include "core/Reading.h"
#include "logger/TableToGraph.h"
#include "report/Rules.h"
#include "ui/graph/Ugraph.h"
#include "ui/history/Urooms.h"
#include "ui/report/RoomsReport.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Shell.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <qcustomplot.h>

namespace {
// The rule the last rooms report was judged by (its place in the list of rules).
constexpr const char* RoomsReportRuleKey = "RoomsReportRule";
// One hour in milliseconds: the shortest span showRange allows, and the least that the All preset
// shows.
constexpr int64_t HourMs = 3'600'000;
using reading::DayMs;
// redraw uses one bucket per pixel of plot width, kept in these bounds: a 30-pixel plot still gets
// 50 buckets, and a 5000-pixel one gets 4000.
constexpr int MinBuckets = 50, MaxBuckets = 4000;

// Series i is drawn in colour i % MaxSeries, counted over the graphs actually drawn.
const QColor SeriesColours[TfrmHistory::MaxSeries] = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
    QColor(0x17, 0xbe, 0xcf), QColor(0x00, 0x00, 0x80), QColor(0x80, 0x80, 0x00)};

// Local time to the minute, for tooltips and status messages.
QString localText(int64_t utcMs) {
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A bucket's extremes of one quantity, in the unit drawn, and how many readings hold it (0:
// none).
int32_t extremes(const archive::Bucket& b, TfrmHistory::Quantity q, double* low, double* high) {
    // Converts stored units to drawn ones: humidity is stored in tenths (455 gives 45.5) and
    // temperature in hundredths (2150 gives 21.5). The count says whether the bucket holds that
    // quantity at all.
    switch (q) {
    case TfrmHistory::Co2:
        *low = b.co2Min;
        *high = b.co2Max;
        return b.co2Count;
    case TfrmHistory::Rh:
        *low = b.rhMin / 10.0;
        *high = b.rhMax / 10.0;
        return b.rhCount;
    case TfrmHistory::Temperature:
        *low = b.tempMin / 100.0;
        *high = b.tempMax / 100.0;
        return b.tempCount;
    }
    // Reached only for a value outside the enum; returning 0 makes addStrokes skip the bucket.
    return 0;
}

// The lowest and highest values drawn, over all series; any: some value was drawn.
struct ValueSpan {
    // The bounds start inverted so the first value sets both. While any is false, redraw leaves
    // the y axis as it was.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    bool any = false;
};

// A series' points: each bucket's extremes as a vertical stroke at its middle, the line broken
// where the readings fell silent for longer than their own interval allows (see
// archive::lineBreaks).
void addStrokes(QCPGraph& graph, const std::vector<archive::Bucket>& cut, TfrmHistory::Quantity q,
                double bucketWidth, ValueSpan& span) {
    struct Stroke {
        double mid, lo, hi;
    };
    // Filled only for buckets that hold the quantity, so breaks[i] from lineBreaks lines up with
    // strokes[i].
    std::vector<Stroke> strokes;
    std::vector<int64_t> from;
    std::vector<int32_t> count;
    for (const archive::Bucket& b : cut) {
        double lo = 0, hi = 0;
        const int32_t n = extremes(b, q, &lo, &hi);
        // An empty bucket adds no stroke; the gap it leaves is judged by lineBreaks from the
        // buckets that remain.
        if (n <= 0) continue;
        // Keys are in seconds because the date-time axis counts seconds. A bucket from 1,000,000
        // ms that is 60,000 ms wide has its middle at 1030 s.
        strokes.push_back({(double(b.from) + bucketWidth / 2) / 1000.0, lo, hi});
        from.push_back(b.from);
        count.push_back(n);
        span.low = std::min(span.low, lo);
        span.high = std::max(span.high, hi);
        span.any = true;
    }
    const std::vector<bool> breaks = archive::lineBreaks(from, count, bucketWidth);
    QVector<double> keys, values;
    keys.reserve(qsizetype(strokes.size()) * 3);
    values.reserve(qsizetype(strokes.size()) * 3);
    for (size_t i = 0; i < strokes.size(); ++i) {
        // A NaN value lifts QCustomPlot's pen, so no line joins the previous stroke across the
        // silence.
        if (breaks[i]) {
            keys << strokes[i].mid;
            values << std::numeric_limits<double>::quiet_NaN();
        }
        // Two points at one key draw the vertical stroke. Consecutive strokes are joined from one
        // high to the next low.
        keys << strokes[i].mid << strokes[i].mid;
        values << strokes[i].lo << strokes[i].hi;
    }
    // The true argument makes QCustomPlot keep the points in the order built here, NaN break
    // points included, without sorting them.
    graph.setData(keys, values, true);
}
} // namespace

// The order matters: the lists are filled before fitSide measures their entries and before
// applyPreset reads which meters are checked.
TfrmHistory::TfrmHistory(const AppContext& context, Shell& shell, const QString& archivePath,
                         QWidget* parent)
    : QWidget(parent), m_ctx(context), m_shell(shell), m_path(archivePath) {
    setupUi(this);
    plot = plotHistory;
    // The label's %1 is filled with the series limit.
    lblMeters->setText(lblMeters->text().arg(MaxSeries));
    // The index is set without its signal; applyPreset below applies the week.
    cboRange->setCurrentIndex(Week);
    setUpPlot();
    // The plot side takes any extra width when the window is resized.
    split->setStretchFactor(1, 1);
    connectControls();

    refreshMeters();
    refreshRooms();
    fitSide();
    applyPreset(cboRange->currentIndex());
}

// The side column as wide as the lists' entries, so none is cut or scrolled sideways, and two
// lines kept for the status, so a longer one does not move the lists.
void TfrmHistory::fitSide() {
    // The widest entry of either list, plus the frame and room for a vertical scroll bar.
    int entries = 0;
    for (QListWidget* list : {lstMeters, lstRooms}) {
        // Long entries wrap instead of scrolling sideways.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setWordWrap(true);
        entries = std::max(entries, list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                                        list->verticalScrollBar()->sizeHint().width());
    }
    const QMargins margins = sideLayout->contentsMargins();
    // Kept between 290 and 480 pixels: entries of 350 with margins of 9 and 9 give 372.
    const int side = std::clamp(entries + margins.left() + margins.right() + 4, 290, 480);
    split->setSizes({side, 700});
    // An ignored horizontal policy stops a long status from widening the column.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    lblStatus->setMinimumHeight(2 * lblStatus->fontMetrics().lineSpacing() + 2);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// A time axis of dates, dragged and zoomed along time only, the series named in a corner.
void TfrmHistory::setUpPlot() {
    // The ticker reads keys as seconds since the epoch, which is why addStrokes and showRange
    // divide milliseconds by 1000.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nHH:mm"));
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setLabel(cboQuantity->currentText());
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Thousands of vertical strokes a series: drawn as plain polylines.
    plot->setPlottingHint(QCP::phFastPolylines, true);
    // Antialiasing is turned off for the graphs to keep redraws of many strokes fast.
    plot->setNotAntialiasedElements(QCP::aePlottables);
    // Only time is dragged or zoomed; redraw sets the y axis from the values drawn.
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->legend->setVisible(true);
    plot->legend->setFont(font());
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
}

void TfrmHistory::connectControls() {
    // Every drag or zoom step restarts this single-shot timer, so a burst of steps gives one
    // redraw 40 ms after the last one.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(40);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TfrmHistory::redraw);
    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { viewChanged(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so viewChanged switching to
    // Custom does not re-apply a preset.
    connect(cboRange, &QComboBox::activated, this, [this](int i) { applyPreset(i); });
    connect(cboQuantity, &QComboBox::currentIndexChanged, this, [this] {
        plot->yAxis->setLabel(cboQuantity->currentText());
        // A change of quantity redraws at once, without waiting for the timer.
        redraw();
    });
    connect(edtFrom, &QDateTimeEdit::editingFinished, this, [this] { rangeEdited(); });
    connect(edtTo, &QDateTimeEdit::editingFinished, this, [this] { rangeEdited(); });
    connect(btnOpenAsGraph, &QPushButton::clicked, this, [this] { openAsGraph(); });
    connect(btnRooms, &QPushButton::clicked, this, [this] { editRooms(); });
    connect(btnReport, &QPushButton::clicked, this, [this] { reportOnRooms(); });
    // itemChanged reports check toggles; the refreshes block it while rebuilding the lists.
    connect(lstMeters, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { seriesChecked(lstMeters, item); });
    connect(lstRooms, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { seriesChecked(lstRooms, item); });
    // "Open as graph" opens what was clicked last: a meter or a room.
    connect(lstMeters, &QListWidget::itemPressed, this, [this] { m_roomChosen = false; });
    connect(lstRooms, &QListWidget::itemPressed, this, [this] { m_roomChosen = true; });
    // A row change in the meters list counts only while that list has focus, while a row change in
    // the rooms list counts whenever the row is valid.
    connect(lstMeters, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && lstMeters->hasFocus()) m_roomChosen = false;
    });
    connect(lstRooms, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) m_roomChosen = true;
    });
}

TfrmHistory::~TfrmHistory() = default;

// Opened once and kept until refreshMeters drops it after a failed read.
bool TfrmHistory::ensureArchive() {
    if (m_archive) return true;
    // A reader waits briefly for a writer; the feeding thread writes in short transactions.
    core::Result<std::unique_ptr<archive::Archive>> opened = archive::Archive::open(m_path, 2000);
    if (!opened) {
        // The reason is kept so editRooms can hand it to the rooms dialog when there is no
        // archive.
        m_archiveProblem = opened.message();
        showStatus(QStringLiteral("The archive cannot be read: %1").arg(opened.message()));
        return false;
    }
    m_archiveProblem.clear();
    m_archive = std::move(*opened);
    return true;
}

void TfrmHistory::showStatus(const QString& text) {
    lblStatus->setText(text);
}

void TfrmHistory::refreshMeters() {
    if (!ensureArchive()) return;
    // Checked and current meters are remembered by key, not by row, because rows shift when meters
    // are added.
    QSet<QString> checked;
    for (int row : checkedRows())
        checked.insert(lstMeters->item(row)->data(Qt::UserRole + 1).toString());
    const QListWidgetItem* was = lstMeters->currentItem();
    const QString current = was ? was->data(Qt::UserRole + 1).toString() : QString();
    // Meters new since the list was made are drawn too, while there is room.
    QSet<QString> known;
    for (const archive::MeterSummary& m : m_meters)
        known.insert(m.key);
    const auto meters = m_archive->meters(false);
    if (!meters) {
        showStatus(QStringLiteral("The archive cannot be read: %1").arg(meters.message()));
        // Dropping the archive makes the next ensureArchive reopen it.
        m_archive.reset();
        return;
    }
    m_meters = *meters;
    // Without the blocker, each rebuilt item would emit itemChanged and call seriesChecked and
    // redraw.
    const QSignalBlocker block(lstMeters);
    lstMeters->clear();
    int checkedCount = 0;
    for (const archive::MeterSummary& m : m_meters) {
        const auto day = [](int64_t t) {
            return QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd"));
        };
        auto* item = new QListWidgetItem(QStringLiteral("%1\n%2 .. %3, %4 readings")
                                             .arg(m.key, day(m.first), day(m.last))
                                             .arg(m.samples),
                                         lstMeters);
        item->setToolTip(
            QStringLiteral("%1: %2 .. %3").arg(m.key, localText(m.first), localText(m.last)));
        // Row order equals m_meters order; checkedRows' row numbers index m_meters directly.
        item->setData(Qt::UserRole, qlonglong(m.id));
        item->setData(Qt::UserRole + 1, m.key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // At first the meters with the newest readings are drawn.
        const bool on = checked.contains(m.key) || (!known.contains(m.key) && m.samples > 0);
        // Qualifying meters are checked in list order until MaxSeries meters are on; the rest
        // start unchecked.
        item->setCheckState(on && checkedCount < MaxSeries ? Qt::Checked : Qt::Unchecked);
        if (item->checkState() == Qt::Checked) ++checkedCount;
        if (m.key == current) lstMeters->setCurrentItem(item);
    }
    // An empty status clears any earlier error.
    if (m_meters.empty())
        showStatus(QStringLiteral("The archive %1 holds no readings yet.").arg(m_path));
    else
        showStatus(QString());
}

void TfrmHistory::refreshRooms() {
    // Unlike refreshMeters, a failure here keeps the archive open.
    if (!ensureArchive()) return;
    QSet<QString> checked;
    for (int row : checkedRoomRows())
        checked.insert(lstRooms->item(row)->data(Qt::UserRole + 1).toString());
    const QListWidgetItem* was = lstRooms->currentItem();
    const QString current = was ? was->data(Qt::UserRole + 1).toString() : QString();
    core::Result<std::vector<archive::Room>> rooms = archive::rooms(*m_archive);
    if (!rooms) {
        showStatus(QStringLiteral("The rooms cannot be read: %1").arg(rooms.message()));
        return;
    }
    m_rooms = std::move(*rooms);
    const QSignalBlocker block(lstRooms);
    lstRooms->clear();
    int room = 0;
    for (const archive::Room& r : m_rooms) {
        QStringList meters;
        for (const archive::RoomMeter& m : r.meters)
            if (!meters.contains(m.meter)) meters << m.meter;
        auto* item =
            new QListWidgetItem(QStringLiteral("%1\n%2").arg(
                                    r.name, meters.isEmpty() ? QStringLiteral("no meter yet")
                                                             : meters.join(QStringLiteral(", "))),
                                lstRooms);
        item->setToolTip(QStringLiteral("%1: %2").arg(r.name, r.schedule));
        // The row's position in m_rooms, which checkedRoomRows indexes by.
        item->setData(Qt::UserRole, room++);
        item->setData(Qt::UserRole + 1, r.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The count is taken live, so rooms checked earlier in this loop count too: with MaxSeries
        // - 1 meters checked, only the first previously checked room stays checked.
        const bool on = checked.contains(r.name) &&
                        int(checkedRows().size() + checkedRoomRows().size()) < MaxSeries;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (r.name == current) lstRooms->setCurrentItem(item);
    }
}

std::vector<int> TfrmHistory::checkedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < lstMeters->count(); ++i)
        if (lstMeters->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    return rows;
}

std::vector<int> TfrmHistory::checkedRoomRows() const {
    std::vector<int> rows;
    for (int i = 0; i < lstRooms->count(); ++i)
        if (lstRooms->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    return rows;
}

void TfrmHistory::seriesChecked(QListWidget* list, QListWidgetItem* item) {
    // The item is already checked here, so the count includes it; only going over the limit undoes
    // it. The blocker keeps the undo from re-entering this method.
    if (item->checkState() == Qt::Checked &&
        int(checkedRows().size() + checkedRoomRows().size()) > MaxSeries) {
        const QSignalBlocker block(list);
        item->setCheckState(Qt::Unchecked);
        showStatus(QStringLiteral("At most %1 meters and rooms are drawn at once.").arg(MaxSeries));
        return;
    }
    // Unchecking always redraws.
    redraw();
}

void TfrmHistory::applyPreset(int preset) {
    int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
    // The span of readings of the checked meters.
    for (int row : checkedRows()) {
        const archive::MeterSummary& m = m_meters[size_t(row)];
        first = std::min(first, m.first);
        last = std::max(last, m.last);
    }
    // A room's readings: those of its meters while they were in it.
    for (int row : checkedRoomRows())
        for (const archive::RoomMeter& b : m_rooms[size_t(row)].meters)
            for (const archive::MeterSummary& m : m_meters)
                if (m.key == b.meter && m.samples > 0 && m.first < b.to && b.from <= m.last) {
                    // Only the part of a meter's readings while it was in the room counts, with
                    // the room's end exclusive: readings 100..900 in a room from 300 to 600 give
                    // 300..599.
                    first = std::min(first, std::max(m.first, b.from));
                    last = std::max(last, std::min(m.last, b.to - 1));
                }
    // With nothing checked or no overlap, the last day up to now is used.
    if (first > last) {
        last = QDateTime::currentMSecsSinceEpoch();
        first = last - DayMs;
    }
    // The end is exclusive, one past the last reading, so that reading shows.
    const int64_t end = last + 1;
    int64_t from = 0;
    switch (preset) {
    case Day:
        from = end - DayMs;
        break;
    case Week:
        from = end - 7 * DayMs;
        break;
    case Month:
        from = end - 30 * DayMs;
        break;
    case Year:
        from = end - 365 * DayMs;
        break;
    case All:
        // The first reading, but never less than an hour before the end.
        from = std::min(first, end - HourMs);
        break;
    default:
        // cboRange is not set here; viewChanged has already made it Custom.
        return; // Custom: the range stays
    }
    showRange(from, end);
    // Set after showRange, whose viewChanged switches to Custom.
    const QSignalBlocker block(cboRange);
    cboRange->setCurrentIndex(preset);
}

void TfrmHistory::showRange(int64_t from, int64_t to) {
    // An empty or reversed range becomes one hour.
    if (to <= from) to = from + HourMs;
    {
        // The blocker stops rangeChanged calling viewChanged a second time. viewChanged below
        // starts the timer, which is then stopped so the redraw happens once and now.
        const QSignalBlocker block(plot->xAxis);
        plot->xAxis->setRange(from / 1000.0, to / 1000.0);
    }
    viewChanged();
    m_redrawTimer.stop();
    redraw();
}

void TfrmHistory::rangeEdited() {
    const int64_t from = edtFrom->dateTime().toMSecsSinceEpoch();
    const int64_t to = edtTo->dateTime().toMSecsSinceEpoch();
    // Nothing changes; the editors keep the bad values until the view moves.
    if (to <= from) {
        showStatus(QStringLiteral("The range ends before it begins."));
        return;
    }
    showRange(from, to);
}

// The plot was zoomed or panned: the editors follow, and the series are read again once the
// user pauses.
void TfrmHistory::viewChanged() {
    {
        // Any move of the view makes the range Custom; applyPreset sets its own index back
        // afterwards.
        const QSignalBlocker block(cboRange);
        cboRange->setCurrentIndex(Custom);
    }
    const QCPRange r = plot->xAxis->range();
    const QSignalBlocker a(edtFrom), b(edtTo);
    // Axis seconds back to milliseconds, truncated.
    edtFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(int64_t(r.lower * 1000.0)));
    edtTo->setDateTime(QDateTime::fromMSecsSinceEpoch(int64_t(r.upper * 1000.0)));
    // No redraw is scheduled while one is under way.
    if (!m_drawing) m_redrawTimer.start();
}

void TfrmHistory::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the bucket count, so the series are redrawn after a pause.
    m_redrawTimer.start();
}

void TfrmHistory::redraw() {
    // m_drawing guards against re-entry, for example from signals raised by replot.
    if (m_drawing) return;
    m_drawing = true;
    plot->clearGraphs();
    const QCPRange r = plot->xAxis->range();
    // Floor and ceil keep the whole visible range inside [from, to).
    const int64_t from = int64_t(std::floor(r.lower * 1000.0));
    const int64_t to = int64_t(std::ceil(r.upper * 1000.0));
    const int buckets = std::clamp(plot->axisRect()->width(), MinBuckets, MaxBuckets);
    // A week over 800 buckets is 604,800,000 / 800 = 756,000 ms per bucket.
    const double width = double(to - from) / buckets;
    ValueSpan span;
    QString failure;
    if (ensureArchive() && to > from) {
        // Every series from one state of the archive; without it, each read fails on its own.
        (void)m_archive->beginReading();
        std::vector<Series> series;
        // A series that fails leaves its message, the last one winning, while the others are still
        // drawn.
        for (core::Result<Series>& s : seriesOver(from, to)) {
            if (s)
                series.push_back(std::move(*s));
            else
                failure = s.message();
        }
        int colour = 0;
        for (const Series& s : series) {
            const core::Result<std::vector<archive::Bucket>> cut =
                bucketsOf(s.stretches, from, to, buckets);
            if (!cut) {
                failure = cut.message();
                continue;
            }
            QCPGraph* g = plot->addGraph();
            g->setName(s.name);
            // The colour index advances only for graphs actually added.
            g->setPen(QPen(SeriesColours[colour++ % MaxSeries], 1));
            addStrokes(*g, *cut, Quantity(cboQuantity->currentIndex()), width, span);
        }
        m_archive->endReading();
    }
    if (span.any) {
        // The padding is 5% of the span but at least 1: values from 400 to 1200 give an axis of
        // 360..1240, and a flat 21.5 gives 20.5..22.5.
        const double pad = std::max((span.high - span.low) * 0.05, 1.0);
        plot->yAxis->setRange(span.low - pad, span.high + pad);
    }
    plot->replot();
    // Cleared before tellDrawn so later view changes schedule redraws again.
    m_drawing = false;
    tellDrawn(failure, span.any);
}

// Each checked meter over [from, to), then each checked room from its meters' stretches; a room
// whose stretches cannot be read gives the archive's error in its place.
std::vector<core::Result<TfrmHistory::Series>> TfrmHistory::seriesOver(int64_t from, int64_t to) {
    // Meters come first and rooms after, which fixes the order of colours and legend entries.
    std::vector<core::Result<Series>> series;
    for (int row : checkedRows()) {
        const archive::MeterSummary& m = m_meters[size_t(row)];
        // A meter is one stretch of itself over the whole range.
        series.push_back(Series{m.key, {{m.key, m.id, {from, to}}}});
    }
    for (int row : checkedRoomRows()) {
        const archive::Room& room = m_rooms[size_t(row)];
        const auto stretches = archive::roomStretches(*m_archive, room, {from, to});
        if (!stretches) {
            series.push_back(core::Error(stretches.message()));
            continue;
        }
        series.push_back(Series{room.name, *stretches});
    }
    return series;
}

// The extremes of the stretches' readings over [from, to) in `buckets` buckets (see
// archive::stretchBuckets).
core::Result<std::vector<archive::Bucket>>
TfrmHistory::bucketsOf(const std::vector<archive::RoomStretch>& stretches, int64_t from, int64_t to,
                       int buckets) {
    return archive::stretchBuckets(*m_archive, stretches, archive::TimeRange{from, to}, buckets);
}

void TfrmHistory::tellDrawn(const QString& failure, bool anyValue) {
    // First match wins: a read failure, then nothing checked, then no values in range. An archive
    // with no meters keeps the message refreshMeters left.
    if (!failure.isEmpty())
        showStatus(QStringLiteral("The archive cannot be read: %1").arg(failure));
    else if (!m_meters.empty() && checkedRows().empty() && checkedRoomRows().empty())
        showStatus(QStringLiteral("Check the meters to draw."));
    else if (!m_meters.empty() && !anyValue)
        showStatus(QStringLiteral("No readings in this range."));
    else if (!m_meters.empty())
        showStatus(QString());
}

int TfrmHistory::pointsDrawn() const {
    // Counts every data point: two per stroke plus one NaN per break.
    int n = 0;
    for (int i = 0; i < plot->graphCount(); ++i)
        n += plot->graph(i)->data()->size();
    return n;
}

QString TfrmHistory::chosenMeter() const {
    // A selected current item wins; otherwise the first checked meter; otherwise empty.
    const QListWidgetItem* current = lstMeters->currentItem();
    if (current && current->isSelected()) return current->data(Qt::UserRole + 1).toString();
    const std::vector<int> rows = checkedRows();
    return rows.empty() ? QString()
                        : lstMeters->item(rows.front())->data(Qt::UserRole + 1).toString();
}

QString TfrmHistory::chosenRoom() const {
    // The same choice as chosenMeter, applied to the rooms list.
    const QListWidgetItem* current = lstRooms->currentItem();
    if (current && current->isSelected()) return current->data(Qt::UserRole + 1).toString();
    const std::vector<int> rows = checkedRoomRows();
    return rows.empty() ? QString()
                        : lstRooms->item(rows.front())->data(Qt::UserRole + 1).toString();
}

QStringList TfrmHistory::chosenRooms() const {
    QStringList names;
    for (int row : checkedRoomRows())
        names << lstRooms->item(row)->data(Qt::UserRole + 1).toString();
    return names;
}

archive::TimeRange TfrmHistory::chosenRange() const {
    // The visible range in milliseconds, rounded outward as in redraw.
    const QCPRange r = plot->xAxis->range();
    return {int64_t(std::floor(r.lower * 1000.0)), int64_t(std::ceil(r.upper * 1000.0))};
}

void TfrmHistory::editRooms() {
    const bool readable = ensureArchive();
    // The dialog opens even without a readable archive, receiving null and the reason.
    TfrmRooms dialog(readable ? m_archive.get() : nullptr, m_archiveProblem, m_ctx.dialogs,
                     window());
    if (readable) {
        const QString room = chosenRoom();
        if (!room.isEmpty()) dialog.reload(room);
    }
    m_ctx.dialogs.exec(dialog);
    if (!dialog.changed()) return;
    // Room edits can change which meters rooms hold, so both lists are rebuilt before the redraw.
    refreshMeters();
    refreshRooms();
    redraw();
}

// Returns true only when the report file was written.
bool TfrmHistory::reportOnRooms() {
    const QStringList rooms = chosenRooms();
    if (rooms.isEmpty()) {
        showStatus(QStringLiteral("Check the rooms to report on."));
        return false;
    }
    if (!ensureArchive()) return false;

    QDialog ask(window());
    ask.setObjectName(QStringLiteral("frmRoomsReport"));
    ask.setWindowTitle(QStringLiteral("Rooms Report"));
    auto* rule = new QComboBox(&ask);
    rule->setObjectName(QStringLiteral("cboRule"));
    for (report::RulePreset p : report::rulePresets())
        rule->addItem(report::ruleText(p).title, report::rulePresetName(p));
    const int last = m_ctx.settings.readInt(QString::fromLatin1(RoomsReportRuleKey), 0);
    // A stored index outside the current list falls back to the first rule.
    rule->setCurrentIndex(last >= 0 && last < rule->count() ? last : 0);
    auto* title = new QLineEdit(QString::fromLatin1(report::RoomsDefaultTitle), &ask);
    title->setObjectName(QStringLiteral("edtTitle"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    auto* form = new QFormLayout(&ask);
    const QString counted =
        rooms.size() == 1 ? QStringLiteral("1 room") : QStringLiteral("%1 rooms").arg(rooms.size());
    // An empty widget as the field makes this row a caption.
    form->addRow(QStringLiteral("%1, the range shown.").arg(counted), new QWidget(&ask));
    form->addRow(QStringLiteral("Rule:"), rule);
    form->addRow(QStringLiteral("Title:"), title);
    form->addRow(buttons);
    if (m_ctx.dialogs.exec(ask) != QDialog::Accepted) return false;
    // The rule is remembered only when the dialog is accepted.
    m_ctx.settings.writeInt(QString::fromLatin1(RoomsReportRuleKey), rule->currentIndex());

    FileDialogRequest request;
    request.caption = QStringLiteral("Save Rooms Report");
    request.folder = m_ctx.state.dataFolder;
    request.filters = {QStringLiteral("PDF Files (*.pdf)")};
    request.defaultSuffix = QStringLiteral("pdf");
    request.confirmOverwrite = true;
    const QString fileName = m_ctx.dialogs.saveFile(window(), request).fileName;
    // An empty name means the save dialog was cancelled.
    if (fileName.isEmpty()) return false;

    // The report covers the range the plot shows.
    const archive::TimeRange range = chosenRange();
    report::RoomsReportRequest what;
    what.rooms = rooms;
    what.from = QDateTime::fromMSecsSinceEpoch(range.from);
    what.to = QDateTime::fromMSecsSinceEpoch(range.to);
    what.preset = rule->currentData().toString();
    what.title = title->text().trimmed();
    // The report is written on this thread; the cursor is restored before any message box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showStatus(QStringLiteral("Writing the report of %1...").arg(counted));
    const core::Result<void> written = report::writeRoomsReport(*m_archive, what, fileName);
    QApplication::restoreOverrideCursor();
    if (!written) {
        showStatus(QString());
        m_ctx.dialogs.message(
            window(), QStringLiteral("The report was not written: %1").arg(written.message()),
            QStringLiteral("Rooms Report"), QMessageBox::Warning);
        return false;
    }
    showStatus(QStringLiteral("The report of %1 is in %2.")
                   .arg(counted, QDir::toNativeSeparators(fileName)));
    return true;
}

TfrmGraph* TfrmHistory::openAsGraph() {
    // The last click decides, with a fallback: if it was a meter but no meter is selected or
    // checked, a checked or selected room is opened instead.
    QString room = m_roomChosen ? chosenRoom() : QString();
    const QString key = room.isEmpty() ? chosenMeter() : QString();
    if (room.isEmpty() && key.isEmpty()) room = chosenRoom();
    if (key.isEmpty() && room.isEmpty()) {
        showStatus(QStringLiteral("Choose the meter or room to open."));
        return nullptr;
    }
    if (!ensureArchive()) return nullptr;
    const archive::TimeRange range = chosenRange();
    const auto stamp = [](int64_t t) {
        return QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
    };
    // The chosen range, to the minute in local time, is added to the window title.
    const QString when = QStringLiteral("@%1..%2").arg(stamp(range.from), stamp(range.to));
    if (!room.isEmpty()) {
        // The room as stored now (the editor may have changed it).
        const core::Result<std::optional<archive::Room>> r = archive::room(*m_archive, room);
        // A lookup that worked but found nothing means the room was removed; a failed lookup
        // carries its error into stretches below.
        if (r && !*r) {
            showStatus(QStringLiteral("The room \"%1\" is gone.").arg(room));
            return nullptr;
        }
        const core::Result<std::vector<archive::RoomStretch>> stretches =
            r ? archive::roomStretches(*m_archive, **r, range)
              : core::Result<std::vector<archive::RoomStretch>>(r.error());
        if (!stretches) {
            showStatus(QStringLiteral("The archive cannot be read: %1").arg(stretches.message()));
            return nullptr;
        }
        return openStretches(*stretches, QStringLiteral("room:") + room + when, room, *r);
    }
    const core::Result<std::optional<int64_t>> id = m_archive->meterId(key);
    // A failed lookup and an unknown key give different messages.
    if (!id || !*id) {
        showStatus(!id ? QStringLiteral("The archive cannot be read: %1").arg(id.message())
                       : QStringLiteral("%1 has no readings from %2 to %3.")
                             .arg(key, localText(range.from), localText(range.to)));
        return nullptr;
    }
    // A meter is opened as one stretch over the range, with no room.
    return openStretches({{key, **id, range}}, QStringLiteral("archive:") + key + when, key,
                         std::nullopt);
}

TfrmGraph* TfrmHistory::openStretches(const std::vector<archive::RoomStretch>& stretches,
                                      const QString& title, const QString& what,
                                      const std::optional<archive::Room>& room) {
    // Samples of all stretches are read in order into one chart, up to chart::MaxPoints; times are
    // stored as UTC milliseconds first and converted to local wall time afterwards.
    const int64_t from = chosenRange().from, to = chosenRange().to;
    std::vector<double> x;
    std::vector<float> ppm, rh, temp;
    bool fahrenheit = false, firstSample = true;
    int64_t skipped = 0;
    core::Result<void> ok;
    QStringList meters; // those with readings in the range
    for (const archive::RoomStretch& part : stretches) {
        // Samples seen so far, kept or skipped, so a stretch whose samples were all skipped still
        // names its meter.
        const size_t before = x.size() + size_t(skipped);
        ok = m_archive->read(
            part.meterId, part.range.from, part.range.to,
            [&](std::span<const archive::Sample> block) {
                for (const archive::Sample& s : block) {
                    // Past the limit, reading goes on only to count what is left out; the
                    // callback's true keeps it going.
                    if (int64_t(x.size()) >= chart::MaxPoints) {
                        ++skipped;
                        continue;
                    }
                    if (firstSample) {
                        // The unit the meter showed at the start is the chart's.
                        fahrenheit = s.flags & archive::ShownFahrenheit;
                        firstSample = false;
                    }
                    x.push_back(0);
                    x.back() = double(s.t); // made local below, with the zone of each moment
                    // Every value is converted to the unit of the first sample.
                    const archive::ChartValues v = archive::chartValues(s, fahrenheit);
                    ppm.push_back(v.ppm);
                    rh.push_back(v.rh);
                    temp.push_back(v.temp);
                }
                return true;
            });
        // A read failure stops at once and no chart is opened.
        if (!ok) break;
        if (x.size() + size_t(skipped) > before && !meters.contains(part.meter))
            meters << part.meter;
    }
    if (!ok) {
        showStatus(QStringLiteral("The archive cannot be read: %1").arg(ok.message()));
        return nullptr;
    }
    if (x.empty()) {
        showStatus(QStringLiteral("%1 has no readings from %2 to %3.")
                       .arg(what, localText(from), localText(to)));
        return nullptr;
    }
    archive::ZoneClock zone;
    // Each time is converted with the zone offset of its own moment, so points on either side of a
    // clock change stay in place.
    for (double& t : x)
        t = reading::daysOfMs(zone.wallOf(int64_t(t)));
    // The readings left out are told after reading, with the total seen.
    if (skipped > 0)
        m_ctx.dialogs.message(
            window(), QStringLiteral("The range holds %1 readings, more than the %2 points a "
                                     "chart holds: the chart shows the first %2 and leaves out "
                                     "the last %3.")
                          .arg(int64_t(x.size()) + skipped)
                          .arg(chart::MaxPoints)
                          .arg(skipped));

    const int n = int(x.size());
    auto* graph = new TfrmGraph(m_ctx, m_shell);
    graph->setWindowTitle(title);
    graph->room = room;
    graph->meterSerials = meters.join(QStringLiteral(", "));
    graph->fahrenheit = fahrenheit;
    // The graph is added to the shell before it is configured; the cast below is null if the graph
    // has no subwindow frame.
    m_shell.addChild(graph);
    graph->ConfigureGraph(n, x.front(), x.back());
    chart::ChartModel& c = graph->PESGraph1->model();
    // Subsets 0, 1 and 2 are CO2, humidity and temperature; subset 2's label carries the unit.
    const std::vector<float>* columns[3] = {&ppm, &rh, &temp};
    for (int s = 0; s < 3; ++s) {
        c.setSubsetXData(s, 0, x);
        c.setSubsetYData(s, 0, *columns[s]);
    }
    // The chart holds no unit of its own: the legend tells it.
    graph->PESGraph1->setSubsetLabel(2, fahrenheit ? QStringLiteral("Temp. \u00B0F")
                                                   : QStringLiteral("Temp. \u00B0C"));
    if (auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget())) frame->showNormal();
    graph->UpdateStatistics();
    graph->PESGraph1->reinitAndReset();
    graph->PESGraph1->redraw();
    showStatus(QStringLiteral("%1 readings of %2 opened as a graph (temperatures in %3).")
                   .arg(n)
                   .arg(what, fahrenheit ? QStringLiteral("\u00B0F") : QStringLiteral("\u00B0C")));
    return graph;
}
