/*
 * Publishes one meter to an MQTT broker through libmosquitto for Home Assistant. start sets up a
 * client with a retained offline will and starts the library's network thread, which connects and
 * reconnects by itself; the static callbacks run on that thread and queue their work to the
 * object's thread. Each connection publishes the discovery configs and the current availability,
 * retained; setAvailable and publishState publish only while connected. The destructor says
 * offline, disconnects and stops the thread. parseMqttAddress and readMqttCredentials fill
 * MqttOptions beforehand.
 */
#include "service/MqttLink.h"

#include "core/Notes.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>
#include <mosquitto.h>
#include <mutex>

namespace {
// The library is set up once for the process and left set up.
void initLibrary() {
    // call_once runs mosquitto_lib_init once, however many links start.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}
} // namespace

// The default port follows TLS, 8883 with it and 1883 without. broker gives broker:1883,
// broker:1884 gives port 1884, [fd00::1]:1884 gives host fd00::1; an unbracketed fd00::1 fails,
// having more than one colon.
core::Result<MqttOptions> parseMqttAddress(const QString& text, bool tls) {
    MqttOptions o;
    o.tls = tls;
    o.port = tls ? 8883 : 1883;
    QString host = text;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return core::Error(QStringLiteral("--mqtt: \"%1\" lacks the closing ]").arg(text));
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.startsWith(QLatin1Char(':')))
            port = rest.mid(1);
        else if (!rest.isEmpty()) {
            return core::Error(QStringLiteral("--mqtt is HOST[:PORT], not \"%1\"").arg(text));
        }
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        if (text.indexOf(QLatin1Char(':')) != colon) {
            return core::Error(
                QStringLiteral("--mqtt: an IPv6 address goes in brackets, [%1]:PORT").arg(text));
        }
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
        return core::Error(QStringLiteral("--mqtt is HOST[:PORT], not \"%1\"").arg(text));
    }
    o.host = host;
    // Parsed only when a port was given; unlike --listen, 0 is refused.
    if (!port.isNull()) {
        bool ok = false;
        const int p = port.toInt(&ok);
        if (!ok || p < 1 || p > 65535) {
            return core::Error(
                QStringLiteral("--mqtt: the port is a number from 1 to 65535, not \"%1\"")
                    .arg(port));
        }
        o.port = p;
    }
    return o;
}

core::Result<void> readMqttCredentials(const QString& fileName, MqttOptions& options) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        return core::Error(QStringLiteral("%1: %2").arg(fileName, f.errorString()));
    }
    // A credentials file is two short lines; anything big is not one.
    const QByteArray bytes = f.read(4097);
    // Reading one byte past the limit tells a longer file from one of exactly 4096 bytes.
    if (bytes.size() > 4096) {
        return core::Error(
            QStringLiteral("%1: not a credentials file (user name and password lines)")
                .arg(fileName));
    }
    QList<QByteArray> lines = bytes.split('\n');
    // CR LF line ends lose the CR, so no stray byte reaches the user name or password.
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    if (lines.isEmpty() || lines[0].isEmpty()) {
        return core::Error(
            QStringLiteral("%1: the first line is the user name, and it is empty").arg(fileName));
    }
    options.user = QString::fromUtf8(lines[0]);
    // A single line leaves the password null, which start passes as no password rather than an
    // empty one.
    options.password = lines.size() > 1 ? QString::fromUtf8(lines[1]) : QString();
    // Being readable by group or others only warns; the file is still used.
    if (f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup))
        notes::warning(QStringLiteral("%1 can be read by other users").arg(fileName));
    return {};
}

MqttLink::MqttLink(const MqttOptions& options, const QString& serial, int expireAfterSeconds,
                   QObject* parent)
    : QObject(parent), m_options(options), m_serial(serial),
      m_expireAfterSeconds(expireAfterSeconds) {}

