// A reading's vocabulary: the marks that stand in a value's place, the flags, the units and
// the times, and every shape a reading takes (chart point, archived sample, table cell, JSON),
// each conversion in both directions.
#include "archive/ArchiveExport.h"
#include "archive/Sample.h"
#include "archive/TableImport.h"
#include "archive/WallClock.h"
#include "core/DateTimeText.h"
#include "core/Reading.h"
#include "core/TextLines.h"
#include "live/Readout.h"
#include "logger/TableToGraph.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using reading::Mark;
using reading::Quantity;

// Turns a row's name field into the gtest parameter name. Every parameterized suite in this file
// shares it, so every row type needs a name member.
template <class C> std::string caseName(const ::testing::TestParamInfo<C>& info) {
    return std::string(info.param.name);
}

// Quiet NaN, used to check how the functions treat a value that is not a number at all.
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

// rangeMark and chartMark are checked on the same value. Where they differ: NullValue counts as
// Over for CO2 and as NoReading for %RH and temperature by range, but as Missing on a chart. NaN
// has no mark by range but is Missing on a chart.
TEST_P(Marks, RangeAndChart) {
    const MarkCase& c = GetParam();
    EXPECT_EQ(reading::rangeMark(c.q, c.value), c.range);
    EXPECT_EQ(reading::chartMark(c.q, c.value), c.chart);
}

// The reserved values defined in reading for a missing value and the two range marks; the rows
// pass them in as plain doubles.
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
    // The text markText gives for the mark read back from the flags.
    const char* text;
    // The table cell text cellText gives: the over and under texts carry a leading space, the
    // missing text does not.
    const char* cell;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

// Sends a mark through its flag bits: flagsOf makes the bits and markOf reads them back. The trip
// can lose detail. Under becomes Over for CO2 and %RH, since they have one over bit, and NoReading
// becomes Missing. The texts are then checked on the mark read back, not on the one sent in.
TEST_P(Flags, BothWaysAndTexts) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(reading::flagsOf(c.q, c.mark), c.flags);
    EXPECT_EQ(reading::markOf(c.q, c.flags), c.back);
    EXPECT_STREQ(reading::markText(c.back), c.text);
    EXPECT_STREQ(reading::cellText(c.back), c.cell);
    // The JSON's range flags are the over and under flags, each named once.
    int named = 0;
    // JsonFlags lists each range flag with its JSON key. Exactly one entry must match when the
    // mark read back is Over or Under, and none in any other case.
    for (const reading::JsonFlag& f : reading::JsonFlags)
        named += (c.flags & f.flag) != 0;
    EXPECT_EQ(named, c.back == Mark::Over || c.back == Mark::Under ? 1 : 0);
}

// Only temperature keeps Under through the trip, with "-OL" as its text. A value with no mark has
// no flags and empty texts.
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

// The absent masks of the three quantities share no bits, and AllFlags is exactly those masks plus
// ShownFahrenheit. ShownFahrenheit on its own reads as no mark for every quantity, so the unit bit
// never shows up as a range mark.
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
    // The same temperature in Celsius and in Fahrenheit.
    double celsius, fahrenheit;
};

class Units : public ::testing::TestWithParam<UnitCase> {};

// Checks both conversions against one row, allowing 1e-9 for floating-point rounding. For example,
// 23.4 °C gives 23.4 × 9/5 + 32 = 74.12 °F.
TEST_P(Units, BothWays) {
    const UnitCase& c = GetParam();
    EXPECT_NEAR(reading::fahrenheit(c.celsius), c.fahrenheit, 1e-9);
    EXPECT_NEAR(reading::celsius(c.fahrenheit), c.celsius, 1e-9);
}

// -40 is the one value that is the same on both scales. The last two rows pair -20 °C with -4 °F
// and 60 °C with 140 °F.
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

