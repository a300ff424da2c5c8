#include "archive/ArchiveSchema.h"

#include "archive/ImageSamples.h"
#include "archive/Quarters.h"
#include "archive/Sqlite.h"
#include "files/CollectionFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <vector>

namespace archive::schema {

namespace {

core::Result<void> run(sqlite3* db, const char* text) {
    if (sql::exec(db, text) == SQLITE_OK) return {};
    return core::Error(sql::lastMessage(db), sqlite3_extended_errcode(db));
}

// A sample's quarter hour (floored, for times before 1970 too), as quarterOf gives it.
constexpr const char* QuarterOfT = "((t - ((t % 900000) + 900000) % 900000) / 900000)";

// Version 1: meters, the imports that brought their samples, the samples, and the readings
// that differed from an archived one at the same time (kept aside, never overwriting it).
core::Result<void> version1(sqlite3* db) {
    return run(db, R"(
CREATE TABLE meters(
    id INTEGER PRIMARY KEY,
    key TEXT NOT NULL UNIQUE,         -- the serial string, or a stand-in key of its own
    stand_in INTEGER NOT NULL DEFAULT 0
);
-- Stand-in keys given to a meter later: their readings, then and from now on, are that meter's.
CREATE TABLE aliases(
    key TEXT PRIMARY KEY,
    meter INTEGER NOT NULL REFERENCES meters(id)
) WITHOUT ROWID;
CREATE TABLE imports(
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,               -- download, collection, chart, table, recording, service
    name TEXT NOT NULL,
    sha256 BLOB,                      -- of the bytes imported; null for readings as they come
    bytes INTEGER,                    -- how many bytes
    meter INTEGER REFERENCES meters(id),
    clock_offset_ms INTEGER,          -- the meter's clock minus the computer's, when known
    imported_at INTEGER NOT NULL,     -- ms since 1970 UTC
    first_t INTEGER,
    last_t INTEGER,
    added INTEGER NOT NULL DEFAULT 0,
    present INTEGER NOT NULL DEFAULT 0,
    conflicting INTEGER NOT NULL DEFAULT 0,
    unreadable INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX imports_by_bytes ON imports(sha256);
-- One row a meter and moment: ms since 1970 UTC; ppm, tenths of %RH, hundredths of a degree
-- Celsius, null when the flags say over or under range or missing.
CREATE TABLE samples(
    meter INTEGER NOT NULL,
    t INTEGER NOT NULL,
    co2 INTEGER,
    rh INTEGER,
    temp INTEGER,
    flags INTEGER NOT NULL,
    source INTEGER NOT NULL,          -- the import that brought it
    PRIMARY KEY(meter, t)
) WITHOUT ROWID;
CREATE TABLE conflicts(
    id INTEGER PRIMARY KEY,
    meter INTEGER NOT NULL,
    t INTEGER NOT NULL,
    co2 INTEGER,
    rh INTEGER,
    temp INTEGER,
    flags INTEGER NOT NULL,
    source INTEGER NOT NULL
);
CREATE INDEX conflicts_by_time ON conflicts(meter, t);
-- Per meter and quarter hour since 1970 UTC (t / 900000): the samples, and the count, sum,
-- minimum and maximum of each quantity present (extremes null when none is).
CREATE TABLE quarters(
    meter INTEGER NOT NULL,
    q INTEGER NOT NULL,
    n INTEGER NOT NULL,
    co2_n INTEGER NOT NULL, co2_sum INTEGER NOT NULL, co2_min INTEGER, co2_max INTEGER,
    rh_n INTEGER NOT NULL, rh_sum INTEGER NOT NULL, rh_min INTEGER, rh_max INTEGER,
    temp_n INTEGER NOT NULL, temp_sum INTEGER NOT NULL, temp_min INTEGER, temp_max INTEGER,
    PRIMARY KEY(meter, q)
) WITHOUT ROWID;
)");
}

// Version 2: rooms, with when they are occupied and the meters that measured them.
core::Result<void> version2(sqlite3* db) {
    return run(db, R"(
CREATE TABLE rooms(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    volume REAL,                      -- m3, null when not known
    occupants INTEGER,                -- the usual number of people, null when not known
    schedule TEXT NOT NULL,           -- the occupied hours: "Mon-Fri 08:00-16:00"
    closed TEXT NOT NULL DEFAULT '',  -- closed dates: "2026-12-24,2026-12-28..2027-01-01"
    outdoor REAL                      -- ppm; null: estimated from the readings
);
-- A meter (its key, as the meters table names it) in a room from from_t until to_t (ms since
-- 1970 UTC, [from_t, to_t)); meters move, so a room has several and a meter several rooms.
CREATE TABLE room_meters(
    room INTEGER NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,
    meter TEXT NOT NULL,
    from_t INTEGER NOT NULL,
    to_t INTEGER NOT NULL
);
CREATE INDEX room_meters_by_room ON room_meters(room, from_t);
)");
}

// ---- version 3: %RH and temperatures stored without their marks ------------------------------
//
// Before version 3 a logger memory (a download or collection) stored a missing %RH or
// temperature as 0, and every import stored an over-range one as its number. Version 3 mends
// such rows in samples and conflicts:
//  - A download or collection whose bytes are still at its name (the same size and SHA-256) is
//    read again, and each of its rows takes the marks its reading has now; a real 0.0 stays.
//  - Otherwise a rule that needs nothing but the row: a %RH or temperature of exactly 0 without
//    a mark, brought by a download or collection, is missing (the row cannot tell it from the
//    missing reading it stood for, and a missing reading is never 0); a %RH above 100 or below
//    0, a temperature above 140 or below -20 in the unit shown, is over or under range, whoever
//    brought it. Each row is mended alone from what it holds, so the order of imports does
//    not matter, and the mended row is what the same reading gives when imported now (from its
//    bytes or from the table the program writes of them), so the mend makes no conflict; only a
//    real 0 whose bytes are gone stays missing. Conflicts that were only the 0 or the number
//    are settled: they go, and their import counts the reading as present.
// The quarter-hour summaries of the mended samples are made again.

core::Result<void> fail(sqlite3* db) {
    return core::Error(sql::lastMessage(db), sqlite3_extended_errcode(db));
}

// A download's or collection's bytes, when they are still at its name as imported.
std::optional<QByteArray> importedBytes(const QString& name, int64_t size, const QByteArray& sha) {
    const QFileInfo info(name);
    if (!info.isFile() || info.size() != size || size > CollectionFile::MaxImageBytes)
        return std::nullopt;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != sha) return std::nullopt;
    return bytes;
}

// Gives the rows of import `source` the marks its bytes give them now, and notes each one
// (mend_source) and its quarter (mend_quarters).
core::Result<void> mendFromBytes(sqlite3* db, int64_t source, int64_t meter,
                                 const QByteArray& bytes) {
    const char* tables[] = {"samples", "conflicts"};
    std::vector<sql::Statement> updates;
    for (const char* table : tables)
        updates.emplace_back(db, std::string("UPDATE ") + table +
                                     " SET rh = ?1, temp = ?2, flags = ?3 WHERE meter = ?4 AND "
                                     "t = ?5 AND source = ?6 AND co2 IS ?7");
    sql::Statement noted(db, "INSERT OR IGNORE INTO mend_source VALUES(?1, ?2)");
    sql::Statement quarter(db, "INSERT OR IGNORE INTO mend_quarters VALUES(?1, ?2)");
    if (!updates[0].ok() || !updates[1].ok() || !noted.ok() || !quarter.ok()) return fail(db);
    bool ok = true;
    ZoneClock zone;
    const auto each = [&](std::span<const Sample> samples) {
        for (const Sample& x : samples) {
            for (sql::Statement& u : updates) {
                const std::optional<int64_t> none;
                u.bind(1, x.hasRh() ? std::optional<int64_t>(x.rh) : none)
                    .bind(2, x.hasTemp() ? std::optional<int64_t>(x.temp) : none)
                    .bind(3, int(x.flags))
                    .bind(4, meter)
                    .bind(5, x.t)
                    .bind(6, source)
                    .bind(7, x.hasCo2() ? std::optional<int64_t>(x.co2) : none);
                ok = ok && u.run();
            }
            ok = ok && noted.bind(1, source).bind(2, x.t).run() &&
                 quarter.bind(1, meter).bind(2, quarterOf(x.t)).run();
        }
        return ok;
    };
    imageSamples(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), zone,
        QDateTime::currentDateTime(), each);
    if (!ok) return fail(db);
    return {};
}

core::Result<void> mendDownloadsAtHand(sqlite3* db) {
    sql::Statement s(db, "SELECT id, meter, name, bytes, sha256 FROM imports WHERE kind IN "
                         "('download', 'collection') AND sha256 IS NOT NULL AND meter IS NOT "
                         "NULL AND bytes IS NOT NULL");
    if (!s.ok()) return fail(db);
    while (s.step()) {
        const std::optional<QByteArray> bytes = importedBytes(s.text(2), s.int64(3), s.blob(4));
        if (!bytes) continue;
        if (auto mended = mendFromBytes(db, s.int64(0), s.int64(1), *bytes); !mended) return mended;
    }
    if (s.code() != SQLITE_DONE) return fail(db);
    return {};
}

// The rule, on one table's rows (%1 its name) not mended from their bytes.
core::Result<void> mendByRule(sqlite3* db, const QString& table, bool summaries) {
    const QString fromLogger =
        QStringLiteral("%1.source IN (SELECT id FROM imports WHERE kind IN ('download', "
                       "'collection')) AND NOT EXISTS (SELECT 1 FROM mend_source m WHERE "
                       "m.source = %1.source AND m.t = %1.t)");
    const struct {
        QString where;
        const char* set;
    } rules[] = {
        {"%1.rh = 0 AND %1.flags & 12 = 0 AND " + fromLogger, "rh = NULL, flags = flags | 8"},
        {"%1.temp = 0 AND %1.flags & 112 = 0 AND " + fromLogger, "temp = NULL, flags = flags | 64"},
        {"%1.rh > 1000 OR %1.rh < 0", "rh = NULL, flags = flags | 4"},
        // Above 140 in the unit shown: 60.00 C for a meter that showed Fahrenheit.
        {"%1.temp > CASE WHEN %1.flags & 128 THEN 6000 ELSE 14000 END",
         "temp = NULL, flags = flags | 16"},
        {"%1.temp < CASE WHEN %1.flags & 128 THEN -2888 ELSE -2000 END",
         "temp = NULL, flags = flags | 32"},
    };
    for (const auto& rule : rules) {
        const QString where = rule.where.arg(table);
        if (summaries && sql::exec(db, QStringLiteral("INSERT OR IGNORE INTO mend_quarters SELECT "
                                                      "meter, %1 FROM samples WHERE %2")
                                           .arg(QLatin1String(QuarterOfT), where)
                                           .toUtf8()
                                           .constData()) != SQLITE_OK)
            return fail(db);
        const QString update =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, QLatin1String(rule.set), where);
        if (sql::exec(db, update.toUtf8().constData()) != SQLITE_OK) return fail(db);
    }
    return {};
}

