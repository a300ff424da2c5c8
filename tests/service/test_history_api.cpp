// `q7320 serve --archive` as a whole process: readings going into the archive (two services on
// one file, and one whose archive cannot be opened), and the history API over a fixture archive
// (a table of ranges, bad parameters, the buckets' extremes, the CSV against archive export,
// the PDF report, basic authentication, the page without its chart library).
#include "ServiceProcess.h"

#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <random>

using namespace service_test;
using namespace archive;

namespace {

// The parts of one HTTP answer that the tests check. header() looks up the name in headers byte
// for byte, so it must be spelled as the server sent it. A missing header comes back as the empty
// QByteArray that QMap::value returns.
struct Got {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray header(const char* name) const { return headers.value(name); }
    QMap<QByteArray, QByteArray> headers;
};

// A GET with an optional Authorization header, waiting at most 20 seconds (a report takes a
// few).
Got get(const QString& url, const QByteArray& authorization = {}) {
    // Each call builds its own manager and a nested event loop, which quits when the reply
    // finishes or after 20 seconds, whichever comes first. A timeout does not fail anything here:
    // the status and body are whatever had arrived, which is 0 and empty when nothing had. The
    // callers' status checks catch it.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // An empty value sends no Authorization header at all. This is how the authentication test
    // asks without credentials.
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    QNetworkReply* r = manager.get(request);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Got g;
    g.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    g.body = r->readAll();
    g.contentType = r->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Every raw header is copied. If a name came twice, the later pair overwrites the earlier one
    // in the map.
    for (const auto& [name, value] : r->rawHeaderPairs())
        g.headers[name] = value;
    // abort stops a transfer that is still running after the timeout, before the manager leaves
    // scope. For a finished reply, the body has already been read above.
    r->abort();
    r->deleteLater();
    return g;
}

// A body that is not a JSON object gives an empty QJsonObject. Its lookups are undefined values
// that read as 0 or an empty string, so a wrong answer fails the expectations instead of crashing.
QJsonObject object(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// Qt::ISODate takes the offset from the text. Every call in this file ends in Z, so the results
// are UTC instants whatever the test process's own time zone is.
int64_t utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// The step between generated samples. An hour holds 60 of them, so each two-hour stretch below
// gives 120.
constexpr int64_t MinuteMs = 60'000;

// Minute samples of [from, to) with values that wander, the same for the same seed.
std::vector<Sample> minutes(int64_t from, int64_t to, unsigned seed) {
    // The C++ standard fixes std::mt19937's sequence, so a seed yields the same values on every
    // run and platform. Each minute draws co2, then rh, then temp: co2 lands in 400 to 1999, rh in
    // 200 to 799 and temp in 1500 to 2699. The API shows rh divided by 10 and temp divided by 100,
    // so 455 reads as 45.5 and 2225 as 22.25. The range is half-open: 00:00 to 02:00 ends with a
    // sample at 01:59.
    std::mt19937 random(seed);
    std::vector<Sample> out;
    for (int64_t t = from; t < to; t += MinuteMs) {
        Sample x;
        x.t = t;
        x.co2 = 400 + int32_t(random() % 1600);
        x.rh = 200 + int32_t(random() % 600);
        x.temp = 1500 + int32_t(random() % 1200);
        out.push_back(x);
    }
    return out;
}

// Stores the samples under the meter as one committed import of kind Table, named after the meter.
// A failed ASSERT here returns from put only, so the caller carries on after the failure is
// recorded.
void put(Archive& db, const QString& meter, const std::vector<Sample>& samples) {
    ImportBatch::Info info;
    info.kind = ImportKind::Table;
    info.name = meter + QStringLiteral(".csv");
    info.meterKey = meter;
    auto batch = ImportBatch::begin(db, info);
    ASSERT_TRUE(batch) << batch.message().toStdString();
    const core::Result<void> added = (*batch)->add(samples);
    ASSERT_TRUE(added) << added.message().toStdString();
    const core::Result<void> committed = (*batch)->commit();
    ASSERT_TRUE(committed) << committed.message().toStdString();
}

// SetUpTestSuite builds the archive once, and every test of the suite reads it. SetUp starts a
// fresh `q7320 serve` on it for each test, and the Serve member's destructor kills that process
// when the test ends. The archive holds ONE-1 with one sample at 12:00 UTC, GAP-1 with 240 samples
// around a silence from 02:00 to 04:00 UTC, the room Lab, and DST-1 spanning Berlin's spring
// change.
class HistoryApi : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static and on the heap so the folder outlives each test. Deleting it in
        // TearDownTestSuite removes the folder and the archive inside it.
        dir = new QTemporaryDir;
        path = dir->filePath(QStringLiteral("fixture.sqlite"));
        auto opened = Archive::open(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        // This Archive object is destroyed at the end of the function, before any test's service
        // opens the same file.
        std::unique_ptr<Archive> db = std::move(*opened);
        // The raw values 700, 455 and 2225. The series test expects them back as 700, 45.5 and
        // 22.25.
        Sample one;
        one.t = utc("2026-06-01T12:00:00Z");
        one.co2 = 700;
        one.rh = 455;
        one.temp = 2225;
        put(*db, QStringLiteral("ONE-1"), {one});
        // Seed 1 covers 00:00 to 02:00 UTC and seed 2 covers 04:00 to 06:00, 120 samples each. gap
        // keeps all 240, so tests can work out the expected buckets and statistics from the very
        // readings stored.
        gap = minutes(utc("2026-06-01T00:00:00Z"), utc("2026-06-01T02:00:00Z"), 1);
        const auto after = minutes(utc("2026-06-01T04:00:00Z"), utc("2026-06-01T06:00:00Z"), 2);
        gap.insert(gap.end(), after.begin(), after.end());
        put(*db, QStringLiteral("GAP-1"), gap);
        // The lab: GAP-1 until 05:00, then ONE-1.
        Room lab;
        lab.name = QStringLiteral("Lab");
        // Each entry gives a serial and the span during which it belongs to the room. The two
        // spans meet at 05:00. The room tests expect GAP-1's samples only before 05:00 and ONE-1's
        // from then on.
        lab.meters = {{QStringLiteral("GAP-1"), Beginning, utc("2026-06-01T05:00:00Z")},
                      {QStringLiteral("ONE-1"), utc("2026-06-01T05:00:00Z"), End}};
        const core::Result<void> saved = saveRoom(*db, lab);
        ASSERT_TRUE(saved) << saved.message().toStdString();
        // Berlin's clocks go from 02:00 to 03:00 on 2026-03-29 (01:00 UTC).
        put(*db, QStringLiteral("DST-1"),
            minutes(utc("2026-03-28T22:00:00Z"), utc("2026-03-29T04:00:00Z"), 3));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // TZ=Europe/Berlin is set only in the child's environment. Dates without an offset in the
    // queries therefore mean Berlin local time, and answers carry +01:00 or +02:00. The virtual
    // meter gives the service a live meter beside the archived ones. A fatal failure here keeps
    // the test body from running.
    void SetUp() override {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:1"),
                                 QStringLiteral("--archive"), path},
                                env))
            << serve.err.toStdString();
    }
    // Like Serve::url, but it takes a QString, so queries can be built at run time.
    QString api(const QString& pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serve.port).arg(pathAndQuery);
    }

    static QTemporaryDir* dir;
    static QString path;
    // The GAP-1 samples exactly as stored, kept for computing expected values.
    static std::vector<Sample> gap;
    Serve serve;
};
// Static data members declared in the class need these definitions at namespace scope.
QTemporaryDir* HistoryApi::dir = nullptr;
QString HistoryApi::path;
std::vector<Sample> HistoryApi::gap;

