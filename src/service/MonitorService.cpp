/*
 * Runs the monitoring service: one MeterPoller per meter found or asked for, each wired to the
 * archive writer, the log and an optional MqttLink, with their statuses served over HTTP. start
 * keeps an order: the archive writer first, since startHttp adds the history routes only when it
 * exists; then the HTTP server; then the meters, whose adding creates the MQTT links; then those
 * links; the pollers last. For USB meters found without a serial list, a timer rescans every ten
 * seconds and adds meters with new labels. The page, the metrics and the health JSON each read one
 * statuses() snapshot.
 */
#include "service/MonitorService.h"

#include "Version.h"
#include "core/Notes.h"
#include "core/Reading.h"
#include "link/Clock.h"
#include "service/ArchiveWriter.h"
#include "service/HistoryApi.h"
#include "service/HttpServer.h"
#include "service/Metrics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace {
constexpr int RescanMs = 10'000; // how often new USB meters are looked for

QString htmlEscaped(const QString& s) {
    return s.toHtmlEscaped();
}

// Over-range wins over under-range, which wins over a missing value, and only then is the number
// formatted: a CO2 of 412.0 with 0 decimals gives 412 ppm, while an over-range CO2 shows the mark
// even with a value present.
QString valueText(const std::optional<double>& v, int decimals, const char* unit, bool over,
                  bool under = false) {
    using reading::Mark;
    const Mark m = over ? Mark::Over : under ? Mark::Under : !v ? Mark::Missing : Mark::None;
    if (m != Mark::None) return QString::fromLatin1(reading::markText(m));
    return QString::number(*v, 'f', decimals) + QString::fromUtf8(unit);
}
} // namespace

// Splits at the last colon, then strips brackets: [::1]:9320 gives ::1 and 9320. Text without a
// colon is all port, on loopback; an empty host, as in :9320, is loopback too. Port 0 passes and
// asks for any free port.
core::Result<std::pair<QHostAddress, quint16>> parseListenAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon >= 0 ? text.left(colon) : QString();
    const QString portText = colon >= 0 ? text.mid(colon + 1) : text;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        return core::Error(
            QStringLiteral("--listen is HOST:PORT (the port from 0 to 65535), not \"%1\"")
                .arg(text));
    }
    // Loopback stays when the host is empty; localhost is matched by name because setAddress takes
    // only numeric addresses.
    QHostAddress address(QHostAddress::LocalHost);
    if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!host.isEmpty() && !address.setAddress(host)) {
        return core::Error(QStringLiteral("--listen: \"%1\" is no IP address (use 127.0.0.1, ::1, "
                                          "0.0.0.0, ...)")
                               .arg(host));
    }
    return std::pair{address, quint16(port)};
}

// Serials are counted first so duplicates can be seen: serial A1 at /dev/ttyACM0 and at
// /dev/ttyACM1 gives A1@/dev/ttyACM0 and A1@/dev/ttyACM1, while a lone serial stays as it is.
// Labels keep the order of ports.
QStringList meterLabels(const std::vector<MeterPort>& ports) {
    std::map<QString, int> uses;
    for (const MeterPort& p : ports)
        ++uses[p.serial];
    QStringList labels;
    for (const MeterPort& p : ports) {
        if (p.serial.isEmpty())
            labels << p.path;
        else if (uses[p.serial] > 1)
            labels << QStringLiteral("%1@%2").arg(p.serial, p.path);
        else
            labels << p.serial;
    }
    return labels;
}

MonitorService::MonitorService(const ServiceOptions& options, Clock& clock, QObject* parent)
    : QObject(parent), m_options(options), m_clock(clock) {
    // Only configured here; addMeters starts the timer, and only for USB meters found without a
    // serial list.
    m_rescan.setInterval(RescanMs);
    connect(&m_rescan, &QTimer::timeout, this, &MonitorService::rescan);
}

// Calling stop here keeps its teardown order when the owner just deletes the service.
MonitorService::~MonitorService() {
    stop();
}

