// The air quality figures on small series worked out by hand: extremes and their times, mean,
// median and 95th percentile, what is left out, time above each level and the longest stretch,
// breaks in time, a stretch across midnight, and the day-by-day rows.
#include "report/AirQuality.h"
#include "report/ReportSource.h"
#include "report/ReportTexts.h"
#include "report/Thresholds.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace report;

namespace {
// Times in these tests are fractional days on this scale, so int(Day) is the day number the daily
// rows carry, and adding 8.0 / 24 to Day gives 08:00.
constexpr double Day = 46091; // 2026-03-10, as whole days since 1899-12-30
// One minute as a fraction of a day; adding k * Minute moves a time k minutes on.
constexpr double Minute = 1.0 / 1440.0;
// These are marks as classify treats them below. Null is a missing reading and Over is an
// over-range one for every quantity, and -Null is over range too. Series can therefore hold
// left-out readings among valid ones.
constexpr float Null = 99999.0f, Over = 90000.0f;

// Samples at the given minutes after 08:00 of Day.
Series at(std::vector<double> minutes, std::vector<float> co2, std::vector<float> rh = {},
          std::vector<float> temperature = {}) {
    Series s;
    // Value lists shorter than minutes are padded with 500 ppm, 50 %RH and 20 degrees, so a case
    // gives only the quantities it checks; at({0, 1}, {700}) gives CO2 700 and then 500.
    for (size_t i = 0; i < minutes.size(); ++i)
        s.append(Day + 8.0 / 24 + minutes[i] * Minute, i < co2.size() ? co2[i] : 500.0f,
                 i < rh.size() ? rh[i] : 50.0f, i < temperature.size() ? temperature[i] : 20.0f);
    return s;
}
// The time at() gives a sample at this minute, so expected times can be written as t(minute); t(14
// * 60) is 22:00 of Day.
double t(double minutes) {
    return Day + 8.0 / 24 + minutes * Minute;
}
} // namespace

// The cases mark each range's bounds. CO2 is valid from 0 to 40000 ppm inclusive, RH from 0 to 100
// and temperature from -20 to 140, and anything just outside is over range. 99999 and NaN count as
// missing, and the logger's 0xFFFF values count as no reading.
TEST(AirQuality, ReadingsAreClassifiedByTheProgramsMarks) {
    const struct {
        Quantity q;
        float value;
        Reading is;
    } cases[] = {
        {Co2, 412, Reading::Valid},
        {Co2, 0, Reading::Valid},
        {Co2, 40000, Reading::Valid},
        {Co2, 40001, Reading::OverRange},
        {Co2, 90000, Reading::OverRange}, // the logger's and the recording's over-range mark
        {Co2, -1, Reading::OverRange},
        {Co2, -99999, Reading::OverRange}, // a table's " -OL"
        {Co2, 99999, Reading::Missing},    // the chart's null value
        {Co2, std::numeric_limits<float>::quiet_NaN(), Reading::Missing},
        {Rh, 100, Reading::Valid},
        {Rh, 100.1f, Reading::OverRange},
        {Rh, -0.1f, Reading::OverRange},
        {Rh, 6553.5f, Reading::NoReading}, // 0xFFFF from the logger
        {Rh, 90000, Reading::OverRange},
        {Rh, 99999, Reading::Missing},
        {Temperature, -20, Reading::Valid},
        {Temperature, 140, Reading::Valid},
        {Temperature, 140.1f, Reading::OverRange},
        {Temperature, -20.1f, Reading::OverRange},
        {Temperature, 11828.3f, Reading::NoReading}, // 0xFFFF in a degrees F data set
        {Temperature, 90000, Reading::OverRange},
    };
    // Quantity and value are streamed so that a failing case can be told from the others.
    for (const auto& c : cases)
        EXPECT_EQ(classify(c.q, c.value), c.is) << int(c.q) << " " << c.value;
}

// Each case's spacings are sorted and the middle one is taken. Spacings of 2, 2.5 and 2 s sort to
// 2, 2, 2.5 and give 2. Spacings of 60, 60 and 3480 s give 60, so a single break does not pull it
// up. Spacings of 0.4 s come out as one second, and fewer than two times, or times that never
// differ, give 0.
TEST(AirQuality, TypicalIntervalIsTheMedianSpacingInWholeSeconds) {
    const double s = 1.0 / 86400;
    const struct {
        std::vector<double> times;
        double seconds;
    } cases[] = {
        {{}, 0},
        {{Day}, 0},
        {{Day, Day, Day}, 0},                                     // no two times differ
        {{Day, Day + 2 * s, Day + 4.5 * s, Day + 6.5 * s}, 2},    // poll ticks: 2, 2.5, 2 s
        {{Day, Day + 60 * s, Day + 120 * s, Day + 3600 * s}, 60}, // one break does not count
        {{Day, Day + 0.4 * s, Day + 0.8 * s}, 1},                 // at least a second
    };
    // The case's count of times identifies a failure, since these cases carry no name.
    for (const auto& c : cases)
        EXPECT_EQ(typicalIntervalSeconds(c.times), c.seconds) << c.times.size();
}

