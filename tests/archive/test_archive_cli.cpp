// The archive from the command line, run as the real executable: downloads archived unless
// told not to, the archive subcommands, archive ranges as any command's input, every fault
// ending in a message and exit 1 (a full disk too), an import killed with SIGKILL half-way,
// and two programs using one archive at once.
#include "ArchiveFixture.h"
#include "SmallTmpfs.h"
#include "TestFiles.h"
#include "cli/CliRun.h"

#include "archive/Sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <csignal>

using namespace archive_test;

namespace {

// The serial the virtual meter reports. A download from it is archived under this key, as the
// download test's message expects.
const QString Virtual = QStringLiteral("Q7320-2611-0042");

// An archive holding ten samples of SN-1.
void makeArchiveFile(const QString& path, int n = 10) {
    // The file is created when it does not exist, as the fault test relies on after removing it.
    // It is closed when db goes out of scope at the end.
    auto opened = archive::Archive::open(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    // Declared after db so it is destroyed first, while the archive it refers to is still open.
    archive::ArchiveFeed feed(*db, berlin());
    // Begins a Service import named "serve" for meter SN-1. appendReadings adds to the handle it
    // returns.
    const auto id = feed.startReadings(archive::ImportKind::Service, "SN-1", "serve");
    std::vector<archive::Sample> s(static_cast<size_t>(n));
    // Sample i is i minutes after the first (60000 ms apart) with CO2 600 + i, so the default n =
    // 10 gives CO2 600 to 609.
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = {utc("2026-03-14T10:00:00Z") + i * 60000LL, 600 + i, 450, 2100, 0};
    // An ASSERT in a void helper only returns from the helper, so the calling test carries on and
    // fails at its own later checks.
    ASSERT_TRUE(feed.appendReadings(*id, s).ok());
}

// Each test gets its own temporary folder, with the archive under home/ and the settings under
// config/, so no test sees another's files or the user's own.
class ArchiveCli : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString archivePath() const { return path("home/archive.sqlite"); }
    // The program with this folder's archive, settings and zone.
    Result run(const QStringList& args, RunOptions options = {}) {
        // These are added to whatever the caller set. They give the folder's archive, a fixed zone
        // so local times and their offsets come out the same on any machine, and a config folder
        // the test can write settings into.
        options.set << "Q7320_ARCHIVE=" + archivePath() << "TZ=Europe/Berlin"
                    << "XDG_CONFIG_HOME=" + path("config");
        return q7320(args, options);
    }
    // Appends JSON output, expects exit 0 and returns the top-level array. Output that is not a
    // JSON array yields an empty one, which then fails the caller's size checks.
    QJsonArray json(const QStringList& args) {
        const Result r = run(args + QStringList{"--format", "json"});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.outBytes).array();
    }
    // A meter missing from the listing gives 0, the same as a meter that holds nothing.
    int64_t samplesOf(const QString& meter) {
        for (const QJsonValue& m : json({"archive", "list"}))
            if (m.toObject()["meter"].toString() == meter)
                return m.toObject()["samples"].toInteger();
        return 0;
    }
    // A table of `n` rows a minute apart from 2025-01-01 UTC.
    QString bigTable(const QString& name, int n, int64_t startMinute = 0) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Rows gather in a buffer that is written out once it passes 1 MiB, so a table of millions
        // of rows is never held whole in memory.
        QByteArray block;
        f.write("time,co2,rh,temp\n");
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < n; ++i) {
            // Row i is startMinute + i minutes after the start, in ISO form. Its CO2 cycles
            // through 400 to 1299 with i % 900.
            block += start.addSecs((startMinute + i) * 60).toString(Qt::ISODate).toLatin1() + ',' +
                     QByteArray::number(400 + i % 900) + ",45.5,21.25\n";
            if (block.size() > (1 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
        // The full path, as the tests pass it to the program.
        return f.fileName();
    }
};

// Downloads from the virtual meter into the folder's archive. It then checks what the import
// recorded, that the written file is recognised again, and the three ways archiving is switched
// off or sent elsewhere.
TEST_F(ArchiveCli, ADownloadIsArchivedUnlessToldNot) {
    const Result first = run({"download", "--meter", "virtual", "-o", path("a.732")});
    ASSERT_EQ(first.exit, 0) << first.err.toStdString();
    // Counted, not just found: one download must print its archive summary exactly once.
    EXPECT_EQ(first.err.count("Archived in " + archivePath() + ": "), 1) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("(meter " + Virtual + ")")) << first.err.toStdString();
    // The virtual logger's data sets follow one another: every sample is new, none in conflict.
    EXPECT_TRUE(first.err.contains(": 6049 samples added, 0 already archived (meter"))
        << first.err.toStdString();
    EXPECT_EQ(json({"archive", "conflicts"}).size(), 0);
    // The listing's count agrees with the 6049 the download reported adding.
    const int64_t held = samplesOf(Virtual);
    EXPECT_EQ(held, 6049);
    const QJsonArray imports = json({"archive", "imports"});
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].toObject()["kind"].toString(), "download");
    // The meter's clock against the computer's, from the information read after the transfer:
    // the virtual meter keeps the computer's time, told in whole seconds.
    ASSERT_TRUE(imports[0].toObject()["clock_offset_s"].isDouble())
        << QJsonDocument(imports[0].toObject()).toJson().toStdString();
    EXPECT_LT(std::abs(imports[0].toObject()["clock_offset_s"].toDouble()), 3.0);
    // The import records the SHA-256 of exactly the bytes that were written to a.732, here read
    // back from disk and hashed.
    EXPECT_EQ(
        imports[0].toObject()["sha256"].toString(),
        QCryptographicHash::hash(readBytes(path("a.732")), QCryptographicHash::Sha256).toHex());

    // The file it wrote, imported again: the same bytes, nothing added.
    const Result again = run({"archive", "import", path("a.732")});
    // Exit 0 although nothing was added: a repeated file is reported, not treated as a fault.
    EXPECT_EQ(again.exit, 0);
    EXPECT_TRUE(again.out.contains("already archived")) << again.out.toStdString();

    // --no-archive, and the setting, leave the archive alone.
    const Result off = run({"download", "--meter", "virtual", "-o", path("b.732"), "--no-archive"});
    ASSERT_EQ(off.exit, 0) << off.err.toStdString();
    EXPECT_FALSE(off.err.contains("Archived"));
    // The settings file goes under the folder that run passes as XDG_CONFIG_HOME. ArchiveEnabled=0
    // there switches archiving off for the next download.
    ASSERT_TRUE(QDir().mkpath(path("config/Q7320")));
    ASSERT_TRUE(
        writeBytes(path("config/Q7320/Q7320.ini"), "[SOFTWARE]\nQ7320\\ArchiveEnabled=0\n"));
    const Result setting = run({"download", "--meter", "virtual", "-o", path("c.732")});
    ASSERT_EQ(setting.exit, 0) << setting.err.toStdString();
    EXPECT_FALSE(setting.err.contains("Archived"));
    // Still one import: neither the --no-archive download nor the one under the setting was
    // recorded.
    EXPECT_EQ(json({"archive", "imports"}).size(), 1);
    // --archive names one all the same.
    const Result named = run(
        {"download", "--meter", "virtual", "-o", path("d.732"), "--archive", path("other.sqlite")});
    // --archive with a path archives even while the setting is still off. Only the message is
    // checked, not what other.sqlite holds.
    EXPECT_TRUE(named.err.contains("Archived in " + path("other.sqlite")))
        << named.err.toStdString();
}

