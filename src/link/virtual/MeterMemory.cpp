/*
 * Builds and reads a byte image of the logger's memory. The image has a configuration area below
 * LoggerStart, followed by one record per logged data set, each with a header, its samples and a
 * closing marker. Dates and intervals are stored as BCD bytes, and CO2 values as big-endian IEEE
 * floats. buildMemoryImage fills the image with 0xFF, writes the factory configuration and clock,
 * and places the records; readLoggerRecords walks them back using the count and each record's own
 * sample count. The default data sets come from a seeded generator, so every run produces the same
 * image.
 */
#include "link/virtual/MeterMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>

using namespace MeterMemory;

uint8_t toBcd(int value) {
    // Values are clamped to 0..99 before encoding: 47 becomes 0x47, and 123 becomes 0x99.
    value = std::clamp(value, 0, 99);
    return uint8_t((value / 10) << 4 | (value % 10));
}

int fromBcd(uint8_t byte) {
    const int hi = byte >> 4, lo = byte & 0x0F;
    // A nibble above 9 makes the byte invalid: 0x4A gives -1.
    if (hi > 9 || lo > 9) return -1;
    return hi * 10 + lo;
}

void putFloat(std::span<uint8_t> m, int at, float v) {
    // Stored most significant byte first, so 1.0f is written as 3f 80 00 00.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    m[at] = uint8_t(bits >> 24);
    m[at + 1] = uint8_t(bits >> 16);
    m[at + 2] = uint8_t(bits >> 8);
    m[at + 3] = uint8_t(bits);
}

float getFloat(std::span<const uint8_t> m, int at) {
    const uint32_t bits = uint32_t(m[at]) << 24 | uint32_t(m[at + 1]) << 16 |
                          uint32_t(m[at + 2]) << 8 | uint32_t(m[at + 3]);
    return std::bit_cast<float>(bits);
}

void LoggedDataSet::setStart(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // Years are stored as an offset from 2000, so only 2000 to 2099 survive toBcd's clamp.
    start = {toBcd(d.year() - 2000), toBcd(d.month()),   toBcd(d.day()),
             toBcd(tm.hour()),       toBcd(tm.minute()), toBcd(tm.second())};
}

