/*
 * Builds one PDF that compares several rooms of the archive: a ranking table with a chart of daily
 * occupied means, then each room's own single-source report. writeRoomsReport checks the rule and
 * range, holds one reading state of the archive, then runs roomEntry for every room, which reads
 * it, analyses it through ReportPages and keeps only its figures. The entries are ranked,
 * FirstPages lays out the front pages, and each room's first page number is set from the running
 * total. paintDocument then paints the front pages and rebuilds each room's report from the
 * archive in the same order, so only one room's pages are held at a time; the file replaces the
 * old one only when every page was written.
 */
#include "ui/report/RoomsReport.h"

#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"
#include "core/ChartState.h"
#include "core/DateTimeText.h"
#include "core/Reading.h"
#include "core/SafeFile.h"
#include "report/ReportTexts.h"
#include "ui/report/PageDrawing.h"
#include "ui/report/PagePainter.h"
#include "ui/report/ReportWriter.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <memory>
#include <qcustomplot.h>
#include <vector>

namespace report {

namespace {

// Font size of the ranking table; a row's height is this times RowFactor.
constexpr double TableText = 7.5;
// Least height left under the ranking for the chart and its legend; with less, layOut gives the
// chart a page of its own.
constexpr double MinChart = 200;

// Ten colours apart from each other on paper, each also drawn dashed and dotted: thirty rooms
// told apart by colour and line.
const QColor RoomColors[] = {QColor(0x1F, 0x77, 0xB4), QColor(0xFF, 0x7F, 0x0E),
                             QColor(0x2C, 0xA0, 0x2C), QColor(0xD6, 0x27, 0x28),
                             QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B),
                             QColor(0xE3, 0x77, 0xC2), QColor(0x40, 0x40, 0x40),
                             QColor(0xA8, 0xA8, 0x10), QColor(0x17, 0xA8, 0xBF)};
// Line styles cycle once per ten rooms, after the colours run out.
const Qt::PenStyle RoomLines[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};
const QCPScatterStyle::ScatterShape RoomMarks[] = {
    QCPScatterStyle::ssDisc, QCPScatterStyle::ssSquare, QCPScatterStyle::ssTriangle};

// Room `i` takes colour i % 10 and line style (i / 10) % 3. For example, room 13 is the fourth
// colour dashed, room 25 the sixth colour dotted, and room 30 repeats room 0's solid first colour.
QPen roomPen(size_t i) {
    QPen pen(RoomColors[i % std::size(RoomColors)], 1.1);
    pen.setStyle(RoomLines[(i / std::size(RoomColors)) % std::size(RoomLines)]);
    return pen;
}
// Same cycle as roomPen's line style: discs for rooms 0 to 9, squares for 10 to 19, triangles for
// 20 to 29, then discs again.
QCPScatterStyle::ScatterShape roomMark(size_t i) {
    return RoomMarks[(i / std::size(RoomColors)) % std::size(RoomMarks)];
}

// What the ranking and the chart say of a room: its figures, not its pages. The pages are
// made again, one room at a time, when their turn comes to be painted.
struct RoomEntry {
    // The room as read from the archive. roomReport uses it again when the room's pages are
    // painted.
    archive::Room room;
    QString missing; // why the room has no figures: no meter bound, no readings in the range
    // Compared with the rebuilt report's page count in paintRoom, so a change in the archive is
    // noticed.
    int pages = 0;   // of its own report; 0: it has none
    double first = 0, last = 0;     // the time of its first and last reading
    // Copied from the report's RuleResult with ppmSeconds cleared once median, p95 and the shares
    // are taken, so entries stay small.
    std::optional<RuleResult> rule; // without its ppm seconds
    std::optional<double> medianLambda;
    int decays = 0;
    double mean = 0, median = 0, p95 = 0, above1000 = 0, above1400 = 0;
    // Occupied time with readings; above 0 is what ranks the room, gives it figures, a chart line
    // and a legend entry.
    double coveredSeconds = 0;
    // The room's first page in the whole document, from 0. writeRoomsReport sets it after ranking;
    // the table shows it plus 1.
    int firstPage = 0;
};

// The levels the room's own pages measure against, as the single report takes them.
int localDay(archive::ZoneClock& zone, int64_t utcMs) {
    // Local calendar day of a UTC moment, via the zone's wall-clock time.
    return int(reading::dayOfMs(zone.wallOf(utcMs)));
}

// A stored value scaled to its unit, for example rh 455 with scale 10 gives 45.5 and temp 2134
// with scale 100 gives 21.34. A missing value becomes the over-range marker when its flag is set,
// else the null value.
float valueOf(bool present, int32_t v, double scale, bool over) {
    if (present) return float(v / scale);
    return over ? reading::OverRange : reading::NullValue;
}

// The number of the room's readings over the range, each meter for its time in it; an error
// when there are more than a report takes.
core::Result<int64_t> countReadings(archive::Archive& a, const archive::Room& room,
                                    const std::vector<archive::RoomStretch>& stretches) {
    // Counts meter by meter over each stretch's own range, so readings of a meter outside its time
    // in the room are not counted.
    int64_t count = 0;
    for (const archive::RoomStretch& st : stretches) {
        const core::Result<int64_t> n = a.count(st.meterId, st.range.from, st.range.to);
        if (!n) return core::Error(n.message());
        count += *n;
    }
    // As many readings as a room's input to the other commands takes, and no more: the
    // readings are held while the room is analysed.
    if (count > chart::MaxPoints)
        return core::Error(
            QStringLiteral("room \"%1\": %L2 readings in the range, more than a report takes "
                           "(%L3): give a shorter range (--from, --to)")
                .arg(room.name)
                .arg(count)
                .arg(chart::MaxPoints));
    // The count is also used to reserve the series exactly before reading.
    return count;
}

// The room's readings over the range, each meter for its time in it, into the source's
// series (empty when there are none); an error on a failure of the archive.
core::Result<void> readRoom(archive::Archive& a, const archive::Room& room,
                            const archive::TimeRange& range, archive::ZoneClock& zone,
                            ReportSource& source) {
    // Stretches are asked for before the empty-meters check, so an archive failure is reported
    // even for a room without meters.
    const auto stretches = archive::roomStretches(a, room, range);
    if (!stretches) return core::Error(stretches.message());
    // No meters: success with an empty series; roomReport then marks the room "no meter bound".
    if (room.meters.empty()) return {};
    // The limit is checked before any reading is held in memory.
    const core::Result<int64_t> count = countReadings(a, room, *stretches);
    if (!count) return count.error();
    QStringList meters;
    Series& s = source.series;
    s.time.reserve(size_t(*count));
    s.co2.reserve(size_t(*count));
    s.rh.reserve(size_t(*count));
    s.temperature.reserve(size_t(*count));
    for (const archive::RoomStretch& st : *stretches) {
        // Size before this stretch, to tell whether the meter added any reading.
        const size_t before = s.size();
        const core::Result<void> ok =
            a.read(st.meterId, st.range.from, st.range.to, [&](std::span<const archive::Sample> b) {
                for (const archive::Sample& x : b) {
                    // Times are stored as wall-clock days, not UTC, so day boundaries follow the
                    // local zone.
                    const double t = reading::daysOfMs(zone.wallOf(x.t));
                    s.append(t, valueOf(x.hasCo2(), x.co2, 1, x.flags & archive::Co2Over),
                             valueOf(x.hasRh(), x.rh, 10, x.flags & archive::RhOver),
                             valueOf(x.hasTemp(), x.temp, 100,
                                     x.flags & (archive::TempOver | archive::TempUnder)));
                }
                // Every batch is accepted, so the read runs to the end of the stretch.
                return true;
            });
        if (!ok) return core::Error(ok.message());
        // Only meters that gave readings are named, each once, in the order of the stretches.
        if (s.size() > before && !meters.contains(st.meter)) meters << st.meter;
    }
    source.meterSerial = meters.join(QStringLiteral(", "));
    // The temperatures above are scaled by 100 into degrees, which the source marks as Celsius.
    source.unit = TemperatureUnit::Celsius;
    return {};
}

// The single report's request for the room: its rule over its schedule and closed dates, the
// levels that go with the rule, its outdoor air, volume and occupants.
core::Result<ReportRequest> roomRequest(const archive::Room& room, RulePreset rule,
                                        const archive::TimeRange& range, archive::ZoneClock& zone) {
    // Fields left unset keep ReportRequest's defaults, such as the locale's paper and a `made` of
    // 0.
    ReportRequest r;
    // "Room 4B" stays as it is; "Lab" becomes "Room Lab".
    const bool named = room.name.startsWith(QLatin1String("room "), Qt::CaseInsensitive) ||
                       room.name.compare(QLatin1String("room"), Qt::CaseInsensitive) == 0;
    // "room" alone also stays as it is, but "Roomy" becomes "Room Roomy", since only "room"
    // followed by a space counts as a prefix.
    r.title = named ? room.name : QStringLiteral("Room %1").arg(room.name);
    r.rule = rule;
    // Without an outdoor level for the room the default is used here, and estimateOutdoor below
    // lets the rule estimate it from the readings.
    const double outdoor = room.outdoor.value_or(core::DefaultOutdoorPpm);
    r.scheme = ruleScheme(rule, outdoor);
    RuleOptions& o = r.ruleOptions;
    core::RoomFields fields = room;
    // A room without a schedule is judged over the default schedule rather than failing.
    if (fields.schedule.isEmpty()) fields.schedule = QString::fromLatin1(core::DefaultSchedule);
    core::Result<core::Schedule> s = core::occupancy(fields);
    // The error's code tells whether the closed dates or the schedule could not be read, and the
    // message names which.
    if (!s)
        return core::Error(QStringLiteral("room \"%1\": %2: %3")
                               .arg(room.name,
                                    s.code() == int(core::RoomField::Closed)
                                        ? QStringLiteral("closed dates")
                                        : QStringLiteral("schedule"),
                                    s.message()));
    o.schedule = std::move(*s);
    o.outdoor = outdoor;
    o.estimateOutdoor = !room.outdoor;
    // The time-weighted ppm distribution is needed by roomEntry for median, p95 and the shares
    // above 1,000 and 1,400.
    o.ppmSeconds = true;
    // Open ends (Beginning, End) leave the day and time limits unset, so the rule takes the
    // readings' own span.
    if (range.from > archive::Beginning) o.firstDay = localDay(zone, range.from);
    // The range's end is exclusive: one millisecond before it names the last day, so a range
    // ending at local midnight does not count the next day.
    if (range.to < archive::End) o.lastDay = localDay(zone, range.to - 1);
    if (range.from > archive::Beginning) o.fromUtcMs = range.from;
    if (range.to < archive::End) o.toUtcMs = range.to;
    // Only the room's own outdoor level, volume and occupants are passed; ones it lacks keep the
    // ventilation defaults.
    r.ventilation.giveOutdoor(room.outdoor);
    if (room.volume) r.ventilation.volumeM3 = *room.volume;
    if (room.occupants) r.ventilation.occupants = *room.occupants;
    return r;
}

// A room's own report, or why it has none (`missing`: no meter bound, no data in the range).
struct RoomReport {
    std::unique_ptr<ReportPages> pages;
    QString missing;
};

// Builds the room's single report, or returns only the reason it has none. An error comes from the
// archive, the schedule or the analysis.
core::Result<RoomReport> roomReport(archive::Archive& a, const archive::Room& room, RulePreset rule,
                                    const archive::TimeRange& range, archive::ZoneClock& zone) {
    ReportSource source;
    source.name = QStringLiteral("room %1").arg(room.name);
    // Reading comes before the request, so an archive failure is reported before a bad schedule.
    if (core::Result<void> read = readRoom(a, room, range, zone, source); !read)
        return read.error();
    // The request is made even for a room with no meters or readings, so a bad schedule is an
    // error for that room too.
    core::Result<ReportRequest> request = roomRequest(room, rule, range, zone);
    if (!request) return request.error();
    RoomReport r;
    if (room.meters.empty()) {
        r.missing = QStringLiteral("no meter bound");
        return r;
    }
    if (source.series.size() == 0) {
        r.missing = QStringLiteral("no data in the range");
        return r;
    }
    core::Result<std::unique_ptr<ReportPages>> pages =
        ReportPages::make(std::move(source), std::move(*request));
    if (!pages)
        return core::Error(QStringLiteral("room \"%1\": %2").arg(room.name, pages.message()));
    r.pages = std::move(*pages);
    return r;
}

// The room's line in the ranking, from its report (which is let go).
core::Result<RoomEntry> roomEntry(archive::Archive& a, const archive::Room& room, RulePreset rule,
                                  const archive::TimeRange& range, archive::ZoneClock& zone) {
    // The entry keeps figures only; the report goes out of scope when this returns and its pages
    // are freed.
    RoomEntry e;
    e.room = room;
    const core::Result<RoomReport> report = roomReport(a, room, rule, range, zone);
    if (!report) return report.error();
    e.missing = report->missing;
    const ReportPages* pages = report->pages.get();
    // No pages: the entry keeps only `missing` and stays at pages 0, coveredSeconds 0, so it ranks
    // last without figures.
    if (!pages) return e;
    e.pages = pages->pages();
    e.first = pages->figures().first;
    e.last = pages->figures().last;
    e.medianLambda = pages->ventilation().medianLambda;
    e.decays = pages->ventilation().accepted;
    const std::optional<RuleResult>& rr = pages->rule();
    if (!rr) {
        // A report without a rule result keeps its pages (pages > 0) but gets no figures, so it is
        // listed with this reason and still gets its page number.
        e.missing = QStringLiteral("too many readings for the rule");
        return e;
    }
    e.coveredSeconds = rr->coveredSeconds;
    e.mean = rr->mean;
    // Median and 95th percentile of the time-weighted distribution, taken before ppmSeconds is
    // cleared below.
    e.median = ppmAtShare(rr->ppmSeconds, 0.5);
    e.p95 = ppmAtShare(rr->ppmSeconds, 0.95);
    e.above1000 = shareAbove(rr->ppmSeconds, 1000);
    e.above1400 = shareAbove(rr->ppmSeconds, 1400);
    e.rule = *rr;
    e.rule->ppmSeconds = {};
    return e;
}

// CO2 text of the ranking; values at or above OverRangePpm read "over range" instead of a number.
QString ppm(double v) {
    return v >= OverRangePpm ? QStringLiteral("over range") : valueText(Co2, v);
}

// Lays out and paints the document's first pages: a heading on page 0, the ranking rows spread
// over pages, notes after the last rows, then the chart with its legend. It keeps references to
// the request and the entries, which must outlive it. The page count is fixed in the constructor,
// before any page is painted.
class FirstPages {
  public:
    FirstPages(const RoomsReportRequest& request, RulePreset rule, std::vector<RoomEntry>& rooms,
               QString period, const PageFrame& frame)
        : m_request(request), m_rule(rule), m_rooms(rooms), m_period(std::move(period)),
          m_frame(frame) {
        layOut();
    }

