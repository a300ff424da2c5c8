#pragma once
// What a report is made of: the readings, and what their source knows about them (the meter,
// the data sets, the temperature unit). Made from data sets of the store or from the points of
// a chart (a real-time recording, a chart file, a table).
#include "files/TextFiles.h"
#include "logger/DataSetStore.h"
#include "logger/DataSetTexts.h"
#include "report/AirQuality.h"

#include <QString>
#include <array>
#include <span>
#include <vector>

namespace report {

enum class TemperatureUnit { Unknown, Celsius, Fahrenheit };

// Rows of the data sets list a report shows; the rest are counted.
constexpr int MaxListedDataSets = 8;

struct ReportSource {
    QString name;          // the file, or the window the chart is in
    QString meterSerial;   // empty: not known
    QString meterFirmware; // "1.23"; empty: not known
    // The data sets list's rows (columns "Set" to "T1 Offset") of the data sets the readings
    // come from, at most MaxListedDataSets of them, and how many more there are.
    std::vector<std::array<QString, DataSetTextColumns>> dataSets;
    int moreDataSets = 0;
    TemperatureUnit unit = TemperatureUnit::Unknown;
    bool convertedToCelsius = false; // degrees F data sets among degrees C ones were converted
    Series series;
    // Readings too many to hold (a long table): walked from their file, when set, in place of
    // the series.
    SampleWalk walk;

    // The readings, walked from the series or from the file.
    SampleWalk samples() const;
};

// Data sets `sets` (0-based, in the order given) of the store, one after the other, each
// reading standing for its data set's interval. Sets out of range are left out.
ReportSource sourceOfDataSets(const DataSetStore& store, std::span<const int> sets,
                              const QString& name);

// The points of a chart up to the first one never written (X 0), leaving out points whose X
// is no date (a damaged chart file). intervalSeconds 0: each reading stands for the typical
// spacing of the times.
ReportSource sourceOfChart(const ChartPoints& points, const QString& name,
                           double intervalSeconds = 0);

// A chart's X that is a date at all (1900 to 9999): others are left out of a report.
bool isChartDate(double x);

// "1.23" for the version byte 123; empty for -1.
QString firmwareText(int versionByte);

// The unit's sign ("°C", "°F"), empty when not known.
QString unitText(TemperatureUnit unit);

} // namespace report