TEST_F(HistoryApi, SeriesOverATableOfRanges) {
    // Each row is one query, with the number of buckets and samples the answer must hold and the
    // from and to it must report. Both ends come back in Berlin time, and to is the instant after
    // the last second asked: 12:59:59Z is answered as 15:00:00+02:00. A bare date at both ends
    // means that whole local day, so 2026-07-01 runs from 00:00+02:00 to the next midnight.
    struct Case {
        const char* name;
        const char* query;
        int buckets;
        int samples;
        const char* from; // as the answer gives it
        const char* to;
    } const cases[] = {
        {"empty", "meter=GAP-1&from=2026-07-01&to=2026-07-01", 0, 0, "2026-07-01T00:00:00+02:00",
         "2026-07-02T00:00:00+02:00"},
        {"one sample", "meter=ONE-1&from=2026-06-01T11:00:00Z&to=2026-06-01T12:59:59Z&points=10", 1,
         1, "2026-06-01T13:00:00+02:00", "2026-06-01T15:00:00+02:00"},
        // 30-minute buckets: four before the gap, none in it, four after.
        {"gap", "meter=GAP-1&from=2026-06-01T00:00:00Z&to=2026-06-01T05:59:59Z&points=12", 8, 240,
         "2026-06-01T02:00:00+02:00", "2026-06-01T08:00:00+02:00"},
        // Two-hour buckets, made of quarter hours: the gap's bucket is left out.
        {"gap, long buckets",
         "meter=GAP-1&from=2026-05-31T20:00:00Z&to=2026-06-01T15:59:59Z"
         "&points=10",
         2, 240, "2026-05-31T22:00:00+02:00", "2026-06-01T18:00:00+02:00"},
        // Midnight to 05:00 local that night is four hours: the clocks skip one.
        {"across the spring change",
         "meter=DST-1&from=2026-03-29T00:00&to=2026-03-29T04:59&points=240", 240, 240,
         "2026-03-29T00:00:00+01:00", "2026-03-29T05:00:00+02:00"},
    };
    // Each row gets its own SCOPED_TRACE, so failures name it. The ASSERT on status ends the whole
    // test at the first row that is not 200, since it returns from the test body and not just from
    // the loop. The content type must be exactly application/json, with no charset parameter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Got g = get(api(QStringLiteral("/api/series?") + QLatin1String(c.query)));
        ASSERT_EQ(g.status, 200) << g.body.toStdString();
        EXPECT_EQ(g.contentType, "application/json");
        const QJsonObject o = object(g.body);
        EXPECT_EQ(o[QStringLiteral("buckets")].toArray().size(), c.buckets);
        EXPECT_EQ(o[QStringLiteral("samples")].toInt(), c.samples);
        EXPECT_EQ(o[QStringLiteral("from")].toString(), QLatin1String(c.from));
        EXPECT_EQ(o[QStringLiteral("to")].toString(), QLatin1String(c.to));
    }
    // The single sample, in the units shown.
    const QJsonArray one =
        object(get(api(QStringLiteral("/api/series?meter=ONE-1&from=2026-06-01&to=2026-06-01")))
                   .body)[QStringLiteral("buckets")]
            .toArray()[0]
            .toArray();
    // Local midnight to midnight in 1000 buckets of 86.4 s: the sample's bucket starts at or
    // before it.
    const int64_t day = utc("2026-05-31T22:00:00Z"), span = 86'400'000;
    // The day starts at Berlin midnight, 2026-05-31T22:00Z, and its 86,400,000 ms are split into
    // 1000 buckets. The sample at 12:00Z lies 50,400,000 ms in, so k = 50,400,000 × 1000 /
    // 86,400,000 = 583 after truncation. The bucket then starts at day + 86,400,000 × 583 / 1000 =
    // day + 50,371,200 ms. Multiplying before dividing keeps the 86.4 s width from being truncated
    // to 86 s.
    const int64_t k = (utc("2026-06-01T12:00:00Z") - day) * 1000 / span;
    // The columns are the start in ms and the sample count, then the minimum and maximum of co2,
    // humidity and temperature in the units shown.
    EXPECT_EQ(one,
              (QJsonArray{double(day + span * k / 1000), 1, 700, 700, 45.5, 45.5, 22.25, 22.25}));
    // No bucket lies wholly inside the gap (02:00 to 04:00 UTC).
    for (const char* points : {"12", "10", "100"}) {
        // With 12 points, the 30-minute buckets line up with 02:00 and 04:00. With 10 points the
        // buckets are 36 minutes long, so the one from 02:24 to 03:00 would lie wholly in the
        // silence. With 100 points they are 3.6 minutes, so many would. Any such bucket must be
        // missing from the answer.
        const QJsonObject o =
            object(get(api(QStringLiteral("/api/series?meter=GAP-1&from=2026-06-01T00:00:00Z"
                                          "&to=2026-06-01T05:59:59Z&points=") +
                           QLatin1String(points)))
                       .body);
        // The width is taken from the answer itself rather than recomputed as six hours divided by
        // points.
        const int64_t width = int64_t(o[QStringLiteral("bucketMs")].toDouble());
        for (const QJsonValue& v : o[QStringLiteral("buckets")].toArray()) {
            const int64_t t = int64_t(v.toArray()[0].toDouble());
            EXPECT_FALSE(t >= utc("2026-06-01T02:00:00Z") &&
                         t + width <= utc("2026-06-01T04:00:00Z"))
                << points << " points: a bucket at " << t;
        }
    }
}

