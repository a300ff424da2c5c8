// Figures for the headless command line beside other programs doing the same job on the
// same readings:
//   export: a 1,000,000-line text table to CSV lines with ISO 8601 timestamps (export --iso),
//           beside pandas and Miller (mlr);
//   plot:   a 1,000,000-point CSV table to a 1024 x 600 PNG chart, beside gnuplot (its png
//           terminal and its pngcairo terminal, each paired with the program on its own) and
//           pandas + matplotlib. "bench_cli plot" runs this comparison alone.
// The program reads its own table (the system's date and time texts); the peers read the same
// readings with ISO 8601 timestamps, the form they read natively. Each side is timed as a
// whole process, start-up included, in pairs (see pairRuns): the fastest, median and slowest
// of each side, the ratio of the medians, and the lowest and highest ratio of a pair, with
// the machine's load beside them.
//
// Also the program alone: the export (target: median under 0.25 s), a 1,000,000-point chart
// file (.ghf) exported to CSV, and the start of a command as a whole process ("sets" of a
// collection file, "--help"; target: median under 20 ms). Last, the largest memory of export,
// plot and report of a 1,000,000- and a 5,000,000-line table (target: under 100 MiB whatever
// the length).
//
// Prerequisite for the peers (not needed by the build or the tests): Debian's python3-pandas
// and python3-matplotlib, run with /usr/bin/python3; Debian's miller and gnuplot-nox. Each
// one missing is skipped with a message.
// Targets: the program at least 5 times faster than pandas on both jobs, and 30 times faster
// than gnuplot on the plot (against its faster, png terminal).
#include "BenchSupport.h"
#include "core/DateTimeText.h"
#include "core/TextLines.h"
#include "files/GraphFile.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int Lines = 1000000;
// Pairs of runs of each comparison.
constexpr int Pairs = 5;

double ppmAt(int i) {
    return 450 + (i * 37 % 3000) * 0.5;
}
double rhAt(int i) {
    return 30 + (i % 500) * 0.1;
}
double temperatureAt(int i) {
    return 15 + (i % 200) * 0.1;
}

// A table as the program writes it: date, time, ppm, %RH, temperature; one sample a second.
bool writeTable(const QString& path, char separator, int lines = Lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const auto writer = TextLines::ChartLineWriter::forSystem(separator);
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    std::string buffer;
    for (int i = 0; i < lines; ++i) {
        writer.append(buffer, start + i / DateTimeText::SecondsPerDay, ppmAt(i), rhAt(i),
                      temperatureAt(i));
        if (buffer.size() > (1 << 20)) {
            f.write(buffer.data(), qint64(buffer.size()));
            buffer.clear();
        }
    }
    f.write(buffer.data(), qint64(buffer.size()));
    return true;
}

// The same readings as the peers read them: an ISO 8601 local timestamp, ppm, %RH,
// temperature, comma-separated.
bool writeIsoTable(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string buffer;
    QByteArray date;
    char line[96];
    for (int i = 0; i < Lines; ++i) {
        const int s = i % 86400;
        if (s == 0) date = QDate(2026, 3, 1).addDays(i / 86400).toString(Qt::ISODate).toLatin1();
        const int n =
            std::snprintf(line, sizeof line, "%sT%02d:%02d:%02d,%.1f,%.1f,%.1f\n", date.constData(),
                          s / 3600, s / 60 % 60, s % 60, ppmAt(i), rhAt(i), temperatureAt(i));
        buffer.append(line, size_t(n));
        if (buffer.size() > (1 << 20)) {
            f.write(buffer.data(), qint64(buffer.size()));
            buffer.clear();
        }
    }
    return f.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
}

// The largest memory of a whole run, in MiB, as the operating system counts it; negative when
// the program failed.
double peakMiB(const QString& program, const QStringList& args) {
    std::vector<QByteArray> argv8{QFile::encodeName(program)};
    for (const QString& a : args)
        argv8.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024;
}

// The machine's load averages, to read the times by.
QString load() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

void printSpread(const char* name, const Spread& s) {
    std::printf("  %-16s min %7.3f s   median %7.3f s   max %7.3f s\n", name, s.min, s.median,
                s.max);
}

// One comparison: the program beside each available peer, in pairs.
struct Peer {
    const char* name;
    QString program;
    QStringList args;
    QString missing; // why the peer is not run, or empty
    double target;   // the ratio aimed at, or 0
};
void compare(const char* job, const QString& exe, const QStringList& mine,
             const std::vector<Peer>& peers) {
    for (const Peer& peer : peers) {
        if (!peer.missing.isEmpty()) {
            std::printf("%s: %s not available (%s)\n", job, peer.name, qPrintable(peer.missing));
            continue;
        }
        const Paired p = pairRuns([&] { return runOnce(exe, mine); },
                                  [&] { return runOnce(peer.program, peer.args); }, Pairs);
        std::printf("%s beside %s, %d pairs (load %s):\n", job, peer.name, Pairs,
                    qPrintable(load()));
        if (!p.ok()) {
            std::printf("  a run failed\n");
            continue;
        }
        printSpread("q7320", p.mine);
        printSpread(peer.name, p.theirs);
        std::printf("  %s / q7320: %.1fx of the medians (pairs %.1fx .. %.1fx)", peer.name,
                    p.ratioOfMedians, p.ratio.min, p.ratio.max);
        if (peer.target > 0) std::printf("; target >= %.0fx", peer.target);
        std::printf("\n");
    }
}

