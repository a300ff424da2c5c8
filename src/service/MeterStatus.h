#pragma once
// What the monitoring service knows of one meter at a moment, and the values it publishes from
// a live reading: in fixed units (ppm, %RH, degrees Celsius whatever the meter shows), with a
// value the meter does not have left out rather than sent as a number.
#include "live/LiveReading.h"

#include <QString>
#include <cstdint>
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

struct MeterStatus {
    QString serial; // the label of every series and the MQTT topics (see serviceLabel)
    QString path;
    bool connected = false;
    bool hasReading = false;   // a live reading has arrived since the service started
    Readout last;              // the last one
    int64_t lastReadingMs = 0; // its time, milliseconds since 1970 UTC
    uint64_t reads = 0;        // live reads that arrived
    uint64_t readFailures = 0; // live reads that failed
};

// Whether the last reading still stands for now: the meter is connected and the reading is
// younger than three poll intervals. Otherwise its values are left out, not shown stale.
bool isFresh(const MeterStatus& status, int64_t nowMs, int64_t intervalMs);
