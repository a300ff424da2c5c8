// The files of the command line: what it reads (ISO tables, two-digit years, pipes, files
// known by their content, standard input), what it writes (whole or not at all, with the
// system's reason; standard output) and the pictures it draws; and the files the window is
// given on its command line.
#include "CliRun.h"
#include "RunProgram.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/gui/ChartSources.h"
#include "cli/gui/GuiCommands.h"
#include "core/DateTimeText.h"
#include "core/SafeFile.h"
#include "files/GraphFile.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/files/FileCommands.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/logger/DataLogger.h"
#include "ui/logger/Ulist.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Every data set the virtual meter starts with.
const int VirtualSets = int(defaultLoggerDataSets().size());

class CliFiles : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // The virtual meter's logger memory as a collection file.
    QString collection(const QString& name = QStringLiteral("meter.732")) {
        const std::vector<uint8_t> image = VirtualMeter().loggerImage();
        EXPECT_TRUE(writeBytes(path(name), QByteArray(reinterpret_cast<const char*>(image.data()),
                                                      qsizetype(image.size()))));
        return path(name);
    }
    QString chartFile(const QString& name = QStringLiteral("chart.ghf")) {
        EXPECT_TRUE(writeSmallChartFile(path(name)));
        return path(name);
    }
    QStringList filesHere() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

QStringList crlfLines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

bool hasZone(const char* zone) {
    return QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone));
}

// A program built with the address sanitizer keeps freed memory aside and shadows all of it:
// its largest memory says nothing of the program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

// A run of the program whose largest memory is told (the operating system's own accounting),
// with standard input fed by `feed` (or read from inputFile) and standard output handed to
// `output` as it comes, so that neither needs to be held.
struct MeasuredRun {
    int exit = -1;
    long peakKiB = 0;
    QByteArray err;
};
MeasuredRun runMeasured(const QStringList& args, const std::function<void(int fd)>& feed,
                        const std::function<void(const char*, size_t)>& output,
                        const QString& inputFile = QString(), const QStringList& environment = {}) {
    MeasuredRun r;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((feed && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0) return r;
    QTemporaryFile errors;
    if (!errors.open()) return r;
    std::vector<QByteArray> argv8{QByteArray(Q7320_EXECUTABLE)};
    for (const QString& a : args)
        argv8.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env8;
    for (const QString& e : environment)
        env8.push_back(e.toLocal8Bit());
    const QByteArray inputName = QFile::encodeName(inputFile);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int input =
            feed ? in[0]
                 : ::open(inputName.isEmpty() ? "/dev/null" : inputName.constData(), O_RDONLY);
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(errors.handle(), 2);
        for (QByteArray& e : env8)
            ::putenv(e.data());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (feed) ::close(in[0]);
    ::close(out[1]);
    std::thread feeder;
    if (feed)
        feeder = std::thread([&] {
            feed(in[1]);
            ::close(in[1]);
        });
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (output) output(buffer.data(), size_t(n));
    }
    ::close(out[0]);
    if (feeder.joinable()) feeder.join();
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    r.peakKiB = usage.ru_maxrss;
    errors.seek(0);
    r.err = errors.readAll();
    return r;
}

// Writes all the bytes to a pipe; false once the reader has gone.
bool writeAllTo(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Row i (within a year) of a table a second apart from 2026-01-01 00:00:00 UTC, as export
// --iso writes it in UTC; CO2 at its highest (3777) in the last row.
void appendIsoRow(std::string& out, long i, long rows) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long day = i / 86400;
    int month = 0;
    while (month < 11 && day >= days[month])
        day -= days[month++];
    char line[96];
    const int ppm10 = i == rows - 1 ? 37770 : 4000 + int(i % 9000);
    const int n = std::snprintf(line, sizeof line,
                                "2026-%02d-%02ldT%02ld:%02ld:%02ld+00:00,%d.%d,%ld.%ld,%ld.%ld\r\n",
                                month + 1, day + 1, i / 3600 % 24, i / 60 % 60, i % 60, ppm10 / 10,
                                ppm10 % 10, 30 + i % 500 / 10, i % 10, 15 + i % 200 / 10, i % 7);
    out.append(line, size_t(n));
}

// Whether any user may run the program: it and every folder above it are open to others.
bool everyoneMayRun(const QString& program) {
    for (QString p = QFileInfo(program).absoluteFilePath(); p != QLatin1String("/");
         p = QFileInfo(p).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// ---- reading ----

TEST_F(CliFiles, IsoTablesAreReadBackByExportAndPlot) {
    const QString file = collection();
    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("plain.txt")}).exit, 0);
    const Result iso = q7320({"export", file, "--set", "4", "-o", path("iso.csv"), "--iso"});
    ASSERT_EQ(iso.exit, 0) << iso.err.toStdString();

    // Read back, the ISO table gives the same points: the same lines in either form.
    const Result plain = q7320({"export", path("iso.csv"), "-o", path("again.txt")});
    ASSERT_EQ(plain.exit, 0) << plain.err.toStdString();
    EXPECT_EQ(readBytes(path("again.txt")), readBytes(path("plain.txt")));
    ASSERT_EQ(q7320({"export", path("iso.csv"), "--iso", "-o", path("iso2.csv")}).exit, 0);
    EXPECT_EQ(readBytes(path("iso2.csv")), readBytes(path("iso.csv")));
    // And it is charted as the table it came from.
    ASSERT_EQ(q7320({"plot", path("iso.csv"), "-o", path("iso.png")}).exit, 0);
    ASSERT_EQ(q7320({"plot", path("plain.txt"), "-o", path("plain.png")}).exit, 0);
    EXPECT_EQ(QImage(path("iso.png")), QImage(path("plain.png")));

    // One moment in the forms ISO 8601 allows: UTC, offsets with and without a colon, local
    // time without offset, fractions of a second, no seconds.
    if (!hasZone("Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    const QByteArray forms = "2024-01-15T10:00:00Z,400.0,50.0,20.0\r\n"
                             "2024-01-15T11:00:00+01:00,400.0,50.0,20.0\r\n"
                             "2024-01-15T05:00:00-05:00,400.0,50.0,20.0\r\n"
                             "2024-01-15T11:00:00,400.0,50.0,20.0\r\n"
                             "2024-01-15T11:00:00.250+0100,400.0,50.0,20.0\r\n"
                             "2024-01-15T12:00+02,400.0,50.0,20.0\r\n"
                             "2024-01-15t10:00:00z, OL, -OL,----\r\n";
    ASSERT_TRUE(writeBytes(path("forms.csv"), forms));
    const Result r =
        q7320({"export", path("forms.csv"), "--iso", "-o", "-"}, {{}, {"TZ=Europe/Berlin"}});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList out = crlfLines(r.outBytes);
    ASSERT_EQ(out.size(), 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], QStringLiteral("2024-01-15T11:00:00+01:00,400.0,50.0,20.0")) << i;
    EXPECT_EQ(out[6], QStringLiteral("2024-01-15T11:00:00+01:00, OL, -OL,----"));
}

