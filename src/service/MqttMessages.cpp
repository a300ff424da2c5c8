/*
 * Builds the topic names and payloads published for one meter. Every topic is built from topicId
 * of the serial, stateMessage turns one MeterStatus into a compact JSON object, and
 * discoveryConfigs makes one config Message per sensor whose state and availability topics are the
 * same stateTopic and availabilityTopic. The functions keep no state, so a given serial always
 * gives the same topics and configs.
 */
#include "service/MqttMessages.h"

#include "Version.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mqtt {

QString topicId(const QString& serial) {
    QString id;
    for (const QChar c : serial) {
        // QChar compares UTF-16 code units, so only ASCII letters, digits, '_' and '-' are kept
        // and any other character, accented letters included, becomes '_': "AB 12/3" gives
        // "AB_12_3".
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        id += plain ? c : QLatin1Char('_');
    }
    // An empty serial would give "q7320//state", a topic with an empty level; "_" keeps that level
    // non-empty.
    return id.isEmpty() ? QStringLiteral("_") : id;
}

QString stateTopic(const QString& serial) {
    return QStringLiteral("q7320/%1/state").arg(topicId(serial));
}

QString availabilityTopic(const QString& serial) {
    return QStringLiteral("q7320/%1/availability").arg(topicId(serial));
}

QByteArray stateMessage(const MeterStatus& s, int utcOffsetSeconds) {
    // The reading's time is put at the caller's fixed UTC offset rather than in the local zone.
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(s.lastReadingMs, Qt::OffsetFromUTC, utcOffsetSeconds);
    QJsonObject o = readingJson(s.last, time);
    // insert replaces an existing key, so this serial wins over any "serial" that readingJson put
    // in.
    o.insert(QStringLiteral("serial"), s.serial);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
// Entity ids are lower case letters, digits and '_'.
QString entityIdPart(const QString& id) {
    // Lowering first keeps the upper-case letters as letters; the '-' that topicId kept becomes
    // '_' here, so id "Ab-1" gives "ab_1".
    QString part = id.toLower();
    for (QChar& c : part)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            c = QLatin1Char('_');
    return part;
}
} // namespace

std::vector<Message> discoveryConfigs(const QString& serial, int expireAfterSeconds,
                                      const QString& prefix) {
    const QString id = topicId(serial);
    // All three configs carry this same device object, so they describe one device identified by
    // "q7320_" plus the id.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("q7320_") + id}},
        {QStringLiteral("name"), QStringLiteral("Q7320 ") + serial},
        {QStringLiteral("manufacturer"), QStringLiteral("Q7320")},
        {QStringLiteral("model"), QStringLiteral("Q7320")},
        {QStringLiteral("serial_number"), serial},
        {QStringLiteral("sw_version"), QStringLiteral(Q7320_VERSION_TEXT)},
    };
    const struct {
        const char* key;
        const char* name;
        const char* deviceClass;
        const char* unit;
    } sensors[] = {
        {"co2", "CO2", "carbon_dioxide", "ppm"},
        {"humidity", "Humidity", "humidity", "%"},
        {"temperature", "Temperature", "temperature", "\u00B0C"},
    };
    std::vector<Message> out;
    // With the default prefix, serial "AB 12" and key "co2" give topic
    // "homeassistant/sensor/q7320_AB_12/co2/config", unique_id "q7320_AB_12_co2" and
    // default_entity_id "sensor.q7320_ab_12_co2".
    for (const auto& s : sensors) {
        const QString key = QString::fromLatin1(s.key);
        const QJsonObject config{
            {QStringLiteral("name"), QString::fromLatin1(s.name)},
            {QStringLiteral("unique_id"), QStringLiteral("q7320_%1_%2").arg(id, key)},
            // The entity's id as Home Assistant first makes it ("object_id" is deprecated).
            {QStringLiteral("default_entity_id"),
             QStringLiteral("sensor.q7320_%1_%2").arg(entityIdPart(id), key)},
            {QStringLiteral("state_topic"), stateTopic(serial)},
            {QStringLiteral("availability_topic"), availabilityTopic(serial)},
            {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key)},
            {QStringLiteral("device_class"), QString::fromLatin1(s.deviceClass)},
            {QStringLiteral("unit_of_measurement"), QString::fromUtf8(s.unit)},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("expire_after"), expireAfterSeconds},
            {QStringLiteral("device"), device},
        };
        out.push_back({QStringLiteral("%1/sensor/q7320_%2/%3/config").arg(prefix, id, key),
                       QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return out;
}

} // namespace mqtt
