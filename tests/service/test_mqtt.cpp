// A real Mosquitto broker and mosquitto_sub watch `q7320 serve --mqtt`: the Home Assistant
// discovery configs, state messages that parse as JSON with the meters' values, the
// availability topic with its last will (offline after kill -9, online after a restart), a
// broker restart survived, credentials from a file.
#include "ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace service_test;

namespace {

const QString Meter1 = QStringLiteral("Q7320-2611-0042");
const QString Meter2 = QStringLiteral("Q7320-2611-0043");

struct Message {
    bool retained;
    QString topic;
    QByteArray payload;
};

class Broker {
  public:
    // Listens on `port` of the loopback interface; with a password file, only its users.
    bool start(const QString& dir, quint16 port, const QString& passwordFile = QString()) {
        const QString mosquitto = program("mosquitto", "mosquitto");
        if (mosquitto.isEmpty()) return false;
        QFile conf(dir + QStringLiteral("/mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return false;
        // As root it would switch to its own user, who may not read the test's folder.
        QString text = QStringLiteral("listener %1 127.0.0.1\npersistence false\n"
                                      "log_dest stderr\nuser root\n")
                           .arg(port);
        text += passwordFile.isEmpty()
                    ? QStringLiteral("allow_anonymous true\n")
                    : QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwordFile);
        conf.write(text.toUtf8());
        conf.close();
        m_port = port;
        if (!m_process.start(mosquitto, {QStringLiteral("-c"), conf.fileName()})) return false;
        // Ready once it accepts connections.
        return waitFor(
                   [&] {
                       QTcpSocket s;
                       s.connectToHost(QHostAddress::LocalHost, m_port);
                       return s.waitForConnected(100) || !m_process.running();
                   },
                   5000) &&
               m_process.running();
    }
    void stop() { m_process.terminate(); }
    const QByteArray& log() const { return m_process.err; }

  private:
    Child m_process;
    quint16 m_port = 0;
};

// mosquitto_sub on everything the service publishes: "retained topic payload" lines.
class Subscriber {
  public:
    bool start(quint16 port, const QStringList& login = {}) {
        const QString sub = program("mosquitto_sub", "mosquitto-clients");
        if (sub.isEmpty()) return false;
        return m_process.start(sub, QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                                QStringLiteral("-p"), QString::number(port),
                                                QStringLiteral("-F"), QStringLiteral("%r %t %p"),
                                                QStringLiteral("-t"), QStringLiteral("q7320/#"),
                                                QStringLiteral("-t"),
                                                QStringLiteral("homeassistant/#")} +
                                        login);
    }
    std::vector<Message> messages() const {
        std::vector<Message> out;
        for (const QByteArray& line : m_process.out.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 3) continue;
            out.push_back({parts[0] == "1", QString::fromUtf8(parts[1]),
                           line.mid(parts[0].size() + parts[1].size() + 2)});
        }
        return out;
    }
    std::vector<Message> on(const QString& topic) const {
        std::vector<Message> out;
        for (const Message& m : messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // The last payload on the topic, or a null array.
    QByteArray last(const QString& topic) const {
        const auto all = on(topic);
        return all.empty() ? QByteArray() : all.back().payload;
    }
    void clear() { m_process.out.clear(); }

  private:
    Child m_process;
};

// What a subscriber that comes now is handed from the broker's store of retained messages on
// the topic (a live subscriber is not told whether a message was sent retained).
QByteArray retained(quint16 port, const QString& topic, int waitSeconds = 3) {
    QProcess p;
    p.start(program("mosquitto_sub", "mosquitto-clients"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port), QStringLiteral("-t"), topic, QStringLiteral("--retained-only"),
             QStringLiteral("-C"), QStringLiteral("1"), QStringLiteral("-W"),
             QString::number(waitSeconds)});
    if (!p.waitForFinished(waitSeconds * 1000 + 2000)) p.kill();
    return p.readAllStandardOutput().trimmed();
}

QString availability(const QString& serial) {
    return QStringLiteral("q7320/%1/availability").arg(serial);
}
QString state(const QString& serial) {
    return QStringLiteral("q7320/%1/state").arg(serial);
}

QStringList serveArgs(quint16 brokerPort) {
    return {QStringLiteral("--meter"),    QStringLiteral("virtual:2"),
            QStringLiteral("--interval"), QStringLiteral("1"),
            QStringLiteral("--mqtt"),     QStringLiteral("127.0.0.1:%1").arg(brokerPort)};
}

class Mqtt : public testing::Test {
  protected:
    void SetUp() override {
        port = freePort();
        ASSERT_TRUE(broker.start(dir.path(), port)) << broker.log().toStdString();
        ASSERT_TRUE(sub.start(port));
    }
    QTemporaryDir dir;
    quint16 port = 0;
    Broker broker;
    Subscriber sub;
    Serve serve;
};

TEST_F(Mqtt, DiscoveryStatesAndAvailabilityWithItsLastWill) {
    ASSERT_TRUE(serve.start(serveArgs(port))) << serve.err.toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return sub.on(state(Meter1)).size() >= 2 && sub.on(state(Meter2)).size() >= 2; },
        10000))
        << serve.err.toStdString();

    // Three sensors a meter, retained, of one device each.
    for (const QString& serial : {Meter1, Meter2}) {
        SCOPED_TRACE(serial.toStdString());
        for (const char* key : {"co2", "humidity", "temperature"}) {
            const auto configs = sub.on(QStringLiteral("homeassistant/sensor/q7320_%1/%2/config")
                                            .arg(serial, QLatin1String(key)));
            ASSERT_EQ(configs.size(), 1u) << key;
            const QJsonObject c = QJsonDocument::fromJson(configs[0].payload).object();
            EXPECT_EQ(c.value(QStringLiteral("state_topic")).toString(), state(serial));
            EXPECT_EQ(retained(port, configs[0].topic), configs[0].payload);
        }
        EXPECT_EQ(sub.last(availability(serial)), QByteArray("online"));
        EXPECT_EQ(retained(port, availability(serial)), QByteArray("online"));
        // A state is news of the moment: the broker keeps none for later subscribers.
        EXPECT_EQ(retained(port, state(serial), 1), QByteArray());
        for (const Message& m : sub.on(state(serial))) {
            QJsonParseError e;
            const QJsonObject o = QJsonDocument::fromJson(m.payload, &e).object();
            ASSERT_EQ(e.error, QJsonParseError::NoError) << m.payload.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("serial")).toString(), serial);
            EXPECT_GT(o.value(QStringLiteral("co2")).toDouble(), 400);
            EXPECT_LT(o.value(QStringLiteral("co2")).toDouble(), 900);
            EXPECT_GT(o.value(QStringLiteral("humidity")).toDouble(), 30);
            EXPECT_LT(o.value(QStringLiteral("humidity")).toDouble(), 60);
            EXPECT_GT(o.value(QStringLiteral("temperature")).toDouble(), 19);
            EXPECT_LT(o.value(QStringLiteral("temperature")).toDouble(), 26);
        }
    }

    // Killed without a word: the broker says offline for it.
    serve.kill();
    ASSERT_TRUE(waitFor(
        [&] {
            return sub.last(availability(Meter1)) == "offline" &&
                   sub.last(availability(Meter2)) == "offline";
        },
        10000));
    sub.clear();
    ASSERT_TRUE(serve.start(serveArgs(port))) << serve.err.toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            return sub.last(availability(Meter1)) == "online" &&
                   sub.last(availability(Meter2)) == "online";
        },
        10000));

    // Stopped: it says offline itself.
    EXPECT_EQ(serve.terminate(), 0);
    EXPECT_TRUE(waitFor([&] { return sub.last(availability(Meter2)) == "offline"; }, 5000));
}

