// Rooms from the command line, as the real executable: the rooms subcommands and the rooms
// file, a room as the input of export and report (a meter moved from one room to another
// mid-way), and a rule's per-day figures read back from the PDF.
#include "ArchiveFixture.h"
#include "RunProgram.h"
#include "archive/Sqlite.h"
#include "cli/CliRun.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <map>

namespace {

// Fixture for every test here: each test gets a fresh temporary folder that holds the archive
// database, the config folder and every file it writes, so no test sees another's rooms or
// readings.
class RoomsCli : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Paths inside the test's folder. The folder and everything in it go away with the fixture.
    QString path(const QString& name) const { return dir.filePath(name); }
    // A file of these bytes in the test's folder; its path.
    QString file(const QString& name, const QByteArray& bytes) const {
        // If opening fails, the failure is recorded without stopping the test and the path is
        // still returned, so the command that reads the file then reports it missing.
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    // Starts the program with the archive and config inside the test's folder and Berlin as its
    // zone. The +01:00 offsets and the clock-change nights expected below assume that zone.
    Result run(const QStringList& args) {
        RunOptions options;
        options.set << "Q7320_ARCHIVE=" + path("archive.sqlite") << "TZ=Europe/Berlin"
                    << "XDG_CONFIG_HOME=" + path("config");
        return q7320(args, options);
    }
    void ok(const QStringList& args) {
        // ASSERT inside this void helper returns only from the helper, so the test goes on after a
        // failed command. The message names the command line and its stderr.
        const Result r = run(args);
        ASSERT_EQ(r.exit, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    QJsonArray rooms() {
        const Result r = run({"rooms", "list", "--format", "json"});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        // Unparsable output yields a null document, hence an empty array, so a broken list fails
        // the comparisons instead of crashing.
        return QJsonDocument::fromJson(r.outBytes).object()["rooms"].toArray();
    }
    // Five days of readings a minute apart from Monday 2026-03-09 00:00 local time, imported
    // as meter `serial`.
    void meter(const QString& serial, const std::function<int(const QTime&)>& ppm) {
        // Writes 5 × 1440 = 7200 rows, Monday 00:00 to Friday 23:59. The timestamps carry no
        // offset, so the program reads them in the zone that run sets. `ppm` gets only the time of
        // day, so every day repeats the same pattern.
        const QString name = path(serial + ".csv");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("time,co2,rh,temp\n");
        const QDateTime start(QDate(2026, 3, 9), QTime(0, 0));
        for (int i = 0; i < 5 * 1440; ++i) {
            const QDateTime t = start.addSecs(i * 60);
            f.write(t.toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + ',' +
                    QByteArray::number(ppm(t.time())) + ",45.0,21.0\n");
        }
        f.close();
        // The rows take the name `serial` only through --meter, not from the file.
        ok({"archive", "import", name, "--meter", serial});
    }
};

} // namespace

// One pass through the rooms subcommands: rooms are added and bound, listed, written to a file and
// read back, edited, then refused in every way the table below lists.
TEST_F(RoomsCli, AddBindListExportImportAndRemove) {
    ok({"rooms", "add", "Room 1", "--volume", "180", "--occupants", "28", "--schedule",
        "mon-fri 08:00-12:00,13:00-16:00", "--closed", "2026-12-24,2026-12-25", "--outdoor",
        "420"});
    ok({"rooms", "add", "Hall"});
    // A closing date on bind covers that whole day: "..2026-03-15" is listed below as ending at
    // 2026-03-16T00:00.
    ok({"rooms", "bind", "Room 1", "SN-1@2026-03-01..2026-03-15"});
    // An open end is listed as a null "to".
    ok({"rooms", "bind", "Room 1", "SN-2@2026-03-16.."});
    const QJsonArray before = rooms();
    ASSERT_EQ(before.size(), 2);
    // The test relies on the list putting "Hall" before "Room 1", by name.
    const QJsonObject hall = before[0].toObject(), room = before[1].toObject();
    // A room added with no options gets this schedule and the "estimate" outdoor level.
    EXPECT_EQ(hall["schedule"].toString(), "Mon-Fri 08:00-16:00");
    EXPECT_EQ(hall["outdoor"].toString(), "estimate");
    // The given "mon-fri" comes back capitalised, and the two closed days come back as one range.
    EXPECT_EQ(room["schedule"].toString(), "Mon-Fri 08:00-12:00,13:00-16:00");
    EXPECT_EQ(room["closed"].toString(), "2026-12-24..2026-12-25");
    EXPECT_EQ(room["volume"].toDouble(), 180);
    EXPECT_EQ(room["occupants"].toInt(), 28);
    EXPECT_EQ(room["outdoor"].toDouble(), 420);
    const QJsonArray meters = room["meters"].toArray();
    ASSERT_EQ(meters.size(), 2);
    // Midnight in Berlin's winter zone, as run sets TZ.
    EXPECT_EQ(meters[0].toObject()["from"].toString(), "2026-03-01T00:00:00+01:00");
    EXPECT_EQ(meters[0].toObject()["to"].toString(), "2026-03-16T00:00:00+01:00");
    EXPECT_TRUE(meters[1].toObject()["to"].isNull());

    // The file round trip: exported, removed, imported, the same.
    ok({"rooms", "export", path("rooms.json")});
    ok({"rooms", "remove", "Room 1"});
    ok({"rooms", "remove", "Hall"});
    EXPECT_EQ(rooms().size(), 0);
    ok({"rooms", "import", path("rooms.json")});
    // The whole JSON is compared, so the bindings and every field must survive the round trip.
    EXPECT_EQ(rooms(), before);

    // Renaming keeps the bindings and the fields not named: volume stays 180 while outdoor goes
    // back to "estimate".
    ok({"rooms", "edit", "Room 1", "--name", "Room 2", "--outdoor", "estimate"});
    ok({"rooms", "unbind", "Room 2", "SN-1"});
    // Index 1 again, because "Hall" still sorts before "Room 2".
    const QJsonObject edited = rooms()[1].toObject();
    EXPECT_EQ(edited["name"].toString(), "Room 2");
    EXPECT_EQ(edited["outdoor"].toString(), "estimate");
    EXPECT_EQ(edited["volume"].toDouble(), 180);
    EXPECT_EQ(edited["meters"].toArray().size(), 1);

    QFile broken(path("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A file room whose schedule has hours without minutes. The import case in the table must
    // refuse it.
    broken.write("{\"rooms\": [{\"name\": \"X\", \"schedule\": \"Mon 8-9\"}]}");
    broken.close();
    // Exit 1 for commands refused by what the archive holds or by a file's contents; exit 2 for a
    // malformed argument. `says` need only be part of stderr.
    const struct {
        QStringList args;
        int exit;
        const char* says;
    } bad[] = {
        {{"rooms", "add", "Hall"}, 1, "there is a room \"Hall\" already"},
        {{"rooms", "edit", "Nowhere", "--volume", "3"}, 1, "no room \"Nowhere\""},
        {{"rooms", "remove", "Nowhere"}, 1, "no room \"Nowhere\""},
        {{"rooms", "unbind", "Hall", "SN-9"}, 1, "meter SN-9 is not in room \"Hall\""},
        {{"rooms", "bind", "Hall", "SN-1@soon"}, 2, "\"soon\" is no time range"},
        {{"rooms", "bind", "Hall", "SN-2@2026-04-01.."},
         1,
         "meter SN-2 is in room \"Room 2\" then (2026-03-16T00:00:00+01:00 .. always): a meter "
         "is in one room at a time"},
        {{"rooms", "add", "X", "--schedule", "Mon 8-9"}, 2, "--schedule: \"8-9\": hours are"},
        {{"rooms", "add", "X", "--closed", "2026-02-30"}, 2, "--closed: \"2026-02-30\""},
        {{"rooms", "add", "X", "--volume", "-1"}, 2, "--volume: \"-1\" is not a number above 0"},
        {{"rooms", "import", path("broken.json")}, 1, "room X: \"8-9\": hours are"},
        {{"rooms", "import", path("none.json")}, 1, "none.json"},
        {{"rooms", "frobnicate"}, 2, "unknown rooms subcommand"},
    };
    // Each case runs against the two rooms left above: Hall, and Room 2 with SN-2 from 16 March
    // onward. That is why binding SN-2 to Hall from 1 April overlaps.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        const Result r = run(b.args);
        EXPECT_EQ(r.exit, b.exit);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(b.says))) << r.err.toStdString();
    }
    // Still Hall and Room 2: neither the add of "X" nor the broken import left a room behind.
    EXPECT_EQ(rooms().size(), 2); // nothing of the failures stayed
}

// The text list's numbers as a person reads them: a hangar of 1,000,000 m³ is 1000000,
// never 1e+06; a fraction keeps all its digits (412.0625, not 412.062).
TEST_F(RoomsCli, TheTextListShowsNumbersWithoutExponents) {
    // Both rooms are given a volume; only Box is given an outdoor level.
    ok({"rooms", "add", "Hangar", "--volume", "1000000"});
    ok({"rooms", "add", "Box", "--volume", "1234.0625", "--outdoor", "412.0625"});
    const Result r = run({"rooms", "list"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // Three lines: a first line without a room, then Box and Hangar in name order.
    const QStringList l = lines(r.out);
    ASSERT_EQ(l.size(), 3) << r.out.toStdString();
    // Tab-separated columns; column 1 is the volume and column 5 the outdoor level.
    const QStringList box = l[1].split('\t'), hangar = l[2].split('\t');
    ASSERT_EQ(box.size(), 7) << l[1].toStdString();
    ASSERT_EQ(hangar.size(), 7) << l[2].toStdString();
    EXPECT_EQ(box[1], "1234.0625");
    EXPECT_EQ(box[5], "412.0625");
    EXPECT_EQ(hangar[1], "1000000");
    // A room without --outdoor shows the word, not a number.
    EXPECT_EQ(hangar[5], "estimate");
}

// A rooms file that would put a meter in two places at one time is refused whole. A file that only
// moves a meter between rooms it replaces is taken.
TEST_F(RoomsCli, ImportRefusesAMeterInTwoRoomsAtOnceAndChangesNothing) {
    ok({"rooms", "add", "Hall"});
    ok({"rooms", "bind", "Hall", "SN-1@2026-03-01..2026-03-15"});
    // Each refused import below is compared against this list.
    const QJsonArray before = rooms();
    const struct {
        const char* name;
        QByteArray json;
        const char* says;
    } clashes[] = {
        {"kept.json",
         R"({"rooms": [{"name": "Lab", "meters": [{"meter": "SN-1", "from": "2026-03-10"}]}]})",
         "kept.json: meter SN-1 is in room \"Hall\" then (2026-03-01T00:00:00+01:00 .. "
         "2026-03-16T00:00:00+01:00): a meter is in one room at a time"},
        {"between.json",
         R"({"rooms": [{"name": "A", "meters": [{"meter": "SN-7"}]},
                       {"name": "B", "meters": [{"meter": "SN-7", "to": "2026-01-01"}]}]})",
         "between.json: meter SN-7 is in room \"B\" then (always .. 2026-01-01T00:00:00+01:00)"},
        {"within.json",
         R"({"rooms": [{"name": "A", "meters": [{"meter": "SN-7", "to": "2026-02-01"},
                                               {"meter": "SN-7", "from": "2026-01-31"}]}]})",
         "within.json: meter SN-7 is bound to room \"A\" twice over one time"},
    };
    // kept.json: Hall is not in the file, so its SN-1 binding (1–16 March) stays and clashes with
    // Lab's from 10 March. between.json: A's unbounded SN-7 overlaps B's. within.json: a file date
    // is an exact midnight, so the two ranges share 31 January.
    for (const auto& c : clashes) {
        SCOPED_TRACE(c.name);
        const Result r = run({"rooms", "import", file(c.name, c.json)});
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        // Also checks that Lab, A and B were not added.
        EXPECT_EQ(rooms(), before);
    }

    // A room replaced by the file's room of its name is no clash with its old self, and the
    // meter it lets go of may go to another room of the file.
    ok({"rooms", "import",
        file("moved.json",
             R"({"rooms": [{"name": "Hall", "meters": [{"meter": "SN-1", "to": "2026-03-05"}]},
                           {"name": "Lab", "meters": [{"meter": "SN-1", "from": "2026-03-05"}]}]})")});
    // Hall first, with its meter cut short; Lab added after it.
    const QJsonArray after = rooms();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].toObject()["meters"].toArray()[0].toObject()["to"].toString(),
              "2026-03-05T00:00:00+01:00");
    EXPECT_EQ(after[1].toObject()["name"].toString(), "Lab");
}

