#include "core/HeldFiles.h"

#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace core {

namespace {

std::mutex heldMutex;

// Absolute path of each held archive -> how many connections hold it.
std::map<QString, int>& held() {
    static std::map<QString, int> files;
    return files;
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

bool sameFile(const struct stat& a, const QString& path) {
    struct stat b {};
    return ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

void holdFile(const QString& path) {
    const std::lock_guard lock(heldMutex);
    ++held()[absolute(path)];
}

void releaseFile(const QString& path) {
    const std::lock_guard lock(heldMutex);
    const auto at = held().find(absolute(path));
    if (at != held().end() && --at->second <= 0) held().erase(at);
}

bool isHeldFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    const std::lock_guard lock(heldMutex);
    for (const auto& [file, count] : held())
        // The journal files are made and deleted as SQLite goes: looked at as they are now.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (sameFile(st, file + QLatin1String(suffix))) return true;
    return false;
}

QString heldFileReason() {
    return QStringLiteral("it is the archive this program holds open (or one of its journal "
                          "files): its readings are read through the archive only");
}

} // namespace core
