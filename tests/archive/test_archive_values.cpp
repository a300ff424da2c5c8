// What every path into the archive makes of a %RH or temperature that is missing or over range:
// the archive gives it back marked, never as 0 or as the number the meter could not vouch for.
#include "ArchiveFixture.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveRange.h"
#include "archive/WallClock.h"
#include "core/ChartState.h"
#include "files/GraphFile.h"
#include "history/RecordingSamples.h"
#include "live/LiveReading.h"
#include "live/Readout.h"
#include "realtime/RealTimeCore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace archive_test;
using archive::ImportKind;
using archive::ImportOutcome;
using archive::Sample;

namespace {

// One row of each path's input and the marks it must come back with; `whole` the quantities
// that must keep their value (CO2 always).
struct Expect {
    const char* what;
    uint16_t marks;
    bool rh, temp;
};
// Rows 0..4 of every path: a plain reading, then the four hard ones.
const Expect Rows[] = {
    {"plain reading", 0, true, true},
    {"missing %RH", archive::RhMissing, false, true},
    {"missing temperature", archive::TempMissing, true, false},
    {"%RH over range", archive::RhOver, false, true},
    {"temperature over range", archive::TempOver, true, false},
};

void expectMarked(const std::vector<Sample>& got, const char* path, const Expect* rows = Rows,
                  size_t n = std::size(Rows)) {
    ASSERT_EQ(got.size(), n) << path;
    for (size_t i = 0; i < n; ++i) {
        const Expect& e = rows[i];
        const Sample& s = got[i];
        const std::string what = std::string(path) + ": " + e.what;
        constexpr uint16_t Marks = archive::AllFlags & ~archive::ShownFahrenheit;
        EXPECT_EQ(s.flags & Marks, e.marks) << what;
        EXPECT_TRUE(s.hasCo2()) << what;
        EXPECT_EQ(s.hasRh(), e.rh) << what;
        EXPECT_EQ(s.hasTemp(), e.temp) << what;
        // A value kept is the reading, never a stand-in 0.
        if (s.hasRh()) {
            EXPECT_GT(s.rh, 0) << what;
        }
        if (s.hasTemp()) {
            EXPECT_GT(s.temp, 0) << what;
        }
    }
}

// A logger record of the five rows, one a minute: raw %RH and temperature in tenths.
RecordBytes hardRecord(uint8_t unit, uint16_t tempOver) {
    RecordBytes r = record(March14, 60, 0, 500, unit);
    r.samples = {{600, 215, 455},
                 {601, 215, NoReading},
                 {602, NoReading, 455},
                 {603, 215, 1500},      // 150.0 %RH
                 {604, tempOver, 455}}; // above what the texts show as a reading
    return r;
}

TEST_F(ArchiveTest, ALoggerMemoryKeepsMissingAndOverRangeMarked) {
    // Celsius: 150.0 degrees is over range; Fahrenheit: 70.0 C shows as 158.0 F, over 140.
    const std::vector<uint8_t> image = buildImage({hardRecord(0, 1500)});
    ASSERT_TRUE(
        feed->importImage(bytes(image), "c.732", ImportKind::Download, meterOptions("SN-C")).ok());
    expectMarked(samplesOf("SN-C"), "download, Celsius");
    const std::vector<uint8_t> f = buildImage({hardRecord(1, 700)});
    ASSERT_TRUE(
        feed->importImage(bytes(f), "f.732", ImportKind::Collection, meterOptions("SN-F")).ok());
    expectMarked(samplesOf("SN-F"), "collection, Fahrenheit");

    // What the History window and the reports read: no 0 %RH among the summaries.
    const auto id = db->meterId("SN-C");
    ASSERT_TRUE(id && *id);
    archive::ZoneClock zone(berlin());
    const auto days = db->dailyMeans(**id, archive::Beginning, archive::End, zone);
    ASSERT_TRUE(days && days->size() == 1);
    EXPECT_EQ(days->front().rh.count, 3);
    EXPECT_EQ(days->front().rh.min, 455);
    EXPECT_EQ(findings(*db), QStringList());
}

TEST_F(ArchiveTest, AChartKeepsMissingAndOverRangeMarked) {
    chart::ChartState c;
    c.subsets = 3;
    c.subsetStyles.resize(3);
    // The rows, then the recording's own over-range value (90000) for both quantities.
    const float rh[] = {45.5f, chart::NullValue, 45.5f, 150.0f, 45.5f, 90000.0f, 45.5f};
    const float temp[] = {21.5f, 21.5f, chart::NullValue, 21.5f, 150.0f, 21.5f, 90000.0f};
    c.points = int32_t(std::size(rh));
    c.x.resize(size_t(3 * c.points));
    c.y.resize(size_t(3 * c.points));
    for (int32_t p = 0; p < c.points; ++p) {
        for (int s = 0; s < 3; ++s)
            c.x[size_t(s * c.points + p)] = 46095.5 + p / 1440.0; // 2026-03-14 12:00, a minute on
        c.y[size_t(p)] = 600.0f + float(p);
        c.y[size_t(c.points + p)] = rh[p];
        c.y[size_t(2 * c.points + p)] = temp[p];
    }
    const QString file = dir.filePath("hard.ghf");
    ASSERT_TRUE(GraphFile::write(file, chart::encodeChartState(c)).ok());
    ASSERT_TRUE(feed->importFile(file, meterOptions("SN-G")).ok());
    const Expect rows[] = {
        Rows[0],
        Rows[1],
        Rows[2],
        Rows[3],
        Rows[4],
        {"%RH at the recording's over-range value", archive::RhOver, false, true},
        {"temperature at the recording's over-range value", archive::TempOver, true, false}};
    expectMarked(samplesOf("SN-G"), "chart", rows, std::size(rows));
}

TEST_F(ArchiveTest, ATableKeepsMissingAndOverRangeMarked) {
    const QByteArray table = "time,co2,rh,temp\n"
                             "2026-03-14T11:00:00Z,600,45.5,21.5\n"
                             "2026-03-14T11:01:00Z,601,----,21.5\n"
                             "2026-03-14T11:02:00Z,602,45.5,----\n"
                             "2026-03-14T11:03:00Z,603, OL,21.5\n"
                             "2026-03-14T11:04:00Z,604,45.5,150.0\n"
                             "2026-03-14T11:05:00Z,605,OL,21.5\n"
                             "2026-03-14T11:06:00Z,606,-OL,21.5\n"
                             "2026-03-14T11:07:00Z,607,150.0,21.5\n";
    const ImportOutcome out = importText(table, "hard.csv", "SN-T");
    ASSERT_TRUE(out.ok()) << out.summary().toStdString();
    // A temperature above the meter's range is over range; a %RH above 100 is no reading at all
    // (the meter writes OL for it), so its row is left out.
    EXPECT_EQ(out.table.unreadable, 1);
    EXPECT_EQ(out.table.unreadableLines, std::vector<int64_t>{9});
    const Expect rows[] = {Rows[0],
                           Rows[1],
                           Rows[2],
                           Rows[3],
                           Rows[4],
                           {"%RH written OL", archive::RhOver, false, true},
                           {"%RH written -OL", archive::RhOver, false, true}};
    expectMarked(samplesOf("SN-T"), "table", rows, std::size(rows));
}

TEST_F(ArchiveTest, TheRecordingKeepsMissingAndOverRangeMarked) {
    archive::ZoneClock zone(berlin());
    const double t0 = 46095.5; // 2026-03-14 12:00 local
    const RealTime::Sample in[] = {
        {t0, 600, 45.5f, 21.5f, 0},
        {t0 + 1 / 1440.0, 601, 0, 21.5f, NoRhReading},
        {t0 + 2 / 1440.0, 602, 45.5f, 0, NoTempReading},
        {t0 + 3 / 1440.0, 603, NoValue, 21.5f, RealTime::RhOver},
        {t0 + 4 / 1440.0, 604, 45.5f, NoValue, RealTime::TempOver},
    };
    std::vector<Sample> samples;
    for (const RealTime::Sample& s : in)
        samples.push_back(history::archiveSample(s, false, zone));
    const core::Result<int64_t> id = feed->startReadings(ImportKind::Recording, "SN-R", "rec");
    ASSERT_TRUE(id);
    ASSERT_TRUE(feed->appendReadings(*id, samples).ok());
    expectMarked(samplesOf("SN-R"), "recording");
}

// The same data set as a download and as the table the program writes of it: the same readings.
TEST_F(ArchiveTest, ADownloadAndItsTableAgreeOnMissingAndOverRange) {
    const std::vector<uint8_t> image = buildImage({hardRecord(0, 1500)});
    ASSERT_TRUE(
        feed->importImage(bytes(image), "d.732", ImportKind::Download, meterOptions("SN-1")).ok());
    const QByteArray table = "time,co2,rh,temp\n"
                             "2026-03-14T11:00:00Z,600,45.5,21.5\n"
                             "2026-03-14T11:01:00Z,601,----,21.5\n"
                             "2026-03-14T11:02:00Z,602,45.5,----\n"
                             "2026-03-14T11:03:00Z,603, OL,21.5\n"
                             "2026-03-14T11:04:00Z,604,45.5, OL\n";
    const ImportOutcome again = importText(table, "d.csv", "SN-1");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.counts.present, 5);
    EXPECT_EQ(again.counts.conflicting, 0);
}

