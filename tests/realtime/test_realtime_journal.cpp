#include "realtime/RealTimeJournal.h"

#include "SmallTmpfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RealTime;

namespace {
Sample sampleAt(int i) {
    return Sample{46000.5 + i / 86400.0, 400 + i, 40.0f + i / 10.0f, 20.0f - i / 10.0f,
                  static_cast<uint8_t>(i & 0x0F)};
}

void expectSame(const Sample& a, const Sample& b, int i) {
    EXPECT_EQ(a.time, b.time) << i;
    EXPECT_EQ(a.ppm, b.ppm) << i;
    EXPECT_EQ(a.rh, b.rh) << i;
    EXPECT_EQ(a.temp, b.temp) << i;
    EXPECT_EQ(a.flags, b.flags) << i;
}

std::optional<JournalContents> decode(const QByteArray& b) {
    return decodeJournal(
        std::span(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())));
}
} // namespace

TEST(RealTimeJournal, RoundTripKeepsEverySampleExactly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(JournalFileName));
    JournalWriter w;
    ASSERT_TRUE(w.start(path, {46000.5, 3660, 99999}));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(w.append(sampleAt(i)));
    w.close();

    const auto j = readJournal(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->header.startTime, 46000.5);
    EXPECT_EQ(j->header.interval, 3660);
    EXPECT_EQ(j->header.count, 99999);
    EXPECT_FALSE(j->damagedTail);
    ASSERT_EQ(j->samples.size(), 50u);
    for (int i = 0; i < 50; ++i)
        expectSame(j->samples[i], sampleAt(i), i);
    EXPECT_EQ(QFile(path).size(), JournalHeaderSize + 50 * JournalRecordSize);

    // A restored journal goes on where the good part ends.
    ASSERT_TRUE(w.resume(path, 50));
    ASSERT_TRUE(w.append(sampleAt(50)));
    w.close();
    EXPECT_EQ(readJournal(path)->samples.size(), 51u);

    w.discard();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(readJournal(path));
}

QByteArray journalImage(int records) {
    QByteArray image;
    const auto h = encodeJournalHeader({46000.5, 2, 10});
    image.append(reinterpret_cast<const char*>(h.data()), static_cast<qsizetype>(h.size()));
    for (int i = 0; i < records; ++i) {
        const auto r = encodeJournalRecord(static_cast<uint32_t>(i), sampleAt(i));
        image.append(reinterpret_cast<const char*>(r.data()), static_cast<qsizetype>(r.size()));
    }
    return image;
}

qsizetype recordAt(int i) {
    return JournalHeaderSize + qsizetype(i) * JournalRecordSize;
}

// Every whole record is read, wherever the damage is: a damaged record is stepped over, the
// next one found again by its index and CRC (also when bytes were lost or added before it),
// and the records that could not be read are counted.
TEST(RealTimeJournal, ReaderKeepsEveryWholeRecordPastDamage) {
    const QByteArray image = journalImage(5);
    const qsizetype full = image.size();

    struct Case {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        std::vector<int> samples; // which of the five come back
        uint32_t unreadable;
        bool damagedTail;
        bool intact; // can be taken over as it stands
    };
    const Case cases[] = {
        {"intact", [](QByteArray b) { return b; }, {0, 1, 2, 3, 4}, 0, false, true},
        {"last record torn",
         [&](QByteArray b) { return b.left(full - 7); },
         {0, 1, 2, 3},
         0,
         true,
         true},
        {"one byte of a record",
         [&](QByteArray b) { return b.left(full - 31); },
         {0, 1, 2, 3},
         0,
         true,
         true},
        {"only the header",
         [&](QByteArray b) { return b.left(JournalHeaderSize); },
         {},
         0,
         false,
         true},
        {"bit flip in record 1",
         [&](QByteArray b) {
             b[recordAt(1) + 6] ^= 0x10;
             return b;
         },
         {0, 2, 3, 4},
         1,
         false,
         false},
        {"records 0 and 3 damaged",
         [&](QByteArray b) {
             b[recordAt(0) + 12] ^= 0x01;
             b[recordAt(3) + 29] ^= 0x80;
             return b;
         },
         {1, 2, 4},
         2,
         false,
         false},
        {"bit flip in the last record",
         [&](QByteArray b) {
             b[recordAt(4) + 20] ^= 0x04;
             return b;
         },
         {0, 1, 2, 3},
         1,
         true,
         false},
        {"five bytes of record 2 lost",
         [&](QByteArray b) { return b.remove(recordAt(2) + 8, 5); },
         {0, 1, 3, 4},
         1,
         false,
         false},
        {"seven bytes added after record 1",
         [&](QByteArray b) { return b.insert(recordAt(2), QByteArray(7, '\x33')); },
         {0, 1, 2, 3, 4},
         0,
         false,
         false},
        {"zeros after the last record (a power cut)",
         [&](QByteArray b) { return b + QByteArray(JournalRecordSize * 2, '\0'); },
         {0, 1, 2, 3, 4},
         2,
         true,
         false},
        {"record repeated",
         [&](QByteArray b) { return b + b.right(JournalRecordSize); },
         {0, 1, 2, 3, 4},
         0,
         false,
         false},
    };
    for (const auto& c : cases) {
        const auto j = decode(c.damage(image));
        ASSERT_TRUE(j) << c.name;
        EXPECT_FALSE(j->headerDamaged) << c.name;
        EXPECT_EQ(j->header.startTime, 46000.5) << c.name;
        ASSERT_EQ(j->samples.size(), c.samples.size()) << c.name;
        for (size_t i = 0; i < c.samples.size(); ++i)
            expectSame(j->samples[i], sampleAt(c.samples[i]), c.samples[i]);
        EXPECT_EQ(j->unreadable, c.unreadable) << c.name;
        EXPECT_EQ(j->damagedTail, c.damagedTail) << c.name;
        EXPECT_EQ(j->intact(), c.intact) << c.name;
    }
}