// Imports three inputs into one meter, then lists, exports, re-imports the export, checks the
// archive, and imports a chart file and a table under a key of its own.
TEST_F(ArchiveCli, ImportListExportAndCheck) {
    const QString tables = QStringLiteral(Q7320_TABLES "/");
    // Two tables and stdin, named "-", in one call, all filed under SN-9. The text given on stdin
    // holds a single row.
    const Result imported = run({"archive", "import", tables + "app-ddmmyyyy.csv",
                                 tables + "bad-rows.csv", "-", "--meter", "SN-9"},
                                {.input = "time,co2\n2026-03-14T10:00:00Z,700\n"});
    ASSERT_EQ(imported.exit, 0) << imported.err.toStdString();
    // One output line per input, in the order the inputs were given.
    const QStringList said = lines(imported.out);
    ASSERT_EQ(said.size(), 3) << imported.out.toStdString();
    EXPECT_TRUE(said[0].contains("3 samples added, 0 already archived (meter SN-9)"));
    EXPECT_TRUE(said[1].contains("5 unreadable rows left out (lines 3, 4, 5, 7, 8)"));
    EXPECT_TRUE(said[2].startsWith("-: 1 samples added"));
    // bad-rows.csv's first row is app-ddmmyyyy.csv's first: there already.
    EXPECT_TRUE(said[1].contains("1 samples added, 1 already archived"));
    // 3 from the first table, 1 new from bad-rows.csv (its other readable row was already held),
    // and 1 from stdin.
    EXPECT_EQ(samplesOf("SN-9"), 3 + 1 + 1);

    // Text list: a header line, then the meter.
    const Result list = run({"archive", "list"});
    ASSERT_EQ(lines(list.out).size(), 2);
    // Fields are tab-separated, and times are shown in the zone run sets, hence +01:00.
    EXPECT_TRUE(lines(list.out)[1].startsWith("SN-9\t0\t\t2026-03-14T09:26:53+01:00\t"))
        << list.out.toStdString();

    // What it exports, imported again, is all there already.
    const Result csv = run({"archive", "export", "--meter", "SN-9", "-o", path("out.csv")});
    ASSERT_EQ(csv.exit, 0) << csv.err.toStdString();
    const QStringList rows = lines(QString::fromUtf8(readBytes(path("out.csv"))));
    // Five samples give five rows with no header line. Each row ends in \r, so the file's lines
    // end in CRLF.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], "2026-03-14T09:26:53+01:00,612,45.0,21.5\r");
    const Result back = run({"archive", "import", path("out.csv"), "--meter", "SN-9"});
    // All five come back as already archived, so the exported times and values match the stored
    // samples.
    EXPECT_TRUE(back.out.contains("0 samples added, 5 already archived")) << back.out.toStdString();

    // A range, JSON.
    const Result one = run({"archive", "export", "--meter", "SN-9", "--from", "2026-03-14T09:27",
                            "--to", "2026-03-14T09:27", "--format", "json"});
    // --from and --to both name the minute 09:27, yet the sample at 09:27:53 is returned: a range
    // given to the minute covers that whole minute.
    const QJsonArray objects = QJsonDocument::fromJson(one.outBytes).array();
    ASSERT_EQ(objects.size(), 1) << one.out.toStdString();
    EXPECT_EQ(objects[0].toObject()["co2"].toInt(), 615);
    EXPECT_EQ(objects[0].toObject()["time"].toString(), "2026-03-14T09:27:53+01:00");

    const Result check = run({"archive", "check"});
    EXPECT_EQ(check.exit, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.startsWith("ok: ")) << check.out.toStdString();

    // A chart file: its points an hour apart.
    {
        // Three subsets of ten points. The x values are day numbers, so i / 24 steps one hour.
        // Subset 0 carries CO2 500 + 100 i, and subsets 1 and 2 stay at 40 and 20.
        chart::Chart c;
        TfrmGraph::ConfigureGraph(c, 3, 10, 46000.0, 46001.0, 0, 10000, -50, 100);
        for (int i = 0; i < 10; ++i) {
            for (int subset = 0; subset < 3; ++subset)
                c.model().setXData(subset, i, 46000.0 + i / 24.0);
            c.model().setYData(0, i, 500 + 100 * i);
            c.model().setYData(1, i, 40);
            c.model().setYData(2, i, 20);
        }
        ASSERT_TRUE(GraphFile::write(path("chart.ghf"), c.model().storeState()).ok());
    }
    const Result chart = run({"archive", "import", path("chart.ghf")});
    // Without --meter, the key is "file:" followed by the file's base name.
    EXPECT_TRUE(chart.out.contains("10 samples added, 0 already archived (meter file:chart)"))
        << chart.out.toStdString() << chart.err.toStdString();
    EXPECT_EQ(samplesOf("file:chart"), 10);

    // A stand-in key given to a meter.
    ASSERT_TRUE(writeBytes(path("hall.csv"), "time,co2\n2026-03-15T10:00:00Z,500\n"
                                             "2026-03-15T10:01:00Z,501\n"));
    ASSERT_EQ(run({"archive", "import", path("hall.csv")}).exit, 0);
    EXPECT_EQ(samplesOf("file:hall"), 2);
    // Moves file:hall's 2 samples to SN-9, which then holds 5 + 2 = 7.
    const Result assign = run({"archive", "assign", "file:hall", "SN-9"});
    EXPECT_EQ(assign.exit, 0) << assign.err.toStdString();
    EXPECT_TRUE(assign.out.contains("2 samples moved")) << assign.out.toStdString();
    EXPECT_EQ(samplesOf("SN-9"), 7);
}