// ---- data sets whose record holds no valid start date -----------------------------------

TEST_F(ArchiveTest, ADataSetWithoutAValidStartDateIsLeftOutSayingWhy) {
    const RecordBytes good = record(March14, 60, 3);
    const RecordBytes month13 = record({0x26, 0x13, 0x14, 0x12, 0x00, 0x00}, 60, 4, 700);
    const RecordBytes notDigits = record({0x26, 0x03, 0x1A, 0x12, 0x00, 0x00}, 60, 5, 800);
    // The same data sets in two downloads, read at two times: their readings once, the sets
    // without a date not at all, and the outcome says why.
    const QDateTime times[] = {QDateTime(QDate(2026, 5, 1), QTime(10, 0)),
                               QDateTime(QDate(2026, 5, 2), QTime(11, 30))};
    const std::vector<uint8_t> images[] = {buildImage({good, month13, notDigits}),
                                           buildImage({good, month13, notDigits, good})};
    for (int i = 0; i < 2; ++i) {
        const ImportOutcome out =
            feed->importImage(bytes(images[i]), QStringLiteral("DataSetsTemp.tmp"),
                              ImportKind::Download, meterOptions("SN-1"), times[i]);
        ASSERT_TRUE(out.ok()) << out.summary().toStdString();
        EXPECT_TRUE(out.summary().contains(
            "data sets 2, 3 left out (their records hold no valid start date"))
            << out.summary().toStdString();
    }
    EXPECT_EQ(samplesOf("SN-1").size(), 3u);
}

} // namespace

