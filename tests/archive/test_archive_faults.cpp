// An archive that is not one, is damaged, locked by another program, from a newer version,
// or on a full disk: a clear message and the kind of fault, and the archive as it was. The
// schema's versions: an archive of version 1 brought up to date, and the upgrade undone whole
// when a step fails.
#include "ArchiveFixture.h"
#include "SmallTmpfs.h"
#include "TestFiles.h"

#include "archive/ArchiveSchema.h"
#include "archive/Rooms.h"
#include "archive/Sqlite.h"

#include <QDir>
#include <QFile>

using namespace archive_test;
using archive::Fault;

namespace {

// Every test opens through this helper, so all opens pass the same second argument to
// Archive::open. A failed open comes back as a Result that tests false and carries the error and
// message, which the tests then inspect.
core::Result<std::unique_ptr<archive::Archive>> openArchive(const QString& path) {
    return archive::Archive::open(path, 300);
}

// An archive file holding `n` samples of SN-1, closed again.
void makeArchive(const QString& path, int n) {
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test, so a
    // failed open here shows up later as a failed count or read in the caller.
    auto opened = openArchive(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    // The feed holds a reference to the archive that `opened` owns. It is declared after `opened`,
    // so it is destroyed first and the archive closes last when the helper returns.
    archive::ArchiveFeed feed(**opened, berlin());
    // Starts one Service import for meter key SN-1. The id it returns is dereferenced below
    // without a check, so this step must succeed.
    const auto id = feed.startReadings(archive::ImportKind::Service, "SN-1", "serve");
    std::vector<archive::Sample> s(static_cast<size_t>(n));
    // Samples are one minute (60000 ms) apart. The second value cycles from 400 to 1099: for
    // example i = 701 gives 400 + 1 = 401.
    for (int i = 0; i < n; ++i)
        s[size_t(i)] = {utc("2026-01-01T00:00:00Z") + i * 60000LL, 400 + i % 700, 400, 2000, 0};
    ASSERT_TRUE(feed.appendReadings(*id, s).ok());
}

// Returns -1 when the open, the meter lookup or the count fails, and 0 when the archive has no
// meter SN-1. Callers can therefore tell "unreadable" apart from "empty".
int64_t sampleCount(const QString& path) {
    auto opened = openArchive(path);
    if (!opened) return -1;
    const std::unique_ptr<archive::Archive>& db = *opened;
    const auto id = db->meterId("SN-1");
    if (!id) return -1;
    // meterId yields a Result holding an optional: an error fails the outer layer, and an unknown
    // key leaves the inner one empty.
    if (!*id) return 0;
    const core::Result<int64_t> n = db->count(**id, archive::Beginning, archive::End);
    return n ? *n : -1;
}

// Four paths that are not archives: a text file, a foreign SQLite database, a directory, and a
// path under a regular file. Each open must fail with the expected fault and wording and leave the
// path's bytes exactly as they were.
TEST(ArchiveFaults, FilesThatAreNoArchive) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.sqlite");
    // The text is repeated so the file is a nonempty non-database rather than an empty file, which
    // SQLite would take as a new database.
    ASSERT_TRUE(writeBytes(text, QByteArray("time,co2\n2026-03-14,600\n").repeated(200)));
    const QString other = dir.filePath("other.sqlite");
    {
        // A real SQLite file with an unrelated table. Rejecting it needs a check beyond the file
        // format. The raw handle is closed before the archive opens it.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(other.toUtf8().constData(), &raw), SQLITE_OK);
        archive::sql::exec(raw, "CREATE TABLE recipes(name TEXT)");
        sqlite3_close(raw);
    }
    const QString folder = dir.filePath("folder.sqlite");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString path;
        Fault fault;
        const char* says;
    } cases[] = {
        {text, Fault::NotArchive, "is not an archive of this program"},
        {other, Fault::NotArchive, "is not an archive of this program"},
        {folder, Fault::CannotOpen, "not a regular file"},
        {text + "/archive.sqlite", Fault::CannotOpen, "cannot be made"},
    };
    // The last case puts the file under a path whose parent is the text file, so no file can be
    // created there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // For the directory and the impossible path this is whatever readBytes returns for them.
        // Comparing it after the open proves the open created or changed nothing.
        const QByteArray before = readBytes(c.path);
        const auto opened = openArchive(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(archive::faultOf(opened.error()), c.fault);
        EXPECT_TRUE(opened.message().contains(QString::fromLatin1(c.says)))
            << opened.message().toStdString();
        EXPECT_EQ(readBytes(c.path), before); // left as it was
    }
}

