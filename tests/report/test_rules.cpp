// The CO2 rules over occupied hours: each preset's verdict on hand-worked days (runs of
// consecutive minutes, gaps and missing readings that break them, readings of unequal length,
// a day half covered, a closed date, a period across midnight), and the presets' names.
#include "report/Rules.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

using namespace report;
using core::Schedule;

namespace {
constexpr int Day = 46091; // Tuesday 2026-03-10, as whole days since 1899-12-30

// `count` readings of `ppm`, `step` minutes apart, from `from` minutes after Day's midnight.
struct Stretch {
    int from, count, step;
    float ppm;
};

struct Readings {
    std::vector<double> time;
    std::vector<float> co2;
};

Readings readings(std::initializer_list<Stretch> stretches) {
    Readings r;
    for (const Stretch& s : stretches)
        for (int i = 0; i < s.count; ++i) {
            r.time.push_back(Day + double(s.from + i * s.step) / 1440.0);
            r.co2.push_back(s.ppm);
        }
    return r;
}

Schedule schedule(const QString& text, const QString& closed = {}) {
    core::Result<Schedule> s = Schedule::parse(text);
    EXPECT_TRUE(s) << (s ? std::string() : s.message().toStdString());
    if (!s) return {};
    const core::Result<void> added = s->addClosed(closed);
    EXPECT_TRUE(added) << (added ? std::string() : added.message().toStdString());
    return *s;
}

constexpr int H9 = 9 * 60;
const QString Hour = QStringLiteral("Mon-Fri 09:00-10:00");

struct Case {
    const char* name;
    RulePreset preset;
    QString schedule, closed;
    Readings data;
    QStringList cells; // the day's row
    double outdoor = 400;
};

} // namespace

