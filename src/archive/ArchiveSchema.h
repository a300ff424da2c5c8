#pragma once
// The archive's tables, version by version. The version an archive is at is its
// PRAGMA user_version; opening it runs the steps from there to the newest, all in one
// transaction, so an archive is at one version or the next, never between.
//
// A new version is one new function that changes version N - 1 into N, appended to Steps.
#include <QString>
#include <optional>
#include <span>
#include <sqlite3.h>

namespace archive::schema {

// Makes version N out of version N - 1 (N = its place in the list, from 1). False: *why says
// what failed; the whole upgrade is then undone.
using Step = bool (*)(sqlite3* db, QString* why);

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
    Failed,     // a step or SQLite failed; nothing changed
};
// What the open database is, read without changing anything: NotArchive, Newer, Done (at the
// last of `steps`), Failed (it cannot be read); null for an archive of an older version or an
// empty file.
std::optional<Upgrade> inspect(sqlite3* db, std::span<const Step> steps, int* version, QString* why,
                               int* code);
// Brings the open database to the last of `steps`. *version: the version it was at (or is
// at, when newer); *why and *code: what failed, and SQLite's result code for it.
Upgrade upgrade(sqlite3* db, std::span<const Step> steps, int* version, QString* why, int* code);

} // namespace archive::schema
