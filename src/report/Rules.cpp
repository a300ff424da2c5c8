#include "report/Rules.h"

#include "archive/WallClock.h"
#include "core/Reading.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>
#include <utility>

namespace report {

namespace {

using reading::DayMs;
constexpr RulePreset AllPresets[] = {
    RulePreset::Bb101Natural, RulePreset::Bb101Mech,      RulePreset::Uba,
    RulePreset::AsrA36,       RulePreset::BelgiumA,       RulePreset::BelgiumB,
    RulePreset::En16798,      RulePreset::AshraeDelta700,
};

int64_t toMs(double dateTime) {
    return std::llround(dateTime * double(DayMs));
}
double fromMs(int64_t ms) {
    return double(ms) / double(DayMs);
}

// What a rule looks at: its run level and whether the level itself counts as above.
struct Shape {
    double runLevel = 0;
    bool atOrAbove = true;
};

Shape shapeOf(RulePreset preset, double outdoor) {
    switch (preset) {
    // "does not exceed ... for more than 20 consecutive minutes": a run is above the level.
    case RulePreset::Bb101Natural:
        return {2000, false};
    case RulePreset::Bb101Mech:
        return {1500, false};
    case RulePreset::Uba:
    case RulePreset::AsrA36:
        return {1000, true};
    case RulePreset::BelgiumA:
        return {900, true};
    case RulePreset::BelgiumB:
        return {1200, true};
    case RulePreset::En16798:
        return {outdoor + 800, false};
    case RulePreset::AshraeDelta700:
        return {outdoor + 700, false};
    }
    return {};
}

// A reading with a CO2 figure and the time it counts for, [from, to) in real ms.
struct Piece {
    int64_t from = 0, to = 0;
    double ppm = 0;
    bool over = false; // over range: above every level, no value
};

} // namespace

std::span<const RulePreset> rulePresets() {
    return AllPresets;
}

QString rulePresetName(RulePreset preset) {
    switch (preset) {
    case RulePreset::Bb101Natural:
        return QStringLiteral("bb101-natural");
    case RulePreset::Bb101Mech:
        return QStringLiteral("bb101-mech");
    case RulePreset::Uba:
        return QStringLiteral("uba");
    case RulePreset::AsrA36:
        return QStringLiteral("asr-a3.6");
    case RulePreset::BelgiumA:
        return QStringLiteral("belgium-a");
    case RulePreset::BelgiumB:
        return QStringLiteral("belgium-b");
    case RulePreset::En16798:
        return QStringLiteral("en16798");
    case RulePreset::AshraeDelta700:
        return QStringLiteral("ashrae-delta700");
    }
    return {};
}

ThresholdScheme ruleScheme(RulePreset preset, double outdoorPpm) {
    if (preset == RulePreset::En16798) return en16798Scheme(outdoorPpm);
    if (preset == RulePreset::Uba || preset == RulePreset::AsrA36) return healthScheme();
    return defaultScheme();
}

std::optional<RulePreset> rulePresetNamed(const QString& name) {
    for (RulePreset p : AllPresets)
        if (rulePresetName(p) == name) return p;
    return std::nullopt;
}

namespace {
RuleText bb101Text(RulePreset preset) {
    const QString source = QStringLiteral(
        "Department for Education (UK), Building Bulletin 101: Guidelines on ventilation, "
        "thermal comfort and indoor air quality in schools, version 1, August 2018.");
    const QString judged = QStringLiteral(
        " Judged here: the time-weighted mean of each day's occupied hours, and the longest run "
        "of readings above %1 ppm, which may last 20 minutes.");
    if (preset == RulePreset::Bb101Natural)
        return {QStringLiteral("Building Bulletin 101, natural ventilation"), source,
                QStringLiteral("\"Where natural ventilation is used, sufficient outdoor air "
                               "should be provided to achieve a daily average concentration of "
                               "carbon dioxide during the occupied period of less than 1500 ppm "
                               "and so that the maximum concentration does not exceed 2000 ppm "
                               "for more than 20 consecutive minutes each day.\"") +
                    judged.arg(2000)};
    return {QStringLiteral("Building Bulletin 101, mechanical ventilation"), source,
            QStringLiteral("\"Where mechanical ventilation is used, sufficient outdoor air "
                           "should be provided to achieve a daily average concentration of "
                           "carbon dioxide during the occupied period of less than 1000 ppm and "
                           "so that the maximum concentration does not exceed 1500 ppm for more "
                           "than 20 consecutive minutes each day.\"") +
                judged.arg(1500)};
}

RuleText germanText(RulePreset preset) {
    const QString bands = QStringLiteral(
        "Judged here: the share of each day's occupied time in each band (a reading over range "
        "in the top one); a day entirely below 1000 ppm passes, a day reaching 1000 ppm calls "
        "for action, a day above 2000 ppm fails.");
    if (preset == RulePreset::Uba)
        return {QStringLiteral("Umweltbundesamt guide values for CO2 in indoor air"),
                QStringLiteral("Umweltbundesamt (Germany), Gesundheitliche Bewertung von "
                               "Kohlendioxid in der Innenraumluft, Bundesgesundheitsblatt 51 "
                               "(2008) 1358-1369."),
                QStringLiteral("Below 1000 ppm: hygienically harmless, no further measures. "
                               "1000 to 2000 ppm: hygienically conspicuous; increase ventilation "
                               "(more outdoor air, check and improve how the room is aired). "
                               "Above 2000 ppm: hygienically unacceptable; check whether the room "
                               "can be ventilated enough and plan further measures. ") +
                    bands};
    return {QStringLiteral("ASR A3.6 Ventilation, CO2 in workrooms"),
            QStringLiteral("Technische Regeln fuer Arbeitsstaetten ASR A3.6 Lueftung "
                           "(Germany, 2012, as amended), table 1."),
            QStringLiteral("Below 1000 ppm: no further measures, provided the room is used "
                           "as intended. Over 1000 to 2000 ppm: check and improve how the "
                           "room is aired; draw up a ventilation plan (who airs it and when) "
                           "and take ventilation measures (e.g. more outdoor air). Over 2000 "
                           "ppm: further measures are needed (e.g. more ventilation, fewer "
                           "people in the room). ") +
                bands};
}

RuleText belgianText(RulePreset preset) {
    const bool a = preset == RulePreset::BelgiumA;
    return {a ? QStringLiteral("Belgian code of well-being at work, level A (900 ppm)")
              : QStringLiteral("Belgian code of well-being at work, level B (1200 ppm)"),
            QStringLiteral("Code of well-being at work (Belgium), book III, title 1, article "
                           "III.1-34, as amended by the Royal Decree of 2 May 2019 on indoor "
                           "air quality in workrooms."),
            (a ? QStringLiteral("The CO2 concentration in the workroom is generally below 900 "
                                "ppm, or at least 40 m3/h of outdoor air is supplied per "
                                "person present. ")
               : QStringLiteral("The CO2 concentration in the workroom stays below 1200 ppm, "
                                "or at least 25 m3/h of outdoor air is supplied per person "
                                "present, where the risk analysis shows an equivalent "
                                "protection. ")) +
                QStringLiteral("Judged here: a day passes when no occupied reading reaches "
                               "the level; a reading over range reaches every level.")};
}

RuleText aboveOutdoorText(RulePreset preset) {
    if (preset == RulePreset::En16798)
        return {QStringLiteral("EN 16798-1 categories, CO2 above outdoor"),
                QStringLiteral("EN 16798-1:2019, Energy performance of buildings - Ventilation "
                               "for buildings, annex B (default CO2 concentrations above "
                               "outdoor for occupied rooms)."),
                QStringLiteral("CO2 above outdoor air: category I up to 550 ppm, II up to 800 "
                               "ppm, III up to 1350 ppm, IV above. Judged here: the best "
                               "category met for at least 95 % of each day's occupied time; a "
                               "day in category II or better passes.")};
    return {QStringLiteral("ASHRAE 62.1, 700 ppm above outdoor (a guide)"),
            QStringLiteral("ASHRAE Standard 62.1, informative appendix on CO2, and ASHRAE's "
                           "position document on indoor carbon dioxide (2022)."),
            QStringLiteral("At steady state, indoor CO2 about 700 ppm above outdoor air "
                           "corresponds to about 7.5 L/s of outdoor air per person at "
                           "sedentary activity. It is a guide to the outdoor air supplied, "
                           "not a limit for indoor air quality. Judged here: a day whose "
                           "occupied mean is at most 700 ppm above outdoor is within the "
                           "guide.")};
}
} // namespace

RuleText ruleText(RulePreset preset) {
    switch (preset) {
    case RulePreset::Bb101Natural:
    case RulePreset::Bb101Mech:
        return bb101Text(preset);
    case RulePreset::Uba:
    case RulePreset::AsrA36:
        return germanText(preset);
    case RulePreset::BelgiumA:
    case RulePreset::BelgiumB:
        return belgianText(preset);
    case RulePreset::En16798:
    case RulePreset::AshraeDelta700:
        return aboveOutdoorText(preset);
    }
    return {};
}

QString verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return QStringLiteral("pass");
    case Verdict::Act:
        return QStringLiteral("act");
    case Verdict::Fail:
        return QStringLiteral("fail");
    case Verdict::Incomplete:
        return QStringLiteral("incomplete");
    case Verdict::NoData:
        return QStringLiteral("no data");
    case Verdict::Closed:
        return QStringLiteral("closed");
    }
    return {};
}

