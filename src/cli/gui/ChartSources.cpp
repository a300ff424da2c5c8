#include "cli/gui/ChartSources.h"

#include "cli/CliSupport.h"

#include "core/SafeFile.h"
#include "files/GraphFile.h"
#include "graph/chart/ChartThinning.h"
#include "logger/TableToGraph.h"
#include "ui/graph/ChartSetup.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"

#include <QFile>

namespace cli {

namespace {
// Tables of up to this many rows are charted point by point (the meter's own recordings and
// then some); longer ones are thinned.
constexpr size_t TableRawPoints = 200000;
} // namespace

ChartTemplate chartTemplate() {
    // The graph window's template, read here: the command line leaves the window's own
    // reader alone.
    return {TfrmGraph::templatePath(), [](chart::Chart& c, const QString& name) {
                const core::Result<QByteArray> r = GraphFile::read(name);
                return r && c.loadState(std::span(reinterpret_cast<const uint8_t*>(r->data()),
                                                  size_t(r->size())))
                                .ok();
            }};
}

void chartDataSet(chart::Chart& chart, const DataSetStore& store, int k) {
    // The data logger window's own charting, without the window around the chart.
    if (::chartDataSet(chart, chartTemplate(), store, k)) chart.redraw();
}

core::Result<void> chartGraphFile(chart::Chart& chart, Input& input) {
    const core::Result<QByteArray> r = GraphFile::read(*input.device);
    if (!r) return core::Error(QStringLiteral("%1: %2").arg(input.shownName, r.message()));
    const core::Result<void> loaded =
        chart.loadState(std::span(reinterpret_cast<const uint8_t*>(r->data()), size_t(r->size())));
    if (!loaded)
        return core::Error(QStringLiteral("%1: %2").arg(
            input.shownName,
            loaded.message().isEmpty() ? GraphFile::readError() : loaded.message()));
    chart.reinitAndReset();
    return {};
}

core::Result<TableReader::TableSummary> chartTable(chart::Chart& chart, const QString& fileName,
                                                   char separator) {
    QFile file(fileName);
    if (auto opened = SafeFile::openForReading(file); !opened)
        return core::Error(QStringLiteral("%1: %2").arg(fileName, opened.message()));
    return chartTable(chart, file, separator);
}

core::Result<TableReader::TableSummary> chartTable(chart::Chart& chart, QIODevice& in,
                                                   char separator) {
    // Read as it comes and thinned.
    chart::ChartThinning thinning = tableThinning(chart);
    TableReader::TableReading reading;
    reading.separator = separator;
    reading.take = [&](const TableReader::TableBlock& b) {
        for (size_t i = 0; i < b.size(); ++i) {
            const float y[3] = {b.ppm[i], b.rh[i], b.temperature[i]};
            thinning.add(b.x[i], y);
        }
        return true;
    };
    const core::Result<TableReader::TableSummary> table = TableReader::streamTable(in, reading);
    if (!table) return table;
    chartThinned(chart, thinning, table->firstTime, table->lastTime);
    return table;
}

chart::ChartThinning tableThinning(const chart::Chart& chart) {
    // Sixteen spans a pixel: a table of any length draws as all its rows would, in bounded
    // memory; the line between two spans' extremes strays from the rows by no more than a
    // span's width.
    return chart::ChartThinning(3, std::max(chart.width(), 16) * 16, TableRawPoints,
                                TableToGraph::NullValue);
}

void chartThinned(chart::Chart& chart, const chart::ChartThinning& thinning, double first,
                  double last) {
    configureChart(chart, chartTemplate(), thinning.points(), first, last);
    std::vector<double> x;
    std::vector<float> y;
    for (int s = 0; s < 3; ++s) {
        thinning.cells(s, x, y);
        chart.model().setSubsetXData(s, 0, x);
        chart.model().setSubsetYData(s, 0, y);
    }
    chart.reinitAndReset();
}

core::Result<void> chartFile(chart::Chart& chart, Input& input, int set) {
    if (input.kind == InputKind::GraphFile) return chartGraphFile(chart, input);
    if (input.kind == InputKind::Table) {
        const core::Result<TableReader::TableSummary> summary =
            chartTable(chart, *input.device, input.separator);
        if (!summary)
            return core::Error(QStringLiteral("%1: %2").arg(input.shownName, summary.message()));
        tellLeftOutRows(input.shownName, *summary);
        return {};
    }
    const core::Result<ChosenDataSets> chosen = readChosenDataSets(input, set, false);
    if (!chosen) return chosen.error();
    chartDataSet(chart, chosen->store, set - 1);
    return {};
}

ChartPoints chartPoints(const chart::Chart& chart) {
    const chart::ChartModel& model = chart.model();
    return ChartPoints::fromCells(model.xCells(), model.yCells(), model.points());
}

} // namespace cli
