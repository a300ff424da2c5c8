#include "core/SafeFile.h"

#include "core/HeldFiles.h"
#include "files/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

QString kindOfFile(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
    return QStringLiteral("not a file");
}

namespace {
core::Error notRegular(unsigned mode) {
    return core::Error(QStringLiteral("not a regular file (%1)").arg(kindOfFile(mode)));
}

// The reason of the last failed system call, in the system's words.
core::Error systemError(int error = errno) {
    return core::Error(QString::fromLocal8Bit(std::strerror(error)));
}
} // namespace

core::Result<void> openForReading(QFile& file) {
    // Closing it again would drop SQLite's locks on the archive this process holds.
    if (core::isHeldFile(file.fileName())) return core::Error(core::heldFileReason());
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer for ever.
    const int fd = ::open(FileNames::toBytes(file.fileName()).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return systemError();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const core::Error failed = systemError();
        ::close(fd);
        return failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(st.st_mode);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return core::Error(file.errorString());
    }
    return {};
}

core::Result<QByteArray> readWhole(const QString& fileName, const PieceHook& afterPiece) {
    QFile file(fileName);
    if (const core::Result<void> opened = openForReading(file); !opened) return opened.error();
    const int fd = file.handle();
    struct stat before {};
    if (::fstat(fd, &before) != 0) return systemError();
    QByteArray bytes(qsizetype(before.st_size), Qt::Uninitialized);
    constexpr qint64 Piece = qint64(1) << 20;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::read(fd, bytes.data() + done, size_t(std::min(Piece, bytes.size() - done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError();
        if (n == 0) break; // cut short: told below
        done += n;
        if (afterPiece) afterPiece(done);
    }
    // One byte more tells a file that grew; its size and time of change, one written again.
    char more = 0;
    const ssize_t extra = done == bytes.size() ? ::read(fd, &more, 1) : 0;
    struct stat after {};
    if (::fstat(fd, &after) != 0) return systemError();
    if (done != bytes.size() || extra != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return core::Error(QStringLiteral("it changed while it was read (%1 bytes when it was "
                                          "opened, %2 now): read it again once it is written")
                               .arg(qint64(before.st_size))
                               .arg(qint64(after.st_size)));
    return bytes;
}

namespace {
// What is at the name itself, a link not followed; 0 when nothing is.
unsigned modeAt(const QByteArray& name) {
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 ? st.st_mode : 0;
}

core::Error linkRefused() {
    return core::Error(
        QStringLiteral("a symbolic link, which is not written through (the file it points to "
                       "is left as it is)"));
}

// A save file whose name the toolkit cannot reach (bytes that are not UTF-8) is written under a
// stand-in name in the same folder, reached through the folder's descriptor, and commit()
// renames it to the name's own bytes. The save file carries the folder and the name.
constexpr const char* RawFolder = "q7320RawFolder";
constexpr const char* RawName = "q7320RawName";
constexpr const char* StandIn = "q7320StandIn";

core::Result<void> standInFor(QSaveFile& file, const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return systemError();
    QObject::connect(&file, &QObject::destroyed, [dir] { ::close(dir); });
    static std::atomic<int> count{0};
    const QByteArray standIn = QByteArrayLiteral(".q7320-") + QByteArray::number(::getpid()) + '-' +
                               QByteArray::number(++count) + QByteArrayLiteral(".part");
    file.setProperty(RawFolder, dir);
    file.setProperty(RawName, target.mid(slash + 1));
    file.setProperty(StandIn, standIn);
    file.setFileName(QStringLiteral("/proc/self/fd/%1/%2").arg(dir).arg(QLatin1String(standIn)));
    return {};
}

// Puts a committed stand-in in its place, with the permissions of the file it replaces.
core::Result<void> renameStandIn(QSaveFile& file) {
    const int dir = file.property(RawFolder).toInt();
    const QByteArray name = file.property(RawName).toByteArray();
    const QByteArray standIn = file.property(StandIn).toByteArray();
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, 0) == 0)
        ::fchmodat(dir, standIn.constData(), st.st_mode & 07777, 0);
    if (::renameat(dir, standIn.constData(), dir, name.constData()) == 0) return {};
    const core::Error failed = systemError();
    ::unlinkat(dir, standIn.constData(), 0);
    return failed;
}
} // namespace

core::Result<void> openForWriting(QSaveFile& file, bool ownerOnly) {
    // Put in its place, the archive would go on being written unseen.
    if (core::isHeldFile(file.fileName())) return core::Error(core::heldFileReason());
    const QByteArray target = FileNames::toBytes(file.fileName());
    const unsigned mode = modeAt(target);
    if (S_ISLNK(mode)) return linkRefused();
    if (mode != 0 && !S_ISREG(mode)) return notRegular(mode);
    if (!FileNames::plain(file.fileName()))
        if (auto standIn = standInFor(file, target); !standIn) return standIn;
    // Unbuffered: a write that runs out of space fails there with its reason; the device's
    // buffer would fail it later, at a flush that only says "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return core::Error(file.errorString());
    // The save file resolves a link when it opens; one put at the name just before would
    // have it write where the link points.
    if (S_ISLNK(modeAt(target))) {
        file.cancelWriting();
        return linkRefused();
    }
    // Nothing is written yet: the file is made its owner's before it holds anything.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const core::Error failed(file.errorString());
        file.cancelWriting();
        return failed;
    }
    return {};
}

core::Result<void> openAsItGoes(QFile& file) {
    if (core::isHeldFile(file.fileName())) return core::Error(core::heldFileReason());
    const int fd = ::open(FileNames::toBytes(file.fileName()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ELOOP ? linkRefused() : systemError();
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return core::Error(file.errorString());
    }
    return {};
}

core::Result<void> commit(QSaveFile& file) {
    // A failed write stays recorded in the device; commit() itself may only say "Unknown
    // error" for it, so the reason is taken before.
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        const core::Error failed(file.errorString());
        file.cancelWriting();
        return failed;
    }
    if (!file.commit()) return core::Error(file.errorString());
    if (file.property(StandIn).isValid()) return renameStandIn(file);
    return {};
}

core::Result<void> writeAll(QFileDevice& file, const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            if (file.error() == QFileDevice::NoError) return systemError(errno != 0 ? errno : EIO);
            return core::Error(file.errorString());
        }
        done += n;
    }
    return {};
}

core::Result<void> writeWhole(const QString& fileName, const QByteArray& bytes, bool ownerOnly) {
    QSaveFile file(fileName);
    if (auto opened = openForWriting(file, ownerOnly); !opened) return opened;
    if (auto written = writeAll(file, bytes.constData(), bytes.size()); !written) {
        file.cancelWriting();
        return written;
    }
    return commit(file);
}

bool makePrivateFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    const QString absolute = info.absoluteFilePath();
    const QString parent = QFileInfo(absolute).path();
    if (!QDir().mkpath(parent)) return false;
    // Made with its mode at once: there is no moment in which others could look in.
    return QDir(parent).mkdir(QFileInfo(absolute).fileName(), QFileDevice::ReadOwner |
                                                                  QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner) ||
           QFileInfo(absolute).isDir();
}

} // namespace SafeFile
