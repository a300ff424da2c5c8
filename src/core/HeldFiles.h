#pragma once
// The files this process holds POSIX locks on through SQLite: an archive and its -wal, -shm and
// -journal files. Closing any descriptor of a file drops every lock the process holds on it, so
// that another process would take the archive for unused, fold its journal in and delete it
// while this one goes on writing into the deleted file. Nothing but SQLite may open them: every
// reader of a user's file asks here first (by device and inode, so another name of the same
// file is caught too).
#include <QString>

namespace core {

// An archive opened (counted: two connections hold it twice) and closed again.
void holdFile(const QString& path);
void releaseFile(const QString& path);

// Whether `path` is a held archive or one of its journal files. Only stat() is used.
bool isHeldFile(const QString& path);

// Why such a file is not opened, as the reason after its name.
QString heldFileReason();

} // namespace core