// A header with one flipped bit (or none at all that reads) loses nothing but itself: the
// records are read, and the start time and interval are made from them.
TEST(RealTimeJournal, DamagedHeaderKeepsTheRecords) {
    QByteArray image = journalImage(6);
    image[20] ^= 0x01; // in the start time: the header's CRC no longer holds
    auto j = decode(image);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->headerDamaged);
    EXPECT_FALSE(j->intact());
    ASSERT_EQ(j->samples.size(), 6u);
    for (int i = 0; i < 6; ++i)
        expectSame(j->samples[size_t(i)], sampleAt(i), i);
    EXPECT_EQ(j->header.startTime, sampleAt(0).time);
    EXPECT_EQ(j->header.interval, 1); // sampleAt is one a second
    EXPECT_EQ(j->unreadable, 0u);

    // The magic overwritten and record 2 damaged as well.
    image.replace(0, 8, QByteArray(8, 'x'));
    image[recordAt(2) + 5] ^= 0x40;
    j = decode(image);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->headerDamaged);
    EXPECT_EQ(j->samples.size(), 5u);
    EXPECT_EQ(j->unreadable, 1u);
    EXPECT_EQ(j->header.interval, 1);
}

TEST(RealTimeJournal, UnusableHeaderIsRejected) {
    const auto h = encodeJournalHeader({46000.5, 2, 10});
    QByteArray good(reinterpret_cast<const char*>(h.data()), static_cast<qsizetype>(h.size()));
    EXPECT_TRUE(decode(good));
    EXPECT_FALSE(decode(QByteArray()));
    EXPECT_FALSE(decode(good.left(JournalHeaderSize - 1)));
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(decode(badMagic));
    QByteArray badField = good;
    badField[20] ^= 1; // start time changed, CRC no longer matches: no record to go by
    EXPECT_FALSE(decode(badField));
    EXPECT_FALSE(decode(QByteArray(4096, '\xFF')));
    // A header that reads, of a layout this reader does not know.
    auto h2 = h;
    h2[8] = 2;
    const uint32_t crc = crc32(std::span(h2).first(60));
    for (int i = 0; i < 4; ++i)
        h2[60 + size_t(i)] = uint8_t(crc >> (8 * i));
    EXPECT_FALSE(decode(QByteArray(reinterpret_cast<const char*>(h2.data()), 64) +
                        journalImage(2).mid(JournalHeaderSize)));
}

TEST(RealTimeJournal, StartReplacesAnOldJournal) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.rtj"));
    JournalWriter w;
    ASSERT_TRUE(w.start(path, {1, 2, 3}));
    for (int i = 0; i < 3; ++i)
        w.append(sampleAt(i));
    ASSERT_TRUE(w.start(path, {5, 6, 7}));
    w.append(sampleAt(0));
    w.close();
    const auto j = readJournal(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->header.startTime, 5);
    EXPECT_EQ(j->samples.size(), 1u);
}

// A journal name that is a device, a pipe or a folder is no journal, and reading it neither
// blocks nor runs on for ever (/dev/zero never ends).
TEST(RealTimeJournal, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.rtj");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path :
         {QStringLiteral("/dev/zero"), QStringLiteral("/dev/full"), fifo, dir.path()})
        EXPECT_FALSE(readJournal(path)) << path.toStdString();
}

