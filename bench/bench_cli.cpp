// Figures for the headless command line beside python3 with pandas doing the same job on the
// same file:
//   export: a 1,000,000-line text table to CSV lines with ISO 8601 timestamps (export --iso);
//   plot:   a 1,000,000-point CSV table to a 1024 x 600 PNG chart (pandas + matplotlib).
// Both sides are timed as whole processes, start-up included; best of three runs each.
//
// Also the program alone: the export's median of 11 runs (target: under 0.25 s), a
// 1,000,000-point chart file (.ghf) exported to CSV, and the start
// of a command as a whole process ("sets" of a collection file, "--help"), median of 21 runs
// (target: under 20 ms); and the export beside Miller (mlr) doing the same job. Last, the
// largest memory of export, plot and report of a 1,000,000- and a 5,000,000-line table
// (target: under 100 MiB whatever the length).
//
// Prerequisite for the pandas side (not needed by the build or the tests): Debian's
// python3-pandas and python3-matplotlib (apt-get install python3-pandas python3-matplotlib),
// run with /usr/bin/python3; and Debian's miller. Without them only the program's times are
// printed.
// Target: the program at least 5 times faster than pandas on both jobs.
#include "BenchSupport.h"
#include "core/DateTimeText.h"
#include "files/GraphFile.h"
#include "files/TextLines.h"
#include "graph/Ugraph.h"
#include "graph/chart/Chart.h"
#include "link/virtual/VirtualMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int Lines = 1000000;