TEST(Rules, HandWorkedDays) {
    const Case cases[] = {
        // 20 minutes at 2001 ppm pass, 21 fail; mean (20 × 2001 + 40 × 800) / 60.
        {"20 minutes",
         RulePreset::Bb101Natural,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800}, {H9 + 10, 20, 1, 2001}, {H9 + 30, 41, 1, 800}}),
         {"2026-03-10", "1.0 of 1.0", "1200 ppm", "20 min, 09:10-09:30", "pass"}},
        {"21 minutes",
         RulePreset::Bb101Natural,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800}, {H9 + 10, 21, 1, 2001}, {H9 + 31, 40, 1, 800}}),
         {"2026-03-10", "1.0 of 1.0", "1220 ppm", "21 min, 09:10-09:31", "fail"}},
        // No reading from 09:25 to 09:27: the 09:24 one counts for its minute, the 25 minutes
        // above are two runs, and the day misses 3 minutes of 60 (incomplete, never a fail or
        // a pass).
        {"gap breaks a run",
         RulePreset::Bb101Mech,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800},
                   {H9 + 10, 15, 1, 2001},
                   {H9 + 28, 10, 1, 2001},
                   {H9 + 38, 33, 1, 800}}),
         {"2026-03-10", "0.9 of 1.0", "1327 ppm", "15 min, 09:10-09:25", "incomplete"}},
        // The 09:20 reading has no value: 09:10-09:20 and 09:21-09:35, and the day misses a
        // minute.
        {"missing reading breaks a run",
         RulePreset::Bb101Natural,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800},
                   {H9 + 10, 10, 1, 2001},
                   {H9 + 20, 1, 1, 99999},
                   {H9 + 21, 14, 1, 2001},
                   {H9 + 35, 36, 1, 800}}),
         {"2026-03-10", "1.0 of 1.0", "1289 ppm", "14 min, 09:21-09:35", "incomplete"}},
        // Half an hour of 1-minute readings at 600 ppm, half an hour of 2-minute ones at 1500:
        // by time 1050 ppm (by count it would be 900).
        {"unequal readings, mechanical",
         RulePreset::Bb101Mech,
         Hour,
         {},
         readings({{H9 - 10, 40, 1, 600}, {H9 + 30, 16, 2, 1500}}),
         {"2026-03-10", "1.0 of 1.0", "1050 ppm", "-", "fail"}},
        {"unequal readings, natural",
         RulePreset::Bb101Natural,
         Hour,
         {},
         readings({{H9 - 10, 40, 1, 600}, {H9 + 30, 16, 2, 1500}}),
         {"2026-03-10", "1.0 of 1.0", "1050 ppm", "-", "pass"}},
        // Readings until 09:29 only: never a pass, however clean.
        {"half the occupied time",
         RulePreset::Uba,
         Hour,
         {},
         readings({{H9 - 10, 40, 1, 600}}),
         {"2026-03-10", "0.5 of 1.0", "100 % / 0 % / 0 %", "-", "incomplete"}},
        {"holiday",
         RulePreset::Uba,
         Hour,
         QStringLiteral("2026-03-09..2026-03-10"),
         readings({{H9 - 10, 80, 1, 1500}}),
         {"2026-03-10", "-", "-", "-", "closed"}},
        // Tuesday 22:00 to Wednesday 02:00, a day of Tuesday's: two hours at 700, two at 1300.
        {"across midnight",
         RulePreset::BelgiumB,
         QStringLiteral("Tue 22:00-02:00"),
         {},
         readings({{21 * 60, 180, 1, 700}, {24 * 60, 181, 1, 1300}}),
         {"2026-03-10", "4.0 of 4.0", "1300 ppm", "120 min, 00:00-02:00", "fail"}},
        {"below the Belgian level A",
         RulePreset::BelgiumA,
         Hour,
         {},
         readings({{H9 - 10, 80, 1, 899}}),
         {"2026-03-10", "1.0 of 1.0", "899 ppm", "-", "pass"}},
        // 30 minutes below 1000, 20 within, 10 above 2000.
        {"German bands",
         RulePreset::Uba,
         Hour,
         {},
         readings({{H9 - 10, 40, 1, 900}, {H9 + 30, 20, 1, 1500}, {H9 + 50, 21, 1, 2100}}),
         {"2026-03-10", "1.0 of 1.0", "50 % / 33 % / 17 %", "30 min, 09:30-10:00", "fail"}},
        {"2000 ppm is conspicuous",
         RulePreset::AsrA36,
         Hour,
         {},
         readings({{H9 - 10, 40, 1, 900}, {H9 + 30, 41, 1, 2000}}),
         {"2026-03-10", "1.0 of 1.0", "50 % / 50 % / 0 %", "30 min, 09:30-10:00", "act"}},
        // 3 minutes of 60 above category II (800 above 400) leave it met for 95 %; 4 do not.
        {"category II for 95 %",
         RulePreset::En16798,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 1150}, {H9 + 10, 3, 1, 1300}, {H9 + 13, 58, 1, 1150}}),
         {"2026-03-10", "1.0 of 1.0", "II", "3 min, 09:10-09:13", "pass"}},
        {"category III",
         RulePreset::En16798,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 1150}, {H9 + 10, 4, 1, 1300}, {H9 + 14, 57, 1, 1150}}),
         {"2026-03-10", "1.0 of 1.0", "III", "4 min, 09:10-09:14", "fail"}},
        {"700 above outdoor, within",
         RulePreset::AshraeDelta700,
         Hour,
         {},
         readings({{H9 - 10, 80, 1, 1100}}),
         {"2026-03-10", "1.0 of 1.0", "680 ppm", "-", "pass"},
         420},
        {"700 above outdoor, beyond",
         RulePreset::AshraeDelta700,
         Hour,
         {},
         readings({{H9 - 10, 80, 1, 1130}}),
         {"2026-03-10", "1.0 of 1.0", "710 ppm", "60 min, 09:00-10:00", "fail"},
         420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuleOptions options;
        options.schedule = schedule(c.schedule, c.closed);
        options.outdoor = c.outdoor;
        const RuleResult r = evaluateRule(c.preset, c.data.time, c.data.co2, options);
        ASSERT_EQ(r.days.size(), 1u);
        EXPECT_EQ(ruleCells(r, r.days[0]).join(QLatin1Char('|')).toStdString(),
                  c.cells.join(QLatin1Char('|')).toStdString());
    }
}

// A week of a school: a day passes, a day fails, a holiday, a day without readings (Friday)
// and the weekend left out; the summary counts them and the occupied hours.
TEST(Rules, PeriodSummary) {
    RuleOptions options;
    options.schedule =
        schedule(QStringLiteral("Mon-Fri 09:00-10:00"), QStringLiteral("2026-03-11"));
    options.firstDay = Day - 1;                             // Monday
    options.lastDay = Day + 5;                              // Sunday
    Readings data = readings({{H9 - 1440 - 10, 80, 1, 900}, // Monday: pass
                              {H9 - 10, 80, 1, 1600},       // Tuesday: fail
                              {H9 + 1430, 80, 1, 900},      // Wednesday: closed
                              {H9 + 2870, 80, 1, 900}});    // Thursday: pass
    const RuleResult r = evaluateRule(RulePreset::Bb101Natural, data.time, data.co2, options);
    ASSERT_EQ(r.days.size(), 5u);
    EXPECT_EQ(r.days[4].verdict, Verdict::NoData);
    EXPECT_EQ(summaryText(r).toStdString(),
              "Days: 3 judged, 2 pass, 1 fail, 0 incomplete, 1 without data, 1 closed; "
              "occupied 4.0 h, 3.0 h covered by readings; occupied mean 1133 ppm.");
}