// The test splits the range into points equal buckets itself and folds each stored sample into its
// bucket. The answer must then hold exactly those buckets, with the same counts and extremes. to
// is 06:00 rather than the query's 05:59:59 because the answer treats the last second as reaching
// the next one, as the gap row of the previous test shows.
TEST_F(HistoryApi, EveryBucketKeepsItsExtremes) {
    const int64_t from = utc("2026-06-01T00:00:00Z"), to = utc("2026-06-01T06:00:00Z");
    for (const int points : {10, 37, 500}) {
        SCOPED_TRACE(points);
        const QJsonObject o =
            object(get(api(QStringLiteral("/api/series?meter=GAP-1&from=2026-06-01T00:00:00Z&to="
                                          "2026-06-01T05:59:59Z&points=%1")
                               .arg(points)))
                       .body);
        const QJsonArray buckets = o[QStringLiteral("buckets")].toArray();
        ASSERT_LE(buckets.size(), points);
        // Each sample's bucket, as the range cut into `points` equal times.
        std::map<int64_t, std::array<int32_t, 6>> expected; // by bucket start
        std::map<int64_t, int> counts;
        for (const Sample& x : gap) {
            // For 37 points, a sample at 01:00 has k = 3,600,000 × 37 / 21,600,000 = 6. Its bucket
            // therefore starts at 00:00 + 21,600,000 × 6 / 37 = 3,502,702 ms, about 00:58:22.7.
            const int64_t k = (x.t - from) * points / (to - from);
            int64_t start = from + (to - from) * k / points;
            // Buckets of an hour or more take whole quarter hours, by the quarter's start.
            if ((to - from) / points >= 3'600'000) {
                const int64_t q = x.t - x.t % 900'000;
                start = from + (to - from) * ((q - from) * points / (to - from)) / points;
            }
            // The first sample of a bucket seeds every minimum and maximum, and folding it in
            // again on the next line changes nothing. The six entries follow the answer's columns
            // 2 to 7.
            auto [it, fresh] = expected.try_emplace(
                start, std::array<int32_t, 6>{x.co2, x.co2, x.rh, x.rh, x.temp, x.temp});
            auto& e = it->second;
            e = {std::min(e[0], x.co2), std::max(e[1], x.co2),  std::min(e[2], x.rh),
                 std::max(e[3], x.rh),  std::min(e[4], x.temp), std::max(e[5], x.temp)};
            ++counts[start];
        }
        // Only buckets that hold samples are counted here. The answer must therefore leave out
        // empty buckets, such as those inside the silence.
        ASSERT_EQ(size_t(buckets.size()), expected.size());
        for (const QJsonValue& v : buckets) {
            const QJsonArray b = v.toArray();
            const int64_t start = int64_t(b[0].toDouble());
            // Checked before the lookup below, because std::map's operator[] would otherwise
            // insert a zeroed entry for an unknown start.
            ASSERT_TRUE(expected.count(start)) << start;
            const auto& e = expected[start];
            EXPECT_EQ(b[1].toInt(), counts[start]);
            // CO2 values are whole numbers and compare exactly. Humidity and temperature are
            // divided by 10 and 100, so they are compared within a few ULPs by EXPECT_DOUBLE_EQ.
            EXPECT_EQ(b[2].toDouble(), e[0]);
            EXPECT_EQ(b[3].toDouble(), e[1]);
            EXPECT_DOUBLE_EQ(b[4].toDouble(), e[2] / 10.0);
            EXPECT_DOUBLE_EQ(b[5].toDouble(), e[3] / 10.0);
            EXPECT_DOUBLE_EQ(b[6].toDouble(), e[4] / 100.0);
            EXPECT_DOUBLE_EQ(b[7].toDouble(), e[5] / 100.0);
        }
    }
    // The range's statistics hold every sample.
    const QJsonObject stats = object(
        get(api(QStringLiteral("/api/stats?meter=GAP-1&from=2026-06-01&to=2026-06-01"))).body);
    // from=to=2026-06-01 covers that whole Berlin day, 2026-05-31T22:00Z to 2026-06-01T22:00Z,
    // which holds all 240 GAP-1 samples.
    EXPECT_EQ(stats[QStringLiteral("samples")].toInt(), 240);
    double sum = 0;
    // Extreme starting values that the first sample replaces.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const Sample& x : gap) {
        sum += x.co2;
        lo = std::min(lo, x.co2);
        hi = std::max(hi, x.co2);
    }
    const QJsonObject co2 = stats[QStringLiteral("co2")].toObject();
    EXPECT_EQ(co2[QStringLiteral("min")].toInt(), lo);
    EXPECT_EQ(co2[QStringLiteral("max")].toInt(), hi);
    // The server's mean may differ from this sum in the last bits, hence the tolerance.
    EXPECT_NEAR(co2[QStringLiteral("mean")].toDouble(), sum / double(gap.size()), 1e-9);
}