// Debian's interpreter, where its pandas and matplotlib packages live (a python3 found
// earlier on the PATH may be another installation without them).
QString debianPython() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Whether `program args` starts and finishes well.
bool runsWell(const QString& program, const QStringList& args) {
    QProcess check;
    check.start(program, args);
    return check.waitForFinished(60000) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
}

// The start of a command as a whole process: "sets" of the virtual meter's collection file,
// and "--help".
void benchStart(const QString& exe, const QTemporaryDir& dir) {
    const std::vector<uint8_t> image = VirtualMeter().loggerImage();
    const QString sets = dir.filePath("meter.732");
    QFile f(sets);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    f.close();
    for (const QStringList& args : {QStringList{"sets", sets}, QStringList{"--help"}}) {
        const Spread s = spreadOf(runTimes(exe, args, 21));
        std::printf("q7320 %s as a whole process, 21 runs: min %.1f ms, median %.1f ms, max "
                    "%.1f ms (target: median < 20 ms)\n",
                    qPrintable(args.first()), s.min * 1000, s.median * 1000, s.max * 1000);
    }
}

// The local offset as ISO 8601 writes it ("+01:00").
QString localOffset() {
    const int off = QDateTime::currentDateTime().offsetFromUtc();
    return QString::asprintf("%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 3600,
                             std::abs(off) % 3600 / 60);
}

// Miller: each timestamp read and written again with the local offset, the values as they
// are, CRLF line ends.
Peer millerExport(const QString& iso, const QTemporaryDir& dir) {
    const QString expr = QStringLiteral("$1 = strftime(strptime($1, \"%Y-%m-%dT%H:%M:%S\"), "
                                        "\"%Y-%m-%dT%H:%M:%S\") . \"%1\"")
                             .arg(localOffset());
    const QString command = QStringLiteral("mlr --icsv --implicit-csv-header "
                                           "--headerless-csv-output --onidx --ofs comma --ors crlf "
                                           "put '%1' %2 > %3")
                                .arg(expr, iso, dir.filePath("mlr.csv"));
    return {"mlr",
            QStringLiteral("sh"),
            {"-c", command},
            runsWell(QStringLiteral("mlr"), {"--version"}) ? QString() : QStringLiteral("miller"),
            0};
}

// gnuplot: the ppm line above, %RH and temperature below, as the program's chart lays them
// out, into a PNG of the same size. Its plain png terminal (libgd) is several times faster
// than its pngcairo one: both are run, each paired with the program, and the target holds
// against the faster.
Peer gnuplotPlot(const QString& iso, const QTemporaryDir& dir, const char* terminal) {
    const QString name = QStringLiteral("gnuplot-%1").arg(QLatin1String(terminal));
    const char* label = std::strcmp(terminal, "png") == 0 ? "gnuplot png" : "gnuplot pngcairo";
    if (!runsWell(QStringLiteral("gnuplot"), {"--version"}))
        return {label, {}, {}, QStringLiteral("gnuplot-nox"), 0};
    if (!runsWell(QStringLiteral("gnuplot"),
                  {"-e", QStringLiteral("set terminal %1").arg(QLatin1String(terminal))}))
        return {label, {}, {}, QStringLiteral("no %1 terminal").arg(QLatin1String(terminal)), 0};
    const QString script = dir.filePath(name + QStringLiteral(".gp"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly)) return {label, {}, {}, QStringLiteral("no script"), 0};
    QTextStream(&f) << "set terminal " << terminal << " size 1024,600\n"
                    << "set output '" << dir.filePath(name + ".png") << "'\n"
                    << "set datafile separator ','\n"
                    << "set xdata time\n"
                    << "set timefmt '%Y-%m-%dT%H:%M:%S'\n"
                    << "set multiplot layout 2,1\n"
                    << "set yrange [0:10000]\n"
                    << "plot '" << iso << "' using 1:2 with lines lc rgb 'yellow' title 'ppm'\n"
                    << "set yrange [-50:100]\n"
                    << "plot '" << iso << "' using 1:3 with lines lc rgb 'blue' title '%RH', '"
                    << iso << "' using 1:4 with lines lc rgb 'red' title 'Temp.'\n"
                    << "unset multiplot\n";
    f.close();
    return {label, QStringLiteral("gnuplot"), {script}, QString(), 30};
}

