#pragma once
// How well a room is ventilated, from its CO2 readings alone, taking the room as one
// well-mixed zone: V dC/dt = Q (C_out - C) + 10^6 n G.
//
// - Decays: once the occupants leave, C - C_out falls as e^(-lambda t). Each run of falling
//   CO2 is fitted by least squares of ln(C - C_out) over time in hours; lambda (the air change
//   rate, per hour) is minus the slope, with the 95 % interval from the slope's standard error
//   and Student's t with n - 2 degrees of freedom. With the room's volume, Q = lambda V.
// - Steady state: where the room is occupied and its CO2 has levelled off,
//   q = 10^6 G / (C - C_out) is the outdoor air per person.
// - Rebreathed fraction: f = (C - C_out) / 38,000 ppm, the share of the inhaled air that others
//   have breathed out; a relative indicator of shared-air exposure.
#include "core/RoomFields.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

// A CO2 reading the analysis can use: a number from 1 to 40,000 ppm (the meter's range).
// The chart's null value (99999), the over-range marks (90000, above 40000) and the meter's
// "no reading" (0) are not.
bool usableCo2(float ppm);

// From sample `first` on (until the next run), the samples are `seconds` apart.
struct IntervalRun {
    size_t first = 0;
    double seconds = 0;
};

// Readings in time order: date-times (days since 1899-12-30) and CO2 in ppm.
struct Co2Series {
    std::span<const double> time;
    std::span<const float> ppm;
    // Empty: each sample is as far from the next as the run of alike steps it is in.
    std::span<const IntervalRun> intervals;
};

// The least-squares line of ln(C - C_out) over time in hours.
struct DecayFit {
    int points = 0;
    double lambdaPerHour = 0; // minus the slope
    double slopeSe = 0;       // standard error of the slope, per hour
    double ci95 = 0;          // half-width of the 95 % interval of lambda, per hour
    double r2 = 0;
    double intercept = 0; // ln(C - C_out) of the line at the first point's time
    double t0 = 0;        // the first point's time (days)

    // The fitted CO2 at a time (days).
    double ppmAt(double time, double outdoorPpm) const;
};

// Fits points of time (days) and CO2 (ppm) above an outdoor level. Null with fewer than three
// points, a reading not above the outdoor level, or times that do not differ.
std::optional<DecayFit> fitDecay(std::span<const double> time, std::span<const double> ppm,
                                 double outdoorPpm);

// The default CO2 generation of one seated adult at office work (1.2 met), L/s.
constexpr double SeatedAdultGenerationLps = 0.0052;
// The CO2 in exhaled breath used by the rebreathed fraction, ppm.
constexpr double ExhaledCo2Ppm = 38000;
// The percentile of the readings taken for the outdoor level when it is estimated.
constexpr double OutdoorPercentile = 5;
// Fits below this R^2 are rejected.
constexpr double MinR2 = 0.95;

struct VentilationOptions {
    std::optional<double> outdoorPpm = core::DefaultOutdoorPpm; // null: estimated from the readings
    bool outdoorGiven = false;      // told by the user or the room, not the default
    double minStartExcessPpm = 300; // a decay's top is at least this far above outdoor
    double endExcessPpm = 200;      // it ends where the CO2 falls below this above outdoor
    int minSamples = 10;
    std::optional<double> volumeM3;
    std::optional<int> occupants;
    double generationLps = SeatedAdultGenerationLps; // per person

    // The outdoor level as told (null: estimate it from the readings).
    void giveOutdoor(std::optional<double> ppm) {
        outdoorPpm = ppm;
        outdoorGiven = ppm.has_value();
    }
    // The decays' two thresholds as told (null: not told). One not told follows the one that
    // was, in the defaults' proportion (3 : 2), where its default would not fit beside it.
    // False: both were told, and the end is not below the start.
    bool setExcess(std::optional<double> minStart, std::optional<double> end);
};

// 10^6 G / (C - C_out): outdoor air per person in L/s at a steady excess (ppm). Null unless
// the excess is above 0.
std::optional<double> steadyStatePerPersonLps(double excessPpm, double generationLps);
// (C - C_out) / 38,000 ppm.
double rebreathedFraction(double indoorPpm, double outdoorPpm);
// The tolerance of a reading: twice the meter's stated accuracy (30 ppm + 3 % of the reading).
// Readings this far above the lowest of a falling run end it as a rise.
double riseTolerancePpm(double ppm);