// /api/rooms must list Lab alone, with GAP-1 first and ONE-1 second.
TEST_F(HistoryApi, ARoomIsEachOfItsMetersForItsTimeInTheRoom) {
    const Got list = get(api(QStringLiteral("/api/rooms")));
    ASSERT_EQ(list.status, 200) << list.body.data();
    EXPECT_EQ(list.contentType, "application/json");
    const QJsonArray rooms = object(list.body)[QStringLiteral("rooms")].toArray();
    ASSERT_EQ(rooms.size(), 1);
    const QJsonObject lab = rooms[0].toObject();
    EXPECT_EQ(lab[QStringLiteral("name")].toString(), QStringLiteral("Lab"));
    const QJsonArray bound = lab[QStringLiteral("meters")].toArray();
    ASSERT_EQ(bound.size(), 2);
    EXPECT_EQ(bound[0].toObject()[QStringLiteral("meter")].toString(), QStringLiteral("GAP-1"));
    EXPECT_EQ(bound[1].toObject()[QStringLiteral("meter")].toString(), QStringLiteral("ONE-1"));

    // 30-minute buckets of GAP-1 up to 05:00: four before its gap, two after; ONE-1 has no
    // reading in the range.
    const QJsonObject series =
        object(get(api(QStringLiteral("/api/series?room=Lab&from=2026-06-01T00:00:00Z"
                                      "&to=2026-06-01T05:59:59Z&points=12")))
                   .body);
    EXPECT_EQ(series[QStringLiteral("room")].toString(), QStringLiteral("Lab"));
    // A room's answer names the room and carries no meter key.
    EXPECT_FALSE(series.contains(QStringLiteral("meter")));
    // GAP-1 belongs to Lab before 05:00: 120 samples from 00:00 to 02:00 and 60 from 04:00 to
    // 05:00, 180 in all. In 30-minute buckets that makes four plus two. ONE-1's one reading at
    // 12:00 lies outside this range.
    std::vector<Sample> inRoom;
    for (const Sample& x : gap)
        if (x.t < utc("2026-06-01T05:00:00Z")) inRoom.push_back(x);
    EXPECT_EQ(series[QStringLiteral("samples")].toInt(), int(inRoom.size()));
    const QJsonArray buckets = series[QStringLiteral("buckets")].toArray();
    ASSERT_EQ(buckets.size(), 6);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    double sum = 0;
    for (const Sample& x : inRoom) {
        lo = std::min(lo, x.co2);
        hi = std::max(hi, x.co2);
        sum += x.co2;
    }
    // Only co2 is compared. The lowest bucket minimum and the highest bucket maximum must equal
    // those of the in-room samples, so no GAP-1 reading from 05:00 on may leak in.
    int32_t bucketLo = INT32_MAX, bucketHi = INT32_MIN;
    for (const QJsonValue& b : buckets) {
        EXPECT_LT(int64_t(b[0].toDouble()), utc("2026-06-01T05:00:00Z"));
        bucketLo = std::min(bucketLo, b[2].toInt());
        bucketHi = std::max(bucketHi, b[3].toInt());
    }
    EXPECT_EQ(bucketLo, lo);
    EXPECT_EQ(bucketHi, hi);

    // The statistics are those of the same samples.
    const QJsonObject stats =
        object(get(api(QStringLiteral("/api/stats?room=Lab&from=2026-06-01T00:00:00Z"
                                      "&to=2026-06-01T05:59:59Z")))
                   .body);
    EXPECT_EQ(stats[QStringLiteral("room")].toString(), QStringLiteral("Lab"));
    EXPECT_EQ(stats[QStringLiteral("samples")].toInt(), int(inRoom.size()));
    const QJsonObject co2 = stats[QStringLiteral("co2")].toObject();
    EXPECT_EQ(co2[QStringLiteral("min")].toInt(), lo);
    EXPECT_EQ(co2[QStringLiteral("max")].toInt(), hi);
    EXPECT_NEAR(co2[QStringLiteral("mean")].toDouble(), sum / double(inRoom.size()), 1e-9);

    // After 05:00 the room is ONE-1's: its one sample, and none of GAP-1's.
    const QJsonObject later =
        object(get(api(QStringLiteral("/api/series?room=Lab&from=2026-06-01T04:00:00Z"
                                      "&to=2026-06-01T12:59:59Z&points=10")))
                   .body);
    // The range starts at 04:00 and has 54-minute buckets. GAP-1 contributes its 60 samples from
    // 04:00 up to 05:00, each comparison adding 0 or 1, and ONE-1 adds its single reading.
    int64_t gapAfterFive = 0;
    for (const Sample& x : gap)
        gapAfterFive += x.t >= utc("2026-06-01T04:00:00Z") && x.t < utc("2026-06-01T05:00:00Z");
    EXPECT_EQ(later[QStringLiteral("samples")].toInt(), gapAfterFive + 1);
    const QJsonArray laterBuckets = later[QStringLiteral("buckets")].toArray();
    ASSERT_FALSE(laterBuckets.isEmpty());
    // ONE-1's 12:00 reading falls in the bucket from 11:12, since k = 8 h × 10 / 9 h = 8. That is
    // the latest bucket with any data, so the last bucket's co2 minimum is 700.
    EXPECT_EQ(laterBuckets.last()[2].toInt(), 700); // ONE-1's reading at 12:00
}