// Walks one moment through every time form: days since 1899-12-30 and milliseconds since 1970 in
// both directions, then the whole day and time of day from splitDays, then whole seconds back to
// days. Finally it checks all of this against Qt's own reading of the milliseconds in UTC.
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
    // Qt's day count from 1899-12-30 to the UTC date must equal the day splitDays found, so both
    // agree on which day a moment falls in.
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
    // Day 25569 covers milliseconds 0 through DayMs - 1; DayMs itself starts the next day.
    EXPECT_EQ(reading::dayOfMs(reading::DayMs - 1), 25569);
    EXPECT_EQ(reading::dayOfMs(reading::DayMs), 25570);
    // floorDiv rounds toward minus infinity: -7 / 2 is -3.5, which floors to -4, while C++ integer
    // division would give -3.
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

// ---- chart point <-> archived sample

archive::Sample sample(int32_t co2, int32_t rh, int32_t temp, uint16_t flags) {
    // Builds a sample from the three stored integers and the flags; the time is not set here.
    archive::Sample s;
    s.co2 = co2;
    s.rh = rh;
    s.temp = temp;
    s.flags = flags;
    return s;
}

struct ChartCase {
    const char* name;
    archive::Sample sample;
    // Whether the chart shows temperature in Fahrenheit; it is passed to both directions of the
    // conversion.
    bool fahrenheit;
    float ppm, rh, temp;  // the chart point
    archive::Sample back; // what the point gives the archive again
};

class ChartPoints : public ::testing::TestWithParam<ChartCase> {};

// Turns a stored sample into chart floats and back. Flags are compared exactly and the values
// through sameReading.
TEST_P(ChartPoints, SampleToPointAndBack) {
    const ChartCase& c = GetParam();
    const archive::ChartValues v = archive::chartValues(c.sample, c.fahrenheit);
    EXPECT_FLOAT_EQ(v.ppm, c.ppm);
    EXPECT_FLOAT_EQ(v.rh, c.rh);
    EXPECT_FLOAT_EQ(v.temp, c.temp);
    archive::Sample back;
    // The reverse conversion starts from the row's expected point, not from v, so an error in one
    // direction cannot cancel an error in the other.
    archive::putChartValues(back, {c.ppm, c.rh, c.temp}, c.fahrenheit);
    EXPECT_EQ(back.flags, c.back.flags);
    EXPECT_TRUE(archive::sameReading(back, c.back))
        << back.co2 << ' ' << back.rh << ' ' << back.temp;
}

using namespace reading; // the flags, in the table below

// %RH is stored in tenths and temperature in hundredths of a degree Celsius, so 418 and 2345 draw
// as 41.8 and 23.45, and 2000 with ShownFahrenheit draws as 68. A flagged value is stored as 0 and
// drawn as the OverRange, UnderRange or NullValue value.
INSTANTIATE_TEST_SUITE_P(
    Reading, ChartPoints,
    ::testing::Values(
        ChartCase{"Values", sample(612, 418, 2345, 0), false, 612, 41.8f, 23.45f,
                  sample(612, 418, 2345, 0)},
        ChartCase{"Fahrenheit", sample(612, 418, 2000, ShownFahrenheit), true, 612, 41.8f, 68,
                  sample(612, 418, 2000, ShownFahrenheit)},
        ChartCase{"Co2OverRange", sample(0, 418, 2345, Co2Over), false, Over, 41.8f, 23.45f,
                  sample(0, 418, 2345, Co2Over)},
        ChartCase{"Co2Missing", sample(0, 418, 2345, Co2Missing), false, Null, 41.8f, 23.45f,
                  sample(0, 418, 2345, Co2Missing)},
        ChartCase{"RhMissing", sample(612, 0, 2345, RhMissing), false, 612, Null, 23.45f,
                  sample(612, 0, 2345, RhMissing)},
        ChartCase{"TempUnderRange", sample(612, 418, 0, TempUnder), false, 612, 41.8f, Under,
                  sample(612, 418, 0, TempUnder)},
        ChartCase{"TempMissing", sample(612, 418, 0, TempMissing), false, 612, 41.8f, Null,
                  sample(612, 418, 0, TempMissing)},
        // A chart has no over-range mark of its own for %RH and temperature: not drawn.
        ChartCase{"RhOverRangeNotDrawn", sample(612, 0, 2345, RhOver), false, 612, Null, 23.45f,
                  sample(612, 0, 2345, RhMissing)},
        ChartCase{"TempOverRangeNotDrawn", sample(612, 418, 0, TempOver), false, 612, 41.8f, Null,
                  sample(612, 418, 0, TempMissing)},
        ChartCase{"AllAbsent", sample(0, 0, 0, Co2Missing | RhMissing | TempMissing), false, Null,
                  Null, Null, sample(0, 0, 0, Co2Missing | RhMissing | TempMissing)}),
    caseName<ChartCase>);