// A chart file of a million points: no pandas counterpart (the chart state is the program's
// own format), so the program's time alone.
void benchChartFile(const QString& exe, const QTemporaryDir& dir) {
    chart::Chart chart;
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    TfrmGraph::ConfigureGraph(chart, 3, Lines, start, start + Lines / 86400.0, 0, 10000, -50, 100);
    std::vector<double> x(Lines);
    std::vector<float> y(Lines);
    for (int i = 0; i < Lines; ++i)
        x[size_t(i)] = start + i / DateTimeText::SecondsPerDay;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < Lines; ++i)
            y[size_t(i)] = float(s == 0 ? 450 + (i * 37 % 3000) * 0.5 : 20 + (i % 500) * 0.1);
        chart.model().setSubsetXData(s, 0, x);
        chart.model().setSubsetYData(s, 0, y);
    }
    const QString ghf = dir.filePath("big.ghf");
    if (GraphFile::write(ghf, chart.model().storeState()).ok()) {
        const Spread t = spreadOf(runTimes(exe, {"export", ghf, "-o", dir.filePath("ghf.csv")}, 5));
        std::printf("export a 1,000,000-point chart file to CSV, 5 runs: min %.2f s, median "
                    "%.2f s, max %.2f s\n",
                    t.min, t.median, t.max);
    }
}

// Tables of any length are read as they come: the largest memory of export, plot and report
// stays the same from one to five million lines.
void benchPeakMemory(const QString& exe, const QString& csv, const QTemporaryDir& dir) {
    const QString longer = dir.filePath("longer.csv");
    constexpr int LongerLines = 5 * Lines;
    if (!writeTable(longer, TextLines::Comma, LongerLines)) return;
    const struct {
        const char* job;
        QStringList args;
    } jobs[] = {
        {"export --iso", {"export", "%1", "--iso", "-o", dir.filePath("peak.csv")}},
        {"plot", {"plot", "%1", "-o", dir.filePath("peak.png")}},
        {"report", {"report", "%1", "-o", dir.filePath("peak.pdf")}},
    };
    for (const auto& j : jobs) {
        QStringList one = j.args, five = j.args;
        one.replaceInStrings(QStringLiteral("%1"), csv);
        five.replaceInStrings(QStringLiteral("%1"), longer);
        std::printf("%s, largest memory: %.1f MiB of 1,000,000 lines, %.1f MiB of 5,000,000 "
                    "(target < 100 MiB whatever the length)\n",
                    j.job, peakMiB(exe, one), peakMiB(exe, five));
    }
}
// The export, alone and beside pandas and Miller, and the chart file's export.
void benchExport(const QString& exe, const QTemporaryDir& dir, const QString& txt,
                 const QString& iso, const QString& python, const QString& pandas,
                 const QString& script) {
    const QStringList exportMine{"export", txt, "-o", dir.filePath("mine.csv"), "--iso"};
    const Spread alone = spreadOf(runTimes(exe, exportMine, 11));
    std::printf("export 1,000,000 lines to ISO CSV, q7320 alone, 11 runs: min %.3f s, median "
                "%.3f s, max %.3f s (target: median < 0.25 s)\n",
                alone.min, alone.median, alone.max);
    compare("export 1,000,000 lines to ISO CSV", exe, exportMine,
            {{"pandas", python, {script, "export", iso, dir.filePath("theirs.csv")}, pandas, 5},
             millerExport(iso, dir)});
    benchChartFile(exe, dir);
}
} // namespace

// "bench_cli plot": the plot comparison alone.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, into a file too
    QApplication app(argc, argv);             // the chart file is made with the chart component
    const bool plotOnly = argc > 1 && std::strcmp(argv[1], "plot") == 0;
    QTemporaryDir dir;
    const QString exe = QStringLiteral(Q7320_EXECUTABLE);
    const QString script = QStringLiteral(Q7320_BENCH_DIR "/cli_vs_pandas.py");
    const QString txt = dir.filePath("big.txt"), csv = dir.filePath("big.csv");
    const QString iso = dir.filePath("iso.csv");
    if (!writeTable(txt, TextLines::Tab) || !writeTable(csv, TextLines::Comma) ||
        !writeIsoTable(iso)) {
        std::printf("cannot write the input files\n");
        return 1;
    }
    std::printf("%d-line tables, %lld bytes; date and time as \"%s\"; the peers' table with "
                "ISO 8601 timestamps, %lld bytes\n",
                Lines, static_cast<long long>(QFile(txt).size()),
                qPrintable(DateTimeText::dateFormat() + ' ' + DateTimeText::timeFormat()),
                static_cast<long long>(QFile(iso).size()));
    const QString python = debianPython();
    const QString pandas = runsWell(python, {"-c", "import pandas, matplotlib"})
                               ? QString()
                               : QStringLiteral("python3-pandas, python3-matplotlib");

    if (!plotOnly) {
        benchStart(exe, dir);
        benchExport(exe, dir, txt, iso, python, pandas, script);
    }
    compare("plot 1,000,000 points to PNG", exe, {"plot", csv, "-o", dir.filePath("mine.png")},
            {gnuplotPlot(iso, dir, "png"),
             gnuplotPlot(iso, dir, "pngcairo"),
             {"pandas", python, {script, "plot", iso, dir.filePath("theirs.png")}, pandas, 5}});
    if (!plotOnly) benchPeakMemory(exe, csv, dir);
    return 0;
}