namespace {
// 1970-01-01, where the archive's milliseconds start, as a date-time day.
using reading::UnixEpochDay;

int64_t wallMsOf(double dateTime) {
    return toMs(dateTime) - UnixEpochDay * DayMs;
}
double dateTimeOfWall(int64_t wallMs) {
    return fromMs(wallMs + UnixEpochDay * DayMs);
}

// The readings that have a CO2 figure (a value, or over range), each with the time it counts
// for in real time, and the values (for the outdoor estimate).
struct Readings {
    std::vector<Piece> pieces;
    std::vector<float> valid;
};

// A reading waiting for the time it counts for.
struct Waiting {
    int64_t utc = 0;
    float ppm = 0;
};

// CO2 over range above the meter's range ("OL"); an under-range mark is no figure.
bool overRange(float ppm) {
    return classify(Co2, ppm) == Reading::OverRange && ppm > 0;
}

void addPiece(Readings& r, const Waiting& w, const ReadingSpan& span) {
    const Reading kind = classify(Co2, w.ppm);
    if (kind == Reading::Valid) r.valid.push_back(w.ppm);
    const int64_t length = std::llround(span.seconds * 1000);
    if (length <= 0) return;
    if (kind == Reading::Valid) r.pieces.push_back({w.utc, w.utc + length, double(w.ppm), false});
    if (overRange(w.ppm)) r.pieces.push_back({w.utc, w.utc + length, 0, true});
}

// The readings' wall times as real moments (a data set's regular times counting on in real
// time, as WallRun reads them), each with the time ReadingSpans gives it.
Readings readingsOf(std::span<const double> time, std::span<const float> co2,
                    std::span<const IntervalRun> runs, archive::ZoneClock& zone) {
    const size_t n = std::min(time.size(), co2.size());
    Readings r;
    archive::WallRun wall(zone);
    ReadingSpans spans(runs);
    std::deque<Waiting> waiting;
    size_t run = 0;
    int64_t stepMs = 0;
    const auto tell = [&] {
        while (spans.ready()) {
            addPiece(r, waiting.front(), spans.next());
            waiting.pop_front();
        }
    };
    for (size_t i = 0; i < n; ++i) {
        while (run < runs.size() && runs[run].first <= i)
            stepMs = std::llround(runs[run++].seconds * 1000);
        const int64_t utc = wall.toUtc(wallMsOf(time[i]), stepMs);
        waiting.push_back({utc, co2[i]});
        spans.add(double(utc) / double(DayMs));
        tell();
    }
    spans.end();
    tell();
    // A clock set back during a recording leaves the moments out of order.
    if (!std::is_sorted(r.pieces.begin(), r.pieces.end(),
                        [](const Piece& a, const Piece& b) { return a.from < b.from; }))
        std::stable_sort(r.pieces.begin(), r.pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.from < b.from; });
    return r;
}