struct PointCase {
    const char* name;
    float ppm, rh, temp;
    bool fahrenheit;
    archive::Sample sample;
};

class PointToSample : public ::testing::TestWithParam<PointCase> {};

// Tests only the chart-to-sample direction. The flags come from the reserved values and from where
// the number lies against the range.
TEST_P(PointToSample, MarksFromTheChartAndTheRange) {
    const PointCase& c = GetParam();
    archive::Sample x;
    archive::putChartValues(x, {c.ppm, c.rh, c.temp}, c.fahrenheit);
    EXPECT_EQ(x.flags, c.sample.flags);
    EXPECT_TRUE(archive::sameReading(x, c.sample)) << x.co2 << ' ' << x.rh << ' ' << x.temp;
}

// A CO2 of 95000 becomes Co2Over while 50000 stays a number, and a negative CO2 or the UnderRange
// value becomes Co2Missing. %RH below zero becomes RhOver, and NaN becomes RhMissing. In
// Fahrenheit, 104 is stored as 4000, which is 40.00 °C, while -21 and 212 get TempUnder and
// TempOver with ShownFahrenheit kept.
INSTANTIATE_TEST_SUITE_P(
    Reading, PointToSample,
    ::testing::Values(
        PointCase{"Co2BetweenTheMarksIsOver", 95000, 50, 20, false, sample(0, 500, 2000, Co2Over)},
        PointCase{"Co2AboveTheMeterIsANumber", 50000, 50, 20, false, sample(50000, 500, 2000, 0)},
        PointCase{"Co2UnderRangeMarkMissing", float(Under), 50, 20, false,
                  sample(0, 500, 2000, Co2Missing)},
        PointCase{"Co2NegativeMissing", -5, 50, 20, false, sample(0, 500, 2000, Co2Missing)},
        PointCase{"RhBelowZeroOver", 612, -5, 20, false, sample(612, 0, 2000, RhOver)},
        PointCase{"RhOverRangeMark", 612, float(Over), 20, false, sample(612, 0, 2000, RhOver)},
        PointCase{"RhNoReading", 612, 6553.5f, 20, false, sample(612, 0, 2000, RhMissing)},
        PointCase{"RhNotANumber", 612, float(NaN), 20, false, sample(612, 0, 2000, RhMissing)},
        PointCase{"TempAboveRange", 612, 50, 141, false, sample(612, 500, 0, TempOver)},
        PointCase{"TempBelowRange", 612, 50, -21, false, sample(612, 500, 0, TempUnder)},
        PointCase{"TempOverRangeMark", 612, 50, float(Over), false, sample(612, 500, 0, TempOver)},
        PointCase{"TempFahrenheitBelowRange", 612, 50, -21, true,
                  sample(612, 500, 0, TempUnder | ShownFahrenheit)},
        PointCase{"TempFahrenheitValue", 612, 50, 104, true,
                  sample(612, 500, 4000, ShownFahrenheit)},
        PointCase{"TempFahrenheitAboveRange", 612, 50, 212, true,
                  sample(612, 500, 0, TempOver | ShownFahrenheit)}),
    caseName<PointCase>);

// ---- table cells: the chart's files write them, tables read them back

struct CellCase {
    const char* name;
    double ppm, rh, temp; // chart values
    const char* line;     // the values of a file line
    // The floats a table reads back from those cells; a mark reads back as one of the reserved
    // values.
    float readPpm, readRh, readTemp;
};

