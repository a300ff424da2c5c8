// The archive itself: imports merged without duplicates, conflicts kept aside, stand-in keys
// given to meters, the reading queries, and its own check.
#include "ArchiveFixture.h"

#include "archive/ArchiveSchema.h"
#include "archive/Rooms.h"
#include "archive/Sqlite.h"
#include "archive/WallClock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

using namespace archive_test;
using archive::ImportKind;
using archive::ImportOutcome;
using archive::Sample;

namespace {

// The same image goes in three times with the same options; only the first import adds samples,
// and the two later ones report alreadyImported and name the first import as the earlier one.
TEST_F(ArchiveTest, TheSameImageThreeTimesAddsItsSamplesOnce) {
    const std::vector<uint8_t> image = buildImage({record(March14, 60, 120)});
    archive::FeedOptions options = meterOptions("SN-1");
    // The offset is stored on the import record, as checked further down.
    options.clockOffsetMs = -1500; // the meter's clock a second and a half behind
    std::vector<ImportOutcome> outcomes;
    for (int i = 0; i < 3; ++i)
        outcomes.push_back(feed->importImage(bytes(image), QStringLiteral("meter.732"),
                                             ImportKind::Download, options));
    ASSERT_TRUE(outcomes[0].ok()) << outcomes[0].summary().toStdString();
    EXPECT_EQ(outcomes[0].counts.added, 120);
    EXPECT_FALSE(outcomes[0].alreadyImported);
    for (int i : {1, 2}) {
        EXPECT_TRUE(outcomes[size_t(i)].ok());
        EXPECT_TRUE(outcomes[size_t(i)].alreadyImported);
        EXPECT_EQ(outcomes[size_t(i)].earlier.id, outcomes[0].importId);
        EXPECT_TRUE(outcomes[size_t(i)].summary().contains(QStringLiteral("nothing added")));
    }
    // With 120 samples a minute apart, 11:00 to 12:59; the −1500 ms offset does not show in these
    // whole-minute times.
    const std::vector<Sample> s = samplesOf(QStringLiteral("SN-1"));
    ASSERT_EQ(s.size(), 120u);
    // 12:00 in Berlin in March is 11:00 UTC; a sample a minute.
    EXPECT_EQ(s.front().t, utc("2026-03-14T11:00:00Z"));
    EXPECT_EQ(s.back().t, utc("2026-03-14T12:59:00Z"));
    EXPECT_EQ(s.front().co2, 500);
    EXPECT_EQ(s.front().rh, 450);
    EXPECT_EQ(s.front().temp, 2000);
    const auto imports = db->imports();
    ASSERT_EQ(imports->size(), 1u);
    EXPECT_EQ((*imports)[0].clockOffsetMs, -1500);
    // The import records the SHA-256 of the whole image, the bytes by which a repeat is
    // recognised.
    EXPECT_EQ((*imports)[0].sha256,
              QCryptographicHash::hash(QByteArrayView(image.data(), qsizetype(image.size())),
                                       QCryptographicHash::Sha256));
}

// 400,000 rows a minute apart, with CO2 cycling through 400 to 899.
TEST_F(ArchiveTest, ALargeTableAgainIsKnownByItsBytes) {
    // Large enough to be hashed beside its reading the first time.
    QByteArray table = "time,co2\n";
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 400'000; ++i)
        table += start.addSecs(i * 60).toString(Qt::ISODate).toLatin1() + ',' +
                 QByteArray::number(400 + i % 500) + '\n';
    // 8 << 20 is 8,388,608 bytes, so the table is more than 8 MiB.
    ASSERT_GT(table.size(), 8 << 20);
    const ImportOutcome first = importText(table, "big.csv", "SN-1");
    ASSERT_TRUE(first.ok()) << first.summary().toStdString();
    EXPECT_EQ(first.counts.added, 400'000);
    // The same bytes under another file name are still recognised as the first import.
    const ImportOutcome again = importText(table, "big-copy.csv", "SN-1");
    EXPECT_TRUE(again.alreadyImported);
    EXPECT_EQ(again.earlier.id, first.importId);
    // One byte more is other bytes: read, and all there already.
    const ImportOutcome more = importText(table + "\n", "big-more.csv", "SN-1");
    EXPECT_FALSE(more.alreadyImported);
    EXPECT_EQ(more.counts.present, 400'000);
    EXPECT_EQ(more.counts.added, 0);
}

// Deduplication by bytes is per meter: identical images imported for SN-1 and SN-2 each add their
// 100 samples.
TEST_F(ArchiveTest, TheSameBytesOfAnotherMeterAreThatMetersReadings) {
    // Two loggers holding alike data sets give the same bytes: each meter gets its readings.
    const std::vector<uint8_t> image = buildImage({record(March14, 60, 100)});
    const ImportOutcome a = feed->importImage(bytes(image), QStringLiteral("a.732"),
                                              ImportKind::Download, meterOptions("SN-1"));
    const ImportOutcome b = feed->importImage(bytes(image), QStringLiteral("b.732"),
                                              ImportKind::Download, meterOptions("SN-2"));
    // A second import of the same bytes for SN-2 adds nothing.
    const ImportOutcome again = feed->importImage(bytes(image), QStringLiteral("c.732"),
                                                  ImportKind::Download, meterOptions("SN-2"));
    ASSERT_TRUE(a.ok() && b.ok()) << b.summary().toStdString();
    EXPECT_FALSE(b.alreadyImported);
    EXPECT_EQ(b.counts.added, 100);
    EXPECT_EQ(samplesOf(QStringLiteral("SN-1")).size(), 100u);
    EXPECT_EQ(samplesOf(QStringLiteral("SN-2")).size(), 100u);
    // Once more for the second meter: nothing new.
    EXPECT_EQ(again.counts.added, 0);
    EXPECT_EQ(samplesOf(QStringLiteral("SN-2")).size(), 100u);
}

TEST_F(ArchiveTest, TwoOverlappingDownloadsMergeWithoutDuplicates) {
    // The second download holds the first one's samples, more of them, and a new data set.
    const std::vector<uint8_t> first = buildImage({record(March14, 60, 100)});
    // The second image repeats the first record at 150 samples, 50 beyond the first download's
    // 100, and adds a second record of 40 samples.
    const std::vector<uint8_t> second = buildImage(
        {record(March14, 60, 150), record({0x26, 0x03, 0x15, 0x08, 0x00, 0x00}, 30, 40)});
    const ImportOutcome a = feed->importImage(bytes(first), QStringLiteral("a.732"),
                                              ImportKind::Download, meterOptions("SN-1"));
    const ImportOutcome b = feed->importImage(bytes(second), QStringLiteral("b.732"),
                                              ImportKind::Download, meterOptions("SN-1"));
    ASSERT_TRUE(a.ok() && b.ok()) << b.summary().toStdString();
    EXPECT_EQ(a.counts.added, 100);
    // 50 + 40 = 90 added, the first download's 100 present, none conflicting: 190 samples in all.
    EXPECT_EQ(b.counts.added, 50 + 40);
    EXPECT_EQ(b.counts.present, 100);
    EXPECT_EQ(b.counts.conflicting, 0);
    const std::vector<Sample> s = samplesOf(QStringLiteral("SN-1"));
    ASSERT_EQ(s.size(), 190u);
    // Strictly increasing times prove that no timestamp is stored twice.
    for (size_t i = 1; i < s.size(); ++i)
        ASSERT_LT(s[i - 1].t, s[i].t) << i;
    const auto imports = db->imports();
    ASSERT_EQ(imports->size(), 2u);
    // Index 1 is the second download; its first sample is 11:00 UTC, the same start as the first
    // record.
    EXPECT_EQ((*imports)[1].present, 100);
    EXPECT_EQ((*imports)[1].kind, QStringLiteral("download"));
    EXPECT_EQ((*imports)[1].first, utc("2026-03-14T11:00:00Z"));
    // The fixture's findings helper reports nothing after the merge.
    EXPECT_EQ(findings(*db), QStringList());
}

// The two files agree at 10:00, disagree at 10:01 (615 against 999), and only the second has
// 10:02: one added, one present, one in conflict.
TEST_F(ArchiveTest, ADifferentReadingAtTheSameTimeIsKeptAsideNotOverwritten) {
    const QByteArray first = "time,co2,rh,temp\n"
                             "2026-03-14T10:00:00Z,612,45.0,21.5\n"
                             "2026-03-14T10:01:00Z,615,45.1,21.5\n";
    const QByteArray other = "time,co2,rh,temp\n"
                             "2026-03-14T10:00:00Z,612,45.0,21.5\n"
                             "2026-03-14T10:01:00Z,999,45.1,21.5\n"
                             "2026-03-14T10:02:00Z,620,45.2,21.6\n";
    ASSERT_TRUE(importText(first, "one.csv", "SN-1").ok());
    const ImportOutcome b = importText(other, "two.csv", "SN-1");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.counts.added, 1);
    EXPECT_EQ(b.counts.present, 1);
    EXPECT_EQ(b.counts.conflicting, 1);
    EXPECT_TRUE(b.summary().contains(QStringLiteral("1 in conflict")));
    // The archive keeps what it had.
    const std::vector<Sample> s = samplesOf(QStringLiteral("SN-1"));
    ASSERT_EQ(s.size(), 3u);
    // The archived 615 stays; the 999 goes only into the conflict list.
    EXPECT_EQ(s[1].co2, 615);
    auto conflicts = db->conflicts();
    ASSERT_EQ(conflicts->size(), 1u);
    EXPECT_EQ((*conflicts)[0].archived.co2, 615);
    EXPECT_EQ((*conflicts)[0].other.co2, 999);
    EXPECT_EQ((*conflicts)[0].importName, QStringLiteral("two.csv"));
    // The same disagreement again, in other bytes: counted, listed once.
    const ImportOutcome c = importText(other + "\n", "three.csv", "SN-1");
    EXPECT_EQ(c.counts.conflicting, 1);
    EXPECT_EQ(db->conflicts()->size(), 1u);
    // A temperature read back from tenths of a degree Fahrenheit is the same reading.
    ASSERT_TRUE(importText("time,co2,rh,Temperature(°F)\n2026-03-14T10:02:00Z,620,45.2,70.9\n",
                           "f.csv", "SN-1")
                    .counts.present == 1);
}

TEST_F(ArchiveTest, AnImageKeepsCelsiusTheUnitShownAndOverRange) {
    RecordBytes r = record(March14, 2, 3, 500, 1); // shown in Fahrenheit
    r.samples[1].co2 = 50000;                      // above the meter's range
    const std::vector<uint8_t> image = buildImage({r});
    // A Collection import with default options has no serial, so the key is derived from the file
    // name: "f.732" becomes "file:f".
    ASSERT_TRUE(
        feed->importImage(bytes(image), QStringLiteral("f.732"), ImportKind::Collection, {}).ok());
    const std::vector<Sample> s = samplesOf(QStringLiteral("file:f"));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].temp, 2000); // 20.0 degrees Celsius, as the meter measures
    EXPECT_TRUE(s[0].flags & archive::ShownFahrenheit);
    // The over-range sample keeps no CO2 value, only the Co2Over flag, while its humidity is still
    // stored.
    EXPECT_FALSE(s[1].hasCo2());
    EXPECT_TRUE(s[1].flags & archive::Co2Over);
    EXPECT_EQ(s[1].rh, 451);
}