TEST_F(Mqtt, ABrokerRestartIsSurvived) {
    ASSERT_TRUE(serve.start(serveArgs(port))) << serve.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return !sub.on(state(Meter1)).empty(); }, 10000));
    broker.stop();
    // The service keeps polling and serving meanwhile.
    int status = 0;
    EXPECT_TRUE(httpGet(serve.url("/metrics"), &status).contains("q7320_connected"));
    EXPECT_EQ(status, 200);

    Broker again;
    ASSERT_TRUE(again.start(dir.path(), port)) << again.log().toStdString();
    Subscriber fresh;
    ASSERT_TRUE(fresh.start(port));
    // Back within the back-off: the retained configs and availability again, and new states.
    EXPECT_TRUE(waitFor(
        [&] {
            return fresh.last(availability(Meter1)) == "online" &&
                   !fresh.on(QStringLiteral("homeassistant/sensor/q7320_%1/co2/config").arg(Meter1))
                        .empty() &&
                   fresh.on(state(Meter2)).size() >= 2;
        },
        20000))
        << serve.err.toStdString();
    EXPECT_TRUE(serve.err.contains("lost the MQTT broker 127.0.0.1:")) << serve.err.toStdString();
    // And the way back is told too, once per meter's link.
    EXPECT_TRUE(waitFor(
        [&] {
            return serve.err.count(QStringLiteral("MQTT broker 127.0.0.1:%1: connected again\n")
                                       .arg(port)
                                       .toUtf8()) == 2;
        },
        5000))
        << serve.err.toStdString();
    EXPECT_EQ(serve.terminate(), 0);
}