TEST_F(CliFiles, IsoTimestampsGetTheOffsetInForceEvenAtClockChanges) {
    // Local times without offset, written back with the offset of their moment: a time the
    // clock skips takes the offset before the gap, a time it shows twice the first of the two.
    const struct {
        const char* zone;
        const char* local;
        const char* offset;
    } cases[] = {
        {"Europe/Berlin", "2024-03-31T01:59:59", "+01:00"},
        {"Europe/Berlin", "2024-03-31T02:30:00", "+01:00"}, // skipped
        {"Europe/Berlin", "2024-03-31T03:00:00", "+02:00"},
        {"Europe/Berlin", "2024-07-01T12:00:00", "+02:00"},
        {"Europe/Berlin", "2024-10-27T02:30:00", "+02:00"}, // shown twice
        {"Europe/Berlin", "2024-10-27T03:30:00", "+01:00"},
        {"America/New_York", "2024-03-10T02:30:00", "-05:00"},
        {"America/New_York", "2024-11-03T01:30:00", "-04:00"},
        {"Australia/Lord_Howe", "2024-10-06T02:15:00", "+10:30"}, // a half-hour change
        {"Asia/Kolkata", "2024-06-01T08:00:00", "+05:30"},
        {"UTC", "2024-06-01T08:00:00", "+00:00"},
    };
    for (const auto& c : cases) {
        if (!hasZone(c.zone)) continue;
        const QString table = path("local.csv");
        ASSERT_TRUE(writeBytes(table, QByteArray(c.local) + ",400.0,50.0,20.0\r\n"));
        const Result r =
            q7320({"export", table, "--iso", "-o", "-"}, {{}, {QStringLiteral("TZ=") + c.zone}});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_EQ(crlfLines(r.outBytes),
                  QStringList{QString::fromLatin1(c.local) + c.offset + ",400.0,50.0,20.0"})
            << c.zone << " " << c.local;
    }
}

TEST_F(CliFiles, TwoDigitYearsAreTheMetersCentury) {
    // A locale whose short date has a two-digit year: every year is one of 2000..2099.
    const QByteArray table = "14.03.00\t09:00:00\t401,0\t50,0\t20,0\r\n"
                             "14.03.26\t09:00:00\t401,0\t50,0\t20,0\r\n"
                             "14.03.49\t09:00:00\t401,0\t50,0\t20,0\r\n"
                             "14.03.50\t09:00:00\t401,0\t50,0\t20,0\r\n"
                             "14.03.96\t09:00:00\t401,0\t50,0\t20,0\r\n"
                             "31.12.99\t23:59:59\t401,0\t50,0\t20,0\r\n";
    ASSERT_TRUE(writeBytes(path("german.txt"), table));
    const Result r = q7320({"export", path("german.txt"), "--iso", "-o", "-"},
                           {{"LANG", "LC_TIME", "LC_NUMERIC"}, {"LC_ALL=de_DE.UTF-8", "TZ=UTC"}});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QStringList stamps;
    for (const QString& line : crlfLines(r.outBytes))
        stamps << line.section(',', 0, 0);
    EXPECT_EQ(stamps, QStringList({"2000-03-14T09:00:00+00:00", "2026-03-14T09:00:00+00:00",
                                   "2049-03-14T09:00:00+00:00", "2050-03-14T09:00:00+00:00",
                                   "2096-03-14T09:00:00+00:00", "2099-12-31T23:59:59+00:00"}));
}

TEST_F(CliFiles, PipesAndFoldersAreRefusedWithoutWaiting) {
    const QString fifo = path("fifo.732");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString outFifo = path("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(outFifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path("folder.732")));
    const QString table = path("table.csv");
    ASSERT_TRUE(writeBytes(table, "2024-01-15T10:00:00Z,400.0,50.0,20.0\r\n"));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"sets", fifo}, "not a regular file (a named pipe)"},
        {{"export", fifo, "-o", path("o.csv")}, "not a regular file (a named pipe)"},
        {{"plot", fifo, "-o", path("o.png")}, "not a regular file (a named pipe)"},
        {{"info", "--meter", "replay:" + fifo}, "not a regular file (a named pipe)"},
        {{"sets", path("folder.732")}, "not a regular file (a folder)"},
        {{fifo}, "not a regular file (a named pipe)"}, // the window's files
        // Nor is an output that is no file replaced by one.
        {{"export", table, "-o", outFifo}, "not a regular file (a named pipe)"},
    };
    for (const auto& c : cases) {
        RunOptions quick;
        quick.timeoutMs = 30000;
        const Result r = q7320(c.args, quick);
        EXPECT_EQ(r.exit, 1) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says)))
            << c.args.join(' ').toStdString() << "\n"
            << r.err.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(outFifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The window's Open neither: a chart file is told to be no file, the others end quietly.
    VirtualMeter meter;
    TestMain t(meter);
    t.main->fileCommands().openChartFile(fifo);
    EXPECT_TRUE(
        t.dialogs.lastMessage().contains(QStringLiteral("not a regular file (a named pipe)")))
        << t.dialogs.lastMessage().toStdString();
    t.main->fileCommands().openCollectionFile(fifo);
    EXPECT_EQ(t.main->state().dataSets.count(), 0);
    EXPECT_EQ(t.main->fileCommands().ReadListText(fifo, QStringLiteral(".txt")), nullptr);
}