TEST_F(ArchiveTest, AStandInKeyGivenToAMeterTakesItsReadingsAlong) {
    // SN-1 holds 600 at 10:00 and 601 at 10:01.
    ASSERT_TRUE(importText("time,co2\n2026-03-14T10:00:00Z,600\n2026-03-14T10:01:00Z,601\n",
                           "SN-1.csv", "SN-1")
                    .ok());
    // A file without a serial: its own key, from its name.
    const ImportOutcome office = importText("time,co2\n2026-03-14T10:01:00Z,601\n"
                                            "2026-03-14T10:02:00Z,602\n"
                                            "2026-03-14T10:00:00Z,650\n",
                                            "/somewhere/office.csv");
    ASSERT_TRUE(office.ok());
    EXPECT_EQ(office.meterKey, QStringLiteral("file:office"));
    const auto assigned = db->assign(QStringLiteral("file:office"), QStringLiteral("SN-1"));
    ASSERT_TRUE(assigned) << assigned.message().toStdString();
    EXPECT_EQ(assigned->moved, 1);
    EXPECT_EQ(assigned->present, 1);
    EXPECT_EQ(assigned->conflicting, 1);
    EXPECT_EQ(samplesOf(QStringLiteral("SN-1")).size(), 3u);
    // After the assignment both keys resolve to the same meter id, and the office import is now
    // listed under SN-1.
    EXPECT_EQ(*db->meterId(QStringLiteral("file:office")), *db->meterId(QStringLiteral("SN-1")));
    EXPECT_EQ((*db->imports())[1].meter, QStringLiteral("SN-1"));
    // Later files under that key go to the meter.
    const ImportOutcome later =
        importText("time,co2\n2026-03-14T10:03:00Z,603\n", "/elsewhere/office.csv");
    EXPECT_EQ(later.meterKey, QStringLiteral("file:office"));
    EXPECT_EQ(samplesOf(QStringLiteral("SN-1")).size(), 4u);
    // A key assigned to a meter is not listed as a meter of its own; it appears as that meter's
    // alias.
    const auto meters = db->meters();
    ASSERT_EQ(meters->size(), 1u);
    EXPECT_EQ((*meters)[0].aliases, QStringList{QStringLiteral("file:office")});
    // A serial is no stand-in key, and a key is given once: each refusal says its own reason.
    const struct {
        const char *key, *serial, *why;
    } refused[] = {
        {"SN-1", "SN-2", "is a meter's serial string, not a stand-in key"},
        {"file:office", "SN-2", "file:office is assigned to SN-1 already"},
        {"file:nowhere", "SN-2", "the archive holds no meter file:nowhere"},
        {"SN-2", "SN-2", "the archive holds no meter SN-2"},
    };
    // Each refusal must carry its own message and the Failed fault.
    for (const auto& c : refused) {
        const auto done = db->assign(QString::fromLatin1(c.key), QString::fromLatin1(c.serial));
        ASSERT_FALSE(done) << c.key;
        EXPECT_TRUE(done.message().contains(QString::fromUtf8(c.why)))
            << done.message().toStdString();
        EXPECT_EQ(archive::faultOf(done.error()), archive::Fault::Failed) << c.key;
    }
    EXPECT_EQ(findings(*db), QStringList());
}

