#pragma once
// Opening files so that nothing waits or is half written: reading opens only regular files
// (a named pipe, device or folder would block or make no sense as a document), and saving goes
// through QSaveFile, whose failures are told with the system's own reason.
#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QFile;
class QFileDevice;
class QSaveFile;

namespace SafeFile {

// Every failure below is an error whose message is the reason ("No such file or directory",
// "not a regular file (a named pipe)", "No space left on device"); none has a code.

// Opens an existing regular file for reading, never waiting on it. On an error nothing is open.
// Here and in the two below, the archive this process holds open and its journal files are
// refused (core/HeldFiles.h).
core::Result<void> openForReading(QFile& file);

// Reads a whole regular file into memory. It is read, never mapped: a mapped file that shrinks
// under its reader kills the program with a signal. A file that changes while it is read (its
// size or its time of change) is an error that says so, as it would give a mix of old and new
// bytes. `afterPiece` (tests) runs after each piece (a mebibyte) with the bytes read so far.
using PieceHook = std::function<void(qint64 bytesSoFar)>;
core::Result<QByteArray> readWhole(const QString& fileName, const PieceHook& afterPiece = {});

// Opens a save file. A name that exists as something else than a regular file (a folder, a
// device such as /dev/stdout, a named pipe) is refused rather than replaced; so is a symbolic
// link, which is never written through (the file it points to stays as it is). A link put
// at the name later is replaced by the commit, not followed. ownerOnly: the file is readable
// by its owner alone (0600).
core::Result<void> openForWriting(QSaveFile& file, bool ownerOnly = false);

// Opens a file that is written as things happen (and so is not put in place at the end):
// created or emptied, never through a symbolic link at its name.
core::Result<void> openAsItGoes(QFile& file);

// Commits a save file: either the whole file is in place, or nothing changed and the error
// holds the reason of the first failed write.
core::Result<void> commit(QSaveFile& file);

// Writes all the bytes, or fails with the system's reason (a short write is tried again, so
// that the reason comes out).
core::Result<void> writeAll(QFileDevice& file, const char* data, qint64 size);

// Writes the whole file through a save file: all of it, or nothing changed.
core::Result<void> writeWhole(const QString& fileName, const QByteArray& bytes,
                              bool ownerOnly = false);

// Makes a folder for the program's own files (its parents as well): a folder it creates is
// its owner's alone (0700); one that exists is left as it is. False when it is not there.
bool makePrivateFolder(const QString& path);

// What a file of this mode is, when it is not a regular file ("a named pipe"); empty for one.
QString kindOfFile(unsigned mode);

} // namespace SafeFile
