/*
 * Turns a report's source and request into pages, written as a PDF or as a PNG of the first page.
 * analyse hands every reading through computeFigures to one callback, collecting the figures, a
 * thinned chart, the rule's inputs and, for a walked table, the CO2 for the ventilation analysis.
 * ReportPainter lays the pages out from that data in its constructor, measuring on a scratch page,
 * then paints any page by index: the first page with heading, chart and tables, further pages of
 * days, the ventilation section, then the rule's pages. writeReport, writePdf, pageCount and
 * ReportPages all start with analyse; a file is written through QSaveFile and committed only on
 * success.
 */
#include "ui/report/ReportWriter.h"

#include "core/DateTimeText.h"
#include "core/SafeFile.h"
#include "graph/chart/ChartThinning.h"
#include "report/ReportTexts.h"
#include "ui/graph/chart/Chart.h"
#include "ui/report/PageDrawing.h"
#include "ui/report/PagePainter.h"
#include "ui/report/VentilationSection.h"

#include "core/NullValue.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>
#include <cstdint>
#include <langinfo.h>
#include <limits>
#include <qcustomplot.h>

namespace report {

namespace {
using chart::NullValue;

const QColor Co2Color(0x1F, 0x3A, 0x68);
const QColor RhColor(0x1F, 0x77, 0xB4);
const QColor TemperatureColor(0xC0, 0x39, 0x2B);
const QColor OverRangeColor(0xD0, 0x10, 0x10);
// Bands above each level, light enough that the line over them stays clear on paper.
const QColor BandColors[] = {QColor(0xFF, 0xF4, 0xC8), QColor(0xFF, 0xE2, 0xB8),
                             QColor(0xFF, 0xCF, 0xCC), QColor(0xF4, 0xC4, 0xD8),
                             QColor(0xE4, 0xC8, 0xEE), QColor(0xD8, 0xC8, 0xF4)};
// Level k's line takes colour k modulo six, as its band takes BandColors' k modulo six.
const QColor LevelLineColors[] = {QColor(0xB0, 0x8A, 0x00), QColor(0xD0, 0x6A, 0x00),
                                  QColor(0xC0, 0x20, 0x20), QColor(0xA0, 0x10, 0x50),
                                  QColor(0x70, 0x10, 0x90), QColor(0x40, 0x10, 0xA0)};

// Paper::A4 and Paper::Letter are taken as they are; any other value uses the locale's paper.
QPageSize::PageSizeId paperPageId(Paper paper) {
    return paper == Paper::A4       ? QPageSize::A4
           : paper == Paper::Letter ? QPageSize::Letter
                                    : localePaper();
}

QString dash() {
    return QStringLiteral("-");
}

// Axis ends at steps of 1, 2, 2.5 or 5 times a power of ten, about five steps apart.
std::pair<double, double> niceRange(double lo, double hi, double minSpan) {
    // Also catches NaN ends and hi below lo, which give the range 0 to 1.
    if (!(hi >= lo)) return {0, 1};
    // Example: lo 400, hi 1800, minSpan 100 gives span 1400 and raw 280; the magnitude is 100, the
    // first multiple reaching 280 is 5, so the step is 500 and the range 0 to 2000. A span under
    // minSpan is widened evenly about the middle.
    double span = std::max(hi - lo, minSpan);
    const double mid = (lo + hi) / 2;
    lo = std::min(lo, mid - span / 2);
    hi = std::max(hi, mid + span / 2);
    const double raw = span / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 5;
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    double a = std::floor(lo / step) * step, b = std::ceil(hi / step) * step;
    // With lo 0 and hi 1000 the step is 200 and both ends land on it, so the range becomes -100 to
    // 1100.
    if (a == lo) a -= step / 2; // a line on the frame is hard to see
    if (b == hi) b += step / 2;
    return {a, b};
}

// The ventilation of the readings, each data set's readings their own interval apart.
analysis::VentilationResult ventilationOf(const Series& s,
                                          const analysis::VentilationOptions& options) {
    // The runs are rebuilt as analysis::IntervalRun from their first index and seconds.
    std::vector<analysis::IntervalRun> runs;
    for (const IntervalRun& r : s.intervals)
        runs.push_back({r.first, r.seconds});
    return analysis::analyseVentilation({s.time, s.co2, runs}, options);
}

// The chart's subsets as the readings give them: CO2, its over-range marks (MarkY where
// there is one), %RH and temperature.
enum ChartSubset { Co2Line, Co2Marks, RhLine, TemperatureLine, ChartSubsets };
// Only whether a mark is NullValue matters: fillChart moves every mark to 3 % below the top of the
// CO2 axis.
constexpr float MarkY = 1;
// The chart's points: every reading up to this many, else a thinning in spans narrower than
// the chart's resolution (a quarter of a point on the page).
constexpr size_t ChartRawPoints = 100000;
constexpr int ChartColumns = 2048;

// What the report shows of its readings, made in two walks over them.
struct ReportData {
    Figures figures;
    chart::ChartThinning chart{ChartSubsets, ChartColumns, ChartRawPoints, NullValue};
    analysis::VentilationResult ventilation;
    std::optional<RuleResult> rule;
    size_t ruleReadings = 0; // when more than the rule holds: how many there were
};

// The most readings the rule's pages judge (12 bytes each); past it they say so instead.
constexpr size_t RuleMaxReadings = 5'000'000;

// The most readings of a long table (one walked from its file) that the ventilation section
// holds to analyse (12 bytes each); past it the section says so instead of a result.
constexpr size_t VentilationMaxWalked = 2'000'000;

// computeFigures hands each reading to the callback `each`, which feeds the chart and keeps what
// the rule and the walked ventilation need; both are worked out after it returns. Fails when
// computeFigures fails or finds no samples.
core::Result<ReportData> analyse(const ReportSource& source, const ReportRequest& request) {
    ReportData data;
    // Any classification but Valid becomes NullValue, a gap in that line.
    const auto drawn = [](Quantity q, float value) {
        return classify(q, value) == Reading::Valid ? value : NullValue;
    };
    // The time of the last reading, for the blank point that marks a break.
    double previous = 0;
    // A long table is not held in memory: its CO2 is kept for the ventilation as it is walked.
    const bool walked = bool(source.walk);
    std::vector<double> ventilationTime;
    std::vector<float> ventilationCo2;
    size_t walkedPastLimit = 0;
    std::vector<double> ruleTime;
    std::vector<float> ruleCo2;
    size_t ruleReadings = 0;
    // The readings as chart points: values left out are gaps, and so is every break in time
    // (a blank point in its middle).
    const auto each = [&](const SampleStep& s) {
        // A blank point half way between the two readings splits the line: with the previous
        // reading at 10.0 and this one at 10.5 (days), the blank goes at 10.25.
        if (s.breakBefore) {
            const float blank[ChartSubsets] = {NullValue, NullValue, NullValue, NullValue};
            data.chart.add((s.time + previous) / 2, blank);
        }
        const float y[ChartSubsets] = {
            drawn(Co2, s.co2), classify(Co2, s.co2) == Reading::OverRange ? MarkY : NullValue,
            drawn(Rh, s.rh), drawn(Temperature, s.temperature)};
        data.chart.add(s.time, y);
        previous = s.time;
        // ruleReadings keeps counting past RuleMaxReadings while storing stops, so the count shows
        // how far the limit was passed.
        if (request.rule && ++ruleReadings <= RuleMaxReadings) {
            ruleTime.push_back(s.time);
            ruleCo2.push_back(s.co2);
        }
        // Below the limit the readings are kept; past it they are only counted, so the section can
        // give the whole number.
        if (walked && ventilationTime.size() < VentilationMaxWalked) {
            ventilationTime.push_back(s.time);
            ventilationCo2.push_back(s.co2);
        } else if (walked) {
            ++walkedPastLimit;
        }
    };
    core::Result<Figures> figures =
        computeFigures(source.samples(), request.scheme.levels, source.series.intervals, each);
    if (!figures) return figures.error();
    // A source with no samples is an error here, not an empty report.
    if (figures->samples == 0) return core::Error(QString::fromLatin1(NoSamplesText));
    data.figures = std::move(*figures);
    // With more readings than the limit no rule result is made; paintRulePage then shows the count
    // instead.
    if (request.rule && ruleReadings <= RuleMaxReadings) {
        RuleOptions options = request.ruleOptions;
        // The source's interval runs replace any in the request's options.
        options.intervals = source.series.intervals; // the rule holds every reading
        data.rule = evaluateRule(*request.rule, ruleTime, ruleCo2, options);
    }
    data.ruleReadings = ruleReadings;
    // A series in memory is analysed with its interval runs, a walked table's kept readings
    // without runs; past the limit only the options, the reading count and the reason are set, the
    // rest of the result keeping its defaults.
    if (!walked) {
        data.ventilation = ventilationOf(source.series, request.ventilation);
    } else if (walkedPastLimit == 0) {
        data.ventilation = analysis::analyseVentilation({ventilationTime, ventilationCo2, {}},
                                                        request.ventilation);
    } else {
        data.ventilation.options = request.ventilation;
        data.ventilation.samples = ventilationTime.size() + walkedPastLimit;
        data.ventilation.noDecayReason =
            QStringLiteral("the %L1 readings are more than a report analyses for ventilation "
                           "(%L2); run q7320 ventilation on a part of them")
                .arg(qulonglong(data.ventilation.samples))
                .arg(qulonglong(VentilationMaxWalked));
    }
    return data;
}

// Lays out and paints one report's pages. The constructor runs layOut, so pages() and paint work
// straight after construction; the source, request and data are held by reference and have to
// outlive the painter. Pages are numbered from 0 within the report; setNumbering shifts the
// footer's numbers when the report is part of a larger document.
class ReportPainter {
  public:
    // m_pageId is declared before m_frame, so it is already set when m_frame is built from it.
    ReportPainter(const ReportSource& source, const ReportRequest& request, const ReportData& data)
        : m_source(source), m_request(request), m_data(data), m_figures(data.figures),
          m_pageId(paperPageId(request.paper)), m_frame(m_pageId) {
        // A request time of 0 means now, in the same day units as DateTimeText::toDays.
        m_made =
            request.made != 0 ? request.made : DateTimeText::toDays(QDateTime::currentDateTime());
        layOut();
    }