TEST_F(ArchiveTest, ReadingsAsTheyComeGoIntoOneImport) {
    // startReadings opens one Recording import that each later appendReadings call adds to.
    const core::Result<int64_t> id =
        feed->startReadings(ImportKind::Recording, QStringLiteral("SN-1"), "RealTime");
    ASSERT_TRUE(id);
    std::vector<Sample> batch(5);
    for (size_t i = 0; i < batch.size(); ++i)
        batch[i] = {utc("2026-03-14T10:00:00Z") + int64_t(i) * 1000, 600, 450, 2100, 0};
    EXPECT_EQ(feed->appendReadings(*id, batch).counts.added, 5);
    // The last one again (a recorder resuming after a crash) and a new one.
    const ImportOutcome more =
        feed->appendReadings(*id, std::vector<Sample>{batch.back(), {batch.back().t + 1000}});
    ASSERT_TRUE(more.ok());
    // The counts cover the whole import: 5 earlier plus 1 new makes 6 added, and the repeat counts
    // as present.
    EXPECT_EQ(more.counts.added, 6);
    EXPECT_EQ(more.counts.present, 1);
    ASSERT_EQ(db->imports()->size(), 1u);
    EXPECT_EQ((*db->imports())[0].kind, QStringLiteral("recording"));
    // An id for which no import was started is refused.
    EXPECT_FALSE(feed->appendReadings(*id + 100, batch).ok());
}