TEST_F(CliFiles, FilesAreKnownByTheirContentWhenTheNameDoesNotTell) {
    const QString file = collection();
    const Result expected = q7320({"sets", file});
    ASSERT_EQ(expected.exit, 0);
    // The window saves a collection without extension as .REC.
    for (const char* name : {"saved.REC", "saved", "saved.bin"}) {
        ASSERT_TRUE(QFile::copy(file, path(name)));
        const Result r = q7320({"sets", path(name)});
        EXPECT_EQ(r.exit, 0) << name << r.err.toStdString();
        EXPECT_EQ(r.out, expected.out) << name;
    }
    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("a.csv")}).exit, 0);
    ASSERT_EQ(q7320({"export", path("saved.REC"), "--set", "4", "-o", path("b.csv")}).exit, 0);
    EXPECT_EQ(readBytes(path("b.csv")), readBytes(path("a.csv")));
    EXPECT_EQ(q7320({"plot", path("saved.REC"), "--set", "4", "-o", path("p.png")}).exit, 0);

    // Each kind by content, and what is none of them.
    ASSERT_TRUE(QFile::copy(chartFile(), path("chart.dat")));
    const QByteArray ghf = readBytes(path("chart.dat"));
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<cli::InputKind> kind;
        char separator;
    } cases[] = {
        {"collection", readBytes(file), cli::InputKind::Collection, 0},
        {"chart file", ghf, cli::InputKind::GraphFile, 0},
        {"tab table", "d\tt\t1\t2\t3\r\n", cli::InputKind::Table, '\t'},
        {"comma table", "2024-01-15T10:00:00Z,1,2,3\r\n", cli::InputKind::Table, ','},
        {"chart file cut short", ghf.left(ghf.size() - 1), std::nullopt, 0},
        {"text", "no fields here\n", std::nullopt, 0},
        {"empty", {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        char separator = 0;
        EXPECT_EQ(cli::contentKind(buffer, &separator), c.kind) << c.what;
        if (c.kind == cli::InputKind::Table) {
            EXPECT_EQ(separator, c.separator) << c.what;
        }
        EXPECT_EQ(buffer.pos(), 0) << c.what; // the reader starts at the beginning
    }
    ASSERT_TRUE(writeBytes(path("odd.dat"), "no fields here\n"));
    const Result none = q7320({"export", path("odd.dat"), "-o", path("o.csv")});
    EXPECT_EQ(none.exit, 2);
    EXPECT_TRUE(none.err.contains(QStringLiteral("not a .732, .ghf, .txt or .csv file")));
}

TEST_F(CliFiles, BinaryBytesInAMessageAreNeverEchoed) {
    // A "table" whose first line holds escape sequences, a bell, a NUL and invalid UTF-8.
    QByteArray junk("\x1b]0;owned\x07\x1b[2J", 13);
    junk += QByteArray(1, '\0') + "\xff\xfe" + QByteArray(100, 'Z');
    junk += "\t\x1b[31mred\x1b[0m\t1\t2\t3\r\n";
    ASSERT_TRUE(writeBytes(path("junk.txt"), junk));
    for (const char* command : {"export", "plot"}) {
        const Result r =
            q7320({command, path("junk.txt"), "-o", path(command[0] == 'e' ? "o.csv" : "o.png")});
        EXPECT_EQ(r.exit, 1) << command;
        EXPECT_TRUE(r.err.contains(QStringLiteral("is not a valid date and time")))
            << r.err.toStdString();
        for (const QChar c : r.err)
            EXPECT_FALSE(c.unicode() < 0x20 && c != QLatin1Char('\n'))
                << command << ": control character " << int(c.unicode());
        EXPECT_LT(r.err.size(), 250) << r.err.toStdString();
    }
}

// ---- standard input and output, header ----

TEST_F(CliFiles, StandardInputAndOutput) {
    const QString file = collection();
    const Result sets = q7320({"sets", file});
    const Result piped = q7320({"sets", "-"}, {{}, {}, readBytes(file)});
    EXPECT_EQ(piped.exit, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.out, sets.out);

    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("set4.csv")}).exit, 0);
    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("set4.txt")}).exit, 0);
    const Result csv = q7320({"export", file, "--set", "4", "-o", "-"});
    EXPECT_EQ(csv.outBytes, readBytes(path("set4.csv")));
    const Result txt =
        q7320({"export", "-", "-o", "-", "--format", "txt"}, {{}, {}, readBytes(path("set4.txt"))});
    EXPECT_EQ(txt.exit, 0) << txt.err.toStdString();
    EXPECT_EQ(txt.outBytes, readBytes(path("set4.txt")));

    ASSERT_EQ(q7320({"plot", file, "-o", path("p.png")}).exit, 0);
    const Result png = q7320({"plot", file, "-o", "-"});
    EXPECT_EQ(png.outBytes, readBytes(path("p.png")));
    const Result svg = q7320({"plot", "-", "-o", "-", "--format", "svg", "--size", "400x300"},
                             {{}, {}, readBytes(file)});
    ASSERT_EQ(svg.exit, 0) << svg.err.toStdString();
    QSvgRenderer renderer(svg.outBytes);
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(400, 300));
    const Result pdf = q7320({"plot", file, "-o", "-", "--format", "pdf"});
    EXPECT_TRUE(pdf.outBytes.startsWith("%PDF"));

    // download: the collection on stdout, its data sets on stderr.
    const Result download = q7320({"download", "--meter", "virtual", "-o", "-"});
    ASSERT_EQ(download.exit, 0) << download.err.toStdString();
    ASSERT_EQ(q7320({"download", "--meter", "virtual", "-o", path("d.732")}).exit, 0);
    // The same bytes but for the meter's clock (81..87), which may have ticked between the two.
    const auto clockless = [](QByteArray image) {
        if (image.size() > 87) image.replace(81, 7, QByteArray(7, '\0'));
        return image;
    };
    EXPECT_EQ(download.outBytes.size(), readBytes(path("d.732")).size());
    EXPECT_EQ(clockless(download.outBytes), clockless(readBytes(path("d.732"))));
    EXPECT_TRUE(download.err.startsWith(sets.out.section('\n', 0, 0)))
        << download.err.toStdString();
    // report: from standard input (known by its content), to standard output.
    const Result report =
        q7320({"report", "-", "--set", "4", "-o", "-"}, {{}, {}, readBytes(file)});
    ASSERT_EQ(report.exit, 0) << report.err.toStdString();
    EXPECT_TRUE(report.outBytes.startsWith("%PDF"));
    const Result page = q7320({"report", file, "--set", "4", "-o", "-", "--format", "png"});
    ASSERT_EQ(page.exit, 0) << page.err.toStdString();
    const QImage picture = QImage::fromData(page.outBytes, "PNG");
    const Result asFile = q7320({"report", file, "--set", "4", "-o", path("r.png")});
    ASSERT_EQ(asFile.exit, 0) << asFile.err.toStdString();
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QImage(path("r.png")).size());
    EXPECT_EQ(q7320({"report", file, "-o", path("r.pdf"), "--format", "png"}).exit, 2);
}

