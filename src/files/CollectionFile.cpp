/*
 * Moves a meter's logger memory image between disk and memory: copies the downloaded temp file to
 * a chosen file, reads an image from a file or device with a size cap, and writes images whole.
 * The temp file sits in a "temp" folder under the data folder. writeTemp creates that folder as
 * private before writing into it.
 */
#include "files/CollectionFile.h"

#include "core/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace CollectionFile {

QString tempFolder(const QString& dataFolder) {
    // An empty data folder means the folder of the executable.
    const QString base = dataFolder.isEmpty() ? QCoreApplication::applicationDirPath() : dataFolder;
    return QDir(base).filePath(QStringLiteral("temp"));
}

QString tempFilePath(const QString& dataFolder) {
    return QDir(tempFolder(dataFolder)).filePath(QStringLiteral("DataSetsTemp.tmp"));
}

core::Result<void> save(const QString& tempFile, const QString& fileName) {
    QFile in(tempFile);
    // The NoTempFile code lets a caller tell "nothing downloaded yet" apart from a read failure.
    if (!in.exists())
        return core::Error(QStringLiteral("there is no downloaded data to copy from %1")
                               .arg(QDir::toNativeSeparators(tempFile)),
                           NoTempFile);
    if (auto opened = SafeFile::openForReading(in); !opened) return opened;
    QSaveFile out(fileName);
    if (auto opened = SafeFile::openForWriting(out); !opened) return opened;
    char buf[65536];
    // Copies in 64 KiB chunks until read returns 0 at end of file.
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) {
            // Cancelling keeps QSaveFile from replacing the target with a partial copy.
            out.cancelWriting();
            return core::Error(in.errorString());
        }
        if (n == 0) break;
        if (auto written = SafeFile::writeAll(out, buf, n); !written) {
            out.cancelWriting();
            return written;
        }
    }
    // Only the commit puts the copied data under fileName.
    return SafeFile::commit(out);
}

core::Result<MemoryImage> readImage(const QString& fileName) {
    QFile file(fileName);
    if (auto opened = SafeFile::openForReading(file); !opened) return opened.error();
    return readImage(file);
}

core::Result<MemoryImage> readImage(QIODevice& in) {
    // One byte more than the largest memory tells a longer file without reading all of it
    // (a pipe has no size to check first).
    MemoryImage image(static_cast<size_t>(MaxImageBytes + 1));
    qint64 got = 0;
    // A file of exactly MaxImageBytes ends with got equal to it and passes; one byte more makes
    // got exceed it and fails.
    while (got < MaxImageBytes + 1) {
        const qint64 n =
            in.read(reinterpret_cast<char*>(image.data()) + got, MaxImageBytes + 1 - got);
        if (n < 0) return core::Error(in.errorString());
        if (n == 0) break;
        got += n;
    }
    if (got > MaxImageBytes)
        return core::Error(
            QStringLiteral("longer than a meter's logger memory (%1 bytes)").arg(MaxImageBytes));
    // Shrinks the buffer to the bytes read; empty input gives an empty image.
    image.resize(static_cast<size_t>(got));
    return image;
}

namespace {
// The image's bytes, not copied.
QByteArray bytesOf(const MemoryImage& image) {
    // The returned array points into image, so it must not outlive it.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(image.data()),
                                   static_cast<qsizetype>(image.size()));
}
} // namespace

core::Result<void> writeImage(const QString& fileName, const MemoryImage& image) {
    return SafeFile::writeWhole(fileName, bytesOf(image));
}

core::Result<void> writeTemp(const QString& dataFolder, const MemoryImage& image) {
    const QString folder = tempFolder(dataFolder);
    if (!SafeFile::makePrivateFolder(folder))
        return core::Error(QDir::toNativeSeparators(folder), FolderUnavailable);
    // The last download stays the owner's alone.
    return SafeFile::writeWhole(tempFilePath(dataFolder), bytesOf(image), true);
}

} // namespace CollectionFile
