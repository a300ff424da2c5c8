#pragma once
// How the program prepares a chart of its three quantities, for the graph windows and for the
// command line's pictures alike.
#include "logger/DataSetStore.h"

#include <QString>
#include <functional>

namespace chart {
class Chart;
}

// Reads a chart file into a chart; false when it could not be read.
using ChartFileReader = std::function<bool(chart::Chart&, const QString& fileName)>;

// Where a chart's look comes from: the template file and how to read it (no reader: none).
struct ChartTemplate {
    QString path;
    ChartFileReader read;
};

// Prepares a chart: template (when present), cell reset, X range (manual unless xMin is 0),
// two stacked axes (ppm; %RH and Temp.) with the given ranges, then the redraw sequence.
void configureChart(chart::Chart& chart, const ChartTemplate& look, int subsets, int points,
                    double xMin, double xMax, float ppmMin, float ppmMax, float rhMin, float rhMax);
// The same for the three quantities with the usual ranges (ppm 0..10000, %RH/Temp. -50..100).
void configureChart(chart::Chart& chart, const ChartTemplate& look, int points, double xMin,
                    double xMax);

// Charts data set n (0-based) of the store as the data logger window does; false when n is
// out of range or the store's arrays are shorter than its counts.
bool chartDataSet(chart::Chart& chart, const ChartTemplate& look, const DataSetStore& store, int n);