    int pages() const { return m_pages; }

    // `page` is from 0 among the first pages, which are also the document's first pages, so it
    // doubles as the footer's page number out of `total`.
    void paint(QCPPainter& painter, int page, int total) {
        PagePainter p(painter, m_frame);
        p.blank();
        // Only page 0 carries the heading; later pages start their rows at the frame's top.
        double y = page == 0 ? paintHeading(p) : m_frame.top();
        const RowSpan shown = m_ranking.on(page, m_rooms.size());
        if (shown.size() > 0) {
            y += paintRanking(p, y, shown) + 2;
            // The notes follow the rows on the page that shows the last room.
            if (shown.to == m_rooms.size()) y += paintNotes(p, y) + Gap;
        }
        if (page == m_pages - 1) {
            // When layOut found too little room under the last rows, the chart starts at the top
            // of its extra page.
            if (m_chartOwnPage) y = m_frame.top();
            paintChart(p, y);
        }
        // The footer shows the time of painting, not a time from the request.
        p.footer(DateTimeText::toDays(QDateTime::currentDateTime()), page, total);
    }

  private:
    double rowHeight() const { return TableText * RowFactor; }

    // Called once on a scratch page by layOut to measure its height and again when page 0 is
    // painted, so both must draw the same lines.
    double paintHeading(PagePainter& p) {
        double y = p.heading(QStringLiteral("Air quality report: rooms compared"),
                             documentTitle(m_request.title, RoomsDefaultTitle));
        const RuleText t = ruleText(m_rule);
        y += p.text(y, QStringLiteral("Period: %1").arg(m_period), font(8)) + 2;
        y +=
            p.text(y, QStringLiteral("Rule %1: %2").arg(rulePresetName(m_rule), t.title), font(8)) +
            2;
        y += p.text(y, QStringLiteral("Rooms: %1").arg(m_rooms.size()), font(8)) + Gap;
        return y;
    }