TEST(Rules, PresetNames) {
    EXPECT_EQ(rulePresetNamed(QStringLiteral("asr-a3.6")), RulePreset::AsrA36);
    EXPECT_FALSE(rulePresetNamed(QStringLiteral("health")));
}

// No readings at all over a given week: every occupied day is "no data"; a period longer than
// the rule judges gets no days and says how long it was.
TEST(Rules, EmptyAndTooLongPeriods) {
    RuleOptions options;
    options.schedule = schedule(QStringLiteral("Mon-Fri 09:00-10:00"));
    options.firstDay = Day - 1;
    options.lastDay = Day + 5;
    const RuleResult none = evaluateRule(RulePreset::Uba, {}, {}, options);
    EXPECT_EQ(none.days.size(), 5u);
    EXPECT_EQ(none.noData, 5);
    EXPECT_EQ(none.passed + none.failed + none.acted, 0);

    options.lastDay = Day - 2 + int(MaxRuleDays); // MaxRuleDays days
    const RuleResult longest = evaluateRule(RulePreset::Uba, {}, {}, options);
    EXPECT_GT(longest.days.size(), 2000u);
    options.lastDay = Day - 1 + int(MaxRuleDays);
    const RuleResult tooLong = evaluateRule(RulePreset::Uba, {}, {}, options);
    EXPECT_TRUE(tooLong.days.empty());
    EXPECT_EQ(tooLong.daysAsked, MaxRuleDays + 1);
}

namespace {
// A day's rule verdict as its row, for the cases below.
std::string rowOf(RulePreset preset, const Readings& data, RuleOptions options) {
    const RuleResult r = evaluateRule(preset, data.time, data.co2, options);
    if (r.days.size() != 1) return "days: " + std::to_string(r.days.size());
    return ruleCells(r, r.days[0]).join(QLatin1Char('|')).toStdString();
}

struct RowCase {
    const char* name;
    RulePreset preset;
    QString schedule;
    Readings data;
    const char* row;
};

void checkRows(std::initializer_list<RowCase> cases, const RuleOptions& base = {}) {
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        RuleOptions options = base;
        options.schedule = schedule(c.schedule);
        EXPECT_EQ(rowOf(c.preset, c.data, options), c.row);
    }
}

const float OL = 90000; // the over-range mark of a logger's CO2
} // namespace

// Over range is above every level: the Belgian level fails on it, a run goes on through it,
// and the German bands count it in the top one; a mean needs values and leaves it out.
TEST(Rules, OverRangeIsAboveEveryLevel) {
    checkRows({
        {"Belgian level A", RulePreset::BelgiumA, Hour,
         readings({{H9 - 10, 30, 1, 800}, {H9 + 20, 2, 1, OL}, {H9 + 22, 48, 1, 800}}),
         "2026-03-10|1.0 of 1.0|over range|2 min, 09:20-09:22|fail"},
        // 09:10-09:20 at 2100, two over range, 09:22-09:32 at 2100: one run of 22 minutes.
        {"a run through it", RulePreset::Bb101Natural, Hour,
         readings({{H9 - 10, 20, 1, 800},
                   {H9 + 10, 10, 1, 2100},
                   {H9 + 20, 2, 1, OL},
                   {H9 + 22, 10, 1, 2100},
                   {H9 + 32, 38, 1, 800}}),
         "2026-03-10|1.0 of 1.0|1248 ppm|22 min, 09:10-09:32|fail"},
        {"the top band", RulePreset::Uba, Hour,
         readings({{H9 - 10, 60, 1, 900}, {H9 + 50, 20, 1, OL}}),
         "2026-03-10|1.0 of 1.0|83 % / 0 % / 17 %|10 min, 09:50-10:00|fail"},
        {"nothing but over range", RulePreset::AshraeDelta700, Hour,
         readings({{H9 - 10, 80, 1, OL}}),
         "2026-03-10|1.0 of 1.0|over range|60 min, 09:00-10:00|fail"},
    });
    // The time-weighted shares and percentiles put it above every value.
    RuleOptions options;
    options.schedule = schedule(Hour);
    options.ppmSeconds = true;
    const Readings data = readings({{H9 - 10, 60, 1, 900}, {H9 + 50, 20, 1, OL}});
    const RuleResult r = evaluateRule(RulePreset::Uba, data.time, data.co2, options);
    EXPECT_EQ(ppmAtShare(r.ppmSeconds, 0.5), 900);
    EXPECT_EQ(ppmAtShare(r.ppmSeconds, 0.95), OverRangePpm);
    EXPECT_NEAR(shareAbove(r.ppmSeconds, 1000), 10.0 / 60, 1e-9);
    EXPECT_EQ(r.mean, 900);
}

