#pragma once
// Synthetic days of a room's CO2 with known air change rates, for the ventilation benchmark:
// occupancy build-ups toward a steady level, then exponential decays toward outdoor air, with
// the meter's accuracy as noise and its whole-ppm readings.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace synthetic {

constexpr double OutdoorPpm = 420;

// A vacant stretch: the CO2 falls from startExcess above outdoor with lambda (per hour).
struct TrueDecay {
    double start = 0, end = 0; // hours into the day
    double startExcess = 0;
    double lambda = 0;
};

struct Day {
    double lambda = 0; // per hour, the whole day
    double intervalMinutes = 0;
    std::vector<double> hours; // sample times
    std::vector<float> ppm;    // readings
    std::vector<double> truePpm;
    std::vector<TrueDecay> decays;
};

// One day from 00:00 to 24:00: vacant until 6 to 9 h, then occupied stretches (a steady excess
// of 500 to 2500 ppm, one to four time constants long, 15 minutes to 6 hours) each followed by
// a vacant one (long enough for the CO2 to fall to 50 to 150 ppm above outdoor, 20 minutes to
// 12 hours). Noise: uniform within +-(30 ppm + 3 % of the reading), then whole ppm.
inline Day makeDay(std::mt19937_64& rng, double lambda, double intervalMinutes) {
    std::uniform_real_distribution<double> u(0, 1);
    auto between = [&](double a, double b) { return a + (b - a) * u(rng); };
    Day d;
    d.lambda = lambda;
    d.intervalMinutes = intervalMinutes;

    // The piecewise course: from each change on, C approaches `target` excess.
    struct Piece {
        double from, excessAtFrom, target;
    };
    std::vector<Piece> pieces;
    double t = between(6, 9), excess = 0;
    pieces.push_back({0, 0, 0});
    while (t < 24) {
        const double steady = between(500, 2500);
        const double occupied = std::clamp(between(1, 4) / lambda, 0.25, 6.0);
        pieces.push_back({t, excess, steady});
        const double peak = steady + (excess - steady) * std::exp(-lambda * occupied);
        t += occupied;
        excess = peak;
        if (t >= 24) break;
        const double vacant = std::clamp(std::log(peak / between(50, 150)) / lambda, 1.0 / 3, 12.0);
        pieces.push_back({t, excess, 0});
        d.decays.push_back({t, std::min(t + vacant, 24.0), peak, lambda});
        excess = peak * std::exp(-lambda * vacant);
        t += vacant;
    }
    const auto trueExcess = [&](double h) {
        const Piece* p = &pieces.front();
        for (const Piece& q : pieces)
            if (q.from <= h) p = &q;
        return p->target + (p->excessAtFrom - p->target) * std::exp(-lambda * (h - p->from));
    };
    for (double h = 0; h < 24 - 1e-9; h += intervalMinutes / 60) {
        const double c = OutdoorPpm + trueExcess(h);
        const double band = 30 + 0.03 * c;
        d.hours.push_back(h);
        d.truePpm.push_back(c);
        d.ppm.push_back(float(std::round(c + between(-band, band))));
    }
    return d;
}

// Whether a true decay is plain to see at this sampling: it starts 350 ppm or more above
// outdoor and keeps 12 samples or more 220 ppm or more above it. The analysis' own thresholds
// are 300 ppm, 10 samples and 200 ppm; decays between the two are borderline.
enum class Visibility { Clear, Borderline, Hidden };
inline Visibility visibility(const Day& d, const TrueDecay& v) {
    int above220 = 0, above200 = 0;
    for (size_t i = 0; i < d.hours.size(); ++i) {
        if (d.hours[i] < v.start || d.hours[i] > v.end) continue;
        const double excess = d.truePpm[i] - OutdoorPpm;
        above220 += excess >= 220;
        above200 += excess >= 200;
    }
    if (v.startExcess >= 350 && above220 >= 12) return Visibility::Clear;
    if (v.startExcess >= 300 && above200 >= 10) return Visibility::Borderline;
    return Visibility::Hidden;
}

} // namespace synthetic