    // Nine headings, matching columns() and cells() in order and number.
    QStringList header() const {
        return {QStringLiteral("Room"),
                QStringLiteral("Mean (ppm)"),
                QStringLiteral("Median (ppm)"),
                QStringLiteral("95th (ppm)"),
                QStringLiteral("Above 1,000"),
                QStringLiteral("Above 1,400"),
                QStringLiteral("Days pass / fail"),
                QStringLiteral("Air changes (decays)"),
                QStringLiteral("Page")};
    }
    // Column widths as shares of the frame's width; the nine add up to 1.
    static std::vector<Column> columns() {
        const Qt::Alignment l = Qt::AlignLeft, r = Qt::AlignRight;
        return {{0.18, l}, {0.08, r}, {0.08, r}, {0.09, r}, {0.09, r},
                {0.09, r}, {0.15, r}, {0.18, r}, {0.06, r}};
    }

    // Rooms without pages or without occupied time show their reason in the mean column, blanks up
    // to the days column, and a page number only when they have pages of their own.
    QStringList cells(const RoomEntry& e) const {
        const QString none = QStringLiteral("-");
        if (e.pages == 0 || e.coveredSeconds <= 0) {
            const QString why =
                e.missing.isEmpty() ? QStringLiteral("no data in occupied hours") : e.missing;
            return {e.room.name,
                    why,
                    {},
                    {},
                    {},
                    {},
                    QStringLiteral("no days judged"),
                    none,
                    e.pages > 0 ? QString::number(e.firstPage + 1) : none};
        }
        const RuleResult& r = *e.rule;
        // For example passed 12, failed 3, acted 2, incomplete 1 and noData 1 give "12 / 3, 2 act,
        // 2 inc.".
        QString days = QStringLiteral("%1 / %2").arg(r.passed).arg(r.failed);
        if (r.acted > 0) days += QStringLiteral(", %1 act").arg(r.acted);
        if (r.incomplete + r.noData > 0)
            days += QStringLiteral(", %1 inc.").arg(r.incomplete + r.noData);
        // For example a median of 2.347 air changes from 5 decays reads "2.35 /h (5)", with the
        // locale's decimal sign.
        const QString ach = e.medianLambda ? QStringLiteral("%1 /h (%2)")
                                                 .arg(QLocale().toString(*e.medianLambda, 'f', 2))
                                                 .arg(e.decays)
                                           : QStringLiteral("no decay found");
        return {e.room.name,
                ppm(e.mean),
                ppm(e.median),
                ppm(e.p95),
                shareText(e.above1000),
                shareText(e.above1400),
                days,
                ach,
                QString::number(e.firstPage + 1)};
    }