// 27 March 23:00 UTC is midnight in Berlin and 30 March 22:00 UTC is midnight on the 31st, so the
// loop writes 71 hourly samples, split 24, 23, 24 over the local days.
TEST_F(ArchiveTest, BucketsAndLocalDays) {
    // A reading every hour from 28 to 30 March in Berlin: the 29th has 23 hours.
    const core::Result<int64_t> id =
        feed->startReadings(ImportKind::Service, QStringLiteral("SN-1"), "serve");
    std::vector<Sample> s;
    for (int64_t t = utc("2026-03-27T23:00:00Z"); t < utc("2026-03-30T22:00:00Z"); t += 3600000) {
        Sample x;
        x.t = t;
        // CO2 is 400 plus ten times the UTC hour: day 0 covers UTC hours 23 and 0 to 22, so its
        // minimum is 400, its maximum 630 and its mean 400 + 10 × 11.5 = 515.
        x.co2 = 400 + int32_t((t / 3600000) % 24) * 10;
        x.rh = 500;
        x.temp = 2000;
        // The one flagged sample falls on the 29th, leaving 22 CO2 values among that day's 23
        // samples.
        if (t == utc("2026-03-29T10:00:00Z")) x.flags = archive::Co2Over;
        s.push_back(x);
    }
    ASSERT_TRUE(feed->appendReadings(*id, s).ok());
    const int64_t meter = **db->meterId(QStringLiteral("SN-1"));
    archive::ZoneClock zone(berlin());
    const auto days = db->dailyMeans(meter, archive::Beginning, archive::End, zone);
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 3u);
    EXPECT_EQ((*days)[0].samples, 24);
    EXPECT_EQ((*days)[1].samples, 23);
    EXPECT_EQ((*days)[1].co2.count, 22); // one over range
    EXPECT_EQ((*days)[2].samples, 24);
    EXPECT_EQ((*days)[0].co2.min, 400);
    EXPECT_EQ((*days)[0].co2.max, 630);
    EXPECT_DOUBLE_EQ((*days)[0].co2.mean, 515.0);
    // The day is counted in days since 1 January 1970 of the local date.
    EXPECT_EQ((*days)[1].day, QDate(1970, 1, 1).daysTo(QDate(2026, 3, 29)));
    // Four buckets of 18 hours each over the three days.
    const auto buckets =
        db->minMax(meter, utc("2026-03-27T23:00:00Z"), utc("2026-03-30T23:00:00Z"), 4);
    ASSERT_TRUE(buckets);
    ASSERT_EQ(buckets->size(), 4u);
    int64_t total = 0;
    for (const archive::Bucket& b : *buckets) {
        total += b.count;
        EXPECT_EQ(b.rhMin, 500);
        EXPECT_EQ(b.rhMax, 500);
    }
    EXPECT_EQ(total, int64_t(s.size()));
    EXPECT_EQ((*buckets)[0].from, utc("2026-03-27T23:00:00Z"));
    EXPECT_EQ((*buckets)[1].from, utc("2026-03-28T17:00:00Z"));
    EXPECT_EQ((*buckets)[0].count, 18);
    EXPECT_EQ((*buckets)[0].co2Min, 400);
    EXPECT_EQ((*buckets)[0].co2Max, 630);
    EXPECT_EQ((*buckets)[3].count, 17); // the range ends an hour after the last reading
    // Short buckets come from the samples themselves; a range off the quarter hours takes the
    // samples at its ends: the same readings either way.
    for (const auto& [start, n] : std::vector<std::pair<int64_t, int>>{
             {utc("2026-03-27T23:00:00Z"), 100}, {utc("2026-03-28T02:07:00Z"), 3}}) {
        const int64_t from = start; // a copy the lambda below can take
        const auto b = db->minMax(meter, from, utc("2026-03-30T23:00:00Z"), n);
        ASSERT_TRUE(b);
        int64_t count = 0, co2 = 0;
        int32_t highest = 0;
        for (const archive::Bucket& x : *b) {
            count += x.count;
            co2 += x.co2Count;
            highest = std::max(highest, x.co2Max);
        }
        EXPECT_EQ(count, int64_t(std::count_if(s.begin(), s.end(),
                                               [&](const Sample& x) { return x.t >= from; })));
        // Both ranges include the flagged sample of 29 March 10:00, so the CO2 count is one less
        // than the sample count.
        EXPECT_EQ(co2, count - 1);
        EXPECT_EQ(highest, 630);
    }
}