// Filler bytes are written once over the schema area and once over sample pages deep in the file.
// In both cases the damage must be reported as Damaged, and the file must then move aside with its
// journal, leaving room for a new archive.
TEST(ArchiveFaults, ADamagedArchiveIsToldAndMovedAsideWhole) {
    QTemporaryDir dir;
    // The schema's page, and a page of samples deep inside.
    const struct {
        const char* name;
        qint64 at;
        bool opens;
    } cases[] = {{"schema page", 100, false}, {"sample pages", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".sqlite");
        makeArchive(path, 20000);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A few pages' worth in the middle of the samples.
        const qint64 at = c.at >= 0 ? c.at : f.size() / 2;
        // 2000 bytes for the schema case, or four pages of 4096 bytes (16384) for the sample case.
        // The assertion after this keeps the write inside the file so that it overwrites data and
        // never grows the file.
        const qint64 length = c.at >= 0 ? 2000 : 4 * 4096;
        ASSERT_GT(f.size(), at + length);
        f.seek(at);
        f.write(QByteArray(length, '\x5a'));
        // Closing flushes the overwritten bytes before the archive reopens the file.
        f.close();
        auto opened = openArchive(path);
        // A damaged schema must already fail the open. Damaged sample pages let the open succeed
        // and are met only when the samples are read.
        EXPECT_EQ(bool(opened), c.opens) << (opened ? QString() : opened.message()).toStdString();
        std::optional<core::Error> problem;
        if (!opened) {
            problem = opened.error();
        } else {
            std::unique_ptr<archive::Archive>& db = *opened;
            // Reading the samples meets the damage; the check names it.
            const int64_t meter = **db->meterId("SN-1");
            const core::Result<void> read =
                db->read(meter, archive::Beginning, archive::End,
                         [](std::span<const archive::Sample>) { return true; });
            EXPECT_FALSE(read);
            if (!read) problem = read.error();
            // The check may fail outright or return findings; when it returns findings, they must
            // mention SQLite's own report.
            const auto findings = db->check();
            EXPECT_TRUE(!findings || findings->join(' ').contains("SQLite:"));
            // Closes the archive before moveAside, so the move does not act on a file still held
            // by this handle.
            db.reset();
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(archive::faultOf(*problem), Fault::Damaged);
        EXPECT_TRUE(problem->message.contains("is damaged")) << problem->message.toStdString();
        // Moved aside with its journal files, nothing lost, and a new archive can start.
        const QByteArray damaged = readBytes(path);
        // A stand-alone journal file is planted so that the move must carry the files that share
        // the archive's name along with it.
        ASSERT_TRUE(writeBytes(path + "-wal", "journal"));
        // A fixed time makes the new name predictable: the path plus ".damaged-" plus the date and
        // the time written without separators.
        const core::Result<QString> moved =
            archive::Archive::moveAside(path, QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
        ASSERT_TRUE(moved) << moved.message().toStdString();
        const QString aside = *moved;
        EXPECT_EQ(aside, path + ".damaged-2026-03-14T092653");
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readBytes(aside), damaged);
        EXPECT_EQ(readBytes(aside + "-wal"), "journal");
        // The original path is now free, so opening it starts a fresh archive there.
        const auto fresh = openArchive(path);
        EXPECT_TRUE(fresh) << (fresh ? QString() : fresh.message()).toStdString();
        // The same second again: a name of its own, nothing replaced.
        const core::Result<QString> again =
            archive::Archive::moveAside(path, QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
        // The fresh archive now sits at the path, and its stamped name is already taken. It gets
        // "-2" appended, and the first moved file keeps its bytes.
        ASSERT_TRUE(again) << again.message().toStdString();
        EXPECT_EQ(*again, path + ".damaged-2026-03-14T092653-2");
        EXPECT_EQ(readBytes(aside), damaged);
    }
}

// Each case changes bytes at a sample time in the middle of the data in a way SQLite's page reads
// do not reject. A full read must still fail as Damaged. Whether the meter list and writes still
// work depends on the case's two flags.
TEST(ArchiveFaults, DamageSQLiteReadsWithoutNoticingStopsTheReadsAndEveryWrite) {
    constexpr int Samples = 6049;
    // 3000 minutes after the first sample lies well inside the 6049 one-minute samples, so the
    // damage hits the middle of the data.
    const int64_t inside = utc("2026-01-01T00:00:00Z") + 3000 * 60000LL;
    const struct {
        const char* name;
        std::function<bool(const QString&)> damage;
        bool listed;  // the meters' list still comes out (the counts agree)
        bool written; // an import still goes in (SQLite finds the structure whole)
    } cases[] = {
        {"cell pointers flipped",
         [&](const QString& p) { return damage::flipCellPointers(p, inside); }, false, false},
        {"a value changed in place",
         [&](const QString& p) { return damage::changeValue(p, inside); }, true, true},
        {"a summary changed in place",
         [&](const QString& p) { return damage::changeSummary(p, inside); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("archive.sqlite");
        makeArchive(path, Samples);
        // The damage helpers come from the fixture; each returns false if it could not find or
        // change the bytes at that time.
        ASSERT_TRUE(c.damage(path));
        auto opened = openArchive(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        const int64_t meter = **db->meterId("SN-1");
        int64_t read = 0;
        // The callback counts the samples delivered, so a read that wrongly succeeds reports how
        // far it got.
        const core::Result<void> whole = db->read(meter, archive::Beginning, archive::End,
                                                  [&](std::span<const archive::Sample> b) {
                                                      read += int64_t(b.size());
                                                      return true;
                                                  });
        ASSERT_FALSE(whole) << read << " of " << Samples << " samples read as if they were all";
        EXPECT_EQ(archive::faultOf(whole.error()), Fault::Damaged);
        EXPECT_TRUE(whole.message().contains("is damaged")) << whole.message().toStdString();
        // The message must name the move-aside command for this exact path, so the user can act on
        // it directly.
        EXPECT_TRUE(whole.message().contains("q7320 archive move-aside --archive " + path))
            << whole.message().toStdString();

        const auto meters = db->meters();
        EXPECT_EQ(bool(meters), c.listed) << (meters ? QString() : meters.message()).toStdString();
        if (!meters) {
            EXPECT_EQ(archive::faultOf(meters.error()), Fault::Damaged);
        }

        // The import adds one row dated after all existing samples. The cases expect it to go in
        // only when SQLite finds the structure whole.
        archive::ArchiveFeed feed(*db, berlin());
        const auto outcome = feed.importTable("time,co2\n2027-01-01T10:00:00Z,600\n", "more.csv",
                                              archive::FeedOptions());
        EXPECT_EQ(outcome.ok(), c.written) << outcome.summary().toStdString();
        if (!c.written) {
            EXPECT_EQ(archive::faultOf(*outcome.problem), Fault::Damaged);
            // A refused import leaves no import row, so only the one made by makeArchive remains.
            EXPECT_EQ(db->imports()->size(), 1u); // the first one's only
        }
        archive::Room room;
        room.name = "Lab";
        room.schedule = core::DefaultSchedule;
        room.meters = {{"SN-1", archive::Beginning, archive::End}};
        // Saving and removing a room follow the same flag as the import. removeRoom reports true
        // only when it found and removed the room, so a failed save also makes this check false.
        const core::Result<void> saved = archive::saveRoom(*db, room);
        EXPECT_EQ(saved.ok(), c.written) << (saved ? QString() : saved.message()).toStdString();
        if (!saved) {
            EXPECT_EQ(archive::faultOf(saved.error()), Fault::Damaged);
        }
        const core::Result<bool> removed = archive::removeRoom(*db, "Lab");
        EXPECT_EQ(removed && *removed, c.written)
            << (removed ? QString() : removed.message()).toStdString();
    }
}

// The disk fills while the archive is closed, so the open itself meets the full disk. It must
// report DiskFull with the exact message, and the archive must keep all of its samples.
TEST(ArchiveFaults, AFullDiskAtOpenIsToldAsOne) {
    // A small mounted scratch disk; the test is skipped where such a disk cannot be made.
    SmallTmpfs disk(1024);
    if (!disk.ok()) GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + "/archive.sqlite";
    makeArchive(path, 1000);
    ASSERT_TRUE(disk.fill("filler"));
    const auto opened = openArchive(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(archive::faultOf(opened.error()), Fault::DiskFull);
    EXPECT_EQ(opened.message().toStdString(),
              ("no room left on the disk for " + path).toStdString());
    // Freeing the filler proves that the failed open changed nothing: all 1000 samples still
    // count.
    ASSERT_TRUE(QFile::remove(disk.path() + "/filler"));
    EXPECT_EQ(sampleCount(path), 1000);
}

// A second raw connection holds the write lock with an uncommitted delete. Reading must still work
// and see every row. An import must fail as Locked, then succeed once the lock is gone.
TEST(ArchiveFaults, AnArchiveLockedByAnotherProgramWaitsThenSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.sqlite");
    makeArchive(path, 100);
    // Another program in the middle of its import.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. The DELETE stays uncommitted, so other
    // connections still see all 100 samples.
    ASSERT_EQ(archive::sql::exec(other, "BEGIN IMMEDIATE; DELETE FROM samples"), SQLITE_OK);
    auto opened = openArchive(path);
    ASSERT_TRUE(opened) << "reading needs no lock: " << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    EXPECT_EQ(*db->count(**db->meterId("SN-1"), archive::Beginning, archive::End), 100);
    archive::ArchiveFeed feed(*db, berlin());
    // The import needs the write lock the other connection holds, so it cannot go in.
    const auto outcome =
        feed.importTable("time,co2\n2026-03-14T10:00:00Z,600\n", "x.csv", archive::FeedOptions());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(archive::faultOf(*outcome.problem), Fault::Locked);
    EXPECT_TRUE(outcome.summary().contains("in use by another program"))
        << outcome.summary().toStdString();
    // Rolling back undoes the delete and releases the lock; closing the handle follows.
    archive::sql::exec(other, "ROLLBACK");
    sqlite3_close(other);
    // Once the other is done, the same import goes in.
    EXPECT_TRUE(
        feed.importTable("time,co2\n2026-03-14T10:00:00Z,600\n", "x.csv", archive::FeedOptions())
            .ok());
}

// Raising user_version one past the newest this code knows marks the file as newer. The open must
// refuse it without upgrading or writing a single byte.
TEST(ArchiveFaults, ANewerArchiveIsLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.sqlite");
    makeArchive(path, 10);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        // user_version is the SQLite header field the schema code reads to tell an archive's
        // version.
        const QByteArray later =
            "PRAGMA user_version=" + QByteArray::number(archive::schema::newestVersion() + 1);
        ASSERT_EQ(archive::sql::exec(raw, later.constData()), SQLITE_OK);
        sqlite3_close(raw);
    }
    const QByteArray before = readBytes(path);
    const auto opened = openArchive(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(archive::faultOf(opened.error()), Fault::Newer);
    EXPECT_TRUE(opened.message().contains("newer version of Q7320"))
        << opened.message().toStdString();
    EXPECT_EQ(readBytes(path), before);
}

// The disk fills after the archive is open, so the failure is met mid-import. The import must fail
// as DiskFull, and the 1000 samples written earlier must remain, with nothing of the import kept.
TEST(ArchiveFaults, AFullDiskFailsTheImportAndKeepsTheArchive) {
    SmallTmpfs disk(2048);
    if (!disk.ok()) GTEST_SKIP() << disk.why().toStdString();
    const QString path = disk.path() + "/archive.sqlite";
    makeArchive(path, 1000);
    QByteArray table = "time,co2,rh,temp\n";
    // Every row gets a distinct timestamp: i = 3725 gives minute 62 % 60 = 2, second 5 and
    // fraction 3725 / 3600 = 1, that is "00:02:05.001Z". The pair (i / 3600, i % 3600) fixes i, so
    // no two rows collide.
    for (int i = 0; i < 100000; ++i)
        table += "2027-01-01T00:" + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ":" +
                 QByteArray::number(i % 60).rightJustified(2, '0') + "." +
                 QByteArray::number(i / 3600).rightJustified(3, '0') + "Z,600,45.0,21.0\n";
    {
        auto opened = openArchive(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        // Open first (its shared-memory file made), then the disk fills up.
        ASSERT_TRUE(disk.fill("filler"));
        archive::ArchiveFeed feed(*db, berlin());
        const auto outcome =
            feed.importTable(std::string_view(table.constData(), size_t(table.size())), "big.csv",
                             archive::FeedOptions());
        // The import must fail as a whole and its summary must speak of the full disk.
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(archive::faultOf(*outcome.problem), Fault::DiskFull)
            << outcome.summary().toStdString();
        EXPECT_TRUE(outcome.summary().contains("no room left on the disk"));
    }
    // With the filler gone, the count of 1000 shows the failed import was undone entirely.
    ASSERT_TRUE(QFile::remove(disk.path() + "/filler"));
    EXPECT_EQ(sampleCount(path), 1000);
}

// Version 1 of the archive as it first shipped, kept here as it was.
const char* const VersionOne = R"(
CREATE TABLE meters(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE,
                    stand_in INTEGER NOT NULL DEFAULT 0);
CREATE TABLE aliases(key TEXT PRIMARY KEY, meter INTEGER NOT NULL REFERENCES meters(id))
    WITHOUT ROWID;
CREATE TABLE imports(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL,
    sha256 BLOB, bytes INTEGER, meter INTEGER REFERENCES meters(id), clock_offset_ms INTEGER,
    imported_at INTEGER NOT NULL, first_t INTEGER, last_t INTEGER,
    added INTEGER NOT NULL DEFAULT 0, present INTEGER NOT NULL DEFAULT 0,
    conflicting INTEGER NOT NULL DEFAULT 0, unreadable INTEGER NOT NULL DEFAULT 0);
CREATE INDEX imports_by_bytes ON imports(sha256);
CREATE TABLE samples(meter INTEGER NOT NULL, t INTEGER NOT NULL, co2 INTEGER, rh INTEGER,
    temp INTEGER, flags INTEGER NOT NULL, source INTEGER NOT NULL, PRIMARY KEY(meter, t))
    WITHOUT ROWID;
CREATE TABLE conflicts(id INTEGER PRIMARY KEY, meter INTEGER NOT NULL, t INTEGER NOT NULL,
    co2 INTEGER, rh INTEGER, temp INTEGER, flags INTEGER NOT NULL, source INTEGER NOT NULL);
CREATE INDEX conflicts_by_time ON conflicts(meter, t);
CREATE TABLE quarters(meter INTEGER NOT NULL, q INTEGER NOT NULL, n INTEGER NOT NULL,
    co2_n INTEGER NOT NULL, co2_sum INTEGER NOT NULL, co2_min INTEGER, co2_max INTEGER,
    rh_n INTEGER NOT NULL, rh_sum INTEGER NOT NULL, rh_min INTEGER, rh_max INTEGER,
    temp_n INTEGER NOT NULL, temp_sum INTEGER NOT NULL, temp_min INTEGER, temp_max INTEGER,
    PRIMARY KEY(meter, q)) WITHOUT ROWID;
INSERT INTO meters VALUES(1, 'SN-1', 0);
INSERT INTO imports(id, kind, name, meter, imported_at, added) VALUES(1, 'download', 'a.732', 1,
    1773480000000, 2);
INSERT INTO samples VALUES(1, 1773480000000, 612, 453, 2150, 0, 1);
INSERT INTO samples VALUES(1, 1773480060000, NULL, 454, 2151, 1, 1);
INSERT INTO quarters VALUES(1, 1970533, 2, 1, 612, 612, 612, 2, 907, 453, 454, 2, 4301, 2150, 2151);
PRAGMA application_id=1362572082;
PRAGMA user_version=1;
)";

// Runs the version-1 script into a fixed file name, so it can be called once per directory only,
// since a second run would fail on CREATE TABLE.
QString versionOneArchive(const QTemporaryDir& dir) {
    const QString path = dir.filePath("v1.sqlite");
    sqlite3* raw = nullptr;
    // EXPECT rather than ASSERT, so the path is still returned; a failed setup then shows up in
    // the caller's open.
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    EXPECT_EQ(archive::sql::exec(raw, VersionOne), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    return path;
}

// Counts rows of sqlite_schema by name, so an index, view or trigger with that name would also
// count as present.
bool hasTable(sqlite3* db, const char* name) {
    archive::sql::Statement s(db, "SELECT count(*) FROM sqlite_schema WHERE name = ?");
    s.bind(1, QString::fromLatin1(name));
    return s.step() && s.int64(0) == 1;
}

// A later version, as a later program would add it.
core::Result<void> addRooms(sqlite3* db) {
    // An upgrade step in the form upgrade() runs. On failure it returns SQLite's last message as
    // the error.
    if (archive::sql::exec(db, "CREATE TABLE rooms(id INTEGER PRIMARY KEY, name TEXT)") ==
        SQLITE_OK)
        return {};
    return core::Error(archive::sql::lastMessage(db));
}

// Makes a change and then reports failure regardless. The upgrade must therefore undo work a step
// has already done, not only skip what came after.
core::Result<void> failHalfway(sqlite3* db) {
    archive::sql::exec(db, "CREATE TABLE half(x)");
    return core::Error(QStringLiteral("the step broke"));
}

// A version-1 file must open, be brought to the newest version, read back both of its rows, pass
// the fixture's findings check, and accept a room.
TEST(ArchiveSchema, AVersionOneArchiveOpensAndItsSamplesRead) {
    QTemporaryDir dir;
    const QString path = versionOneArchive(dir);
    auto opened = openArchive(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    // The open upgrades in place, so the version reported afterwards is the newest, not 1.
    EXPECT_EQ(db->version(), archive::schema::newestVersion());
    const auto id = db->meterId("SN-1");
    ASSERT_TRUE(id && *id);
    std::vector<archive::Sample> s;
    EXPECT_TRUE(
        db->read(**id, archive::Beginning, archive::End, [&](std::span<const archive::Sample> b) {
            s.assign(b.begin(), b.end());
            return true;
        }));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].co2, 612);
    // The second row's flags, stored as 1 by the script, must include Co2Over after the read.
    EXPECT_TRUE(s[1].flags & archive::Co2Over);
    EXPECT_EQ(findings(*db), QStringList());
    // Rooms came with the upgrade.
    archive::Room room;
    room.name = "Lab";
    room.schedule = core::DefaultSchedule;
    room.meters = {{"SN-1", archive::Beginning, archive::End}};
    // Saving a room needs the rooms table, which only the upgrade adds to a version-1 file.
    const core::Result<void> saved = archive::saveRoom(*db, room);
    ASSERT_TRUE(saved) << saved.message().toStdString();
    const auto rooms = archive::rooms(*db);
    ASSERT_TRUE(rooms);
    ASSERT_EQ(rooms->size(), 1u);
    EXPECT_EQ((*rooms)[0].meters[0].meter, "SN-1");
}

// upgrade is driven directly on a raw handle with hand-made step lists. A failure must roll back
// every step of the run, and a rerun at the current version must do nothing.
TEST(ArchiveSchema, UpgradesRunFromVersionOneAndAreUndoneWhole) {
    QTemporaryDir dir;
    const QString path = versionOneArchive(dir);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // The first real step is reused. The file is already at version 1, so upgrade does not need to
    // run it again.
    const auto v1 = archive::schema::steps()[0];

    // A step that fails leaves version 1 and nothing of what it did.
    const archive::schema::Step broken[] = {v1, addRooms, failHalfway};
    // The failed step is the third in the list, and the message names version 3: the step at index
    // k brings the file to version k + 1.
    const auto failed = archive::schema::upgrade(raw, broken);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.message().contains("upgrading to version 3: the step broke"))
        << failed.message().toStdString();
    // rooms comes from the step before the failing one. Its absence shows the whole run is undone,
    // not just the last step.
    EXPECT_FALSE(hasTable(raw, "rooms"));
    EXPECT_FALSE(hasTable(raw, "half"));

    const archive::schema::Step later[] = {v1, addRooms};
    const auto upgraded = archive::schema::upgrade(raw, later);
    ASSERT_TRUE(upgraded) << upgraded.message().toStdString();
    EXPECT_EQ(upgraded->upgrade, archive::schema::Upgrade::Done);
    // The result reports the version the file had before this upgrade ran.
    EXPECT_EQ(upgraded->version, 1); // what it was
    EXPECT_TRUE(hasTable(raw, "rooms"));
    {
        // These statements live in their own block, so they are destroyed before sqlite3_close
        // runs at the end.
        archive::sql::Statement v(raw, "PRAGMA user_version");
        ASSERT_TRUE(v.step());
        EXPECT_EQ(v.int64(0), 2);
        archive::sql::Statement samples(raw, "SELECT count(*) FROM samples");
        ASSERT_TRUE(samples.step());
        EXPECT_EQ(samples.int64(0), 2);
    }
    // Run again: nothing to do.
    const auto again = archive::schema::upgrade(raw, later);
    ASSERT_TRUE(again) << again.message().toStdString();
    EXPECT_EQ(again->upgrade, archive::schema::Upgrade::Done);
    EXPECT_EQ(again->version, 2);
    EXPECT_EQ(sqlite3_close(raw), SQLITE_OK); // every statement finalized
}

} // namespace