    // The rooms' rows `shown`, under a header whose words wrap on two lines; the cells are
    // cut to their column.
    double paintRanking(PagePainter& p, double y, RowSpan shown) {
        Table t;
        t.columns = columns();
        t.header = header();
        t.style.size = TableText;
        // Two header rows let the headings wrap; rowsFitting and layOut count these two rows as
        // well.
        t.style.headerRows = 2;
        t.style.fitCells = true;
        for (size_t i = shown.from; i < shown.to; ++i)
            t.rows.push_back(cells(m_rooms[i]));
        return p.table(y, t);
    }

    // Measured by layOut on a scratch page at y 0, so its height must not depend on `y`.
    double paintNotes(PagePainter& p, double y) {
        return p.text(
            y,
            QStringLiteral(
                "Ranked by the occupied mean, highest first; rooms without readings last. "
                "Figures of the occupied hours only (each room's schedule and closed dates), "
                "in ppm: mean, median and 95th percentile weighted by time, and the share of "
                "the occupied time above 1,000 and 1,400 ppm; each reading counts until the "
                "next, or for its own interval where readings are missing. Days pass/fail: "
                "the rule's verdicts (act: the rule's middle band; inc.: days with readings "
                "missing in the occupied hours or none, never a pass). Air changes: the median "
                "of the decays found after the room emptied, per hour, with their number."),
            font(6.5), MutedColor);
    }