// The outdoor air estimated as the 2nd percentile of the readings (some there must be).
double estimatedOutdoor(std::vector<float> valid) {
    std::sort(valid.begin(), valid.end());
    const size_t rank = size_t(std::ceil(0.02 * double(valid.size())));
    return double(valid[std::max<size_t>(rank, 1) - 1]);
}

// The moment a period's start (or end) on the wall clock stands for: in an autumn overlap the
// first pass of a start and the second of an end, so the period holds all the clock shows in
// it; in a spring gap, which the clock skips, the moment of the change.
int64_t momentOf(archive::ZoneClock& clock, const QTimeZone& zone, int64_t wallMs, bool end) {
    const archive::ZoneClock::Moments m = clock.momentsOf(wallMs);
    if (m.count == 2) return end ? m.second : m.first;
    if (m.count == 1) return m.first;
    // Read with the offset after the change, the time lies before it.
    const int64_t early = wallMs - clock.offsetAt(m.first);
    const QTimeZone::OffsetData change =
        zone.nextTransition(QDateTime::fromMSecsSinceEpoch(early, Qt::UTC));
    return change.atUtc.isValid() ? change.atUtc.toMSecsSinceEpoch() : m.first;
}

// A day's occupied intervals as real moments, merged, within [from, to).
struct Occupied {
    archive::ZoneClock& clock;
    const QTimeZone& zone;
    int64_t from, to;

