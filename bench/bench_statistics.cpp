// The graph window's averages: where a single-precision sum (as the statistics once summed)
// shows another AVG than the exact average, at the meter's own sizes (up to 99,999 points) and
// at the largest charts; and how long the statistics of a large chart take.
#include "graph/GraphStatistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
constexpr int MeterPoints = 99'999;

// The AVG box's rounding to tenths, as a number.
int64_t tenths(double v) {
    return std::llround(v * 10);
}

struct Scan {
    int firstN = 0;         // the fewest points at which some value shows another AVG
    double firstValue = 0;  // that value
    int differAtMost = 0;   // values whose AVG differs at 99,999 points
    double worstAtMost = 0; // the largest difference of the float average there
    double worstValue = 0;
};

// Every reading from `from` to `to` in steps of `step` (tenths), each repeated n times.
Scan scan(int fromTenths, int toTenths, int stepTenths) {
    Scan s;
    for (int v10 = fromTenths; v10 <= toTenths; v10 += stepTenths) {
        const float v = float(v10 / 10.0);
        float sum = 0;
        for (int n = 1; n <= MeterPoints; ++n) {
            sum += v;
            const double mean = double(sum) / n;
            if (tenths(mean) != v10 && (s.firstN == 0 || n < s.firstN)) {
                s.firstN = n;
                s.firstValue = v10 / 10.0;
            }
            if (n == MeterPoints) {
                if (tenths(mean) != v10) ++s.differAtMost;
                if (std::abs(mean - v10 / 10.0) > s.worstAtMost) {
                    s.worstAtMost = std::abs(mean - v10 / 10.0);
                    s.worstValue = v10 / 10.0;
                }
            }
        }
    }
    return s;
}

void report(const char* what, int from, int to, int step, const Scan& s) {
    const int values = (to - from) / step + 1;
    if (s.firstN == 0)
        std::printf("  %-12s %5d values: the float AVG never differs up to %d points\n", what,
                    values, MeterPoints);
    else
        std::printf("  %-12s %5d values: first differs at %d points (value %.1f); at %d points "
                    "%d values differ, worst by %.2f (value %.1f)\n",
                    what, values, s.firstN, s.firstValue, MeterPoints, s.differAtMost,
                    s.worstAtMost, s.worstValue);
}

// A day-like series of n points per quantity, subset-major, as a chart holds them.
void daySeries(int n, std::vector<double>& x, std::vector<float>& y) {
    x.assign(size_t(n) * 3, 0);
    y.assign(size_t(n) * 3, 0);
    for (int i = 0; i < n; ++i) {
        const double phase = double(i) / n * 6.28318 * 3;
        const float values[3] = {
            float(std::round(900 + 500 * std::sin(phase) + (i * 7919 % 97) - 48)),
            float(std::round((45 + 15 * std::cos(phase * 1.3)) * 10) / 10),
            float(std::round((22 + 4 * std::sin(phase * 0.7 + 1)) * 10) / 10)};
        for (int k = 0; k < 3; ++k) {
            x[size_t(k) * size_t(n) + size_t(i)] = 46000.25 + i * 2.0 / 86400;
            y[size_t(k) * size_t(n) + size_t(i)] = values[k];
        }
    }
}

void compareSeries(const char* what, int n, const std::vector<double>& x,
                   const std::vector<float>& y) {
    QElapsedTimer t;
    t.start();
    const GraphStatistics::Result r = GraphStatistics::compute(x, y, n);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("  %s, %d points (statistics %.0f ms):\n", what, n, ms);
    const char* names[3] = {"ppm", "%RH", "Temp."};
    for (int k = 0; k < 3; ++k) {
        float single = 0;
        long double exact = 0;
        for (int i = 0; i < n; ++i) {
            const float v = y[size_t(k) * size_t(n) + size_t(i)];
            single += v;
            exact += std::llround(double(v) * 10); // the readings are whole tenths
        }
        exact /= 10.0L * n;
        std::printf("    %-6s AVG %-8s exact %.4f  single-precision sum %.4f (shows %s)\n",
                    names[k], qPrintable(r.avgText[size_t(k)]), double(exact), double(single) / n,
                    qPrintable(GraphStatistics::fixed(double(single) / n, 1)));
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Constant readings at 1 to %d points (the meter's sizes), float sum against "
                "the exact average:\n",
                MeterPoints);
    // AVG counts readings above -390 and below 5000.
    report("ppm", 0, 49990, 10, scan(0, 49990, 10));
    report("%RH", 0, 1000, 1, scan(0, 1000, 1));
    report("Temp.", -200, 1400, 1, scan(-200, 1400, 1));

    std::printf("Day-like series:\n");
    std::vector<double> x;
    std::vector<float> y;
    for (int n : {10'000, MeterPoints, 1'000'000}) {
        daySeries(n, x, y);
        compareSeries("day curve", n, x, y);
    }
    // The large chart of the report: ppm alternating 1199.5 and 1200 (mean 1199.75), %RH 45.3,
    // Temp. 24.9 and 25.0 (mean 24.95).
    for (int n : {10'000'000, 20'000'000}) {
        x.assign(size_t(n) * 3, 46000.25);
        y.assign(size_t(n) * 3, 0);
        for (int i = 0; i < n; ++i) {
            y[size_t(i)] = i % 2 ? 1200.0f : 1199.5f;
            y[size_t(n) + size_t(i)] = 45.3f;
            y[2 * size_t(n) + size_t(i)] = i % 2 ? 25.0f : 24.9f;
        }
        compareSeries("alternating readings", n, x, y);
    }
    return 0;
}
