#pragma once
// Air quality figures of a series of readings: minimum and maximum with their times, mean,
// median and 95th percentile of CO2, %RH and temperature; for CO2 the time above each level
// and the longest uninterrupted stretch above it; one row per calendar day.
//
// Readings are classified the way the program marks them: 99999 is no sample at that point
// (the chart's null value), 90000 an over-range reading of the real-time recording and of the
// logger's CO2, a %RH or temperature above 6553.4 the meter's "no reading" (0xFFFF), and
// values outside the meter's range (the limits of the text files' "OL") are over range too.
// Only valid readings enter the figures; the others are counted.
#include "core/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace report {

enum Quantity { Co2 = 0, Rh = 1, Temperature = 2 };

enum class Reading : uint8_t { Valid, OverRange, NoReading, Missing };
Reading classify(Quantity q, float value);

// From sample `first` on (until the next run), each reading stands for `seconds`.
struct IntervalRun {
    size_t first = 0;
    double seconds = 0;
};

// Plain arrays of samples, in time order: date-times (days since 1899-12-30, finite) and the
// three quantities.
struct Series {
    std::vector<double> time;
    std::vector<float> co2, rh, temperature;
    // Empty: each reading's own interval comes from the times around it (ReadingSpans).
    std::vector<IntervalRun> intervals;

    size_t size() const { return time.size(); }
    void append(double t, float ppm, float humidity, float temp) {
        time.push_back(t);
        co2.push_back(ppm);
        rh.push_back(humidity);
        temperature.push_back(temp);
    }
    const std::vector<float>& values(Quantity q) const {
        return q == Co2 ? co2 : q == Rh ? rh : temperature;
    }
};

// How long each reading counts, told in time order. A reading counts until the next one, unless
// the silence after it is a gap (readings are missing): then for its own interval, and the rest
// is a gap. Its own interval is its data set's where the runs give it; otherwise the time to the
// next reading, or where that is a gap, the own interval of the reading before it (for the first
// reading, the step that follows its own). A silence is a gap when it is longer than GapFactor
// times that own interval, or when the next reading is not later; without runs, a longer step
// that the two steps after it repeat (within a tenth) is no gap but a new interval (the meter's
// was changed). The last reading counts for its own interval; a single reading without a run
// for none.
constexpr double GapFactor = 1.5;

struct ReadingSpan {
    double seconds = 0;    // the time the reading counts for
    bool gapAfter = false; // a gap follows it
};

class ReadingSpans {
  public:
    explicit ReadingSpans(std::span<const IntervalRun> runs = {}) : m_runs(runs) {}
    // The next reading's date-time (days since 1899-12-30).
    void add(double time);
    // No more readings come: the last ones can be told.
    void end() { m_ended = true; }
    // Whether the earliest reading not yet told can be: a reading's span needs the three
    // readings after it, or the end.
    bool ready() const { return !m_times.empty() && (m_ended || m_times.size() >= 4); }
    // That reading's span (only when ready).
    ReadingSpan next();

  private:
    double step(size_t k) const;
    double runAt(size_t index);

    std::span<const IntervalRun> m_runs;
    size_t m_nextRun = 0;
    double m_runSeconds = 0;
    std::deque<double> m_times; // from the earliest reading not yet told
    size_t m_index = 0;         // that reading's
    double m_own = 0;           // the own interval of the reading told last; 0: none yet
    bool m_ended = false;
};

// The median of the positive differences between successive times, in whole seconds (at
// least 1); 0 when no two times differ.
double typicalIntervalSeconds(std::span<const double> times);

// The same, told one time after the other, in memory that does not grow with their number.
class TypicalInterval {
  public:
    void add(double time);
    double seconds() const;

  private:
    static constexpr size_t Dense = size_t(1) << 16; // steps of up to 18 hours, counted by second
    std::vector<uint64_t> m_dense;
    std::map<int64_t, uint64_t> m_longer;
    uint64_t m_steps = 0;
    double m_last = 0;
    bool m_any = false;
};

struct QuantityFigures {
    int readings = 0; // valid readings, the ones the figures are made of
    int overRange = 0;
    int noReading = 0;
    int missing = 0;
    double minimum = 0, minimumTime = 0; // the earliest of equal extremes
    double maximum = 0, maximumTime = 0;
    double mean = 0;
    double median = 0;       // the middle reading, or the mean of the two middle ones
    double percentile95 = 0; // nearest rank: the reading at rank ceil(0.95 n)
};

struct LevelFigures {
    double level = 0;        // ppm; "above" is strictly above
    double secondsAbove = 0; // readings above it, each for its interval
    double share = 0;        // of the recorded time, 0..1
    double longestSeconds = 0;
    double longestFrom = 0; // the time of the first reading of the longest stretch
    double longestTo = 0;   // and when it ended: its last reading's time plus its interval
};

struct DayFigures {
    int day = 0; // the date-time's whole days
    int readings = 0;
    double mean = 0;
    double maximum = 0, maximumTime = 0;
    double secondsAbove = 0; // above the first level
    double recordedSeconds = 0;
};

struct Figures {
    size_t samples = 0;
    double typicalInterval = 0; // seconds: the median spacing of the times (when no runs say)
    // The shortest and the longest time a sample counted for that a gap did not cut short.
    double shortestInterval = 0, longestInterval = 0;
    double first = 0, last = 0; // the earliest and the latest sample's time
    double recordedSeconds = 0; // valid CO2 readings, each for the time it counts for
    int gaps = 0;               // breaks in time: gaps as ReadingSpans finds them
    std::array<QuantityFigures, 3> quantities{};
    std::vector<LevelFigures> levels;
    std::vector<DayFigures> days; // in date order, one per day holding a sample
};

// Each sample counts for the time ReadingSpans gives it. A stretch above a level ends at a
// reading that is not above it, at a reading left out, and at a gap.
Figures computeFigures(const Series& series, std::span<const double> levels);

// Samples told one after the other, in time order.
using SampleVisitor = std::function<void(double time, float co2, float rh, float temperature)>;
// Tells every sample of a source to the visitor, from the first; an error when the source
// could not be read.
using SampleWalk = std::function<core::Result<void>(const SampleVisitor& visit)>;

// The walk of a series held in memory (which must outlive it).
SampleWalk walkOf(const Series& series);

// A sample of the second walk, as the figures see it.
struct SampleStep {
    double time = 0;
    float co2 = 0, rh = 0, temperature = 0;
    bool breakBefore = false; // a break in time comes before it
};

// The same figures for samples of any number, walked twice in memory that does not grow with
// their number: the first walk finds the typical interval (when there are no runs) and where
// the middle readings lie, the second makes the figures (a few samples behind, since a sample's
// time needs the samples after it). `each` (when set) sees every sample of the second walk.
// The walk's error when a walk failed.
core::Result<Figures> computeFigures(const SampleWalk& walk, std::span<const double> levels,
                                     std::span<const IntervalRun> runs,
                                     const std::function<void(const SampleStep&)>& each);

} // namespace report
