// A real Prometheus server scrapes `q7320 serve --meter virtual:2` every half second; its own
// HTTP API then holds both meters' series, and a meter whose plug is pulled drops to
// connected 0 there too. The dashboard's queries are run by Prometheus's own engine.
#include "ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <map>

using namespace service_test;

namespace {

// serial -> value of an instant query, as Prometheus answers it.
std::map<QString, double> query(quint16 port, const QString& promql) {
    // Builds the instant-query URL on the loopback address. The PromQL goes in through QUrlQuery,
    // so the braces, quotes and spaces of a query are encoded instead of ending up raw in the URL.
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("query"), promql);
    url.setQuery(q);
    // A failed request or a body that is not JSON gives an empty object, so the loop below runs
    // zero times and an empty map comes back. The callers that poll for a given size read that as
    // "not yet".
    const QJsonObject answer = QJsonDocument::fromJson(httpGet(url.toString())).object();
    std::map<QString, double> values;
    // Walks data.result, the instant vector, in which each element holds a metric label set and a
    // value pair.
    for (const QJsonValue& r : answer.value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("result"))
                                   .toArray()) {
        const QJsonObject o = r.toObject();
        // Keys each sample by its serial label, so a later sample with the same serial replaces an
        // earlier one. Prometheus sends the value as [timestamp, "number"], which is why element 1
        // is read as a string before it is converted.
        values[o.value(QStringLiteral("metric"))
                   .toObject()
                   .value(QStringLiteral("serial"))
                   .toString()] =
            o.value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
    }
    return values;
}

// A Prometheus server on `promPort` that scrapes the service on `servePort` every half second,
// its configuration and data in `dir`.
void startPrometheus(Child& server, const QString& prometheus, const QTemporaryDir& dir,
                     quint16 servePort, quint16 promPort) {
    // The configuration sits in the test's temporary directory next to the TSDB data, so both go
    // away with it.
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    // ASSERT_* in a void helper only returns from the helper. The caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE, so a failure here also stops the test.
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: 500ms\n"
                                "  evaluation_interval: 500ms\n"
                                "scrape_configs:\n"
                                "  - job_name: q7320\n"
                                "    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(servePort)
                     .toUtf8());
    config.close();
    // The 2 s lookback delta means an instant query only returns samples from the last two
    // seconds. A series the service stops exposing therefore leaves the query results after a few
    // missed scrapes, instead of after the default five minutes, and the check that the unplugged
    // meter's CO2 series ends relies on this.
    ASSERT_TRUE(server.start(
        prometheus,
        {QStringLiteral("--config.file=%1").arg(config.fileName()),
         QStringLiteral("--storage.tsdb.path=%1").arg(dir.filePath(QStringLiteral("data"))),
         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort),
         QStringLiteral("--query.lookback-delta=2s")}));
}

