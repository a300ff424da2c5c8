#pragma once
// What a reading is, in every shape it takes, and how it converts between them.
//
// A chart holds a reading as three floats: a number, or a mark in its place (NullValue: no
// sample at that point; OverRange: over range, plotted above every axis; -NullValue: under
// range, below every axis). The archive, the program's JSON and the lists hold it as values in
// fixed units (ppm, %RH, degrees Celsius) with flags that say why a value is absent. The texts
// write a value beyond the meter's range as "OL" or "-OL" and no reading as "----".
//
// Times: date-times are days since 1899-12-30 (the chart's X, the fraction the time of day);
// the archive keeps milliseconds since 1970-01-01 00:00 UTC. The conversions here are plain
// arithmetic, free of any time zone or daylight saving: a wall clock's milliseconds give the
// wall clock's days.
#include <cstdint>

namespace reading {

// ---- Marks of a chart value

// No sample at that point: the cell is not drawn. Charts and their files, the real-time
// recording, the live reading, tables, reports and the analyses all mark a missing value with
// this one number.
inline constexpr float NullValue = 99999.0f;
// Under range: below every axis (a table's "-OL", an archived temperature under range).
inline constexpr float UnderRange = -NullValue;
// Over range: the logger decoder's CO2 above the meter's range, and where the real-time
// recording plots any over-range reading, above every axis.
inline constexpr float OverRange = 90000.0f;

// The meter's range, in the unit it shows: CO2 0..40000 ppm, %RH 0..100, temperature -20..140
// (in either unit). A %RH or temperature above NoReadingAbove is the meter's "no reading" (the
// logger's 0xFFFF, 6553.5).
inline constexpr double MaxPpm = 40000.0;
inline constexpr double MaxRh = 100.0;
inline constexpr double MinShownTemperature = -20.0, MaxShownTemperature = 140.0;
inline constexpr double NoReadingAbove = 6553.4;

enum class Quantity : uint8_t { Co2, Rh, Temperature };

// What stands in a value's place: nothing (a number), over or under the meter's range, the
// meter's no reading, or no sample at all.
enum class Mark : uint8_t { None, Over, Under, NoReading, Missing };

// The mark of a value as the meter shows it, by the meter's range alone. Not a number: None.
Mark rangeMark(Quantity q, double shown);
// The mark of a chart value: the chart's own marks (NaN and NullValue missing, OverRange over,
// -NullValue under), else the meter's range.
Mark chartMark(Quantity q, double value);

// ---- Flags of a reading in fixed units (the archive's samples, the program's JSON)

enum Flag : uint16_t {
    Co2Over = 1 << 0,
    Co2Missing = 1 << 1,
    RhOver = 1 << 2,
    RhMissing = 1 << 3,
    TempOver = 1 << 4,
    TempUnder = 1 << 5,
    TempMissing = 1 << 6,
    // The meter showed the temperature in degrees Fahrenheit (the value is kept in Celsius).
    ShownFahrenheit = 1 << 7,
};
inline constexpr uint16_t Co2Absent = Co2Over | Co2Missing;
inline constexpr uint16_t RhAbsent = RhOver | RhMissing;
inline constexpr uint16_t TempAbsent = TempOver | TempUnder | TempMissing;
inline constexpr uint16_t AllFlags = 0xFF;

// The flags of a mark. CO2 and %RH have no under-range flag: their under range is over range.
// Both the meter's no reading and a missing sample are missing. None: 0.
uint16_t flagsOf(Quantity q, Mark m);
// The mark the flags give a quantity's absent value (None: the value is there).
Mark markOf(Quantity q, uint16_t flags);

// The texts of the marks: "OL", "-OL", "----" (no reading and missing alike); None: "".
const char* markText(Mark m);
// A mark in a cell of the program's tables: " OL", " -OL" (after a blank, where a number's
// sign would stand), "----"; None: "".
const char* cellText(Mark m);

// The keys of the range flags in the program's JSON for a reading, each true or false beside
// the values (a value without a number is null).
struct JsonFlag {
    const char* key;
    uint16_t flag;
};
inline constexpr JsonFlag JsonFlags[] = {
    {"co2_over_range", Co2Over},
    {"humidity_over_range", RhOver},
    {"temperature_over_range", TempOver},
    {"temperature_under_range", TempUnder},
};

// ---- Units

inline constexpr double fahrenheit(double celsius) {
    return celsius * 1.8 + 32.0;
}
inline constexpr double celsius(double fahrenheit) {
    return (fahrenheit - 32.0) / 1.8;
}

// ---- Times

inline constexpr int64_t DayMs = 86'400'000;
inline constexpr int64_t DaySeconds = 86'400;
inline constexpr double SecondsPerDay = 86'400.0; // for the fractions of a date-time
inline constexpr int64_t UnixEpochDay = 25'569;   // 1970-01-01 in days since 1899-12-30

// Floor division: the day of a negative time is the one before 1970, not toward it.
inline constexpr int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a % b < 0) != (b < 0)) ? 1 : 0);
}

// Milliseconds since 1970-01-01 as days since 1899-12-30, and back (not rounded).
inline constexpr double daysOfMs(int64_t ms) {
    return double(ms) / double(DayMs) + double(UnixEpochDay);
}
inline constexpr double msOfDays(double days) {
    return (days - double(UnixEpochDay)) * double(DayMs);
}
// The day number (days since 1899-12-30) that holds a time in milliseconds since 1970-01-01.
inline constexpr int64_t dayOfMs(int64_t ms) {
    return floorDiv(ms, DayMs) + UnixEpochDay;
}

// A date-time split into its whole day and its time of day rounded to the millisecond; a time
// that rounds up to midnight is the next day's 0. For finite days that fit a 64-bit day
// number (the callers check their own range first).
struct DayAndMs {
    int64_t day = 0;
    int64_t ms = 0; // 0 .. DayMs - 1
};
DayAndMs splitDays(double days);

// Seconds since 1970-01-01 of a split date-time, the milliseconds cut to whole seconds.
inline constexpr int64_t secondsOf(const DayAndMs& d) {
    return (d.day - UnixEpochDay) * DaySeconds + d.ms / 1000;
}
// Days since 1899-12-30 of seconds since 1970-01-01.
inline constexpr double daysOfSeconds(int64_t seconds) {
    return daysOfMs(seconds * 1000);
}

} // namespace reading
