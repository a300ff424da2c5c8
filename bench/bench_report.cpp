// Figures for the air quality report, made by the program as a whole process (start-up
// included, best of three runs):
//   the largest data set the logger memory holds (31,997 samples at 00:02) from a collection;
//   a 99,999-sample real-time recording saved as a chart file (.ghf), every 2 s.
// Targets: under 0.5 s each, and a PDF under 1 MB with the charts still drawn as vectors.
//   bench_report [FOLDER]   keeps the files made in FOLDER (a temporary folder otherwise)
#include "BenchSupport.h"
#include "core/DateTimeText.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "link/virtual/MeterMemory.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {
// A day's CO2 in a room used by day: outdoor air at night, rising with people in it.
double co2At(double hours) {
    const double h = std::fmod(hours, 24);
    const double occupied = (h > 8 && h < 12.5) || (h > 13.25 && h < 16) ? 1 : 0;
    return 430 + occupied * 1400 * (1 - std::exp(-std::fmod(h - 8, 4.5) * 1.3)) +
           25 * std::sin(hours * 40);
}

void report(const char* what, const QString& input, const QString& output) {
    const double seconds =
        timeRuns(QStringLiteral(Q7320_EXECUTABLE), {"report", input, "-o", output});
    const qint64 bytes = QFileInfo(output).size();
    std::printf("%-58s %6.3f s  %8.1f KiB\n", what, seconds, bytes / 1024.0);
}
} // namespace

int main(int argc, char** argv) {
    // Nothing here needs a display, as for the other benchmarks.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    auto path = [&](const char* name) { return folder + '/' + QLatin1String(name); };

    // The largest data set: the logger area holds 20 + 8 n bytes for a set of n samples.
    constexpr int LoggerSamples =
        (MeterMemory::LoggerEnd - MeterMemory::LoggerStart + 1 - MeterMemory::RecordOverhead) /
        MeterMemory::SampleSize;
    std::vector<LoggedDataSet> sets(1);
    sets[0].setStart(QDateTime(QDate(2026, 3, 9), QTime(7, 0)));
    sets[0].setInterval(0, 2);
    for (int i = 0; i < LoggerSamples; ++i) {
        LoggedSample s;
        s.co2 = float(std::round(co2At(7 + i * 2 / 3600.0)));
        s.temperature = uint16_t(210 + std::lround(20 * std::sin(i / 3000.0)));
        s.humidity = uint16_t(450 + std::lround(50 * std::sin(i / 2000.0)));
        sets[0].samples.push_back(s);
    }
    const QString collection = path("largest.732");
    if (auto written = CollectionFile::writeImage(collection, buildMemoryImage(sets)); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.message()));
        return 1;
    }

    // A real-time recording of 99,999 samples, saved as the window saves it.
    constexpr int Recorded = 99999;
    chart::Chart chart;
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 9), QTime(7, 0)));
    const double step = 2 / DateTimeText::SecondsPerDay;
    TfrmGraph::ConfigureGraph(chart, Recorded, start, start + Recorded * step);
    std::vector<double> x(Recorded);
    std::vector<float> y[3];
    for (int i = 0; i < Recorded; ++i) {
        x[size_t(i)] = start + i * step;
        y[0].push_back(float(std::round(co2At(7 + i * 2 / 3600.0))));
        y[1].push_back(float(45 + 5 * std::sin(i / 4000.0)));
        y[2].push_back(float(21 + 2 * std::sin(i / 6000.0)));
    }
    for (int s = 0; s < 3; ++s) {
        chart.model().setSubsetXData(s, 0, x);
        chart.model().setSubsetYData(s, 0, y[s]);
    }
    const QString recording = path("recording.ghf");
    if (auto written = GraphFile::write(recording, chart.model().storeState()); !written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.message()));
        return 1;
    }

    std::printf("whole process, best of 3                                   time      file\n");
    report(
        qPrintable(
            QStringLiteral("report of the largest data set (%1 samples, .732)").arg(LoggerSamples)),
        collection, path("largest.pdf"));
    report("report of a 99,999-sample recording (.ghf)", recording, path("recording.pdf"));
    report("first page of the recording's report as PNG", recording, path("recording.png"));
    return 0;
}