// Each quantity's line breaks where the readings fell silent for longer than their interval
// allows (archive::lineBreaks), not at every empty bucket.
TEST_F(HistoryApi, SeriesSaysWhereEachLineBreaks) {
    // breakAt counts among the buckets the answer returns, and those leave out empty ones. It is
    // thus the number of non-empty buckets before the silence. With 12 points that is four
    // 30-minute buckets. With 360 and 2160 points, that is 1-minute and 10-second buckets, it is
    // the 120 minutes that held samples, since at 10 seconds the five empty buckets between minute
    // readings are not returned. The hour from 00:30 holds readings throughout, and a single
    // reading has nothing to break from.
    struct Case {
        const char* name;
        const char* query;
        int breakAt; // the bucket index the lines break before; -1: none
    } const cases[] = {
        {"half hours: after the gap",
         "meter=GAP-1&from=2026-06-01T00:00:00Z"
         "&to=2026-06-01T05:59:59Z&points=12",
         4},
        {"minutes: after the gap",
         "meter=GAP-1&from=2026-06-01T00:00:00Z"
         "&to=2026-06-01T05:59:59Z&points=360",
         120},
        // Five of six buckets empty between readings a minute apart: no break but the gap.
        {"ten seconds: after the gap only",
         "meter=GAP-1&from=2026-06-01T00:00:00Z"
         "&to=2026-06-01T05:59:59Z&points=2160",
         120},
        {"readings on both sides of the range",
         "meter=GAP-1&from=2026-06-01T00:30:00Z"
         "&to=2026-06-01T01:29:59Z&points=720",
         -1},
        {"one reading", "meter=ONE-1&from=2026-06-01&to=2026-06-01", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Got g = get(api(QStringLiteral("/api/series?") + QLatin1String(c.query)));
        ASSERT_EQ(g.status, 200) << g.body.toStdString();
        const QJsonObject breaks = object(g.body)[QStringLiteral("breaks")].toObject();
        // Each quantity has its own breaks array. All three must match here because every sample
        // carries all three values.
        const QJsonArray expected = c.breakAt < 0 ? QJsonArray{} : QJsonArray{c.breakAt};
        for (const char* quantity : {"co2", "humidity", "temperature"}) {
            ASSERT_TRUE(breaks.contains(QLatin1String(quantity))) << quantity;
            EXPECT_EQ(breaks[QLatin1String(quantity)].toArray(), expected) << quantity;
        }
    }
    // The lab's two meters: GAP-1's hour up to 05:00, then ONE-1's reading at 12:00, after a
    // silence of seven hours.
    const QJsonObject lab =
        object(get(api(QStringLiteral("/api/series?room=Lab&from=2026-06-01T04:00:00Z"
                                      "&to=2026-06-01T12:59:59Z&points=60")))
                   .body);
    // 60 points over nine hours make 9-minute buckets. GAP-1's hour from 04:00 fills seven of them
    // (04:00 to 04:54), and ONE-1's 12:00 reading fills one more, at index 7. The lines must break
    // before that last bucket.
    const qsizetype last = lab[QStringLiteral("buckets")].toArray().size() - 1;
    EXPECT_EQ(lab[QStringLiteral("breaks")][QStringLiteral("co2")].toArray(),
              (QJsonArray{double(last)}));
}

// Each of these must get a 400 with a JSON body whose error text is not empty; that includes
// values holding a path. points=9 is one below the 10 points the other tests use. A repeated meter
// is refused here, although /api/extent accepts two.
TEST_F(HistoryApi, BadParametersAreRefusedWithJson) {
    const char* const bad[] = {
        "/api/series?meter=NOPE&from=2026-06-01&to=2026-06-02",  // unknown meter
        "/api/series?meter=GAP-1&from=yesterday&to=2026-06-02",  // bad time
        "/api/series?meter=GAP-1&from=2026-06-01&to=2026-13-02", // no such month
        "/api/series?meter=GAP-1&from=2026-06-03&to=2026-06-01", // from after to
        "/api/series?meter=GAP-1&from=2000&to=2026",             // too long
        "/api/series?meter=GAP-1&from=2026-06-01&to=2026-06-02&points=9",
        "/api/series?meter=GAP-1&from=2026-06-01&to=2026-06-02&points=10001",
        "/api/series?meter=GAP-1&from=2026-06-01&to=2026-06-02&points=many",
        "/api/series?meter=GAP-1&from=2026-06-01", // no end
        "/api/series?meter=GAP-1&meter=ONE-1&from=2026-06-01&to=2026-06-02",
        "/api/series?meter=GAP-1&from=2026-06-01&to=2026-06-02&file=/etc/passwd",
        "/api/stats?meter=GAP-1&from=2026-06-01&to=2026-06-02&points=100", // stats has none
        "/api/csv?meter=GAP-1&from=2025-01-01&to=2026-06-02",              // too long to download
        "/api/report?meter=GAP-1&from=2026-07-01&to=2026-07-02",           // nothing to report
        "/api/report?meter=../../etc/passwd&from=2026-06-01&to=2026-06-02",
        "/api/series?room=Attic&from=2026-06-01&to=2026-06-02",           // unknown room
        "/api/series?room=Lab&meter=GAP-1&from=2026-06-01&to=2026-06-02", // both
        "/api/stats?room=Lab&from=2026-06-01",                            // no end
        "/api/csv?room=Lab&from=2026-06-01&to=2026-06-02",                // a meter's only
    };
    // EXPECT rather than ASSERT, so every path is tried and each failure is reported.
    for (const char* path : bad) {
        SCOPED_TRACE(path);
        const Got g = get(api(QLatin1String(path)));
        EXPECT_EQ(g.status, 400);
        EXPECT_EQ(g.contentType, "application/json");
        EXPECT_FALSE(object(g.body)[QStringLiteral("error")].toString().isEmpty()) << g.body.data();
    }
    // Paths are fixed: nothing else is served.
    for (const char* path : {"/js/../../../etc/passwd", "/js/dygraph.js", "/history/x", "/api/",
                             "/service/history.js"})
        EXPECT_EQ(get(api(QLatin1String(path))).status, 404) << path;
}

TEST_F(HistoryApi, CsvEqualsArchiveExportAndReportIsAPdf) {
    // DST-1 over local 00:00 to 04:59 on the night of the spring change. That is four real hours,
    // as in the series table.
    const Got csv =
        get(api(QStringLiteral("/api/csv?meter=DST-1&from=2026-03-29T00:00&to=2026-03-29T04:59")));
    ASSERT_EQ(csv.status, 200) << csv.body.data();
    // The download's file name must begin with the meter's serial and an underscore.
    EXPECT_TRUE(csv.header("Content-Disposition").startsWith("attachment; filename=\"DST-1_"));
    QProcess exportRun;
    // `q7320 archive export` runs as a second process on the same file while the service holds it.
    // Its TZ must match SetUp's Europe/Berlin, or the times without an offset would name other
    // instants.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    exportRun.setProcessEnvironment(env);
    exportRun.start(QStringLiteral(Q7320_EXECUTABLE),
                    {QStringLiteral("archive"), QStringLiteral("export"), QStringLiteral("--meter"),
                     QStringLiteral("DST-1"), QStringLiteral("--from"),
                     QStringLiteral("2026-03-29T00:00"), QStringLiteral("--to"),
                     QStringLiteral("2026-03-29T04:59"), QStringLiteral("--format"),
                     QStringLiteral("csv"), QStringLiteral("--archive"), path});
    // If the export does not end within 20 seconds the test stops here, and the QProcess
    // destructor kills the child.
    ASSERT_TRUE(exportRun.waitForFinished(20000));
    const QByteArray exported = exportRun.readAllStandardOutput();
    // One newline per minute of the four real hours, 240 in all. The service's CSV must then equal
    // the export byte for byte.
    EXPECT_EQ(exported.count('\n'), 240);
    EXPECT_EQ(csv.body, exported);

    // The report covers GAP-1's whole Berlin day. A PDF begins with the %PDF- signature, and on
    // failure only the first 300 bytes are printed.
    const Got pdf =
        get(api(QStringLiteral("/api/report?meter=GAP-1&from=2026-06-01&to=2026-06-01")));
    ASSERT_EQ(pdf.status, 200) << pdf.body.left(300).data();
    EXPECT_EQ(pdf.contentType, "application/pdf");
    EXPECT_TRUE(pdf.body.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.header("Content-Disposition").endsWith(".pdf\""));
}

TEST_F(HistoryApi, MetersAndTheLiveOnesAndThePage) {
    const QJsonObject o = object(get(api(QStringLiteral("/api/meters"))).body);
    // Meters are keyed by serial so they can be picked by name. The virtual meter's serial is not
    // named here, so it is found below by its live flag.
    std::map<QString, QJsonObject> meters;
    for (const QJsonValue& v : o[QStringLiteral("meters")].toArray())
        meters[v[QStringLiteral("serial")].toString()] = v.toObject();
    ASSERT_TRUE(meters.count(QStringLiteral("GAP-1")));
    EXPECT_EQ(meters[QStringLiteral("GAP-1")][QStringLiteral("samples")].toInt(), 240);
    // GAP-1's first sample, 00:00 UTC, shown in Berlin's summer offset.
    EXPECT_EQ(meters[QStringLiteral("GAP-1")][QStringLiteral("first")].toString(),
              QStringLiteral("2026-06-01T02:00:00+02:00"));
    // GAP-1 exists only in the archive, so it is not live.
    EXPECT_FALSE(meters[QStringLiteral("GAP-1")][QStringLiteral("live")].toBool());
    EXPECT_EQ(o[QStringLiteral("co2Levels")].toArray(), (QJsonArray{1000, 1400, 2000}));
    // The virtual meter being read is there too.
    const auto live = std::find_if(meters.begin(), meters.end(), [](const auto& m) {
        return m.second[QStringLiteral("live")].toBool();
    });
    EXPECT_NE(live, meters.end());

    const Got page = get(api(QStringLiteral("/history")));
    EXPECT_EQ(page.status, 200);
    // The page loads its chart script from /js/dygraph.min.js. That path must serve exactly the
    // file that Debian's libjs-dygraphs installs; /js/dygraph.js gets a 404 in the previous test.
    EXPECT_TRUE(page.body.contains("/js/dygraph.min.js"));
    EXPECT_TRUE(get(api(QStringLiteral("/"))).body.contains("href=\"/history\""));
    const Got script = get(api(QStringLiteral("/js/dygraph.min.js")));
    EXPECT_EQ(script.status, 200);
    QFile packaged(QStringLiteral("/usr/share/javascript/dygraphs/dygraph.min.js"));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly)) << "libjs-dygraphs is missing";
    EXPECT_EQ(script.body, packaged.readAll());
    EXPECT_TRUE(get(api(QStringLiteral("/history.js"))).body.contains("historyState"));
}