// The bulletin's levels: mechanical ventilation may not exceed 1500 ppm, natural 2000 ppm, for
// more than 20 consecutive minutes; a reading at the level does not exceed it.
TEST(Rules, BuildingBulletinLevels) {
    checkRows({
        // Mean (21 x 1600 + 39 x 600) / 60 = 950, below 1000: the run fails the day.
        {"mechanical: 21 minutes above 1500", RulePreset::Bb101Mech, Hour,
         readings({{H9 - 10, 20, 1, 600}, {H9 + 10, 21, 1, 1600}, {H9 + 31, 40, 1, 600}}),
         "2026-03-10|1.0 of 1.0|950 ppm|21 min, 09:10-09:31|fail"},
        {"natural: 1600 is no run", RulePreset::Bb101Natural, Hour,
         readings({{H9 - 10, 20, 1, 600}, {H9 + 10, 21, 1, 1600}, {H9 + 31, 40, 1, 600}}),
         "2026-03-10|1.0 of 1.0|950 ppm|-|pass"},
        {"natural: half an hour at 2000", RulePreset::Bb101Natural, Hour,
         readings({{H9 - 10, 40, 1, 800}, {H9 + 30, 41, 1, 2000}}),
         "2026-03-10|1.0 of 1.0|1400 ppm|-|pass"},
    });
    EXPECT_TRUE(ruleText(RulePreset::Bb101Mech)
                    .wording.contains(QStringLiteral("does not exceed 1500 ppm for more than 20 "
                                                     "consecutive minutes each day")));
    EXPECT_TRUE(ruleText(RulePreset::Bb101Natural)
                    .wording.contains(QStringLiteral("does not exceed 2000 ppm for more than 20 "
                                                     "consecutive minutes each day")));
}

// Readings missing inside the occupied hours make the day incomplete. Up to one interval may
// go without readings at a period's start (before the first reading) and at its end.
TEST(Rules, MissingReadingsMakeADayIncomplete) {
    const QString day = QStringLiteral("Tue 08:00-16:00");
    constexpr int H8 = 8 * 60;
    checkRows({
        // A 10-minute logger: 11:10, 11:20 and 11:30 are missing, 11:00 counts until 11:10.
        {"three readings missing", RulePreset::Bb101Natural, day,
         readings({{H8 - 10, 20, 10, 800}, {H8 + 220, 30, 10, 800}}),
         "2026-03-10|7.5 of 8.0|800 ppm|-|incomplete"},
        {"one reading missing", RulePreset::Bb101Natural, day,
         readings({{H8 - 10, 20, 10, 800}, {H8 + 200, 32, 10, 800}}),
         "2026-03-10|7.8 of 8.0|800 ppm|-|incomplete"},
        {"the first reading 8 minutes late", RulePreset::Bb101Natural, day,
         readings({{H8 + 8, 48, 10, 800}}), "2026-03-10|7.9 of 8.0|800 ppm|-|pass"},
        {"the first reading 11 minutes late", RulePreset::Bb101Natural, day,
         readings({{H8 + 11, 48, 10, 800}}), "2026-03-10|7.8 of 8.0|800 ppm|-|incomplete"},
        {"the last reading at 15:40", RulePreset::Bb101Natural, day,
         readings({{H8 - 10, 48, 10, 800}}), "2026-03-10|7.8 of 8.0|800 ppm|-|pass"},
        {"the last reading at 15:30", RulePreset::Bb101Natural, day,
         readings({{H8 - 10, 47, 10, 800}}), "2026-03-10|7.7 of 8.0|800 ppm|-|incomplete"},
    });
}

