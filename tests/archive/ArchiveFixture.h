#pragma once
// What the archive's tests share: a fresh archive in a temporary folder, logger memory images
// of regular data sets, and the samples an archive holds.
#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "logger/MemoryImageBuilder.h"

#include "archive/ArchiveRange.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace archive_test {

// A data set record's start: 14 March 2026, 12:00 (CET), and the logger's empty value.
constexpr std::array<uint8_t, 6> March14 = {0x26, 0x03, 0x14, 0x12, 0x00, 0x00};
constexpr uint16_t NoReading = 0xFFFF;

// The zone the tests read wall times in, whatever the machine's.
inline QTimeZone berlin() {
    return QTimeZone("Europe/Berlin");
}

// Milliseconds of "2026-03-14T12:00:00Z" (with Z) as a moment.
inline int64_t utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// A data set record of `n` samples every `seconds` (under a minute), starting at the BCD date
// yy mm dd hh nn ss; sample i's CO2 is base + i.
inline RecordBytes record(std::array<uint8_t, 6> date, int seconds, int n, float base = 500,
                          uint8_t unit = 0) {
    RecordBytes r;
    std::copy(date.begin(), date.end(), r.date);
    r.intervalMinutes = uint8_t(((seconds / 60) / 10) << 4 | (seconds / 60) % 10);
    r.intervalSeconds = uint8_t(((seconds % 60) / 10) << 4 | (seconds % 60) % 10);
    r.unit = unit;
    for (int i = 0; i < n; ++i)
        r.samples.push_back({base + float(i), uint16_t(200 + i % 50), uint16_t(450 + i % 30)});
    return r;
}

// What the archive's check finds; its failure is a finding too.
inline QStringList findings(archive::Archive& db) {
    const core::Result<QStringList> f = db.check();
    return f ? *f : QStringList{QStringLiteral("the check failed: ") + f.message()};
}

// Damage of the kinds SQLite reads without noticing, done to a closed archive file where it
// holds the sample of time `t` (found by the time's six bytes, big-endian as SQLite keeps
// them, on a leaf page of the samples). False when that sample is not found.
namespace damage {

inline qint64 leafCellOf(const QByteArray& file, int64_t t) {
    QByteArray key(6, '\0');
    for (int i = 0; i < 6; ++i)
        key[5 - i] = char((t >> (8 * i)) & 0xFF);
    const int pageSize = (uchar(file[16]) << 8) | uchar(file[17]);
    for (qsizetype at = file.indexOf(key); at >= 0; at = file.indexOf(key, at + 1))
        if (file[at - at % pageSize] == '\x0a') return at; // an index leaf page
    return -1;
}

inline bool rewrite(const QString& path, const std::function<bool(QByteArray&)>& change) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray file = f.readAll();
    if (!change(file)) return false;
    f.seek(0);
    return f.write(file) == file.size();
}

// 64 bytes flipped in the cell pointers of the page: cells read from the wrong places seem
// another meter's and end a scan early.
inline bool flipCellPointers(const QString& path, int64_t t) {
    return rewrite(path, [t](QByteArray& file) {
        const qsizetype cell = leafCellOf(file, t);
        if (cell < 0) return false;
        const int pageSize = (uchar(file[16]) << 8) | uchar(file[17]);
        const qsizetype page = cell - cell % pageSize;
        for (qsizetype i = page + 128; i < page + 192; ++i)
            file[i] = char(~file[i]);
        return true;
    });
}

// The CO2 value after the time changed in place: a well-formed page with a wrong reading.
inline bool changeValue(const QString& path, int64_t t) {
    return rewrite(path, [t](QByteArray& file) {
        const qsizetype cell = leafCellOf(file, t);
        if (cell < 0) return false;
        file[cell + 6] = char(file[cell + 6] ^ 0x10);
        return true;
    });
}