// A refusal is told by the call that was refused and by no later one: a look-up that finds
// nothing after it is "none", not the refusal again; and a call that fails always says why.
TEST_F(ArchiveTest, AFailureIsToldByTheCallThatFailedAndNoOther) {
    ASSERT_TRUE(importText("time,co2\n2026-03-14T10:00:00Z,600\n", "a.csv", "SN-1").ok());
    archive::Room lab;
    lab.name = QStringLiteral("Lab");
    lab.schedule = QString::fromLatin1(core::DefaultSchedule);
    // "Lab" is saved once here, so the first case's second save of it must be refused.
    ASSERT_TRUE(archive::saveRoom(*db, lab));
    const struct {
        const char* what;
        std::function<core::Result<void>()> refused;
        const char* why;
    } cases[] = {
        {"a room of a name taken", [&] { return archive::saveRoom(*db, lab); },
         "there is a room \"Lab\" already"},
        {"a meter's serial string assigned",
         [&]() -> core::Result<void> {
             const auto done = db->assign(QStringLiteral("SN-1"), QStringLiteral("SN-2"));
             if (!done) return done.error();
             return {};
         },
         "not a stand-in key"},
        {"more samples after the commit",
         [&]() -> core::Result<void> {
             archive::ImportBatch::Info info;
             info.name = QStringLiteral("late");
             info.meterKey = QStringLiteral("SN-1");
             // A batch committed with nothing in it; the add after the commit is what must be
             // refused.
             auto batch = archive::ImportBatch::begin(*db, info);
             if (!batch) return batch.error();
             if (auto committed = (*batch)->commit(); !committed) return committed;
             return (*batch)->add(Sample{utc("2026-03-14T11:00:00Z"), 600, 450, 2100, 0});
         },
         "the import is over already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Result<void> refused = c.refused();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.message().contains(QString::fromUtf8(c.why)))
            << refused.message().toStdString();
        EXPECT_NE(archive::faultOf(refused.error()), archive::Fault::None);
        // What comes after finds what there is, and nothing it does not find is a failure.
        const auto meter = db->meterId(QStringLiteral("SN-9"));
        ASSERT_TRUE(meter) << meter.message().toStdString();
        EXPECT_FALSE(*meter);
        const auto room = archive::room(*db, QStringLiteral("Hall"));
        ASSERT_TRUE(room) << room.message().toStdString();
        EXPECT_FALSE(*room);
        const auto removed = archive::removeRoom(*db, QStringLiteral("Hall"));
        ASSERT_TRUE(removed) << removed.message().toStdString();
        EXPECT_FALSE(*removed);
        // The refused assignment created no meter; SN-1 is still the only one.
        EXPECT_EQ(db->meters()->size(), 1u);
    }
    EXPECT_EQ(samplesOf(QStringLiteral("SN-1")).size(), 1u); // nothing of the refused went in
    EXPECT_EQ(findings(*db), QStringList());
}

TEST_F(ArchiveTest, TheCheckFindsWhatBreaksTheArchivesRules) {
    // Ten samples a minute apart; the check finds nothing before the raw edits.
    const std::vector<uint8_t> image = buildImage({record(March14, 60, 10)});
    ASSERT_TRUE(feed->importImage(bytes(image), QStringLiteral("a.732"), ImportKind::Download,
                                  meterOptions("SN-1"))
                    .ok());
    ASSERT_EQ(findings(*db), QStringList());
    // Another program writes into it behind the archive's back.
    sqlite3* raw = db->handle();
    // The earliest sample's CO2 is cleared directly in SQL, bypassing the archive's own writes.
    ASSERT_EQ(archive::sql::exec(raw, "UPDATE samples SET co2 = NULL WHERE t = (SELECT min(t) "
                                      "FROM samples)"),
              SQLITE_OK);
    // Every import row now claims 11 added samples, against the 10 the archive holds.
    ASSERT_EQ(archive::sql::exec(raw, "UPDATE imports SET added = 11"), SQLITE_OK);
    const auto findings = db->check();
    ASSERT_TRUE(findings);
    const QString text = findings->join('\n');
    // The two edits yield three findings: the sample's values, a quarter-hour summary that no
    // longer matches, and the import's added count.
    EXPECT_EQ(findings->size(), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1 samples whose values")));
    EXPECT_TRUE(text.contains(QStringLiteral("1 quarter-hour summaries disagree")));
    EXPECT_TRUE(text.contains(QStringLiteral("added 11 samples, the archive holds 10")));
}

TEST(ArchiveFiles, ANewArchiveIsTheUsersAlone) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("share/Q7320"));
    // Opening a path whose folders do not exist yet creates them.
    auto opened = archive::Archive::open(folder + QStringLiteral("/archive.sqlite"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    const std::unique_ptr<archive::Archive> db = std::move(*opened);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits: the folder is open to its owner alone, and
    // so is the file below.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(
        ::stat(QFile::encodeName(folder + QStringLiteral("/archive.sqlite")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A new archive starts at the newest schema version.
    EXPECT_EQ(db->version(), archive::schema::newestVersion());
}

} // namespace