// Readings of a 1-minute and a 10-minute data set, their times alone (an archive range): each
// reading counts for its own interval, and the change of interval is no gap.
TEST(Rules, EachReadingCountsForItsOwnInterval) {
    checkRows({
        {"1 then 10 minutes", RulePreset::Bb101Natural, Hour,
         readings({{H9 - 10, 40, 1, 600}, {H9 + 30, 4, 10, 1500}}),
         "2026-03-10|1.0 of 1.0|1050 ppm|-|pass"},
        {"10 then 1 minute", RulePreset::Bb101Mech, Hour,
         readings({{H9 - 30, 6, 10, 1600}, {H9 + 30, 40, 1, 600}}),
         "2026-03-10|1.0 of 1.0|1100 ppm|30 min, 09:00-09:30|fail"},
    });
}

// A night schedule is judged within the report's range: the night that starts after the range
// ends is not occupied time of it.
TEST(Rules, OccupiedTimeStaysWithinTheRange) {
    RuleOptions options;
    options.zone = QTimeZone::utc();
    options.schedule = schedule(QStringLiteral("Mon-Sun 22:00-06:00"));
    options.firstDay = Day;
    options.lastDay = Day + 1;
    constexpr int64_t DayMs = 86400000, UnixDay = 25569;
    options.fromUtcMs = (Day - UnixDay) * DayMs;
    options.toUtcMs = (Day + 1 - UnixDay) * DayMs + (6 * 60 + 59) * 60000; // 06:59
    const Readings data = readings({{0, 24 * 60 + 7 * 60, 1, 700}});
    const RuleResult r = evaluateRule(RulePreset::Bb101Natural, data.time, data.co2, options);
    ASSERT_EQ(r.days.size(), 1u);
    EXPECT_EQ(ruleCells(r, r.days[0]).join(QLatin1Char('|')).toStdString(),
              "2026-03-10|8.0 of 8.0|700 ppm|-|pass");
    EXPECT_EQ(r.occupiedSeconds, 8 * 3600);
    EXPECT_EQ(r.noData, 0);
}

namespace {
const QTimeZone Berlin("Europe/Berlin");
constexpr int64_t MinuteMs = 60000;

// 1-minute readings from a UTC moment, as the archive gives them: Berlin's wall clock.
Readings berlinMinutes(int64_t fromUtcMs, std::initializer_list<std::pair<int, float>> stretches) {
    Readings r;
    int64_t t = fromUtcMs;
    for (const auto& [count, ppm] : stretches)
        for (int i = 0; i < count; ++i, t += MinuteMs) {
            const QDateTime wall = QDateTime::fromMSecsSinceEpoch(t, Berlin);
            r.time.push_back(double(QDate(1899, 12, 30).daysTo(wall.date())) +
                             wall.time().msecsSinceStartOfDay() / 86400000.0);
            r.co2.push_back(ppm);
        }
    return r;
}

int64_t utcMs(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC).toMSecsSinceEpoch();
}
} // namespace

// On the days the clocks change, occupied periods are wall-clock times, but the time they hold
// and the runs are real time: a fully covered spring Sunday is complete, and the 25 minutes
// above 2000 ppm across the autumn change are one run of 25 minutes.
TEST(Rules, ClockChangesAreMeasuredInRealTime) {
    ASSERT_TRUE(Berlin.isValid());
    RuleOptions options;
    options.zone = Berlin;
    // 29 March 2026: 00:00 CET is 23:00 UTC the day before; the clock skips 02:00-03:00.
    const Readings spring = berlinMinutes(utcMs(2026, 3, 28, 22, 50), {{400, 800}});
    // 25 October 2026: 00:00 CEST is 22:00 UTC the day before; 02:00-03:00 comes twice. From
    // 02:48 CEST to 02:13 CET, 25 minutes, at 2100 ppm.
    const Readings autumn =
        berlinMinutes(utcMs(2026, 10, 24, 21, 50), {{178, 800}, {25, 2100}, {300, 800}});
    checkRows(
        {
            {"spring, all night", RulePreset::Bb101Natural, QStringLiteral("Sun 00:00-06:00"),
             spring, "2026-03-29|5.0 of 5.0|800 ppm|-|pass"},
            {"spring, from within the skipped hour", RulePreset::Bb101Natural,
             QStringLiteral("Sun 02:30-04:00"), spring, "2026-03-29|1.0 of 1.0|800 ppm|-|pass"},
            {"autumn, all night", RulePreset::Bb101Natural, QStringLiteral("Sun 00:00-06:00"),
             autumn, "2026-10-25|7.0 of 7.0|877 ppm|25 min, 02:48-02:13|fail"},
            {"autumn, to the second 02:30", RulePreset::Bb101Natural,
             QStringLiteral("Sun 01:00-02:30"), autumn,
             "2026-10-25|2.5 of 2.5|1017 ppm|25 min, 02:48-02:13|fail"},
        },
        options);
}