    QSizeF pageSize() const { return m_frame.size(); }
    QString title() const { return documentTitle(m_request.title, DefaultTitle); }
    QPageSize::PageSizeId pageId() const { return m_pageId; }
    int pages() const { return basePages() + rulePages(); }
    // In a document of several reports: its pages are numbered from `offset` of `total`.
    void setNumbering(int offset, int total) {
        m_pageOffset = offset;
        m_totalPages = total;
    }

    // Page 0 is the first page, pages below tablePages hold day rows, and pages from basePages on
    // are the rule's. The ventilation section goes on the last base page, which can be page 0
    // itself or a day page, at m_lastBottom, or at the top when it has a page of its own.
    void paint(QCPPainter& painter, int page) {
        PagePainter p(painter, m_frame);
        p.blank();
        if (page == 0) {
            paintFirstPage(p);
        } else if (page < tablePages()) {
            const RowSpan days = m_days.on(page, m_figures.days.size());
            paintDays(p, m_frame.top(), days);
        }
        if (page >= basePages()) {
            paintRulePage(p, page - basePages());
        } else if (page == basePages() - 1) {
            // The ventilation section: below the last page's tables, or on a page of its own.
            paintVentilationSection(p, m_ventilationOwnPage ? m_frame.top() : m_lastBottom,
                                    m_data.ventilation);
        }
        // Without setNumbering the total is this report's own page count.
        p.footer(m_made, m_pageOffset + page, m_totalPages > 0 ? m_totalPages : pages());
    }

  private:
    // The chart and day pages, plus one when the ventilation section does not fit below them.
    int basePages() const { return tablePages() + (m_ventilationOwnPage ? 1 : 0); }
    size_t ruleDays() const { return m_data.rule ? m_data.rule->days.size() : 0; }

    // Pages of the rule: its wording and the first days, then days to a page; the summary
    // under the last day.
    int rulePages() const { return m_request.rule ? m_ruleDays.pages(ruleDays()) : 0; }

