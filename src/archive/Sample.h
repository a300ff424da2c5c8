#pragma once
// One archived reading of one meter: its UTC time and three values in fixed units, each
// either there or marked over range, under range or missing.
#include "core/Reading.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

namespace archive {

// The flags of a reading (core/Reading.h): why a value is absent, and the unit shown.
using enum reading::Flag;
using reading::AllFlags;
using reading::Co2Absent;
using reading::RhAbsent;
using reading::TempAbsent;

struct Sample {
    int64_t t = 0;    // milliseconds since 1970-01-01 00:00 UTC
    int32_t co2 = 0;  // ppm
    int32_t rh = 0;   // tenths of %RH
    int32_t temp = 0; // hundredths of a degree Celsius
    uint16_t flags = 0;

    bool hasCo2() const { return !(flags & Co2Absent); }
    bool hasRh() const { return !(flags & RhAbsent); }
    bool hasTemp() const { return !(flags & TempAbsent); }
    double rhPercent() const { return rh / 10.0; }
    double celsius() const { return temp / 100.0; }
    // From the hundredths in one step: the exports' tenths of a degree at a half (25.25 C is
    // 77.45 F) round as this product does.
    double fahrenheit() const { return temp * 0.018 + 32.0; }
};

// Two readings of one meter at one time that say the same: the same values and marks. A
// temperature read back from a table in tenths of a degree Fahrenheit lies within 0.03 degrees
// Celsius of the meter's own tenths, and is the same; the unit shown is not compared.
bool sameReading(const Sample& a, const Sample& b);

// Values as the archive keeps them; null for a number that is not finite or lies outside the
// limits of a reading (core/Limits.h: such a row is unreadable, never clamped).
std::optional<int32_t> ppmValue(double ppm);
std::optional<int32_t> rhValue(double percent);
std::optional<int32_t> celsiusValue(double celsius);
inline std::optional<int32_t> fahrenheitValue(double f) {
    return celsiusValue(reading::celsius(f));
}

// The marks of a %RH or temperature in the unit the meter showed it, as the program's texts
// write them: above 6553.4 no reading ("----", the logger's 0xFFFF), %RH above 100 or below 0
// over range ("OL", "-OL"), a temperature above 140 over and below -20 under range ("OL",
// "-OL"), 90000 over range. 0: a reading.
uint16_t rhMarks(double percent);
uint16_t temperatureMarks(double shown);
// Puts a %RH or temperature as shown into the sample: its value, or its mark (missing when the
// archive cannot keep the number). Never a 0 or a number that stands for no reading.
void putRh(Sample& x, double percent);
void putTemperature(Sample& x, double shown, bool fahrenheit);

// A sample as the three values of a chart point, the temperature in the unit asked for: CO2
// over range at OverRange, a temperature under range at -NullValue, any other absent value
// (%RH and temperature over range too) NullValue.
struct ChartValues {
    float ppm, rh, temp;
};
ChartValues chartValues(const Sample& s, bool fahrenheit);
// The values of a chart point (a chart file's, or the logger decoder's), the temperature in the
// unit the meter showed, into the sample: CO2 at OverRange and up to NullValue over range,
// NullValue and its negative missing (not drawn), a number the archive cannot keep missing;
// %RH and temperature as putRh and putTemperature mark them; the unit shown.
void putChartValues(Sample& x, const ChartValues& v, bool fahrenheit);

} // namespace archive