// The nights of the clock changes in Berlin, from the archive: 00:00-06:00 holds 5 real hours
// on 29 March and 7 on 25 October, and the 25 minutes at 2100 ppm across the autumn change
// are one run.
TEST_F(RoomsCli, ARuleMeasuresTheClockChangeNightsInRealTime) {
    // Writes minute rows from `from`, one stretch after another, each given as (count, ppm). From
    // UTC times, Qt's ISO format writes a "Z", so the rows do not depend on any local zone.
    const auto minutes = [&](const QString& serial, const QDateTime& from,
                             std::initializer_list<std::pair<int, int>> stretches) {
        QByteArray rows = "time,co2,rh,temp\n";
        QDateTime t = from;
        for (const auto& [count, ppm] : stretches)
            for (int i = 0; i < count; ++i, t = t.addSecs(60))
                rows += t.toString(Qt::ISODate).toLatin1() + ',' + QByteArray::number(ppm) +
                        ",45.0,21.0\n";
        const QString name = path(serial + ".csv");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rows);
        f.close();
        ok({"archive", "import", name, "--meter", serial});
    };
    // 22:50 UTC plus 400 minutes runs to 05:30 UTC. Berlin's 00:00–06:00 on 29 March is
    // 23:00–04:00 UTC (CET until 01:00 UTC, then CEST), which is 5 h, all covered at 800 ppm.
    minutes("SPRING", QDateTime(QDate(2026, 3, 28), QTime(22, 50), Qt::UTC), {{400, 800}});
    // Berlin's 00:00–06:00 on 25 October is 22:00–05:00 UTC, which is 7 h. 178 minutes from 21:50
    // UTC reach 00:48 UTC = 02:48 CEST. The 25 minutes at 2100 end at 01:13 UTC = 02:13 CET, after
    // the 01:00 UTC change. Mean (25·2100 + 395·800)/420 ≈ 877.
    minutes("AUTUMN", QDateTime(QDate(2026, 10, 24), QTime(21, 50), Qt::UTC),
            {{178, 800}, {25, 2100}, {300, 800}});
    const struct {
        const char* input;
        const char* row;
    } nights[] = {
        {"archive:SPRING@2026-03-29", "2026-03-29 5.0 of 5.0 800 ppm - pass"},
        {"archive:AUTUMN@2026-10-25", "2026-10-25 7.0 of 7.0 877 ppm 25 min, 02:48-02:13 fail"},
    };
    // One PDF path serves both nights; each report overwrites it.
    for (const auto& night : nights) {
        SCOPED_TRACE(night.input);
        const QString pdf = path("night.pdf");
        const Result r = run({"report", night.input, "--preset", "bb101-natural", "--schedule",
                              "Sun 00:00-06:00", "-o", pdf});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        // simplified() folds the layout's runs of spaces and line breaks into single spaces, so a
        // row reads as in `row`.
        const QString text = runPoppler("pdftotext", {"-layout", pdf, "-"}).out.simplified();
        EXPECT_TRUE(text.contains(QString::fromUtf8(night.row))) << text.toStdString();
    }
}

