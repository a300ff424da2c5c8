// Figures for the archive, beside pandas on the same CSV table and the sqlite3 shell on the
// same schema, in one run:
//   size:     10 years of one meter at 1-minute samples (5,256,000 rows), bytes per sample
//   import:   those samples from a CSV table (target >= 1,000,000 samples/s)
//   image:    a full logger memory of 32,000 samples into that archive (target < 50 ms)
//   decimate: a year into 2,000 buckets with each quantity's minimum and maximum (< 100 ms),
//             and twelve of them (as twelve meters' years would need)
//   daily:    the means, minima and maxima of each local day of a year (< 200 ms)
//
//   bench_archive [YEARS]       (10 when not told; fewer for a quick look)
//
// and, apart, what reading input costs:
//   bench_archive input        200,000 rows of a table with LF, CR LF and CR line ends, and a
//                              rooms file of 4,000 rooms saved in one transaction
//
// Local days are those of Europe/Berlin, for all three. The pandas side needs Debian's
// python3-pandas, the shell side Debian's sqlite3; without them only the program's figures
// are printed.
#include "BenchSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int64_t MinuteMs = 60'000;
const int64_t Start = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

// "2016-01-01T00:00:00Z,612,45.3,21.25" a minute apart, written fast.
bool writeTable(const QString& path, int64_t rows) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string block = "time,co2,rh,temp\n";
    QDateTime day;
    char date[16] = {};
    int64_t dayNumber = -1;
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t ms = Start + i * MinuteMs;
        if (ms / 86'400'000 != dayNumber) {
            dayNumber = ms / 86'400'000;
            const QByteArray d =
                QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd").toLatin1();
            std::memcpy(date, d.constData(), 10);
        }
        const int minuteOfDay = int((ms / MinuteMs) % 1440);
        char line[64];
        const int n =
            std::snprintf(line, sizeof line, "%.10sT%02d:%02d:00Z,%d,%d.%d,%d.%02d\n", date,
                          minuteOfDay / 60, minuteOfDay % 60, int(400 + (i * 7) % 1600),
                          int(30 + i % 40), int(i % 10), int(18 + i % 7), int(i % 100));
        block.append(line, size_t(n));
        if (block.size() > (1 << 20)) {
            f.write(block.data(), qint64(block.size()));
            block.clear();
        }
    }
    f.write(block.data(), qint64(block.size()));
    return true;
}

// A logger memory image of `samples` samples in data sets of 4,000, a minute apart.
std::vector<uint8_t> loggerImage(int samples) {
    std::vector<uint8_t> img(0xB00, 0);
    int sets = 0;
    for (int done = 0; done < samples; ++sets) {
        const int n = std::min(4000, samples - done);
        const size_t b = img.size();
        img.resize(b + 20 + 8 * size_t(n));
        img[b] = 0xA5;
        img[b + 1] = 0x5A;
        // 2026-01-01, 04, 07, ... at 08:00:00, BCD; a minute's interval.
        const int day = 1 + 3 * sets; // 4,000 minutes fit in three days
        const uint8_t date[6] = {0x26, 0x01, uint8_t((day / 10) << 4 | day % 10), 0x08, 0, 0};
        std::memcpy(&img[b + 3], date, 6);
        img[b + 9] = 0x01;
        img[b + 12] = uint8_t(n >> 8);
        img[b + 13] = uint8_t(n);
        for (int i = 0; i < n; ++i) {
            const size_t p = b + 18 + 8 * size_t(i);
            const float co2 = float(450 + i % 900);
            uint32_t bits;
            std::memcpy(&bits, &co2, 4);
            for (int k = 0; k < 4; ++k)
                img[p + size_t(k)] = uint8_t(bits >> (24 - 8 * k));
            img[p + 4] = 0;
            img[p + 5] = uint8_t(200 + i % 50);
            img[p + 6] = uint8_t((450 + i % 30) >> 8);
            img[p + 7] = uint8_t(450 + i % 30);
        }
        img[b + 18 + 8 * size_t(n)] = 0x5A;
        img[b + 19 + 8 * size_t(n)] = 0xA5;
        done += n;
    }
    img[36] = uint8_t(sets >> 8);
    img[37] = uint8_t(sets);
    return img;
}

double processCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Seconds of the best of `runs` runs of `job`: wall time, and the CPU time of all of the
// program's threads (on a machine others share, the CPU time is what compares).
struct Timing {
    double wall = 1e9, cpu = 1e9;
};
Timing best(int runs, const std::function<void()>& job) {
    Timing b;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpu0 = processCpu();
        t.start();
        job();
        b.wall = std::min(b.wall, t.nsecsElapsed() / 1e9);
        b.cpu = std::min(b.cpu, processCpu() - cpu0);
    }
    return b;
}

double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The sqlite3 shell running `sql` on `db`: the best of `runs`, its start included; negative
// on failure.
Timing shell(const QString& sqlite3, const QString& db, const QString& sql, int runs) {
    Timing b;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        const double cpu0 = childrenCpu();
        t.start();
        p.start(sqlite3, {db});
        p.write(sql.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(3600000) || p.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
            return {-1, -1};
        }
        b.wall = std::min(b.wall, t.nsecsElapsed() / 1e9);
        b.cpu = std::min(b.cpu, childrenCpu() - cpu0);
    }
    return b;
}

// One line of the table: the program's CPU time (and wall time), pandas' and the shell's CPU
// times with their ratios to the program's. `scale` turns seconds into the unit shown.
void row(const char* job, const Timing& mine, double scale, const char* unit, const Timing& pandas,
         const Timing& sqlite, const char* goal) {
    const auto other = [&](const Timing& theirs) {
        if (theirs.cpu < 0) return std::string(24, ' ');
        char buf[64];
        std::snprintf(buf, sizeof buf, "%9.1f %-2s (%6.1fx)", theirs.cpu * scale, unit,
                      theirs.cpu / mine.cpu);
        return std::string(buf);
    };
    std::printf("  %-33s %8.1f %-2s (%8.1f)  %s  %s   %s\n", job, mine.cpu * scale, unit,
                mine.wall * scale, other(pandas).c_str(), other(sqlite).c_str(), goal);
}

// The same jobs three ways: this program, pandas on the table, the sqlite3 shell on the same
// schema (unset, -1: not run).
struct Jobs {
    Timing import{-1, -1}, decimate{-1, -1}, daily{-1, -1};
};

struct Program {
    Jobs jobs;
    Timing again, image, twelve;
    qint64 bytes = 0;
    size_t buckets = 0, days = 0;
    int64_t meter = 0;
};

// The program's figures, with the archive it made at `path`; null (told why) on a failure.
std::optional<Program> runProgram(const QString& csv, const QString& path, int64_t rows,
                                  int64_t from, int64_t to) {
    auto opened = archive::Archive::open(path);
    if (!opened) {
        std::printf("%s\n", qPrintable(opened.message()));
        return std::nullopt;
    }
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    Program p;
    archive::FeedOptions options;
    options.meter = "SN-1";
    archive::ImportOutcome imported;
    p.jobs.import = best(1, [&] { imported = archive::ArchiveFeed(*db).importFile(csv, options); });
    if (!imported.ok() || imported.counts.added != rows) {
        std::printf("import: %s\n", qPrintable(imported.summary()));
        return std::nullopt;
    }
    // Again: the same bytes, known by their hash.
    p.again = best(1, [&] { archive::ArchiveFeed(*db).importFile(csv, options); });
    db.reset(); // checkpointed: the file alone holds it all
    p.bytes = QFileInfo(path).size() + QFileInfo(path + "-wal").size();
    auto reopened = archive::Archive::open(path);
    if (!reopened) {
        std::printf("%s\n", qPrintable(reopened.message()));
        return std::nullopt;
    }
    db = std::move(*reopened);

    const std::vector<uint8_t> image = loggerImage(32000);
    archive::ImportOutcome imageOutcome;
    options.meter = "SN-2";
    p.image = best(1, [&] {
        imageOutcome = archive::ArchiveFeed(*db).importImage(
            image, "full.732", archive::ImportKind::Download, options);
    });
    if (!imageOutcome.ok() || imageOutcome.counts.added != 32000) {
        std::printf("image: %s\n", qPrintable(imageOutcome.summary()));
        return std::nullopt;
    }

    p.meter = **db->meterId("SN-1");
    p.jobs.decimate = best(5, [&] { p.buckets = db->minMax(p.meter, from, to, 2000)->size(); });
    p.twelve = best(3, [&] {
        for (int m = 0; m < 12; ++m)
            (void)db->minMax(p.meter, from, to, 2000);
    });
    archive::ZoneClock zone;
    p.jobs.daily = best(5, [&] { p.days = db->dailyMeans(p.meter, from, to, zone)->size(); });
    return p;
}

