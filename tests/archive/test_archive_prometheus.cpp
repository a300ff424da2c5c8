// The archive backfilled into Prometheus: `archive export --format openmetrics` taken by the
// real promtool into TSDB blocks, a real Prometheus on the loopback interface reading those
// blocks, and the samples queried back over its HTTP API under the names and labels the
// monitoring service scrapes live.
#include "ArchiveFixture.h"
#include "TestFiles.h"
#include "cli/CliRun.h"
#include "service/Metrics.h"
#include "service/ServiceProcess.h"

#include "archive/ArchiveExport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace archive_test;
using namespace service_test;

namespace {

// The serial under which both tests write and look up every series; the label checks compare
// against it literally.
const QString Serial = QStringLiteral("Q7320-2611-0042");

// Renders the live scrape text for one connected meter with a reading, then requires every family
// the archive export describes to appear in it with identical HELP and TYPE lines and a series
// labelled by serial, so backfilled and scraped samples fall on the same series.
TEST(ArchiveBackfill, TheSameMetricNamesAndLabelsAsTheService) {
    MeterStatus m;
    m.serial = Serial;
    m.connected = m.hasReading = true;
    m.last.co2Ppm = 612;
    m.last.humidityPercent = 45;
    m.last.temperatureCelsius = 21.5;
    m.lastReadingMs = 1000;
    const QString live = QString::fromUtf8(metricsText({m}, 1000, 1000));
    for (const archive::MetricFamily& f : archive::readingFamilies()) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(live.contains(QStringLiteral("# HELP %1 %2\n").arg(f.name, f.help)));
        EXPECT_TRUE(live.contains(QStringLiteral("# TYPE %1 %2\n").arg(f.name, f.type)));
        // The service's series of the family, by their labels.
        EXPECT_TRUE(live.contains(QStringLiteral("%1{serial=\"%2\"").arg(f.name, Serial)));
    }
}

// An instant query's single value, or NaN.
double valueAt(quint16 port, const QString& promql, int64_t ms) {
    // Prometheus takes the evaluation time in seconds, so milliseconds are divided by 1000 and
    // printed with three decimals, e.g. 1500 ms becomes "1.500".
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port));
    QUrlQuery q;
    q.addQueryItem("query", promql);
    q.addQueryItem("time", QString::number(ms / 1000.0, 'f', 3));
    url.setQuery(q);
    const QJsonArray result = QJsonDocument::fromJson(httpGet(url.toString()))
                                  .object()["data"]
                                  .toObject()["result"]
                                  .toArray();
    // No series (no sample within the lookback) or several series give NaN, which equals no
    // number, so the caller's EXPECT_EQ fails.
    if (result.size() != 1) return std::nan("");
    return result[0].toObject()["value"].toArray().at(1).toString().toDouble();
}