// Conflicts that now say what the archive holds go; their import counts them as present.
core::Result<void> settleConflicts(sqlite3* db) {
    return run(db, R"(
CREATE TEMP TABLE mend_settled AS SELECT c.id, c.source FROM conflicts c JOIN samples s
    ON s.meter = c.meter AND s.t = c.t
    WHERE c.flags & 127 = s.flags & 127 AND c.co2 IS s.co2 AND c.rh IS s.rh
      AND (c.temp IS s.temp OR abs(c.temp - s.temp) <= 3);
UPDATE imports SET
    conflicting = conflicting - (SELECT count(*) FROM mend_settled m WHERE m.source = imports.id),
    present = present + (SELECT count(*) FROM mend_settled m WHERE m.source = imports.id)
    WHERE id IN (SELECT source FROM mend_settled);
DELETE FROM conflicts WHERE id IN (SELECT id FROM mend_settled);
DROP TABLE mend_settled;
)");
}

// The summaries of the quarters noted, made again from their samples.
core::Result<void> remakeSummaries(sqlite3* db) {
    return run(db, R"(
DELETE FROM quarters WHERE (meter, q) IN (SELECT meter, q FROM mend_quarters);
INSERT INTO quarters SELECT s.meter, m.q, count(*),
    count(s.co2), ifnull(sum(s.co2), 0), min(s.co2), max(s.co2),
    count(s.rh), ifnull(sum(s.rh), 0), min(s.rh), max(s.rh),
    count(s.temp), ifnull(sum(s.temp), 0), min(s.temp), max(s.temp)
    FROM mend_quarters m JOIN samples s
    ON s.meter = m.meter AND s.t >= m.q * 900000 AND s.t < (m.q + 1) * 900000
    GROUP BY s.meter, m.q;
)");
}