    std::vector<std::pair<int64_t, int64_t>> of(int d, const std::vector<core::Period>& periods) {
        std::vector<std::pair<int64_t, int64_t>> occupied;
        const int64_t midnight = (int64_t(d) - UnixEpochDay) * DayMs;
        for (const core::Period& p : periods) {
            const int64_t wallTo = int64_t(p.to) * 60000 + (p.to <= p.from ? DayMs : 0);
            const int64_t wallFrom = int64_t(p.from) * 60000;
            const int64_t a = std::max(from, momentOf(clock, zone, midnight + wallFrom, false));
            const int64_t b = std::min(to, momentOf(clock, zone, midnight + wallTo, true));
            if (b <= a) continue;
            if (!occupied.empty() && a <= occupied.back().second)
                occupied.back().second = std::max(occupied.back().second, b);
            else
                occupied.push_back({a, b});
        }
        return occupied;
    }
};

// The rule applied to one occupied day at a time.
class DayJudge {
  public:
    DayJudge(RulePreset preset, const RuleResult& result, const std::vector<Piece>& pieces,
             std::vector<double>& ppmSeconds, archive::ZoneClock& clock)
        : m_preset(preset), m_shape(shapeOf(preset, result.outdoor)), m_outdoor(result.outdoor),
          m_pieces(pieces), m_ppmSeconds(ppmSeconds), m_clock(clock) {}

    // The day's figures and verdict over its occupied intervals; `weighted` gains its
    // readings' ppm x seconds, `valued` their seconds.
    RuleDay judge(int d, const std::vector<std::pair<int64_t, int64_t>>& occupied, double& weighted,
                  double& valued) {
        RuleDay day;
        day.day = d;
        Tally tally;
        for (const auto& [a, b] : occupied)
            take(day, tally, a, b);
        if (tally.valueSeconds > 0) day.mean = tally.sum / tally.valueSeconds;
        day.category = 4;
        for (int c = 0; c < 3 && day.coveredSeconds > 0; ++c)
            if (tally.categorySeconds[size_t(c)] >= 0.95 * day.coveredSeconds) {
                day.category = c + 1;
                break;
            }
        weighted += tally.sum;
        valued += tally.valueSeconds;
        day.verdict = verdictOf(day, tally.valueSeconds > 0);
        return day;
    }

  private:
    struct Tally {
        double sum = 0;                          // ppm x seconds
        double valueSeconds = 0;                 // covered by readings with a value
        std::array<double, 3> categorySeconds{}; // within I, II, III
    };

    bool above(const Piece& p) const {
        return p.over || (m_shape.atOrAbove ? p.ppm >= m_shape.runLevel : p.ppm > m_shape.runLevel);
    }