// The list's seconds as a person reads them: a gap of 271 days is 23414310 s, never
// 2.34143e+07, in the text, the CSV and the JSON alike.
TEST_F(ArchiveCli, ListShowsLongGapsWithoutExponents) {
    // The gap from the third row to the fourth is 271 × 86400 = 23414400 s, less the 90 s from
    // 00:02:00 back to 00:00:30, giving 23414310 s.
    ASSERT_TRUE(writeBytes(path("gap.csv"), "time,co2\n2025-06-01T00:00:00Z,500\n"
                                            "2025-06-01T00:01:00Z,501\n"
                                            "2025-06-01T00:02:00Z,502\n"
                                            "2026-02-27T00:00:30Z,503\n"));
    ASSERT_EQ(run({"archive", "import", path("gap.csv"), "--meter", "SN-G"}).exit, 0);
    const Result text = run({"archive", "list"});
    ASSERT_EQ(text.exit, 0) << text.err.toStdString();
    ASSERT_EQ(lines(text.out).size(), 2) << text.out.toStdString();
    // The text row ends with the sample count, 4, and with the longest gap in whole seconds.
    EXPECT_TRUE(lines(text.out)[1].endsWith("\t4\t60\t1\t23414310")) << text.out.toStdString();
    const Result csv = run({"archive", "list", "--format", "csv"});
    EXPECT_TRUE(csv.out.contains(",4,60,1,23414310")) << csv.out.toStdString();
    EXPECT_FALSE(csv.out.contains("e+")) << csv.out.toStdString();
    const QJsonArray listed = json({"archive", "list"});
    ASSERT_EQ(listed.size(), 1);
    // Compared as an exact double, so the JSON number must carry the whole seconds.
    EXPECT_EQ(listed[0].toObject()["longest_gap_s"].toDouble(), 23414310.0);
}

