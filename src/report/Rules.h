#pragma once
// The published CO2 rules a room is judged by, over its occupied hours only: when the room is
// occupied (a weekly schedule with closed dates), how long each reading counts, and each rule's
// verdict for every day with the figure it judges.
//
// Times are the program's local date-times (days since 1899-12-30), the wall clock of a time
// zone; occupied periods are wall-clock times too, but the time they hold, the time readings
// cover and the runs are measured in real elapsed time across the zone's clock changes. Each
// reading counts for the time ReadingSpans gives it (until the next one, or its own interval
// before a gap); only the part that falls in an occupied period counts. An over-range CO2
// reading is above every level: it covers its time, lengthens a run and falls in the top band,
// and only the mean, which needs a value, leaves it out. A run above a level is broken by a
// gap, by a reading without a value (missing, no reading) and by the end of an occupied period.
// Time of an occupied period that readings do not cover makes its day incomplete, except before
// the first reading (up to that reading's own interval) and after the last one (up to its own
// interval).
#include "core/Result.h"
#include "core/RoomFields.h"
#include "core/Schedule.h"
#include "report/AirQuality.h"
#include "report/Thresholds.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace report {

enum class RulePreset {
    Bb101Natural,
    Bb101Mech,
    Uba,
    AsrA36,
    BelgiumA,
    BelgiumB,
    En16798,
    AshraeDelta700,
};
// Every preset, in the order the help lists them.
std::span<const RulePreset> rulePresets();
// "bb101-natural", "bb101-mech", "uba", "asr-a3.6", "belgium-a", "belgium-b", "en16798",
// "ashrae-delta700".
QString rulePresetName(RulePreset preset);
std::optional<RulePreset> rulePresetNamed(const QString& name);
// The CO2 levels a report judged by the rule draws: the EN 16798-1 categories above the
// outdoor level, the health guidance's for the German rules, the default levels otherwise.
ThresholdScheme ruleScheme(RulePreset preset, double outdoorPpm);
// The rule's title, the source it follows, and its wording as the report prints it.
struct RuleText {
    QString title;
    QString source;
    QString wording;
};
RuleText ruleText(RulePreset preset);

enum class Verdict {
    Pass,
    Act, // within the rule's middle band: act as it says
    Fail,
    Incomplete, // readings cover only part of the occupied time: never a pass
    NoData,     // occupied, and no reading at all
    Closed,     // a closed date that would have been occupied
};
QString verdictText(Verdict verdict);

struct RuleDay {
    int day = 0;
    double occupiedSeconds = 0;
    double coveredSeconds = 0; // occupied time that readings cover
    double overSeconds = 0;    // of that, readings over range
    double mean = 0;           // time-weighted, over the covered time of readings with a value
    double maximum = 0;        // of the readings with a value
    std::array<double, 3> bandSeconds{}; // below, within, above the rule's band (uba, asr)
    double secondsAbove = 0;             // above (or at or above) the rule's run level
    double longestSeconds = 0;           // the longest run there
    double longestFrom = 0, longestTo = 0;
    int category = 0;   // en16798: the best category met for 95 % of the covered time, 1..4
    bool holes = false; // occupied time without readings besides the tolerated ends
    Verdict verdict = Verdict::NoData;
};

struct RuleOptions {
    core::Schedule schedule;
    double outdoor = core::DefaultOutdoorPpm; // ppm, for the rules above outdoor air
    bool estimateOutdoor = false;             // take the 2nd percentile of the readings instead
    // The whole days judged, [firstDay, lastDay]; unset: the days of the first and last sample.
    std::optional<int> firstDay, lastDay;
    // Also tell the covered occupied time at each whole ppm (RuleResult::ppmSeconds).
    bool ppmSeconds = false;
    // The zone whose wall clock the date-times and the schedule read.
    QTimeZone zone = QTimeZone::systemTimeZone();
    // The readings' data sets' intervals, where known (indices of the readings).
    std::vector<IntervalRun> intervals;
    // The moments the readings were read for (ms since 1970-01-01 UTC, [from, to)): occupied
    // time outside them is not judged, and a day with none inside is not listed.
    std::optional<int64_t> fromUtcMs, toUtcMs;
};

// The most days one result judges (ten years and more): a longer period gets no days, and
// daysAsked tells how many it had.
constexpr int64_t MaxRuleDays = 3660;

struct RuleResult {
    RulePreset preset = RulePreset::Bb101Natural;
    double outdoor = core::DefaultOutdoorPpm;
    double runLevel = 0; // ppm, absolute: the level of the longest run
    std::vector<RuleDay> days;
    int64_t daysAsked = 0;
    int passed = 0, acted = 0, failed = 0, incomplete = 0, noData = 0, closed = 0;
    double occupiedSeconds = 0, coveredSeconds = 0, mean = 0;
    // When asked: [ppm] the covered occupied seconds of readings of that ppm (rounded), for
    // time-weighted percentiles and shares of the occupied time; [OverRangePpm] those of
    // readings over range.
    std::vector<double> ppmSeconds;
};

// The slot of RuleResult::ppmSeconds that holds readings over range, above every value.
constexpr int OverRangePpm = 40001;

// The ppm below which `share` (0..1) of the time of ppmSeconds lies: the lowest ppm whose
// cumulated time reaches that share. 0 when there is no time.
double ppmAtShare(std::span<const double> ppmSeconds, double share);
// The share (0..1) of the time of ppmSeconds above `level` (strictly).
double shareAbove(std::span<const double> ppmSeconds, double level);

RuleResult evaluateRule(RulePreset preset, std::span<const double> time, std::span<const float> co2,
                        const RuleOptions& options);

// The figure the rule judges on a day, as the report's table shows it ("1,234 ppm mean",
// "II", "12 % / 80 % / 8 %").
QString judgedText(const RuleResult& result, const RuleDay& day);
// The header of that column.
QString judgedHeader(RulePreset preset);
// "Days: 20 judged, 15 pass, 3 fail, 2 incomplete; occupied 160 h, 152 h covered; mean
// 1,012 ppm."
QString summaryText(const RuleResult& result);
// A day as the report's table row: "Date", "Hours covered" (of the occupied hours), the
// judged figure, "Longest run" ("21 min, 09:00-09:21", or "-"), "Result".
QStringList ruleHeaders(RulePreset preset);
QStringList ruleCells(const RuleResult& result, const RuleDay& day);

} // namespace report