// The export counts one room as one room, more as rooms.
TEST_F(RoomsCli, ExportCountsTheRooms) {
    // The count before "written" and "read" is singular for one room, plural otherwise.
    ok({"rooms", "add", "Room 4B"});
    const Result one = run({"rooms", "export", path("one.json")});
    ASSERT_EQ(one.exit, 0) << one.err.toStdString();
    EXPECT_TRUE(one.err.contains("1 room written to ")) << one.err.toStdString();
    ok({"rooms", "add", "Hall"});
    const Result two = run({"rooms", "export", path("two.json")});
    EXPECT_TRUE(two.err.contains("2 rooms written to ")) << two.err.toStdString();
    // Read back, the count reads the same way.
    const Result back = run({"rooms", "import", path("one.json")});
    ASSERT_EQ(back.exit, 0) << back.err.toStdString();
    EXPECT_TRUE(back.err.contains("1 room read, 1 of them replacing")) << back.err.toStdString();
}

namespace {
// Two meters in two rooms over a week: SN-A measured the lab until Tuesday, then moved to the
// hall; SN-B took its place.
class RoomsOfAWeek : public RoomsCli {
  protected:
    // Both meters cover Monday 9 to Friday 13 March. Lab has SN-A through Tuesday and SN-B from
    // Wednesday; Hall has SN-A from Wednesday; Wednesday is closed for Lab.
    void SetUp() override {
        // SN-A: 800 ppm, 21 minutes at 2001 from 09:10 each day; SN-B: 1300 ppm all along.
        meter("SN-A", [](const QTime& t) {
            // Minutes 09:10 through 09:30 inclusive, which is the 21 minutes the rows below
            // expect.
            return t.hour() == 9 && t.minute() >= 10 && t.minute() < 31 ? 2001 : 800;
        });
        meter("SN-B", [](const QTime&) { return 1300; });
        ok({"rooms", "add", "Lab", "--volume", "150", "--occupants", "25", "--schedule",
            "Mon-Fri 09:00-10:00", "--closed", "2026-03-11", "--outdoor", "420"});
        ok({"rooms", "add", "Hall"});
        // "..2026-03-10" covers all of Tuesday, so SN-A's Lab time ends where SN-B's begins, at
        // Wednesday 00:00.
        ok({"rooms", "bind", "Lab", "SN-A@..2026-03-10"});
        ok({"rooms", "bind", "Lab", "SN-B@2026-03-11.."});
        ok({"rooms", "bind", "Hall", "SN-A@2026-03-11.."});
    }
    // Each day's readings and their highest value, from the room's meters.
    std::map<QString, std::pair<int, int>> days(const QString& input) {
        // Maps the first 10 characters of an ISO timestamp (the date) to (rows, highest CO2).
        std::map<QString, std::pair<int, int>> byDay;
        const Result r = run({"export", input, "--iso", "-o", "-"});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split(',');
            // Skips the header and any line that is not a 2026 reading.
            if (cells.size() < 2 || !cells[0].startsWith("2026")) continue;
            auto& d = byDay[cells[0].left(10)];
            ++d.first;
            // Column 1 is taken as CO2; int() truncates any fraction.
            d.second = std::max(d.second, int(cells[1].toDouble()));
        }
        return byDay;
    }
    // The report's text, its white space collapsed.
    QString reportText(const QString& input, const QString& preset) {
        // Named after the preset; a second report with the same preset overwrites the file.
        const QString pdf = path(preset + ".pdf");
        const Result r = run({"report", input, "--preset", preset, "-o", pdf});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        return runPoppler("pdftotext", {"-layout", pdf, "-"}).out.simplified();
    }
};
} // namespace