// The order of day and month of another logger's table: told on stderr when its dates
// decide it, asked with --date-order when they cannot, and taken as given.
TEST_F(ArchiveCli, TheOrderOfDayAndMonthIsToldOrAsked) {
    // Fourteen days, day first. Days 13 and 14 cannot be months, which settles the order. At 144
    // rows a day (one every ten minutes), 14 × 144 = 2016 samples.
    ASSERT_TRUE(writeBytes(path("fortnight.csv"), tenMinuteRows(daysOf(6, 1, 14, true))));
    // One day whose two leading numbers are both 12 or under reads either way, so the program
    // cannot decide alone.
    ASSERT_TRUE(writeBytes(path("oneday.csv"), tenMinuteRows({{5, 6}})));
    const Result fortnight = run({"archive", "import", path("fortnight.csv")});
    ASSERT_EQ(fortnight.exit, 0) << fortnight.err.toStdString();
    EXPECT_TRUE(fortnight.out.contains("2016 samples added, 0 already archived (meter "
                                       "file:fortnight)"))
        << fortnight.out.toStdString();
    EXPECT_TRUE(fortnight.err.contains(path("fortnight.csv") +
                                       ": dates read as day/month/year (\"13/06/2026\" reads "
                                       "only that way)"))
        << fortnight.err.toStdString();

    const Result asked = run({"archive", "import", path("oneday.csv")});
    // Exit 1 and nothing archived: an undecided table is not imported in part.
    EXPECT_EQ(asked.exit, 1);
    EXPECT_TRUE(asked.err.contains("cannot tell whether its dates are day/month/year or "
                                   "month/day/year"))
        << asked.err.toStdString();
    EXPECT_TRUE(asked.err.contains("Which is it? Say so with --date-order dmy|mdy."))
        << asked.err.toStdString();
    EXPECT_EQ(samplesOf("file:oneday"), 0);

    const Result bad = run({"archive", "import", path("oneday.csv"), "--date-order", "ymd"});
    // Exit 2 for an option value other than dmy or mdy, apart from the exit 1 given for a table
    // that cannot be read.
    EXPECT_EQ(bad.exit, 2);
    EXPECT_TRUE(bad.err.contains("--date-order takes dmy or mdy, not \"ymd\""))
        << bad.err.toStdString();

    const Result told = run({"archive", "import", path("oneday.csv"), "--date-order", "mdy"});
    ASSERT_EQ(told.exit, 0) << told.err.toStdString();
    EXPECT_TRUE(told.err.contains("dates read as month/day/year (as told)"))
        << told.err.toStdString();
    // 6 May, not 5 June.
    const Result may = run({"archive", "export", "--meter", "file:oneday", "--from", "2026-05-06",
                            "--to", "2026-05-06", "--format", "json"});
    // Read month first, 05/06 is the sixth day of the fifth month, so all 144 rows of that day
    // fall within a one-day range.
    EXPECT_EQ(QJsonDocument::fromJson(may.outBytes).array().size(), 144) << may.err.toStdString();

    const Result help = run({"archive", "import", "--help"});
    EXPECT_TRUE(help.out.contains("--date-order <dmy|mdy>")) << help.out.toStdString();
}