    void count(RuleDay& day, Tally& tally, const Piece& p, double seconds) {
        day.coveredSeconds += seconds;
        if (p.over) {
            day.overSeconds += seconds;
            day.bandSeconds[2] += seconds;
            if (!m_ppmSeconds.empty()) m_ppmSeconds[OverRangePpm] += seconds;
            return;
        }
        tally.sum += p.ppm * seconds;
        tally.valueSeconds += seconds;
        if (!m_ppmSeconds.empty())
            m_ppmSeconds[size_t(std::clamp(std::lround(p.ppm), 0L, 40000L))] += seconds;
        day.maximum = std::max(day.maximum, p.ppm);
        day.bandSeconds[p.ppm < 1000 ? 0 : p.ppm <= 2000 ? 1 : 2] += seconds;
        const double diff = p.ppm - m_outdoor;
        if (diff <= 550) tally.categorySeconds[0] += seconds;
        if (diff <= 800) tally.categorySeconds[1] += seconds;
        if (diff <= 1350) tally.categorySeconds[2] += seconds;
    }

    void lengthenRun(RuleDay& day, int64_t& runFrom, int64_t& runTo, int64_t from, int64_t to) {
        day.secondsAbove += double(to - from) / 1000;
        if (from != runTo) runFrom = from;
        runTo = to;
        const double run = double(runTo - runFrom) / 1000;
        if (run > day.longestSeconds) {
            day.longestSeconds = run;
            day.longestFrom = dateTimeOfWall(m_clock.wallOf(runFrom));
            day.longestTo = dateTimeOfWall(m_clock.wallOf(runTo));
        }
    }

    // The readings' time within the occupied interval [a, b) (real ms). Uncovered time is a
    // hole, but for up to the first reading's own interval at the start and the last one's at
    // the end.
    void take(RuleDay& day, Tally& tally, int64_t a, int64_t b) {
        day.occupiedSeconds += double(b - a) / 1000;
        auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), a,
                                   [](int64_t t, const Piece& p) { return t < p.to; });
        int64_t runFrom = 0, runTo = -1, coveredTo = a, lastLength = 0;
        bool first = true;
        for (; it != m_pieces.end() && it->from < b; ++it) {
            const int64_t from = std::max(it->from, a), to = std::min(it->to, b);
            if (to <= from) continue;
            if (from > coveredTo && !(first && from - a <= it->to - it->from)) day.holes = true;
            first = false;
            coveredTo = std::max(coveredTo, to);
            lastLength = it->to - it->from;
            count(day, tally, *it, double(to - from) / 1000);
            if (above(*it))
                lengthenRun(day, runFrom, runTo, from, to);
            else
                runTo = -1;
        }
        if (coveredTo < b && (first || b - coveredTo > lastLength)) day.holes = true;
    }

    Verdict verdictOf(const RuleDay& day, bool valued) const {
        if (day.coveredSeconds <= 0) return Verdict::NoData;
        if (day.holes) return Verdict::Incomplete;
        switch (m_preset) {
        case RulePreset::Bb101Natural:
        case RulePreset::Bb101Mech: {
            const double limit = m_preset == RulePreset::Bb101Natural ? 1500 : 1000;
            return valued && day.mean < limit && day.longestSeconds <= 20 * 60 + 0.001
                       ? Verdict::Pass
                       : Verdict::Fail;
        }
        case RulePreset::Uba:
        case RulePreset::AsrA36:
            return day.bandSeconds[2] > 0   ? Verdict::Fail
                   : day.bandSeconds[1] > 0 ? Verdict::Act
                                            : Verdict::Pass;
        case RulePreset::BelgiumA:
        case RulePreset::BelgiumB:
            return day.secondsAbove > 0 ? Verdict::Fail : Verdict::Pass;
        case RulePreset::En16798:
            return day.category <= 2 ? Verdict::Pass : Verdict::Fail;
        case RulePreset::AshraeDelta700:
            return valued && day.mean - m_outdoor <= 700 ? Verdict::Pass : Verdict::Fail;
        }
        return Verdict::NoData;
    }

    RulePreset m_preset;
    Shape m_shape;
    double m_outdoor = 0;
    const std::vector<Piece>& m_pieces;
    std::vector<double>& m_ppmSeconds;
    archive::ZoneClock& m_clock;
};