class TableCells : public ::testing::TestWithParam<CellCase> {};

// Writes the three chart values as one file line and checks the exact text with its CRLF ending.
// It then splits out the cells and reads each back the way a table does.
TEST_P(TableCells, WrittenAndReadBack) {
    const CellCase& c = GetParam();
    // Room for three values at their widest, plus the separators and the line end.
    char buf[3 * TextLines::MaxValueChars + 8];
    // ',' is the separator and '.' the decimal point. As the rows' expected lines show, the line
    // starts with a separator.
    char* end = TextLines::writeValuesAndLineEnd(buf, ',', c.ppm, c.rh, c.temp, '.');
    const std::string line(buf, size_t(end - buf));
    EXPECT_EQ(line, std::string(c.line) + "\r\n");
    // The cells between the separators, read as a table's cells are.
    const TableToGraph::CellReader cells(TableToGraph::CellReader::Decimal::Point);
    std::vector<std::string> parts;
    // Starting at 1 skips the leading separator, so the first cell is the CO2 value.
    size_t from = 1;
    for (size_t at = line.find(',', from); at != std::string::npos; at = line.find(',', from)) {
        parts.push_back(line.substr(from, at - from));
        from = at + 1;
    }
    // The last cell stops two characters short of the end, leaving out the "\r\n".
    parts.push_back(line.substr(from, line.size() - 2 - from));
    ASSERT_EQ(parts.size(), 3u) << line;
    EXPECT_FLOAT_EQ(cells.isoValue(parts[0]), c.readPpm);
    EXPECT_FLOAT_EQ(cells.isoValue(parts[1]), c.readRh);
    EXPECT_FLOAT_EQ(cells.isoValue(parts[2]), c.readTemp);
    // value must read the temperature cell the same way isoValue does.
    EXPECT_FLOAT_EQ(cells.value(parts[2]), c.readTemp);
}

// Writing checks the range: CO2 below zero, temperature below its range and the temperature
// UnderRange value are all written " OL", while %RH below zero is written " -OL". Reading back, "
// OL" and "----" give NullValue and " -OL" gives UnderRange. A plain value keeps one decimal, as
// in 612.0.
INSTANTIATE_TEST_SUITE_P(
    Reading, TableCells,
    ::testing::Values(
        CellCase{"Values", 612, 41.8, 23.4, ",612.0,41.8,23.4", 612, 41.8f, 23.4f},
        CellCase{"Co2OverRange", Over, 41.8, 23.4, ", OL,41.8,23.4", Null, 41.8f, 23.4f},
        CellCase{"Co2BelowZeroWrittenOver", -1, 41.8, 23.4, ", OL,41.8,23.4", Null, 41.8f, 23.4f},
        CellCase{"RhOverRange", 612, 100.5, 23.4, ",612.0, OL,23.4", 612, Null, 23.4f},
        CellCase{"RhUnderRange", 612, -0.5, 23.4, ",612.0, -OL,23.4", 612, Under, 23.4f},
        CellCase{"RhNoReading", 612, Null, 23.4, ",612.0,----,23.4", 612, Null, 23.4f},
        CellCase{"TempOverRange", 612, 41.8, 150, ",612.0,41.8, OL", 612, 41.8f, Null},
        CellCase{"TempBelowRangeWrittenOver", 612, 41.8, -25, ",612.0,41.8, OL", 612, 41.8f, Null},
        CellCase{"TempUnderRangeMark", 612, 41.8, Under, ",612.0,41.8, OL", 612, 41.8f, Null},
        CellCase{"TempNoReading", 612, 41.8, Null, ",612.0,41.8,----", 612, 41.8f, Null}),
    caseName<CellCase>);

// ---- archived sample <-> the archive's own table line

struct LineCase {
    const char* name;
    archive::Sample sample;
    const char* values; // after the time
};

class ArchiveLines : public ::testing::TestWithParam<LineCase> {};