// A table as the program writes it: date, time, ppm, %RH, temperature; one sample a second.
bool writeTable(const QString& path, char separator, int lines = Lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const auto writer = TextLines::ChartLineWriter::forSystem(separator);
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    std::string buffer;
    for (int i = 0; i < lines; ++i) {
        writer.append(buffer, start + i / DateTimeText::SecondsPerDay, 450 + (i * 37 % 3000) * 0.5,
                      30 + (i % 500) * 0.1, 15 + (i % 200) * 0.1);
        if (buffer.size() > (1 << 20)) {
            f.write(buffer.data(), qint64(buffer.size()));
            buffer.clear();
        }
    }
    f.write(buffer.data(), qint64(buffer.size()));
    return true;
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

// strptime's form of the system's "date time" text, for the formats Qt uses here.
QString strptimeFormat() {
    QString f = DateTimeText::dateFormat() + QLatin1Char(' ') + DateTimeText::timeFormat();
    const std::pair<const char*, const char*> map[] = {
        {"yyyy", "%Y"}, {"MMMM", "%B"}, {"MMM", "%b"}, {"MM", "%m"}, {"dddd", "%A"},
        {"ddd", "%a"},  {"dd", "%d"},   {"HH", "%H"},  {"hh", "%I"}, {"mm", "%M"},
        {"ss", "%S"},   {"AP", "%p"},   {"ap", "%p"}};
    QString out;
    for (int i = 0; i < f.size();) {
        bool done = false;
        for (const auto& [qt, c] : map)
            if (f.mid(i).startsWith(QLatin1String(qt))) {
                out += QLatin1String(c);
                i += int(std::strlen(qt));
                done = true;
                break;
            }
        if (done) continue;
        // Single letters: day, month, hour without padding.
        const QChar ch = f[i];
        if (ch == 'd')
            out += "%d";
        else if (ch == 'M')
            out += "%m";
        else if (ch == 'H' || ch == 'h')
            out += ch == 'H' ? "%H" : "%I";
        else if (ch == 'm')
            out += "%M";
        else if (ch == 's')
            out += "%S";
        else
            out += ch;
        ++i;
    }
    return out;
}

void report(const char* job, double mine, double theirs) {
    if (mine < 0) {
        std::printf("%s: q7320 failed\n", job);
        return;
    }
    if (theirs < 0) {
        std::printf("%s: q7320 %.2f s; pandas not available (python3-pandas, "
                    "python3-matplotlib)\n",
                    job, mine);
        return;
    }
    std::printf("%s: q7320 %.2f s, pandas %.2f s, ratio %.1fx (target >= 5x)\n", job, mine, theirs,
                theirs / mine);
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
    for (const QStringList& args : {QStringList{"sets", sets}, QStringList{"--help"}})
        std::printf("q7320 %s as a whole process: %.1f ms (median of 21; target < 20 ms)\n",
                    qPrintable(args.first()), medianRun(exe, args, 21) * 1000);
}

// Miller: the date and time fields joined into one ISO timestamp with the local offset (a
// one-digit day padded for strptime), the values as they are, CRLF line ends.
void benchMiller(const QString& txt, const QString& fmt, const QTemporaryDir& dir,
                 double exportMine) {
    if (!runsWell(QStringLiteral("mlr"), {"--version"})) {
        std::printf("export 1,000,000 lines to ISO CSV: mlr not available (miller)\n");
        return;
    }
    const int off = QDateTime::currentDateTime().offsetFromUtc();
    const QString offset = QString::asprintf("%c%02d:%02d", off < 0 ? '-' : '+',
                                             std::abs(off) / 3600, std::abs(off) % 3600 / 60);
    const QString expr = QStringLiteral("$1 = strftime(strptime(sub($1, \"^([0-9])([^0-9])\", "
                                        "\"0\\1\\2\") . "
                                        "\" \" . $2, \"%1\"), "
                                        "\"%Y-%m-%dT%H:%M:%S\") . \"%2\"; unset $2")
                             .arg(fmt, offset);
    const double mlr =
        timeRuns(QStringLiteral("sh"),
                 {"-c", QStringLiteral("mlr --icsv --ifs tab --implicit-csv-header "
                                       "--headerless-csv-output --onidx --ofs comma --ors crlf "
                                       "put '%1' %2 > %3")
                            .arg(expr, txt, dir.filePath("mlr.csv"))});
    std::printf("export 1,000,000 lines to ISO CSV: mlr %.2f s (q7320 %.2f s, ratio "
                "%.1fx)\n",
                mlr, exportMine, mlr / exportMine);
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
        chart.setSubsetXData(s, 0, x);
        chart.setSubsetYData(s, 0, y);
    }
    const QString ghf = dir.filePath("big.ghf");
    if (GraphFile::write(ghf, chart.storeState()).ok()) {
        const double t = timeRuns(exe, {"export", ghf, "-o", dir.filePath("ghf.csv")});
        std::printf("export a 1,000,000-point chart file to CSV: q7320 %.2f s\n", t);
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
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the chart file is made with the chart component
    QTemporaryDir dir;
    const QString exe = QStringLiteral(Q7320_EXECUTABLE);
    const QString script = QStringLiteral(Q7320_BENCH_DIR "/cli_vs_pandas.py");
    const QString txt = dir.filePath("big.txt"), csv = dir.filePath("big.csv");
    if (!writeTable(txt, TextLines::Tab) || !writeTable(csv, TextLines::Comma)) {
        std::printf("cannot write the input files\n");
        return 1;
    }
    std::printf("%d-line tables, %lld bytes; date and time as \"%s\"\n", Lines,
                static_cast<long long>(QFile(txt).size()),
                qPrintable(DateTimeText::dateFormat() + ' ' + DateTimeText::timeFormat()));
    const QString fmt = strptimeFormat();
    const QString python = debianPython();
    const bool pandas = runsWell(python, {"-c", "import pandas, matplotlib"});

    benchStart(exe, dir);

    const double exportMine =
        timeRuns(exe, {"export", txt, "-o", dir.filePath("mine.csv"), "--iso"});
    const double exportTheirs =
        pandas ? timeRuns(python, {script, "export", txt, dir.filePath("theirs.csv"), fmt}) : -1;
    report("export 1,000,000 lines to ISO CSV", exportMine, exportTheirs);
    std::printf("export 1,000,000 lines to ISO CSV: q7320 %.3f s (median of 11; target < 0.25 s)\n",
                medianRun(exe, {"export", txt, "-o", dir.filePath("mine.csv"), "--iso"}, 11));
    benchMiller(txt, fmt, dir, exportMine);
    benchChartFile(exe, dir);

    const double plotMine = timeRuns(exe, {"plot", csv, "-o", dir.filePath("mine.png")});
    const double plotTheirs =
        pandas ? timeRuns(python, {script, "plot", csv, dir.filePath("theirs.png"), fmt}) : -1;
    report("plot 1,000,000 points to PNG", plotMine, plotTheirs);
    benchPeakMemory(exe, csv, dir);
    return 0;
}
