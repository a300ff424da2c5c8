// Chart drawing figures: a full replot of a 1160 x 615 chart holding 3 x 100,000 points, and
// appending one point and replotting, as the real-time recording does per sample; a chart
// whose table holds very long texts, drawn first and redrawn.
// With "--shot file.png" it also writes a picture of a realistic data set.
#include "core/DateTimeText.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "ui/app/Umain.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <qcustomplot.h>
#include <vector>

namespace {
constexpr int Points = 100'000;
// Two seconds expressed in days, the unit the X values use: 100,000 points at this spacing span
// 200,000 s, about 2.3 days.
constexpr double Interval = 2.0 / 86400.0;

// The middle value of v.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: 40 runs give index 20, the
    // 21st smallest.
    return v[v.size() / 2];
}

// A day-like curve for each quantity, with a few stretches of null values (no reading).
void fill(std::vector<double>& x, std::vector<float>& y, int points, double start) {
    // X and Y are interleaved, three entries per sample; quantity k of sample i sits at index i *
    // 3 + k, and all three share the same time.
    x.resize(size_t(points) * 3);
    y.resize(size_t(points) * 3);
    for (int i = 0; i < points; ++i) {
        const double t = start + i * Interval;
        // Three full sine cycles over the whole run, since 6.28318 is about 2π.
        const double phase = double(i) / points * 6.28318 * 3;
        // With 100,000 points a third is 33,333 and points / 40 is 2,500, so the gap covers i %
        // 33,333 above 30,833: the last 2,499 samples of each third. With 720 points that is i %
        // 240 above 222, 17 samples.
        const bool gap = (i % (points / 3)) > points / 3 - points / 40;
        for (int k = 0; k < 3; ++k)
            x[size_t(i) * 3 + size_t(k)] = t;
        // 99999 is the null marker for a stretch with no reading. (i * 7919 % 97) - 48 adds a
        // noise term between -48 and 48.
        y[size_t(i) * 3 + 0] =
            gap ? 99999.f : float(900 + 500 * std::sin(phase) + (i * 7919 % 97) - 48);
        y[size_t(i) * 3 + 1] =
            gap ? 99999.f : float(45 + 15 * std::cos(phase * 1.3) + (i % 13) * 0.1);
        y[size_t(i) * 3 + 2] =
            gap ? 99999.f : float(22 + 4 * std::sin(phase * 0.7 + 1) + (i % 7) * 0.05);
    }
}
double minOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double maxOf(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// Milliseconds each of `n` runs of `job` takes.
template <typename Job> std::vector<double> timeEach(int n, Job job) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        job(i);
        // nsecsElapsed keeps the fraction of a millisecond that elapsed() would round away.
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}

// The big chart: full replots, settings applied, and points appended with and without a paint.
void benchBigChart(QApplication& app, double start) {
    std::vector<double> x;
    std::vector<float> y;
    fill(x, y, Points, start);

    chart::Chart c;
    c.resize(1160, 615);
    c.show();
    const int iterations = 40;
    // The model is sized for Points plus 2 * iterations slots, and the X range reaches the last of
    // them, so the 40 appended points and the 20 later ones stay inside both.
    TfrmGraph::ConfigureGraph(c, 3, Points + 2 * iterations, start,
                              start + (Points + 2 * iterations) * Interval, 0, 10000, -50, 100);
    c.model().setAllXData(x);
    c.model().setAllYData(y);
    c.redraw();
    // Pending show and paint events are handled here, so the first timed replot is not also the
    // widget's first paint.
    app.processEvents();

    const std::vector<double> replot = timeEach(iterations, [&](int) { c.plot()->replot(); });
    // resetImage is timed with no new point, which is the "settings applied" figure.
    const std::vector<double> applyOnly = timeEach(iterations, [&](int) { c.resetImage(); });
    const std::vector<double> append = timeEach(iterations, [&](int i) {
        // Appends start right after the filled data: run i writes slot 100,000 + i.
        const int p = Points + i;
        const double when = start + p * Interval;
        for (int k = 0; k < 3; ++k)
            c.model().setXData(k, p, when);
        c.model().setYData(0, p, 1000);
        c.model().setYData(1, p, 50.5);
        c.model().setYData(2, p, 23.4);
        // A redraw after every sample, as the real-time recording does.
        c.redraw();
    });
    std::printf("chart 1160x615, 3 x %d points\n", Points);
    std::printf("  replot            median %.2f ms  (min %.2f, max %.2f, n=%d)\n", median(replot),
                minOf(replot), maxOf(replot), iterations);
    std::printf("  append + replot   median %.2f ms  (min %.2f, max %.2f, n=%d)\n", median(append),
                minOf(append), maxOf(append), iterations);

    const std::vector<double> appendOnly = timeEach(iterations / 2, [&](int i) {
        // These slots follow the 40 used above: 100,040 to 100,059, still below the 100,080 the
        // model was sized for.
        const int p = Points + iterations + i;
        for (int k = 0; k < 3; ++k)
            c.model().setXData(k, p, start + p * Interval);
        // Only the first quantity gets a Y value here; the step times the append and resetImage
        // without a paint.
        c.model().setYData(0, p, 1000);
        c.resetImage();
    });
    // Three decimals, because these steps take far less than a replot.
    std::printf("  append, no paint  median %.3f ms\n", median(appendOnly));
    std::printf("  settings applied  median %.2f ms  (no new point, no paint)\n",
                median(applyOnly));
}