TEST_F(CliFiles, ExportHeaderNamesTheFieldsAndUnits) {
    const QString file = collection();
    const struct {
        QStringList args;
        const char* header;
    } cases[] = {
        {{"--set", "4"}, "Date,Time,CO2 (ppm),Humidity (%RH),Temperature (°C)"},
        {{"--set", "2"}, "Date,Time,CO2 (ppm),Humidity (%RH),Temperature (°F)"},
        {{"--set", "4", "--iso"}, "Time,CO2 (ppm),Humidity (%RH),Temperature (°C)"},
        {{"--all"}, "Date,Time,CO2 (ppm),Humidity (%RH),Temperature (°C or °F)"},
        {{"--set", "4", "--format", "txt"},
         "Date\tTime\tCO2 (ppm)\tHumidity (%RH)\tTemperature (°C)"},
    };
    for (const auto& c : cases) {
        const QStringList base = QStringList{"export", file, "-o", "-"} + c.args;
        const Result with = q7320(base + QStringList{"--header"});
        const Result without = q7320(base);
        ASSERT_EQ(with.exit, 0) << with.err.toStdString();
        const QStringList lines = crlfLines(with.outBytes);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], QString::fromUtf8(c.header));
        EXPECT_EQ(lines.mid(1), crlfLines(without.outBytes)) << c.args.join(' ').toStdString();
        // Read back, the header line is known and skipped: the same lines again.
        const bool tabs = c.args.contains("txt"), iso = c.args.contains("--iso");
        const QString headed = path(tabs ? "headed.txt" : "headed.csv");
        ASSERT_TRUE(writeBytes(headed, with.outBytes));
        QStringList again{"export", headed, "-o", "-"};
        if (tabs)
            again << "--format"
                  << "txt";
        if (iso) again << "--iso";
        const Result back = q7320(again);
        ASSERT_EQ(back.exit, 0) << c.args.join(' ').toStdString() << back.err.toStdString();
        EXPECT_EQ(back.outBytes, without.outBytes) << c.args.join(' ').toStdString();
    }
    // plot and report read it as well, from a file or standard input.
    ASSERT_EQ(q7320({"export", file, "--set", "4", "--iso", "--header", "-o", path("h.csv")}).exit,
              0);
    ASSERT_EQ(q7320({"export", file, "--set", "4", "--iso", "-o", path("p.csv")}).exit, 0);
    const Result headedPlot = q7320({"plot", "-", "-o", "-"}, {{}, {}, readBytes(path("h.csv"))});
    ASSERT_EQ(headedPlot.exit, 0) << headedPlot.err.toStdString();
    EXPECT_EQ(headedPlot.outBytes, q7320({"plot", path("p.csv"), "-o", "-"}).outBytes);
    const Result headedReport = q7320({"report", path("h.csv"), "-o", path("h.pdf")});
    EXPECT_EQ(headedReport.exit, 0) << headedReport.err.toStdString();
    // A chart file does not say its temperature's unit.
    const Result chart = q7320({"export", chartFile(), "-o", "-", "--header"});
    EXPECT_TRUE(
        chart.out.startsWith(QStringLiteral("Date,Time,CO2 (ppm),Humidity (%RH),Temperature\r\n")));
}

TEST_F(CliFiles, CsvInACommaDecimalLocaleHasPointDecimalsAndReadsBack) {
    // In German the decimal separator is a comma: in a CSV file it would split every value in
    // two. Comma-separated lines take a point instead, and are read back with it.
    const QString file = collection();
    const RunOptions german{{"LANG", "LC_NUMERIC", "LC_TIME"}, {"LC_ALL=de_DE.UTF-8"}};
    const Result csv = q7320({"export", file, "--set", "4", "-o", path("de.csv")}, german);
    ASSERT_EQ(csv.exit, 0) << csv.err.toStdString();
    const QStringList rows = crlfLines(readBytes(path("de.csv")));
    ASSERT_EQ(rows.size(), 3000);
    const QRegularExpression value(QStringLiteral("^(-?\\d+\\.\\d| OL| -OL|----)$"));
    for (const QString& row : rows) {
        const QStringList f = row.split(',');
        ASSERT_EQ(f.size(), 5) << row.toStdString();
        EXPECT_TRUE(f[0].contains('.')) << row.toStdString(); // the German date, "12.03.26"
        for (int i = 2; i < 5; ++i)
            ASSERT_TRUE(value.match(f[i]).hasMatch()) << row.toStdString();
    }
    EXPECT_EQ(rows[0].section(',', 2), QStringLiteral("701.0,52.4,23.8"));

    // Read back in the same locale: the same values, written as the locale writes them in a
    // tab-separated table, and the same CSV again.
    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("direct.txt")}, german).exit, 0);
    const Result txt = q7320({"export", path("de.csv"), "-o", path("de.txt")}, german);
    ASSERT_EQ(txt.exit, 0) << txt.err.toStdString();
    EXPECT_EQ(readBytes(path("de.txt")), readBytes(path("direct.txt")));
    EXPECT_TRUE(readBytes(path("de.txt")).contains("\t701,0\t52,4\t23,8\r\n"));
    ASSERT_EQ(q7320({"export", path("de.csv"), "-o", path("again.csv")}, german).exit, 0);
    EXPECT_EQ(readBytes(path("again.csv")), readBytes(path("de.csv")));
}

// The names in a folder as the system has them (bytes), sorted.
QList<QByteArray> rawEntries(const QString& folder) {
    QList<QByteArray> names;
    if (DIR* d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CliFiles, NamesThatAreNotUtf8KeepTheirBytes) {
    // No QString argument carries such a name: a shell makes them with printf, in the folder.
    const QString file = collection();
    // The toolkit's removal of the folder cannot name these files.
    const auto cleanUp = qScopeGuard([&] {
        for (const QByteArray& name : rawEntries(dir.path()))
            ::unlink((QFile::encodeName(dir.path()) + '/' + name).constData());
    });
    ASSERT_EQ(q7320({"export", file, "--set", "4", "-o", path("plain.csv")}).exit, 0);
    const auto shell = [&](const QString& script) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("Q", QStringLiteral(Q7320_EXECUTABLE));
        p.setProcessEnvironment(env);
        p.start("/bin/sh", {"-c", script});
        Result r;
        if (!p.waitForFinished(120000)) return r;
        r.exit = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    };
    const Result made = shell(
        "n() { printf \"$1_\\377.$2\"; }; cp meter.732 \"$(n m 732)\" && "
        "\"$Q\" export \"$(n m 732)\" --set 4 -o \"$(n o csv)\" && "
        "\"$Q\" export \"$(n o csv)\" -o \"$(n t txt)\" && "
        "\"$Q\" sets \"$(n m 732)\" >/dev/null && "
        "\"$Q\" plot \"$(n o csv)\" -o \"$(n p png)\" && "
        "\"$Q\" report \"$(n m 732)\" --set 4 -o \"$(n r pdf)\" && "
        "\"$Q\" download --meter virtual -o \"$(n d 732)\" --record \"$(n u rec)\" >/dev/null");
    ASSERT_EQ(made.exit, 0) << made.err.toStdString();
    EXPECT_EQ(
        rawEntries(dir.path()),
        (QList<QByteArray>{"d_\xff.732", "m_\xff.732", "meter.732", "o_\xff.csv", "p_\xff.png",
                           "plain.csv", "r_\xff.pdf", "t_\xff.txt", "u_\xff.rec"}));
    const QString raw = dir.path() + QStringLiteral("/o_") + QChar(0xDCFF) + ".csv";
    QFile written(raw);
    ASSERT_TRUE(SafeFile::openForReading(written).ok());
    EXPECT_EQ(written.readAll(), readBytes(path("plain.csv")));

    // A name that is not there is not found, and the message shows it without the odd byte.
    const Result missing = shell("\"$Q\" export \"$(printf 'none_\\377.csv')\" -o x.csv");
    EXPECT_EQ(missing.exit, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("none_?.csv: No such file or directory")))
        << missing.err.toStdString();
}