TEST_F(RoomsOfAWeek, ARoomIsAnInputOfItsMetersByTime) {
    using Days = std::map<QString, std::pair<int, int>>;
    // 1440 rows a day and no more: at Wednesday's midnight Lab's readings switch from SN-A to SN-B
    // without overlap or gap.
    EXPECT_EQ(days("room:Lab"), (Days{{"2026-03-09", {1440, 2001}},
                                      {"2026-03-10", {1440, 2001}},
                                      {"2026-03-11", {1440, 1300}},
                                      {"2026-03-12", {1440, 1300}},
                                      {"2026-03-13", {1440, 1300}}}));
    // Hall from Wednesday has SN-A's readings, so its daily peak of 2001 comes from the 09:10
    // stretch.
    EXPECT_EQ(days("room:Hall@2026-03-12"), (Days{{"2026-03-12", {1440, 2001}}}));
}

TEST_F(RoomsOfAWeek, ARoomsScheduleClosedDaysAndOccupantsReachTheReport) {
    // Monday to the next Monday: Wednesday closed, the Monday after without readings.
    const QString bb101 = reportText("room:Lab@2026-03-09..2026-03-16", "bb101-natural");
    for (const char* row : {
             "2026-03-09 1.0 of 1.0 1220 ppm 21 min, 09:10-09:31 fail",
             "2026-03-10 1.0 of 1.0 1220 ppm 21 min, 09:10-09:31 fail", "2026-03-11 - - - closed",
             "2026-03-12 1.0 of 1.0 1300 ppm - pass", "2026-03-13 1.0 of 1.0 1300 ppm - pass",
             "2026-03-16 0.0 of 1.0 - - no data",
             "Days: 4 judged, 2 pass, 2 fail, 0 incomplete, 1 without data, 1 closed; occupied "
             "5.0 h, 4.0 h covered by readings; occupied mean 1260 ppm.",
             "Rule bb101-natural: Building Bulletin 101, natural ventilation",
             "Occupied: Mon-Fri 09:00-10:00; closed: 2026-03-11.",
             "for 25 occupants", // the room's occupants, in the ventilation section
         })
        EXPECT_TRUE(bb101.contains(QString::fromUtf8(row))) << row << "\n" << bb101.toStdString();
}