    // The rooms with a line in the chart.
    size_t charted() const {
        // Must count the same rooms paintLegend draws, or the legend's measured height would not
        // match.
        return size_t(std::count_if(m_rooms.begin(), m_rooms.end(),
                                    [](const RoomEntry& e) { return e.coveredSeconds > 0; }));
    }
    // Ten units a legend row plus 4. For example nine charted rooms at four a row take three rows,
    // which gives 34.
    double legendHeight() const {
        const size_t perRow = size_t(legendColumns());
        return double((charted() + perRow - 1) / perRow) * 10 + 4;
    }
    int legendColumns() const { return 4; }

    // The ranking's rows over its pages, then the chart: under the last rows, or on a page of
    // its own.
    void layOut() {
        // The heading and notes are painted on a scratch page only to measure their heights.
        ScratchPage scratch(m_frame);
        const double headingEnd = paintHeading(scratch.page());
        const double notes = paintNotes(scratch.page(), 0) + Gap;
        m_legend = legendHeight();
        const double h = rowHeight(), bottom = m_frame.bottom();
        // Page 0 fits fewer rows than later pages because the heading takes its top.
        m_ranking.first = size_t(rowsFitting(bottom - headingEnd - notes, h, 2));
        m_ranking.perPage = size_t(rowsFitting(bottom - m_frame.top() - notes, h, 2));
        m_pages = m_ranking.pages(m_rooms.size());
        // Rows on the ranking's last page, used to estimate where the notes end.
        const size_t last = m_ranking.on(m_pages - 1, m_rooms.size()).size();
        // Where the last ranking page's content ends: its top (the heading's end when there is one
        // page only), plus the rows and two header rows, plus 2 and the notes.
        const double end =
            (m_pages == 1 ? headingEnd : m_frame.top()) + double(last + 2) * h + 2 + notes;
        // For example bottom 800, end 650 and a legend of 34 leave 116, less than 200, so the
        // chart gets a page of its own.
        m_chartOwnPage = bottom - end - m_legend < MinChart;
        if (m_chartOwnPage) ++m_pages;
    }

