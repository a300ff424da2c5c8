/*
 * Turns a decoded live reading into the values published to other programs, and those into archive
 * samples, flag words and JSON. readout() decides once what counts as a value: only a field the
 * meter reports, that is in range and that is not the no-value marker, with humidity and
 * temperature rounded to tenths and Fahrenheit turned into Celsius. archiveSample(), rangeFlags()
 * and readingJson() then work only from that Readout, so they agree on what is missing and what is
 * out of range.
 */
#include "live/Readout.h"

#include "core/Reading.h"

#include <QJsonValue>
#include <cmath>
#include <cstdlib>

namespace {
// A decoded field that carries the no-value marker holds no number.
bool holdsValue(double v) {
    // NaN and infinities count as absent, just like the marker.
    return std::isfinite(v) && v != double(NoValue);
}

// One decimal, as the meter shows it (and free of the float's binary tail).
double tenths(double v) {
    // Example: 23.449 gives 234.49, which rounds to 234, so 23.4.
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
    // Dashes on the display, the over-range bit or a marker value each leave CO2 empty, so the
    // JSON shows null and the archive marks it missing.
    if (!r.co2Dashes && !out.co2OverRange && holdsValue(r.co2Ppm)) out.co2Ppm = double(r.co2Ppm);
    if (!(f & NoRhReading) && !out.humidityOverRange && holdsValue(r.humidity))
        out.humidityPercent = tenths(r.humidity);
    if (!(f & NoTempReading) && !out.temperatureOverRange && !out.temperatureUnderRange &&
        holdsValue(r.temperature)) {
        // The reading carries the display unit; what leaves the program is always Celsius.
        const double t = r.fahrenheit ? reading::celsius(double(r.temperature)) : r.temperature;
        out.temperatureCelsius = tenths(t);
    }
    return out;
}

QString isoTimeText(const QDateTime& time, bool milliseconds) {
    const int offset = time.offsetFromUtc();
    // Example: an offset of -19800 seconds gives 330 minutes, which is written as "-05:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(milliseconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                      : QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

uint16_t rangeFlags(const Readout& r) {
    return (r.co2OverRange ? reading::Co2Over : 0) | (r.humidityOverRange ? reading::RhOver : 0) |
           (r.temperatureOverRange ? reading::TempOver : 0) |
           (r.temperatureUnderRange ? reading::TempUnder : 0);
}

archive::Sample archiveSample(const Readout& r, int64_t utcMs) {
    using namespace archive;
    Sample x;
    x.t = utcMs;
    // A CO2 value that ppmValue does not accept is marked missing, the same as one that is absent.
    const std::optional<int32_t> co2 = r.co2Ppm ? ppmValue(*r.co2Ppm) : std::nullopt;
    // Over range is tested before the value, so a quantity with a range flag never stores a number
    // here.
    if (r.co2OverRange)
        x.flags |= Co2Over;
    else if (co2)
        x.co2 = *co2;
    else
        x.flags |= Co2Missing;
    if (r.humidityOverRange)
        x.flags |= RhOver;
    else if (r.humidityPercent)
        putRh(x, *r.humidityPercent);
    else
        x.flags |= RhMissing;
    if (r.temperatureOverRange)
        x.flags |= TempOver;
    else if (r.temperatureUnderRange)
        x.flags |= TempUnder;
    else if (r.temperatureCelsius)
        putTemperature(x, *r.temperatureCelsius, false);
    else
        x.flags |= TempMissing;
    return x;
}

QJsonObject readingJson(const Readout& r, const QDateTime& time, bool milliseconds) {
    QJsonObject o{
        {QStringLiteral("time"), isoTimeText(time, milliseconds)},
        {QStringLiteral("co2"), number(r.co2Ppm)},
        {QStringLiteral("humidity"), number(r.humidityPercent)},
        {QStringLiteral("temperature"), number(r.temperatureCelsius)},
    };
    const uint16_t flags = rangeFlags(r);
    // Each entry of reading::JsonFlags adds one boolean key, true when its bit is set in
    // rangeFlags().
    for (const reading::JsonFlag& f : reading::JsonFlags)
        o.insert(QLatin1String(f.key), (flags & f.flag) != 0);
    return o;
}