// Without the chart library the page names its package, and the rest works.
// Where the page's ranges end: the newest reading of the meters and rooms chosen, or of the
// whole archive; a room's meter counts from when it came in until it left, within its readings
// (as the History window's ranges take it). An archive of downloads only, no meter being read.
TEST(HistoryExtent, TheOldestAndNewestReadingOfWhatIsChosen) {
    // The archive is filled inside the block below, so the Archive object is destroyed before the
    // service opens the file. The service runs without --meter, so only stored readings count, and
    // with TZ=UTC, so times come back with +00:00.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("downloads.sqlite"));
    {
        auto opened = Archive::open(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        Archive& db = **opened;
        put(db, QStringLiteral("A-1"),
            minutes(utc("2026-01-10T08:00:00Z"), utc("2026-01-10T10:00:00Z"), 4));
        put(db, QStringLiteral("B-1"),
            minutes(utc("2026-02-01T00:00:00Z"), utc("2026-02-02T00:00:00Z"), 5));
        // B-1 until noon on 2026-02-01, A-1 from 09:00 on 2026-01-10.
        Room office;
        office.name = QStringLiteral("Office");
        office.meters = {{QStringLiteral("B-1"), Beginning, utc("2026-02-01T12:00:00Z")},
                         {QStringLiteral("A-1"), utc("2026-01-10T09:00:00Z"), End}};
        Room empty;
        empty.name = QStringLiteral("Empty");
        for (const Room& r : {office, empty}) {
            const core::Result<void> saved = saveRoom(db, r);
            ASSERT_TRUE(saved) << saved.message().toStdString();
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--archive"), path}, env)) << serve.err.toStdString();
    // A-1 has readings from 08:00 to 09:59 on 2026-01-10, and B-1 covers all of 2026-02-01, with
    // its last reading at 23:59. Office takes A-1 only from 09:00, so its first is 09:00. It keeps
    // B-1 until noon, and because B-1 reads on past noon, the end is that bound less one
    // millisecond. Naming a meter alongside a room adds that meter's own readings, so A-1 then
    // starts at 08:00. The empty room alone has no reading, so first and last are null and lastMs
    // is absent.
    struct Case {
        const char* query;
        const char* first; // null: no reading
        const char* last;
    } const cases[] = {
        {"", "2026-01-10T08:00:00Z", "2026-02-01T23:59:00Z"},
        {"meter=A-1", "2026-01-10T08:00:00Z", "2026-01-10T09:59:00Z"},
        {"meter=B-1", "2026-02-01T00:00:00Z", "2026-02-01T23:59:00Z"},
        {"meter=A-1&meter=B-1", "2026-01-10T08:00:00Z", "2026-02-01T23:59:00Z"},
        {"room=Office", "2026-01-10T09:00:00Z", "2026-02-01T11:59:59.999Z"},
        {"room=Office&meter=A-1", "2026-01-10T08:00:00Z", "2026-02-01T11:59:59.999Z"},
        {"room=Empty", nullptr, nullptr},
        {"room=Empty&meter=A-1", "2026-01-10T08:00:00Z", "2026-01-10T09:59:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The QByteArray built for the query lives until the end of the full expression, so
        // constData stays valid while url copies it.
        const Got g = get(serve.url(("/api/extent?" + QByteArray(c.query)).constData()));
        ASSERT_EQ(g.status, 200) << g.body.data();
        const QJsonObject o = object(g.body);
        if (!c.first) {
            EXPECT_TRUE(o[QStringLiteral("first")].isNull());
            EXPECT_TRUE(o[QStringLiteral("last")].isNull());
            EXPECT_FALSE(o.contains(QStringLiteral("lastMs")));
            continue;
        }
        EXPECT_EQ(int64_t(o[QStringLiteral("firstMs")].toDouble()), utc(c.first));
        EXPECT_EQ(int64_t(o[QStringLiteral("lastMs")].toDouble()), utc(c.last));
        // last is the ISO text of lastMs with its offset written out. Under TZ=UTC that is the
        // case's time with Z turned into +00:00.
        EXPECT_EQ(o[QStringLiteral("last")].toString(),
                  QString::fromLatin1(c.last).replace(QLatin1Char('Z'), QStringLiteral("+00:00")));
    }
    // /api/extent refuses an unknown meter or room, and the range parameters points and from, with
    // a 400 and an error text.
    for (const char* bad : {"meter=NOPE", "room=Attic", "points=10", "meter=A-1&from=2026-01-01"}) {
        SCOPED_TRACE(bad);
        const Got g = get(serve.url(("/api/extent?" + QByteArray(bad)).constData()));
        EXPECT_EQ(g.status, 400);
        EXPECT_FALSE(object(g.body)[QStringLiteral("error")].toString().isEmpty()) << g.body.data();
    }
}

// Q7320_JAVASCRIPT_DIR points at a folder that does not exist, so the chart script cannot be
// found. /history then answers 503 and names the package, while the JSON API and /metrics still
// answer 200. The archive is a new file in an empty folder, and httpGet waits at most two seconds
// per request.
TEST(HistoryPage, WithoutTheChartLibrarySaysWhichPackage) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("Q7320_JAVASCRIPT_DIR"), dir.filePath(QStringLiteral("none")));
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:1"),
                             QStringLiteral("--archive"), dir.filePath(QStringLiteral("a.sqlite"))},
                            env))
        << serve.err.toStdString();
    int status = 0;
    const QByteArray page = httpGet(serve.url("/history"), &status);
    EXPECT_EQ(status, 503);
    EXPECT_TRUE(page.contains("libjs-dygraphs")) << page.data();
    httpGet(serve.url("/api/meters"), &status);
    EXPECT_EQ(status, 200);
    httpGet(serve.url("/metrics"), &status);
    EXPECT_EQ(status, 200);
}