    void paintChart(PagePainter& p, double y) {
        double chartHeight = m_frame.bottom() - y - m_legend - Gap;
        // Height left above the legend, capped at 460 on a page of its own and at 330 under the
        // ranking.
        chartHeight = std::min(chartHeight, m_chartOwnPage ? 460.0 : 330.0);
        y += p.text(y, QStringLiteral("Daily occupied mean CO2 (ppm) of each room"),
                    font(10, true)) +
             2;
        const QRectF area = p.chartArea(y, chartHeight);
        QCustomPlot plot;
        plot.setNoAntialiasingOnDrag(true);
        // The plot is sized to the page area so that its fonts and line widths keep their size
        // when it is drawn into the PDF.
        plot.resize(int(area.width()), int(area.height()));
        plot.setBackground(Qt::white);
        QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
        plot.xAxis->setTicker(ticker);
        plot.yAxis->setLabel(QStringLiteral("CO2 (ppm)"));
        for (QCPAxis* a : {plot.xAxis, plot.yAxis}) {
            a->setTickLabelFont(font(7));
            a->setLabelFont(font(7));
            a->grid()->setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 0.5, Qt::DotLine));
        }
        const MeansExtent e = plotMeans(plot);
        // Padding is at least 50 ppm or 8% of the spread. For example means from 600 to 1500 pad
        // by 72, giving a range of 528 to 1572; the lower end never goes below 0.
        const double pad = std::max(50.0, (e.hi - e.lo) * 0.08);
        plot.yAxis->setRange(std::max(0.0, e.lo - pad), e.hi + pad);
        // Half a day (43200 s) on each side keeps the first and last day's marks off the edges.
        plot.xAxis->setRange(e.first - 43200, e.last + 43200);
        addDateTicks(*ticker, e.first, e.last);
        for (double level : {1000.0, 1400.0}) {
            // A reference line is drawn only when its level falls inside the visible CO2 range.
            if (level < plot.yAxis->range().lower || level > plot.yAxis->range().upper) continue;
            LevelLine line;
            line.from = e.first;
            line.to = e.last;
            line.labelAt = plot.xAxis->range().upper;
            line.level = level;
            line.pen = QPen(QColor(0xC0, 0x20, 0x20), 0.6, Qt::DashDotLine);
            line.label = QLocale().toString(level, 'f', 0) + QStringLiteral(" ppm");
            addLevelLine(plot, plot.axisRect(), line);
        }
        p.plot(plot, area);
        paintLegend(p, area.bottom() + 4);
    }

    // The days the rooms' means span, and the lowest and highest mean; 0 to 1000 ppm when
    // there is none.
    struct MeansExtent {
        // Sentinels that any day replaces; plotMeans checks them after the loop.
        double lo = 1e9, hi = -1e9, first = 1e12, last = -1e12;
    };

    // A line of each room's daily occupied means (one graph a room, in the rooms' order, so
    // that each keeps its colour); a day without readings breaks it, closed days are left out.
    MeansExtent plotMeans(QCustomPlot& plot) const {
        // Days are keyed in seconds since the Unix epoch at the day's start, matching the date
        // ticks.
        MeansExtent e;
        for (size_t i = 0; i < m_rooms.size(); ++i) {
            const RoomEntry& room = m_rooms[i];
            // A graph is added for every room, even one without figures, so that graph `i` and the
            // legend's room `i` share a pen.
            QCPGraph* g = plot.addGraph();
            g->setPen(roomPen(i));
            g->setScatterStyle(QCPScatterStyle(roomMark(i), RoomColors[i % std::size(RoomColors)],
                                               RoomColors[i % std::size(RoomColors)], 3.5));
            if (!room.rule) continue;
            QVector<double> x, v;
            for (const RuleDay& d : room.rule->days) {
                if (d.verdict == Verdict::Closed) continue;
                const double key = double(d.day - reading::UnixEpochDay) * 86400.0;
                x << key;
                // A day without readings is a NaN, which breaks the line instead of joining its
                // neighbours.
                v << (d.coveredSeconds > 0 ? d.mean : qQNaN());
                e.first = std::min(e.first, key);
                e.last = std::max(e.last, key);
                if (d.coveredSeconds > 0) {
                    e.lo = std::min(e.lo, d.mean);
                    e.hi = std::max(e.hi, d.mean);
                }
            }
            // The data are passed as already sorted by key, so the days must come in order.
            g->setData(x, v, true);
        }
        // No day had readings: a 0 to 1000 ppm range is used.
        if (e.hi < e.lo) {
            e.lo = 0;
            e.hi = 1000;
        }
        // No days at all: the date axis collapses to one point at 0.
        if (e.last < e.first) e.first = e.last = 0;
        return e;
    }

    // A date under each day, or under every few days: at most about twelve.
    static void addDateTicks(QCPAxisTickerText& ticker, double first, double last) {
        // For example 30 days give a step of (30 + 11) / 12 = 3, so ticks fall on days 0, 3, ...,
        // 27: ten labels.
        const int days = int(std::lround((last - first) / 86400)) + 1;
        const int step = std::max(1, (days + 11) / 12);
        for (int d = 0; d < days; d += step) {
            const double key = first + d * 86400.0;
            // Labelled in UTC because each key is a day number times 86400, and a local zone could
            // shift the date by one.
            ticker.addTick(
                key, QLocale().toString(QDateTime::fromSecsSinceEpoch(qint64(key), Qt::UTC).date(),
                                        QStringLiteral("d MMM")));
        }
    }

    // The legend under the chart: a sample of each charted room's line and mark, then its name.
    void paintLegend(PagePainter& page, double y) {
        QCPPainter& p = page.painter();
        const int perRow = legendColumns();
        // Four equal columns across the frame's width.
        const double cw = m_frame.width() / perRow;
        size_t shown = 0;
        for (size_t i = 0; i < m_rooms.size(); ++i) {
            if (m_rooms[i].coveredSeconds <= 0) continue;
            // The column and row come from the count of rooms drawn so far. For example the sixth
            // charted room (shown 5) goes in column 1 of row 1, at one column's width right and 10
            // units down.
            const double x = m_frame.left() + double(shown % size_t(perRow)) * cw;
            const double top = y + double(shown / size_t(perRow)) * 10;
            ++shown;
            QPen pen = roomPen(i);
            p.setPen(pen);
            p.drawLine(QPointF(x, top + 4), QPointF(x + 22, top + 4));
            QCPScatterStyle mark(roomMark(i), pen.color(), pen.color(), 3.5);
            mark.applyTo(&p, pen);
            mark.drawShape(&p, x + 11, top + 4);
            // The name is cut with an ellipsis to fit the column, less the sample line.
            page.text(x + 26, top - 1, cw - 28,
                      QFontMetricsF(font(6.5), p.device())
                          .elidedText(m_rooms[i].room.name, Qt::ElideRight, cw - 30),
                      font(6.5));
        }
    }

    const RoomsReportRequest& m_request;
    RulePreset m_rule;
    std::vector<RoomEntry>& m_rooms;
    QString m_period;
    PageFrame m_frame;
    RowPages m_ranking;
    double m_legend = 0;
    bool m_chartOwnPage = false;
    int m_pages = 1;
};

