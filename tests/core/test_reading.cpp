// A reading's vocabulary: the marks that stand in a value's place, the flags, the units and
// the times, each conversion in both directions.
#include "core/DateTimeText.h"
#include "core/Reading.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using reading::Mark;
using reading::Quantity;

template <class C> std::string caseName(const ::testing::TestParamInfo<C>& info) {
    return std::string(info.param.name);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- marks of a value

struct MarkCase {
    const char* name;
    Quantity q;
    double value;
    Mark range; // by the meter's range alone
    Mark chart; // as a chart value
};

class Marks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(Marks, RangeAndChart) {
    const MarkCase& c = GetParam();
    EXPECT_EQ(reading::rangeMark(c.q, c.value), c.range);
    EXPECT_EQ(reading::chartMark(c.q, c.value), c.chart);
}

constexpr double Null = reading::NullValue, Over = reading::OverRange, Under = reading::UnderRange;

INSTANTIATE_TEST_SUITE_P(
    Reading, Marks,
    ::testing::Values(
        MarkCase{"Co2Value", Quantity::Co2, 612, Mark::None, Mark::None},
        MarkCase{"Co2Zero", Quantity::Co2, 0, Mark::None, Mark::None},
        MarkCase{"Co2TopOfRange", Quantity::Co2, 40000, Mark::None, Mark::None},
        MarkCase{"Co2AboveRange", Quantity::Co2, 40001, Mark::Over, Mark::Over},
        MarkCase{"Co2BelowZero", Quantity::Co2, -1, Mark::Under, Mark::Under},
        MarkCase{"Co2OverRangeMark", Quantity::Co2, Over, Mark::Over, Mark::Over},
        MarkCase{"Co2NullValue", Quantity::Co2, Null, Mark::Over, Mark::Missing},
        MarkCase{"Co2UnderRangeMark", Quantity::Co2, Under, Mark::Under, Mark::Under},
        MarkCase{"Co2NotANumber", Quantity::Co2, NaN, Mark::None, Mark::Missing},
        MarkCase{"RhValue", Quantity::Rh, 41.8, Mark::None, Mark::None},
        MarkCase{"RhFull", Quantity::Rh, 100, Mark::None, Mark::None},
        MarkCase{"RhAboveRange", Quantity::Rh, 100.1, Mark::Over, Mark::Over},
        MarkCase{"RhBelowZero", Quantity::Rh, -0.1, Mark::Under, Mark::Under},
        MarkCase{"RhLastBeforeNoReading", Quantity::Rh, 6553.4, Mark::Over, Mark::Over},
        MarkCase{"RhNoReading", Quantity::Rh, 6553.5, Mark::NoReading, Mark::NoReading},
        MarkCase{"RhOverRangeMark", Quantity::Rh, Over, Mark::NoReading, Mark::Over},
        MarkCase{"RhNullValue", Quantity::Rh, Null, Mark::NoReading, Mark::Missing},
        MarkCase{"RhUnderRangeMark", Quantity::Rh, Under, Mark::Under, Mark::Under},
        MarkCase{"TempValue", Quantity::Temperature, 23.4, Mark::None, Mark::None},
        MarkCase{"TempTopOfRange", Quantity::Temperature, 140, Mark::None, Mark::None},
        MarkCase{"TempBottomOfRange", Quantity::Temperature, -20, Mark::None, Mark::None},
        MarkCase{"TempAboveRange", Quantity::Temperature, 140.1, Mark::Over, Mark::Over},
        MarkCase{"TempBelowRange", Quantity::Temperature, -20.1, Mark::Under, Mark::Under},
        MarkCase{"TempNoReading", Quantity::Temperature, 6553.5, Mark::NoReading, Mark::NoReading},
        MarkCase{"TempOverRangeMark", Quantity::Temperature, Over, Mark::NoReading, Mark::Over},
        MarkCase{"TempNullValue", Quantity::Temperature, Null, Mark::NoReading, Mark::Missing},
        MarkCase{"TempUnderRangeMark", Quantity::Temperature, Under, Mark::Under, Mark::Under},
        MarkCase{"TempNotANumber", Quantity::Temperature, NaN, Mark::None, Mark::Missing}),
    caseName<MarkCase>);

// ---- flags of a mark, and back; the texts of a mark

struct FlagCase {
    const char* name;
    Quantity q;
    Mark mark;
    uint16_t flags;
    Mark back; // the mark the flags give again
    const char* text;
    const char* cell;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(Flags, BothWaysAndTexts) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(reading::flagsOf(c.q, c.mark), c.flags);
    EXPECT_EQ(reading::markOf(c.q, c.flags), c.back);
    EXPECT_STREQ(reading::markText(c.back), c.text);
    EXPECT_STREQ(reading::cellText(c.back), c.cell);
    // The JSON's range flags are the over and under flags, each named once.
    int named = 0;
    for (const reading::JsonFlag& f : reading::JsonFlags)
        named += (c.flags & f.flag) != 0;
    EXPECT_EQ(named, c.back == Mark::Over || c.back == Mark::Under ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reading, Flags,
    ::testing::Values(
        FlagCase{"Co2Value", Quantity::Co2, Mark::None, 0, Mark::None, "", ""},
        FlagCase{"Co2Over", Quantity::Co2, Mark::Over, reading::Co2Over, Mark::Over, "OL", " OL"},
        FlagCase{"Co2UnderIsOver", Quantity::Co2, Mark::Under, reading::Co2Over, Mark::Over, "OL",
                 " OL"},
        FlagCase{"Co2NoReading", Quantity::Co2, Mark::NoReading, reading::Co2Missing, Mark::Missing,
                 "----", "----"},
        FlagCase{"Co2Missing", Quantity::Co2, Mark::Missing, reading::Co2Missing, Mark::Missing,
                 "----", "----"},
        FlagCase{"RhOver", Quantity::Rh, Mark::Over, reading::RhOver, Mark::Over, "OL", " OL"},
        FlagCase{"RhUnderIsOver", Quantity::Rh, Mark::Under, reading::RhOver, Mark::Over, "OL",
                 " OL"},
        FlagCase{"RhNoReading", Quantity::Rh, Mark::NoReading, reading::RhMissing, Mark::Missing,
                 "----", "----"},
        FlagCase{"TempOver", Quantity::Temperature, Mark::Over, reading::TempOver, Mark::Over, "OL",
                 " OL"},
        FlagCase{"TempUnder", Quantity::Temperature, Mark::Under, reading::TempUnder, Mark::Under,
                 "-OL", " -OL"},
        FlagCase{"TempMissing", Quantity::Temperature, Mark::Missing, reading::TempMissing,
                 Mark::Missing, "----", "----"}),
    caseName<FlagCase>);

TEST(ReadingFlags, EachQuantityHasItsOwnAndTheUnitIsNone) {
    EXPECT_EQ(reading::Co2Absent & reading::RhAbsent, 0);
    EXPECT_EQ(reading::RhAbsent & reading::TempAbsent, 0);
    EXPECT_EQ(reading::Co2Absent & reading::TempAbsent, 0);
    EXPECT_EQ(reading::AllFlags, reading::Co2Absent | reading::RhAbsent | reading::TempAbsent |
                                     reading::ShownFahrenheit);
    for (Quantity q : {Quantity::Co2, Quantity::Rh, Quantity::Temperature})
        EXPECT_EQ(reading::markOf(q, reading::ShownFahrenheit), Mark::None);
}

// ---- units

struct UnitCase {
    const char* name;
    double celsius, fahrenheit;
};

class Units : public ::testing::TestWithParam<UnitCase> {};

TEST_P(Units, BothWays) {
    const UnitCase& c = GetParam();
    EXPECT_NEAR(reading::fahrenheit(c.celsius), c.fahrenheit, 1e-9);
    EXPECT_NEAR(reading::celsius(c.fahrenheit), c.celsius, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Reading, Units,
    ::testing::Values(UnitCase{"Freezing", 0, 32}, UnitCase{"Boiling", 100, 212},
                      UnitCase{"SameInBoth", -40, -40}, UnitCase{"Room", 23.4, 74.12},
                      UnitCase{"BottomOfRange", -20, -4}, UnitCase{"TopOfRange", 60, 140}),
    caseName<UnitCase>);

// ---- times

struct TimeCase {
    const char* name;
    double days;     // days since 1899-12-30
    int64_t ms;      // milliseconds since 1970-01-01
    int64_t day;     // the day that holds it
    int64_t msOfDay; // its time of day
    int64_t seconds; // seconds since 1970-01-01
    const char* utc; // the same moment as QDateTime tells it in UTC
};

class Times : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Times, DaysMillisecondsSecondsBothWays) {
    const TimeCase& c = GetParam();
    EXPECT_DOUBLE_EQ(reading::daysOfMs(c.ms), c.days);
    EXPECT_EQ(std::llround(reading::msOfDays(c.days)), c.ms);
    EXPECT_EQ(reading::dayOfMs(c.ms), c.day);
    const reading::DayAndMs split = reading::splitDays(c.days);
    EXPECT_EQ(split.day, c.day);
    EXPECT_EQ(split.ms, c.msOfDay);
    EXPECT_EQ(reading::secondsOf(split), c.seconds);
    EXPECT_DOUBLE_EQ(reading::daysOfSeconds(c.seconds), c.days); // whole seconds, all of them
    // Plain UTC arithmetic: what Qt makes of the milliseconds in UTC, with no zone in between.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(c.ms, QTimeZone::utc());
    EXPECT_EQ(utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString(), c.utc);
    EXPECT_EQ(QDate(1899, 12, 30).daysTo(utc.date()), c.day);
}

INSTANTIATE_TEST_SUITE_P(
    Reading, Times,
    ::testing::Values(
        TimeCase{"UnixEpoch", 25569, 0, 25569, 0, 0, "1970-01-01T00:00:00.000"},
        TimeCase{"NoonOfTheEpoch", 25569.5, 43'200'000, 25569, 43'200'000, 43'200,
                 "1970-01-01T12:00:00.000"},
        TimeCase{"EveningBefore1970", 25568.75, -21'600'000, 25568, 64'800'000, -21'600,
                 "1969-12-31T18:00:00.000"},
        TimeCase{"FirstDayOfTheDateTimes", 0, -25569 * reading::DayMs, 0, 0,
                 -25569 * reading::DaySeconds, "1899-12-30T00:00:00.000"},
        TimeCase{"BeforeTheDateTimes", -1.25, -25570 * reading::DayMs - 21'600'000, -2, 64'800'000,
                 -25570 * reading::DaySeconds - 21'600, "1899-12-28T18:00:00.000"},
        // The last Sunday of March: a zone's clocks skip an hour, UTC days stay 24 hours.
        TimeCase{"SpringForwardDay", 45382.09375, 1'711'851'300'000, 45382, 8'100'000,
                 1'711'851'300, "2024-03-31T02:15:00.000"},
        TimeCase{"AutumnBackDay", 45592.0625, 1'729'992'600'000, 45592, 5'400'000, 1'729'992'600,
                 "2024-10-27T01:30:00.000"}),
    caseName<TimeCase>);

TEST(ReadingTimes, DayBoundariesAndRounding) {
    // Floor division: the millisecond before 1970 is in 1969's last day.
    EXPECT_EQ(reading::dayOfMs(-1), 25568);
    EXPECT_EQ(reading::dayOfMs(reading::DayMs - 1), 25569);
    EXPECT_EQ(reading::dayOfMs(reading::DayMs), 25570);
    EXPECT_EQ(reading::floorDiv(-7, 2), -4);
    EXPECT_EQ(reading::floorDiv(7, 2), 3);
    EXPECT_EQ(reading::floorDiv(-8, 2), -4);
    // A time of day that rounds to midnight is the next day's first millisecond.
    const reading::DayAndMs late = reading::splitDays(25569.0 + 0.9999999999);
    EXPECT_EQ(late.day, 25570);
    EXPECT_EQ(late.ms, 0);
    // The date texts split days the same way.
    EXPECT_EQ(DateTimeText::fromDays(25569.0 + 0.9999999999),
              QDateTime(QDate(1970, 1, 2), QTime(0, 0)));
    // Consecutive days are always a day apart in milliseconds, a zone's clock change or not.
    for (double d : {45381.0, 45382.0, 45591.0, 45592.0, -3.0})
        EXPECT_EQ(std::llround(reading::msOfDays(d + 1) - reading::msOfDays(d)), reading::DayMs);
}

} // namespace
