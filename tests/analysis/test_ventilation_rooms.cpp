// Ventilation of synthetic rooms: one well-mixed zone of a known air change rate, occupied from
// 08:00 to 16:00 every day and empty overnight, read by a meter whose every reading is off by up
// to its full accuracy (30 ppm + 3 % of the reading). What the analysis finds is held against
// what the room did: the decays after each emptying, where they start, their air change rate,
// and the outdoor air per person at the steady state, or that none was reached.
#include "analysis/Ventilation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace analysis;

namespace {
constexpr double FirstDay = 46091; // 2026-03-10, as whole days since 1899-12-30
constexpr double Outdoor = 420;
constexpr double Arrive = 8.0 / 24, Leave = 16.0 / 24; // of each day
constexpr double VolumeM3 = 180;
constexpr int Occupants = 25;
constexpr int Days = 7;

enum class Noise { Uniform, Normal };

struct Room {
    double lambda;      // air changes per hour
    double excessPpm;   // the level above outdoor the occupants would settle at
    double stepMinutes; // the meter's interval
    Noise noise;
    uint32_t seed;
};

// The same draws on every platform: the generator's own numbers, not a library distribution's.
class Draws {
  public:
    explicit Draws(uint32_t seed) : m_g(seed) {}
    double uniform() { return (double(m_g()) + 0.5) / 4294967296.0; } // (0, 1)
    double normal() {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }

  private:
    std::mt19937 m_g;
};

// The room's CO2 at each reading: exact between readings (the occupancy changes only on one),
// then as the meter shows it: off by up to 30 ppm + 3 % uniformly, or by a normal error with
// that band as two standard deviations, rounded to whole ppm.
struct Recording {
    std::vector<double> time;
    std::vector<float> ppm;
    std::vector<double> clean;
};

Recording record(const Room& room) {
    Recording r;
    Draws draws(room.seed);
    const double step = room.stepMinutes / 1440;
    const int count = int(std::lround(Days / step));
    double c = Outdoor;
    for (int k = 0; k < count; ++k) {
        const double t = FirstDay + k * step;
        const double band = 30 + 0.03 * c;
        const double error = room.noise == Noise::Uniform ? (2 * draws.uniform() - 1) * band
                                                          : draws.normal() * band / 2;
        r.time.push_back(t);
        r.clean.push_back(c);
        r.ppm.push_back(float(std::round(c + error)));
        const double hour = t - std::floor(t + 1e-9);
        const bool occupied = hour >= Arrive - 1e-9 && hour < Leave - 1e-9;
        const double settled = Outdoor + (occupied ? room.excessPpm : 0);
        c = settled + (c - settled) * std::exp(-room.lambda * room.stepMinutes / 60);
    }
    return r;
}

VentilationOptions optionsFor(const Room& room) {
    VentilationOptions o;
    o.outdoorPpm = Outdoor;
    o.volumeM3 = VolumeM3;
    o.occupants = Occupants;
    // What each person breathes out to hold the room at its excess: 10^6 n G = lambda V excess.
    o.generationLps = room.excessPpm * room.lambda * VolumeM3 / 3.6 / 1e6 / Occupants;
    return o;
}

// What one room gave, against its truth.
struct Outcome {
    int expected = 0; // emptyings whose decay the meter could show (see expectDecay)
    int found = 0;    // of those, with a decay found starting near the emptying
    int accepted = 0; // and accepted
    // Accepted fits that start before it by more than the readings can tell (see judge).
    int early = 0;
    double earliestMinutes = 0;
    std::vector<double> lambdaErrors;  // lambda fitted / lambda - 1, of the accepted
    bool steadyReached = false;        // the clean CO2 held within 5 % of its level for an hour
    std::optional<double> steadyError; // per person told / true - 1
};

// A decay the meter can show: well above the start level at the emptying, with twelve readings
// or more clearly above the end level after it.
bool expectDecay(const Recording& r, size_t leave, const VentilationOptions& o) {
    if (r.clean[leave] - Outdoor < o.minStartExcessPpm + 100) return false;
    size_t k = leave;
    while (k < r.clean.size() && r.clean[k] - Outdoor >= o.endExcessPpm + 50)
        ++k;
    return k - leave >= 12;
}

Outcome judge(const Room& room) {
    const Recording rec = record(room);
    const VentilationOptions o = optionsFor(room);
    const VentilationResult res = analyseVentilation({rec.time, rec.ppm, {}}, o);
    Outcome out;
    const double step = room.stepMinutes / 1440;
    for (int day = 0; day < Days; ++day) {
        const double leaveTime = FirstDay + day + Leave;
        const size_t leave = size_t(std::lround((leaveTime - FirstDay) / step));
        if (leave >= rec.time.size() || !expectDecay(rec, leave, o)) continue;
        ++out.expected;
        // The decay that starts nearest the emptying, within hours of it.
        const auto near = std::min_element(
            res.decays.begin(), res.decays.end(), [&](const Decay& x, const Decay& y) {
                return std::fabs(x.start - leaveTime) < std::fabs(y.start - leaveTime);
            });
        if (near == res.decays.end() || std::fabs(near->start - leaveTime) > 2.0 / 24) continue;
        ++out.found;
        if (!near->accepted()) continue;
        ++out.accepted;
        out.lambdaErrors.push_back(near->fit.lambdaPerHour / room.lambda - 1);
        // Where the CO2 hardly changes from one reading to the next, the noise hides the
        // moment the room emptied by a few readings: two intervals, or a twentieth of the
        // room's time constant (1 / lambda), whichever is longer.
        const double minutes = (leaveTime - near->start) * 1440;
        if (minutes > std::max(2 * room.stepMinutes, 60 / room.lambda / 20) + 1e-6) ++out.early;
        out.earliestMinutes = std::max(out.earliestMinutes, minutes);
    }
    // Settled: the last hour of the first day's occupancy lies within 5 % of the excess.
    const double reached = 1 - std::exp(-room.lambda * (Leave - Arrive - 1.0 / 24) * 24);
    out.steadyReached = reached >= 0.95;
    if (res.steadyPerPersonLps) {
        const double truth = room.lambda * VolumeM3 / 3.6 / Occupants;
        out.steadyError = *res.steadyPerPersonLps / truth - 1;
    }
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double worst(const std::vector<double>& v) {
    double w = 0;
    for (double e : v)
        if (std::fabs(e) > std::fabs(w)) w = e;
    return w;
}

// Every rate from a poorly to a briskly ventilated room, at three intervals, two levels and both
// kinds of noise.
std::vector<Room> rooms() {
    std::vector<Room> all;
    uint32_t seed = 7320;
    for (double lambda : {0.2, 0.35, 0.5, 0.8, 1.2, 2.0, 3.0, 4.5, 6.0})
        for (double step : {1.0, 5.0, 10.0})
            for (double excess : {1000.0, 2000.0})
                for (Noise noise : {Noise::Uniform, Noise::Normal})
                    all.push_back({lambda, excess, step, noise, seed++});
    return all;
}
} // namespace

namespace {
// The rooms' outcomes summed for each air change rate, in the rooms' order.
struct Row {
    double lambda = 0;
    Outcome sum;
    std::vector<double> steadyErrors;
    int steadyTold = 0, steadyWrongly = 0; // told; told where the room never settled
};

std::vector<Row> tableOfRooms() {
    std::vector<Row> table;
    for (const Room& room : rooms()) {
        if (table.empty() || table.back().lambda != room.lambda) {
            table.emplace_back();
            table.back().lambda = room.lambda;
        }
        Row& row = table.back();
        const Outcome o = judge(room);
        row.sum.expected += o.expected;
        row.sum.found += o.found;
        row.sum.accepted += o.accepted;
        row.sum.early += o.early;
        row.sum.earliestMinutes = std::max(row.sum.earliestMinutes, o.earliestMinutes);
        row.sum.lambdaErrors.insert(row.sum.lambdaErrors.end(), o.lambdaErrors.begin(),
                                    o.lambdaErrors.end());
        if (o.steadyError) {
            ++row.steadyTold;
            if (!o.steadyReached) ++row.steadyWrongly;
            row.steadyErrors.push_back(*o.steadyError);
        }
    }
    return table;
}
} // namespace

TEST(VentilationRooms, DecaysStartWhereTheRoomEmpties) {
    std::printf("lambda  expected found accepted  early (most, min)  lambda bias median  worst\n");
    Outcome all;
    for (const Row& row : tableOfRooms()) {
        std::printf("%6.2f  %8d %5d %8d  %5d (%10.0f)  %+17.1f%%  %+5.1f%%\n", row.lambda,
                    row.sum.expected, row.sum.found, row.sum.accepted, row.sum.early,
                    row.sum.earliestMinutes, 100 * median(row.sum.lambdaErrors),
                    100 * worst(row.sum.lambdaErrors));
        all.expected += row.sum.expected;
        all.found += row.sum.found;
        all.accepted += row.sum.accepted;
        all.early += row.sum.early;
        all.earliestMinutes = std::max(all.earliestMinutes, row.sum.earliestMinutes);
        all.lambdaErrors.insert(all.lambdaErrors.end(), row.sum.lambdaErrors.begin(),
                                row.sum.lambdaErrors.end());
        // Each rate on its own: most of its decays, without a bias.
        EXPECT_GE(row.sum.accepted, 0.9 * row.sum.expected) << "lambda " << row.lambda;
        EXPECT_LT(std::fabs(median(row.sum.lambdaErrors)), 0.05) << "lambda " << row.lambda;
    }
    ASSERT_GT(all.expected, 400);
    // Nearly every decay that is there is found and accepted, each from where the room
    // emptied, as near as the readings tell it.
    EXPECT_GE(all.found, 0.98 * all.expected);
    EXPECT_GE(all.accepted, 0.97 * all.expected);
    EXPECT_LE(all.early, all.accepted / 100) << "up to " << all.earliestMinutes << " min early";
    EXPECT_LE(all.earliestMinutes, 30);
    EXPECT_LT(std::fabs(median(all.lambdaErrors)), 0.01);
}

TEST(VentilationRooms, SteadyStateOnlyWhereTheLevelSettled) {
    std::printf("lambda  steady told (unsettled)  bias median  worst\n");
    std::vector<double> errors;
    int told = 0, wrongly = 0;
    for (const Row& row : tableOfRooms()) {
        std::printf("%6.2f  %11d (%9d)  %+10.1f%%  %+5.1f%%\n", row.lambda, row.steadyTold,
                    row.steadyWrongly, 100 * median(row.steadyErrors),
                    100 * worst(row.steadyErrors));
        errors.insert(errors.end(), row.steadyErrors.begin(), row.steadyErrors.end());
        told += row.steadyTold;
        wrongly += row.steadyWrongly;
    }
    // Told only where the room settled, and then within a few percent; the briskly ventilated
    // rooms all settle, and most of them are told.
    EXPECT_EQ(wrongly, 0);
    EXPECT_GE(told, 50);
    EXPECT_LT(std::fabs(median(errors)), 0.02);
    EXPECT_LT(std::fabs(worst(errors)), 0.08);
}