core::Result<void> version3(sqlite3* db) {
    if (auto made = run(db, "CREATE TEMP TABLE mend_source(source INTEGER, t INTEGER, PRIMARY "
                            "KEY(source, t)) WITHOUT ROWID; CREATE TEMP TABLE mend_quarters("
                            "meter INTEGER, q INTEGER, PRIMARY KEY(meter, q)) WITHOUT ROWID");
        !made)
        return made;
    core::Result<void> done = mendDownloadsAtHand(db);
    if (done) done = mendByRule(db, QStringLiteral("samples"), true);
    if (done) done = mendByRule(db, QStringLiteral("conflicts"), false);
    if (done) done = settleConflicts(db);
    if (done) done = remakeSummaries(db);
    const core::Result<void> dropped =
        run(db, "DROP TABLE IF EXISTS temp.mend_source; DROP TABLE IF EXISTS temp.mend_quarters");
    return done ? dropped : done;
}

const Step Steps[] = {version1, version2, version3};

int userVersion(sqlite3* db) {
    sql::Statement s(db, "PRAGMA user_version");
    return s.ok() && s.step() ? int(s.int64(0)) : -1;
}

} // namespace

std::span<const Step> steps() {
    return Steps;
}

int newestVersion() {
    return int(std::size(Steps));
}