// A table a chart file may hold, at text size 1000 %: first draw, redraws, and after a resize.
struct TableCase {
    const char* name;
    // characters is the length of the shared text in each cell, before the cell's number is added
    // to it.
    int rows, columns, characters;
};

void benchTable(QApplication& app, double start, const TableCase& k) {
    chart::Chart t;
    t.resize(1160, 615);
    t.show();
    TfrmGraph::ConfigureGraph(t, 3, 100, start, start + 100 * Interval, 0, 10000, -50, 100);
    app.processEvents();
    QString text;
    for (int i = 0; i < k.characters; ++i)
        text += QChar(u'a' + (i * 7) % 26);
    t.setTableSize(k.rows, k.columns);
    for (int r = 0; r < k.rows; ++r)
        for (int col = 0; col < k.columns; ++col)
            t.setTableText(r, col, text + QString::number(r * k.columns + col));
    t.setTableTextSize(1000);
    t.setTableInsideAxis0(550, 50);
    t.setShowTable(true);
    QElapsedTimer first;
    first.start();
    t.redraw();
    t.plot()->replot();
    // The first figure covers both the redraw and the first replot with the table shown.
    const double firstMs = first.nsecsElapsed() / 1e6;
    const std::vector<double> again = timeEach(10, [&](int) { t.plot()->replot(); });
    QElapsedTimer resized;
    resized.start();
    // Resizing before the replot times a draw that must lay out the table again for the new size.
    t.resize(1000, 600);
    t.plot()->replot();
    const double resizedMs = resized.nsecsElapsed() / 1e6;
    std::printf("table of %s, text size 1000 %%:\n", k.name);
    std::printf("  first draw %.1f ms, redraw median %.2f ms (max %.2f), after a resize "
                "%.1f ms\n",
                firstMs, median(again), maxOf(again), resizedMs);
}

// A day of samples every 2 minutes, with a gap.
constexpr int ShotSamples = 720;
// Two minutes in days: 720 samples times 120 s make 86,400 s, one day.
constexpr double ShotInterval = 120.0 / 86400.0;

void shotDataSet(QApplication& app, const QString& shot, double start,
                 const std::vector<double>& sx, const std::vector<float>& sy) {
    chart::Chart view;
    view.resize(1160, 615);
    view.show();
    TfrmGraph::ConfigureGraph(view, 3, ShotSamples, start, start + ShotSamples * ShotInterval, 0,
                              2000, -50, 100);
    view.model().setAllXData(sx);
    view.model().setAllYData(sy);
    view.redraw();
    app.processEvents();
    // grab renders the widget into a pixmap, and save picks the image format from the file's
    // extension.
    view.grab().save(shot);
    std::printf("picture written to %s\n", qPrintable(shot));
}