void countVerdict(RuleResult& result, Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        ++result.passed;
        break;
    case Verdict::Act:
        ++result.acted;
        break;
    case Verdict::Fail:
        ++result.failed;
        break;
    case Verdict::Incomplete:
        ++result.incomplete;
        break;
    case Verdict::NoData:
        ++result.noData;
        break;
    case Verdict::Closed:
        ++result.closed;
        break;
    }
}
} // namespace

RuleResult evaluateRule(RulePreset preset, std::span<const double> time, std::span<const float> co2,
                        const RuleOptions& options) {
    RuleResult result;
    result.preset = preset;
    const size_t n = std::min(time.size(), co2.size());
    archive::ZoneClock clock(options.zone);
    Readings readings = readingsOf(time.first(n), co2.first(n), options.intervals, clock);
    result.outdoor = options.outdoor;
    // The valid readings are needed for nothing else: sorted where they are.
    if (options.estimateOutdoor && !readings.valid.empty())
        result.outdoor = estimatedOutdoor(std::move(readings.valid));
    result.runLevel = shapeOf(preset, result.outdoor).runLevel;

    if (n == 0 && (!options.firstDay || !options.lastDay)) return result;
    const int firstDay = options.firstDay ? *options.firstDay : int(std::floor(time.front()));
    const int lastDay = options.lastDay ? *options.lastDay : int(std::floor(time[n - 1]));
    result.daysAsked = int64_t(lastDay) - firstDay + 1;
    if (result.daysAsked > MaxRuleDays) return result;
    if (options.ppmSeconds) result.ppmSeconds.assign(OverRangePpm + 1, 0.0);
    DayJudge judge(preset, result, readings.pieces, result.ppmSeconds, clock);
    Occupied occupied{clock, options.zone, options.fromUtcMs.value_or(INT64_MIN / 4),
                      options.toUtcMs.value_or(INT64_MAX / 4)};
    double weightedSum = 0, valuedSeconds = 0;
    for (int d = firstDay; d <= lastDay; ++d) {
        const auto intervals = occupied.of(d, options.schedule.week[size_t(core::weekdayOf(d))]);
        if (intervals.empty()) continue; // not occupied, or only outside the range
        RuleDay day;
        if (options.schedule.closed.count(d)) {
            day.day = d;
            day.verdict = Verdict::Closed;
        } else {
            day = judge.judge(d, intervals, weightedSum, valuedSeconds);
            result.occupiedSeconds += day.occupiedSeconds;
            result.coveredSeconds += day.coveredSeconds;
        }
        countVerdict(result, day.verdict);
        result.days.push_back(day);
    }
    if (valuedSeconds > 0) result.mean = weightedSum / valuedSeconds;
    return result;
}

double ppmAtShare(std::span<const double> ppmSeconds, double share) {
    const double total = std::accumulate(ppmSeconds.begin(), ppmSeconds.end(), 0.0);
    if (!(total > 0)) return 0;
    double sum = 0;
    for (size_t ppm = 0; ppm < ppmSeconds.size(); ++ppm) {
        sum += ppmSeconds[ppm];
        // Within a millisecond of the share: sums of seconds are not exact.
        if (ppmSeconds[ppm] > 0 && sum >= share * total - 0.001) return double(ppm);
    }
    return double(ppmSeconds.size() - 1);
}

double shareAbove(std::span<const double> ppmSeconds, double level) {
    double total = 0, above = 0;
    for (size_t ppm = 0; ppm < ppmSeconds.size(); ++ppm) {
        total += ppmSeconds[ppm];
        if (double(ppm) > level) above += ppmSeconds[ppm];
    }
    return total > 0 ? above / total : 0;
}

