#include "files/SafeFile.h"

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
QString notRegular(unsigned mode) {
    return QStringLiteral("not a regular file (%1)").arg(kindOfFile(mode));
}
} // namespace

bool openForReading(QFile& file, QString* why) {
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer for ever.
    const int fd = ::open(FileNames::toBytes(file.fileName()).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = notRegular(st.st_mode);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (why) *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

namespace {
// What is at the name itself, a link not followed; 0 when nothing is.
unsigned modeAt(const QByteArray& name) {
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 ? st.st_mode : 0;
}

QString linkRefused() {
    return QStringLiteral("a symbolic link, which is not written through (the file it points to "
                          "is left as it is)");
}

// A save file whose name the toolkit cannot reach (bytes that are not UTF-8) is written under a
// stand-in name in the same folder, reached through the folder's descriptor, and commit()
// renames it to the name's own bytes. The save file carries the folder and the name.
constexpr const char* RawFolder = "q7320RawFolder";
constexpr const char* RawName = "q7320RawName";
constexpr const char* StandIn = "q7320StandIn";

bool standInFor(QSaveFile& file, const QByteArray& target, QString* why) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QObject::connect(&file, &QObject::destroyed, [dir] { ::close(dir); });
    static std::atomic<int> count{0};
    const QByteArray standIn = QByteArrayLiteral(".q7320-") + QByteArray::number(::getpid()) + '-' +
                               QByteArray::number(++count) + QByteArrayLiteral(".part");
    file.setProperty(RawFolder, dir);
    file.setProperty(RawName, target.mid(slash + 1));
    file.setProperty(StandIn, standIn);
    file.setFileName(QStringLiteral("/proc/self/fd/%1/%2").arg(dir).arg(QLatin1String(standIn)));
    return true;
}

// Puts a committed stand-in in its place, with the permissions of the file it replaces.
bool renameStandIn(QSaveFile& file, QString* why) {
    const int dir = file.property(RawFolder).toInt();
    const QByteArray name = file.property(RawName).toByteArray();
    const QByteArray standIn = file.property(StandIn).toByteArray();
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, 0) == 0)
        ::fchmodat(dir, standIn.constData(), st.st_mode & 07777, 0);
    if (::renameat(dir, standIn.constData(), dir, name.constData()) == 0) return true;
    if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
    ::unlinkat(dir, standIn.constData(), 0);
    return false;
}
} // namespace

bool openForWriting(QSaveFile& file, QString* why, bool ownerOnly) {
    const QByteArray target = FileNames::toBytes(file.fileName());
    const unsigned mode = modeAt(target);
    if (S_ISLNK(mode)) {
        if (why) *why = linkRefused();
        return false;
    }
    if (mode != 0 && !S_ISREG(mode)) {
        if (why) *why = notRegular(mode);
        return false;
    }
    if (!FileNames::plain(file.fileName()) && !standInFor(file, target, why)) return false;
    // Unbuffered: a write that runs out of space fails there with its reason; the device's
    // buffer would fail it later, at a flush that only says "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (why) *why = file.errorString();
        return false;
    }
    // The save file resolves a link when it opens; one put at the name just before would
    // have it write where the link points.
    if (S_ISLNK(modeAt(target))) {
        file.cancelWriting();
        if (why) *why = linkRefused();
        return false;
    }
    // Nothing is written yet: the file is made its owner's before it holds anything.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (why) *why = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool openAsItGoes(QFile& file, QString* why) {
    const int fd = ::open(FileNames::toBytes(file.fileName()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (why)
            *why = errno == ELOOP ? linkRefused() : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        if (why) *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool commit(QSaveFile& file, QString* why) {
    // A failed write stays recorded in the device; commit() itself may only say "Unknown
    // error" for it, so the reason is taken before.
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        if (why) *why = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (why) *why = file.errorString();
        return false;
    }
    return !file.property(StandIn).isValid() || renameStandIn(file, why);
}

bool writeAll(QFileDevice& file, const char* data, qint64 size, QString* why) {
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0) {
            if (why) {
                *why = file.errorString();
                if (file.error() == QFileDevice::NoError)
                    *why = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
            }
            return false;
        }
        done += n;
    }
    return true;
}

bool writeWhole(const QString& fileName, const QByteArray& bytes, QString* why, bool ownerOnly) {
    QSaveFile file(fileName);
    if (!openForWriting(file, why, ownerOnly)) return false;
    if (!writeAll(file, bytes.constData(), bytes.size(), why)) {
        file.cancelWriting();
        return false;
    }
    return commit(file, why);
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