// A real-time chart two thirds of the way into its first 110 seconds.
void shotRealTime(QApplication& app, const QString& shot, double start) {
    chart::Chart live;
    live.resize(1160, 615);
    live.show();
    // The X range is 110 seconds and room is left for 100 samples; 36 samples at 2 s reach 70 s,
    // about two thirds of the range.
    TfrmGraph::ConfigureGraph(live, 3, 100, start, start + 110 / 86400.0, 0, 10000, -50, 100);
    for (int i = 0; i < 36; ++i) {
        for (int k = 0; k < 3; ++k)
            live.model().setXData(k, i, start + i * 2 / 86400.0);
        // Sample 20 of the first quantity is the null marker, so the live curve shows a gap.
        live.model().setYData(0, i, i == 20 ? 99999 : 800 + 40 * std::sin(i / 5.0));
        live.model().setYData(1, i, 48 + i * 0.1);
        live.model().setYData(2, i, 23.5 - i * 0.02);
        live.redraw();
    }
    app.processEvents();
    // shot is copied because replace changes the string in place; every ".png" in the name is
    // replaced.
    const QString liveShot =
        QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-realtime.png"));
    live.grab().save(liveShot);
    std::printf("picture written to %s\n", qPrintable(liveShot));
}

// The same data in a "DataLogger" graph window of a main window.
void shotGraphWindow(QApplication& app, const QString& shot, double start,
                     const std::vector<double>& sx, const std::vector<float>& sy) {
    // The temporary folder holds the settings file and documents folder handed to the main window,
    // and it is removed when the function returns.
    QTemporaryDir dir;
    NoMeter meter;
    MainServices services;
    services.transport = &meter;
    services.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    services.documentsDir = dir.path();
    TfrmMain main(services);
    main.resize(1400, 900);
    DataSetStore& store = main.state().dataSets;
    store.startTime = {start};
    // The store's interval of 120 matches ShotInterval in seconds, and sampleCount matches the 720
    // samples in sx and sy.
    store.interval = {120};
    store.sampleCount = {ShotSamples};
    store.temperatureUnit = {0};
    store.co2Offset = store.rhOffset = store.temperatureOffset = store.headerOffset =
        store.endOffset = {0};
    store.times = sx;
    store.values = sy;
    auto* g = new TfrmGraph(main.context(), main);
    g->setWindowTitle(TfrmGraph::DataLoggerCaption);
    main.state().DataLoggerGraph = g;
    g->pnlDataSets->show();
    QMdiSubWindow* frame = main.addChild(g);
    main.show();
    frame->setGeometry(0, 0, 1160 + 560, 615 + 30);
    g->ShowDataSet(0);
    g->PESGraph1DataHotSpot(false, 200, 0);
    g->Button2Click();
    app.processEvents();
    const QString windowShot =
        QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-window.png"));
    g->grab().save(windowShot);
    std::printf("picture written to %s\n", qPrintable(windowShot));
}

void writeShots(QApplication& app, const QString& shot, double start) {
    std::vector<double> sx;
    std::vector<float> sy;
    fill(sx, sy, ShotSamples, start);
    // fill spaced the samples 2 s apart; here they are respaced 2 minutes apart, so the 720
    // samples cover a whole day.
    for (int i = 0; i < ShotSamples; ++i)
        for (int k = 0; k < 3; ++k)
            sx[size_t(i) * 3 + size_t(k)] = start + i * ShotInterval;
    shotDataSet(app, shot, start, sx, sy);
    shotRealTime(app, shot, start);
    shotGraphWindow(app, shot, start, sx, sy);
}
} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets this run without a display; a value the caller has already set
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString shot;
    // i + 1 < argc ignores a "--shot" with nothing after it; if the option is given twice, the
    // last one wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--shot"))
            shot = QString::fromLocal8Bit(argv[i + 1]);

    // A fixed start, in days, so every run plots the same times.
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 12, 10), QTime(8, 0, 0)));
    benchBigChart(app, start);
    // Tables a chart file may hold: 15 x 2 cells of 20,000 characters at text size 1000 %, and
    // the most cells a table can have (64 x 64) with 2,000 characters each.
    for (const TableCase& k : {TableCase{"15 x 2 cells of 20,000 characters", 15, 2, 20000},
                               TableCase{"64 x 64 cells of 2,000 characters", 64, 64, 2000}})
        benchTable(app, start, k);
    // The pictures are written only when "--shot" named a file.
    if (!shot.isEmpty()) writeShots(app, shot, start);
    return 0;
}
