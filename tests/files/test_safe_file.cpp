// Opening and saving files safely: nothing waits on a named pipe or device, and every save
// either completes or leaves the old file, failing with the system's reason.
#include "TestFiles.h"
#include "archive/Archive.h"
#include "core/HeldFiles.h"
#include "core/SafeFile.h"
#include "files/CollectionFile.h"
#include "files/FileNames.h"
#include "files/GraphFile.h"
#include "files/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// The reason a step failed; empty when it did not.
template <typename T> QString reasonOf(const core::Result<T>& result) {
    return result.ok() ? QString() : result.message();
}

TEST(SafeFile, OnlyRegularFilesAreOpenedAndNothingWaits) {
    QTemporaryDir dir;
    const QString file = dir.filePath("file.txt"), fifo = dir.filePath("fifo.txt");
    ASSERT_TRUE(writeBytes(file, "text\n"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString name;
        const char* why; // empty: opened
    } cases[] = {
        {file, ""},
        {dir.filePath("missing.txt"), "No such file or directory"},
        {fifo, "not a regular file (a named pipe)"},
        {dir.path(), "not a regular file (a folder)"},
        {"/dev/null", "not a regular file (a device)"},
    };
    for (const auto& c : cases) {
        QFile in(c.name);
        const core::Result<void> opened = SafeFile::openForReading(in);
        EXPECT_EQ(opened.ok(), c.why[0] == '\0') << c.name.toStdString();
        EXPECT_EQ(reasonOf(opened), QString::fromLatin1(c.why)) << c.name.toStdString();
        if (opened) {
            EXPECT_EQ(in.readAll(), QByteArray("text\n"));
        }
    }
    // Nor is a save allowed to replace something that is no file.
    for (const QString& name : {fifo, dir.path(), QStringLiteral("/dev/null")}) {
        QSaveFile out(name);
        const core::Result<void> opened = SafeFile::openForWriting(out);
        ASSERT_FALSE(opened.ok()) << name.toStdString();
        EXPECT_TRUE(opened.message().startsWith(QStringLiteral("not a regular file")))
            << opened.message().toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The archive this program holds open, and its journal files, are opened through SQLite only:
// closing another descriptor of one drops the locks that keep another program from taking the
// archive for unused, and a save would put another file in its place.
TEST(SafeFile, TheArchiveHeldOpenIsNeitherReadNorReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.sqlite");
    const QString otherName = dir.filePath("same-file.bin");
    const auto identity = [](const QString& name) {
        struct stat st {};
        ::stat(QFile::encodeName(name).constData(), &st);
        return std::tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    {
        auto held = archive::Archive::open(path);
        ASSERT_TRUE(held) << held.message().toStdString();
        ASSERT_EQ(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()),
            0);
        for (const QString& name : {path, path + "-wal", path + "-shm", otherName}) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(QFile::exists(name));
            const auto before = identity(name);
            QFile in(name);
            EXPECT_EQ(reasonOf(SafeFile::openForReading(in)), core::heldFileReason());
            QSaveFile out(name);
            EXPECT_EQ(reasonOf(SafeFile::openForWriting(out)), core::heldFileReason());
            QFile log(name);
            EXPECT_EQ(reasonOf(SafeFile::openAsItGoes(log)), core::heldFileReason());
            EXPECT_EQ(reasonOf(SafeFile::writeWhole(name, "text")), core::heldFileReason());
            EXPECT_EQ(identity(name), before);
        }
        // A file beside it is any file.
        ASSERT_TRUE(writeBytes(dir.filePath("archive.sqlite.csv"), "text\n"));
        QFile beside(dir.filePath("archive.sqlite.csv"));
        EXPECT_TRUE(SafeFile::openForReading(beside).ok());
    }
    // Closed, it is a file like any other.
    QFile in(otherName);
    EXPECT_TRUE(SafeFile::openForReading(in).ok());
}

TEST(FileNames, BytesThatAreNotUtf8ComeBackAsTheyWere) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool plain; // valid UTF-8: the toolkit's own decoding, unchanged
    } cases[] = {
        {"ASCII", "plain.csv", true},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac\xf0\x9f\x98\x80.csv", true},
        {"a Latin-1 byte", "o_\xff.csv", false},
        {"a stray continuation byte",
         "a\x80"
         "b",
         false},
        {"a sequence cut short", "ab\xe2\x82", false},
        {"an overlong slash", "\xc0\xaf", false},
        {"a surrogate in UTF-8", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"an emoji before a stray byte", "\xf0\x9f\x98\x80\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = FileNames::fromBytes(c.bytes);
        EXPECT_EQ(FileNames::toBytes(name), c.bytes);
        EXPECT_EQ(FileNames::plain(name), c.plain);
        if (c.plain) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        } else {
            EXPECT_TRUE(FileNames::shown(name).contains(QLatin1Char('?')));
        }
    }
    // Every byte value, alone and between others.
    for (int b = 1; b < 256; ++b) {
        const QByteArray bytes = QByteArray("x") + char(b) + "y";
        EXPECT_EQ(FileNames::toBytes(FileNames::fromBytes(bytes)), bytes) << b;
    }
}