// archive export's JSON speaks the program's one JSON vocabulary (the live command's, the
// service's): "humidity", a number or null, and the range flags beside; never a mark written
// as a string where a number goes.
TEST_F(ArchiveTest, TheJsonExportSaysMissingAndOverRangeAsNullAndFlags) {
    using namespace archive;
    const int64_t t0 = utc("2026-03-14T11:00:00Z");
    const struct {
        const char* what;
        Sample sample;
        QJsonValue co2, humidity, temperature;
        bool co2Over, humidityOver, temperatureOver, temperatureUnder;
        const char* unit;
    } rows[] = {
        {"plain", {t0, 612, 458, 2135, 0}, 612, 45.8, 21.35, false, false, false, false, "C"},
        {"shown in Fahrenheit",
         {t0 + 60000, 613, 458, 2135, ShownFahrenheit},
         613,
         45.8,
         21.35,
         false,
         false,
         false,
         false,
         "F"},
        {"CO2 over range",
         {t0 + 120000, 0, 458, 2135, Co2Over},
         QJsonValue(),
         45.8,
         21.35,
         true,
         false,
         false,
         false,
         "C"},
        {"CO2 missing",
         {t0 + 180000, 0, 458, 2135, Co2Missing},
         QJsonValue(),
         45.8,
         21.35,
         false,
         false,
         false,
         false,
         "C"},
        {"%RH over range",
         {t0 + 240000, 614, 0, 2135, RhOver},
         614,
         QJsonValue(),
         21.35,
         false,
         true,
         false,
         false,
         "C"},
        {"%RH missing",
         {t0 + 300000, 615, 0, 2135, RhMissing},
         615,
         QJsonValue(),
         21.35,
         false,
         false,
         false,
         false,
         "C"},
        {"temperature over range",
         {t0 + 360000, 616, 458, 0, TempOver},
         616,
         45.8,
         QJsonValue(),
         false,
         false,
         true,
         false,
         "C"},
        {"temperature under range",
         {t0 + 420000, 617, 458, 0, TempUnder},
         617,
         45.8,
         QJsonValue(),
         false,
         false,
         false,
         true,
         "C"},
        {"temperature missing",
         {t0 + 480000, 618, 458, 0, TempMissing},
         618,
         45.8,
         QJsonValue(),
         false,
         false,
         false,
         false,
         "C"},
    };
    std::vector<Sample> samples;
    for (const auto& r : rows)
        samples.push_back(r.sample);
    const core::Result<int64_t> id = feed->startReadings(ImportKind::Service, "SN-J", "serve");
    ASSERT_TRUE(id);
    ASSERT_TRUE(feed->appendReadings(*id, samples).ok());

    ZoneClock zone(berlin());
    std::string text;
    const core::Result<ExportDone> done =
        exportSamples(*db, **db->meterId("SN-J"), "SN-J", TimeRange{Beginning, End},
                      ExportFormat::Json, false, zone, [&](std::string_view bytes) {
                          text += bytes;
                          return true;
                      });
    ASSERT_TRUE(done && done->ok()) << (done ? QString() : done.message()).toStdString();
    QJsonParseError error{};
    const QJsonArray got = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    ASSERT_EQ(got.size(), qsizetype(std::size(rows))) << text;

    // The keys of a live reading's JSON, and the unit the meter showed (as sets and info say it).
    QStringList keys = readingJson(Readout{}, QDateTime::currentDateTime()).keys();
    keys << QStringLiteral("unit");
    keys.sort();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const QJsonObject o = got[qsizetype(i)].toObject();
        QStringList have = o.keys();
        have.sort();
        EXPECT_EQ(have, keys) << r.what;
        EXPECT_EQ(o["co2"], r.co2) << r.what;
        EXPECT_EQ(o["humidity"], r.humidity) << r.what;
        EXPECT_EQ(o["temperature"], r.temperature) << r.what;
        EXPECT_EQ(o["co2_over_range"], r.co2Over) << r.what;
        EXPECT_EQ(o["humidity_over_range"], r.humidityOver) << r.what;
        EXPECT_EQ(o["temperature_over_range"], r.temperatureOver) << r.what;
        EXPECT_EQ(o["temperature_under_range"], r.temperatureUnder) << r.what;
        EXPECT_EQ(o["unit"], QLatin1String(r.unit)) << r.what;
    }
    EXPECT_EQ(got[0].toObject()["time"], "2026-03-14T12:00:00+01:00");
}