    // The rule's heading, source, wording and what it was applied with; returns where it ends.
    double paintRuleHeading(PagePainter& p) {
        // layOut paints this on the scratch page too, so the measured end matches the painted one.
        const RuleText t = ruleText(*m_request.rule);
        double y = m_frame.top();
        y += p.text(y, QStringLiteral("Rule %1: %2").arg(rulePresetName(*m_request.rule), t.title),
                    font(14, true)) +
             4;
        y += p.text(y, QStringLiteral("Source: ") + t.source, font(8), MutedColor) + 6;
        y += p.text(y, t.wording, font(9)) + 6;
        const RuleOptions& o = m_request.ruleOptions;
        QString applied = QStringLiteral("Occupied: %1").arg(o.schedule.text());
        if (!o.schedule.closed.empty())
            applied += QStringLiteral("; closed: %1").arg(o.schedule.closedText());
        const RulePreset r = *m_request.rule;
        // The outdoor level is shown only for the En16798 and AshraeDelta700 rules, and only when
        // a result holds the level used.
        if (m_data.rule && (r == RulePreset::En16798 || r == RulePreset::AshraeDelta700))
            applied += QStringLiteral("; outdoor %1 ppm%2")
                           .arg(qRound(m_data.rule->outdoor))
                           .arg(o.estimateOutdoor ? QStringLiteral(" (estimated: the 2nd "
                                                                   "percentile of the readings)")
                                                  : QString());
        applied += QStringLiteral(". Each reading counts until the next one, for at most twice "
                                  "the usual interval; a day whose occupied hours the readings "
                                  "do not cover is incomplete, never a pass.");
        y += p.text(y, applied, font(8), MutedColor) + Gap;
        return y;
    }

    void paintRulePage(PagePainter& p, int index) {
        // Only the first rule page carries the heading; later ones start at the top.
        const double y = index == 0 ? paintRuleHeading(p) : m_frame.top();
        if (!m_data.rule) {
            p.text(y,
                   QStringLiteral("The %L1 readings are more than the rule is applied to (%L2): "
                                  "report a part of them.")
                       .arg(qulonglong(m_data.ruleReadings))
                       .arg(qulonglong(RuleMaxReadings)),
                   font(9));
            return;
        }
        const RuleResult& r = *m_data.rule;
        // With too many days the page explains instead of showing a table.
        if (r.daysAsked > MaxRuleDays) {
            p.text(y,
                   QStringLiteral("The readings span %L1 days, more than the rule is applied to "
                                  "(%L2): report a part of them.")
                       .arg(r.daysAsked)
                       .arg(MaxRuleDays),
                   font(9));
            return;
        }
        Table days = ruleTable(r);
        // A span past the last day is empty, so no table is painted and only the summary can
        // follow.
        const RowSpan shown = m_ruleDays.on(index, r.days.size());
        for (size_t d = shown.from; d < shown.to; ++d)
            days.rows.push_back(ruleCells(r, r.days[d]));
        double end = y;
        if (!days.rows.empty()) end += p.table(y, days) + Gap;
        // The summary goes under the last rule page's rows, or under the heading when the rule
        // gave no days.
        if (index == rulePages() - 1) p.text(end, summaryText(r), font(9, true));
    }

    static Table ruleTable(const RuleResult& r) {
        const Qt::Alignment l = Qt::AlignLeft, right = Qt::AlignRight;
        Table t;
        // The widths are shares of the table's width and add up to 1.
        t.columns = {{0.15, l}, {0.17, right}, {0.28, right}, {0.26, right}, {0.14, l}};
        t.header = ruleHeaders(r.preset);
        return t;
    }

    // Pages of the chart, the figures and the day-by-day table.
    int tablePages() const {
        const size_t days = m_figures.days.size();
        // Fewer than two days get no day-by-day table at all; with the days on the first page the
        // report has one table page.
        if (days < 2 || m_daysOnFirstPage) return 1;
        // m_days.first is 0, so the first page holds no day rows and the rest are spread perPage
        // to a page.
        return m_days.pages(days);
    }

    // The unit is named only when the source knows it.
    QString temperatureLabel() const {
        const QString unit = unitText(m_source.unit);
        return unit.isEmpty() ? QStringLiteral("Temperature")
                              : QStringLiteral("Temperature (%1)").arg(unit);
    }

    // Heights of the tables' rows (8 points text) and of the parts around them.
    static constexpr double TableRow = 8 * RowFactor;
    static constexpr double DaysHeading = 21, TableNote = 12;
    static constexpr double MinChart = 170, MaxChart = 330, MinChartWithDays = 270;

    double daysHeight(size_t days) const {
        // A heading, a header row plus one row per day, and the note: with 12-point rows, 3 days
        // take 21 + 4 × 12 + 12 = 81 points.
        return DaysHeading + double(days + 1) * TableRow + TableNote;
    }

    // Measures the heading and the notes, then shares the first page between the chart and
    // the tables; the day-by-day table goes there too when the chart keeps a fair size.
    void layOut() {
        // The scratch page only measures; what is painted on it goes with it.
        ScratchPage scratch(m_frame);
        m_headingBottom = paintHeading(scratch.page());
        const double notes = paintNotes(scratch.page(), 0);
        // An estimate of the first page's tables: the statistics table's header and eleven rows,
        // the levels table's header and a row per level, its note, the gaps and the notes'
        // measured height.
        const double tables = 12 * TableRow + Gap + double(m_figures.levels.size() + 1) * TableRow +
                              TableNote + Gap + notes;
        // The room left for the chart after the heading, the gaps around the chart and the tables.
        const double room = m_frame.bottom() - m_headingBottom - Gap - Gap - tables;
        const size_t days = m_figures.days.size();
        // The days join the first page only when the chart keeps at least MinChartWithDays;
        // otherwise the chart takes the room, held between MinChart and MaxChart.
        m_daysOnFirstPage = days > 1 && room - Gap - daysHeight(days) >= MinChartWithDays;
        m_chartHeight = m_daysOnFirstPage ? std::min(MaxChart, room - Gap - daysHeight(days))
                                          : std::clamp(room, MinChart, MaxChart);
        // Past the first page, the days' table starts on a page of its own.
        m_days.first = 0;
        const double pageRoom = m_frame.bottom() - m_frame.top();
        // Rows on a page of their own: the content height less the days' heading and note.
        m_days.perPage = size_t(rowsFitting(pageRoom - DaysHeading - TableNote, TableRow, 1));
        // Runs after the chart height and m_days are set, since tablePages and the last page's
        // bottom depend on them.
        layOutVentilation(scratch.page(), tables);
        if (m_request.rule) {
            // The summary and a gap keep three rows under the last day.
            const double bottom = m_frame.bottom() - 3 * TableRow;
            const double headingEnd = paintRuleHeading(scratch.page());
            // The first rule page holds fewer rows, as the measured heading takes its top;
            // rowsFitting gives at least one row either way.
            m_ruleDays.first = size_t(rowsFitting(bottom - headingEnd, TableRow, 1));
            m_ruleDays.perPage = size_t(rowsFitting(bottom - m_frame.top(), TableRow, 1));
        }
    }

