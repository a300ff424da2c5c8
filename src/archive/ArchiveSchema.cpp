#include "archive/ArchiveSchema.h"

#include "archive/Sqlite.h"

#include <optional>

namespace archive::schema {

namespace {

core::Result<void> run(sqlite3* db, const char* text) {
    if (sql::exec(db, text) == SQLITE_OK) return {};
    return core::Error(sql::lastMessage(db), sqlite3_extended_errcode(db));
}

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

const Step Steps[] = {version1, version2};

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
