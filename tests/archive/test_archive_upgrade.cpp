// Archives written before a missing or over-range %RH or temperature was kept marked: mended
// when opened, from the bytes of their downloads where those are still there, else by rule.
#include "ArchiveFixture.h"

#include "archive/ArchiveRange.h"
#include "archive/ArchiveSchema.h"
#include "archive/Sqlite.h"

#include <QCryptographicHash>
#include <QFile>

using namespace archive_test;
using archive::ImportKind;
using archive::Sample;

namespace {

// An archive at version 2, as the program then wrote it: each row's values as it stored them
// (a missing %RH or temperature of a logger memory as 0, an over-range one as its number).
struct OldRow {
    int64_t source, t;
    int32_t co2;
    std::optional<int32_t> rh, temp;
    int flags;
};

void exec(sqlite3* db, const QString& text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
}

QString value(const std::optional<int32_t>& v) {
    return v ? QString::number(*v) : QStringLiteral("NULL");
}

void writeOldArchive(const QString& path, const QStringList& imports,
                     const std::vector<OldRow>& rows, const std::vector<OldRow>& conflicts) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const auto two = archive::schema::steps().first(2);
    const auto upgraded = archive::schema::upgrade(db, two);
    ASSERT_TRUE(upgraded) << upgraded.message().toStdString();
    exec(db, "INSERT INTO meters(id, key) VALUES(1, 'SN-1')");
    for (const QString& i : imports)
        exec(db, "INSERT INTO imports(id, kind, name, sha256, bytes, meter, imported_at, added, "
                 "present, conflicting) VALUES(" +
                     i + ")");
    const auto put = [&](const char* table, const OldRow& r) {
        exec(db, QStringLiteral("INSERT INTO %1(meter, t, co2, rh, temp, flags, source) "
                                "VALUES(1, %2, %3, %4, %5, %6, %7)")
                     .arg(QLatin1String(table))
                     .arg(r.t)
                     .arg(r.co2)
                     .arg(value(r.rh), value(r.temp))
                     .arg(r.flags)
                     .arg(r.source));
    };
    for (const OldRow& r : rows)
        put("samples", r);
    for (const OldRow& r : conflicts)
        put("conflicts", r);
    // The summaries as they were kept: of the values stored.
    exec(db, "INSERT INTO quarters SELECT meter, t / 900000, count(*), count(co2), "
             "ifnull(sum(co2), 0), min(co2), max(co2), count(rh), ifnull(sum(rh), 0), min(rh), "
             "max(rh), count(temp), ifnull(sum(temp), 0), min(temp), max(temp) FROM samples "
             "GROUP BY meter, t / 900000");
    sqlite3_close(db);
}

