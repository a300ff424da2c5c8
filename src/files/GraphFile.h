#pragma once
// The chart file (.ghf): a 4-byte length, least significant byte first, then the chart state
// block as the chart component stores it. The block's content is the chart component's.
#include "core/Result.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace GraphFile {

// The codes of a failed read: the file could not be opened (its error names the file), or
// it was opened but holds no chart block (readError()).
enum ReadCode { CannotOpen = 1, Unreadable = 2 };

// The bytes of a chart file holding this block.
QByteArray encode(const QByteArray& block);

// Writes the file through a save file: a failed write leaves an existing file as it was. The
// error's message is the whole text to show (cannotCreate with the reason).
core::Result<void> write(const QString& fileName, const QByteArray& block);

// Reads the block. A file that cannot be opened, or that is shorter than its length field
// says, gives the error text and code (nothing is allocated for a length the file cannot hold).
core::Result<QByteArray> read(const QString& fileName);
// The same from an open device that knows its size (a file, a buffer), from its start.
core::Result<QByteArray> read(QIODevice& file);

// The error texts.
QString cannotCreate(const QString& fileName, const QString& reason);
QString cannotOpen(const QString& fileName, const QString& reason);
QString readError();
// A file that was opened but could not be read as a chart: the reason is the stream read
// error or what the chart found wrong in it.
QString cannotRead(const QString& fileName, const QString& reason);

} // namespace GraphFile