// The names of a folder as the system has them.
QList<QByteArray> rawEntries(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes what a folder holds by the names' bytes: the toolkit's own removal cannot name them.
void removeRawTree(const QByteArray& folder) {
    for (const QByteArray& name : rawEntries(folder)) {
        const QByteArray path = folder + '/' + name;
        if (::unlink(path.constData()) != 0) {
            removeRawTree(path);
            ::rmdir(path.constData());
        }
    }
}

TEST(SafeFile, NamesThatAreNotUtf8AreSavedAndReadUnderTheirOwnBytes) {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const auto cleanUp = qScopeGuard([&] { removeRawTree(root); });
    ASSERT_EQ(::mkdir((root + "/d_\xfe").constData(), 0700), 0);
    for (const QByteArray& relative : {QByteArray("o_\xff.txt"), QByteArray("d_\xfe/o_\xff.txt")}) {
        SCOPED_TRACE(relative.toStdString());
        const QByteArray bytes = root + '/' + relative;
        const QString name = FileNames::fromBytes(bytes);
        ASSERT_EQ(reasonOf(SafeFile::writeWhole(name, "first\n")), QString());
        // An existing file is replaced and keeps its permissions.
        ASSERT_EQ(::chmod(bytes.constData(), 0640), 0);
        ASSERT_EQ(reasonOf(SafeFile::writeWhole(name, "second\n")), QString());
        struct stat st {};
        ASSERT_EQ(::stat(bytes.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        QFile in(name);
        ASSERT_EQ(reasonOf(SafeFile::openForReading(in)), QString());
        EXPECT_EQ(in.readAll(), QByteArray("second\n"));
        EXPECT_TRUE(FileNames::exists(name));
    }
    // No stand-in, no name with U+FFFD in it: the folders hold the names asked for.
    EXPECT_EQ(rawEntries(root), (QList<QByteArray>{"d_\xfe", "o_\xff.txt"}));
    EXPECT_EQ(rawEntries(root + "/d_\xfe"), QList<QByteArray>{"o_\xff.txt"});
    // A name that is not there is not found under another one either.
    QFile missing(FileNames::fromBytes(root + "/missing_\xff.txt"));
    EXPECT_EQ(reasonOf(SafeFile::openForReading(missing)),
              QStringLiteral("No such file or directory"));
}

// Runs `write` in a child whose files may not grow beyond 4 KiB (writes beyond fail with
// EFBIG, as a full disk fails them with ENOSPC); returns the reason it gave, "" on success.
QString reasonWithSmallFiles(const QString& resultFile, const std::function<QString()>& write) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
        const QByteArray why = write().toUtf8();
        writeBytes(resultFile, why);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return QStringLiteral("the child did not end");
    return QString::fromUtf8(readBytes(resultFile));
}

TEST(SafeFile, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QByteArray old = "the file that was there before\n";
    const QByteArray big(100000, 'x');
    std::vector<double> x(3000);
    std::vector<float> y(3000, 400.0f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 46000.0 + double(i) / 1440;
    const ChartPoints points{x, y, y, y};
    const TextLines::ChartLineWriter lines = TextLines::ChartLineWriter::forSystem(',');
    const struct {
        const char* name;
        std::function<QString(const QString&)> write;
    } cases[] = {
        {"whole.bin", [&](const QString& f) { return reasonOf(SafeFile::writeWhole(f, big)); }},
        {"chart.csv",
         [&](const QString& f) {
             return reasonOf(writeChartText(f, points, {1, 3000}, lines, nullptr));
         }},
        {"chart.ghf", [&](const QString& f) { return reasonOf(GraphFile::write(f, big)); }},
        {"image.732",
         [&](const QString& f) {
             return reasonOf(CollectionFile::writeImage(f, MemoryImage(50000, 1)));
         }},
    };
    for (const auto& c : cases) {
        const QString target = QDir(out).filePath(c.name);
        ASSERT_TRUE(writeBytes(target, old));
        const QString why =
            reasonWithSmallFiles(dir.filePath("why.txt"), [&] { return c.write(target); });
        EXPECT_TRUE(why.contains(QStringLiteral("File too large")))
            << c.name << ": " << why.toStdString();
        EXPECT_EQ(readBytes(target), old) << c.name;
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{c.name});
        QFile::remove(target);
    }
}

} // namespace

namespace {
mode_t modeAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

// A symbolic link at the name of an output is never written through: the save fails and says
// why, the link and the file it points to stay as they were. One put there while the save is
// under way is replaced by the saved file, and its target left alone.
TEST(SafeFile, ALinkAtASaveNameIsNeverWrittenThrough) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt"), link = dir.filePath("out.csv");
    const QByteArray targetBytes = "not to be touched\n";
    ASSERT_TRUE(writeBytes(target, targetBytes));
    ASSERT_TRUE(QFile::link(target, link));
    const QString refused = QStringLiteral(
        "a symbolic link, which is not written through (the file it points to is left as it is)");

    // Each gives the reason it failed, empty when it did not.
    const std::vector<std::pair<const char*, std::function<QString()>>> writers = {
        {"whole file", [&] { return reasonOf(SafeFile::writeWhole(link, "new\n")); }},
        {"save file",
         [&] {
             QSaveFile out(link);
             return reasonOf(SafeFile::openForWriting(out));
         }},
        {"written as it goes",
         [&] {
             QFile out(link);
             return reasonOf(SafeFile::openAsItGoes(out));
         }},
        {"chart text",
         [&] {
             const double x[] = {46000.5};
             const float y[] = {400, 50, 20};
             const ChartPoints points{x, std::span(y, 1), std::span(y + 1, 1), std::span(y + 2, 1)};
             return reasonOf(writeChartText(link, points, {1, 1},
                                            TextLines::ChartLineWriter::forSystem(','), nullptr));
         }},
    };
    for (const auto& [what, write] : writers) {
        EXPECT_EQ(write(), refused) << what;
        EXPECT_TRUE(S_ISLNK(modeAt(link))) << what;
        EXPECT_EQ(readBytes(target), targetBytes) << what;
    }

    // A link planted between the opening and the commit.
    ASSERT_TRUE(QFile::remove(link));
    QSaveFile out(link);
    ASSERT_EQ(reasonOf(SafeFile::openForWriting(out)), QString());
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(out.write("saved\n"), 6);
    ASSERT_EQ(reasonOf(SafeFile::commit(out)), QString());
    EXPECT_TRUE(S_ISREG(modeAt(link)));
    EXPECT_EQ(readBytes(link), QByteArray("saved\n"));
    EXPECT_EQ(readBytes(target), targetBytes);
}

// What the program keeps for itself (the last download, its folders) is its owner's alone;
// what the user saves follows the user's umask; a folder that exists keeps its mode.
TEST(SafeFile, PrivateFilesAndFolders) {
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    const QString data = dir.filePath("documents/Q7320");
    ASSERT_TRUE(SafeFile::makePrivateFolder(data));
    EXPECT_EQ(modeAt(data) & 07777, 0700u);
    EXPECT_TRUE(SafeFile::makePrivateFolder(data)); // there already
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    EXPECT_TRUE(SafeFile::makePrivateFolder(shared));
    EXPECT_EQ(modeAt(shared) & 07777, 0755u);
    ASSERT_TRUE(writeBytes(dir.filePath("a file"), "x"));
    EXPECT_FALSE(SafeFile::makePrivateFolder(dir.filePath("a file")));

    const MemoryImage image(4096, 0x5A);
    ASSERT_EQ(reasonOf(CollectionFile::writeTemp(data, image)), QString());
    EXPECT_EQ(modeAt(CollectionFile::tempFolder(data)) & 07777, 0700u);
    EXPECT_EQ(modeAt(CollectionFile::tempFilePath(data)) & 07777, 0600u);
    // Written again over an older one readable by all.
    ASSERT_EQ(::chmod(QFile::encodeName(CollectionFile::tempFilePath(data)).constData(), 0644), 0);
    ASSERT_EQ(reasonOf(CollectionFile::writeTemp(data, image)), QString());
    EXPECT_EQ(modeAt(CollectionFile::tempFilePath(data)) & 07777, 0600u);
    EXPECT_EQ(readBytes(CollectionFile::tempFilePath(data)).size(), 4096);

    const QString saved = dir.filePath("saved.txt");
    ASSERT_EQ(reasonOf(SafeFile::writeWhole(saved, "y")), QString());
    EXPECT_EQ(modeAt(saved) & 07777, 0644u);
    ::umask(oldMask);
}

// A file read whole while something changes it (a logger still writing, an editor saving in
// place, a file emptied): the reader is told so, and is never killed by a signal.
TEST(SafeFile, AFileThatChangesWhileItIsReadIsToldNeverSignalled) {
    QTemporaryDir dir;
    const QString name = dir.filePath("table.csv");
    QByteArray bytes;
    for (int i = 0; bytes.size() < (3 << 20) + 1000; ++i)
        bytes += "2026-06-01T00:00:00Z,612,45.0,21.5 row " + QByteArray::number(i) + "\n";
    const QByteArray encoded = QFile::encodeName(name);
    const struct {
        const char* what;
        std::function<void()> change; // null: the file is left alone
    } cases[] = {
        {"left alone", nullptr},
        {"cut short", [&] { ASSERT_EQ(::truncate(encoded.constData(), 10), 0); }},
        {"emptied", [&] { ASSERT_EQ(::truncate(encoded.constData(), 0), 0); }},
        {"grown",
         [&] {
             QFile f(name);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("2026-06-02T00:00:00Z,613,45.0,21.5\n");
         }},
        {"written again in place, a second later",
         [&] {
             QFile f(name);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray(bytes.size(), 'x'));
             f.close();
             struct stat st {};
             ASSERT_EQ(::stat(encoded.constData(), &st), 0);
             const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
             ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), later, 0), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(name, bytes));
        int changes = 0;
        const core::Result<QByteArray> read = SafeFile::readWhole(name, [&](qint64 soFar) {
            // Once, after the first piece and before the rest is read.
            if (c.change && changes++ == 0 && soFar < bytes.size()) c.change();
        });
        if (!c.change) {
            ASSERT_TRUE(read) << read.message().toStdString();
            EXPECT_TRUE(*read == bytes);
            continue;
        }
        EXPECT_GT(changes, 0);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.message().startsWith("it changed while it was read"))
            << read.message().toStdString();
    }
    const core::Result<QByteArray> missing = SafeFile::readWhole(dir.filePath("none.csv"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), QStringLiteral("No such file or directory"));
}
