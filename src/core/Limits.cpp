/*
 * Checks a reading against the limits in Limits.h, inclusive at both ends.
 */
#include "core/Limits.h"

#include <cmath>

namespace limits {

namespace {
bool within(double v, double low, double high) {
    // Infinities and NaN are never within, whatever the limits.
    return std::isfinite(v) && v >= low && v <= high;
}
} // namespace

bool isPpm(double ppm) {
    return within(ppm, MinPpm, MaxPpm);
}

bool isRh(double percent) {
    return within(percent, MinRh, MaxRh);
}

bool isCelsius(double celsius) {
    return within(celsius, MinCelsius, MaxCelsius);
}

} // namespace limits
