#pragma once
// The rule behind the CO2 alerts: which of three levels the air is at against two thresholds,
// and when to tell the user. A level is entered as soon as the CO2 reaches its threshold, and
// kept until the CO2 falls a margin below it, so a value wavering at a threshold does not tell
// the user again and again: one notification per rise over a threshold.
#include <optional>

enum class AlertLevel { Good, Raised, High };

// The meter reads CO2 up to this; above it, it flags the reading as over range.
constexpr int MeterRangePpm = 40000;

struct AlertThresholds {
    int raisedPpm = 1000;
    int highPpm = 1400;
    int marginPpm = 50; // how far below a threshold the CO2 must fall to leave its level
};

struct AlertStep {
    AlertLevel level;
    bool notify; // the CO2 has just risen over a threshold
};

// The level after a reading, from the level before. No reading (the meter shows none, or is
// not connected): the level stands and nobody is told.
AlertStep nextAlert(AlertLevel current, std::optional<int> co2Ppm, const AlertThresholds& t);

// Thresholds as stored, made usable: each from 1 ppm to the meter's range, the high one above
// the raised one.
AlertThresholds sanitized(AlertThresholds t);
