#pragma once
// The CO2 levels a report measures against, and the scheme they come from: the program's
// defaults, the widely used health guidance, the EN 16798-1 categories (CO2 above the outdoor
// air), or levels the user gives.
#include "core/Result.h"
#include "core/RoomFields.h"

#include <QString>
#include <optional>
#include <vector>

namespace report {

struct ThresholdScheme {
    enum class Kind { Default, Health, En16798, Custom };
    Kind kind = Kind::Default;
    std::vector<double> levels{1000, 1400, 2000}; // ppm, ascending
    double outdoor = 0;                           // ppm, EN 16798-1 only

    // What the report says it used, e.g. "Default levels: 1000, 1400 and 2000 ppm".
    QString description() const;
    // The name of level k in the tables: "above 1000 ppm", or with its category.
    QString levelName(size_t k) const;
};

constexpr int MaxLevels = 6;

ThresholdScheme defaultScheme();
ThresholdScheme healthScheme();
// Categories I, II and III: 550, 800 and 1350 ppm above the outdoor air.
ThresholdScheme en16798Scheme(double outdoorPpm = core::DefaultOutdoorPpm);
ThresholdScheme customScheme(std::vector<double> levels);

// "800,1200" or "800 1200 1500": whole ppm from 1 to 40000, distinct, at most MaxLevels;
// sorted. An error says why the text is not such a list.
core::Result<std::vector<double>> parseLevels(const QString& text);
// The preset by its name on the command line: "default", "health", "en16798".
std::optional<ThresholdScheme> presetScheme(const QString& name, double outdoorPpm);

} // namespace report
