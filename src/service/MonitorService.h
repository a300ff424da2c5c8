#pragma once
// The monitoring service: every meter (or the chosen ones) polled on its own timer, the state
// served over HTTP (/metrics for Prometheus, / for people, /health for probes) and published
// over MQTT for Home Assistant. Everything runs on one event loop, which never waits on the
// archive: its writes and the history API's reads run on threads of their own, as do the MQTT
// clients' network.
#include "core/Result.h"
#include "link/TransportFactory.h"
#include "service/MeterPoller.h"
#include "service/Metrics.h"
#include "service/MqttLink.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class ArchiveWriter;
class Clock;
class HistoryApi;
class HttpServer;

struct ServiceOptions {
    QString meter = QStringLiteral("usb");
    QStringList serials; // empty: every meter found
    int intervalMs = 10'000;
    bool http = true;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9320; // 0: any free port (httpPort() tells which)
    std::optional<MqttOptions> mqtt;
    // Every reading into this archive, and the history page and its API over it (empty: none).
    QString archivePath;
    int archiveFlushMs = 5000;
    QString javascriptDir = QStringLiteral("/usr/share/javascript");
    QString reportProgram; // writes the PDF report: q7320 beside the service when empty
    // HTTP basic authentication: "user:password" lines (empty: none).
    QList<QByteArray> credentials;
};

// "HOST:PORT", "[v6]:PORT" or ":PORT" (loopback) as --listen takes it. An error says what is
// wrong with the text.
core::Result<std::pair<QHostAddress, quint16>> parseListenAddress(const QString& text);

// The labels of the meters found: the serial string, or the device path for a meter without
// one; a serial that two meters share gets the path added, so no two meters share a series.
QStringList meterLabels(const std::vector<MeterPort>& ports);

class MonitorService : public QObject {
    Q_OBJECT
  public:
    MonitorService(const ServiceOptions& options, Clock& clock, QObject* parent = nullptr);
    ~MonitorService() override;

    // Finds the meters, listens, starts polling and connecting. An error says why it could not.
    core::Result<void> start();
    // Publishes "offline" for every meter and closes the links.
    void stop();

    quint16 httpPort() const { return m_httpPort; }
    std::vector<MeterStatus> statuses() const;
    QByteArray metrics() const;
    QByteArray healthJson() const;
    QByteArray page() const;
    const std::vector<std::unique_ptr<MeterPoller>>& pollers() const { return m_pollers; }
    // A short line for systemd's status: "2 meters, 2 connected".
    QString summary() const;

  signals:
    void summaryChanged();

  private:
    core::Result<void> startHttp(); // the pages, and listening for them
    core::Result<void> addMeters(); // the meters asked for, or every one found
    bool addMeter(const QString& label, const MeterPort& port); // false: told, not added
    void rescan();
    int64_t nowMs() const;

    ServiceOptions m_options;
    Clock& m_clock;
    std::unique_ptr<HttpServer> m_http;
    quint16 m_httpPort = 0;
    std::vector<std::unique_ptr<MeterPoller>> m_pollers;
    std::vector<std::unique_ptr<MqttLink>> m_mqtt; // one a poller, same order (or none)
    std::unique_ptr<ArchiveWriter> m_archive;
    std::unique_ptr<HistoryApi> m_history;
    QTimer m_rescan;
    mutable MetricsCache m_metrics; // /metrics, built once a poll
};
