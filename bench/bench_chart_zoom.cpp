// Zooming a big chart: the time of one zoom step (the X range narrowed or widened by a fifth
// around its middle, then a real replot of a 1200 x 615 chart) at 1 M and 10 M points, median
// and slowest of the steps, and the memory the chart's data takes.
// With "--shot prefix" it also writes pictures of the 1 M chart at the full range and zoomed
// in by 5 and by 500 (prefix-full.png, prefix-zoom5.png, prefix-zoom500.png).
#include "core/DateTimeText.h"
#include "graph/chart/ChartModel.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <qcustomplot.h>
#include <vector>

namespace {
constexpr double Interval = 2.0 / 86400.0;

// CPU time of this thread in ms: on a machine shared with other work, wall time says more of
// the others than of the chart.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Resident memory of the process in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1 << 20) : 0;
}

// A week-like curve with noise, a few spikes and stretches of null values.
void fill(chart::Chart& c, int points, double start) {
    std::vector<double> x(static_cast<size_t>(points));
    std::vector<float> y(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        x[size_t(i)] = start + i * Interval;
        const double phase = double(i) / points * 6.28318 * 7;
        const bool gap = (i % (points / 5)) > points / 5 - points / 60;
        float v = float(900 + 500 * std::sin(phase) + double(int64_t(i) * 7919 % 97) - 48);
        if (i % 100'003 == 50'000) v = 4000; // a spike of one sample
        y[size_t(i)] = gap ? 99999.f : v;
    }
    c.model().setSubsetXData(0, 0, x);
    c.model().setSubsetYData(0, 0, y);
}

void zoom(chart::Chart& c, double factor) {
    QCPAxis* axis = c.plot()->axisRect(0)->axis(QCPAxis::atBottom);
    const QCPRange r = axis->range();
    axis->setRange(
        QCPRange(r.center() - r.size() / 2 * factor, r.center() + r.size() / 2 * factor));
    c.plot()->replot();
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QString shot;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--shot"))
            shot = QString::fromLocal8Bit(argv[i + 1]);
    QApplication app(argc, argv);
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 12, 10), QTime(8, 0, 0)));

    for (const int points : {1'000'000, 10'000'000}) {
        const double before = residentMb();
        chart::Chart c;
        c.resize(1200, 615);
        c.show();
        TfrmGraph::ConfigureGraph(c, 1, points, start, start + points * Interval, 0, 5000, -50,
                                  100);
        fill(c, points, start);
        QElapsedTimer first;
        first.start();
        c.redraw();
        app.processEvents();
        const double firstMs = first.nsecsElapsed() / 1e6;
        const double used = residentMb() - before;

        // In by a fifth ten times, out again ten times, then the same once more.
        std::vector<double> steps, cpu;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer t;
                t.start();
                const double c0 = cpuMs();
                zoom(c, i < 10 ? 0.8 : 1.25);
                cpu.push_back(cpuMs() - c0);
                steps.push_back(t.nsecsElapsed() / 1e6);
            }
        std::printf("chart 1200x615, 1 x %d points\n", points);
        std::printf("  first draw        %.1f ms\n", firstMs);
        std::printf("  zoom step         median %.2f ms  (min %.2f, max %.2f, n=%zu)\n",
                    median(steps), *std::min_element(steps.begin(), steps.end()),
                    *std::max_element(steps.begin(), steps.end()), steps.size());
        std::printf("  zoom step, CPU    median %.2f ms  (min %.2f, max %.2f)\n", median(cpu),
                    *std::min_element(cpu.begin(), cpu.end()),
                    *std::max_element(cpu.begin(), cpu.end()));
        std::printf("  memory            %.0f MB resident for the chart", used);
        std::printf(" (model %.0f MB: cells %.0f MB, min/max levels %.1f MB)",
                    c.model().memoryBytes() / 1048576.0,
                    (c.model().memoryBytes() - c.model().pyramidBytes()) / 1048576.0,
                    c.model().pyramidBytes() / 1048576.0);
        std::printf("\n");
        if (!shot.isEmpty() && points == 1'000'000) {
            c.undoZoom();
            c.plot()->replot();
            c.grab().save(shot + QStringLiteral("-full.png"));
            zoom(c, 0.2);
            c.grab().save(shot + QStringLiteral("-zoom5.png"));
            zoom(c, 0.01);
            c.grab().save(shot + QStringLiteral("-zoom500.png"));
            std::printf("pictures written to %s-{full,zoom5,zoom500}.png\n", qPrintable(shot));
        }
    }
    return 0;
}