int64_t MonitorService::nowMs() const {
    return m_clock.now().toMSecsSinceEpoch();
}

// On an error start returns at once, and whatever it created by then stays until stop or the
// destructor.
core::Result<void> MonitorService::start() {
    if (!m_options.archivePath.isEmpty()) {
        // Opened on the writer's own thread: a failure is told there, and tried again.
        m_archive =
            std::make_unique<ArchiveWriter>(m_options.archivePath, m_options.archiveFlushMs);
    }
    if (m_options.http) {
        if (auto listening = startHttp(); !listening) return listening;
    }
    if (auto found = addMeters(); !found) return found;
    for (const auto& link : m_mqtt)
        if (auto started = link->start(); !started) return started;
    // Pollers start last, once the archive writer, the HTTP server and the MQTT links exist.
    for (const auto& poller : m_pollers)
        poller->start();
    return {};
}

core::Result<void> MonitorService::startHttp() {
    m_http = std::make_unique<HttpServer>();
    m_http->setCredentials(m_options.credentials);
    m_http->route("/metrics", [this](const HttpServer::Request&) {
        return HttpServer::Response{200, QByteArray(MetricsContentType), metrics(), {}};
    });
    m_http->route("/health", [this](const HttpServer::Request&) {
        return HttpServer::Response{200, "application/json", healthJson(), {}};
    });
    m_http->route("/", [this](const HttpServer::Request&) {
        return HttpServer::Response{200, "text/html; charset=utf-8", page(), {}};
    });
    // History needs the archive; its status callback reads the live pollers through statuses().
    if (m_archive) {
        HistoryApi::Options history;
        history.archivePath = m_options.archivePath;
        history.javascriptDir = m_options.javascriptDir;
        history.reportProgram =
            m_options.reportProgram.isEmpty()
                ? QCoreApplication::applicationDirPath() + QStringLiteral("/q7320")
                : m_options.reportProgram;
        m_history = std::make_unique<HistoryApi>(history, [this] { return statuses(); });
        m_history->addRoutes(*m_http);
    }
    if (!m_http->listen(m_options.listenAddress, m_options.port))
        return core::Error(QStringLiteral("cannot listen on %1 port %2 (in use, or not an address "
                                          "of this computer)")
                               .arg(m_options.listenAddress.toString())
                               .arg(m_options.port));
    // Read back from the server, so a requested port 0 becomes the port actually taken.
    m_httpPort = m_http->port();
    return {};
}

core::Result<void> MonitorService::addMeters() {
    if (!m_options.serials.isEmpty()) {
        // The meters asked for, whether they are plugged in now or later.
        const core::Result<std::vector<MeterPort>> found = listMeters(m_options.meter);
        // A failed listing is no error here: a USB meter asked for is added even without a path,
        // while any other kind of meter must be found now or start fails. The rescan timer is not
        // started on this path.
        for (const QString& serial : m_options.serials) {
            MeterPort port{serial, QString()};
            if (found)
                for (const MeterPort& p : *found)
                    if (p.serial == serial) port.path = p.path;
            if (m_options.meter != QLatin1String("usb") && port.path.isEmpty())
                return core::Error(QStringLiteral("no meter with the serial \"%1\"").arg(serial));
            addMeter(serial, port);
        }
        return {};
    }
    const core::Result<std::vector<MeterPort>> ports = listMeters(m_options.meter);
    if (!ports) return ports.error();
    const QStringList labels = meterLabels(*ports);
    for (size_t i = 0; i < ports->size(); ++i)
        addMeter(labels[qsizetype(i)], (*ports)[i]);
    if (m_options.meter == QLatin1String("usb")) m_rescan.start();
    return {};
}

