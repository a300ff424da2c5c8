#pragma once
// What the monitoring service knows of one meter at a moment: the last reading's values as the
// program publishes them (Readout), and the connection and its counters.
#include "live/Readout.h"

#include <QString>
#include <cstdint>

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