TEST(Prometheus, ScrapesBothMetersAndSeesOneUnplugged) {
    // An empty path means there is no prometheus binary to run, and the test stops here.
    const QString prometheus = program("prometheus", "prometheus");
    ASSERT_FALSE(prometheus.isEmpty());
    QTemporaryDir dir;
    // This directory reaches the virtual meters through Q7320_VIRTUAL_UNPLUGGED. Creating a file
    // in it that is named after a serial is how the test unplugs that meter later on.
    const QString plugs = dir.filePath(QStringLiteral("plugs"));
    ASSERT_TRUE(QDir().mkpath(plugs));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("Q7320_VIRTUAL_UNPLUGGED"), plugs);
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:2"),
                             QStringLiteral("--interval"), QStringLiteral("1")},
                            env))
        << serve.err.toStdString();

    const quint16 promPort = freePort();
    Child server;
    ASSERT_NO_FATAL_FAILURE(startPrometheus(server, prometheus, dir, serve.port, promPort));

    std::map<QString, double> co2;
    // Polls until both meters have a CO2 sample in Prometheus. It also gives up as soon as the
    // Prometheus process has died, so that its stderr is shown instead of the test waiting out the
    // full 30 s.
    const bool both = waitFor(
        [&] {
            co2 = query(promPort, QStringLiteral("q7320_co2_ppm"));
            return co2.size() == 2 || !server.running();
        },
        30000);
    // waitFor also succeeds when the server has died, so the size is checked again before the
    // values are trusted.
    ASSERT_TRUE(both && co2.size() == 2) << server.err.right(2000).toStdString();
    // The virtual meters drift around 650 ppm, a quarter of their slow swing apart.
    for (const auto& [serial, ppm] : co2) {
        SCOPED_TRACE(serial.toStdString());
        EXPECT_TRUE(serial == QLatin1String("Q7320-2611-0042") ||
                    serial == QLatin1String("Q7320-2611-0043"));
        EXPECT_GT(ppm, 400);
        EXPECT_LT(ppm, 900);
    }
    // Different readings show that the two serials are separate meters, not one series reported
    // twice.
    EXPECT_NE(co2[QStringLiteral("Q7320-2611-0042")], co2[QStringLiteral("Q7320-2611-0043")]);
    const auto rh = query(promPort, QStringLiteral("q7320_relative_humidity_percent"));
    EXPECT_EQ(rh.size(), 2u);
    // The whole map is compared, so an extra serial, a missing serial or any value other than 1
    // fails.
    const auto connected = query(promPort, QStringLiteral("q7320_connected"));
    EXPECT_EQ(connected, (std::map<QString, double>{{QStringLiteral("Q7320-2611-0042"), 1},
                                                    {QStringLiteral("Q7320-2611-0043"), 1}}));

    // Pull the plug of the second meter.
    QFile plug(plugs + QStringLiteral("/Q7320-2611-0043"));
    // An empty file is enough: its name, the serial, is what marks the meter as unplugged.
    ASSERT_TRUE(plug.open(QIODevice::WriteOnly));
    plug.close();
    std::map<QString, double> now;
    EXPECT_TRUE(waitFor(
        [&] {
            // Waits for a failed read by the service and for a later scrape, after which
            // Prometheus reports connected 0.
            now = query(promPort, QStringLiteral("q7320_connected"));
            return now[QStringLiteral("Q7320-2611-0043")] == 0;
        },
        15000));
    // Unplugging one meter must leave the other one connected.
    EXPECT_EQ(now[QStringLiteral("Q7320-2611-0042")], 1);
    // Its CO2 series ends instead of repeating the last value.
    EXPECT_TRUE(waitFor(
        [&] { return query(promPort, QStringLiteral("q7320_co2_ppm")).size() == 1; }, 10000));
    // Read once, right after the CO2 series has gone, and compared against an exact count of
    // failed reads for the unplugged serial.
    EXPECT_EQ(query(promPort,
                    QStringLiteral("q7320_read_failures_total"))[QStringLiteral("Q7320-2611-0043")],
              3);

    // The service must exit with 0. Prometheus gets up to 10 s to stop, and its exit status is not
    // checked.
    EXPECT_EQ(serve.terminate(), 0);
    server.terminate(10000);
}

