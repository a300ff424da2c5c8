#include "service/MeterStatus.h"

#include <cmath>

namespace {
// A decoded field that carries the no-value marker holds no number.
bool holdsValue(double v) {
    return std::isfinite(v) && v != double(NoValue);
}

// One decimal, as the meter shows it (and free of the float's binary tail).
double tenths(double v) {
    return std::round(v * 10.0) / 10.0;
}
} // namespace

Readout readout(const LiveReading& r) {
    const uint8_t f = r.OverRangeFlags;
    Readout out;
    out.co2OverRange = (f & OverCo2) != 0;
    out.humidityOverRange = (f & OverRh) != 0;
    out.temperatureOverRange = (f & OverTemp) != 0;
    out.temperatureUnderRange = (f & UnderTemp) != 0;
    if (!r.co2Dashes && !out.co2OverRange && holdsValue(r.co2Ppm)) out.co2Ppm = double(r.co2Ppm);
    if (!(f & NoRhReading) && !out.humidityOverRange && holdsValue(r.humidity))
        out.humidityPercent = tenths(r.humidity);
    if (!(f & NoTempReading) && !out.temperatureOverRange && !out.temperatureUnderRange &&
        holdsValue(r.temperature)) {
        // The reading carries the display unit; the service always speaks Celsius.
        const double t = r.fahrenheit ? (double(r.temperature) - 32.0) / 1.8 : r.temperature;
        out.temperatureCelsius = tenths(t);
    }
    return out;
}

bool isFresh(const MeterStatus& s, int64_t nowMs, int64_t intervalMs) {
    return s.connected && s.hasReading && nowMs - s.lastReadingMs < 3 * intervalMs &&
           nowMs >= s.lastReadingMs - 1000; // a clock set back makes no reading fresh for ever
}