// A collection with a data set whose record holds no valid start date: the others are
// archived, and the command says which set was left out and why.
TEST_F(ArchiveCli, ImportSaysWhyADataSetWithoutADateIsLeftOut) {
    // Three samples in the first data set. The second set's start date is not valid, and its four
    // samples are the ones left out.
    const RecordBytes good = record({0x26, 0x03, 0x14, 0x12, 0x00, 0x00}, 60, 3);
    const RecordBytes undated = record({0x26, 0x02, 0x30, 0x12, 0x00, 0x00}, 60, 4, 700);
    // Data sets are numbered from 1 in the order given here, so the undated one is data set 2.
    const std::vector<uint8_t> image = buildImage({good, undated});
    ASSERT_TRUE(writeBytes(path("odd.732"), QByteArray(reinterpret_cast<const char*>(image.data()),
                                                       qsizetype(image.size()))));
    const Result r = run({"archive", "import", path("odd.732")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("3 samples added")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("data set 2 left out (its record holds no valid start date"))
        << r.out.toStdString() << r.err.toStdString();
    // Only the first set's 3 samples, under the key taken from odd.732's name.
    EXPECT_EQ(samplesOf("file:odd"), 3);
}

// Imports a table spanning the night the clocks go back, then reads it through archive: ranges in
// export, plot and report, and checks how malformed or empty ranges are refused.
TEST_F(ArchiveCli, AnArchiveRangeIsAnyCommandsInput) {
    ASSERT_EQ(run({"archive", "import", QStringLiteral(Q7320_TABLES "/dst-autumn-phone.csv"),
                   "--meter", "SN-1"})
                  .exit,
              0);
    // export: the night of the change, in local times with their offsets.
    const Result e = run({"export", "archive:SN-1@2026-10-25", "--iso", "-o", "-"});
    ASSERT_EQ(e.exit, 0) << e.err.toStdString();
    const QStringList l = lines(e.out);
    // Rows every ten minutes from 01:40 to 03:10 local time: 01:40 and 01:50, then 02:00 to 02:50
    // twice (6 + 6), then 03:00 and 03:10, 16 in all. The two passes differ by offset, +02:00 then
    // +01:00. In the part range below, both ends are inclusive, so 03:00..03:10 gives 2 rows.
    ASSERT_EQ(l.size(), 16);
    EXPECT_TRUE(l[0].startsWith("2026-10-25T01:40:00+02:00,600")) << l[0].toStdString();
    EXPECT_TRUE(l[7].startsWith("2026-10-25T02:50:00+02:00")) << l[7].toStdString();
    // The clock's second pass: the chart holds wall times, which show 02:00 again.
    EXPECT_TRUE(l[8].startsWith("2026-10-25T02:00:00")) << l[8].toStdString();
    EXPECT_TRUE(l[15].startsWith("2026-10-25T03:10:00+01:00")) << l[15].toStdString();
    // A part of it.
    EXPECT_EQ(
        lines(run({"export", "archive:SN-1@2026-10-25T03:00..2026-10-25T03:10", "--iso", "-o", "-"})
                  .out)
            .size(),
        2);
    // plot and report draw it.
    const Result plot = run({"plot", "archive:SN-1", "-o", path("night.png")});
    EXPECT_EQ(plot.exit, 0) << plot.err.toStdString();
    // A PNG of more than 1000 bytes shows that something was drawn. Its pixels are not checked.
    EXPECT_GT(QFileInfo(path("night.png")).size(), 1000);
    const Result report = run({"report", "archive:SN-1", "-o", path("night.pdf")});
    EXPECT_EQ(report.exit, 0) << report.err.toStdString();
    EXPECT_TRUE(readBytes(path("night.pdf")).startsWith("%PDF"));

    // A meter or range the archive does not hold exits 1. A spec the program cannot parse exits 2.
    const struct {
        QString input;
        int exit;
        const char* says;
    } bad[] = {
        {"archive:SN-2", 1, "holds no meter SN-2"},
        {"archive:SN-1@2020-01-01..2020-01-02", 1, "no samples of SN-1 there"},
        {"archive:SN-1@yesterday", 2, "the range is FROM..TO"},
        {"archive:", 2, "the meter is missing"},
    };
    for (const auto& b : bad) {
        // Adds the input to every failure reported in this iteration.
        SCOPED_TRACE(b.input.toStdString());
        const Result r = run({"export", b.input, "-o", "-"});
        EXPECT_EQ(r.exit, b.exit);
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(b.says))) << r.err.toStdString();
    }
}