    // Where the last page's tables end, and whether the ventilation section fits below them.
    void layOutVentilation(PagePainter& scratch, double firstPageTables) {
        // Painted at 0 on the scratch page, the returned height is the section's full height.
        const double height = paintVentilationSection(scratch, 0, m_data.ventilation);
        const size_t days = m_figures.days.size();
        if (tablePages() == 1) {
            // The 4 points match the offset paintFirstPage puts before the notes.
            m_lastBottom = m_headingBottom + Gap + m_chartHeight + Gap + firstPageTables + 4;
            if (m_daysOnFirstPage) m_lastBottom += Gap + daysHeight(days);
        } else {
            // On a later page only the days' heading, its rows and its note stand above the
            // section.
            m_lastBottom = m_frame.top() + daysHeight(m_days.on(tablePages() - 1, days).size());
        }
        // Two gaps keep the section apart from the tables.
        m_lastBottom += 2 * Gap;
        const double over = m_lastBottom + height - m_frame.bottom();
        m_ventilationOwnPage = over > 0;
        // A report of one page stays one when a smaller chart, still a readable one, makes
        // room.
        if (m_ventilationOwnPage && tablePages() == 1 && m_chartHeight - over >= MinChartWithDays) {
            m_chartHeight -= over;
            m_lastBottom -= over;
            m_ventilationOwnPage = false;
        }
    }

    // Used both to measure on the scratch page and to paint, so both give the same bottom.
    double paintHeading(PagePainter& p) {
        const double y = p.heading(
            QStringLiteral("Air quality report: CO2, relative humidity and temperature"), title());
        return paintInformation(p, y);
    }

    void paintFirstPage(PagePainter& p) {
        // The same sequence layOut's estimate assumes; the chart's height comes from layOut, and
        // the tables follow under it.
        double y = paintHeading(p) + Gap;
        paintChart(p, p.chartArea(y, m_chartHeight));
        y += m_chartHeight + Gap;
        y += paintStatistics(p, y) + Gap;
        y += paintLevels(p, y);
        if (m_daysOnFirstPage) y = paintDays(p, y + Gap, {0, m_figures.days.size()});
        paintNotes(p, y + 4);
    }

    double paintInformation(PagePainter& p, double y) {
        const double keyWidth = 82, left = m_frame.left(), w = m_frame.width() - keyWidth;
        const QFont key = font(8, true), value = font(8);
        auto line = [&](const QString& k, const QString& v) {
            p.text(left, y, keyWidth, k, key);
            // Every line is at least one 8-point line high (8 × 1.3) plus 2 points, even when the
            // value is empty.
            y += std::max(p.text(left + keyWidth, y, w, v, value), 8 * 1.3) + 2;
        };
        const Figures& f = m_figures;
        line(QStringLiteral("Period"),
             f.samples ? QStringLiteral("%1 to %2")
                             .arg(DateTimeText::dateTime(f.first), DateTimeText::dateTime(f.last))
                       : QStringLiteral("no samples"));
        line(QStringLiteral("Source"), m_source.name);
        QStringList meter;
        if (!m_source.meterSerial.isEmpty())
            meter << QStringLiteral("serial %1").arg(m_source.meterSerial);
        if (!m_source.meterFirmware.isEmpty())
            meter << QStringLiteral("firmware %1").arg(m_source.meterFirmware);
        line(QStringLiteral("Meter"),
             meter.isEmpty() ? QStringLiteral("not known from the source") : meter.join(", "));
        line(QStringLiteral("Samples"), samplesText());
        // A chart file or a table does not say its unit; the axis and the table cannot either.
        if (unitText(m_source.unit).isEmpty())
            line(QStringLiteral("Temperature"),
                 QStringLiteral("in the unit it was recorded in: the source does not say which"));
        line(QStringLiteral("CO2 levels"), m_request.scheme.description());
        if (!m_source.dataSets.empty()) {
            p.text(left, y, keyWidth, QStringLiteral("Data sets"), key);
            // The table starts one line below the key, across the frame's width.
            y += 8 * 1.3 + 2;
            y += p.table(y, dataSetsTable());
            // Data sets past the table's rows are only counted, in a small line.
            if (m_source.moreDataSets > 0)
                y += p.text(y + 1,
                            QStringLiteral("and %1 more data sets").arg(m_source.moreDataSets),
                            font(7), MutedColor) +
                     1;
        }
        return y;
    }

    Table dataSetsTable() const {
        const Qt::Alignment l = Qt::AlignLeft, r = Qt::AlignRight;
        Table t;
        t.style.size = 7;
        t.style.wholePointRules = true;
        // Nine columns whose shares add up to 1; each entry of m_source.dataSets gives one row of
        // cells.
        t.columns = {{0.07, r}, {0.14, l}, {0.12, l}, {0.09, r}, {0.09, r},
                     {0.07, l}, {0.14, r}, {0.14, r}, {0.14, r}};
        for (const char* h : DataSetHeaders)
            t.header << QString::fromLatin1(h);
        for (const auto& r : m_source.dataSets) {
            QStringList cells;
            for (const QString& c : r)
                cells << c;
            t.rows.push_back(cells);
        }
        return t;
    }