// The report of a room or of a meter's range names the meters whose readings it holds and
// the unit the archive keeps, as the report of a collection file does.
TEST_F(RoomsOfAWeek, TheReportOfARoomOrARangeNamesItsMetersAndUnit) {
    // Lab's 9–12 March holds both meters; 12 March only SN-B. The archive range is the one-meter
    // case for comparison.
    const struct {
        const char* input;
        const char* meter;
    } inputs[] = {
        {"room:Lab@2026-03-09..2026-03-12", "Meter serial SN-A, SN-B"},
        {"room:Lab@2026-03-12", "Meter serial SN-B"},
        {"archive:SN-A@2026-03-09..2026-03-10", "Meter serial SN-A"},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.input);
        const QString pdf = path("named.pdf");
        const Result r = run({"report", in.input, "-o", pdf});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const QString text = runPoppler("pdftotext", {"-layout", pdf, "-"}).out.simplified();
        EXPECT_TRUE(text.contains(QString::fromLatin1(in.meter))) << text.toStdString();
        // Neither wording may appear when the meters are known.
        EXPECT_FALSE(text.contains("not known from the source")) << text.toStdString();
        EXPECT_FALSE(text.contains("the source does not say which")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8("Temperature (\u00B0C)")))
            << text.toStdString();
    }
}