// ---- writing ----

// A child whose files may not grow beyond 4 KiB: writes beyond fail with EFBIG ("File too
// large") instead of killing it, as a full disk fails them with ENOSPC.
void smallFiles() {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

TEST_F(CliFiles, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    const QString file = collection();
    const QString out = path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QByteArray old = "the file that was there before\n";
    const struct {
        QStringList args;
        const char* name; // the output, in the folder `out`
    } cases[] = {
        {{"plot", file, "-o"}, "p.png"},
        {{"plot", file, "-o"}, "p.pdf"},
        {{"plot", file, "-o"}, "p.svg"},
        {{"export", file, "--set", "4", "-o"}, "e.csv"},
        {{"download", "--meter", "virtual", "-o"}, "d.732"},
        {{"download", "--meter", "virtual", "-o", path("fine.732"), "--record"}, "r.txt"},
    };
    RunOptions limited;
    limited.inChild = smallFiles;
    for (const auto& c : cases) {
        const QString target = QDir(out).filePath(c.name);
        ASSERT_TRUE(writeBytes(target, old));
        const Result r = q7320(c.args + QStringList{target}, limited);
        EXPECT_EQ(r.exit, 1) << c.name << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("File too large"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Unknown error"))) << r.err.toStdString();
        EXPECT_EQ(readBytes(target), old) << c.name;
        // Nothing half written is left beside it.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{c.name});
        QFile::remove(target);
    }
    // Standard output that cannot be written is a failure too.
    RunOptions full;
    full.outputFile = QStringLiteral("/dev/full");
    for (const QStringList& args :
         {QStringList{"sets", file}, QStringList{"export", file, "-o", "-"},
          QStringList{"plot", file, "-o", "-"}, QStringList{"info", "--meter", "virtual"},
          // live would print for ever: it ends once nothing gets out
          QStringList{"live", "--meter", "virtual", "--interval", "0.5"}}) {
        const Result r = q7320(args, full);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("standard output: No space left on device")))
            << args.join(' ').toStdString() << "\n"
            << r.err.toStdString();
    }
}

TEST_F(CliFiles, ALargeTableIsWrittenBackWholeOrNotAtAll) {
    // 120,000 lines, as export --iso writes them in UTC: read in two pieces and written in two
    // halves, they come back byte for byte; a row whose time does not parse is left out, said
    // so, and the rows after it still come.
    QByteArray table;
    const QDateTime start(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    const int lines = 120000, bad = 110000;
    QByteArray upToBad;
    for (int i = 0; i < lines; ++i) {
        if (i == bad) upToBad = table;
        table += start.addSecs(i).toString(Qt::ISODate).replace("Z", "+00:00,").toLatin1() +
                 QByteArray::number(450 + i % 3000) + ".0," + QByteArray::number(30 + i % 50) +
                 ".5," + QByteArray::number(15 + i % 20) + ".1\r\n";
    }
    ASSERT_TRUE(writeBytes(path("large.csv"), table));
    const RunOptions utc{{}, {"TZ=UTC"}};
    ASSERT_EQ(q7320({"export", path("large.csv"), "--iso", "-o", path("back.csv")}, utc).exit, 0);
    EXPECT_TRUE(readBytes(path("back.csv")) == table);
    const Result out = q7320({"export", path("large.csv"), "--iso", "--header", "-o", "-"}, utc);
    ASSERT_EQ(out.exit, 0) << out.err.toStdString();
    EXPECT_TRUE(out.outBytes == "Time,CO2 (ppm),Humidity (%RH),Temperature\r\n" + table)
        << out.outBytes.left(200).toStdString();

    QByteArray broken = table;
    broken.replace(upToBad.size(), 10, "not a time");
    ASSERT_TRUE(writeBytes(path("broken.csv"), broken));
    const Result cut =
        q7320({"export", path("broken.csv"), "--iso", "-o", path("cut.csv"), "-q"}, utc);
    ASSERT_EQ(cut.exit, 0) << cut.err.toStdString();
    const qsizetype afterBad = table.indexOf("\r\n", upToBad.size()) + 2;
    EXPECT_TRUE(readBytes(path("cut.csv")) == upToBad + table.mid(afterBad));
    EXPECT_EQ(cut.err, QStringLiteral("q7320: %1: 1 row was left out: the time does not parse (the "
                                      "first is row %2 of the table)\n")
                           .arg(path("broken.csv"))
                           .arg(bad + 1));
    // The same row is left out of what plot, report and ventilation make of the table.
    for (const QStringList& args :
         {QStringList{"plot", path("broken.csv"), "-o", path("cut.png")},
          QStringList{"report", path("broken.csv"), "-o", path("cut.pdf")},
          QStringList{"ventilation", path("broken.csv")}}) {
        const Result r = q7320(args, utc);
        EXPECT_EQ(r.exit, 0) << args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("1 row was left out")), 1)
            << args.join(' ').toStdString() << r.err.toStdString();
    }
    const Result vent = q7320({"ventilation", path("broken.csv")}, utc);
    EXPECT_TRUE(vent.out.contains(QStringLiteral("%1 readings").arg(lines - 1)))
        << vent.out.left(200).toStdString();

    // Failing half way: the old file stays, nothing is left beside it; standard output says so.
    RunOptions limited = utc;
    limited.inChild = smallFiles;
    ASSERT_TRUE(writeBytes(path("old.csv"), "before\n"));
    const Result failed =
        q7320({"export", path("large.csv"), "--iso", "-o", path("old.csv")}, limited);
    EXPECT_EQ(failed.exit, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("File too large"))) << failed.err.toStdString();
    EXPECT_EQ(readBytes(path("old.csv")), QByteArray("before\n"));
    RunOptions full = utc;
    full.outputFile = QStringLiteral("/dev/full");
    const Result noSpace = q7320({"export", path("large.csv"), "--iso", "-o", "-"}, full);
    EXPECT_EQ(noSpace.exit, 1);
    EXPECT_TRUE(noSpace.err.contains(QStringLiteral("standard output: No space left on device")))
        << noSpace.err.toStdString();

    // Where no second thread can be had (a user at the limit of their processes), the same
    // bytes come out of one. Only root can make such a user here.
    if (::getuid() != 0 || !everyoneMayRun(QStringLiteral(Q7320_EXECUTABLE)))
        GTEST_SKIP() << "needs root and a program everyone may run";
    RunOptions oneThread{{}, {"TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"}, table};
    oneThread.inChild = [] {
        const rlimit one{1, 1};
        ::setrlimit(RLIMIT_NPROC, &one);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99); // nobody
    };
    const Result alone = q7320({"export", "-", "--iso", "-o", "-"}, oneThread);
    ASSERT_EQ(alone.exit, 0) << alone.err.toStdString();
    EXPECT_TRUE(alone.outBytes == table);
}

