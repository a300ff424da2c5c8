#include "live/Readout.h"

#include <QJsonValue>
#include <cmath>
#include <cstdlib>

namespace {
// A decoded field that carries the no-value marker holds no number.
bool holdsValue(double v) {
    return std::isfinite(v) && v != double(NoValue);
}

// One decimal, as the meter shows it (and free of the float's binary tail).
double tenths(double v) {
    return std::round(v * 10.0) / 10.0;
}

QJsonValue number(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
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
        // The reading carries the display unit; what leaves the program is always Celsius.
        const double t = r.fahrenheit ? (double(r.temperature) - 32.0) / 1.8 : r.temperature;
        out.temperatureCelsius = tenths(t);
    }
    return out;
}

QString isoTimeText(const QDateTime& time, bool milliseconds) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                      : QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject readingJson(const Readout& r, const QDateTime& time, bool milliseconds) {
    return QJsonObject{
        {QStringLiteral("time"), isoTimeText(time, milliseconds)},
        {QStringLiteral("co2"), number(r.co2Ppm)},
        {QStringLiteral("humidity"), number(r.humidityPercent)},
        {QStringLiteral("temperature"), number(r.temperatureCelsius)},
        {QStringLiteral("co2_over_range"), r.co2OverRange},
        {QStringLiteral("humidity_over_range"), r.humidityOverRange},
        {QStringLiteral("temperature_over_range"), r.temperatureOverRange},
        {QStringLiteral("temperature_under_range"), r.temperatureUnderRange},
    };
}