enum class Rejection { None, LowR2, NotFalling };

struct Decay {
    size_t first = 0, last = 0; // sample indices, both included
    double start = 0, end = 0;  // times (days)
    double c0Ppm = 0, lastPpm = 0;
    DecayFit fit;
    Rejection rejection = Rejection::None;
    bool accepted() const { return rejection == Rejection::None; }
    // Q = lambda V, when the volume is given.
    std::optional<double> flowM3h;
};

// A stretch of occupied time whose CO2 has levelled off.
struct SteadyStretch {
    size_t first = 0, last = 0;
    double start = 0, end = 0;
    int points = 0;
    double meanPpm = 0;
    double perPersonLps = 0; // 10^6 G / (mean - C_out)
};

enum class OutdoorSource { Given, Default, Estimated };

struct VentilationResult {
    VentilationOptions options;
    size_t samples = 0;
    size_t usable = 0;          // usable CO2 readings
    double first = 0, last = 0; // times of the first and the last sample
    double highestPpm = 0;      // of the usable readings; 0 when none

    double outdoorPpm = core::DefaultOutdoorPpm;
    OutdoorSource outdoorSource = OutdoorSource::Default;

    std::vector<Decay> decays; // in time order, accepted and rejected
    int accepted = 0;
    // Of the accepted decays' lambda: the median (mean of the middle two), the lowest, the
    // highest and the quartiles (linear between ranks); null without an accepted decay.
    std::optional<double> medianLambda, lowestLambda, highestLambda, lowerQuartileLambda,
        upperQuartileLambda;
    // The median lambda times the volume, in m3/h, and per person in L/s.
    std::optional<double> flowM3h, decayPerPersonLps;

    std::vector<SteadyStretch> steady;
    // Over every steady stretch, weighted by its duration; null without one.
    std::optional<double> steadyMeanPpm, steadyPerPersonLps;

    // Occupied: CO2 at least endExcessPpm above outdoor. Each reading counts for its interval.
    double occupiedHours = 0;
    std::optional<double> meanRebreathed; // over the occupied time
    double excessDosePpmHours = 0;        // (C - C_out) over the occupied time

    // Why no decay was accepted; empty when one was.
    QString noDecayReason;
};

// Finds and fits the decays of a series, and works out the other figures.
//
// A decay is a run of usable readings without a break in time (no sample for more than 1.5
// intervals, a new data set, or a new interval) whose level before the fall is at least
// minStartExcessPpm above outdoor, that holds at least minSamples readings, and that ends
// before the first reading below endExcessPpm above outdoor, or where the CO2 rises again (the
// mean of five readings around one more than riseTolerancePpm above the lowest such mean of
// the run; the run then ends at its lowest reading), and that falls by more than that
// tolerance. The fit starts where the room empties: the last reading of the level before the
// fall, found as the split of the run into a level (or rising) line and a falling one of
// ln(C - C_out) that fits best; the level there is the decay's top. A fit with R^2 below
// 0.95, or one that does not fall, is kept as rejected.
//
// Steady stretches: occupied readings over an hour at least (and 10 intervals), none of them
// in a decay, the means of whose four quarters lie within 5 % of their excess over outdoor of
// one another, and whose level has settled: their line moves it across them by less than 5 %
// of the excess even at the far end of the line's 95 % interval, and, with an air change rate
// from the accepted decays, the level it is still heading for (the rise per hour over lambda)
// lies within 5 % of it too. A rising start is left out; a stretch that never settles is none.
//
// Told no intervals, each reading's is that of the run of alike steps it was read in.
VentilationResult analyseVentilation(const Co2Series& series, const VentilationOptions& options);

// The typical spacing of the times: the median of the positive differences, in seconds; 0 when
// no two times differ.
double typicalSpacingSeconds(std::span<const double> times);

// The p-th percentile (0..100) of the values by nearest rank; the values are reordered.
double percentileNearestRank(std::vector<float>& values, double p);

} // namespace analysis
