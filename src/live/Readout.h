#pragma once
// A live reading as the program hands it to other programs (the live command's JSON lines, the
// monitoring service's metrics and MQTT state): in fixed units (ppm, %RH, degrees Celsius
// whatever the meter shows), a value the meter does not have left out rather than sent as a
// number, and the meter's range flags beside.
#include "archive/Sample.h"
#include "live/LiveReading.h"

#include <QDateTime>
#include <QJsonObject>
#include <optional>

struct Readout {
    std::optional<double> co2Ppm;
    std::optional<double> humidityPercent;
    std::optional<double> temperatureCelsius;
    bool co2OverRange = false;
    bool humidityOverRange = false;
    bool temperatureOverRange = false;
    bool temperatureUnderRange = false;
    bool operator==(const Readout&) const = default;
};

// The published values of a decoded live reading.
Readout readout(const LiveReading& reading);

// The range flags as a reading's flags (core/Reading.h): Co2Over, RhOver, TempOver, TempUnder.
uint16_t rangeFlags(const Readout& readout);

// The readout as the archive keeps it, taken at `utcMs` (milliseconds since 1970 UTC): a range
// flag marks its value over or under range, a value that is not there (or that the archive
// cannot keep) missing. The temperature is in Celsius whatever the meter shows.
archive::Sample archiveSample(const Readout& readout, int64_t utcMs);

// The program's JSON for a reading: {"time":"2026-03-14T09:26:53+01:00","co2":612,
// "humidity":41.8,"temperature":23.4,"co2_over_range":false,"humidity_over_range":false,
// "temperature_over_range":false,"temperature_under_range":false}. A value the meter does not
// have is null; a flag says when that is because it is out of range. The time is local with
// its UTC offset, with milliseconds when asked.
QJsonObject readingJson(const Readout& readout, const QDateTime& time, bool milliseconds = false);

// ISO 8601 with the UTC offset, "+00:00" rather than "Z".
QString isoTimeText(const QDateTime& time, bool milliseconds = false);