// No table is too long: one of more rows than a chart can hold (20,000,000) is exported
// whole, read from a pipe and written to one as it goes, in memory that does not grow with it.
TEST_F(CliFiles, ATableLongerThanAnyChartIsExportedWholeInBoundedMemory) {
    const long rows = 20000005;
    ::signal(SIGPIPE, SIG_IGN); // a program that stops reading fails the test, not the tests
    uint64_t sent = 1469598103934665603u, received = sent;
    const auto hash = [](uint64_t& h, const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            h = (h ^ uint8_t(data[i])) * 1099511628211u;
    };
    long lines = 0;
    std::string last, pending;
    const MeasuredRun run = runMeasured(
        {"export", "-", "--iso", "-o", "-"},
        [&](int fd) {
            std::string block;
            for (long i = 0; i < rows; ++i) {
                appendIsoRow(block, i, rows);
                if (block.size() >= (size_t(1) << 20) || i == rows - 1) {
                    hash(sent, block.data(), block.size());
                    if (!writeAllTo(fd, block.data(), block.size())) return;
                    block.clear();
                }
            }
        },
        [&](const char* data, size_t size) {
            hash(received, data, size);
            lines += std::count(data, data + size, '\n');
            pending.append(data, size);
            const size_t end = pending.rfind('\n', pending.size() - 2);
            if (end != std::string::npos) pending.erase(0, end + 1);
        },
        QString(), {"TZ=UTC"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(lines, rows);
    std::string lastRow;
    appendIsoRow(lastRow, rows - 1, rows);
    EXPECT_EQ(pending, lastRow);
    EXPECT_EQ(received, sent); // byte for byte what went in
    if (!SanitizedBuild) EXPECT_LT(run.peakKiB, 100 * 1024);
}

// The picture and the report of a table longer than the meter ever records are made of all
// its rows, read as they come, in memory that does not grow with them; a table that is not
// one gives no report.
TEST_F(CliFiles, PlotAndReportOfALongTableUseBoundedMemory) {
    const long rows = 1500000;
    {
        QFile table(path("long.csv"));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        std::string block;
        for (long i = 0; i < rows; ++i) {
            appendIsoRow(block, i, rows);
            if (block.size() >= (size_t(1) << 20) || i == rows - 1) {
                ASSERT_EQ(table.write(block.data(), qint64(block.size())), qint64(block.size()));
                block.clear();
            }
        }
    }
    const QStringList utc{"TZ=UTC", "QT_QPA_PLATFORM=offscreen"};
    const MeasuredRun plot =
        runMeasured({"plot", path("long.csv"), "-o", path("long.png")}, nullptr, nullptr, {}, utc);
    ASSERT_EQ(plot.exit, 0) << plot.err.toStdString();
    if (!SanitizedBuild) EXPECT_LT(plot.peakKiB, 100 * 1024);
    const QImage picture(path("long.png"));
    EXPECT_EQ(picture.size(), QSize(1024, 600));

    const MeasuredRun report = runMeasured({"report", path("long.csv"), "-o", path("long.pdf")},
                                           nullptr, nullptr, {}, utc);
    ASSERT_EQ(report.exit, 0) << report.err.toStdString();
    if (!SanitizedBuild) EXPECT_LT(report.peakKiB, 100 * 1024);
    const ProgramResult text = runPoppler("pdftotext", {"-layout", path("long.pdf"), "-"});
    ASSERT_EQ(text.exit, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("1500000 samples, one every 1 s")) << text.out.toStdString();
    // Every row is in the figures: the highest reading is in the last one.
    const QString lastTime = DateTimeText::dateTime(
        DateTimeText::toDays(QDateTime(QDate(2026, 1, 18), QTime(8, 39, 59))));
    const QStringList maximum = text.out.section(QStringLiteral("Maximum"), 1).split('\n');
    ASSERT_GE(maximum.size(), 2);
    EXPECT_TRUE(maximum[0].simplified().startsWith("3777 ")) << maximum[0].toStdString();
    EXPECT_TRUE(maximum[1].contains(lastTime)) << maximum[1].toStdString();

    // A table whose last row is not one: no report, and the table's message.
    QFile table(path("long.csv"));
    ASSERT_TRUE(table.open(QIODevice::Append));
    table.write("not a time,1,2,3\r\n");
    table.close();
    const MeasuredRun bad =
        runMeasured({"report", path("long.csv"), "-o", path("bad.pdf")}, nullptr, nullptr, {}, utc);
    EXPECT_EQ(bad.exit, 1);
    EXPECT_TRUE(bad.err.contains(path("long.csv").toUtf8() + ": 'not a time"))
        << bad.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("bad.pdf")));
}

// Standard input is read no further than its kind allows: what is longer than any collection
// is refused as one at once, however much more there is (an endless device here).
TEST_F(CliFiles, StandardInputIsReadNoFurtherThanItsFormatAllows) {
    const MeasuredRun endless = runMeasured({"sets", "-"}, nullptr, nullptr, "/dev/zero");
    EXPECT_EQ(endless.exit, 2);
    EXPECT_TRUE(endless.err.contains("-: not a .732 collection file")) << endless.err.toStdString();
    if (!SanitizedBuild) EXPECT_LT(endless.peakKiB, 64 * 1024);

    // A collection with more bytes after it than a meter's memory holds.
    QByteArray longer = readBytes(collection());
    longer.append(QByteArray(300 * 1024, '\0'));
    const Result r = q7320({"sets", "-"}, {{}, {}, longer});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("standard input: not a .732 collection file"))
        << r.err.toStdString();
    // A chart file is read whole from standard input, whatever its length.
    const Result chart = q7320({"export", "-", "-o", "-"}, {{}, {}, readBytes(chartFile())});
    EXPECT_EQ(chart.exit, 0) << chart.err.toStdString();
    EXPECT_EQ(lines(chart.out).size(), 10);
}

