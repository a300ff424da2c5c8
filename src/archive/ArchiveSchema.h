#pragma once
// The archive's tables, version by version. The version an archive is at is its
// PRAGMA user_version; opening it runs the steps from there to the newest, all in one
// transaction, so an archive is at one version or the next, never between.
//
// A new version is one new function that changes version N - 1 into N, appended to Steps.
#include "core/Result.h"

#include <QString>
#include <optional>
#include <span>
#include <sqlite3.h>

namespace archive::schema {

// Makes version N out of version N - 1 (N = its place in the list, from 1). An error says what
// failed; the whole upgrade is then undone.
using Step = core::Result<void> (*)(sqlite3* db);

// Every version this program knows, oldest first.
std::span<const Step> steps();
// The newest of them.
int newestVersion();

// Marks an archive of this program (PRAGMA application_id), so that another program's
// database is never taken for an empty archive.
constexpr int ApplicationId = 0x51373332;

enum class Upgrade {
    Done,       // at the newest version (already, or now)
    Newer,      // written by a newer program: left alone
    NotArchive, // a database of something else
    Due,        // an archive of an older version, or an empty file: steps to run
};
struct Standing {
    Upgrade upgrade = Upgrade::Due;
    int version = 0; // the version it was at (when newer, the version it is at)
};
// What the open database is, read without changing anything: NotArchive, Newer, Done (at the
// last of `steps`) or Due. An error: it cannot be read (the code: SQLite's result code).
core::Result<Standing> inspect(sqlite3* db, std::span<const Step> steps);
// Brings the open database to the last of `steps`: never Due. An error says what failed, with
// SQLite's result code for it; nothing is changed then.
core::Result<Standing> upgrade(sqlite3* db, std::span<const Step> steps);

} // namespace archive::schema