Jobs runPandas(const QString& csv, int64_t from, int64_t to) {
    Jobs pandas;
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(python, {QStringLiteral(Q7320_BENCH_DIR "/archive_vs_pandas.py"), csv,
                     QString::number(from), QString::number(to), "Europe/Berlin"});
    if (!p.waitForFinished(3600000) || p.exitCode() != 0) {
        std::printf("pandas not available (Debian's python3-pandas)\n");
        return pandas;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const auto timing = [&](const char* job) {
        const QJsonObject t = o[job].toObject();
        return Timing{t["wall"].toDouble(-1), t["cpu"].toDouble(-1)};
    };
    pandas.import = timing("import");
    pandas.decimate = timing("decimate");
    pandas.daily = timing("daily");
    return pandas;
}

Jobs runShell(const QTemporaryDir& dir, const QString& csv, const QString& path, int64_t meter,
              int64_t from, int64_t to) {
    Jobs theirs;
    const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
    if (sqlite3.isEmpty()) {
        std::printf("the sqlite3 shell is not available (Debian's sqlite3)\n");
        return theirs;
    }
    // An empty archive made by the program, filled by the shell.
    const QString shellDb = dir.filePath("shell.sqlite");
    if (const auto made = archive::Archive::open(shellDb); !made) {
        std::printf("%s\n", qPrintable(made.message()));
        return theirs;
    }
    theirs.import =
        shell(sqlite3, shellDb,
              QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
                             "INSERT INTO meters(id, key) VALUES(1, 'SN-1');\n"
                             "INSERT INTO imports(id, kind, name, imported_at) "
                             "VALUES(1, 'table', 'table.csv', 0);\n"
                             "CREATE TABLE staging(c1 TEXT, c2 INTEGER, c3 REAL, c4 REAL);\n"
                             ".mode csv\n.import --skip 1 %1 staging\n"
                             "BEGIN;\n"
                             "INSERT INTO samples SELECT 1, unixepoch(substr(c1, 1, 19)) * "
                             "1000, c2, round(c3 * 10), round(c4 * 100), 0, 1 FROM staging;\n"
                             "COMMIT;\n")
                  .arg(csv),
              1);
    theirs.decimate = shell(sqlite3, path,
                            QStringLiteral("SELECT (t - %1) * 2000 / (%2 - %1) AS b, min(co2), "
                                           "max(co2), min(rh), max(rh), min(temp), max(temp), "
                                           "count(*) FROM samples WHERE meter = %3 AND t >= %1 "
                                           "AND t < %2 GROUP BY b;\n")
                                .arg(from)
                                .arg(to)
                                .arg(meter),
                            3);
    theirs.daily = shell(sqlite3, path,
                         QStringLiteral("SELECT date(t / 1000, 'unixepoch', 'localtime') AS d, "
                                        "avg(co2), min(co2), max(co2), avg(rh), min(rh), "
                                        "max(rh), avg(temp), min(temp), max(temp), count(*) "
                                        "FROM samples WHERE meter = %3 AND t >= %1 AND t < %2 "
                                        "GROUP BY d;\n")
                             .arg(from)
                             .arg(to)
                             .arg(meter),
                         3);
    return theirs;
}