// The rule the rooms are judged by.
core::Result<RulePreset> ruleNamed(const QString& name) {
    // The error lists every rule name that is accepted.
    if (const std::optional<RulePreset> rule = rulePresetNamed(name)) return *rule;
    return core::Error(
        QStringLiteral("\"%1\" is no rule: bb101-natural, bb101-mech, uba, asr-a3.6, "
                       "belgium-a, belgium-b, en16798 or ashrae-delta700")
            .arg(name));
}

core::Result<archive::TimeRange> rangeOf(const RoomsReportRequest& request) {
    // An invalid date leaves that end open, at the default of the TimeRange.
    archive::TimeRange range;
    if (request.from.isValid()) range.from = request.from.toMSecsSinceEpoch();
    if (request.to.isValid()) range.to = request.to.toMSecsSinceEpoch();
    // A range that ends where it begins is refused too.
    if (range.to <= range.from)
        return core::Error(QStringLiteral("the range ends before it begins"));
    return range;
}

// The rooms asked for, or every room of the archive; each once.
core::Result<std::vector<archive::Room>> roomsOf(archive::Archive& archive,
                                                 const RoomsReportRequest& request) {
    QStringList names = request.rooms;
    if (names.isEmpty()) {
        const auto all = archive::rooms(archive);
        if (!all) return core::Error(all.message());
        for (const archive::Room& r : *all)
            names << r.name;
        if (names.isEmpty())
            return core::Error(
                QStringLiteral("the archive holds no rooms (q7320 rooms add makes one)"));
    }
    // Each room is reported once, in the order of its first mention.
    names.removeDuplicates();
    std::vector<archive::Room> rooms;
    for (const QString& name : names) {
        core::Result<std::optional<archive::Room>> room = archive::room(archive, name);
        if (!room) return core::Error(room.message());
        // An unknown name stops the whole report rather than skipping the room.
        if (!*room)
            return core::Error(
                QStringLiteral("no room \"%1\" (q7320 rooms list shows them)").arg(name));
        rooms.push_back(std::move(**room));
    }
    return rooms;
}

// The highest occupied mean first; rooms without figures last, by name.
void rank(std::vector<RoomEntry>& entries) {
    // A stable sort: rooms with figures come first by mean, highest first, and rooms that tie or
    // have no figures keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const RoomEntry& a, const RoomEntry& b) {
        const bool fa = a.coveredSeconds > 0, fb = b.coveredSeconds > 0;
        if (fa != fb) return fa;
        return fa && a.mean > b.mean;
    });
}

// The period the report covers: as asked, or of the readings.
QString periodText(const std::vector<RoomEntry>& entries, const archive::TimeRange& range,
                   archive::ZoneClock& zone) {
    // The earliest first and latest last reading over the rooms with pages, in wall-clock days.
    double first = 0, last = 0;
    bool any = false;
    for (const RoomEntry& e : entries)
        if (e.pages > 0) {
            first = any ? std::min(first, e.first) : e.first;
            last = any ? std::max(last, e.last) : e.last;
            any = true;
        }
    const auto wallDays = [&](int64_t utcMs) { return reading::daysOfMs(zone.wallOf(utcMs)); };
    // Whole days as dates, the last one included; other moments as they are.
    const auto moment = [](double t, bool end) {
        // For example an end at local midnight of 1 March is within half a second of a day, so it
        // prints as the date of 28 February, as the end is exclusive; 1 March 14:30 prints as a
        // date-time.
        const double day = std::floor(t);
        if (std::abs(t - day) * DateTimeText::SecondsPerDay < 0.5)
            return DateTimeText::date(end ? day - 1 : day);
        return DateTimeText::dateTime(t);
    };
    // An open end falls back to the readings' first or last time, or "-" when no room has pages.
    const QString from = range.from > archive::Beginning ? moment(wallDays(range.from), false)
                         : any                           ? DateTimeText::dateTime(first)
                                                         : QStringLiteral("-");
    const QString to = range.to < archive::End ? moment(wallDays(range.to), true)
                       : any                   ? DateTimeText::dateTime(last)
                                               : QStringLiteral("-");
    return QStringLiteral("%1 to %2").arg(from, to);
}