// Each case gives a series, the CO2 levels asked for and the figures worked out by hand. A reading
// counts for the time until the next one, or for its interval when it is the last or a break
// follows it. A level's share is its seconds above divided by the recorded seconds.
TEST(AirQuality, FiguresOfSmallSeries) {
    struct Case {
        const char* name;
        Series series;
        std::vector<double> levels;
        // CO2: readings, min and its time, max and its time, mean, median, 95th percentile
        int readings;
        double min, minAt, max, maxAt, mean, median, p95;
        // per level: seconds above, share, longest stretch, its start and its end
        std::vector<std::array<double, 5>> above;
        int gaps;
    };
    std::vector<Case> cases;
    // Five readings a minute apart count 60 s each, 300 s in all. The mean is 3200 / 5 = 640, and
    // sorted 500, 500, 600, 800, 800 give a median of 600. Only minutes 1 and 2 exceed 700: 120 s,
    // a share of 120 / 300 = 0.4, from t(1) to the end of minute 2 at t(3).
    cases.push_back({"ties keep the earliest extreme; 800 is not above 800",
                     at({0, 1, 2, 3, 4}, {500, 800, 800, 500, 600}),
                     {700, 800},
                     5,
                     500,
                     t(0),
                     800,
                     t(1),
                     640,
                     600,
                     800, // p95: rank ceil(4.75) = 5
                     {{120, 0.4, 120, t(1), t(3)}, {0, 0, 0, 0, 0}},
                     0});
    // Sorted 400, 410, 420, 430 give a median of (410 + 420) / 2 = 415, and the mean 1660 / 4 is
    // also 415. No levels are asked for, so there are no level rows.
    cases.push_back({"an even count: the median is the mean of the two middle readings",
                     at({0, 1, 2, 3}, {430, 400, 420, 410}),
                     {},
                     4,
                     400,
                     t(1),
                     430,
                     t(0),
                     415,
                     415,
                     430, // p95: rank ceil(3.8) = 4
                     {},
                     0});
    // Spacings of 60, 60, 480 and 60 s give a typical 60 s, and the reading at minute 2 counts
    // only its own 60 s because a break follows it. All 300 s are above 1000, but the longest
    // stretch is the first, 180 s ending at t(3), against 120 s after the break. The mean is 6200
    // / 5 = 1240.
    cases.push_back({"a break in time ends a stretch",
                     at({0, 1, 2, 10, 11}, {1200, 1200, 1200, 1300, 1300}),
                     {1000},
                     5,
                     1200,
                     t(0),
                     1300,
                     t(10),
                     1240,
                     1200,
                     1300,
                     {{300, 1.0, 180, t(0), t(3)}},
                     1});
    // The stretches at minutes 0 to 1 and 3 to 4 are each 120 s, and the first one is reported.
    // 240 of 360 s are above, a share of 4 / 6, and the mean is 6200 / 6. Sorted 900, 900, 1100,
    // 1100, 1100, 1100 give a median of 1100, and the rank ceil(5.7) = 6 gives a p95 of 1100.
    cases.push_back({"the first of equal longest stretches is given",
                     at({0, 1, 2, 3, 4, 5}, {1100, 1100, 900, 1100, 1100, 900}),
                     {1000},
                     6,
                     900,
                     t(2),
                     1100,
                     t(0),
                     1033.3333333333333,
                     1100,
                     1100,
                     {{240, 4.0 / 6, 120, t(0), t(2)}},
                     0});
    {
        // Every 2 s.
        Series s = at({0, 1.0 / 30, 2.0 / 30}, {2500, 2600, 2700});
        // This is the data set's interval run from sample 0: each reading counts for 2 s, so the
        // three give 6 s.
        s.intervals = {{0, 2}};
        // last is the time of the last reading and end is 2 s after it, where every stretch ends.
        const double last = t(2.0 / 30), end = t(3.0 / 30);
        // The mean and median are 2600, and the p95 at rank ceil(2.85) = 3 is 2700. Every reading
        // passes each level, so all three level rows read the same.
        cases.push_back({"everything above every level",
                         s,
                         {1000, 1400, 2000},
                         3,
                         2500,
                         t(0),
                         2700,
                         last,
                         2600,
                         2600,
                         2700,
                         {{6, 1, 6, t(0), end}, {6, 1, 6, t(0), end}, {6, 1, 6, t(0), end}},
                         0});
    }
    {
        // Two data sets: three readings a minute apart, then two 10 s apart an hour later.
        Series s = at({0, 1, 2, 60, 60 + 1.0 / 6}, {1100, 1100, 1100, 1100, 1100});
        // Samples 0 to 2 count 60 s each and samples 3 and 4 count 10 s each, giving 180 + 20 =
        // 200 s above 1000. The hour between them is a break, so the longest stretch is the first,
        // 180 s. With all readings equal, the minimum and maximum both take the earliest time.
        s.intervals = {{0, 60}, {3, 10}};
        cases.push_back({"each data set's readings stand for its interval",
                         s,
                         {1000},
                         5,
                         1100,
                         t(0),
                         1100,
                         t(0),
                         1100,
                         1100,
                         1100,
                         {{200, 1, 180, t(0), t(3)}},
                         1});
    }
    // Only 1100, 1200 and 1300 are readings, each counting 60 s, so 180 s are recorded and all of
    // it is above. The left-out readings between them cut three 60 s stretches, and the first is
    // reported. They add no break in time, so gaps stays 0. The mean is 3600 / 3 = 1200.
    cases.push_back({"a reading left out ends a stretch and counts for no time",
                     at({0, 1, 2, 3, 4}, {1100, Over, 1200, Null, 1300}),
                     {1000},
                     3,
                     1100,
                     t(0),
                     1300,
                     t(4),
                     1200,
                     1200,
                     1300,
                     {{180, 1, 60, t(0), t(1)}},
                     0});
    {
        // Every 30 s from 22:02: the stretch of the last three readings, from 22:02:30, ends
        // at 22:04:00, when the reading of 22:03:30 ends.
        Series s =
            at({14 * 60 + 2, 14 * 60 + 2.5, 14 * 60 + 3, 14 * 60 + 3.5}, {900, 1500, 1600, 1500});
        // This is a 30 s data set, so the last reading ends 30 s after 22:03:30.
        s.intervals = {{0, 30}};
        // The last three readings are above: 90 of 120 s, a share of 0.75. The mean is 5500 / 4 =
        // 1375. Sorted 900, 1500, 1500, 1600 give a median of 1500 and, at rank ceil(3.8) = 4, a
        // p95 of 1600.
        cases.push_back({"a stretch ends when its last reading does",
                         s,
                         {1000},
                         4,
                         900,
                         t(14 * 60 + 2),
                         1600,
                         t(14 * 60 + 3),
                         1375,
                         1500,
                         1600,
                         {{90, 0.75, 90, t(14 * 60 + 2.5), t(14 * 60 + 4)}},
                         0});
    }
    {
        // A lone time has no spacing, so the typical interval is 0 and the reading counts for no
        // time. Every level figure is 0, the stretch times included, while the CO2 figures are
        // those of the one reading.
        Series s = at({0}, {700});
        cases.push_back({"one sample: no interval to count time with",
                         s,
                         {500},
                         1,
                         700,
                         t(0),
                         700,
                         t(0),
                         700,
                         700,
                         700,
                         {{0, 0, 0, 0, 0}},
                         0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = computeFigures(c.series, c.levels);
        const QuantityFigures& q = f.quantities[Co2];
        EXPECT_EQ(q.readings, c.readings);
        EXPECT_DOUBLE_EQ(q.minimum, c.min);
        EXPECT_DOUBLE_EQ(q.minimumTime, c.minAt);
        EXPECT_DOUBLE_EQ(q.maximum, c.max);
        EXPECT_DOUBLE_EQ(q.maximumTime, c.maxAt);
        // The mean is compared within 1e-9 because 6200 / 6 has no exact double; the other figures
        // must match to a few units in the last place.
        EXPECT_NEAR(q.mean, c.mean, 1e-9);
        EXPECT_DOUBLE_EQ(q.median, c.median);
        EXPECT_DOUBLE_EQ(q.percentile95, c.p95);
        EXPECT_EQ(f.gaps, c.gaps);
        // This is an ASSERT so that the indexing below never runs past the level rows.
        ASSERT_EQ(f.levels.size(), c.above.size());
        for (size_t k = 0; k < c.above.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(f.levels[k].secondsAbove, c.above[k][0], 1e-9);
            EXPECT_NEAR(f.levels[k].share, c.above[k][1], 1e-12);
            EXPECT_NEAR(f.levels[k].longestSeconds, c.above[k][2], 1e-9);
            EXPECT_DOUBLE_EQ(f.levels[k].longestFrom, c.above[k][3]);
            EXPECT_DOUBLE_EQ(f.levels[k].longestTo, c.above[k][4]);
        }
    }
}

// CO2 keeps 900, 1100 and 1200; Over and -Null are over range and Null is missing. RH keeps 50, 40
// and 45, giving a mean and median of 45 and a minimum of 40 at t(3). Temperature keeps 20 and 21,
// giving a median of 20.5; its other four are one no reading and three over range (150, -25 and
// Over).
TEST(AirQuality, WhatIsLeftOutIsCountedPerQuantity) {
    const Series s = at({0, 1, 2, 3, 4, 5}, {900, Over, 1100, Null, 1200, -Null},
                        {50, 6553.5f, 101, 40, Null, 45}, {20, 11828.3f, 150, -25, Over, 21});
    const Figures f = computeFigures(s, std::vector<double>{1000});
    const QuantityFigures& co2 = f.quantities[Co2];
    EXPECT_EQ(co2.readings, 3);
    EXPECT_EQ(co2.overRange, 2);
    EXPECT_EQ(co2.noReading, 0);
    EXPECT_EQ(co2.missing, 1);
    const QuantityFigures& rh = f.quantities[Rh];
    EXPECT_EQ(rh.readings, 3);
    EXPECT_EQ(rh.overRange, 1);
    EXPECT_EQ(rh.noReading, 1);
    EXPECT_EQ(rh.missing, 1);
    EXPECT_DOUBLE_EQ(rh.minimum, 40);
    EXPECT_DOUBLE_EQ(rh.minimumTime, t(3));
    EXPECT_DOUBLE_EQ(rh.maximum, 50);
    EXPECT_DOUBLE_EQ(rh.mean, 45);
    EXPECT_DOUBLE_EQ(rh.median, 45);
    const QuantityFigures& temp = f.quantities[Temperature];
    EXPECT_EQ(temp.readings, 2);
    EXPECT_EQ(temp.overRange, 3);
    EXPECT_EQ(temp.noReading, 1);
    EXPECT_EQ(temp.missing, 0);
    EXPECT_DOUBLE_EQ(temp.median, 20.5);
    EXPECT_DOUBLE_EQ(temp.percentile95, 21); // rank ceil(1.9) = 2
    // Recorded time: the three CO2 readings a minute each; 1100 and 1200 are above 1000 but
    // apart (a missing sample between them).
    EXPECT_DOUBLE_EQ(f.recordedSeconds, 180);
    // 1100 at t(2) and 1200 at t(4) each count 60 s. The reading between them is left out, so the
    // longest stretch is a single 60 s from t(2).
    EXPECT_DOUBLE_EQ(f.levels[0].secondsAbove, 120);
    EXPECT_DOUBLE_EQ(f.levels[0].longestSeconds, 60);
    EXPECT_DOUBLE_EQ(f.levels[0].longestFrom, t(2));
}

// The four readings above 1000 from 23:58 form one 240 s stretch ending at 00:02, yet the day rows
// split it. 23:58 and 23:59 give Day two readings, a mean of 1550 and 120 s above. 00:00 to 00:02
// give the next day three readings, a mean of 3900 / 3 = 1300, 180 s recorded and 120 s above,
// with its maximum at the first 1500.
TEST(AirQuality, AStretchAcrossMidnightIsOneStretchAndTwoDays) {
    // 23:58 to 00:02, a minute apart.
    Series s;
    const float co2[] = {1500, 1600, 1500, 1500, 900};
    // Sample i is placed at minute 23 * 60 + 58 + i of Day, so i = 2 gives minute 1440, midnight
    // of the next day.
    for (int i = 0; i < 5; ++i)
        s.append(Day + (23 * 60 + 58 + i) / 1440.0, co2[i], 50, 20);
    const Figures f = computeFigures(s, std::vector<double>{1000});
    EXPECT_DOUBLE_EQ(f.levels[0].longestSeconds, 240);
    EXPECT_DOUBLE_EQ(f.levels[0].longestFrom, s.time[0]);
    EXPECT_DOUBLE_EQ(f.levels[0].longestTo, s.time[3] + Minute); // 00:02, its end
    ASSERT_EQ(f.days.size(), 2u);
    EXPECT_EQ(f.days[0].day, int(Day));
    EXPECT_EQ(f.days[0].readings, 2);
    EXPECT_DOUBLE_EQ(f.days[0].mean, 1550);
    EXPECT_DOUBLE_EQ(f.days[0].maximum, 1600);
    EXPECT_DOUBLE_EQ(f.days[0].maximumTime, s.time[1]);
    EXPECT_DOUBLE_EQ(f.days[0].secondsAbove, 120);
    EXPECT_DOUBLE_EQ(f.days[0].recordedSeconds, 120);
    EXPECT_EQ(f.days[1].day, int(Day) + 1);
    EXPECT_EQ(f.days[1].readings, 3);
    EXPECT_DOUBLE_EQ(f.days[1].mean, 1300);
    EXPECT_DOUBLE_EQ(f.days[1].maximum, 1500);
    EXPECT_DOUBLE_EQ(f.days[1].maximumTime, s.time[2]);
    EXPECT_DOUBLE_EQ(f.days[1].secondsAbove, 120);
    EXPECT_DOUBLE_EQ(f.days[1].recordedSeconds, 180);
}

// The step from minute 11 back to minute 0 counts as a break, yet every reading is kept: four
// readings, one gap, and a period from t(0) to t(11).
TEST(AirQuality, TimesOutOfOrderOrFarOffStillGiveThePeriod) {
    // The meter's clock set back during a recording: the period runs from the earliest to the
    // latest sample, and the step back is a break.
    const Series back = at({10, 11, 0, 1}, {500, 600, 700, 800});
    const Figures f = computeFigures(back, std::vector<double>{});
    EXPECT_DOUBLE_EQ(f.first, t(0));
    EXPECT_DOUBLE_EQ(f.last, t(11));
    EXPECT_EQ(f.gaps, 1);
    EXPECT_EQ(f.quantities[Co2].readings, 4);

    // A date far beyond any calendar is a day of its own, not a wrapped-round day number.
    Series far = at({0}, {700});
    // A time of 1e300 days fits no int day number; the test asks only that it lands in a second
    // row, on a later day than Day, and stays the period's end.
    far.append(1e300, 800, 50, 20);
    const Figures g = computeFigures(far, std::vector<double>{});
    ASSERT_EQ(g.days.size(), 2u);
    EXPECT_EQ(g.days[0].day, int(Day));
    EXPECT_GT(g.days[1].day, int(Day));
    EXPECT_DOUBLE_EQ(g.last, 1e300);
}

// With no samples every count and time is 0 and there are no day rows. Each level asked for still
// has its row, carrying its level, with a share of 0 even though no time was recorded.
TEST(AirQuality, AnEmptySeriesHasNoFigures) {
    const Figures f = computeFigures(Series(), std::vector<double>{1000, 2000});
    EXPECT_EQ(f.samples, 0u);
    EXPECT_EQ(f.recordedSeconds, 0);
    for (const QuantityFigures& q : f.quantities) {
        EXPECT_EQ(q.readings, 0);
        EXPECT_EQ(q.overRange + q.noReading + q.missing, 0);
    }
    ASSERT_EQ(f.levels.size(), 2u);
    EXPECT_EQ(f.levels[1].level, 2000);
    EXPECT_EQ(f.levels[1].secondsAbove, 0);
    EXPECT_EQ(f.levels[1].share, 0);
    EXPECT_TRUE(f.days.empty());
}

// The EN 16798 levels are an outdoor level plus 550, 800 and 1350 ppm, so 450 gives 1000, 1250 and
// 1800. The defaults 970, 1220 and 1770 are those of 420 ppm, as the preset asked with 420 below
// also shows. Custom levels come back sorted.
TEST(AirQuality, LevelSchemesSayWhatTheyUse) {
    EXPECT_EQ(defaultScheme().levels, (std::vector<double>{1000, 1400, 2000}));
    EXPECT_EQ(defaultScheme().description(), "Default levels: 1000, 1400 and 2000 ppm");
    EXPECT_EQ(healthScheme().levels, (std::vector<double>{1000, 2000}));
    EXPECT_EQ(healthScheme().description(), "Health guidance: 1000 and 2000 ppm");
    // Without an outdoor level, the one default every figure takes.
    EXPECT_EQ(en16798Scheme().levels, (std::vector<double>{970, 1220, 1770}));
    EXPECT_EQ(en16798Scheme(450).levels, (std::vector<double>{1000, 1250, 1800}));
    EXPECT_EQ(en16798Scheme(450).description(),
              "EN 16798-1 categories I, II and III: CO2 550, 800 and 1350 ppm above the outdoor "
              "air of 450 ppm, that is 1000, 1250 and 1800 ppm");
    EXPECT_EQ(en16798Scheme().levelName(1), "above 1220 ppm (category II)");
    EXPECT_EQ(customScheme({1500, 800}).levels, (std::vector<double>{800, 1500}));
    EXPECT_EQ(customScheme({800}).description(), "Levels set by the user: 800 ppm");
    EXPECT_EQ(healthScheme().levelName(0), "above 1000 ppm");

    const struct {
        const char* text;
        std::vector<double> levels; // empty: refused
    } cases[] = {
        {"800,1200", {800, 1200}},
        {"1500 800", {800, 1500}},
        {" 1000 ; 2000 ", {1000, 2000}},
        {"", {}},
        {"abc", {}},
        {"0", {}},
        {"40001", {}},
        {"800,800", {}},
        {"1.5", {}},
        {"1,2,3,4,5,6,7", {}},
        {"1,2,3,4,5,6", {1, 2, 3, 4, 5, 6}},
    };
    // Levels may be split by commas, blanks or semicolons and come back sorted. The cases refuse
    // an empty or non-numeric text, 0, 40001 (above the CO2 range), a repeated level, a fraction
    // and seven levels, while six are taken.
    for (const auto& c : cases) {
        const auto levels = parseLevels(QString::fromLatin1(c.text));
        // A refused text must give a message, and an accepted one dereferences to the sorted
        // levels.
        if (c.levels.empty()) {
            ASSERT_FALSE(levels) << c.text;
            EXPECT_FALSE(levels.message().isEmpty()) << c.text;
        } else {
            ASSERT_TRUE(levels) << c.text << ": " << levels.message().toStdString();
            EXPECT_EQ(*levels, c.levels) << c.text;
        }
    }
    // A preset is looked up by name with the outdoor level, and an unknown name gives nothing.
    EXPECT_EQ(presetScheme("en16798", 420)->levels, (std::vector<double>{970, 1220, 1770}));
    EXPECT_FALSE(presetScheme("who", 400));
}

// durationText rounds seconds to whole minutes and writes hours:minutes. 5430 s is 90.5 minutes,
// rounded up to 1:31; 29 s gives 0:00 and 30 s gives 0:01; 90000 s is 25:00, with hours not
// wrapped at a day. Shares are percentages with one decimal, CO2 is whole ppm, and RH and
// temperature have one decimal. Firmware numbers are hundredths, and a negative one gives no text.
TEST(AirQuality, TextForms) {
    EXPECT_EQ(durationText(5430), "1:31");
    EXPECT_EQ(durationText(0), "0:00");
    EXPECT_EQ(durationText(29), "0:00");
    EXPECT_EQ(durationText(30), "0:01");
    EXPECT_EQ(durationText(90000), "25:00");
    EXPECT_EQ(shareText(0.215), "21.5 %");
    EXPECT_EQ(shareText(1), "100.0 %");
    EXPECT_EQ(valueText(Co2, 1066.6), "1067");
    EXPECT_EQ(valueText(Rh, 45.24), "45.2");
    EXPECT_EQ(valueText(Temperature, -3.04), "-3.0");
    EXPECT_EQ(firmwareText(123), "1.23");
    EXPECT_EQ(firmwareText(5), "0.05");
    EXPECT_EQ(firmwareText(-1), "");
}

TEST(AirQuality, SourcesOfDataSetsAndCharts) {
    // Two data sets of the store: 2 samples in degrees C every 10 s, 1 in degrees F every 60 s.
    DataSetStore store;
    // Each per-set list has one entry per data set; the first set starts at minute 0 and the
    // second at minute 100.
    store.startTime = {t(0), t(100)};
    store.interval = {10, 60};
    store.sampleCount = {2, 1};
    store.temperatureUnit = {0, 1};
    store.co2Offset = {0, 0};
    store.rhOffset = {0, 0};
    store.temperatureOffset = {0, 0};
    store.headerOffset = {2816, 2852};
    store.endOffset = {2851, 2879};
    // There are three values per sample: CO2, RH and temperature. The first data set's two samples
    // are 500, 40, 20 and 600, 41, 21, and the second set's one sample is 700, 42, 68 in degrees
    // F. times has one entry per value.
    store.values = {500, 40, 20, 600, 41, 21, 700, 42, 68};
    store.times = {
        t(0),   t(0),   t(0),  t(0) + 10.0 / 86400, t(0) + 10.0 / 86400, t(0) + 10.0 / 86400,
        t(100), t(100), t(100)};
    store.firmwareVersion = 123;

    // With data sets in both units, everything is converted to Celsius: 68 F becomes (68 - 32) * 5
    // / 9 = 20. The second data set's interval run starts at its first sample in the joined
    // series, index 2, with 60 s.
    const ReportSource both = sourceOfDataSets(store, std::vector<int>{0, 1}, "a.732");
    EXPECT_EQ(both.meterFirmware, "1.23");
    EXPECT_TRUE(both.convertedToCelsius);
    EXPECT_EQ(both.unit, TemperatureUnit::Celsius);
    ASSERT_EQ(both.series.size(), 3u);
    EXPECT_FLOAT_EQ(both.series.temperature[2], 20); // 68 F
    EXPECT_EQ(both.series.co2[1], 600);
    EXPECT_EQ(both.series.intervals.size(), 2u);
    EXPECT_EQ(both.series.intervals[1].first, 2u);
    EXPECT_EQ(both.series.intervals[1].seconds, 60);
    ASSERT_EQ(both.dataSets.size(), 2u);
    EXPECT_EQ(both.dataSets[1][0], "2");
    EXPECT_EQ(both.dataSets[1][5], "F");

    // Index 7 names no data set in this two-set store and adds no samples. Only data set 1 is
    // read, all in degrees F, so nothing is converted and 68 stays.
    const ReportSource second = sourceOfDataSets(store, std::vector<int>{1, 7}, "a.732");
    EXPECT_FALSE(second.convertedToCelsius);
    EXPECT_EQ(second.unit, TemperatureUnit::Fahrenheit);
    ASSERT_EQ(second.series.size(), 1u);
    EXPECT_FLOAT_EQ(second.series.temperature[0], 68);

    // A chart: points after the first one never written (X 0) are not readings, nor are
    // points of a damaged file whose X is no date.
    const double inf = std::numeric_limits<double>::infinity();
    // Of these X values only t(0) and t(1) become samples. NaN, infinity, -3 and 1e300 are no
    // date, and the 0 ends the written points, so t(3) after it is dropped as well.
    const std::vector<double> x = {t(0), std::nan(""), inf, -3, 1e300, t(1), 0, t(3)};
    const std::vector<float> ppm = {400, 1, 2, 3, 4, 410, 420, 430}, rh = {40, 1, 2, 3, 4, 41};
    // Temperature is given empty, so every sample gets the Null mark; RH is shorter than X but
    // covers both kept points.
    const ReportSource chart = sourceOfChart({x, ppm, rh, {}}, "c.ghf", 60);
    ASSERT_EQ(chart.series.size(), 2u);
    EXPECT_EQ(chart.series.co2[1], 410);
    EXPECT_EQ(chart.series.rh[1], 41);
    EXPECT_EQ(chart.series.temperature[1], Null); // a subset the chart does not hold
    EXPECT_EQ(chart.series.intervals.size(), 1u);
    EXPECT_EQ(chart.unit, TemperatureUnit::Unknown);
}

// The median and the 95th percentile are counted in bounded memory over two walks; they are
// the very readings a sort of all of them gives, whatever the readings are.
TEST(AirQuality, MedianAndPercentileAreThoseOfTheSortedReadings) {
    // A fixed seed makes the random series the same on every run.
    std::mt19937 random(11);
    // Samples are a second apart, and temperature is value / 50 - 10. CO2 up to 7500 ppm gives a
    // valid temperature and higher ones an over-range one, so the temperature figures are checked
    // over a different set of readings; 412 ppm gives -1.76 degrees.
    const auto make = [&](size_t n, auto value) {
        Series s;
        for (size_t i = 0; i < n; ++i)
            s.append(Day + double(i) / 86400, value(i), 50, value(i) / 50 - 10);
        return s;
    };
    std::uniform_real_distribution<float> anyPpm(0, 40000), anyTenth(-20, 140);
    std::uniform_int_distribution<int> wholePpm(380, 420);
    // The counts mix odd and even sizes, and the last case puts Over or Null, alternating, at
    // every third sample.
    const std::vector<std::pair<const char*, Series>> cases = {
        {"whole ppm, many alike", make(100001, [&](size_t) { return float(wholePpm(random)); })},
        {"any value in the range", make(50000, [&](size_t) { return anyPpm(random); })},
        {"one value only", make(70000, [](size_t) { return 412.0f; })},
        {"tenths across zero and minus zero",
         make(40000,
              [&](size_t i) {
                  // Every seventh value is minus zero and the rest are rounded to tenths. As CO2,
                  // the negative ones are over range and left out.
                  return i % 7 == 0 ? -0.0f : std::round(anyTenth(random) * 10) / 10;
              })},
        {"two readings", make(2, [](size_t i) { return i ? 500.5f : 499.5f; })},
        {"left-out readings among them",
         make(30001, [&](size_t i) { return i % 3 ? anyPpm(random) : (i % 2 ? Null : Over); })},
    };
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        const Figures f = computeFigures(s, std::vector<double>{});
        for (Quantity q : {Co2, Temperature}) {
            std::vector<float> valid;
            for (float v : s.values(q))
                if (classify(q, v) == Reading::Valid) valid.push_back(v + 0.0f);
            std::sort(valid.begin(), valid.end());
            const size_t n = valid.size();
            ASSERT_EQ(f.quantities[q].readings, int(n));
            if (n == 0) continue;
            // The reference median is the middle reading for an odd count and the mean of the two
            // middle ones for an even count; the two readings 499.5 and 500.5 give 500.
            const double median =
                n % 2 ? valid[n / 2] : (double(valid[n / 2 - 1]) + double(valid[n / 2])) / 2;
            // The rank is one-based ceil(0.95 n), at least 1; n = 2 gives ceil(1.9) = 2, the
            // larger reading. The comparison is exact, so the 95th percentile must be a reading
            // itself.
            const size_t rank = size_t(std::ceil(0.95 * double(n)));
            EXPECT_EQ(f.quantities[q].median, median) << int(q);
            EXPECT_EQ(f.quantities[q].percentile95, valid[std::max<size_t>(rank, 1) - 1]) << int(q);
            EXPECT_EQ(f.quantities[q].minimum, valid.front()) << int(q);
            EXPECT_EQ(f.quantities[q].maximum, valid.back()) << int(q);
            // A median of zero must come out as plus zero even when minus-zero readings are among
            // the middle ones.
            EXPECT_FALSE(std::signbit(f.quantities[q].median) && f.quantities[q].median == 0);
        }
    }
}

// Readings walked from their source twice give the figures of the same readings held in
// memory; a source that fails its walk gives none, and says why.
TEST(AirQuality, WalkedReadingsGiveTheFiguresOfTheSeries) {
    // Minute 4 is absent, which makes a break before sample 4, and Over at minute 6 is left out.
    const Series s = at({0, 1, 2, 3, 5, 6, 7}, {900, 1100, 1200, 800, 1300, Over, 1250});
    const std::vector<double> levels{1000};
    // Counts the passes computeFigures makes over the readings.
    int walks = 0;
    std::vector<SampleStep> steps;
    // Wraps the series' own walk so that each pass is counted.
    const SampleWalk walk = [&](const SampleVisitor& visit) {
        ++walks;
        return walkOf(s)(visit);
    };
    const core::Result<Figures> walked =
        computeFigures(walk, levels, {}, [&](const SampleStep& step) { steps.push_back(step); });
    ASSERT_TRUE(walked);
    EXPECT_EQ(walks, 2);
    const Figures held = computeFigures(s, levels);
    EXPECT_EQ(walked->quantities[Co2].median, held.quantities[Co2].median);
    EXPECT_EQ(walked->levels[0].longestSeconds, held.levels[0].longestSeconds);
    // The missing minute 4 is the one break, and spacings of 60 s make the typical interval 60.
    EXPECT_EQ(walked->gaps, 1);
    EXPECT_EQ(walked->typicalInterval, 60);
    ASSERT_EQ(steps.size(), s.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].time, s.time[i]);
        EXPECT_EQ(steps[i].co2, s.co2[i]);
        EXPECT_EQ(steps[i].breakBefore, i == 4) << i; // minute 4 is missing
    }

    // This walk fails from the start; its error's message comes back unchanged, no figures are
    // made, and no step callback is given.
    const SampleWalk failing = [](const SampleVisitor&) -> core::Result<void> {
        return core::Error(QStringLiteral("cannot be read"));
    };
    const core::Result<Figures> failed = computeFigures(failing, levels, {}, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "cannot be read");
}

