// The CO2 rules over occupied hours: each preset's verdict on hand-worked days (runs of
// consecutive minutes, gaps and missing readings that break them, readings of unequal length,
// a day half covered, a closed date, a period across midnight), and the schedule's texts.
#include "report/Rules.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

using namespace report;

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
        // No reading from 09:25 to 09:27: the 09:24 one counts until 09:26 (twice the
        // interval), and the 26 minutes above are two runs; 58 minutes covered.
        {"gap breaks a run",
         RulePreset::Bb101Mech,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800},
                   {H9 + 10, 15, 1, 2001},
                   {H9 + 28, 10, 1, 2001},
                   {H9 + 38, 33, 1, 800}}),
         {"2026-03-10", "1.0 of 1.0", "1338 ppm", "16 min, 09:10-09:26", "fail"}},
        // The 09:20 reading is missing: 09:10-09:20 and 09:21-09:35.
        {"missing reading breaks a run",
         RulePreset::Bb101Natural,
         Hour,
         {},
         readings({{H9 - 10, 20, 1, 800},
                   {H9 + 10, 10, 1, 2001},
                   {H9 + 20, 1, 1, 99999},
                   {H9 + 21, 14, 1, 2001},
                   {H9 + 35, 36, 1, 800}}),
         {"2026-03-10", "1.0 of 1.0", "1289 ppm", "14 min, 09:21-09:35", "pass"}},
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

TEST(Rules, ScheduleTexts) {
    const core::Result<Schedule> s = Schedule::parse(
        QStringLiteral("mon-fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00; Sun 22:00-06:00"));
    ASSERT_TRUE(s) << (s ? std::string() : s.message().toStdString());
    EXPECT_EQ(s->text().toStdString(),
              "Mon-Fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00; Sun 22:00-06:00");
    EXPECT_EQ(s->week[6][0].to, 6 * 60);
    Schedule closed = *s;
    ASSERT_TRUE(closed.addClosed(QStringLiteral("2026-12-24,2026-12-28..2026-12-31,2026-12-25")));
    EXPECT_EQ(closed.closedText().toStdString(), "2026-12-24..2026-12-25,2026-12-28..2026-12-31");

    for (const char* bad :
         {"Mon-Fri", "Mo 08:00-16:00", "Mon 8-16", "Mon 25:00-26:00", "", " ; "}) {
        SCOPED_TRACE(bad);
        const core::Result<Schedule> parsed = Schedule::parse(QString::fromLatin1(bad));
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.message().isEmpty());
    }
    for (const char* bad : {"2026-13-01", "2026-12-31..2026-12-01", "tomorrow"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(closed.addClosed(QString::fromLatin1(bad)));
    }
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