// A night schedule on a range that ends at 06:59: the night that starts after the range is
// not judged, for a room and for a meter's range alike.
TEST_F(RoomsOfAWeek, ANightScheduleEndsWithTheRange) {
    // The night from 22:00 on the 12th to 06:00 on the 13th is 8 h and ends before 06:59. The
    // totals show that only this night counts: the night begun on the 11th and the one from 22:00
    // on the 13th add no hours.
    for (const char* input : {"room:Lab@2026-03-12T00:00..2026-03-13T06:59",
                              "archive:SN-B@2026-03-12T00:00..2026-03-13T06:59"}) {
        SCOPED_TRACE(input);
        // Each input overwrites the same PDF.
        const QString pdf = path("night.pdf");
        const Result r = run({"report", input, "--preset", "bb101-natural", "--schedule",
                              "Mon-Sun 22:00-06:00", "-o", pdf});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const QString text = runPoppler("pdftotext", {"-layout", pdf, "-"}).out.simplified();
        EXPECT_TRUE(text.contains("2026-03-12 8.0 of 8.0 1300 ppm - pass")) << text.toStdString();
        EXPECT_FALSE(text.contains("2026-03-13 0.0 of 8.0")) << text.toStdString();
        EXPECT_TRUE(text.contains("0 without data, 0 closed; occupied 8.0 h, 8.0 h covered"))
            << text.toStdString();
    }
}

TEST_F(RoomsOfAWeek, ARoomsOutdoorLevelReachesTheReport) {
    // Above the room's outdoor level (420 ppm): 2001 for 21 minutes of 60 leaves category IV;
    // 1300 is 880 above, category III.
    const QString en = reportText("room:Lab@2026-03-09..2026-03-13", "en16798");
    for (const char* row :
         {"2026-03-09 1.0 of 1.0 IV 21 min, 09:10-09:31 fail",
          "2026-03-12 1.0 of 1.0 III 60 min, 09:00-10:00 fail", "outdoor 420 ppm"})
        EXPECT_TRUE(en.contains(QString::fromUtf8(row))) << row << "\n" << en.toStdString();
}