bool MonitorService::addMeter(const QString& label, const MeterPort& port) {
    // A serial that two meters share cannot pick one: those are opened by their path.
    MeterPort open = port;
    // The label differs from the serial for a shared or an empty serial; clearing it leaves the
    // transport only the path to open.
    if (label != port.serial) open.serial.clear();
    core::Result<std::unique_ptr<Transport>> transport =
        createTransport(m_options.meter, open, m_clock);
    if (!transport) {
        notes::warning(QStringLiteral("%1: %2").arg(label, transport.message()));
        return false;
    }
    auto poller = std::make_unique<MeterPoller>(label, port, std::move(*transport), m_clock,
                                                m_options.intervalMs, this);
    MeterPoller* p = poller.get();
    if (m_archive) {
        // The archive gets the serial only when it is the label, and an empty one for a shared or
        // missing serial.
        const QString serial = label == port.serial ? port.serial : QString();
        connect(p, &MeterPoller::reading, this, [this, p, label, serial] {
            const MeterStatus s = p->status();
            m_archive->add(label, serial, s.last, s.lastReadingMs);
        });
    }
    connect(p, &MeterPoller::connectionChanged, this, [this, label](bool connected) {
        notes::info(QStringLiteral("%1: %2").arg(
            label, connected ? QStringLiteral("connected") : QStringLiteral("disconnected")));
        emit summaryChanged();
    });
    if (m_options.mqtt) {
        // Home Assistant shows a value as unavailable when no new one came for three polls.
        const int expire = std::max(3 * m_options.intervalMs / 1000, 10);
        // expire is in seconds: 10000 ms gives 30; 2000 ms gives 6 and 1500 ms gives 4 by integer
        // division, both raised to 10.
        auto link = std::make_unique<MqttLink>(*m_options.mqtt, label, expire, this);
        MqttLink* l = link.get();
        // Availability follows the poller's connection; setAvailable keeps the value while the
        // broker is away.
        connect(p, &MeterPoller::connectionChanged, l, &MqttLink::setAvailable);
        connect(p, &MeterPoller::reading, l, [this, p, l] {
            // The state message carries the clock's current offset from UTC.
            l->publishState(mqtt::stateMessage(p->status(), m_clock.now().offsetFromUtc()));
        });
        // Pushed in step with the poller below, so m_mqtt and m_pollers keep one order and rescan
        // can take both backs as this meter's.
        m_mqtt.push_back(std::move(link));
    }
    m_pollers.push_back(std::move(poller));
    return true;
}

void MonitorService::rescan() {
    const core::Result<std::vector<MeterPort>> ports = listMeters(m_options.meter);
    // A failed listing is skipped; the next tick lists again.
    if (!ports) return;
    const QStringList labels = meterLabels(*ports);
    for (size_t i = 0; i < ports->size(); ++i) {
        const QString& label = labels[qsizetype(i)];
        // A meter counts as known when a poller has its label; one that failed to open has no
        // poller, so it is tried again.
        const bool known = std::any_of(m_pollers.begin(), m_pollers.end(),
                                       [&](const auto& p) { return p->label() == label; });
        if (known) continue;
        notes::info(QStringLiteral("%1: found at %2").arg(label, (*ports)[i].path));
        // A meter that cannot be opened is told and tried again at the next scan; the meters
        // already served are not started twice.
        if (!addMeter(label, (*ports)[i])) continue;
        // A failed MQTT start is only logged here, where in start it would have ended the start.
        if (m_options.mqtt)
            if (auto started = m_mqtt.back()->start(); !started) notes::warning(started.message());
        m_pollers.back()->start();
        emit summaryChanged();
    }
}

void MonitorService::stop() {
    // The timer and the pollers stop before the objects their signals feed are destroyed, and
    // history goes before the server it added its routes to.
    m_rescan.stop();
    for (const auto& p : m_pollers)
        p->stop();
    m_mqtt.clear(); // each says "offline" and disconnects
    m_history.reset();
    m_http.reset();
    m_archive.reset(); // what waits is written first
}

// Each call copies every poller's status, so a caller works from one snapshot.
std::vector<MeterStatus> MonitorService::statuses() const {
    std::vector<MeterStatus> out;
    out.reserve(m_pollers.size());
    for (const auto& p : m_pollers)
        out.push_back(p->status());
    return out;
}

QByteArray MonitorService::metrics() const {
    return m_metrics.text(statuses(), nowMs(), m_options.intervalMs);
}