// What can be read only once (a pipe) is copied aside, for its owner only, so that a report
// can walk it twice.
TEST(CliInputs, AnInputReadOnlyOnceIsMadeToBeReadAgain) {
    class Trickle : public QIODevice {
      public:
        explicit Trickle(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly); }
        bool isSequential() const override { return true; }

      protected:
        qint64 readData(char* data, qint64 most) override {
            const qint64 n = std::min<qint64>({most, 7, m_bytes.size() - m_at});
            std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
            m_at += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

      private:
        QByteArray m_bytes;
        qint64 m_at = 0;
    };
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "2026-03-10T09:00:00," + QByteArray::number(i) + ",50.0,20.0\r\n";
    cli::Input input;
    input.shownName = QStringLiteral("standard input");
    input.device = std::make_unique<Trickle>(bytes);
    const core::Result<void> rereadable = cli::makeRereadable(input);
    ASSERT_TRUE(rereadable.ok()) << rereadable.message().toStdString();
    EXPECT_FALSE(input.device->isSequential());
    EXPECT_EQ(input.device->readAll(), bytes);
    ASSERT_TRUE(input.device->seek(0));
    EXPECT_EQ(input.device->readAll(), bytes);
    auto* copy = qobject_cast<QFile*>(input.device.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An output name that is a symbolic link is not written through: the file it points to stays
// as it was, and the command says why.
TEST_F(CliFiles, AnOutputThatIsALinkIsNotFollowed) {
    const QString file = collection();
    ASSERT_TRUE(writeBytes(path("elsewhere"), "keep me\n"));
    for (const auto& [command, name] :
         {std::pair{"export", "out.csv"}, std::pair{"plot", "out.png"},
          std::pair{"report", "out.pdf"}}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(QFile::link(path("elsewhere"), path(name)));
        const Result r = q7320({command, file, "-o", path(name)});
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains("a symbolic link, which is not written through"))
            << r.err.toStdString();
        EXPECT_EQ(readBytes(path("elsewhere")), QByteArray("keep me\n"));
        EXPECT_TRUE(QFileInfo(path(name)).isSymLink());
    }
}

TEST_F(CliFiles, OnAFullDiskEveryOutputSaysNoSpace) {
    // A small file system of its own, mounted where only this test sees it.
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs " + dir.path()});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString file = collection();
    const QString full = path("full");
    ASSERT_TRUE(QDir().mkpath(full));
    const struct {
        QString args;
        const char* name;
    } cases[] = {
        {"plot " + file + " -o", "p.png"},
        {"plot " + file + " -o", "p.pdf"},
        {"plot " + file + " -o", "p.svg"},
        {"export " + file + " --set 4 -o", "e.csv"},
        {"download --meter virtual -o", "d.732"},
        {"download --meter virtual -o " + path("fine.732") + " --record", "r.txt"},
    };
    for (const auto& c : cases) {
        // The file system is filled up to 4 KiB, then the command writes into it.
        const QString target = full + "/" + c.name;
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=64k tmpfs %1 && "
                           "head -c %2 /dev/zero > %1/fill && %3 %4 %5; echo \"exit=$?\"; ls -A %1")
                .arg(full)
                .arg(60 * 1024)
                .arg(QStringLiteral(Q7320_EXECUTABLE), c.args, target);
        QProcess p;
        p.start(QStringLiteral("unshare"), {"-m", "sh", "-c", script});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(out.contains(QStringLiteral("exit=1"))) << c.name << "\n" << out.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("No space left on device"))) << c.name << "\n"
                                                                             << err.toStdString();
        // Only the filler is left: no output, no temporary file.
        EXPECT_EQ(out.section(QStringLiteral("exit=1\n"), 1).trimmed(), QStringLiteral("fill"))
            << c.name << "\n"
            << out.toStdString();
    }
}

TEST(CliIsoWriter, ATimeThatIsNoDateLeavesTheFieldEmpty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        const char* line;
    } cases[] = {
        {46095.5, "2026-03-14T12:00:00"},
        {1.0, "1899-12-31T00:00:00"},
        {-1.25, "1899-12-28T18:00:00"},
        {-693593.0, "0001-01-01T00:00:00"},
        {2958465.0 + 86399.0 / 86400, "9999-12-31T23:59:59"},
        {46095.0 + 86399.4 / 86400, "2026-03-14T23:59:59"},
        {46095.0 + 86399.9996 / 86400, "2026-03-15T00:00:00"}, // rounded to the millisecond
        {nan, ",401.0"},
        {inf, ",401.0"},
        {-inf, ",401.0"},
        {1e300, ",401.0"},
        {-1e300, ",401.0"},
        {2958466.0, ",401.0"},                      // the year 10000
        {2958465.0 + 86399.9996 / 86400, ",401.0"}, // rounded into it
        {-693594.0, ",401.0"},                      // before the year 1
    };
    const cli::IsoLineWriter writer(',');
    for (const auto& c : cases) {
        std::string line;
        writer.append(line, c.x, 401, 50, 20);
        EXPECT_TRUE(QString::fromStdString(line).startsWith(QLatin1String(c.line)))
            << c.x << ": " << line;
        EXPECT_EQ(cli::isoDateTime(c.x).isEmpty(), c.line[0] == ',') << c.x;
    }
    // Its timestamps are those QDateTime writes, over every year ISO 8601 can write.
    std::mt19937_64 random(7320);
    std::uniform_real_distribution<double> days(cli::IsoFirstDay, cli::IsoLastDay + 1);
    for (int i = 0; i < 5000; ++i) {
        const double x = days(random);
        std::string line;
        writer.append(line, x, 401, 50, 20);
        ASSERT_EQ(QString::fromStdString(line), cli::isoDateTime(x) + ",401.0,50.0,20.0\r\n") << x;
    }
}

// ---- pictures ----

TEST_F(CliFiles, TheSvgShowsWhatThePngShows) {
    // Spikes far above the axes' ranges: 39000 ppm on a 0..10000 axis, 150 %RH and -45 degrees
    // on the lower axes.
    QByteArray table;
    for (int i = 0; i < 100; ++i)
        table += QStringLiteral("2026-03-14T09:%1:%2,%3,%4,%5\r\n")
                     .arg(i / 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 10 == 5 ? 39000.0 : 800.0 + i, 0, 'f', 1)
                     .arg(i % 13 == 6 ? 150.0 : 50.0, 0, 'f', 1)
                     .arg(i % 17 == 3 ? -45.0 : 21.0, 0, 'f', 1)
                     .toLatin1();
    ASSERT_TRUE(writeBytes(path("spikes.csv"), table));
    ASSERT_EQ(q7320({"plot", path("spikes.csv"), "-o", path("s.png"), "--size", "800x500"}).exit,
              0);
    ASSERT_EQ(q7320({"plot", path("spikes.csv"), "-o", path("s.svg"), "--size", "800x500"}).exit,
              0);
    const QImage png = QImage(path("s.png")).convertToFormat(QImage::Format_RGB32);
    QImage svg(800, 500, QImage::Format_RGB32);
    svg.fill(Qt::white);
    {
        QSvgRenderer renderer(path("s.svg"));
        ASSERT_TRUE(renderer.isValid());
        QPainter painter(&svg);
        renderer.render(&painter);
    }
    // Where the PNG shows the grey desk well away from any graph area, the SVG must not show
    // a curve; the legend's line samples along the bottom are left aside.
    auto curve = [](QRgb c) {
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        return (r > 200 && g > 200 && b < 100) || (b > 200 && r < 100 && g < 100) ||
               (r > 200 && g < 100 && b < 100);
    };
    auto deskAround = [&](int x, int y) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int px = std::clamp(x + dx, 0, 799), py = std::clamp(y + dy, 0, 499);
                if ((png.pixel(px, py) & 0xFFFFFF) != 0xC0C0C0) return false;
            }
        return true;
    };
    int outside = 0, inside = 0;
    for (int y = 0; y < 460; ++y)
        for (int x = 0; x < 800; ++x) {
            if (!curve(svg.pixel(x, y))) continue;
            if (deskAround(x, y))
                ++outside;
            else
                ++inside;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 500); // the curves are there
}