TEST_F(RoomsOfAWeek, EveryOtherRuleIsReadBackFromTheReport) {
    // Every other rule on Monday (SN-A: 39 minutes at 800, 21 at 2001) and Thursday (SN-B:
    // 1300 all hour).
    const struct {
        const char* preset;
        const char* monday;
        const char* thursday;
    } rules[] = {
        {"bb101-mech", "1220 ppm 21 min, 09:10-09:31 fail", "1300 ppm - fail"},
        {"uba", "65 % / 0 % / 35 % 21 min, 09:10-09:31 fail",
         "0 % / 100 % / 0 % 60 min, 09:00-10:00 act"},
        {"asr-a3.6", "65 % / 0 % / 35 % 21 min, 09:10-09:31 fail",
         "0 % / 100 % / 0 % 60 min, 09:00-10:00 act"},
        {"belgium-a", "2001 ppm 21 min, 09:10-09:31 fail", "1300 ppm 60 min, 09:00-10:00 fail"},
        {"belgium-b", "2001 ppm 21 min, 09:10-09:31 fail", "1300 ppm 60 min, 09:00-10:00 fail"},
        {"ashrae-delta700", "800 ppm 21 min, 09:10-09:31 fail", "880 ppm 60 min, 09:00-10:00 fail"},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.preset);
        // The inclusive end takes in Thursday 12 March; Wednesday, closed, is not checked.
        const QString text = reportText("room:Lab@2026-03-09..2026-03-12", rule.preset);
        for (const QString& row : {"2026-03-09 1.0 of 1.0 " + QString::fromUtf8(rule.monday),
                                   "2026-03-12 1.0 of 1.0 " + QString::fromUtf8(rule.thursday)})
            EXPECT_TRUE(text.contains(row)) << row.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(RoomsOfAWeek, VentilationTakesTheRoomsVolumeOccupantsAndOutdoorLevel) {
    // The ventilation takes the room's volume, occupants and outdoor level.
    const Result v = run({"ventilation", "room:Lab@2026-03-09", "--format", "json"});
    ASSERT_EQ(v.exit, 0) << v.err.toStdString();
    const QJsonObject top = QJsonDocument::fromJson(v.outBytes).object();
    EXPECT_EQ(top["volume_m3"].toDouble(), 150);
    EXPECT_EQ(top["occupants"].toInt(), 25);
    EXPECT_EQ(top["outdoor_ppm"].toDouble(), 420);
    EXPECT_EQ(top["outdoor_source"].toString(), "given"); // by the room, not the default
    const Result given = run({"ventilation", "room:Lab@2026-03-09", "--format", "json",
                              "--occupants", "30", "--outdoor", "400"});
    EXPECT_EQ(QJsonDocument::fromJson(given.outBytes).object()["occupants"].toInt(), 30);
    EXPECT_EQ(QJsonDocument::fromJson(given.outBytes).object()["outdoor_ppm"].toDouble(), 400);
}

// Exit 1 where the room or its readings do not supply what is asked; exit 2 for a malformed input
// or flag.
TEST_F(RoomsOfAWeek, BadRoomInputsSayWhy) {
    const struct {
        QStringList args;
        int exit;
        const char* says;
    } bad[] = {
        {{"export", "room:Nowhere", "-o", "-"}, 1, "no room \"Nowhere\""},
        {{"export", "room:Lab@2020-01-01", "-o", "-"}, 1, "no samples of its meters there"},
        {{"export", "room:Hall@2026-03-09", "-o", "-"}, 1, "no meter of the room has readings"},
        {{"export", "room:Lab@junk", "-o", "-"}, 2, "\"junk\" is no time range"},
        {{"export", "room:", "-o", "-"}, 2, "a room's name, please"},
        {{"report", "room:Lab", "--preset", "uba", "--outdoor", "400", "-o", path("x.pdf")},
         2,
         "--outdoor is for --preset en16798 or ashrae-delta700"},
        {{"report", "room:Lab", "--schedule", "Mon 09:00-10:00", "-o", path("x.pdf")},
         2,
         "--schedule and --closed are for a rule's --preset"},
        {{"report", "room:Lab", "--preset", "bb101", "-o", path("x.pdf")}, 2, "--preset is"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        const Result r = run(b.args);
        EXPECT_EQ(r.exit, b.exit);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(b.says))) << r.err.toStdString();
    }
}

