#pragma once
// What the service publishes over MQTT for one meter:
//   q7320/<id>/state         one JSON object per reading (not retained)
//   q7320/<id>/availability  "online" / "offline", retained; the broker sends "offline" itself
//                            as the last will when the service goes away without a word
//   homeassistant/sensor/q7320_<id>/<quantity>/config   Home Assistant discovery, retained
// <id> is the meter's serial with every character outside A-Z a-z 0-9 _ - as '_' (topics and
// Home Assistant's ids allow no more).
#include "service/MeterStatus.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace mqtt {

QString topicId(const QString& serial);
QString stateTopic(const QString& serial);
QString availabilityTopic(const QString& serial);

constexpr const char* Online = "online";
constexpr const char* Offline = "offline";

// {"time":"2026-03-14T09:26:53+01:00","co2":612,"humidity":41.8,"temperature":23.4,
//  "co2_over_range":false,...}; a value the meter does not have is null.
QByteArray stateMessage(const MeterStatus& status, int utcOffsetSeconds);

struct Message {
    QString topic;
    QByteArray payload;
    bool operator==(const Message&) const = default;
};
// The discovery configs of the meter's three sensors (one device). Values older than
// expireAfterSeconds show as unavailable in Home Assistant.
std::vector<Message>
discoveryConfigs(const QString& serial, int expireAfterSeconds,
                 const QString& discoveryPrefix = QStringLiteral("homeassistant"));

} // namespace mqtt
