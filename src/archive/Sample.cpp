#include "archive/Sample.h"

#include "core/Limits.h"

#include <cstdlib>

namespace archive {

namespace {
std::optional<int32_t> scaled(double v, double scale, bool (*possible)(double)) {
    if (!possible(v)) return std::nullopt;
    return int32_t(std::llround(v * scale));
}
} // namespace

bool sameReading(const Sample& a, const Sample& b) {
    constexpr uint16_t Marks = AllFlags & ~ShownFahrenheit;
    if ((a.flags & Marks) != (b.flags & Marks)) return false;
    if (a.hasCo2() && a.co2 != b.co2) return false;
    if (a.hasRh() && a.rh != b.rh) return false;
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

namespace {
constexpr double NoReadingAbove = 6553.4;
constexpr double OverRangeMark = double(Co2OverRangePpm);
} // namespace

uint16_t rhMarks(double percent) {
    if (std::isnan(percent)) return RhMissing;
    if (percent == OverRangeMark) return RhOver;
    if (percent > NoReadingAbove) return RhMissing;
    if (percent > 100 || percent < 0) return RhOver;
    return 0;
}

uint16_t temperatureMarks(double shown) {
    if (std::isnan(shown)) return TempMissing;
    if (shown == OverRangeMark) return TempOver;
    if (shown > NoReadingAbove) return TempMissing;
    if (shown > 140) return TempOver;
    if (shown < -20) return TempUnder;
    return 0;
}

void putRh(Sample& x, double percent) {
    const std::optional<int32_t> v = rhValue(percent);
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

} // namespace archive
