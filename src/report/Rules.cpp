#include "report/Rules.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace report {

namespace {

constexpr int64_t DayMs = 86400000;
constexpr RulePreset AllPresets[] = {
    RulePreset::Bb101Natural, RulePreset::Bb101Mech,      RulePreset::Uba,
    RulePreset::AsrA36,       RulePreset::BelgiumA,       RulePreset::BelgiumB,
    RulePreset::En16798,      RulePreset::AshraeDelta700,
};
const char* const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const QDate Epoch(1899, 12, 30);

int64_t toMs(double dateTime) {
    return std::llround(dateTime * double(DayMs));
}
double fromMs(int64_t ms) {
    return double(ms) / double(DayMs);
}

QString hhmm(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> parseMinutes(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    if (h > 24 || min > 59 || (h == 24 && min != 0)) return std::nullopt;
    return h * 60 + min;
}

std::optional<int> parseWeekday(const QString& text) {
    for (int d = 0; d < 7; ++d)
        if (text.trimmed().compare(QLatin1String(DayNames[d]), Qt::CaseInsensitive) == 0) return d;
    return std::nullopt;
}

std::optional<int> dayOfDate(const QString& text) {
    const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return int(Epoch.daysTo(date));
}

QString dateText(int day) {
    return Epoch.addDays(day).toString(Qt::ISODate);
}

// What a rule looks at: its run level and whether the level itself counts as above.
struct Shape {
    double runLevel = 0;
    bool atOrAbove = true;
};

Shape shapeOf(RulePreset preset, double outdoor) {
    switch (preset) {
    case RulePreset::Bb101Natural:
    case RulePreset::Bb101Mech:
        return {2000, true};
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

// A valid reading and the time it counts for, [from, to) in ms.
struct Piece {
    int64_t from = 0, to = 0;
    double ppm = 0;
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
    const QString run = QStringLiteral(
        " and so that the maximum concentration does not exceed 2000 ppm for more than 20 "
        "consecutive minutes each day. Judged here: the time-weighted mean of each day's "
        "occupied hours, and the longest run at or above 2000 ppm.");
    if (preset == RulePreset::Bb101Natural)
        return {QStringLiteral("Building Bulletin 101, natural ventilation"), source,
                QStringLiteral("Where natural ventilation is used, sufficient outdoor air should "
                               "be provided to achieve a daily average concentration of carbon "
                               "dioxide during the occupied period of less than 1500 ppm") +
                    run};
    return {QStringLiteral("Building Bulletin 101, mechanical ventilation"), source,
            QStringLiteral("Where mechanical ventilation is used, sufficient outdoor air "
                           "should be provided to achieve a daily average concentration of "
                           "carbon dioxide during the occupied period of less than 1000 ppm") +
                run};
}

RuleText germanText(RulePreset preset) {
    const QString bands = QStringLiteral(
        "Judged here: the share of each day's occupied time in each band; a day entirely below "
        "1000 ppm passes, a day reaching 1000 ppm calls for action, a day above 2000 ppm fails.");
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
            QStringLiteral("Code of well-being at work (Belgium), book III, title 1, on "
                           "indoor air quality, as amended by the Royal Decree of 2 May "
                           "2022."),
            (a ? QStringLiteral("The CO2 concentration in the occupied room stays below 900 "
                                "ppm, or at least 40 m3/h of outdoor air is supplied per "
                                "person. ")
               : QStringLiteral("The CO2 concentration in the occupied room stays below 1200 "
                                "ppm, or at least 25 m3/h of outdoor air is supplied per "
                                "person, where a risk analysis with an action plan justifies "
                                "it. ")) +
                QStringLiteral("Judged here: a day passes when no occupied reading reaches "
                               "the level.")};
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

int weekdayOf(int day) {
    return ((day + 5) % 7 + 7) % 7;
}

core::Result<Schedule> Schedule::parse(const QString& text) {
    Schedule s;
    for (const QString& partText : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = partText.trimmed();
        if (part.isEmpty()) continue;
        const qsizetype space = part.indexOf(QLatin1Char(' '));
        if (space < 0)
            return core::Error(
                QStringLiteral("\"%1\": days then hours, as in Mon-Fri 08:00-16:00").arg(part));
        std::array<bool, 7> days{};
        for (const QString& d : part.left(space).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList ends = d.split(QLatin1Char('-'));
            const std::optional<int> first = parseWeekday(ends.front());
            const std::optional<int> last = parseWeekday(ends.back());
            if (ends.size() > 2 || !first || !last)
                return core::Error(
                    QStringLiteral("\"%1\": days are Mon Tue Wed Thu Fri Sat Sun").arg(d));
            for (int w = *first;; w = (w + 1) % 7) {
                days[size_t(w)] = true;
                if (w == *last) break;
            }
        }
        std::vector<Period> periods;
        for (const QString& h : part.mid(space + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList ends = h.split(QLatin1Char('-'));
            const std::optional<int> from = ends.size() == 2 ? parseMinutes(ends[0]) : std::nullopt;
            const std::optional<int> to = ends.size() == 2 ? parseMinutes(ends[1]) : std::nullopt;
            if (!from || !to || *from == 24 * 60)
                return core::Error(
                    QStringLiteral("\"%1\": hours are HH:MM-HH:MM").arg(h.trimmed()));
            periods.push_back({*from, *to % (24 * 60)});
        }
        if (periods.empty()) return core::Error(QStringLiteral("\"%1\": no hours").arg(part));
        for (int w = 0; w < 7; ++w)
            if (days[size_t(w)])
                for (const Period& p : periods)
                    s.week[size_t(w)].push_back(p);
    }
    for (auto& day : s.week)
        std::sort(day.begin(), day.end(),
                  [](const Period& a, const Period& b) { return a.from < b.from; });
    if (s.empty()) return core::Error(QStringLiteral("the schedule has no occupied hours"));
    return s;
}

core::Result<void> Schedule::addClosed(const QString& text) {
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = item.split(QStringLiteral(".."));
        const std::optional<int> first = dayOfDate(ends.front());
        const std::optional<int> last = dayOfDate(ends.back());
        if (ends.size() > 2 || !first || !last || *last < *first || *last - *first > 3660)
            return core::Error(
                QStringLiteral("\"%1\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD")
                    .arg(item.trimmed()));
        for (int d = *first; d <= *last; ++d)
            closed.insert(d);
    }
    return {};
}

QString Schedule::text() const {
    // Days with equal periods are told together, in runs of weekdays.
    QStringList parts;
    int w = 0;
    while (w < 7) {
        if (week[size_t(w)].empty()) {
            ++w;
            continue;
        }
        int last = w;
        const auto same = [](const std::vector<Period>& a, const std::vector<Period>& b) {
            return std::equal(
                a.begin(), a.end(), b.begin(), b.end(),
                [](const Period& x, const Period& y) { return x.from == y.from && x.to == y.to; });
        };
        while (last + 1 < 7 && same(week[size_t(last + 1)], week[size_t(w)]))
            ++last;
        QStringList hours;
        for (const Period& p : week[size_t(w)])
            hours << hhmm(p.from) + QLatin1Char('-') + hhmm(p.to);
        const QString days = last == w ? QLatin1String(DayNames[w])
                                       : QLatin1String(DayNames[w]) + QLatin1Char('-') +
                                             QLatin1String(DayNames[last]);
        parts << days + QLatin1Char(' ') + hours.join(QLatin1Char(','));
        w = last + 1;
    }
    return parts.join(QStringLiteral("; "));
}

QString Schedule::closedText() const {
    QStringList items;
    auto it = closed.begin();
    while (it != closed.end()) {
        const int first = *it;
        int last = first;
        while (++it != closed.end() && *it == last + 1)
            last = *it;
        items << (first == last ? dateText(first)
                                : dateText(first) + QStringLiteral("..") + dateText(last));
    }
    return items.join(QLatin1Char(','));
}

bool Schedule::empty() const {
    return std::all_of(week.begin(), week.end(), [](const auto& d) { return d.empty(); });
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
// The valid readings, each with the time it counts for: until the next sample, for at most
// twice the typical interval (`typical`, ms); the last one for the typical interval.
struct Readings {
    std::vector<Piece> pieces;
    std::vector<float> valid;
};

Readings readingsOf(std::span<const double> time, std::span<const float> co2, int64_t typical) {
    const size_t n = std::min(time.size(), co2.size());
    Readings r;
    for (size_t i = 0; i < n; ++i) {
        if (classify(Co2, co2[i]) != Reading::Valid) continue;
        const int64_t t = toMs(time[i]);
        const int64_t next = i + 1 < n ? toMs(time[i + 1]) : t + typical;
        const int64_t to = t + std::clamp<int64_t>(next - t, 0, 2 * typical);
        r.valid.push_back(co2[i]);
        if (to > t) r.pieces.push_back({t, to, double(co2[i])});
    }
    return r;
}

// The outdoor air estimated as the 2nd percentile of the readings (some there must be).
double estimatedOutdoor(std::vector<float> valid) {
    std::sort(valid.begin(), valid.end());
    const size_t rank = size_t(std::ceil(0.02 * double(valid.size())));
    return double(valid[std::max<size_t>(rank, 1) - 1]);
}

// The day's occupied intervals, merged, in ms.
std::vector<std::pair<int64_t, int64_t>> occupiedOf(int d, const std::vector<Period>& periods) {
    std::vector<std::pair<int64_t, int64_t>> occupied;
    for (const Period& p : periods) {
        const int64_t from = int64_t(d) * DayMs + int64_t(p.from) * 60000;
        const int64_t to =
            int64_t(d) * DayMs + int64_t(p.to) * 60000 + (p.to <= p.from ? DayMs : 0);
        if (!occupied.empty() && from <= occupied.back().second)
            occupied.back().second = std::max(occupied.back().second, to);
        else
            occupied.push_back({from, to});
    }
    return occupied;
}

// The rule applied to one occupied day at a time.
class DayJudge {
  public:
    DayJudge(RulePreset preset, const RuleResult& result, const std::vector<Piece>& pieces,
             std::vector<double>& ppmSeconds)
        : m_preset(preset), m_shape(shapeOf(preset, result.outdoor)), m_outdoor(result.outdoor),
          m_typicalSeconds(result.typicalSeconds), m_pieces(pieces), m_ppmSeconds(ppmSeconds) {}

    // The day's figures and verdict; `weighted` gains its readings' ppm x seconds.
    RuleDay judge(int d, const std::vector<Period>& periods, double& weighted) {
        RuleDay day;
        day.day = d;
        Tally tally;
        for (const auto& [a, b] : occupiedOf(d, periods))
            take(day, tally, a, b);
        if (day.coveredSeconds > 0) day.mean = tally.sum / day.coveredSeconds;
        day.category = 4;
        for (int c = 0; c < 3 && day.coveredSeconds > 0; ++c)
            if (tally.categorySeconds[size_t(c)] >= 0.95 * day.coveredSeconds) {
                day.category = c + 1;
                break;
            }
        weighted += tally.sum;
        day.verdict = verdictOf(day);
        return day;
    }

  private:
    struct Tally {
        double sum = 0;                          // ppm x seconds
        std::array<double, 3> categorySeconds{}; // within I, II, III
    };

    bool above(double ppm) const {
        return m_shape.atOrAbove ? ppm >= m_shape.runLevel : ppm > m_shape.runLevel;
    }

    // The readings' time within the occupied interval [a, b) (ms).
    void take(RuleDay& day, Tally& tally, int64_t a, int64_t b) {
        day.occupiedSeconds += double(b - a) / 1000;
        auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), a,
                                   [](int64_t t, const Piece& p) { return t < p.to; });
        int64_t runFrom = 0, runTo = -1;
        for (; it != m_pieces.end() && it->from < b; ++it) {
            const int64_t from = std::max(it->from, a), to = std::min(it->to, b);
            if (to <= from) continue;
            const double seconds = double(to - from) / 1000;
            day.coveredSeconds += seconds;
            tally.sum += it->ppm * seconds;
            if (!m_ppmSeconds.empty())
                m_ppmSeconds[size_t(std::clamp(std::lround(it->ppm), 0L, 40000L))] += seconds;
            day.maximum = std::max(day.maximum, it->ppm);
            day.bandSeconds[it->ppm < 1000 ? 0 : it->ppm <= 2000 ? 1 : 2] += seconds;
            const double diff = it->ppm - m_outdoor;
            if (diff <= 550) tally.categorySeconds[0] += seconds;
            if (diff <= 800) tally.categorySeconds[1] += seconds;
            if (diff <= 1350) tally.categorySeconds[2] += seconds;
            if (!above(it->ppm)) {
                runTo = -1;
                continue;
            }
            day.secondsAbove += seconds;
            if (from != runTo) runFrom = from;
            runTo = to;
            const double run = double(runTo - runFrom) / 1000;
            if (run > day.longestSeconds) {
                day.longestSeconds = run;
                day.longestFrom = fromMs(runFrom);
                day.longestTo = fromMs(runTo);
            }
        }
    }

    Verdict verdictOf(const RuleDay& day) const {
        if (day.coveredSeconds <= 0) return Verdict::NoData;
        // Readings may miss up to two intervals' time (the first reading's offset, a last
        // reading's end) and still cover the day.
        if (day.occupiedSeconds - day.coveredSeconds > 2 * m_typicalSeconds + 0.001)
            return Verdict::Incomplete;
        switch (m_preset) {
        case RulePreset::Bb101Natural:
        case RulePreset::Bb101Mech: {
            const double limit = m_preset == RulePreset::Bb101Natural ? 1500 : 1000;
            return day.mean < limit && day.longestSeconds <= 20 * 60 + 0.001 ? Verdict::Pass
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
            return day.mean - m_outdoor <= 700 ? Verdict::Pass : Verdict::Fail;
        }
        return Verdict::NoData;
    }

    RulePreset m_preset;
    Shape m_shape;
    double m_outdoor = 0, m_typicalSeconds = 0;
    const std::vector<Piece>& m_pieces;
    std::vector<double>& m_ppmSeconds;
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
    result.typicalSeconds = typicalIntervalSeconds(time.first(n));
    Readings readings = readingsOf(time, co2, std::llround(result.typicalSeconds * 1000));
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
    if (options.ppmSeconds) result.ppmSeconds.assign(40001, 0.0);
    DayJudge judge(preset, result, readings.pieces, result.ppmSeconds);
    double weightedSum = 0;
    for (int d = firstDay; d <= lastDay; ++d) {
        const std::vector<Period>& periods = options.schedule.week[size_t(weekdayOf(d))];
        if (periods.empty()) continue;
        RuleDay day;
        if (options.schedule.closed.count(d)) {
            day.day = d;
            day.verdict = Verdict::Closed;
        } else {
            day = judge.judge(d, periods, weightedSum);
            result.occupiedSeconds += day.occupiedSeconds;
            result.coveredSeconds += day.coveredSeconds;
        }
        countVerdict(result, day.verdict);
        result.days.push_back(day);
    }
    if (result.coveredSeconds > 0) result.mean = weightedSum / result.coveredSeconds;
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
    const auto share = [&](double s) {
        return QStringLiteral("%1 %").arg(qRound(100 * s / day.coveredSeconds));
    };
    switch (result.preset) {
    case RulePreset::Bb101Natural:
    case RulePreset::Bb101Mech:
        return ppm(day.mean);
    case RulePreset::Uba:
    case RulePreset::AsrA36:
        return share(day.bandSeconds[0]) + QStringLiteral(" / ") + share(day.bandSeconds[1]) +
               QStringLiteral(" / ") + share(day.bandSeconds[2]);
    case RulePreset::BelgiumA:
    case RulePreset::BelgiumB:
        return ppm(day.maximum);
    case RulePreset::En16798: {
        static const char* const Names[] = {"I", "II", "III", "IV"};
        return QLatin1String(Names[std::clamp(day.category, 1, 4) - 1]);
    }
    case RulePreset::AshraeDelta700:
        return ppm(day.mean - result.outdoor);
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
        return hhmm(minutes);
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
    return {dateText(day.day), covered, judgedText(result, day), run, verdictText(day.verdict)};
}

} // namespace report
