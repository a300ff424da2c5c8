#pragma once
// Data sets a school or a bedroom could record, for the report tests:
//  1. a classroom, 2026-03-09 06:00 for three days at 01:00: lessons push CO2 up to about
//     2000 ppm, opened windows bring it down, nights fall back to outdoor air; two readings
//     over range on the third day, three without %RH;
//  2. a bedroom, 2026-03-12 22:30 for six hours at 00:30: CO2 rises past 1000 ppm before
//     midnight and stays above it into the morning;
//  3. a store room, 2026-03-01 for twenty days at 10:00, CO2 around 600 ppm.
#include "link/virtual/MeterMemory.h"

#include <cmath>

inline std::vector<LoggedDataSet> reportFixtureSets() {
    std::vector<LoggedDataSet> sets(3);
    LoggedDataSet& classroom = sets[0];
    classroom.setStart(QDateTime(QDate(2026, 3, 9), QTime(6, 0)));
    classroom.setInterval(1, 0);
    double co2 = 430;
    for (int m = 0; m < 3 * 24 * 60; ++m) {
        const int day = m / 1440, minute = (m + 6 * 60) % 1440;
        const bool lesson = (minute >= 8 * 60 && minute < 12 * 60 + 30) ||
                            (minute >= 13 * 60 + 15 && minute < 15 * 60 + 30);
        const bool window = minute >= 10 * 60 && minute < 10 * 60 + 15;
        const double occupied = (day == 1 ? 1500 : day == 2 ? 2300 : 2000);
        const double target = lesson && !window ? occupied : window ? 500 : 420;
        co2 += (target - co2) * (lesson ? 0.025 : 0.05);
        LoggedSample s;
        s.co2 = float(std::round(co2 + 15 * std::sin(m * 0.7)));
        if (day == 2 && (minute == 11 * 60 || minute == 11 * 60 + 1)) s.co2 = 45000;
        s.temperature = uint16_t(std::lround(195 + (lesson ? 25 : 0) + 8 * std::sin(m / 229.0)));
        s.humidity = uint16_t(std::lround(420 + (lesson ? 60 : 0) + 40 * std::cos(m / 300.0)));
        if (day == 1 && minute >= 14 * 60 && minute < 14 * 60 + 3) s.humidity = 0xFFFF;
        classroom.samples.push_back(s);
    }

    LoggedDataSet& bedroom = sets[1];
    bedroom.setStart(QDateTime(QDate(2026, 3, 12), QTime(22, 30)));
    bedroom.setInterval(0, 30);
    for (int i = 0; i < 6 * 120; ++i) {
        LoggedSample s;
        s.co2 = float(std::round(700 + 1000 * (1 - std::exp(-i / 150.0)) + 9 * std::sin(i)));
        s.temperature = uint16_t(210 - i / 60);
        s.humidity = uint16_t(450 + i / 20);
        bedroom.samples.push_back(s);
    }

    LoggedDataSet& store = sets[2];
    store.setStart(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    store.setInterval(10, 0);
    for (int i = 0; i < 20 * 144; ++i) {
        LoggedSample s;
        s.co2 = float(std::round(600 + 120 * std::sin(i / 20.0) + 450 * (i % 144 == 70)));
        s.temperature = uint16_t(160 + (i % 144) / 12);
        s.humidity = uint16_t(500 + (i % 37));
        store.samples.push_back(s);
    }
    return sets;
}