void printFigures(const Program& p, const Jobs& pandas, const Jobs& sqlite, int64_t rows) {
    std::printf("\nArchive of %lld samples: %.1f MB, %.1f bytes per sample (goal: 10 years, "
                "5,256,000 samples, <= 250 MB)\n",
                (long long)rows, p.bytes / 1e6, double(p.bytes) / double(rows));
    std::printf("\n  %-33s %-24s  %-24s  %-24s   %s\n", "job", "q7320 CPU (wall)",
                "pandas CPU (ratio)", "sqlite3 shell CPU (ratio)", "goal (wall)");
    row("import the table", p.jobs.import, 1, "s", pandas.import, sqlite.import, "");
    std::printf("  %-33s %8.2f M samples/s of CPU, %.2f M/s of wall time%22s>= 1 M/s\n", "  rate",
                rows / p.jobs.import.cpu / 1e6, rows / p.jobs.import.wall / 1e6, "");
    row("  the same bytes again", p.again, 1, "s", {-1, -1}, {-1, -1}, "(nothing added)");
    row("import a full logger memory", p.image, 1000, "ms", {-1, -1}, {-1, -1},
        "< 50 ms (32,000 samples)");
    row("decimate a year to 2,000 buckets", p.jobs.decimate, 1000, "ms", pandas.decimate,
        sqlite.decimate, "< 100 ms");
    row("  twelve of them", p.twelve, 1000, "ms", {-1, -1}, {-1, -1}, "(12 meters' years)");
    row("daily means of a year", p.jobs.daily, 1000, "ms", pandas.daily, sqlite.daily, "< 200 ms");
    std::printf("\n(%zu buckets, %zu days. CPU time of all threads; wall time in brackets. "
                "Ratio = theirs / q7320's CPU time. The shell's include its start, a few ms.)\n",
                p.buckets, p.days);
}

// Seconds of reading a table of `rows` rows with each line end into a new archive, and of
// saving a rooms file of `count` rooms: the cost of reading input grows with its size, never
// faster.
void inputFigures(const QTemporaryDir& dir, int64_t rows, int count) {
    QByteArray lf = "time,co2,rh,temp\n";
    for (int64_t i = 0; i < rows; ++i)
        lf += QByteArray::number(qint64(Start / 1000 + 60 * i)) + ",612,45.0,21.5\n";
    int run = 0;
    for (const char* end : {"\n", "\r\n", "\r"}) {
        QByteArray table = lf;
        table.replace("\n", end);
        auto opened =
            archive::Archive::open(dir.filePath(QStringLiteral("lines%1.sqlite").arg(run++)));
        if (!opened) return;
        archive::ArchiveFeed feed(**opened, QTimeZone("Europe/Berlin"));
        QElapsedTimer t;
        t.start();
        const archive::ImportOutcome o = feed.importBytes(
            std::string_view(table.constData(), size_t(table.size())), QStringLiteral("t.csv"), {});
        std::printf("table of %lld rows, line end %-5s %8.3f s  (%lld samples added)\n",
                    (long long)rows,
                    std::strlen(end) == 2 ? "CR LF"
                    : *end == '\r'        ? "CR"
                                          : "LF",
                    t.elapsed() / 1000.0, (long long)o.counts.added);
    }
    std::vector<archive::Room> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        list[size_t(i)].name = QStringLiteral("Room %1").arg(i);
        list[size_t(i)].volume = 180;
        list[size_t(i)].schedule = QString::fromLatin1(core::DefaultSchedule);
    }
    archive::ZoneClock zone;
    const QByteArray json = archive::roomsJson(list, zone);
    auto opened = archive::Archive::open(dir.filePath("rooms.sqlite"));
    if (!opened) return;
    QElapsedTimer t;
    t.start();
    const core::Result<std::vector<archive::Room>> read = archive::roomsFromJson(json, zone);
    const bool saved = read && archive::saveRooms(**opened, *read).ok();
    std::printf("rooms file of %d rooms read and saved  %8.3f s%s\n", count, t.elapsed() / 1000.0,
                saved ? "" : "  (FAILED)");
}

} // namespace

int main(int argc, char** argv) {
    // The same local days for the program, pandas and the shell.
    qputenv("TZ", "Europe/Berlin");
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "input") == 0) {
        QTemporaryDir dir;
        inputFigures(dir, 200'000, 4'000);
        return 0;
    }
    const int years = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int64_t rows = int64_t(years) * 365 * 1440;
    QTemporaryDir dir;
    const QString csv = dir.filePath("table.csv");
    std::printf("Writing a table of %lld samples (%d years a minute apart) ...\n", (long long)rows,
                years);
    if (!writeTable(csv, rows)) return 1;
    const QString path = dir.filePath("archive.sqlite");
    const int64_t to = Start + rows * MinuteMs, from = to - 365LL * 1440 * MinuteMs;
    const std::optional<Program> program = runProgram(csv, path, rows, from, to);
    if (!program) return 1;
    const Jobs pandas = runPandas(csv, from, to);
    const Jobs sqlite = runShell(dir, csv, path, program->meter, from, to);
    printFigures(*program, pandas, sqlite, rows);
    return 0;
}