TEST(HistoryAuth, BasicAuthenticationFromAFile) {
    QTemporaryDir dir;
    // The users file holds a comment line and two users. ann has the plain password "plain
    // secret", whose space is part of it. bob has {SHA256} followed by the upper-case hex SHA-256
    // of "hashed". Owner-only permissions are set before anything is written.
    const QString file = dir.filePath(QStringLiteral("users"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write("# who may look\nann:plain secret\nbob:{SHA256}" +
            QCryptographicHash::hash("hashed", QCryptographicHash::Sha256).toHex().toUpper() +
            "\n");
    f.close();
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:1"),
                             QStringLiteral("--auth"), file, QStringLiteral("--archive"),
                             dir.filePath(QStringLiteral("a.sqlite"))}))
        << serve.err.toStdString();
    // The Basic scheme: "Basic " followed by the base64 of user:password.
    const auto basic = [](const char* userPassword) {
        return "Basic " + QByteArray(userPassword).toBase64();
    };
    // A request without credentials gets 401 and a Basic challenge.
    const Got none = get(serve.url("/api/meters"));
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.header("WWW-Authenticate").startsWith("Basic realm="));
    // Each of these must be refused: a prefix of ann's password, a longer one, bob's stored text
    // {SHA256} given as a password, an unknown user, ann's password for bob, and a value with no
    // colon. /metrics is guarded as well as the API.
    for (const char* wrong : {"ann:plain", "ann:plain secret2", "bob:{SHA256}", "eve:hashed",
                              "bob:plain secret", "ann"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(get(serve.url("/metrics"), basic(wrong)).status, 401);
    }
    // A scheme other than Basic is refused too. After that, both kinds of stored password let
    // their users in, on the API, on the page and on /.
    EXPECT_EQ(get(serve.url("/api/meters"), "Bearer abc").status, 401);
    EXPECT_EQ(get(serve.url("/api/meters"), basic("ann:plain secret")).status, 200);
    EXPECT_EQ(get(serve.url("/history"), basic("bob:hashed")).status, 200);
    EXPECT_EQ(get(serve.url("/"), basic("bob:hashed")).status, 200);
}