// Builds five kinds of broken archive, each afresh. Six commands that read or write must each exit
// 1 with the case's message and leave the file's bytes exactly as they were.
TEST_F(ArchiveCli, EveryFaultIsToldWithExitOne) {
    // QFile does not create folders, and the archive path lies under home/.
    ASSERT_TRUE(QDir().mkpath(path("home")));
    const QString table = bigTable("more.csv", 5);
    // 3000 minutes after the first sample, well inside 6049 one-minute samples. The damage
    // therefore lands in a leaf page among the samples rather than at either end.
    const int64_t inside = utc("2026-03-14T10:00:00Z") + 3000 * 60000LL;
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        // Damage SQLite reads without noticing, and a damaged table definition.
        {"sample pages",
         [&] {
             makeArchiveFile(archivePath(), 6049);
             // An ASSERT inside the lambda only leaves the lambda. The loop below then runs on
             // whatever file is there.
             ASSERT_TRUE(damage::flipCellPointers(archivePath(), inside));
         },
         "q7320 archive move-aside --archive "},
        {"schema text",
         [&] {
             makeArchiveFile(archivePath(), 6049);
             ASSERT_TRUE(damage::renameColumn(archivePath(), "key TEXT"));
         },
         "q7320 archive move-aside --archive "},
        {"not SQLite", [&] { writeBytes(archivePath(), QByteArray(8192, 'x')); },
         "is not an archive of this program"},
        {"damaged",
         [&] {
             makeArchiveFile(archivePath());
             QFile f(archivePath());
             f.open(QIODevice::ReadWrite);
             // This is past SQLite's 100-byte file header, so the header survives while 3000 bytes
             // after it are overwritten with one repeated byte.
             f.seek(100);
             f.write(QByteArray(3000, '\x5a'));
         },
         "is damaged"},
        {"newer",
         [&] {
             makeArchiveFile(archivePath());
             sqlite3* raw = nullptr;
             sqlite3_open(archivePath().toUtf8().constData(), &raw);
             // Sets user_version directly with SQLite's own API, to a value above any the program
             // writes.
             archive::sql::exec(raw, "PRAGMA user_version=99");
             sqlite3_close(raw);
         },
         "newer version of Q7320"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that no case starts from the previous case's file.
        QFile::remove(archivePath());
        c.make();
        const QByteArray before = readBytes(archivePath());
        // Every path that reads or writes: nothing is given as if it were all, nothing written.
        for (const QStringList& args :
             {QStringList{"archive", "list"}, QStringList{"archive", "check"},
              QStringList{"archive", "export", "--meter", "SN-1"},
              QStringList{"archive", "import", table},
              QStringList{"download", "--meter", "virtual", "-o", path("x.732")},
              QStringList{"export", "archive:SN-1", "-o", "-"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says)))
                << args.join(' ').toStdString() << ": " << r.err.toStdString();
        }
        // Not a byte changed, even by the import and the download.
        EXPECT_EQ(readBytes(archivePath()), before);
    }
    // The archive moved aside: a new one starts.
    const Result aside = run({"archive", "move-aside"});
    EXPECT_EQ(aside.exit, 0) << aside.err.toStdString();
    EXPECT_TRUE(aside.out.contains(".damaged-")) << aside.out.toStdString();
    EXPECT_EQ(run({"archive", "list"}).exit, 0);
}