TEST(ArchiveBackfill, PromtoolBlocksServedByPrometheus) {
    const QString promtool = program("promtool", "prometheus");
    const QString prometheus = program("prometheus", "prometheus");
    // The test fails, rather than skips, when either program cannot be found.
    ASSERT_FALSE(promtool.isEmpty() || prometheus.isEmpty());
    QTemporaryDir dir;
    const QString archivePath = dir.filePath("archive.sqlite");
    // Six hours of a reading a minute, last winter; one of them above the CO2 range.
    const int64_t start = utc("2026-01-10T00:00:00Z");
    {
        auto opened = archive::Archive::open(archivePath);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        archive::ArchiveFeed feed(*db, berlin());
        const auto id = feed.startReadings(archive::ImportKind::Service, Serial, "serve");
        std::vector<archive::Sample> s;
        // CO2 rises by one per minute, so it is 500 at i = 0, 700 at i = 200 and 859 at i = 359;
        // humidity 450 and temperature 2125 come back below as 45 and 21.25.
        for (int i = 0; i < 360; ++i)
            s.push_back({start + i * 60000LL, 500 + i, 450, 2125,
                         uint16_t(i == 100 ? archive::Co2Over : 0)});
        ASSERT_TRUE(feed.appendReadings(*id, s).ok());
    }
    const QString om = dir.filePath("backfill.om");
    // The archive is chosen through the environment, and the exported timestamps are whole seconds
    // (start / 1000), as the expectation below spells out.
    const Result exported = q7320({"archive", "export", "--meter", Serial, "-o", om},
                                  {.set = {"Q7320_ARCHIVE=" + archivePath}});
    ASSERT_EQ(exported.exit, 0) << exported.err.toStdString();
    const QByteArray text = readBytes(om);
    // An OpenMetrics exposition must end with "# EOF", or promtool will not take it.
    EXPECT_TRUE(text.endsWith("# EOF\n"));
    EXPECT_TRUE(text.contains("q7320_co2_ppm{serial=\"" + Serial.toUtf8() + "\"} 500 " +
                              QByteArray::number(start / 1000) + "\n"));

    const QString blocks = dir.filePath("data");
    Child create;
    ASSERT_TRUE(create.start(promtool, {"tsdb", "create-blocks-from", "openmetrics", om, blocks}));
    // promtool runs as a child process; it gets up to two minutes to write its blocks.
    ASSERT_TRUE(waitFor([&] { return !create.running(); }, 120000));
    ASSERT_EQ(create.process.exitCode(), 0) << create.err.toStdString() << create.out.toStdString();
    // At least one block directory must exist for the server to have anything to serve.
    ASSERT_FALSE(QDir(blocks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    QFile config(dir.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // No scrape targets: the server only serves the backfilled blocks, so every value queried
    // comes from the export.
    config.write("global:\n  scrape_interval: 1m\nscrape_configs: []\n");
    config.close();
    const quint16 port = freePort();
    Child server;
    ASSERT_TRUE(server.start(prometheus,
                             {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + blocks,
                              // Long enough for samples of any age to stay.
                              "--storage.tsdb.retention.time=100y",
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)}));
    int status = 0;
    // Polls readiness until it answers 200 or the server exits; an exit ends the wait early so the
    // next assertion can print the tail of its stderr.
    ASSERT_TRUE(waitFor(
        [&] {
            httpGet(QStringLiteral("http://127.0.0.1:%1/-/ready").arg(port), &status);
            return status == 200 || !server.running();
        },
        60000));
    ASSERT_EQ(status, 200) << server.err.right(2000).toStdString();

    const QString co2 = QStringLiteral("q7320_co2_ppm{serial=\"%1\"}").arg(Serial);
    EXPECT_EQ(valueAt(port, co2, start), 500);
    EXPECT_EQ(valueAt(port, co2, start + 200 * 60000LL), 700);
    EXPECT_EQ(valueAt(port, co2, start + 359 * 60000LL), 859);
    // 2125 is read back as 21.25, so the archive holds temperature in hundredths of a degree.
    EXPECT_EQ(valueAt(port, QStringLiteral("q7320_temperature_celsius{serial=\"%1\"}").arg(Serial),
                      start + 5 * 60000LL),
              21.25);
    EXPECT_EQ(valueAt(port,
                      QStringLiteral("q7320_relative_humidity_percent{serial=\"%1\"}").arg(Serial),
                      start),
              45);
    const QString over =
        QStringLiteral("q7320_over_range{serial=\"%1\",quantity=\"co2\"}").arg(Serial);
    EXPECT_EQ(valueAt(port, over, start + 100 * 60000LL), 1);
    EXPECT_EQ(valueAt(port, over, start + 101 * 60000LL), 0);
    // Every sample there: one a minute over the six hours.
    EXPECT_EQ(valueAt(port, QStringLiteral("count_over_time(%1[6h])").arg(co2),
                      start + 359 * 60000LL + 1000),
              359);
    // Twenty seconds to stop, and a clean exit code is required.
    EXPECT_EQ(server.terminate(20000), 0);
}

} // namespace