namespace {

// What SQLite last said went wrong, with its code.
core::Error failure(sqlite3* db, const QString& why = {}) {
    return core::Error(why.isEmpty() ? sql::lastMessage(db) : why, sqlite3_extended_errcode(db));
}

} // namespace

core::Result<Standing> inspect(sqlite3* db, std::span<const Step> list) {
    Standing found;
    found.version = userVersion(db);
    if (found.version < 0) return failure(db);
    sql::Statement id(db, "PRAGMA application_id");
    if (!id.ok() || !id.step()) return failure(db);
    const int64_t application = id.int64(0);
    sql::Statement tables(db, "SELECT count(*) FROM sqlite_schema");
    if (!tables.ok() || !tables.step()) return failure(db);
    if (found.version == 0) {
        // Version 0 is an empty file only: anything else holding tables is not ours.
        if (tables.int64(0) != 0 || (application != 0 && application != ApplicationId))
            found.upgrade = Upgrade::NotArchive;
    } else if (application != ApplicationId) {
        found.upgrade = Upgrade::NotArchive;
    }
    if (found.upgrade == Upgrade::NotArchive) return found;
    if (found.version > int(list.size())) found.upgrade = Upgrade::Newer;
    if (found.version == int(list.size())) found.upgrade = Upgrade::Done;
    return found;
}

core::Result<Standing> upgrade(sqlite3* db, std::span<const Step> list) {
    // A first look without a lock: an archive at the newest version is only read, so that
    // opening it never waits for another program's import.
    if (core::Result<Standing> seen = inspect(db, list); !seen || seen->upgrade != Upgrade::Due)
        return seen;
    // The write lock, and a second look: another program may have upgraded it meanwhile.
    if (sql::exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return failure(db);
    const auto undo = [&](core::Result<Standing> outcome) {
        sql::exec(db, "ROLLBACK");
        return outcome;
    };
    core::Result<Standing> seen = inspect(db, list);
    if (!seen || seen->upgrade != Upgrade::Due) return undo(std::move(seen));
    for (int v = seen->version; v < int(list.size()); ++v)
        if (const core::Result<void> step = list[size_t(v)](db); !step)
            return undo(core::Error(
                QStringLiteral("upgrading to version %1: %2").arg(v + 1).arg(step.message()),
                step.code() ? step.code() : sqlite3_extended_errcode(db)));
    const QByteArray mark = QByteArray("PRAGMA application_id=") +
                            QByteArray::number(ApplicationId) +
                            ";PRAGMA user_version=" + QByteArray::number(qsizetype(list.size()));
    if (sql::exec(db, mark.constData()) != SQLITE_OK || sql::exec(db, "COMMIT") != SQLITE_OK)
        return undo(failure(db));
    seen->upgrade = Upgrade::Done;
    return seen;
}

} // namespace archive::schema