MqttLink::~MqttLink() {
    // No client means start never got as far as creating one.
    if (!m_mosq) return;
    if (m_connected) {
        // Said in words: a clean disconnect drops the last will.
        publish(mqtt::availabilityTopic(m_serial), mqtt::Offline, 1, true);
    }
    mosquitto_disconnect(m_mosq);
    // Stopping without force waits for the network thread to end, which the disconnect lets
    // happen; the client is destroyed after that.
    if (m_loopRunning) mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

core::Result<void> MqttLink::start() {
    initLibrary();
    // The meter's serial names the client: a second service for the same meter takes over.
    const QByteArray clientId = "q7320-" + mqtt::topicId(m_serial).toUtf8() + '-' +
                                QHostInfo::localHostName().toUtf8().left(40);
    // The client id is q7320-, the serial's topic id, a dash and at most 40 bytes of host name.
    // The session is clean, and this goes in as user data, which the static callbacks cast back.
    m_mosq = mosquitto_new(clientId.constData(), true, this);
    if (!m_mosq) {
        return core::Error(QStringLiteral("MQTT: no memory for the client"));
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const QByteArray will = mqtt::availabilityTopic(m_serial).toUtf8();
    // Set before connecting, so the broker publishes offline, retained at QoS 1, when the link
    // ends without a clean disconnect.
    mosquitto_will_set(m_mosq, will.constData(), int(qstrlen(mqtt::Offline)), mqtt::Offline, 1,
                       true);
    if (!m_options.user.isEmpty()) {
        const QByteArray user = m_options.user.toUtf8(), password = m_options.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  m_options.password.isNull() ? nullptr : password.constData());
    }
    if (m_options.tls) {
        const QByteArray caFile = m_options.caFile.toLocal8Bit();
        // Without a CA file the system certificate directory is used.
        const int rc =
            m_options.caFile.isEmpty()
                ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                : mosquitto_tls_set(m_mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return core::Error(
                QStringLiteral("MQTT TLS: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        }
    }
    // Waits between reconnects start at 1 s and grow exponentially to at most 30 s.
    mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
    mosquitto_connect_callback_set(m_mosq, &MqttLink::connectCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MqttLink::disconnectCallback);
    const QByteArray host = m_options.host.toUtf8();
    // A broker that is not there yet is no error: the network thread keeps trying.
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_options.port,
                                           m_options.keepAliveSeconds);
    // Only invalid arguments end start; any other error warns and leaves reconnecting to the
    // network thread.
    if (rc == MOSQ_ERR_INVAL) {
        return core::Error(QStringLiteral("MQTT: cannot connect to %1:%2")
                               .arg(m_options.host)
                               .arg(m_options.port));
    }
    if (rc != MOSQ_ERR_SUCCESS)
        notes::warning(QStringLiteral("MQTT broker %1:%2 not reached yet (%3); trying again")
                           .arg(m_options.host)
                           .arg(m_options.port)
                           .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS) {
        return core::Error(QStringLiteral("MQTT: the network thread did not start"));
    }
    // Recorded so the destructor stops only a thread that runs.
    m_loopRunning = true;
    return {};
}

// Both callbacks run on the network thread: they hand over to the object's own thread.
void MqttLink::connectCallback(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    QMetaObject::invokeMethod(
        link,
        [link, rc] {
            if (rc != 0) {
                // Refused (bad credentials, ...): said once, then the thread tries again.
                if (rc != link->m_lastConnackError)
                    notes::warning(QStringLiteral("MQTT broker %1:%2 refused the connection: %3")
                                       .arg(link->m_options.host)
                                       .arg(link->m_options.port)
                                       .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
                // Keeps the last refusal code, so the same refusal again is not logged but a
                // different one is; a success resets it to 0.
                link->m_lastConnackError = rc;
                return;
            }
            link->m_lastConnackError = 0;
            link->onConnected();
        },
        Qt::QueuedConnection);
}

void MqttLink::disconnectCallback(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    // Cleared directly on the network thread, ahead of the queued part.
    link->m_connected = false;
    QMetaObject::invokeMethod(
        link,
        [link, rc] {
            // An rc of 0 is a disconnect the client asked for, so only other codes warn.
            if (rc != 0)
                notes::warning(QStringLiteral("lost the MQTT broker %1:%2; reconnecting")
                                   .arg(link->m_options.host)
                                   .arg(link->m_options.port));
            emit link->connectedChanged(false);
        },
        Qt::QueuedConnection);
}

void MqttLink::onConnected() {
    m_connected = true;
    notes::info(QStringLiteral("MQTT broker %1:%2: %3")
                    .arg(m_options.host)
                    .arg(m_options.port)
                    .arg(m_everConnected ? QStringLiteral("connected again")
                                         : QStringLiteral("connected")));
    m_everConnected = true;
    // Sent on each connection, first or again, retained at QoS 1.
    for (const mqtt::Message& m : mqtt::discoveryConfigs(m_serial, m_expireAfterSeconds))
        publish(m.topic, m.payload, 1, true);
    // m_available was kept by setAvailable while offline, so this sends the poller's current
    // state.
    publish(mqtt::availabilityTopic(m_serial), m_available ? mqtt::Online : mqtt::Offline, 1, true);
    emit connectedChanged(true);
}

void MqttLink::setAvailable(bool available) {
    // Stored even while disconnected; only a change is published, and only while connected.
    const bool changed = available != m_available;
    m_available = available;
    if (changed && m_connected)
        publish(mqtt::availabilityTopic(m_serial), available ? mqtt::Online : mqtt::Offline, 1,
                true);
}

void MqttLink::publishState(const QByteArray& json) {
    // State goes at QoS 0 and unretained; while disconnected it is dropped, not queued.
    if (m_connected) publish(mqtt::stateTopic(m_serial), json, 0, false);
}

void MqttLink::publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
    if (!m_mosq) return;
    const QByteArray t = topic.toUtf8();
    // Queued for the network thread; a message that cannot go now is dropped, not piled up.
    mosquitto_publish(m_mosq, nullptr, t.constData(), int(payload.size()), payload.constData(), qos,
                      retain);
}