    QString samplesText() const {
        const Figures& f = m_figures;
        QString s = QStringLiteral("%1 samples").arg(f.samples);
        const auto& runs = m_source.series.intervals;
        // One interval when there is at most one run or every run has the first's seconds; without
        // runs, when the longest interval is at most 1.1 times the shortest: 60 and 65 s pass (65
        // ≤ 66), 60 and 70 s do not.
        bool one = runs.size() <= 1;
        for (const IntervalRun& r : runs)
            one = one && r.seconds == runs.front().seconds;
        // Without data sets, the readings' own intervals say whether they kept one.
        if (runs.empty()) one = f.longestInterval <= 1.1 * f.shortestInterval;
        const double interval = runs.empty() ? f.typicalInterval : runs.front().seconds;
        // With one interval the text gives it in whole seconds, and an interval of 0 or less adds
        // nothing; mixed intervals get one of two texts, by whether data sets gave them.
        if (one && interval > 0)
            s += QStringLiteral(", one every %1 s (each reading stands for that time)")
                     .arg(interval, 0, 'f', 0);
        else if (!one && !runs.empty())
            s += QStringLiteral(", each reading standing for its data set's interval");
        else if (!one)
            s += QStringLiteral(", each reading standing for its own interval (the time to the "
                                "next one)");
        // Singular or plural by the number of breaks.
        if (f.gaps > 0)
            s += QStringLiteral("; %1 %2 in the recording")
                     .arg(f.gaps)
                     .arg(f.gaps == 1 ? QStringLiteral("break") : QStringLiteral("breaks"));
        if (m_source.convertedToCelsius)
            s += QStringLiteral("; temperatures of \u00B0F data sets converted to \u00B0C");
        return s;
    }

    // What the chart shows: each axis' range (CO2, %RH, temperature) and the time.
    struct ChartExtents {
        // In the order CO2, %RH, temperature, as the chart's axes 0 to 2.
        std::array<std::pair<double, double>, 3> y;
        double first = 0, last = 0;
    };
    ChartExtents chartExtents() const;
    void fillChart(chart::Chart& c, const ChartExtents& e) const;
    void styleChart(chart::Chart& c, const ChartExtents& e) const;
    void addLevelBands(QCustomPlot& plot, const ChartExtents& e) const;
    void paintChart(PagePainter& p, const QRectF& area);

    double paintStatistics(PagePainter& p, double y) {
        const Figures& f = m_figures;
        const Qt::Alignment l = Qt::AlignLeft, r = Qt::AlignRight;
        Table t;
        t.columns = {{0.25, l}, {0.25, r}, {0.25, r}, {0.25, r}};
        t.header = {QString(), QStringLiteral("CO2 (ppm)"), QStringLiteral("%RH"),
                    temperatureLabel()};
        std::vector<QStringList>& rows = t.rows;
        // Builds a row: the name, then one cell for CO2, %RH and temperature, each made by the
        // cell function.
        auto add = [&](const QString& name, auto cell) {
            QStringList cells{name};
            for (Quantity q : {Co2, Rh, Temperature}) {
                const QuantityFigures& qf = f.quantities[q];
                cells << cell(q, qf);
            }
            rows.push_back(cells);
        };
        // value, time and count each take a pointer to a QuantityFigures member and return the
        // cell function for it; values and times show a dash for a quantity without readings,
        // counts always show the number.
        auto value = [](double QuantityFigures::*field) {
            return [field](Quantity q, const QuantityFigures& qf) {
                return qf.readings ? valueText(q, qf.*field) : dash();
            };
        };
        auto time = [](double QuantityFigures::*field) {
            return [field](Quantity, const QuantityFigures& qf) {
                return qf.readings ? DateTimeText::dateTime(qf.*field) : dash();
            };
        };
        auto count = [](int QuantityFigures::*field) {
            return
                [field](Quantity, const QuantityFigures& qf) { return QString::number(qf.*field); };
        };
        // Eleven rows: layOut's estimate counts them with the header as 12 table rows, so a row
        // added here has to be counted there too.
        add(QStringLiteral("Minimum"), value(&QuantityFigures::minimum));
        add(QStringLiteral("  at"), time(&QuantityFigures::minimumTime));
        add(QStringLiteral("Maximum"), value(&QuantityFigures::maximum));
        add(QStringLiteral("  at"), time(&QuantityFigures::maximumTime));
        add(QStringLiteral("Mean"), value(&QuantityFigures::mean));
        add(QStringLiteral("Median"), value(&QuantityFigures::median));
        add(QStringLiteral("95th percentile"), value(&QuantityFigures::percentile95));
        add(QStringLiteral("Readings"), count(&QuantityFigures::readings));
        add(QStringLiteral("Over range (left out)"), count(&QuantityFigures::overRange));
        add(QStringLiteral("No reading (left out)"), count(&QuantityFigures::noReading));
        add(QStringLiteral("Missing (left out)"), count(&QuantityFigures::missing));
        return p.table(y, t);
    }

    double paintLevels(PagePainter& p, double y) {
        const Figures& f = m_figures;
        const Qt::Alignment l = Qt::AlignLeft, r = Qt::AlignRight;
        Table t;
        t.columns = {{0.25, l}, {0.12, r}, {0.1, r}, {0.11, r}, {0.21, r}, {0.21, r}};
        t.header = {QStringLiteral("CO2"),          QStringLiteral("Time above"),
                    QStringLiteral("Share"),        QStringLiteral("Longest"),
                    QStringLiteral("Longest from"), QStringLiteral("Longest to")};
        for (size_t k = 0; k < f.levels.size(); ++k) {
            const LevelFigures& lf = f.levels[k];
            // Longest from and to are shown only for a stretch longer than 0, and the share only
            // when some time was recorded.
            const bool stretch = lf.longestSeconds > 0;
            t.rows.push_back({m_request.scheme.levelName(k), durationText(lf.secondsAbove),
                              f.recordedSeconds > 0 ? shareText(lf.share) : dash(),
                              durationText(lf.longestSeconds),
                              stretch ? DateTimeText::dateTime(lf.longestFrom) : dash(),
                              stretch ? DateTimeText::dateTime(lf.longestTo) : dash()});
        }
        // Returns the table, its note and the 2 points above and below the note.
        double h = p.table(y, t);
        h += p.text(y + h + 2,
                    QStringLiteral("Recorded time (CO2 readings): %1 h:mm. Times are h:mm; the "
                                   "share is of the recorded time.")
                        .arg(durationText(f.recordedSeconds)),
                    font(7), MutedColor) +
             2;
        return h;
    }

    double paintNotes(PagePainter& p, double y) {
        // Also called on the scratch page at 0 to measure the notes' height for layOut.
        return p.text(
            y,
            QStringLiteral(
                "How the figures are made: samples over range, with no reading or missing are "
                "counted and left out of every figure. The median is the middle reading (the mean "
                "of the two middle ones); the 95th percentile is the reading at rank "
                "ceil(0.95 \u00D7 n) in ascending order. Of equal extremes the earliest is given. "
                "Each CO2 reading counts until the next one, or for its own interval where a "
                "break follows (no sample for more than 1.5 times its own interval); a stretch "
                "above a level ends at a reading not above it, a reading left out, or a break."),
            font(6.5), MutedColor);
    }