QString judgedHeader(RulePreset preset) {
    switch (preset) {
    case RulePreset::Bb101Natural:
    case RulePreset::Bb101Mech:
        return QStringLiteral("Occupied mean");
    case RulePreset::Uba:
    case RulePreset::AsrA36:
        return QStringLiteral("<1000 / 1000-2000 / >2000");
    case RulePreset::BelgiumA:
    case RulePreset::BelgiumB:
        return QStringLiteral("Highest");
    case RulePreset::En16798:
        return QStringLiteral("Category (95 %)");
    case RulePreset::AshraeDelta700:
        return QStringLiteral("Mean above outdoor");
    }
    return {};
}

QString judgedText(const RuleResult& result, const RuleDay& day) {
    if (day.verdict == Verdict::Closed || day.coveredSeconds <= 0) return QStringLiteral("-");
    const auto ppm = [](double v) { return QStringLiteral("%1 ppm").arg(qRound(v)); };
    // Over range has no value: a mean leaves it out, and a day of nothing else has none.
    const bool valued = day.coveredSeconds > day.overSeconds;
    const QString over = QStringLiteral("over range");
    const auto share = [&](double s) {
        return QStringLiteral("%1 %").arg(qRound(100 * s / day.coveredSeconds));
    };
    switch (result.preset) {
    case RulePreset::Bb101Natural:
    case RulePreset::Bb101Mech:
        return valued ? ppm(day.mean) : over;
    case RulePreset::Uba:
    case RulePreset::AsrA36:
        return share(day.bandSeconds[0]) + QStringLiteral(" / ") + share(day.bandSeconds[1]) +
               QStringLiteral(" / ") + share(day.bandSeconds[2]);
    case RulePreset::BelgiumA:
    case RulePreset::BelgiumB:
        return day.overSeconds > 0 ? over : ppm(day.maximum);
    case RulePreset::En16798: {
        static const char* const Names[] = {"I", "II", "III", "IV"};
        return QLatin1String(Names[std::clamp(day.category, 1, 4) - 1]);
    }
    case RulePreset::AshraeDelta700:
        return valued ? ppm(day.mean - result.outdoor) : over;
    }
    return {};
}

QString summaryText(const RuleResult& r) {
    const int judged = r.passed + r.acted + r.failed;
    QString text = QStringLiteral("Days: %1 judged, %2 pass").arg(judged).arg(r.passed);
    if (r.preset == RulePreset::Uba || r.preset == RulePreset::AsrA36)
        text += QStringLiteral(", %1 act").arg(r.acted);
    text += QStringLiteral(", %1 fail").arg(r.failed);
    text += QStringLiteral(", %1 incomplete, %2 without data, %3 closed")
                .arg(r.incomplete)
                .arg(r.noData)
                .arg(r.closed);
    text += QStringLiteral("; occupied %1 h, %2 h covered by readings")
                .arg(r.occupiedSeconds / 3600, 0, 'f', 1)
                .arg(r.coveredSeconds / 3600, 0, 'f', 1);
    if (r.coveredSeconds > 0) text += QStringLiteral("; occupied mean %1 ppm").arg(qRound(r.mean));
    return text + QLatin1Char('.');
}

QStringList ruleHeaders(RulePreset preset) {
    return {QStringLiteral("Date"), QStringLiteral("Hours covered"), judgedHeader(preset),
            QStringLiteral("Longest run"), QStringLiteral("Result")};
}

QStringList ruleCells(const RuleResult& result, const RuleDay& day) {
    const auto clock = [](double t) {
        const int minutes = int(std::llround((t - std::floor(t)) * 1440)) % 1440;
        return core::clockText(minutes);
    };
    const QString run = day.longestSeconds > 0
                            ? QStringLiteral("%1 min, %2-%3")
                                  .arg(qRound(day.longestSeconds / 60))
                                  .arg(clock(day.longestFrom), clock(day.longestTo))
                            : QStringLiteral("-");
    const QString covered = day.verdict == Verdict::Closed
                                ? QStringLiteral("-")
                                : QStringLiteral("%1 of %2")
                                      .arg(day.coveredSeconds / 3600, 0, 'f', 1)
                                      .arg(day.occupiedSeconds / 3600, 0, 'f', 1);
    return {core::dateText(day.day), covered, judgedText(result, day), run,
            verdictText(day.verdict)};
}

} // namespace report