TEST(ArchiveUpgrade, RowsStoredWithoutTheirMarksAreMendedAtOpen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A download whose bytes are still where it was read from: a real 0.0 %RH and 0.0 degrees
    // next to a missing %RH and temperature, which the program stored as 0 as well.
    RecordBytes kept = record(March14, 60, 0);
    kept.samples = {{600, 215, 0},    {601, 215, NoReading}, {602, NoReading, 455},
                    {603, 215, 1500}, {604, 1500, 455},      {605, 0, 455}};
    const std::vector<uint8_t> image = buildImage({kept});
    const QString keptFile = dir.filePath("DataSetsTemp.tmp");
    {
        QFile f(keptFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())),
            QCryptographicHash::Sha256)
            .toHex());
    // Its times as this program reads them.
    std::vector<int64_t> t;
    {
        auto scratch = archive::Archive::open(dir.filePath("scratch.sqlite"));
        ASSERT_TRUE(scratch);
        archive::ArchiveFeed(**scratch).importImage(bytes(image), "x", ImportKind::Download, {});
        EXPECT_TRUE((*scratch)->read(**(*scratch)->meterId("file:x"), archive::Beginning,
                                     archive::End, [&](std::span<const Sample> b) {
                                         for (const Sample& x : b)
                                             t.push_back(x.t);
                                         return true;
                                     }));
        ASSERT_EQ(t.size(), 6u);
    }
    const int64_t h = 3'600'000, later = t[0] + 24 * h;
    using archive::RhMissing, archive::RhOver, archive::TempMissing, archive::TempOver;
    const QStringList imports = {
        QStringLiteral("1, 'download', '%1', X'%2', %3, 1, 0, 6, 0, 0")
            .arg(keptFile, sha)
            .arg(image.size()),
        "2, 'collection', '/gone/away.732', X'00', 100, 1, 0, 6, 0, 0",
        "3, 'table', '/gone/away.csv', X'01', 100, 1, 0, 0, 0, 1",
        "4, 'chart', '/gone/away.ghf', X'02', 100, 1, 0, 2, 0, 0",
    };
    const std::vector<OldRow> rows = {
        {1, t[0], 600, 0, 2150, 0},
        {1, t[1], 601, 0, 2150, 0},
        {1, t[2], 602, 455, 0, 0},
        {1, t[3], 603, 1500, 2150, 0},
        {1, t[4], 604, 455, 15000, 0},
        {1, t[5], 605, 455, 0, 0},
        // The bytes gone: the rule.
        {2, later, 700, 0, 2150, 0},
        {2, later + h, 701, 455, 0, 0},
        {2, later + 2 * h, 702, 1500, 2150, 0},
        {2, later + 3 * h, 703, 455, 15000, 0},
        {2, later + 4 * h, 704, 455, 7000, archive::ShownFahrenheit}, // 158 degrees F
        {2, later + 5 * h, 705, 455, 2150, 0},
        // A chart never stored a missing value as 0; its over-range %RH as the number.
        {4, later + 6 * h, 706, 1500, 2150, 0},
        {4, later + 7 * h, 707, 0, 0, 0},
    };
    // The same data set's table said the %RH was missing: a conflict that was none.
    const std::vector<OldRow> conflicts = {{3, later, 700, std::nullopt, 2150, RhMissing}};
    const QString path = dir.filePath("archive.sqlite");
    writeOldArchive(path, imports, rows, conflicts);

    auto opened = archive::Archive::open(path, 300);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    archive::Archive& db = **opened;
    EXPECT_EQ(db.version(), archive::schema::newestVersion());
    std::vector<Sample> got;
    EXPECT_TRUE(db.read(**db.meterId("SN-1"), archive::Beginning, archive::End,
                        [&](std::span<const Sample> b) {
                            got.insert(got.end(), b.begin(), b.end());
                            return true;
                        }));
    struct Want {
        const char* what;
        uint16_t marks;
        int32_t rh, temp; // when not marked
    };
    const Want want[] = {
        {"source: a real 0.0 %RH", 0, 0, 2150},
        {"source: missing %RH", RhMissing, 0, 2150},
        {"source: missing temperature", TempMissing, 455, 0},
        {"source: %RH over range", RhOver, 0, 2150},
        {"source: temperature over range", TempOver, 455, 0},
        {"source: a real 0.0 degrees", 0, 455, 0},
        {"rule: %RH 0", RhMissing, 0, 2150},
        {"rule: temperature 0", TempMissing, 455, 0},
        {"rule: %RH over 100", RhOver, 0, 2150},
        {"rule: temperature over 140 C", TempOver, 455, 0},
        {"rule: temperature over 140 F", TempOver, 455, 0},
        {"rule: a plain reading", 0, 455, 2150},
        {"chart: %RH over 100", RhOver, 0, 2150},
        {"chart: its 0 stays", 0, 0, 0},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        const Want& w = want[i];
        EXPECT_EQ(got[i].flags & ~archive::ShownFahrenheit, w.marks) << w.what;
        if (got[i].hasRh()) {
            EXPECT_EQ(got[i].rh, w.rh) << w.what;
        }
        if (got[i].hasTemp()) {
            EXPECT_EQ(got[i].temp, w.temp) << w.what;
        }
    }
    // The false conflict is gone, and its import counts the reading as present.
    EXPECT_TRUE(db.conflicts()->empty());
    const auto records = db.imports();
    ASSERT_EQ(records->size(), 4u);
    EXPECT_EQ((*records)[2].conflicting, 0);
    EXPECT_EQ((*records)[2].present, 1);
    // The summaries follow their samples.
    EXPECT_EQ(findings(db), QStringList());
}

} // namespace