    // The day-by-day table's rows `shown`; returns the bottom.
    double paintDays(PagePainter& p, double y, RowSpan shown) {
        const Figures& f = m_figures;
        // Time above and share use the first level; with no levels both columns show dashes and
        // the note is left out.
        const QString level =
            m_request.scheme.levels.empty() ? QString() : m_request.scheme.levelName(0);
        y += p.text(y, QStringLiteral("Day by day"), font(11, true)) + 4;
        const Qt::Alignment l = Qt::AlignLeft, r = Qt::AlignRight;
        Table t;
        t.columns = {{0.13, l}, {0.09, r}, {0.12, r}, {0.14, r}, {0.22, r}, {0.15, r}, {0.15, r}};
        t.header = {QStringLiteral("Date"),       QStringLiteral("Readings"),
                    QStringLiteral("Mean ppm"),   QStringLiteral("Maximum ppm"),
                    QStringLiteral("Maximum at"), QStringLiteral("Time above"),
                    QStringLiteral("Share")};
        // The end is held to the number of days, so a span reaching past them stops at the last
        // day.
        for (size_t i = shown.from; i < std::min(shown.to, f.days.size()); ++i) {
            const DayFigures& d = f.days[i];
            const bool any = d.readings > 0;
            t.rows.push_back({DateTimeText::date(d.day), QString::number(d.readings),
                              any ? valueText(Co2, d.mean) : dash(),
                              any ? valueText(Co2, d.maximum) : dash(),
                              any ? DateTimeText::dateTime(d.maximumTime) : dash(),
                              level.isEmpty() ? dash() : durationText(d.secondsAbove),
                              level.isEmpty() || d.recordedSeconds <= 0
                                  ? dash()
                                  : shareText(d.secondsAbove / d.recordedSeconds)});
        }
        // Two points between the table and its note.
        y += p.table(y, t) + 2;
        if (!level.isEmpty())
            y += p.text(y,
                        QStringLiteral("Time above and share: CO2 %1, h:mm and share of the day's "
                                       "recorded time.")
                            .arg(level),
                        font(7), MutedColor);
        return y;
    }