QDateTime LoggedDataSet::startTime() const {
    int f[6];
    for (int i = 0; i < 6; ++i) {
        f[i] = fromBcd(start[i]);
        // An invalid BCD byte, or a date or time that Qt rejects, such as month 0x13, gives a null
        // QDateTime.
        if (f[i] < 0) return {};
    }
    const QDate d(2000 + f[0], f[1], f[2]);
    const QTime t(f[3], f[4], f[5]);
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

void LoggedDataSet::setInterval(int minutes, int seconds) {
    intervalMinutes = toBcd(minutes);
    intervalSeconds = toBcd(seconds);
}

int LoggedDataSet::intervalTotalSeconds() const {
    // Nibbles are read as digits even when they are not BCD, as the program does.
    int m = (intervalMinutes >> 4) * 10 + (intervalMinutes & 0x0F);
    int s = (intervalSeconds >> 4) * 10 + (intervalSeconds & 0x0F);
    // Minutes above 60 become 0 and seconds above 60 become 2, and an all-zero interval also
    // becomes 2 seconds. The result is therefore never 0.
    if (m > 60) m = 0;
    if (s > 60) s = 2;
    if (m == 0 && s == 0) s = 2;
    return m * 60 + s;
}

void writeLoggerRecord(std::span<uint8_t> m, int b, const LoggedDataSet& set) {
    const int n = int(set.samples.size());
    // Header layout: A5 5A 00, the six start bytes, the interval, the unit, a 16-bit sample count,
    // the CO2 offset, and one byte each for the RH and temperature offsets. Samples begin 18 bytes
    // in.
    m[b] = 0xA5;
    m[b + 1] = 0x5A;
    m[b + 2] = 0x00;
    for (int i = 0; i < 6; ++i)
        m[b + 3 + i] = set.start[i];
    m[b + 9] = set.intervalMinutes;
    m[b + 10] = set.intervalSeconds;
    m[b + 11] = set.unit;
    putU16(m, b + 12, unsigned(n));
    putU16(m, b + 14, uint16_t(set.co2Offset));
    m[b + 16] = uint8_t(set.rhOffset);
    m[b + 17] = uint8_t(set.temperatureOffset);
    int p = b + 18;
    for (const LoggedSample& s : set.samples) {
        putFloat(m, p, s.co2);
        // Each sample is a 4-byte float followed by two 16-bit values; p advances by SampleSize.
        putU16(m, p + 4, s.temperature);
        putU16(m, p + 6, s.humidity);
        p += SampleSize;
    }
    // The record closes with 5A A5, the opening marker reversed.
    m[p] = 0x5A;
    m[p + 1] = 0xA5;
}

bool writeLoggerRecords(std::span<uint8_t> m, const std::vector<LoggedDataSet>& sets) {
    if (int(m.size()) < Size) return false;
    int64_t total = 0;
    for (const auto& s : sets) {
        // Every limit is checked before any byte is written, so a rejected list leaves the span as
        // it was.
        if (s.samples.size() > 0xFFFF) return false;
        total += s.recordSize();
    }
    // The records must end at or before LoggerEnd; together they fill LoggerStart through
    // LoggerStart+total-1.
    if (sets.size() > 0xFFFF || LoggerStart + total - 1 > LoggerEnd) return false;
    int b = LoggerStart;
    for (const auto& s : sets) {
        writeLoggerRecord(m, b, s);
        b += s.recordSize();
    }
    // Everything past the last record, up to Size, is reset to 0xFF.
    std::fill(m.begin() + b, m.begin() + Size, uint8_t(0xFF));
    putU16(m, DataSetCount, unsigned(sets.size()));
    // LastUsed stores the address of the last byte written, which is the final byte of the last
    // record's closing marker.
    putU24(m, LastUsed, unsigned(b - 1));
    return true;
}

std::vector<LoggedDataSet> readLoggerRecords(std::span<const uint8_t> m) {
    std::vector<LoggedDataSet> sets;
    // An image too short to reach the logger area yields no sets.
    if (int(m.size()) < LoggerStart) return sets;
    const int count = int(getU16(m, DataSetCount));
    const int limit = std::min<int>(int(m.size()), LoggerEnd + 1);
    int b = LoggerStart;
    // Records are located by length alone: each starts where the previous one's samples end. The
    // walk stops after count records, or when a record's fixed part no longer fits below the
    // limit.
    for (int k = 0; k < count && b + RecordOverhead <= limit; ++k) {
        LoggedDataSet s;
        for (int i = 0; i < 6; ++i)
            s.start[i] = m[b + 3 + i];
        s.intervalMinutes = m[b + 9];
        s.intervalSeconds = m[b + 10];
        s.unit = m[b + 11];
        int n = int(getU16(m, b + 12));
        s.co2Offset = int16_t(getU16(m, b + 14));
        s.rhOffset = int8_t(m[b + 16]);
        s.temperatureOffset = int8_t(m[b + 17]);
        // A stored sample count is cut down to the samples that fit before the limit, so a
        // truncated image still reads without overrunning it.
        n = std::min(n, (limit - b - RecordOverhead) / SampleSize);
        s.samples.resize(size_t(n));
        for (int j = 0; j < n; ++j) {
            const int p = b + 18 + j * SampleSize;
            s.samples[size_t(j)] = {getFloat(m, p), uint16_t(getU16(m, p + 4)),
                                    uint16_t(getU16(m, p + 6))};
        }
        sets.push_back(std::move(s));
        b += RecordOverhead + n * SampleSize;
    }
    return sets;
}

void writeClock(std::span<uint8_t> m, const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    m[ClockSeconds] = toBcd(tm.second());
    m[ClockSeconds + 1] = toBcd(tm.minute());
    m[ClockSeconds + 2] = toBcd(tm.hour());
    m[ClockSeconds + 3] = toBcd(d.day());
    m[ClockSeconds + 4] = toBcd(d.month());
    // Qt numbers the days of the week from 1 for Monday to 7 for Sunday.
    m[ClockSeconds + 5] = toBcd(d.dayOfWeek());
    // The year is kept separately, as its last two digits.
    m[ClockYear] = toBcd(d.year() % 100);
}

void writeFactoryConfiguration(std::span<uint8_t> m, const QDateTime& clock) {
    // The whole configuration area is zeroed first, so every field not set below reads as 0.
    std::fill(m.begin(), m.begin() + LoggerStart, uint8_t(0x00));
    const char model[] = "Q7320 CO2 LOGGER";
    // The model text is copied without its terminating zero, starting at byte 2.
    std::copy(model, model + sizeof model - 1, m.begin() + 2);
    m[IntervalMinutes] = 0x00;
    // 0x10 is 10 in BCD.
    m[IntervalSeconds] = 0x10;
    m[Firmware] = 123;
    putU16(m, Col2000, 2874);
    putU16(m, Col400, 1213);
    putU16(m, Col0, 311);
    m[AlarmSwitch] = 0;
    putU16(m, AlarmHigh, 1000);
    putU16(m, AlarmLow, 800);
    putU16(m, Altitude, 0);
    m[TemperatureUnit] = 0;
    m[RhOffset] = 0;
    m[TemperatureOffset] = 0;
    putU16(m, Co2Offset, 0);
    m[PowerOff] = 1;
    writeClock(m, clock);
}

namespace {
// Small deterministic noise source, so the contents are the same on every run.
struct Noise {
    uint32_t state;
    double next() { // -1 .. 1
        // A linear congruential step. Equal seeds give equal sequences, so every set is
        // reproducible.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, scaled into [0, 1) and then mapped to [-1, 1).
        return (double(state >> 8) / double(1u << 24)) * 2.0 - 1.0;
    }
};

LoggedSample indoorSample(double minutes, Noise& noise) {
    const double pi = 3.14159265358979;
    LoggedSample s;
    s.co2 = float(
        std::round((720 + 260 * std::sin(2 * pi * minutes / 240) + 35 * noise.next()) * 8) / 8);
    s.temperature = uint16_t(
        std::lround(10 * (22.4 + 1.6 * std::sin(2 * pi * minutes / 600 + 1) + 0.1 * noise.next())));
    s.humidity = uint16_t(
        std::lround(10 * (46 + 7 * std::sin(2 * pi * minutes / 480 + 2) + 0.4 * noise.next())));
    return s;
}

LoggedDataSet makeSet(QDateTime start, int minutes, int seconds, uint8_t unit, int16_t co2Off,
                      int8_t rhOff, int8_t tOff, int n, uint32_t seed) {
    LoggedDataSet s;
    s.setStart(start);
    s.setInterval(minutes, seconds);
    s.unit = unit;
    s.co2Offset = co2Off;
    s.rhOffset = rhOff;
    s.temperatureOffset = tOff;
    Noise noise{seed};
    // The sample spacing comes from the decoded interval, so an interval of 0 min 2 s gives steps
    // of 1/30 of a minute.
    const double step = s.intervalTotalSeconds() / 60.0;
    for (int j = 0; j < n; ++j)
        s.samples.push_back(indoorSample(j * step, noise));
    return s;
}
// Two school days in a classroom of 180 m3 with 25 people in it during lessons (each breathing
// out 0.0052 L/s of CO2), 1.5 air changes an hour, and the windows open (4 an hour) over
// Tuesday's lunch: lessons raise the CO2 toward 2150 ppm, breaks, lunches and nights let it
// decay toward the outdoor 420 ppm. One sample a minute from Monday 07:00.
LoggedDataSet classroomSet() {
    LoggedDataSet s;
    s.setStart(QDateTime(QDate(2026, 3, 16), QTime(7, 0, 0)));
    s.setInterval(1, 0);
    constexpr double Outdoor = 420, Volume = 180, People = 25, PerPerson = 0.0052;
    // ppm an hour that the people add: 10^6 n G / V, G in m3/h.
    const double generation = 1e6 * People * PerPerson * 3.6 / Volume;
    Noise noise{6};
    double excess = 0;
    for (int minute = 0; minute < 2 * 24 * 60; ++minute) {
        // The hour runs from 7 to 31, so the night past midnight appears as 24 to 31 and never
        // counts as a lesson.
        const double hour = 7 + std::fmod(minute / 60.0, 24.0);
        const bool tuesday = minute >= 24 * 60;
        const bool lesson =
            (hour >= 8 && hour < 9.5) || (hour >= 10 && hour < 12) || (hour >= 13 && hour < 16);
        const double lambda = tuesday && hour >= 12 && hour < 13 ? 4.0 : 1.5;
        // One minute of the mass balance, solved exactly over the minute.
        const double target = lesson ? generation / lambda : 0;
        // Each minute moves the excess toward the target by a factor of exp(-λ/60): about 0.975 at
        // λ = 1.5, and about 0.935 with the windows open.
        excess = target + (excess - target) * std::exp(-lambda / 60);
        LoggedSample sample;
        // The stored CO2 is the outdoor level plus the excess, with ±15 ppm of noise, rounded to
        // whole ppm.
        sample.co2 = float(std::round(Outdoor + excess + 15 * noise.next()));
        sample.temperature = uint16_t(std::lround(
            10 * (20.5 + excess / 1000 + 0.8 * std::sin(minute * 0.004) + 0.05 * noise.next())));
        // Humidity also rises with the excess, by one percent for every 150 ppm.
        sample.humidity = uint16_t(std::lround(10 * (38 + excess / 150 + 0.3 * noise.next())));
        s.samples.push_back(sample);
    }
    return s;
}
} // namespace

std::vector<LoggedDataSet> defaultLoggerDataSets() {
    std::vector<LoggedDataSet> sets;
    sets.push_back(
        makeSet(QDateTime(QDate(2026, 3, 10), QTime(8, 0, 0)), 0, 2, 0, 0, 0, 0, 120, 1));
    sets.push_back(
        makeSet(QDateTime(QDate(2026, 3, 11), QTime(13, 45, 30)), 1, 30, 1, -25, -15, -9, 1, 2));
    sets.push_back(makeSet(QDateTime(QDate(2026, 3, 12), QTime(9, 0, 0)), 0, 10, 0, 0, 0, 0, 0, 3));
    LoggedDataSet big =
        makeSet(QDateTime(QDate(2026, 3, 12), QTime(9, 5, 0)), 0, 30, 0, 50, 5, 3, 3000, 4);
    // These two samples take values far from the generated ones.
    big.samples[100].co2 = 45000.0f;
    big.samples[200].humidity = 0xFFFF;
    sets.push_back(std::move(big));
    sets.push_back(
        makeSet(QDateTime(QDate(2026, 3, 14), QTime(0, 0, 0)), 60, 60, 1, -400, -100, -90, 48, 5));
    sets.push_back(classroomSet());
    return sets;
}

std::vector<uint8_t> buildMemoryImage(const std::vector<LoggedDataSet>& sets,
                                      const QDateTime& clock) {
    std::vector<uint8_t> m(Size, 0xFF);
    writeFactoryConfiguration(m, clock);
    // If the sets do not fit, the result is an empty image.
    if (!writeLoggerRecords(m, sets)) return {};
    // The image is cut just after the last byte in use, which drops the 0xFF tail.
    m.resize(getU24(m, LastUsed) + 1);
    return m;
}