// The range panel of the shipped dashboard, evaluated by promtool (Prometheus's query engine)
// over series as the service serves them: every quantity of every meter shows 1 over the
// meter's range, -1 under it and 0 within it, temperature under range included.
TEST(Prometheus, TheRangePanelShowsEveryQuantityOverAndUnder) {
    // promtool comes with Prometheus and is looked up the same way.
    const QString promtool = program("promtool", "prometheus");
    ASSERT_FALSE(promtool.isEmpty());
    // Reads the dashboard JSON at the path Q7320_DASHBOARD, which is fixed when the test is built.
    QFile file(QStringLiteral(Q7320_DASHBOARD));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString expr;
    for (const QJsonValue& p :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("panels")).toArray())
        if (p[QStringLiteral("title")].toString() ==
            QLatin1String("Over or under the meter's range")) {
            const QJsonArray targets = p[QStringLiteral("targets")].toArray();
            // The panel must have exactly one query, since only that query is evaluated.
            ASSERT_EQ(targets.size(), 1);
            expr = targets[0][QStringLiteral("expr")].toString();
        }
    ASSERT_FALSE(expr.isEmpty());
    // The dashboard's variables, set to every instance and serial.
    expr.replace(QStringLiteral("$instance"), QStringLiteral(".*"));
    expr.replace(QStringLiteral("$serial"), QStringLiteral(".*"));

    // serial, quantity, over, under (-1: the service has no such series), what the panel shows
    struct Row {
        const char* serial;
        const char* quantity;
        int over, under, shown;
    };
    // Worked cases: meter 0042's temperature, with over 0 and under 1, shows -1. Meter 0043's
    // temperature has both set to 1 and shows 1, so "over" wins. Meter 0044's temperature, with 0
    // and 0, shows 0.
    const Row rows[] = {
        {"Q7320-2611-0042", "co2", 1, -1, 1},         {"Q7320-2611-0042", "humidity", 0, -1, 0},
        {"Q7320-2611-0042", "temperature", 0, 1, -1}, {"Q7320-2611-0043", "co2", 0, -1, 0},
        {"Q7320-2611-0043", "humidity", 1, -1, 1},    {"Q7320-2611-0043", "temperature", 1, 0, 1},
        {"Q7320-2611-0044", "co2", 0, -1, 0},         {"Q7320-2611-0044", "humidity", 0, -1, 0},
        {"Q7320-2611-0044", "temperature", 0, 0, 0},
    };
    QString series, samples;
    // Appends one promtool input series with the labels a real scrape of the service would add
    // (job q7320, an instance on port 9732) plus serial and quantity. The values string "v v"
    // gives two equal samples, at 0 and at 1m.
    const auto add = [&](const char* name, const Row& r, int value) {
        series += QStringLiteral("      - series: '%1{instance=\"127.0.0.1:9732\",job=\"q7320\","
                                 "serial=\"%2\",quantity=\"%3\"}'\n        values: '%4 %4'\n")
                      .arg(QLatin1String(name), QLatin1String(r.serial), QLatin1String(r.quantity))
                      .arg(value);
    };
    // Each row gets an over-range series, and an under-range series only where its under is not
    // -1. Each expected sample carries only serial and quantity, so the panel expression must
    // reduce every series to exactly those two labels.
    for (const Row& r : rows) {
        add("q7320_over_range", r, r.over);
        if (r.under >= 0) add("q7320_under_range", r, r.under);
        samples += QStringLiteral("          - labels: '{serial=\"%1\",quantity=\"%2\"}'\n"
                                  "            value: %3\n")
                       .arg(QLatin1String(r.serial), QLatin1String(r.quantity))
                       .arg(r.shown);
    }
    // The expression goes inside a single-quoted YAML scalar, where a quote is written by doubling
    // it.
    QString quoted = expr;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    QTemporaryDir dir;
    QFile tests(dir.filePath(QStringLiteral("panel_test.yml")));
    ASSERT_TRUE(tests.open(QIODevice::WriteOnly));
    // Evaluation at 1m falls on the second sample of every series, so every input is present at
    // that moment.
    tests.write(QStringLiteral("rule_files: []\n"
                               "evaluation_interval: 1m\n"
                               "tests:\n"
                               "  - interval: 1m\n"
                               "    input_series:\n%1"
                               "    promql_expr_test:\n"
                               "      - expr: '%2'\n"
                               "        eval_time: 1m\n"
                               "        exp_samples:\n%3")
                    .arg(series, quoted, samples)
                    .toUtf8());
    tests.close();
    QProcess run;
    // promtool test rules exits non-zero when any expected sample is missing, extra or different,
    // and its output names which one.
    run.start(promtool, {QStringLiteral("test"), QStringLiteral("rules"), tests.fileName()});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString()
                                 << run.readAllStandardError().toStdString();
}

} // namespace
