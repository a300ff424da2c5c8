// The monitoring service in this process: two virtual meters, real HTTP on the loopback
// interface, Prometheus's own parser on /metrics, and a meter unplugged under it.
#include "WaitFor.h"
#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "link/Clock.h"
#include "link/virtual/VirtualMeter.h"
#include "service/MeterPoller.h"
#include "service/MonitorService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

namespace {

struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// A GET on the loopback interface, waiting at most two seconds.
Reply get(quint16 port, const QString& path) {
    // The manager lives only for this call, so the reply is read before it goes out of scope;
    // deleteLater defers the reply's deletion to a later event loop pass.
    QNetworkAccessManager manager;
    QNetworkReply* r = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first ends the wait, the reply finishing or two seconds passing; after a
    // timeout the reply is read unfinished.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // With no HTTP answer the attribute is an invalid QVariant, whose toInt() is 0, so a timeout
    // shows as status 0 rather than an error.
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = r->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = r->readAll();
    r->deleteLater();
    return out;
}

using service_test::waitFor;

// Each test gets a running service with two virtual meters, both connected and read, so its checks
// start from a known state.
class Service : public testing::Test {
  protected:
    void SetUp() override {
        ServiceOptions o;
        o.meter = QStringLiteral("virtual:2");
        // Port 0 has the system choose a free port; httpPort() reports the one chosen, checked as
        // nonzero below.
        o.port = 0;
        o.intervalMs = 1000;
        service = std::make_unique<MonitorService>(o, Clock::system());
        const core::Result<void> started = service->start();
        ASSERT_TRUE(started) << started.message().toStdString();
        ASSERT_NE(service->httpPort(), 0);
        // Both connected, and both with a reading (connecting comes a tick before it).
        ASSERT_TRUE(waitFor(
            [&] {
                const auto s = service->statuses();
                // all_of is true on an empty list; the summary check below is what pins the count
                // to two meters.
                return std::all_of(s.begin(), s.end(), [](const MeterStatus& m) {
                    return m.connected && m.hasReading;
                });
            },
            3000))
            << service->summary().toStdString();
        ASSERT_EQ(service->summary(), QStringLiteral("2 meters, 2 connected"));
    }
    VirtualMeter& meter(int i) {
        // The reference dynamic_cast throws std::bad_cast if the poller's transport is not a
        // VirtualMeter; i indexes pollers in service order.
        return dynamic_cast<VirtualMeter&>(service->pollers()[size_t(i)]->transport());
    }
    std::unique_ptr<MonitorService> service;
};

TEST_F(Service, ServesMetricsThatPrometheusParsesAndThePageAndHealth) {
    // The second meter's reading must be there before /metrics is fetched, or its CO2 line could
    // be missing.
    ASSERT_TRUE(waitFor([&] { return service->statuses()[1].hasReading; }, 3000));
    const Reply metrics = get(service->httpPort(), QStringLiteral("/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.contentType, QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    // The trailing space after the label set means a value follows the series name, not just a
    // longer name.
    EXPECT_TRUE(metrics.body.contains("q7320_co2_ppm{serial=\"Q7320-2611-0042\"} "));
    EXPECT_TRUE(metrics.body.contains("q7320_co2_ppm{serial=\"Q7320-2611-0043\"} "));
    EXPECT_TRUE(metrics.body.contains("q7320_connected{serial=\"Q7320-2611-0043\"} 1\n"));

    // Prometheus's own parser and linter.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // A missing promtool fails the test rather than skipping it.
    ASSERT_FALSE(promtool.isEmpty()) << "promtool (package prometheus) is missing: "
                                        "scripts/install-deps.sh installs it";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(metrics.body);
    // Closing stdin gives promtool its end of input; without it the process would wait for more
    // and the 20 s wait would run out.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();

    const Reply health = get(service->httpPort(), QStringLiteral("/health"));
    EXPECT_EQ(health.status, 200);
    // Unparsable JSON gives an empty object, so the checks below fail on missing keys instead of
    // crashing.
    const QJsonObject h = QJsonDocument::fromJson(health.body).object();
    EXPECT_EQ(h.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(h.value(QStringLiteral("connected")).toInt(), 2);
    EXPECT_EQ(h.value(QStringLiteral("meters")).toArray().size(), 2);

    const Reply page = get(service->httpPort(), QStringLiteral("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.startsWith("text/html"));
    EXPECT_TRUE(
        page.body.contains("<td>Q7320-2611-0043</td><td>virtual/2</td><td>On Connection</td>"));
    EXPECT_TRUE(page.body.contains(" ppm</td>"));

    EXPECT_EQ(get(service->httpPort(), QStringLiteral("/nothing")).status, 404);
}

TEST_F(Service, AnUnpluggedMeterIsDisconnectedWithinThreeReadsAndComesBack) {
    // Meter index 1 is the one with serial Q7320-2611-0043, going by the checks below.
    meter(1).unplug();
    QElapsedTimer t;
    t.start();
    // Disconnection must come through failed reads at half-second spacing, so it beats the 1 s
    // poll interval by the 2500 ms bound below.
    ASSERT_TRUE(waitFor([&] { return !service->statuses()[1].connected; }, 4000));
    // The failed reads come half a second apart: well before the next regular poll.
    EXPECT_LT(t.elapsed(), 2500);
    // Exactly three failures are counted before the meter is marked disconnected.
    EXPECT_EQ(service->statuses()[1].readFailures, 3u);
    EXPECT_TRUE(service->statuses()[0].connected);
    const QByteArray text = service->metrics();
    EXPECT_TRUE(text.contains("q7320_connected{serial=\"Q7320-2611-0043\"} 0\n"));
    // A disconnected meter loses its CO2 series but keeps its last-reading timestamp.
    EXPECT_FALSE(text.contains("q7320_co2_ppm{serial=\"Q7320-2611-0043\"}"));
    EXPECT_TRUE(text.contains("q7320_co2_ppm{serial=\"Q7320-2611-0042\"}"));
    EXPECT_TRUE(text.contains("q7320_last_reading_timestamp_seconds{serial=\"Q7320-2611-0043\"}"));
    EXPECT_EQ(service->summary(), QStringLiteral("2 meters, 1 connected"));

    meter(1).plug();
    // Reconnection comes first, then a fresh reading brings the CO2 series back.
    ASSERT_TRUE(waitFor([&] { return service->statuses()[1].connected; }, 3000));
    ASSERT_TRUE(waitFor(
        [&] { return service->metrics().contains("q7320_co2_ppm{serial=\"Q7320-2611-0043\"}"); },
        3000));
}

TEST(ServiceStart, ABusyPortOrAnUnknownSerialIsSaidNotServed) {
    ServiceOptions o;
    o.meter = QStringLiteral("virtual:2");
    o.port = 0;
    // first must stay alive for the whole test, since it is what holds the port the second service
    // tries.
    MonitorService first(o, Clock::system());
    ASSERT_TRUE(first.start());
    o.port = first.httpPort();
    MonitorService second(o, Clock::system());
    const core::Result<void> busy = second.start();
    EXPECT_FALSE(busy);
    EXPECT_EQ(busy.message(),
              QStringLiteral("cannot listen on 127.0.0.1 port %1 (in use, or not an address "
                             "of this computer)")
                  .arg(o.port));

    // Back to a free port so the third start fails only on the unknown serial.
    o.port = 0;
    o.serials = {QStringLiteral("Q7320-2611-0099")};
    MonitorService third(o, Clock::system());
    const core::Result<void> unknown = third.start();
    EXPECT_FALSE(unknown);
    EXPECT_EQ(unknown.message(), QStringLiteral("no meter with the serial \"Q7320-2611-0099\""));
}

// Another program holds the archive (as a long `archive assign` does): the service's writes and
// the history API's reads wait for it on threads of their own, while /metrics answers and the
// meters are read on time; every reading of the meantime reaches the archive in the end.
class ServiceArchive : public testing::Test {
  protected:
    static constexpr int HoldMs = 4000;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { release(); }
    // Another connection takes the archive: a write lock (readers go on), or an exclusive one
    // that keeps readers out too. Let go after HoldMs.
    void hold(bool exclusive) {
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000); // the service may be writing just now
        // The exclusive mode keeps readers out as well as writers; BEGIN IMMEDIATE only blocks
        // other writers.
        const char* take = exclusive ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                       "SELECT count(*) FROM sqlite_master;"
                                     : "BEGIN IMMEDIATE;";
        const int taken = sqlite3_exec(other, take, nullptr, nullptr, nullptr);
        // Released before the assert, since a failed ASSERT returns from hold() and would
        // otherwise leave the connection open until TearDown.
        if (taken != SQLITE_OK) release();
        ASSERT_EQ(taken, SQLITE_OK);
        // The release runs from the event loop, so it only fires while some wait here is
        // processing events.
        QTimer::singleShot(HoldMs, [this] { release(); });
    }
    void release() {
        // other is null whenever nothing is held, so the timer and TearDown can both call this.
        if (!other) return;
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    }
    void start() {
        ServiceOptions o;
        o.meter = QStringLiteral("virtual:2");
        o.port = 0;
        o.intervalMs = 1000;
        o.archivePath = path;
        o.archiveFlushMs = 300;
        service = std::make_unique<MonitorService>(o, Clock::system());
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(service->start());
        // start() must not block on a held archive; 1500 ms is the bound.
        EXPECT_LT(t.elapsed(), 1500) << "the start waited on the archive";
        for (const auto& p : service->pollers())
            QObject::connect(p.get(), &MeterPoller::reading,
                             [this, label = p->label()] { ++readings[label]; });
        for (const auto& p : service->pollers())
            before.push_back(p->cadence());
    }
    // /metrics again and again while the archive is held: each answered in time, with values.
    void expectMetricsWhileHeld() {
        qint64 slowest = 0;
        int answered = 0;
        QElapsedTimer whole;
        whole.start();
        // Ends once release() clears other after HoldMs, or at a cap of three holds if it never
        // does.
        while (other && whole.elapsed() < 3 * HoldMs) {
            QElapsedTimer t;
            t.start();
            const Reply metrics = get(service->httpPort(), QStringLiteral("/metrics"));
            slowest = std::max(slowest, t.elapsed());
            answered += metrics.status == 200 && metrics.body.contains("q7320_co2_ppm{") ? 1 : 0;
            // A 100 ms pause between requests; over a 4000 ms hold this leaves room for well over
            // the 10 answers required.
            waitFor([] { return false; }, 100);
        }
        // Loose bounds for a busy test machine: a wait on the archive takes its busy time, 10 s.
        EXPECT_LT(slowest, 1500) << "a /metrics request waited on the archive";
        EXPECT_GE(answered, 10);
        for (size_t i = 0; i < before.size(); ++i) {
            const MeterPoller::Cadence& c = service->pollers()[i]->cadence();
            // With 1 s polls, a 4000 ms hold should see at least 4000/1000 - 1 = 3 polls per
            // meter.
            EXPECT_GE(c.polls - before[i].polls, uint64_t(HoldMs / 1000 - 1));
            EXPECT_LT(c.maxLateMs, 1500) << "a poll waited on the archive";
        }
    }
    // Stopping writes what waits: every reading is in the archive.
    void expectEveryReadingArchived() {
        // stop() comes before opening the archive so the writes still pending are flushed first.
        service->stop();
        auto opened = archive::Archive::open(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        ASSERT_EQ(readings.size(), 2u);
        for (const auto& [serial, count] : readings) {
            const auto id = (*opened)->meterId(serial);
            // Both the lookup's result and the id it carries must be truthy.
            ASSERT_TRUE(id && *id) << serial.toStdString();
            // The whole range, Beginning to End, must hold exactly as many rows as reading signals
            // were seen.
            const auto n = (*opened)->count(**id, archive::Beginning, archive::End);
            ASSERT_TRUE(n) << n.message().toStdString();
            EXPECT_EQ(*n, count) << serial.toStdString();
        }
    }

    QTemporaryDir dir;
    // Initialised from dir, so dir has to stay declared before path.
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    sqlite3* other = nullptr;
    std::unique_ptr<MonitorService> service;
    std::map<QString, int> readings; // by serial, every reading since the start
    std::vector<MeterPoller::Cadence> before;
};

TEST_F(ServiceArchive, AWriteLockOfAnotherProgramStopsNeitherPollsNorMetrics) {
    start();
    ASSERT_TRUE(waitFor([&] { return readings.size() == 2; }, 3000));
    // A pause for the 300 ms flush to write a first batch, so the archive exists before it is
    // locked.
    waitFor([] { return false; }, 600); // a write or two, so the archive is there
    ASSERT_NO_FATAL_FAILURE(hold(false));
    expectMetricsWhileHeld();
    expectEveryReadingArchived();
}

TEST_F(ServiceArchive, AnArchiveHeldFromTheStartHoldsUpOnlyTheHistoryAnswers) {
    // Creating the archive first gives hold() a database to lock.
    ASSERT_TRUE(archive::Archive::open(path)); // made, then closed
    ASSERT_NO_FATAL_FAILURE(hold(true));
    start();
    QNetworkAccessManager manager;
    // Sent and left pending; it must not stop the /metrics loop below from being served.
    QNetworkReply* history = manager.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/meters").arg(service->httpPort()))));
    expectMetricsWhileHeld();
    // The history API's answer comes once the archive is free again.
    ASSERT_TRUE(waitFor([&] { return history->isFinished(); }, 12000));
    EXPECT_EQ(history->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
        << history->readAll().toStdString();
    // Deleted while its manager is still alive.
    delete history;
    expectEveryReadingArchived();
}

// The poller is driven by direct poll() calls, so the 10 s interval never comes into play.
TEST(Poller, CountsReadsAndFailuresAndSignalsChangesOnce) {
    TestClock clock;
    auto owned = std::make_unique<VirtualMeter>(clock);
    VirtualMeter& meter = *owned;
    meter.setLiveValues({812.0, 40.2, 21.5});
    MeterPoller poller(QStringLiteral("M"), {QStringLiteral("M"), QStringLiteral("virtual/1")},
                       std::move(owned), clock, 10'000);
    std::vector<bool> changes;
    int readings = 0;
    QObject::connect(&poller, &MeterPoller::connectionChanged,
                     [&](bool connected) { changes.push_back(connected); });
    QObject::connect(&poller, &MeterPoller::reading, [&] { ++readings; });

    using Tick = LiveSession::Tick;
    EXPECT_EQ(poller.poll(), Tick::WentOnline);
    EXPECT_EQ(poller.poll(), Tick::Reading);
    EXPECT_EQ(poller.status().last.co2Ppm, 812.0);
    EXPECT_EQ(poller.status().lastReadingMs, clock.now().toMSecsSinceEpoch());
    meter.faultNextReply(VirtualMeter::ReplyFault::Corrupt, 1, 'A');
    // One corrupt reply gives NotLive, not a failure, and leaves the connection up.
    EXPECT_EQ(poller.poll(), Tick::NotLive);
    meter.unplug();
    EXPECT_EQ(poller.poll(), Tick::Failed);
    EXPECT_EQ(poller.poll(), Tick::Failed);
    // The third failed read is the one reported as WentOffline, matching readFailures of 3 and a
    // single false in changes.
    EXPECT_EQ(poller.poll(), Tick::WentOffline);
    EXPECT_EQ(poller.poll(), Tick::Searching);
    const MeterStatus s = poller.status();
    EXPECT_EQ(s.reads, 2u);
    EXPECT_EQ(s.readFailures, 3u);
    EXPECT_FALSE(s.connected);
    // The last reading is kept after going offline.
    EXPECT_TRUE(s.hasReading);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // Only the Reading tick signals a reading; the WentOnline tick does not.
    EXPECT_EQ(readings, 1);
}

} // namespace

// The shipped Grafana dashboard asks only for series the service serves.
TEST_F(Service, TheDashboardAsksForServedSeriesOnly) {
    // The dashboard path comes from the Q7320_DASHBOARD macro, defined outside this file.
    QFile file(QStringLiteral(Q7320_DASHBOARD));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dashboard = file.readAll();
    const QByteArray metrics = service->metrics();
    // Matches each "expr" value up to its closing quote; series names are then pulled from each
    // match.
    static const QRegularExpression name(QStringLiteral("\"expr\": \"[^\"]*"));
    static const QRegularExpression series(QStringLiteral("q7320_[a-z0-9_]+"));
    QStringList asked;
    for (const auto& expr : name.globalMatch(QString::fromUtf8(dashboard)))
        for (const auto& s : series.globalMatch(expr.captured(0)))
            asked << s.captured(0);
    asked.removeDuplicates();
    EXPECT_GE(asked.size(), 6) << asked.join(QLatin1Char(' ')).toStdString();
    for (const QString& s : asked)
        EXPECT_TRUE(metrics.contains("# TYPE " + s.toUtf8() + ' ')) << s.toStdString();
}
