/*
 * Converts between values as a meter or table shows them and the archive's fixed-unit integers
 * (ppm, tenths of %RH, hundredths of a degree Celsius). Each number is checked against the reading
 * limits and rounded, or becomes a flag. In putRh and putTemperature the chart's range marks win
 * over the number. chartValues and putChartValues go between a sample and a chart point's three
 * floats.
 */
#include "archive/Sample.h"

#include "core/Limits.h"

#include <cstdlib>

namespace archive {

namespace {
// Rounds half away from zero after scaling: 21.456 C times 100 is 2145.6, kept as 2146.
std::optional<int32_t> scaled(double v, double scale, bool (*possible)(double)) {
    if (!possible(v)) return std::nullopt;
    return int32_t(std::llround(v * scale));
}
} // namespace

bool sameReading(const Sample& a, const Sample& b) {
    // The unit shown is left out, so a Fahrenheit table's row and the meter's own Celsius row can
    // match.
    constexpr uint16_t Marks = AllFlags & ~ShownFahrenheit;
    if ((a.flags & Marks) != (b.flags & Marks)) return false;
    if (a.hasCo2() && a.co2 != b.co2) return false;
    if (a.hasRh() && a.rh != b.rh) return false;
    // Hundredths of a degree: 25.25 C is 2525; read back from 77.4 F or 77.5 F it is 2522 or 2528,
    // both within 3.
    if (a.hasTemp() && std::abs(a.temp - b.temp) > 3) return false;
    return true;
}

std::optional<int32_t> ppmValue(double ppm) {
    return scaled(ppm, 1.0, limits::isPpm);
}

std::optional<int32_t> rhValue(double percent) {
    return scaled(percent, 10.0, limits::isRh);
}

std::optional<int32_t> celsiusValue(double celsius) {
    return scaled(celsius, 100.0, limits::isCelsius);
}

// The chart's marks and the meter's range (core/Reading.h): over range as the recording plots
// it, no reading above 6553.4, %RH below 0 over range, a temperature below -20 under range.
uint16_t rhMarks(double percent) {
    return reading::flagsOf(reading::Quantity::Rh,
                            reading::chartMark(reading::Quantity::Rh, percent));
}

uint16_t temperatureMarks(double shown) {
    const reading::Quantity q = reading::Quantity::Temperature;
    return reading::flagsOf(q, reading::chartMark(q, shown));
}

void putRh(Sample& x, double percent) {
    const std::optional<int32_t> v = rhValue(percent);
    // A marked number is never stored, even one the limits accept; an unmarked one the archive
    // cannot keep becomes RhMissing, leaving x.rh untouched.
    if (const uint16_t marks = rhMarks(percent))
        x.flags |= marks;
    else if (v)
        x.rh = *v;
    else
        x.flags |= RhMissing;
}

void putTemperature(Sample& x, double shown, bool fahrenheit) {
    const std::optional<int32_t> v = fahrenheit ? fahrenheitValue(shown) : celsiusValue(shown);
    if (const uint16_t marks = temperatureMarks(shown))
        x.flags |= marks;
    else if (v)
        x.temp = *v;
    else
        x.flags |= TempMissing;
}

ChartValues chartValues(const Sample& s, bool fahrenheit) {
    constexpr float Null = reading::NullValue;
    ChartValues v;
    v.ppm = s.flags & Co2Over ? reading::OverRange : s.flags & Co2Missing ? Null : float(s.co2);
    v.rh = s.hasRh() ? float(s.rhPercent()) : Null;
    v.temp = s.hasTemp()           ? float(fahrenheit ? s.fahrenheit() : s.celsius())
             : s.flags & TempUnder ? reading::UnderRange
                                   : Null;
    return v;
}

void putChartValues(Sample& x, const ChartValues& v, bool fahrenheit) {
    // NullValue lies above OverRange, so it is tested first; otherwise a missing point would be
    // stored as over range.
    if (v.ppm >= reading::NullValue || v.ppm <= reading::UnderRange)
        x.flags |= Co2Missing; // not drawn, either way
    else if (v.ppm >= reading::OverRange)
        x.flags |= Co2Over;
    else if (const auto ppm = ppmValue(v.ppm))
        x.co2 = *ppm;
    else
        x.flags |= Co2Missing;
    putRh(x, double(v.rh));
    putTemperature(x, double(v.temp), fahrenheit);
    // Only the flag carries the unit; the stored temperature is in hundredths of a degree Celsius
    // either way.
    if (fahrenheit) x.flags |= ShownFahrenheit;
}

} // namespace archive