TEST(RealTimeJournal, UnwritableFolderFailsWithoutCrash) {
    JournalWriter w;
    EXPECT_FALSE(w.start(QStringLiteral("/nonexistent-folder/x/RealTime.rtj"), {1, 2, 3}));
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.append(sampleAt(0)));
}

// A journal that cannot be written keeps every sample in memory and catches up on a later
// append: a file that never got its header is written anew, a torn last record is cut off,
// and a file that went away is written again from the first sample.
TEST(RealTimeJournal, WriterCatchesUpAfterAFailure) {
    SmallTmpfs fs(64);
    if (!fs.ok()) GTEST_SKIP() << fs.why().toStdString();
    const QString path = fs.path() + QStringLiteral("/") + QString::fromLatin1(JournalFileName);
    JournalWriter w;

    // A full device from the start: nothing on disk, the reason kept.
    ASSERT_TRUE(fs.fill(QStringLiteral("filler")));
    EXPECT_FALSE(w.start(path, {46000.5, 2, 100}, false));
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.error(), "No space left on device");
    EXPECT_FALSE(w.append(sampleAt(0)));
    EXPECT_EQ(w.records(), 1u);
    EXPECT_EQ(w.recordsOnDisk(), 0u);

    // Space again: header and both samples.
    ASSERT_TRUE(QFile::remove(fs.path() + QStringLiteral("/filler")));
    EXPECT_TRUE(w.append(sampleAt(1)));
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.recordsOnDisk(), 2u);
    auto j = readJournal(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->header.count, 100);
    ASSERT_EQ(j->samples.size(), 2u);

    // A torn record behind the good ones (a write cut short, then the file closed): the
    // next append opens it again and cuts it back to its whole records first.
    w.close();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(11, '\x5a'));
    }
    EXPECT_TRUE(w.append(sampleAt(2)));
    // The file gone: written anew, every sample from the first.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(w.append(sampleAt(3)));
    j = readJournal(path);
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->damagedTail);
    ASSERT_EQ(j->samples.size(), 4u);
    for (int i = 0; i < 4; ++i)
        expectSame(j->samples[size_t(i)], sampleAt(i), i);

    w.discard();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(w.append(sampleAt(4))); // idle after a discard: nothing is written
    EXPECT_FALSE(QFile::exists(path));
}

// The journal is its owner's alone, and a symbolic link put at its name is replaced, never
// followed: the file it points to stays as it was, whether the link is there at the start of
// a recording or put there while the journal is closed between two samples.
TEST(RealTimeJournal, WrittenForItsOwnerOnlyAndNeverThroughALink) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(JournalFileName));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    const QByteArray targetBytes = "somebody else's file\n";
    const auto plantLink = [&] {
        QFile::remove(path);
        QFile t(target);
        EXPECT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(targetBytes);
        t.close();
        EXPECT_TRUE(QFile::link(target, path));
    };
    const auto modeOf = [](const QString& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(p).constData(), &st), 0);
        return st.st_mode;
    };
    const auto targetUntouched = [&] {
        QFile t(target);
        EXPECT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_EQ(t.readAll(), targetBytes);
    };

    JournalWriter w;
    plantLink();
    ASSERT_TRUE(w.start(path, {46000.5, 2, 10}));
    ASSERT_TRUE(w.append(sampleAt(0)));
    targetUntouched();
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
    w.close();

    plantLink();
    ASSERT_TRUE(w.append(sampleAt(1))); // the journal is opened again for this one
    targetUntouched();
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    const auto j = readJournal(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->samples.size(), 2u);
    w.close();

    // An old journal readable by everyone becomes its owner's when a recording starts.
    ASSERT_TRUE(QFile::remove(path));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(w.start(path, {46000.5, 2, 10}));
    EXPECT_EQ(modeOf(path) & 0777, 0600u);
}

// A journal that cannot be read is moved aside, never over another file, and kept for its
// owner only.
TEST(RealTimeJournal, MovedAsideUnderADatedName) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(JournalFileName));
    const QDateTime when(QDate(2026, 3, 10), QTime(8, 15, 0));
    QStringList kept;
    for (int i = 0; i < 2; ++i) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(i));
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        const core::Result<QString> moved = moveJournalAside(path, when);
        ASSERT_TRUE(moved.ok()) << moved.message().toStdString();
        kept << *moved;
        EXPECT_FALSE(QFile::exists(path));
    }
    EXPECT_EQ(kept, QStringList({dir.filePath("RealTime-damaged-20260310-081500.rtj"),
                                 dir.filePath("RealTime-damaged-20260310-081500-2.rtj")}));
    for (int i = 0; i < 2; ++i) {
        QFile f(kept[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray::number(i));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kept[i]).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const core::Result<QString> missing = moveJournalAside(path, when);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "No such file or directory");
}