// What the document's pages are made from: the first pages, then each room's own report,
// made again from the archive when its turn comes so that only one room's pages are held.
struct RoomsDocument {
    // A bundle of references; every one must outlive paintDocument.
    archive::Archive& archive;
    const RoomsReportRequest& request;
    RulePreset rule;
    archive::TimeRange range;
    archive::ZoneClock& zone;
    std::vector<RoomEntry>& entries;
    FirstPages& front;
    QPageSize::PageSizeId pageId;
    // Pages of the whole document, front pages included, for the footers.
    int total = 0;
};

// The room's pages as pages `number` on of the document; false when the painter failed.
core::Result<bool> paintRoom(RoomsDocument& d, const RoomEntry& e, PdfPages& pdf, int& number) {
    // The room is read again from the same reading state of the archive that gave its figures.
    const core::Result<RoomReport> report = roomReport(d.archive, e.room, d.rule, d.range, d.zone);
    if (!report) return report.error();
    // A report with a different page count would shift every page number listed in the ranking, so
    // it is an error.
    if (!report->pages || report->pages->pages() != e.pages)
        return core::Error(
            QStringLiteral("room \"%1\": its readings changed while the report was made")
                .arg(e.room.name));
    for (int page = 0; page < e.pages; ++page, ++number) {
        // A failed page ends the painting with false, which the caller treats as a write failure,
        // not an error.
        if (!pdf.newPage()) return false;
        report->pages->paint(pdf.painter(), page, number, d.total);
    }
    return true;
}

// Paints every page into the file; false when the file could not be written.
core::Result<bool> paintDocument(RoomsDocument& d, QIODevice& file) {
    // The PDF's title is the one asked for, or the rooms report's default.
    PdfPages pdf(file, d.pageId, documentTitle(d.request.title, RoomsDefaultTitle));
    bool ok = true;
    int number = 0;
    for (int page = 0; ok && page < d.front.pages(); ++page, ++number) {
        ok = pdf.newPage();
        if (ok) d.front.paint(pdf.painter(), page, d.total);
    }
    // Rooms are painted in the ranked order in which writeRoomsReport numbered their pages.
    for (const RoomEntry& e : d.entries) {
        if (!ok) break;
        if (e.pages == 0) continue;
        const core::Result<bool> painted = paintRoom(d, e, pdf, number);
        // An archive error still finishes the PDF before returning, so the writer ends its output.
        if (!painted) {
            pdf.finish();
            return painted;
        }
        ok = *painted;
    }
    // finish is called even after a failed page, and its result counts too.
    return pdf.finish() && ok;
}

} // namespace

core::Result<void> writeRoomsReport(archive::Archive& archive, const RoomsReportRequest& request,
                                    const QString& fileName) {
    // The rule and range are checked before the archive is touched.
    const core::Result<RulePreset> rule = ruleNamed(request.preset);
    if (!rule) return rule.error();
    const core::Result<archive::TimeRange> range = rangeOf(request);
    if (!range) return range.error();
    // The figures and then the pages are made from one state of the archive, whatever is
    // written to it meanwhile.
    if (const core::Result<void> begun = archive.beginReading(); !begun)
        return core::Error(begun.message());
    // Ends the reading state on every return from here on, errors included.
    const std::unique_ptr<archive::Archive, void (*)(archive::Archive*)> reading(
        &archive, [](archive::Archive* a) { a->endReading(); });
    const core::Result<std::vector<archive::Room>> rooms = roomsOf(archive, request);
    if (!rooms) return rooms.error();

    // First the figures of every room, one room's readings at a time.
    archive::ZoneClock zone;
    std::vector<RoomEntry> entries;
    // Each room's readings are freed before the next room's are read.
    for (const archive::Room& room : *rooms) {
        core::Result<RoomEntry> e = roomEntry(archive, room, *rule, *range, zone);
        if (!e) return e.error();
        entries.push_back(std::move(*e));
    }
    // Ranking must come before the page numbers below, which follow the ranked order.
    rank(entries);

    // The paper size comes from the locale's paper setting.
    const QPageSize::PageSizeId pageId = localePaper();
    FirstPages front(request, *rule, entries, periodText(entries, *range, zone), PageFrame(pageId));
    // The front pages come first; each room with pages then starts where the previous one ended.
    int total = front.pages();
    for (RoomEntry& e : entries)
        if (e.pages > 0) {
            e.firstPage = total;
            total += e.pages;
        }

    // Writing goes through a QSaveFile, so an existing file stays as it was until commit.
    QSaveFile file(fileName);
    if (auto opened = SafeFile::openForWriting(file); !opened) return opened;
    RoomsDocument document{archive, request, *rule, *range, zone, entries, front, pageId, total};
    const core::Result<bool> painted = paintDocument(document, file);
    // A Result error returns its own message; a false means the writing failed, and the file's
    // error is given when it has one.
    if (!painted || !*painted) {
        file.cancelWriting();
        if (!painted) return painted.error();
        return core::Error(file.errorString().isEmpty()
                               ? QStringLiteral("the report could not be written")
                               : file.errorString());
    }
    return SafeFile::commit(file);
}

} // namespace report