// Writes a sample as a line of the archive's own table with a UTC time and checks the text. It
// then imports the line again with readTable and expects back the same time, flags and values.
TEST_P(ArchiveLines, WrittenAndImportedAgain) {
    const LineCase& c = GetParam();
    // A UTC zone makes the time print with +00:00, so no zone offset shifts the expected text.
    archive::ZoneClock zone(QTimeZone::utc());
    archive::IsoTimes times(zone);
    archive::Sample x = c.sample;
    x.t = 1'710'408'413'000; // 2024-03-14T09:26:53Z
    std::string line;
    // The last argument says whether the sample is shown in Fahrenheit, taken from the sample's
    // own flag.
    archive::appendTableLine(line, times, x, ',', x.flags & ShownFahrenheit);
    EXPECT_EQ(line, std::string("2024-03-14T09:26:53+00:00,") + c.values + "\r\n");
    std::vector<archive::Sample> read;
    archive::TableRead status;
    archive::TableOptions options;
    // The import is given the same unit, so 68.0 in the line reads back as 2000 hundredths of a
    // degree Celsius.
    options.fahrenheit = x.flags & ShownFahrenheit;
    ASSERT_TRUE(archive::readTable(
        line, zone, options,
        [&](std::span<const archive::Sample> b) {
            read.insert(read.end(), b.begin(), b.end());
            return true;
        },
        &status));
    ASSERT_EQ(read.size(), 1u) << line;
    EXPECT_EQ(read[0].t, x.t);
    EXPECT_EQ(read[0].flags, x.flags) << line;
    EXPECT_TRUE(archive::sameReading(read[0], x)) << line;
}

// Values are written at the archive's scale: 418 as 41.8, 2345 as 23.45, and 2000 in Fahrenheit as
// 68.0. Over is " OL", temperature under is " -OL", and missing is "----".
INSTANTIATE_TEST_SUITE_P(
    Reading, ArchiveLines,
    ::testing::Values(LineCase{"Values", sample(612, 418, 2345, 0), "612,41.8,23.45"},
                      LineCase{"Fahrenheit", sample(612, 418, 2000, ShownFahrenheit),
                               "612,41.8,68.0"},
                      LineCase{"Co2Over", sample(0, 418, 2345, Co2Over), " OL,41.8,23.45"},
                      LineCase{"Co2Missing", sample(0, 418, 2345, Co2Missing), "----,41.8,23.45"},
                      LineCase{"RhOver", sample(612, 0, 2345, RhOver), "612, OL,23.45"},
                      LineCase{"RhMissing", sample(612, 0, 2345, RhMissing), "612,----,23.45"},
                      LineCase{"TempOver", sample(612, 418, 0, TempOver), "612,41.8, OL"},
                      LineCase{"TempUnder", sample(612, 418, 0, TempUnder), "612,41.8, -OL"},
                      LineCase{"TempMissing", sample(612, 418, 0, TempMissing), "612,41.8,----"}),
    caseName<LineCase>);

// ---- a JSON reading <-> an archived sample

struct JsonCase {
    const char* name;
    // The live readout; an empty optional means no value.
    Readout readout;
    const char* json; // after "time"
    archive::Sample sample;
};

class JsonReadings : public ::testing::TestWithParam<JsonCase> {};

// Builds a readout whose range bools each come from one flag bit, so the same flag constants
// describe the readout, the JSON and the sample.
Readout readoutOf(std::optional<double> co2, std::optional<double> rh, std::optional<double> t,
                  uint16_t flags = 0) {
    Readout r;
    r.co2Ppm = co2;
    r.humidityPercent = rh;
    r.temperatureCelsius = t;
    r.co2OverRange = flags & Co2Over;
    r.humidityOverRange = flags & RhOver;
    r.temperatureOverRange = flags & TempOver;
    r.temperatureUnderRange = flags & TempUnder;
    return r;
}