TEST_F(ArchiveCli, AnArchiveLockedByAnotherProgram) {
    makeArchiveFile(archivePath());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(archivePath().toUtf8().constData(), &other), SQLITE_OK);
    // A second connection takes the write lock with BEGIN IMMEDIATE and deletes every sample
    // without committing.
    ASSERT_EQ(archive::sql::exec(other, "BEGIN IMMEDIATE; DELETE FROM samples"), SQLITE_OK);
    // Reading goes on beside the other's write; writing waits, then gives up and says why.
    EXPECT_EQ(samplesOf("SN-1"), 10);
    const Result r = run({"archive", "import", QStringLiteral(Q7320_TABLES "/co2-only.csv")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("is in use by another program (waited 10 s)"))
        << r.err.toStdString();
    // Rolled back, so the delete never lands, before the connection closes and the folder goes.
    archive::sql::exec(other, "ROLLBACK");
    sqlite3_close(other);
}

TEST_F(ArchiveCli, AFullDiskIsToldWithExitOneAndTheArchiveKeepsWhatItHeld) {
    // A small tmpfs for the archive. The test is skipped with the reason given where one cannot be
    // made.
    SmallTmpfs disk(2048);
    if (!disk.ok()) GTEST_SKIP() << disk.why().toStdString();
    const QString onDisk = disk.path() + "/archive.sqlite";
    makeArchiveFile(onDisk);
    // Some 6 MB of samples for a 2 MB disk.
    const QString big = bigTable("big.csv", 200'000);
    // --archive points this import at the small disk instead of the folder's archive.
    const Result r = run({"archive", "import", "--archive", onDisk, big});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("no room left on the disk for " + onDisk)) << r.err.toStdString();

    const Result list = run({"archive", "list", "--archive", onDisk, "--format", "json"});
    ASSERT_EQ(list.exit, 0) << list.err.toStdString();
    QStringList meters;
    // Every meter listed must hold 10 samples and only SN-1 may be listed, so the failed import
    // left neither its meter nor any sample.
    for (const QJsonValue& m : QJsonDocument::fromJson(list.outBytes).array()) {
        meters << m.toObject()["meter"].toString();
        EXPECT_EQ(m.toObject()["samples"].toInteger(), 10);
    }
    EXPECT_EQ(meters, QStringList{"SN-1"});
}

