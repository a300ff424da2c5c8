// Figures for the ventilation analysis.
//
// Accuracy, on 1,000 synthetic days (VentilationDays.h): a room's lambda drawn from 0.2 to 10
// per hour (evenly in its logarithm), a sampling interval of 1 to 10 minutes, occupancy
// build-ups and decays, noise within +-(30 ppm + 3 % of the reading) and whole-ppm readings.
// Goals: decays found / present >= 90 %, false decays <= 5 %, median relative error of lambda
// <= 5 % and its 90th percentile <= 15 %, true lambda inside the reported 95 % interval for
// 90 to 97 % of the decays.
//
// Speed: a year at 1-minute samples (525,600 points) as a table, analysed by the program as a
// whole process (best of three runs), goal < 0.5 s; the graph window's command on a chart of
// 100,000 points, goal < 200 ms.
//   bench_ventilation [FOLDER]   keeps the files made in FOLDER (a temporary folder otherwise)
#include "VentilationDays.h"
#include "analysis/Ventilation.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#ifdef Q7320_EXECUTABLE
#include "BenchSupport.h"
#include "core/DateTimeText.h"
#include "files/GraphFile.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/VentilationView.h"
#include "ui/graph/chart/Chart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <qcustomplot.h>
#include <sys/resource.h>
#endif

namespace {
using namespace synthetic;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(at), hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

struct Tally {
    int present = 0, found = 0, listed = 0;
    std::vector<double> errors;
    int covered = 0;
    void add(const Tally& t) {
        present += t.present;
        found += t.found;
        listed += t.listed;
        errors.insert(errors.end(), t.errors.begin(), t.errors.end());
        covered += t.covered;
    }
};

void printRow(const char* name, const Tally& t) {
    std::printf("  %-22s %5d %6.1f %%  %6.2f %%  %6.2f %%  %6.1f %%\n", name, t.present,
                t.present ? 100.0 * t.found / t.present : NAN, 100 * percentile(t.errors, 0.5),
                100 * percentile(t.errors, 0.9),
                t.errors.empty() ? NAN : 100.0 * t.covered / double(t.errors.size()));
}

// What the accuracy run counts over all its days.
struct Accuracy {
    Tally all;
    std::map<int, Tally> byBand;     // lambda bands
    std::map<int, Tally> byInterval; // sampling intervals
    int accepted = 0, falseDecays = 0, splits = 0, borderline = 0, hidden = 0, rejected = 0;
    double seconds = 0;
};

// The decays found in a day, matched to the decays made: each decay found belongs to the vacant
// stretch it mostly lies in, if any. `seen` marks the decays listed at all, `first` holds the
// first accepted fit of each.
void matchFound(Accuracy& a, const Day& d, int day, const analysis::VentilationResult& r,
                std::vector<int>& seen, std::vector<const analysis::Decay*>& first) {
    std::vector<int> matched(d.decays.size(), 0);
    for (const analysis::Decay& f : r.decays) {
        const double s = (f.start - 46091 - day) * 24, e = (f.end - 46091 - day) * 24;
        int owner = -1;
        for (size_t k = 0; k < d.decays.size(); ++k) {
            const double overlap = std::min(e, d.decays[k].end) - std::max(s, d.decays[k].start);
            if (overlap >= 0.8 * (e - s)) owner = int(k);
        }
        if (owner >= 0) seen[size_t(owner)] = 1;
        if (!f.accepted()) {
            ++a.rejected;
            continue;
        }
        ++a.accepted;
        if (owner < 0) {
            ++a.falseDecays;
            continue;
        }
        if (matched[size_t(owner)]++ > 0) {
            ++a.splits;
            continue;
        }
        first[size_t(owner)] = &f;
    }
}

// Each clear decay made in a day, tallied as listed, found and how well its lambda was fitted.
void tallyPresent(Accuracy& a, const Day& d, double lambda, double interval,
                  const std::vector<int>& seen, const std::vector<const analysis::Decay*>& first) {
    for (size_t k = 0; k < d.decays.size(); ++k) {
        const Visibility v = visibility(d, d.decays[k]);
        if (v == Visibility::Borderline) ++a.borderline;
        if (v == Visibility::Hidden) ++a.hidden;
        if (v != Visibility::Clear) continue;
        Tally t;
        t.present = 1;
        t.listed = seen[k];
        if (const analysis::Decay* f = first[k]) {
            t.found = 1;
            const double error = std::fabs(f->fit.lambdaPerHour - lambda) / lambda;
            t.errors.push_back(error);
            t.covered = std::fabs(f->fit.lambdaPerHour - lambda) <= f->fit.ci95;
        }
        a.all.add(t);
        a.byBand[lambda < 0.5 ? 0 : lambda < 1 ? 1 : lambda < 2 ? 2 : lambda < 5 ? 3 : 4].add(t);
        a.byInterval[int(interval)].add(t);
    }
}

void printAccuracy(const Accuracy& a, int days) {
    const Tally& all = a.all;
    std::printf("Accuracy on %d synthetic days (noise +-(30 ppm + 3 %%), whole ppm, outdoor "
                "%.0f ppm given):\n",
                days, OutdoorPpm);
    std::printf("  decays present (clear)      %6d   (%d borderline and %d too short or too "
                "low for their interval, not counted)\n",
                all.present, a.borderline, a.hidden);
    std::printf("  decays found / present      %6.1f %%   goal >= 90 %%   (listed, accepted or "
                "rejected with the reason)\n",
                100.0 * all.listed / all.present);
    std::printf("  decays accepted / present   %6.1f %%   (the others' fits have R\u00B2 below "
                "0.95: mostly decays from under 1000 ppm above outdoor,\n"
                "                                         where the noise is a large part of the "
                "fall)\n",
                100.0 * all.found / all.present);
    std::printf("  false decays / accepted     %6.1f %%   goal <= 5 %%   (%d of %d; %d more "
                "accepted twice in one decay, %d rejected fits)\n",
                100.0 * a.falseDecays / std::max(a.accepted, 1), a.falseDecays, a.accepted,
                a.splits, a.rejected);
    std::printf("  lambda error, median        %6.2f %%   goal <= 5 %%\n",
                100 * percentile(all.errors, 0.5));
    std::printf("  lambda error, 90th pct      %6.2f %%   goal <= 15 %%\n",
                100 * percentile(all.errors, 0.9));
    std::printf("  true lambda in the 95 %% CI  %6.1f %%   goal 90 to 97 %%\n",
                100.0 * all.covered / double(all.errors.size()));
    std::printf("  analysis time, all days     %6.3f s\n", a.seconds);
    std::printf("  by lambda (per hour)       present accepted median  90th     in CI\n");
    const char* bands[] = {"0.2 to 0.5", "0.5 to 1", "1 to 2", "2 to 5", "5 to 10"};
    for (const auto& [band, t] : a.byBand)
        printRow(bands[band], t);
    std::printf("  by interval (minutes)\n");
    for (const auto& [minutesApart, t] : a.byInterval) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", minutesApart);
        printRow(name, t);
    }
}

