#pragma once
// One meter's connection to an MQTT broker (libmosquitto, its own network thread). The broker
// holds the meter's last will, "offline" on its availability topic, so that a service that dies
// is marked offline; on every (re)connection the discovery configs and the availability are
// published again, retained. The network thread reconnects with back-off (1 s doubling to 30 s);
// publishing only queues, so a slow or absent broker never holds up the polling.
#include "core/Result.h"
#include "service/MqttMessages.h"

#include <QObject>
#include <QString>
#include <atomic>

struct mosquitto;

struct MqttOptions {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    QString user; // empty: no user name and password
    QString password;
    bool tls = false;
    QString caFile; // empty with tls: the system's certificate authorities
    int keepAliveSeconds = 30;
};

// "host", "host:port", "[v6 address]:port" as --mqtt takes it; the port defaults to 1883, or
// 8883 with TLS. An error says what is wrong with the text.
core::Result<MqttOptions> parseMqttAddress(const QString& text, bool tls);
// The user name (first line) and password (second line) of a credentials file into `options`.
core::Result<void> readMqttCredentials(const QString& fileName, MqttOptions& options);

class MqttLink : public QObject {
    Q_OBJECT
  public:
    MqttLink(const MqttOptions& options, const QString& serial, int expireAfterSeconds,
             QObject* parent = nullptr);
    ~MqttLink() override; // "offline" published, then a clean disconnect

    // Starts connecting (and keeps reconnecting). An error tells why it cannot even try.
    core::Result<void> start();
    // The meter's availability: published now when connected, and after every reconnection.
    void setAvailable(bool available);
    void publishState(const QByteArray& json);

  signals:
    void connectedChanged(bool connected);

  private:
    void onConnected(); // on this object's thread
    void publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);

    MqttOptions m_options;
    QString m_serial;
    int m_expireAfterSeconds;
    mosquitto* m_mosq = nullptr;
    bool m_loopRunning = false;
    std::atomic<bool> m_connected{false};
    bool m_available = false;
    bool m_everConnected = false; // a connection after this one is a reconnection
    int m_lastConnackError = 0;
};