namespace {
// The seconds each reading at `minutes` counts for, "|" after one a gap follows.
std::string spansOf(const std::vector<double>& minutes, std::vector<IntervalRun> runs = {}) {
    // Spans come out in order once ready, because a reading's span is known only when what follows
    // it has been seen.
    ReadingSpans spans(runs);
    std::string told;
    // Drains every span ready so far, writing each one's seconds rounded to a whole number.
    const auto tell = [&] {
        while (spans.ready()) {
            const ReadingSpan s = spans.next();
            told += (told.empty() ? "" : " ") + std::to_string(std::lround(s.seconds)) +
                    (s.gapAfter ? "|" : "");
        }
    };
    for (double m : minutes) {
        spans.add(t(m));
        tell();
    }
    // The last reading has no successor, so only end() lets its span out.
    spans.end();
    tell();
    return told;
}
} // namespace

// A reading counts until the next one unless readings are missing after it; then for its own
// interval. A changed interval is no gap, a missing reading is one, also beside another one.
TEST(AirQuality, EachReadingCountsForItsOwnInterval) {
    // With readings at 3 and 13, the one at 3 counts 600 s until 13: a changed interval with no
    // gap. With 0, 1, 2, 4, the one at 2 counts only its own 60 s and a gap follows. A clock set
    // back gives the earlier reading 0 s and a gap. Given runs, the jump from minute 2 to 60 under
    // a 60 s run is a gap.
    const struct {
        const char* name;
        std::vector<double> minutes;
        std::vector<IntervalRun> runs;
        const char* spans;
    } cases[] = {
        {"a minute apart", {0, 1, 2, 3}, {}, "60 60 60 60"},
        {"a reading missing", {0, 1, 2, 4, 5, 6}, {}, "60 60 60| 60 60 60"},
        {"1 then 10 minutes", {0, 1, 2, 3, 13, 23, 33}, {}, "60 60 60 600 600 600 600"},
        {"10 then 1 minute", {0, 10, 20, 21, 22}, {}, "600 600 60 60 60"},
        {"one reading between two missing", {0, 1, 2, 4, 6, 7, 8}, {}, "60 60 60| 60| 60 60 60"},
        {"the clock set back", {0, 1, 0.5, 1.5}, {}, "60 0| 60 60"},
        {"one reading alone", {0}, {}, "0"},
        {"two data sets", {0, 1, 2, 60, 60 + 1.0 / 6}, {{0, 60}, {3, 10}}, "60 60 60| 10 10"},
        {"a data set's reading missing", {0, 2, 3}, {{0, 60}}, "60| 60 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spansOf(c.minutes, c.runs), c.spans);
    }
}

// An archive range of a 1-minute and a 10-minute data set, their times alone: the time above
// a level counts each reading for its own interval, with no break where the interval changed.
TEST(AirQuality, MixedIntervalsCountEachReadingForItsOwn) {
    // Minutes 0 to 29 and then 30 to 80 every 10 give thirty readings of 60 s and six of 600 s.
    // The reading at 29 counts 60 s up to 30 and the last, at 80, counts 600 s, so the single
    // stretch runs 5400 s to t(90).
    std::vector<double> minutes;
    for (int m = 0; m < 30; ++m)
        minutes.push_back(m);
    for (int m = 30; m <= 80; m += 10)
        minutes.push_back(m);
    const Series s = at(minutes, std::vector<float>(minutes.size(), 1200));
    const Figures f = computeFigures(s, std::vector<double>{1000});
    EXPECT_EQ(f.gaps, 0);
    EXPECT_DOUBLE_EQ(f.recordedSeconds, 30 * 60 + 6 * 600);
    EXPECT_DOUBLE_EQ(f.levels[0].secondsAbove, 30 * 60 + 6 * 600);
    EXPECT_DOUBLE_EQ(f.levels[0].longestSeconds, 30 * 60 + 6 * 600);
    EXPECT_NEAR(f.levels[0].longestTo, t(90), 1e-9);
    EXPECT_DOUBLE_EQ(f.shortestInterval, 60);
    EXPECT_DOUBLE_EQ(f.longestInterval, 600);
}
