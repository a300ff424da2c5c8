/*
 * Converts a reading between its shapes: a value's mark from the chart's sentinels or the meter's
 * range, marks to archive flags and back, marks to texts, and a day count to a whole day and
 * milliseconds. chartMark tests the sentinels before falling back to rangeMark. flagsOf and markOf
 * are not exact inverses: NoReading comes back as Missing, and a CO2 or %RH Under comes back as
 * Over.
 */
#include "core/Reading.h"

#include <cmath>

namespace reading {

Mark rangeMark(Quantity q, double v) {
    switch (q) {
    case Quantity::Co2:
        if (v > MaxPpm) return Mark::Over;
        if (v < 0) return Mark::Under;
        break;
    case Quantity::Rh:
        // No reading is tested first: 6553.5 is also above MaxRh and would otherwise be Over.
        if (v > NoReadingAbove) return Mark::NoReading;
        if (v > MaxRh) return Mark::Over;
        if (v < 0) return Mark::Under;
        break;
    case Quantity::Temperature:
        if (v > NoReadingAbove) return Mark::NoReading;
        if (v > MaxShownTemperature) return Mark::Over;
        if (v < MinShownTemperature) return Mark::Under;
        break;
    }
    return Mark::None;
}

Mark chartMark(Quantity q, double v) {
    // NaN equals nothing, so it needs its own test.
    if (std::isnan(v) || v == double(NullValue)) return Mark::Missing;
    if (v == double(OverRange)) return Mark::Over;
    if (v == double(UnderRange)) return Mark::Under;
    return rangeMark(q, v);
}

uint16_t flagsOf(Quantity q, Mark m) {
    if (m == Mark::None) return 0;
    const bool absent = m == Mark::NoReading || m == Mark::Missing;
    switch (q) {
    case Quantity::Co2:
        return absent ? Co2Missing : Co2Over;
    case Quantity::Rh:
        return absent ? RhMissing : RhOver;
    case Quantity::Temperature:
        return absent ? TempMissing : m == Mark::Under ? TempUnder : TempOver;
    }
    return 0;
}

Mark markOf(Quantity q, uint16_t flags) {
    switch (q) {
    case Quantity::Co2:
        // When both flags are set, Over wins.
        return flags & Co2Over ? Mark::Over : flags & Co2Missing ? Mark::Missing : Mark::None;
    case Quantity::Rh:
        return flags & RhOver ? Mark::Over : flags & RhMissing ? Mark::Missing : Mark::None;
    case Quantity::Temperature:
        return flags & TempOver      ? Mark::Over
               : flags & TempUnder   ? Mark::Under
               : flags & TempMissing ? Mark::Missing
                                     : Mark::None;
    }
    return Mark::None;
}

const char* markText(Mark m) {
    switch (m) {
    case Mark::None:
        return "";
    case Mark::Over:
        return "OL";
    case Mark::Under:
        return "-OL";
    case Mark::NoReading:
    case Mark::Missing:
        return "----";
    }
    return "";
}

const char* cellText(Mark m) {
    switch (m) {
    case Mark::Over:
        return " OL";
    case Mark::Under:
        return " -OL";
    default:
        return markText(m);
    }
}

DayAndMs splitDays(double days) {
    // Floor rather than truncation, so -0.25 is day -1 at 0.75 of a day, that is 64800000 ms.
    const double whole = std::floor(days);
    // In seconds, then milliseconds: the date and time texts have always rounded this way.
    DayAndMs d{int64_t(whole), std::llround((days - whole) * double(DaySeconds) * 1000.0)};
    // 45000.99999999999 rounds to 86400000 ms, so the result becomes day 45001 at 0 ms.
    if (d.ms >= DayMs) {
        d.ms -= DayMs;
        ++d.day;
    }
    return d;
}

} // namespace reading