QString MonitorService::summary() const {
    int connected = 0;
    for (const auto& p : m_pollers)
        connected += p->status().connected ? 1 : 0;
    // Gives, for example, 1 meter, 0 connected or 3 meters, 2 connected.
    return QStringLiteral("%1 meter%2, %3 connected")
        .arg(m_pollers.size())
        .arg(m_pollers.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(connected);
}

QByteArray MonitorService::healthJson() const {
    QJsonArray meters;
    int connected = 0;
    for (const MeterStatus& s : statuses()) {
        connected += s.connected ? 1 : 0;
        meters.append(QJsonObject{{QStringLiteral("serial"), s.serial},
                                  {QStringLiteral("connected"), s.connected}});
    }
    // The interval in seconds as a number: 10000 ms gives 10, 2500 ms gives 2.5.
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                     {QStringLiteral("meters"), meters},
                                     {QStringLiteral("connected"), connected},
                                     {QStringLiteral("interval"), m_options.intervalMs / 1000.0}})
        .toJson(QJsonDocument::Compact);
}

QByteArray MonitorService::page() const {
    // One now for all rows, so every meter is judged fresh against the same moment.
    const int64_t now = nowMs();
    QString rows;
    for (const MeterStatus& s : statuses()) {
        const bool fresh = isFresh(s, now, m_options.intervalMs);
        const Readout& r = s.last;
        // Used for the value cells only: a reading that is not fresh shows ---- whatever its
        // value.
        auto cell = [&](const QString& text) {
            return QStringLiteral("<td>%1</td>")
                .arg(fresh ? htmlEscaped(text) : QStringLiteral("----"));
        };
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td>")
                    .arg(htmlEscaped(s.serial), htmlEscaped(s.path),
                         s.connected ? QStringLiteral("On Connection")
                                     : QStringLiteral("No Connection"));
        rows += cell(valueText(r.co2Ppm, 0, " ppm", r.co2OverRange));
        rows += cell(valueText(r.humidityPercent, 1, " %RH", r.humidityOverRange));
        rows += cell(valueText(r.temperatureCelsius, 1, " \u00B0C", r.temperatureOverRange,
                               r.temperatureUnderRange));
        // Local time in ISO 8601, or never before the first reading.
        rows += QStringLiteral("<td>%1</td></tr>\n")
                    .arg(s.hasReading
                             ? QDateTime::fromMSecsSinceEpoch(s.lastReadingMs).toString(Qt::ISODate)
                             : QStringLiteral("never"));
    }
    // Whole seconds, at least 1: an interval of 500 ms gives 0, raised to 1.
    const int refresh = std::max(m_options.intervalMs / 1000, 1);
    // QString::arg fills the lowest-numbered placeholder left, so the five calls fill %1 to %5 in
    // order although %5 stands before %4 in the text.
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"refresh\" content=\"%1\"><title>Q7320 meters</title>"
            "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
            "td,th{border:1px solid #999;padding:.3em .8em;text-align:right}"
            "th{background:#eee}</style></head><body>\n"
            "<h1>Q7320 meters</h1>\n<table>\n<tr><th>Serial</th><th>Device</th><th>Connection"
            "</th><th>CO2</th><th>Humidity</th><th>Temperature</th><th>Last reading</th></tr>\n"
            "%2</table>\n<p>Every %3 s. For programs: <a href=\"/metrics\">/metrics</a> "
            "(Prometheus), <a href=\"/health\">/health</a>.</p>\n%5<p>q7320 %4</p>\n"
            "</body></html>\n")
            .arg(refresh)
            .arg(rows)
            .arg(QString::number(m_options.intervalMs / 1000.0))
            .arg(QStringLiteral(Q7320_VERSION_TEXT))
            .arg(m_history
                     ? QStringLiteral(
                           "<p><a href=\"/history\">History</a>: the archived "
                           "readings over a day, a week, a month, a year or all of them.</p>\n")
                     : QString());
    return html.toUtf8();
}