TEST(MqttLogin, CredentialsComeFromAFileAndAWrongPasswordIsSaid) {
    const QString passwd = program("mosquitto_passwd", "mosquitto");
    ASSERT_FALSE(passwd.isEmpty());
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwords"));
    ASSERT_EQ(QProcess::execute(passwd, {QStringLiteral("-c"), QStringLiteral("-b"), passwords,
                                         QStringLiteral("sensor"), QStringLiteral("s3cret word")}),
              0);
    const quint16 port = freePort();
    Broker broker;
    ASSERT_TRUE(broker.start(dir.path(), port, passwords)) << broker.log().toStdString();
    Subscriber sub;
    ASSERT_TRUE(sub.start(port, {QStringLiteral("-u"), QStringLiteral("sensor"),
                                 QStringLiteral("-P"), QStringLiteral("s3cret word")}));

    QFile credentials(dir.filePath(QStringLiteral("credentials")));
    ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
    credentials.write("sensor\ns3cret word\n");
    credentials.close();
    QFile::setPermissions(credentials.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    Serve serve;
    ASSERT_TRUE(serve.start(serveArgs(port)
                            << QStringLiteral("--mqtt-credentials") << credentials.fileName()));
    EXPECT_TRUE(waitFor([&] { return sub.last(availability(Meter1)) == "online"; }, 10000))
        << serve.err.toStdString() << broker.log().toStdString();
    EXPECT_FALSE(serve.err.contains("can be read by other users"));
    EXPECT_EQ(serve.terminate(), 0);

    QFile wrong(dir.filePath(QStringLiteral("wrong")));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("sensor\nguess\n");
    wrong.close();
    QFile::setPermissions(wrong.fileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther);
    Serve refused;
    // One meter, so one connection to the broker.
    ASSERT_TRUE(refused.start(serveArgs(port)
                              << QStringLiteral("--serial") << Meter1
                              << QStringLiteral("--mqtt-credentials") << wrong.fileName()));
    EXPECT_TRUE(waitFor([&] { return refused.err.contains("refused the connection"); }, 10000))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("can be read by other users"));
    // Said once, not at every try (the next ones come a second and more apart).
    waitFor([] { return false; }, 2500);
    EXPECT_EQ(refused.err.count("refused the connection"), 1) << refused.err.toStdString();
    // The polling and HTTP go on.
    EXPECT_TRUE(httpGet(refused.url("/metrics")).contains("q7320_connected"));
    EXPECT_EQ(refused.terminate(), 0);
}

} // namespace