TEST_F(ArchiveCli, AnImportKilledHalfWayLeavesTheArchiveAsItWas) {
    makeArchiveFile(archivePath());
    // 3,000,000 rows take long enough to import that the process can be killed while it is still
    // writing.
    const QString big = bigTable("big.csv", 3'000'000);
    // The import list as it stood before, compared byte for byte afterwards.
    const QByteArray before = run({"archive", "imports"}).outBytes;
    // Started directly rather than through run: only the archive's path is added to the inherited
    // environment.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("Q7320_ARCHIVE", archivePath());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(Q7320_EXECUTABLE), {"archive", "import", big});
    ASSERT_TRUE(p.waitForStarted());
    // Killed once its samples are being written (the journal grows).
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms until the write-ahead log passes 8 << 20 bytes (8 MiB), 60 s have passed,
    // or the process has stopped.
    while (QFileInfo(archivePath() + "-wal").size() < (8 << 20) && t.elapsed() < 60000 &&
           p.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_EQ(p.state(), QProcess::Running) << "the import ended before it could be killed";
    ::kill(pid_t(p.processId()), SIGKILL);
    // SIGKILL gives the program no chance to finish or tidy up, so the checks below see only what
    // was committed before it.
    p.waitForFinished();
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(samplesOf("SN-1"), 10);
    EXPECT_EQ(samplesOf("file:big"), 0);
    // The killed import is absent from the list of imports.
    EXPECT_EQ(run({"archive", "imports"}).outBytes, before);
    const Result check = run({"archive", "check"});
    EXPECT_EQ(check.exit, 0) << check.out.toStdString() << check.err.toStdString();
    // The same file then goes in whole: it was never remembered.
    const Result again = run({"archive", "import", big});
    EXPECT_EQ(again.exit, 0) << again.err.toStdString();
    EXPECT_EQ(samplesOf("file:big"), 3'000'000);
}

TEST_F(ArchiveCli, TwoProgramsUseOneArchiveAtOnce) {
    makeArchiveFile(archivePath());
    // b starts 150000 minutes after a, so b's first 150000 rows fall on a's last 150000 minutes:
    // 300000 + 300000 - 150000 = 450000 distinct minutes.
    const QString a = bigTable("a.csv", 300'000), b = bigTable("b.csv", 300'000, 150'000);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("Q7320_ARCHIVE", archivePath());
    QProcess first, second;
    for (QProcess* p : {&first, &second})
        p->setProcessEnvironment(env);
    // Both imports write to the same meter at the same time.
    first.start(QStringLiteral(Q7320_EXECUTABLE), {"archive", "import", a, "--meter", "SN-2"});
    second.start(QStringLiteral(Q7320_EXECUTABLE), {"archive", "import", b, "--meter", "SN-2"});
    // A reader beside them all along.
    int reads = 0;
    // Lists while either import is still running, giving each import 10 ms to finish between
    // lists. Every list must succeed.
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        const Result r = run({"archive", "list"});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        ++reads;
        first.waitForFinished(10);
        second.waitForFinished(10);
    }
    EXPECT_GT(reads, 0);
    for (QProcess* p : {&first, &second}) {
        // Waits up to 120 s for each import before reading its exit code.
        p->waitForFinished(120000);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // Half of b overlaps a: merged, not doubled.
    EXPECT_EQ(samplesOf("SN-2"), 450'000);
    EXPECT_EQ(run({"archive", "check"}).exit, 0);
}

} // namespace

// export, ventilation (and plot and report, through the same reader) take other loggers' tables
// as File > Open and archive import read them; a table that cannot be read is told with its
// name by each.
TEST_F(ArchiveCli, OtherLoggersTablesAreEveryCommandsInput) {
    // Another logger's day-first table, read without going through the archive.
    const QString table = QStringLiteral(Q7320_TABLES "/app-ddmmyyyy.csv");
    const Result e = run({"export", table, "--iso", "-o", "-"});
    ASSERT_EQ(e.exit, 0) << e.err.toStdString();
    const QStringList l = lines(e.out);
    ASSERT_EQ(l.size(), 3);
    // Exporting from a table prints values with one decimal, 612.0, where the archive's own export
    // gave 612.
    EXPECT_EQ(l[0].trimmed().toStdString(), "2026-03-14T09:26:53+01:00,612.0,45.0,21.5");
    EXPECT_EQ(l[2].trimmed().toStdString(), "2026-03-14T09:28:53+01:00,618.0,46.0,21.6");
    const Result v = run({"ventilation", table, "--format", "json"});
    EXPECT_EQ(v.exit, 0) << v.err.toStdString();
    // Ventilation reads the same day-first dates without complaint.
    EXPECT_FALSE(v.err.contains("is not a valid date and time")) << v.err.toStdString();

    ASSERT_TRUE(writeBytes(path("junk.txt"), "nothing\tto read\n"));
    for (const char* command : {"export", "ventilation"}) {
        SCOPED_TRACE(command);
        QStringList args{command, path("junk.txt")};
        // Only export is given an output file.
        if (QByteArray(command) == "export") args << "-o" << path("out.txt");
        const Result r = run(args);
        EXPECT_EQ(r.exit, 1);
        // The message names the file followed by ": ".
        EXPECT_TRUE(r.err.contains(path("junk.txt") + ": ")) << r.err.toStdString();
    }
}

// A table without a readable row adds nothing and exits 1, the second time too.
TEST_F(ArchiveCli, ATableWithoutAReadableRowIsRefusedEachTime) {
    // A header and one row holding neither a time nor a number.
    ASSERT_TRUE(writeBytes(path("junk.csv"), "Time,CO2(ppm)\nfoo,bar\n"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second attempt gets the same refusal, not "already archived".
        const Result r = run({"archive", "import", path("junk.csv")});
        EXPECT_EQ(r.exit, 1) << attempt;
        EXPECT_TRUE(r.err.contains("no row of readings could be read")) << r.err.toStdString();
    }
    // Neither attempt was recorded as an import.
    EXPECT_TRUE(json({"archive", "imports"}).isEmpty());
}