TEST_P(JsonReadings, ReadoutToJsonAndSample) {
    const JsonCase& c = GetParam();
    // 2026-03-14 09:26:53 UTC is the same moment as the 1'773'480'413'000 ms passed to
    // archiveSample below.
    const QDateTime time(QDate(2026, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
    // "time" is taken out first, so the rest of the object can be compared whole against the row's
    // JSON.
    QJsonObject o = readingJson(c.readout, time);
    EXPECT_EQ(o.take(QStringLiteral("time")).toString(),
              QStringLiteral("2026-03-14T09:26:53+00:00"));
    const QJsonObject want = QJsonDocument::fromJson(c.json).object();
    // An empty object means the row's JSON text did not parse, so the test stops before comparing.
    ASSERT_FALSE(want.isEmpty()) << c.json;
    EXPECT_EQ(o, want) << QJsonDocument(o).toJson().toStdString();
    // In the sample, 41.8 %RH and 23.4 °C are stored as 418 and 2340.
    const archive::Sample x = archiveSample(c.readout, 1'773'480'413'000);
    EXPECT_EQ(x.t, 1'773'480'413'000);
    EXPECT_EQ(x.flags, c.sample.flags);
    EXPECT_TRUE(archive::sameReading(x, c.sample)) << x.co2 << ' ' << x.rh << ' ' << x.temp;
    // The flags the JSON names are the sample's range flags.
    for (const reading::JsonFlag& f : reading::JsonFlags)
        EXPECT_EQ(o.value(QLatin1String(f.key)).toBool(), (x.flags & f.flag) != 0) << f.key;
    // rangeFlags gives only the four range bits of the readout. They must match the sample's flags
    // once its missing and unit bits are masked off.
    EXPECT_EQ(rangeFlags(c.readout), x.flags & (Co2Over | RhOver | TempOver | TempUnder));
}

// A value with no reading is null in the JSON and stored as 0 in the sample. A range flag, where
// set, is kept in place of a Missing flag: with CO2 over range only Co2Over is set, while the
// empty readout gets all three Missing flags.
INSTANTIATE_TEST_SUITE_P(
    Reading, JsonReadings,
    ::testing::Values(
        JsonCase{"Values", readoutOf(612, 41.8, 23.4),
                 R"({"co2":612,"humidity":41.8,"temperature":23.4,"co2_over_range":false,
                     "humidity_over_range":false,"temperature_over_range":false,
                     "temperature_under_range":false})",
                 sample(612, 418, 2340, 0)},
        JsonCase{"Co2OverRange", readoutOf({}, 41.8, 23.4, Co2Over),
                 R"({"co2":null,"humidity":41.8,"temperature":23.4,"co2_over_range":true,
                     "humidity_over_range":false,"temperature_over_range":false,
                     "temperature_under_range":false})",
                 sample(0, 418, 2340, Co2Over)},
        JsonCase{"RhOverRange", readoutOf(612, {}, 23.4, RhOver),
                 R"({"co2":612,"humidity":null,"temperature":23.4,"co2_over_range":false,
                     "humidity_over_range":true,"temperature_over_range":false,
                     "temperature_under_range":false})",
                 sample(612, 0, 2340, RhOver)},
        JsonCase{"TempUnderRange", readoutOf(612, 41.8, {}, TempUnder),
                 R"({"co2":612,"humidity":41.8,"temperature":null,"co2_over_range":false,
                     "humidity_over_range":false,"temperature_over_range":false,
                     "temperature_under_range":true})",
                 sample(612, 418, 0, TempUnder)},
        JsonCase{"TempOverRange", readoutOf(612, 41.8, {}, TempOver),
                 R"({"co2":612,"humidity":41.8,"temperature":null,"co2_over_range":false,
                     "humidity_over_range":false,"temperature_over_range":true,
                     "temperature_under_range":false})",
                 sample(612, 418, 0, TempOver)},
        JsonCase{"NothingThere", readoutOf({}, {}, {}),
                 R"({"co2":null,"humidity":null,"temperature":null,"co2_over_range":false,
                     "humidity_over_range":false,"temperature_over_range":false,
                     "temperature_under_range":false})",
                 sample(0, 0, 0, Co2Missing | RhMissing | TempMissing)}),
    caseName<JsonCase>);

} // namespace