void accuracy() {
    constexpr int Days = 1000;
    std::mt19937_64 rng(20260314);
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> minutes(1, 10);
    Accuracy a;
    for (int day = 0; day < Days; ++day) {
        const double lambda = 0.2 * std::pow(50.0, u(rng));
        const double interval = minutes(rng);
        const Day d = makeDay(rng, lambda, interval);
        std::vector<double> time;
        for (double h : d.hours)
            time.push_back(46091 + day + h / 24);
        QElapsedTimer timer;
        timer.start();
        const analysis::VentilationResult r =
            analysis::analyseVentilation({time, d.ppm, {}}, analysis::VentilationOptions());
        a.seconds += timer.nsecsElapsed() / 1e9;

        std::vector<int> seen(d.decays.size(), 0);
        std::vector<const analysis::Decay*> first(d.decays.size(), nullptr);
        matchFound(a, d, day, r, seen, first);
        tallyPresent(a, d, lambda, interval, seen, first);
    }
    printAccuracy(a, Days);
}
} // namespace

#ifndef Q7320_EXECUTABLE
int main() {
    accuracy();
}
#else
namespace {
// Synthetic days one after the other, a sample a minute, as chart points.
struct Points {
    std::vector<double> x;
    std::vector<float> ppm, rh, temperature;
};
Points year(size_t count) {
    std::mt19937_64 rng(7);
    Points p;
    const double start = DateTimeText::toDays(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    for (int day = 0; p.x.size() < count; ++day) {
        const Day d = makeDay(rng, 0.5 + (day % 7) * 0.5, 1);
        for (size_t k = 0; k < d.hours.size() && p.x.size() < count; ++k) {
            p.x.push_back(start + day + d.hours[k] / 24);
            p.ppm.push_back(d.ppm[k]);
            p.rh.push_back(float(45 + 5 * std::sin(double(p.x.size()) / 900)));
            p.temperature.push_back(float(21 + 2 * std::sin(double(p.x.size()) / 1400)));
        }
    }
    return p;
}

void fillChart(chart::Chart& chart, const Points& p) {
    TfrmGraph::ConfigureGraph(chart, int(p.x.size()), p.x.front(), p.x.back());
    for (int s = 0; s < 3; ++s)
        chart.model().setSubsetXData(s, 0, p.x);
    chart.model().setSubsetYData(0, 0, p.ppm);
    chart.model().setSubsetYData(1, 0, p.rh);
    chart.model().setSubsetYData(2, 0, p.temperature);
    chart.reinitAndReset();
}

// CPU seconds (user and system) of the children that have ended.
double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void wholeProcess(const char* what, const QStringList& args) {
    const double cpu = childCpuSeconds();
    const std::vector<double> t = runTimes(QStringLiteral(Q7320_EXECUTABLE), args, 3);
    if (t.empty()) {
        std::printf("  %-52s failed\n", what);
        return;
    }
    std::printf("  %-52s %6.3f s  (CPU %.3f s a run)  goal < 0.5 s\n", what, t.front(),
                (childCpuSeconds() - cpu) / 3);
}

// A year at one sample a minute as a table, with ISO times as "export --iso" writes them.
bool writeYearTable(const QString& path, const Points& y) {
    QFile table(path);
    if (!table.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(table.fileName()),
                     qPrintable(table.errorString()));
        return false;
    }
    std::string lines;
    lines.reserve(y.x.size() * 36);
    char line[96];
    for (size_t i = 0; i < y.x.size(); ++i) {
        const QDateTime t = DateTimeText::fromDays(y.x[i]);
        const QDate d = t.date();
        const QTime tm = t.time();
        lines.append(line, size_t(std::snprintf(line, sizeof line,
                                                "%04d-%02d-%02dT%02d:%02d:%02d,%.1f,%.1f,%.1f\r\n",
                                                d.year(), d.month(), d.day(), tm.hour(),
                                                tm.minute(), tm.second(), double(y.ppm[i]),
                                                double(y.rh[i]), double(y.temperature[i]))));
    }
    table.write(lines.data(), qint64(lines.size()));
    return true;
}

bool writeYearChart(const QString& path, const Points& y) {
    chart::Chart chart;
    fillChart(chart, y);
    if (auto written = GraphFile::write(path, chart.model().storeState()); !written) {
        std::fprintf(stderr, "year.ghf: %s\n", qPrintable(written.message()));
        return false;
    }
    return true;
}

// The window's command on a chart of 100,000 points: the analysis, the table and the summary,
// and the chart drawn again with the curves.
void benchWindowCommand() {
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* chart = new chart::Chart;
    layout->addWidget(chart);
    holder.resize(1160, 615);
    fillChart(*chart, year(100000));
    holder.show();
    QApplication::processEvents();
    std::vector<double> times, analysisOnly;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        VentilationView* view = VentilationView::of(*chart);
        const analysis::VentilationResult& r = view->analyse(analysis::VentilationOptions());
        QApplication::processEvents();
        chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
        times.push_back(timer.nsecsElapsed() / 1e9);
        if (run == 0)
            std::printf("\nThe window's command on 100,000 points (%zu decays, %d accepted):\n",
                        r.decays.size(), r.accepted);
        timer.restart();
        analysis::analyseVentilation({std::span(chart->model().xCells()).first(100000),
                                      std::span(chart->model().yCells()).first(100000),
                                      {}},
                                     analysis::VentilationOptions());
        analysisOnly.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::printf("  analysis, table, summary and the chart drawn again  %6.3f s  goal < 0.2 s\n",
                *std::min_element(times.begin(), times.end()));
    std::printf("  the analysis alone                                  %6.3f s\n",
                *std::min_element(analysisOnly.begin(), analysisOnly.end()));
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    accuracy();

    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(folder);
    auto path = [&](const char* name) { return folder + '/' + QLatin1String(name); };

    // A year at one sample a minute, as a table and as a chart file.
    constexpr size_t YearPoints = 525600;
    const Points y = year(YearPoints);
    if (!writeYearTable(path("year.csv"), y) || !writeYearChart(path("year.ghf"), y)) return 1;
    std::printf("\nSpeed, whole process (start-up included), best of 3:\n");
    wholeProcess("q7320 ventilation year.csv (525,600 points, a table)",
                 {"ventilation", path("year.csv")});
    wholeProcess("q7320 ventilation year.ghf (525,600 points, a chart)",
                 {"ventilation", path("year.ghf")});
    wholeProcess("q7320 ventilation year.ghf --format json",
                 {"ventilation", path("year.ghf"), "--format", "json"});

    benchWindowCommand();
    return 0;
}
#endif