// ---- the window's files ----

TEST_F(CliFiles, TheWindowOpensTheFilesItIsGiven) {
    const QString file = collection();
    const QString chart = chartFile();
    ASSERT_TRUE(writeBytes(path("table.txt"), "d\t09:00:00\t1\t2\t3\r\n"));
    ASSERT_TRUE(QFile::copy(file, path("saved.REC")));
    QList<QByteArray> words{"q7320",
                            "--meter",
                            "virtual",
                            QFile::encodeName(file),
                            QFile::encodeName(chart),
                            QFile::encodeName(path("table.txt")),
                            "--",
                            QFile::encodeName(path("saved.REC"))};
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    cli::WindowStart start;
    EXPECT_FALSE(cli::run(int(argv.size()), argv.data(), &start).has_value());
    EXPECT_EQ(start.meter, QStringLiteral("virtual"));
    ASSERT_EQ(start.files.size(), 4u);
    EXPECT_EQ(start.files[0].kind, cli::InputKind::Collection);
    EXPECT_EQ(start.files[1].kind, cli::InputKind::GraphFile);
    EXPECT_EQ(start.files[2].kind, cli::InputKind::Table);
    EXPECT_EQ(start.files[3].kind, cli::InputKind::Collection);

    // They open as File > Open opens them: the data logger window with data set 1, a graph
    // window for the chart file, a list window for the table.
    VirtualMeter meter;
    TestMain t(meter);
    t.main->state().dataFolder = t.dir.path() + QStringLiteral("/data/");
    cli::openFiles(t.main->fileCommands(), start.files);
    EXPECT_EQ(t.main->state().dataSets.count(), VirtualSets);
    ASSERT_NE(t.main->state().DataLoggerGraph, nullptr);
    QStringList titles;
    for (QMdiSubWindow* w : t.main->mdiArea()->subWindowList())
        titles << w->widget()->windowTitle();
    EXPECT_TRUE(titles.contains(chart)) << titles.join('\n').toStdString();
    EXPECT_TRUE(titles.contains(path("table.txt"))) << titles.join('\n').toStdString();
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
}

// export reads its points without drawing a chart; they are the chart's own, cell for cell,
// for every kind of input.
TEST_F(CliFiles, ExportReadsTheSamePointsTheChartHolds) {
    auto fromChart = [](cli::Input& input, int set) {
        chart::Chart chart;
        const core::Result<void> charted = cli::chartFile(chart, input, set);
        EXPECT_TRUE(charted.ok()) << charted.message().toStdString();
        PointColumns c;
        c.append(cli::chartPoints(chart));
        return c;
    };
    auto open = [](const QString& name) {
        core::Result<cli::Input> input = cli::openInput(name);
        EXPECT_TRUE(input) << input.message().toStdString();
        return input ? std::optional<cli::Input>(std::move(input).value()) : std::nullopt;
    };
    auto expectSame = [](const PointColumns& a, const PointColumns& b) {
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.ppm, b.ppm);
        EXPECT_EQ(a.rh, b.rh);
        EXPECT_EQ(a.temperature, b.temperature);
    };

    const QString sets = collection();
    std::optional<cli::Input> in = open(sets);
    const core::Result<DataSetStore> store = cli::readCollection(*in);
    ASSERT_TRUE(store) << store.message().toStdString();
    ASSERT_GT(store->count(), 1);
    for (int k = 0; k < store->count(); ++k) {
        SCOPED_TRACE(k);
        PointColumns fast;
        cli::appendDataSetPoints(fast, *store, k);
        std::optional<cli::Input> again = open(sets);
        const PointColumns slow = fromChart(*again, k + 1);
        EXPECT_EQ(fast.x.size(), size_t(store->sampleCount[size_t(k)])); // set 3 has none
        expectSame(fast, slow);
    }

    // A chart file, and tables: as the window writes them, with ISO times, and with a row
    // whose time does not parse (its cells stay empty) and values out of range.
    ASSERT_EQ(q7320({"export", sets, "--set", "1", "-o", path("plain.txt")}).exit, 0);
    ASSERT_EQ(q7320({"export", sets, "--set", "5", "--iso", "-o", path("iso.csv")}).exit, 0);
    QByteArray odd = readBytes(path("plain.txt"));
    odd.insert(odd.indexOf('\n') + 1, "03/14/2026\tnot a time\t400\t50.0\t20.0\r\n"
                                      "03/14/2026\t09:30:00\t OL\t----\t -OL\r\n");
    ASSERT_TRUE(writeBytes(path("odd.txt"), odd));
    for (const QString& name : {chartFile(), path("plain.txt"), path("iso.csv"), path("odd.txt")}) {
        SCOPED_TRACE(name.toStdString());
        std::optional<cli::Input> fast = open(name);
        PointColumns read;
        if (fast->kind == cli::InputKind::Table) {
            // What export writes: the rows as they are read, up to the first X 0.
            const core::Result<TableReader::TableColumns> table =
                TableReader::readTable(*fast->device, fast->separator);
            ASSERT_TRUE(table.ok()) << table.message().toStdString();
            read.append(table->points());
        } else {
            const core::Result<void> chart = cli::readChartPoints(*fast, read);
            ASSERT_TRUE(chart.ok()) << chart.message().toStdString();
        }
        std::optional<cli::Input> slow = open(name);
        EXPECT_FALSE(read.x.empty());
        expectSame(read, fromChart(*slow, 1));
    }
}

// The meter and file commands need no GUI: with a platform that does not exist (which would
// stop any GUI application object at its start) and no display, they run; plot still draws.
TEST_F(CliFiles, MeterAndFileCommandsRunWithoutTheGui) {
    const RunOptions noGui{{"DISPLAY", "WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=no-such-platform"}};
    const QString sets = path("m.732");
    const QList<QStringList> commands = {
        {"info", "--meter", "virtual"},
        {"live", "--meter", "virtual", "--count", "1"},
        {"download", "--meter", "virtual", "-o", sets},
        {"sets", sets},
        {"export", sets, "--all", "-o", path("all.csv")},
        {"setup", "--meter", "virtual", "--altitude", "100"},
        {"plot", sets, "-o", path("m.png")},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = q7320(args, noGui);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("platform")) << r.err.toStdString();
    }
    EXPECT_FALSE(QImage(path("m.png")).isNull());
}

} // namespace
