#pragma once
// The data set collection file (.732): a byte-for-byte copy of the logger memory image, and
// the temp file DataSetsTemp.tmp that keeps the image of the last download or opened file.
#include <cstddef> // DataSetStore.h uses size_t

#include "core/Result.h"
#include "logger/DataSetStore.h"

#include <QString>

class QIODevice;
#include <optional>

namespace CollectionFile {

// The meter's whole logger memory; no collection file is longer.
constexpr qint64 MaxImageBytes = 262144;

// "<data folder>/temp", or "<program folder>/temp" when the data folder is empty.
QString tempFolder(const QString& dataFolder);
QString tempFilePath(const QString& dataFolder);

// The codes of a failed save or temp file write; a failure without one of these has code 0
// and the system's reason as its message.
enum Code {
    NoTempFile = 1,        // nothing to copy; the message names the temp file
    FolderUnavailable = 2, // the temp folder can be neither found nor made
};

// Copies the temp file to the chosen name through a save file (an existing file is replaced
// only when the copy is complete). An error: NoTempFile ("there is no downloaded data to copy
// from <temp file>"), or the reason of a failure.
core::Result<void> save(const QString& tempFile, const QString& fileName);

// The whole file as a memory image; an error when it cannot be opened, is no regular file, or
// is longer than any logger memory, its message telling which.
core::Result<MemoryImage> readImage(const QString& fileName);
// The same from an open device (a file or standard input), read to its end.
core::Result<MemoryImage> readImage(QIODevice& in);

// Writes the image as a collection file through a save file. On an error (the reason) an
// existing file is left as it was.
core::Result<void> writeImage(const QString& fileName, const MemoryImage& image);

// Writes the image to the temp file, creating the temp folder when needed. An error:
// FolderUnavailable (the message names the folder), or the reason the file was not written.
core::Result<void> writeTemp(const QString& dataFolder, const MemoryImage& image);

} // namespace CollectionFile