    const ReportSource& m_source;
    const ReportRequest& m_request;
    const ReportData& m_data;
    const Figures& m_figures;
    double m_lastBottom = 0; // where the last page's tables end
    bool m_ventilationOwnPage = false;
    QPageSize::PageSizeId m_pageId;
    PageFrame m_frame;
    double m_made = 0;
    double m_headingBottom = 0;
    double m_chartHeight = MinChart;
    bool m_daysOnFirstPage = false;
    RowPages m_days;     // the day-by-day table's, on pages of their own
    RowPages m_ruleDays; // the rule's days, the first under its heading
    int m_pageOffset = 0, m_totalPages = 0;
};

// The readings' extents on the chart: CO2, %RH and temperature with the levels near them,
// and the time they span.
ReportPainter::ChartExtents ReportPainter::chartExtents() const {
    const Figures& f = m_figures;
    auto extent = [&](Quantity q, double minSpan) {
        const QuantityFigures& qf = f.quantities[q];
        // A quantity with no readings gets a fixed axis: 0 to 1000 for CO2, 0 to 100 for the
        // others.
        if (!qf.readings) return std::pair<double, double>(0, q == Co2 ? 1000 : 100);
        // Example: a maximum of 900 with levels 1000, 1400 and 2000 lifts the top to 1000; 1400
        // lies above 900 × 1.5 = 1350 and is left off the axis.
        double lo = qf.minimum, hi = qf.maximum;
        // A level a little above the readings is shown, so the reader sees how far off it was.
        if (q == Co2)
            for (double level : m_request.scheme.levels)
                if (level > hi && level <= qf.maximum * 1.5) hi = level;
        auto range = niceRange(lo, hi, minSpan);
        // The CO2 axis never starts below 0, even when niceRange pads below a lower end of 0.
        if (q == Co2) range.first = std::max(0.0, range.first);
        return range;
    };
    ChartExtents e;
    // The minimum spans keep a flat series readable: 100 ppm, 10 %RH and 4 degrees.
    e.y = {extent(Co2, 100), extent(Rh, 10), extent(Temperature, 4)};
    e.first = f.first;
    e.last = f.last;
    // A single reading, or readings all at one time, give no time span: a pad of at least a
    // minute, in days, goes each side.
    if (e.last <= e.first) {
        const double pad = std::max(f.typicalInterval, 60.0) / DateTimeText::SecondsPerDay;
        e.first -= pad;
        e.last += pad;
    }
    return e;
}

// The readings as chart cells: CO2 (and its over-range marks, at the top of the CO2 axis)
// first, %RH and temperature after.
void ReportPainter::fillChart(chart::Chart& c, const ChartExtents& e) const {
    // The over-range subset is kept only when some CO2 reading was over range; without it every
    // later subset moves down one index.
    const bool marks = m_figures.quantities[Co2].overRange > 0;
    const std::pair<double, double>& co2Range = e.y[0];
    // The marks sit 3 % below the top of the CO2 axis: for 0 to 2000 ppm, at 1940.
    const double markAt = co2Range.second - (co2Range.second - co2Range.first) * 0.03;
    c.model().setSubsets(marks ? 4 : 3);
    c.model().setPoints(m_data.chart.points());
    c.model().setNullValue(NullValue);
    std::vector<double> x;
    std::vector<float> y;
    // from is the thinning's subset, to the chart's; they differ once the marks are skipped.
    for (int from = 0, to = 0; from < ChartSubsets; ++from) {
        if (from == Co2Marks && !marks) continue;
        m_data.chart.cells(from, x, y);
        if (from == Co2Marks)
            for (float& v : y)
                if (v != NullValue) v = float(markAt);
        c.model().setSubsetXData(to, 0, x);
        c.model().setSubsetYData(to, 0, y);
        ++to;
    }
}

// The page's look of the chart: its colours and grid, the subsets' names and colours, and
// three axes: CO2 over 60 % of the height, %RH and temperature below it.
void ReportPainter::styleChart(chart::Chart& c, const ChartExtents& e) const {
    const bool marks = m_figures.quantities[Co2].overRange > 0;
    // These indexes follow fillChart's order: %RH and temperature move up one when the marks are
    // present.
    const int co2 = 0, mark = 1, rh = marks ? 2 : 1, temp = marks ? 3 : 2;
    c.setBaseFont(QStringLiteral("DejaVu Sans"), 7);
    c.setDeskColor(Qt::white);
    c.setGraphBackColor(Qt::white);
    c.setGraphForeColor(QColor(0xC8, 0xC8, 0xC8));
    c.setTextColor(TextColor);
    c.setGridStyle(chart::GridStyle::Dot);
    // A page's chart is fixed: no zoom, and no annotations.
    c.setAllowZoom(false, false);
    c.setShowGraphAnnotations(false);
    c.setShowLineAnnotations(false);
    c.setDateTimeX(true);
    c.setXAxisLabel(QStringLiteral("Date and time"));
    c.setManualScaleX(true);
    c.setManualMinX(e.first);
    c.setManualMaxX(e.last);

    c.setSubsetLabel(co2, QStringLiteral("CO2"));
    c.setSubsetColor(co2, Co2Color);
    if (marks) {
        c.setSubsetLabel(mark, QStringLiteral("CO2 over range"));
        c.setSubsetColor(mark, OverRangeColor);
        c.setSubsetLineStyle(mark, chart::LineStyle::Points);
        c.setSubsetPointStyle(mark, chart::PointStyle::Cross);
    }
    c.setSubsetLabel(rh, QStringLiteral("%RH"));
    c.setSubsetColor(rh, RhColor);
    c.setSubsetLabel(temp, QStringLiteral("Temperature"));
    c.setSubsetColor(temp, TemperatureColor);

    c.setMultiAxesSubsets(-1, 0);
    // Axis 0's count takes in the marks when there are any, so %RH and temperature keep axes of
    // their own.
    c.setMultiAxesSubsets(0, marks ? 2 : 1);
    c.setMultiAxesSubsets(1, 1);
    c.setMultiAxesSubsets(2, 1);
    c.setMultiAxesProportions(0, 0.6);
    c.setMultiAxesProportions(1, 0.2);
    c.setMultiAxesProportions(2, 0.2);
    c.setMultiAxesSeparators(true);
    const QString labels[] = {QStringLiteral("CO2 (ppm)"), QStringLiteral("%RH"),
                              temperatureLabel()};
    for (int a = 0; a < 3; ++a) {
        c.setWorkingAxis(a);
        c.setManualScaleY(true);
        c.setManualMinY(e.y[size_t(a)].first);
        c.setManualMaxY(e.y[size_t(a)].second);
        c.setYAxisLabel(labels[a]);
    }
    c.setWorkingAxis(0);
}

// The levels as bands over the CO2 axis, each up to the next level, with a dashed line and
// its label at each level inside the axis.
void ReportPainter::addLevelBands(QCustomPlot& plot, const ChartExtents& e) const {
    // The plotting areas paint their background on the layer of the curves; moved to the
    // background layer, the bands and level lines can lie between the two.
    // The %RH and temperature areas keep a readable height; CO2 takes the rest.
    const QList<QCPAxisRect*> rects = plot.axisRects();
    for (int i = 0; i < rects.size(); ++i) {
        rects[i]->setLayer(QStringLiteral("background"));
        rects[i]->setMinimumSize(10, i == 0 ? 10 : 38);
        // Only three ticks on the two small axes.
        if (i > 0) rects[i]->axis(QCPAxis::atLeft)->ticker()->setTickCount(3);
    }
    QCPAxisRect* rect = plot.axisRectCount() > 0 ? plot.axisRect(0) : nullptr;
    // Without an axis rect there is nowhere to put the bands.
    if (!rect) return;
    const std::pair<double, double>& co2Range = e.y[0];
    const std::vector<double>& levels = m_request.scheme.levels;
    for (size_t k = 0; k < levels.size(); ++k) {
        // The loop stops at the first level at or above the top of the CO2 axis; no band or line
        // is drawn for it or any level after it.
        if (levels[k] >= co2Range.second) break;
        // Each band reaches to the next level, the last to the top of the axis; its bottom is held
        // to the axis bottom.
        const double top = k + 1 < levels.size() ? levels[k + 1] : co2Range.second;
        auto* band = new QCPItemRect(&plot);
        band->setLayer(QStringLiteral("background"));
        band->setClipAxisRect(rect);
        for (QCPItemPosition* pos : {band->topLeft, band->bottomRight})
            pos->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        band->topLeft->setCoords(e.first, std::min(top, co2Range.second));
        band->bottomRight->setCoords(e.last, std::max(levels[k], co2Range.first));
        band->setPen(Qt::NoPen);
        band->setBrush(BandColors[k % std::size(BandColors)]);
        // A level at or below the axis bottom still colours its band but gets no line.
        if (levels[k] <= co2Range.first) continue;
        LevelLine line;
        line.from = e.first;
        line.to = line.labelAt = e.last;
        line.level = levels[k];
        line.pen = QPen(LevelLineColors[k % std::size(LevelLineColors)], 0.8, Qt::DashLine);
        // On an axis of 0 to 2000 ppm, a level above 1800 gets its label under its line.
        line.label = QStringLiteral("%1 ppm").arg(levels[k], 0, 'f', 0);
        // Above its line, or below it when the line runs along the top of the area.
        line.below = levels[k] > co2Range.second - (co2Range.second - co2Range.first) * 0.1;
        line.layer = QStringLiteral("grid");
        addLevelLine(plot, rect, line);
    }
}

void ReportPainter::paintChart(PagePainter& p, const QRectF& area) {
    const ChartExtents e = chartExtents();
    chart::Chart c;
    // The chart is sized in whole points of the area, its fractions dropped.
    c.resize(int(area.width()), int(area.height()));
    fillChart(c, e);
    styleChart(c, e);
    c.reinitAndReset();
    // The bands are added to the plot after reinitAndReset and just before it is drawn.
    addLevelBands(*c.plot(), e);
    p.plot(*c.plot(), area);
}
} // namespace

QString documentTitle(const QString& asked, const char* fallback) {
    // Trimmed, then cut to MaxTitleLength; an empty or blank title gives the fallback.
    const QString t = asked.trimmed().left(MaxTitleLength);
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

QPageSize::PageSizeId paperForSize(int widthMm, int heightMm) {
    // Only 216 by 279 mm is Letter; every other size, zeros included, is A4.
    return widthMm == 216 && heightMm == 279 ? QPageSize::Letter : QPageSize::A4;
}

QPageSize::PageSizeId localePaper() {
    // glibc returns the paper of LC_PAPER as two numbers (millimetres) in the place of
    // nl_langinfo's pointer; the number is the pointer's value, cut to an int.
    const auto number = [](nl_item item) {
        return int(unsigned(reinterpret_cast<std::uintptr_t>(nl_langinfo(item))));
    };
    return paperForSize(number(_NL_PAPER_WIDTH), number(_NL_PAPER_HEIGHT));
}

int pageCount(const ReportSource& source, const ReportRequest& request) {
    const core::Result<ReportData> data = analyse(source, request);
    // Runs the whole analysis just to count pages; 0 when the analysis fails.
    return data ? ReportPainter(source, request, *data).pages() : 0;
}

struct ReportPages::Impl {
    ReportSource source;
    ReportRequest request;
    ReportData data;
    std::optional<ReportPainter> painter;
};

core::Result<std::unique_ptr<ReportPages>> ReportPages::make(ReportSource source,
                                                             ReportRequest request) {
    core::Result<ReportData> data = analyse(source, request);
    if (!data) return data.error();
    std::unique_ptr<ReportPages> r(new ReportPages);
    r->m = std::make_unique<Impl>();
    r->m->source = std::move(source);
    // The pages are drawn from what the analysis made; the readings themselves can go.
    Series kept;
    // Only the interval runs stay, as samplesText reads them; the walk is dropped as well.
    kept.intervals = std::move(r->m->source.series.intervals);
    r->m->source.series = std::move(kept);
    r->m->source.walk = nullptr;
    r->m->request = std::move(request);
    r->m->data = std::move(*data);
    // The painter keeps references to the Impl's own source, request and data, so it is made only
    // after they were moved in.
    r->m->painter.emplace(r->m->source, r->m->request, r->m->data);
    return r;
}

ReportPages::ReportPages() = default;
ReportPages::~ReportPages() = default;

int ReportPages::pages() const {
    return m->painter->pages();
}
const Figures& ReportPages::figures() const {
    return m->data.figures;
}
const std::optional<RuleResult>& ReportPages::rule() const {
    return m->data.rule;
}
const analysis::VentilationResult& ReportPages::ventilation() const {
    return m->data.ventilation;
}
QPageSize::PageSizeId ReportPages::pageId() const {
    return m->painter->pageId();
}
void ReportPages::paint(QCPPainter& painter, int page, int number, int total) {
    // The offset makes the footer show `number` on this page: page 2 painted as number 7 gives
    // offset 5, and 5 + 2 = 7.
    m->painter->setNumbering(number - page, total);
    m->painter->paint(painter, page);
}

namespace {
bool writePdf(QIODevice& device, const ReportSource& source, const ReportRequest& request,
              const ReportData& data) {
    ReportPainter report(source, request, data);
    PdfPages pdf(device, report.pageId(), report.title());
    const int pages = report.pages();
    for (int page = 0; page < pages; ++page) {
        // A failed page stops the document; the rest is not painted.
        if (!pdf.newPage()) return false;
        report.paint(pdf.painter(), page);
    }
    return pdf.finish();
}
} // namespace

bool writePdf(QIODevice& device, const ReportSource& source, const ReportRequest& request) {
    const core::Result<ReportData> data = analyse(source, request);
    // False both when the analysis fails and when the PDF is not written whole.
    return data && writePdf(device, source, request, *data);
}

namespace {
// The first page as a PNG picture of PictureDpi.
bool writePng(QIODevice& device, const ReportSource& source, const ReportRequest& request,
              const ReportData& data, QString* why) {
    ReportPainter report(source, request, data);
    // Points to pixels: PictureDpi over 72 points per inch.
    const double scale = double(PictureDpi) / PointsPerInch;
    const QSizeF page = report.pageSize();
    // Rounded up, so the page's last fraction of a pixel is kept.
    QImage image(int(std::ceil(page.width() * scale)), int(std::ceil(page.height() * scale)),
                 QImage::Format_RGB32);
    // Drawn in points, as on the PDF's page, and scaled to the picture's resolution.
    setPageResolution(image);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    report.paint(painter, 0);
    painter.end();
    // The resolution is stored in the file: 300 dpi would give 300 / 0.0254 = 11811 dots per
    // metre.
    const int picturesDotsPerMeter = int(std::lround(PictureDpi / 0.0254));
    image.setDotsPerMeterX(picturesDotsPerMeter);
    image.setDotsPerMeterY(picturesDotsPerMeter);
    QImageWriter writer(&device, "png");
    if (writer.write(image)) return true;
    *why = writer.errorString();
    return false;
}
} // namespace

core::Result<void> writeReport(QIODevice& device, bool png, const ReportSource& source,
                               const ReportRequest& request) {
    const core::Result<ReportData> data = analyse(source, request);
    if (!data) return data.error();
    QString why;
    bool ok = false;
    if (png) {
        ok = writePng(device, source, request, *data, &why);
    } else {
        ok = writePdf(device, source, request, *data);
        // The PDF path has no error text of its own, so the device's is used.
        if (!ok) why = device.errorString();
    }
    if (ok) return {};
    // An empty reason gets a general one.
    return core::Error(why.isEmpty() ? QStringLiteral("the report could not be written") : why);
}

core::Result<void> writeReport(const QString& fileName, const ReportSource& source,
                               const ReportRequest& request) {
    // A .png name, in any case, gives a PNG of the first page; any other name gives a PDF.
    const bool png =
        QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    QSaveFile file(fileName);
    if (auto opened = SafeFile::openForWriting(file); !opened) return opened;
    if (core::Result<void> written = writeReport(file, png, source, request); !written) {
        // Cancelling discards what was written; QSaveFile leaves any earlier file of that name as
        // it was.
        file.cancelWriting();
        return written;
    }
    // The file takes the name only here, once everything was written.
    return SafeFile::commit(file);
}

} // namespace report
