#pragma once
// One archived reading of one meter: its UTC time and three values in fixed units, each
// either there or marked over range, under range or missing.
#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

namespace archive {

enum SampleFlag : uint16_t {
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
constexpr uint16_t Co2Absent = Co2Over | Co2Missing;
constexpr uint16_t RhAbsent = RhOver | RhMissing;
constexpr uint16_t TempAbsent = TempOver | TempUnder | TempMissing;
constexpr uint16_t AllFlags = 0xFF;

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
    return celsiusValue((f - 32.0) / 1.8);
}

// The over-range value the logger decoder gives a CO2 reading above the meter's range, and
// the value the real-time recording plots any over-range reading at.
constexpr int32_t Co2OverRangePpm = 90000;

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

} // namespace archive
