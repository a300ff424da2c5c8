#pragma once
// The charts the drawing commands make of the inputs with the window's own code: a data set
// of a collection file as the "DataLogger" window charts it, a chart file as it opens, and a
// text or CSV table as "Output Tabular to graph" charts it.
#include "cli/Inputs.h"
#include "ui/graph/ChartSetup.h"

namespace chart {
class Chart;
class ChartThinning;
} // namespace chart

namespace cli {

// The graph window's chart template, as the command line reads it.
ChartTemplate chartTemplate();

// Data set k of the store, charted as the data logger window shows it.
void chartDataSet(chart::Chart& chart, const DataSetStore& store, int k);
// A chart file. The error holds the file error.
core::Result<void> chartGraphFile(chart::Chart& chart, Input& input);
// A table (see TableReader::readTable), and what its reading found. The error holds the message
// (the file cannot be read, "No data to graph !", a bad first/last date).
core::Result<TableReader::TableSummary> chartTable(chart::Chart& chart, QIODevice& in,
                                                   char separator);
core::Result<TableReader::TableSummary> chartTable(chart::Chart& chart, const QString& fileName,
                                                   char separator);
// How a table's rows are thinned for the chart, and the chart of them over [first, last]
// (the table's first and last time), as chartTable makes it.
chart::ChartThinning tableThinning(const chart::Chart& chart);
void chartThinned(chart::Chart& chart, const chart::ChartThinning& thinning, double first,
                  double last);

// One input charted: data set `set` (from 1) of a collection, a chart file, or a table. The
// error tells what went wrong.
core::Result<void> chartFile(chart::Chart& chart, Input& input, int set);

// The chart's points as the text writer reads them: X of subset 0, Y of subsets 0..2.
ChartPoints chartPoints(const chart::Chart& chart);

} // namespace cli