// Two services write into one archive at once, and both their meters' readings are there.
TEST(ServeArchive, TwoServicesFeedOneArchive) {
    // Two services share one archive file, each with its own listening port and serial. a passes
    // --archive and the path as two arguments, b passes --archive=path, so both spellings are
    // used. dir is declared before a and b, so both processes are killed before the folder is
    // removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
    Serve a, b;
    ASSERT_TRUE(
        a.start({QStringLiteral("--meter"), QStringLiteral("virtual:2"),
                 QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--serial"),
                 QStringLiteral("Q7320-2611-0042"), QStringLiteral("--archive"), path}))
        << a.err.toStdString();
    ASSERT_TRUE(
        b.start({QStringLiteral("--meter"), QStringLiteral("virtual:2"),
                 QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--serial"),
                 QStringLiteral("Q7320-2611-0043"), QStringLiteral("--archive=") + path}))
        << b.err.toStdString();
    // Each service writes every five seconds; wait for two writes of each.
    const auto samples = [&](const QString& serial) -> int64_t {
        const auto opened = Archive::open(path);
        if (!opened) return -1;
        const std::unique_ptr<Archive>& db = *opened;
        const auto id = db->meterId(serial);
        if (!id) return -1;
        if (!*id) return 0;
        const core::Result<int64_t> n = db->count(**id, Beginning, End);
        return n ? *n : -1;
    };
    // waitFor polls every 25 ms for up to 20 seconds. A miss is recorded, but the test goes on to
    // shut both services down.
    EXPECT_TRUE(waitFor(
        [&] {
            return samples(QStringLiteral("Q7320-2611-0042")) >= 8 &&
                   samples(QStringLiteral("Q7320-2611-0043")) >= 8;
        },
        20000));
    // terminate gives 0 only when SIGTERM ends the service normally with exit code 0. It gives -1
    // when the service outlives five seconds and -2 when it does not exit normally.
    EXPECT_EQ(a.terminate(), 0);
    // What waited is written on the way out: the count only grows.
    const int64_t before = samples(QStringLiteral("Q7320-2611-0043"));
    EXPECT_EQ(b.terminate(), 0);
    EXPECT_GE(samples(QStringLiteral("Q7320-2611-0043")), before);
    // The message for an archive that cannot be opened names the archive (see the last test), so
    // neither service may have printed it.
    EXPECT_FALSE(a.err.contains("archive")) << a.err.data();
    EXPECT_FALSE(b.err.contains("archive")) << b.err.data();
    // Each meter under its serial, as one import of the service.
    auto opened = Archive::open(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<Archive> db = std::move(*opened);
    // There must be two imports, one per service, each recorded under the name that kindName gives
    // ImportKind::Service.
    const auto imports = db->imports();
    ASSERT_TRUE(imports);
    ASSERT_EQ(imports->size(), 2u);
    for (const ImportRecord& r : *imports)
        EXPECT_EQ(r.kind, kindName(ImportKind::Service));
}

// Under the shipped unit (systemd sets $STATE_DIRECTORY) a bare --archive writes into the
// unit's state directory, where the unit may write; $Q7320_ARCHIVE, when given, still wins.
TEST(ServeArchive, BareArchiveGoesToTheStateDirectoryUnderTheUnit) {
    struct Case {
        const char* name;
        const char* stateDirectory; // %1: the test's folder
        const char* archiveVariable;
        const char* expected;
    };
    // Each case builds its own folder. at() fills every %1 with that folder's path, because
    // QString::arg replaces every occurrence of the lowest marker. "%1/state:%1/other" therefore
    // names two folders, and the service must take the first.
    const Case cases[] = {
        {"the unit's state directory", "%1/state", nullptr, "%1/state/archive.sqlite"},
        {"the first of several", "%1/state:%1/other", nullptr, "%1/state/archive.sqlite"},
        {"Q7320_ARCHIVE before it", "%1/state", "%1/given.sqlite", "%1/given.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto at = [&](const char* text) { return QString::fromLatin1(text).arg(dir.path()); };
        ASSERT_TRUE(QDir().mkpath(at("%1/state")) && QDir().mkpath(at("%1/other")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable that PathVariable names is removed from the inherited environment, so only
        // the case decides whether it is set.
        env.remove(QString::fromLatin1(PathVariable));
        if (c.archiveVariable) env.insert(QString::fromLatin1(PathVariable), at(c.archiveVariable));
        env.insert(QStringLiteral("STATE_DIRECTORY"), at(c.stateDirectory));
        // The user's own data folder, which the unit's throw-away user may not write.
        env.insert(QStringLiteral("HOME"), at("%1/home"));
        // HOME and XDG_DATA_HOME point into %1/home, which the test does not create. The check
        // after the run requires that it still does not exist.
        env.insert(QStringLiteral("XDG_DATA_HOME"), at("%1/home/data"));
        Serve serve;
        // --archive comes last with no path after it, which is the bare form.
        ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:1"),
                                 QStringLiteral("--interval"), QStringLiteral("1"),
                                 QStringLiteral("--archive")},
                                env))
            << serve.err.toStdString();
        // q7320_co2_ppm{ on /metrics shows that a reading has been taken. Terminating after that
        // lets the service write its waiting readings on the way out, so the count below must be
        // above zero.
        EXPECT_TRUE(waitFor(
            [&] { return httpGet(serve.url("/metrics")).contains("q7320_co2_ppm{"); }, 5000));
        EXPECT_EQ(serve.terminate(), 0);
        EXPECT_FALSE(serve.err.contains("archive")) << serve.err.data();
        EXPECT_FALSE(QFileInfo::exists(at("%1/home"))) << "written into the user's data folder";
        ASSERT_TRUE(QFileInfo::exists(at(c.expected))) << serve.err.data();
        auto opened = Archive::open(at(c.expected));
        ASSERT_TRUE(opened) << opened.message().toStdString();
        // The readings must be stored under the serial Q7320-2611-0042, in the file at the case's
        // expected path.
        const auto id = (*opened)->meterId(QStringLiteral("Q7320-2611-0042"));
        ASSERT_TRUE(id && *id);
        const core::Result<int64_t> n = (*opened)->count(**id, Beginning, End);
        ASSERT_TRUE(n) << n.message().toStdString();
        EXPECT_GT(*n, 0);
    }
}

// An archive that cannot be opened is told on stderr; the live readings are served all the same.
TEST(ServeArchive, AnArchiveThatCannotBeOpenedLeavesTheLiveReadings) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not-a-folder/a.sqlite"));
    // A plain file sits where the archive's folder would be, so the archive cannot be created
    // under it.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:1"),
                             QStringLiteral("--interval"), QStringLiteral("1"),
                             QStringLiteral("--archive"), path}))
        << serve.err.toStdString();
    // The complaint must name the archive's path. err only fills while the event loop runs, which
    // waitFor provides.
    EXPECT_TRUE(waitFor([&] { return serve.err.contains("archive " + path.toUtf8()); }, 10000))
        << serve.err.data();
    // Told once, not at every try.
    waitFor([] { return false; }, 6000);
    // The six seconds of event loop above let Child's slots gather everything the service wrote
    // meanwhile. "the readings wait" must appear exactly once in all of it.
    EXPECT_EQ(serve.err.count("the readings wait"), 1) << serve.err.data();
    EXPECT_TRUE(
        waitFor([&] { return httpGet(serve.url("/metrics")).contains("q7320_co2_ppm{"); }, 5000));
    int status = 0;
    const QByteArray body = httpGet(serve.url("/api/meters"), &status);
    // The archive-backed API answers 500 with a JSON error, while /metrics above kept serving
    // readings. The service still exits with code 0 on SIGTERM.
    EXPECT_EQ(status, 500);
    EXPECT_FALSE(object(body)[QStringLiteral("error")].toString().isEmpty());
    EXPECT_EQ(serve.terminate(), 0);
}

} // namespace