// A room's volume, occupants and outdoor level are read alike by every command that takes
// them, within one set of limits that the message names.
TEST_F(RoomsCli, EveryCommandReadsARoomsFieldsAlike) {
    QFile table(path("table.csv"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // 120 headerless rows with CRLF endings, 07:00–08:59 on 16 March, CO2 falling 3 ppm a minute
    // from 900 to 543. They are enough for ventilation and report to accept a valid value.
    for (int i = 0; i < 120; ++i)
        table.write(QDateTime(QDate(2026, 3, 16), QTime(7, 0))
                        .addSecs(60 * i)
                        .toString("yyyy-MM-ddTHH:mm:ss")
                        .toLatin1() +
                    "," + QByteArray::number(900 - 3 * i) + ".0,40.0,20.0\r\n");
    table.close();
    // Numbers the rooms, so every "rooms add" uses a new name and no case is refused as a
    // duplicate.
    int room = 0;
    const std::map<QString, std::function<QStringList(const QString&, const QString&)>> commands = {
        {"rooms add",
         [&](const QString& flag, const QString& value) {
             return QStringList{"rooms", "add", QStringLiteral("Room %1").arg(++room), flag, value};
         }},
        {"ventilation",
         [&](const QString& flag, const QString& value) {
             return QStringList{"ventilation", path("table.csv"), flag, value};
         }},
        {"report",
         [&](const QString& flag, const QString& value) {
             return QStringList{"report", path("table.csv"), "--preset", "en16798",
                                "-o",     path("r.pdf"),     flag,       value};
         }},
    };
    const struct {
        const char* flag;
        const char* value;
        // An empty refusal makes *refusal the terminating zero, so the case must exit 0.
        const char* refusal; // empty: taken
    } cases[] = {
        {"--outdoor", "450.5", ""},
        {"--outdoor", "estimate", ""},
        {"--outdoor", "auto", ""},
        {"--outdoor", "2000", ""},
        {"--outdoor", "0", "--outdoor: \"0\" is not a number above 0 to 2000 (ppm), or estimate"},
        {"--outdoor", "2001", "--outdoor: \"2001\" is not a number above 0 to 2000 (ppm)"},
        {"--outdoor", "outside", "--outdoor: \"outside\" is not a number above 0 to 2000"},
        {"--volume", "182.5", ""},
        {"--volume", "1000000", ""},
        {"--volume", "1e308", "--volume: \"1e308\" is not a number above 0 to 1000000 (m³)"},
        {"--volume", "0", "--volume: \"0\" is not a number above 0 to 1000000 (m³)"},
        {"--occupants", "28", ""},
        {"--occupants", "100000", ""},
        {"--occupants", "100001", "--occupants: \"100001\" is not a whole number from 1 to 100000"},
        {"--occupants", "2.5", "--occupants: \"2.5\" is not a whole number from 1 to 100000"},
    };
    // Every case runs through every command, so each must draw the same line and give the same
    // message.
    for (const auto& [command, args] : commands)
        for (const auto& c : cases) {
            const QStringList line = args(c.flag, c.value);
            SCOPED_TRACE(line.join(' ').toStdString());
            const Result r = run(line);
            if (*c.refusal) {
                EXPECT_EQ(r.exit, 2);
                EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.refusal))) << r.err.toStdString();
            } else {
                EXPECT_EQ(r.exit, 0) << r.err.toStdString();
            }
        }
}

// A rooms file is taken whole or not at all: a room that cannot be saved leaves the archive's
// rooms as they were, and so does a file with a room outside the limits.
TEST_F(RoomsCli, ImportIsAllOrNothing) {
    // A room that a refused import must leave with volume 300, not the file's 10.
    ok({"rooms", "add", "Hall", "--volume", "300"});
    const QJsonArray before = rooms();
    {
        // The archive refuses the third room of the file.
        auto opened = archive::Archive::open(path("archive.sqlite"));
        ASSERT_TRUE(opened) << opened.message().toStdString();
        ASSERT_EQ(archive::sql::exec((*opened)->handle(),
                                     "CREATE TRIGGER refuse BEFORE INSERT ON rooms "
                                     "WHEN NEW.name = 'C' BEGIN SELECT RAISE(ABORT, 'no C'); END"),
                  SQLITE_OK);
    }
    // refused.json fails at the database on its fourth room, after Hall, A and B. The other three
    // files break a field limit in their second room, so their first room A must not stay either.
    const struct {
        const char* name;
        QByteArray json;
        const char* says;
    } files[] = {
        {"refused.json",
         R"({"rooms": [{"name": "Hall", "volume": 10}, {"name": "A"}, {"name": "B"},
                       {"name": "C"}, {"name": "D"}]})",
         "no C"},
        {"huge.json", R"({"rooms": [{"name": "A"}, {"name": "B", "volume": 1e308}]})",
         "huge.json: room B: volume is a number above 0 to 1000000 (m³)"},
        {"crowded.json", R"({"rooms": [{"name": "A"}, {"name": "B", "occupants": 100001}]})",
         "crowded.json: room B: occupants is a whole number from 1 to 100000"},
        {"smoky.json", R"({"rooms": [{"name": "A"}, {"name": "B", "outdoor": 20000}]})",
         "smoky.json: room B: outdoor is a number above 0 to 2000 (ppm), or estimate"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const Result r = run({"rooms", "import", file(f.name, f.json)});
        EXPECT_EQ(r.exit, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(f.says))) << r.err.toStdString();
        // Hall keeps volume 300, and no room A–D remains.
        EXPECT_EQ(rooms(), before);
    }
}