// The count of the quarter-hour summary that begins at `t` changed in place (a summary of 15
// samples, one a minute, each with a CO2 value).
inline bool changeSummary(const QString& path, int64_t t) {
    return rewrite(path, [t](QByteArray& file) {
        const int64_t q = t / 900'000;
        const QByteArray row = QByteArray(1, char(q >> 16)) + char((q >> 8) & 0xFF) +
                               char(q & 0xFF) + QByteArray("\x0f\x0f");
        const qsizetype at = file.indexOf(row);
        if (at < 0) return false;
        file[at + 3] = '\x0e';
        return true;
    });
}

// A column's name in the schema's text made another (bytes past ASCII are letters to
// SQLite): the tables parse, the program's statements name a column that is not there.
inline bool renameColumn(const QString& path, const QByteArray& declared) {
    return rewrite(path, [&](QByteArray& file) {
        const qsizetype at = file.indexOf(declared);
        if (at < 0) return false;
        file[at + 1] = '\xa7';
        return true;
    });
}

} // namespace damage

// Options naming the meter.
inline archive::FeedOptions meterOptions(const QString& serial) {
    archive::FeedOptions o;
    o.meter = serial;
    return o;
}

inline std::span<const uint8_t> bytes(const std::vector<uint8_t>& v) {
    return std::span<const uint8_t>(v);
}

// A logger's rows every ten minutes through each of the days, the date's two leading numbers
// written as given ({13, 6}: "13/06/2026"), under a header that does not say their order
// (none: this program's own table, date and time in columns of their own).
inline QByteArray tenMinuteRows(const std::vector<std::pair<int, int>>& days,
                                const char* header = "Time,CO2 (ppm),Humidity (%),Temperature") {
    QByteArray table = header ? QByteArray(header) + "\n" : QByteArray();
    for (const auto& [first, second] : days)
        for (int minute = 0; minute < 1440; minute += 10)
            table += QStringLiteral("%1/%2/2026%3%4:%5%6,612,45.0,21.5\n")
                         .arg(first, 2, 10, QLatin1Char('0'))
                         .arg(second, 2, 10, QLatin1Char('0'))
                         .arg(QLatin1String(header ? " " : ","))
                         .arg(minute / 60, 2, 10, QLatin1Char('0'))
                         .arg(minute % 60, 2, 10, QLatin1Char('0'))
                         .arg(QLatin1String(header ? "" : ":00"))
                         .toLatin1();
    return table;
}

// Days `from` to `to` of a month, day first ({day, month}) or month first.
inline std::vector<std::pair<int, int>> daysOf(int month, int from, int to, bool dayFirst) {
    std::vector<std::pair<int, int>> days;
    for (int d = from; d <= to; ++d)
        days.push_back(dayFirst ? std::pair(d, month) : std::pair(month, d));
    return days;
}

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        reopen();
    }
    void reopen() {
        db.reset();
        auto opened = archive::Archive::open(path(), 300);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        db = std::move(*opened);
        feed = std::make_unique<archive::ArchiveFeed>(*db, berlin());
    }
    QString path() const { return dir.filePath(QStringLiteral("archive.sqlite")); }

    // Every sample of a meter.
    std::vector<archive::Sample> samplesOf(const QString& key) {
        std::vector<archive::Sample> all;
        const auto id = db->meterId(key);
        if (!id || !*id) return all;
        const core::Result<void> read = db->read(**id, archive::Beginning, archive::End,
                                                 [&](std::span<const archive::Sample> b) {
                                                     all.insert(all.end(), b.begin(), b.end());
                                                     return true;
                                                 });
        EXPECT_TRUE(read) << read.message().toStdString();
        return all;
    }

    archive::ImportOutcome importText(const QByteArray& text, const QString& name,
                                      const QString& meter = QString()) {
        archive::FeedOptions o;
        o.meter = meter;
        return feed->importTable(std::string_view(text.constData(), size_t(text.size())), name, o);
    }

    QTemporaryDir dir;
    std::unique_ptr<archive::Archive> db;
    std::unique_ptr<archive::ArchiveFeed> feed;
};

} // namespace archive_test
