/*
 * Reads a whole table into memory through readTable, sorts it by time, keeps the earliest
 * maxPoints readings, and turns each into a chart point at its local wall time.
 */
#include "archive/TableChart.h"

#include "archive/WallClock.h"
#include "core/Reading.h"

#include <algorithm>

namespace archive {

bool readTableChart(std::string_view bytes, ZoneClock& zone, int64_t maxPoints, TableChart* out,
                    const TableOptions& options) {
    *out = TableChart();
    std::vector<Sample> samples;
    const bool ok = readTable(
        bytes, zone, options,
        [&](std::span<const Sample> block) {
            // The sink always accepts, so the whole table is read.
            samples.insert(samples.end(), block.begin(), block.end());
            return true;
        },
        &out->read);
    if (!ok) return false;
    // Newest first (as some apps write them), or out of order: a chart runs oldest first.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    // The earliest readings are kept: 12,000 readings and 10,000 points leave out the latest
    // 2,000.
    if (int64_t(samples.size()) > maxPoints) {
        out->leftOut = int64_t(samples.size()) - maxPoints;
        samples.resize(size_t(maxPoints));
    }
    // The unit the table showed is the chart's.
    out->fahrenheit = !samples.empty() && (samples.front().flags & ShownFahrenheit);
    out->x.reserve(samples.size());
    out->ppm.reserve(samples.size());
    out->rh.reserve(samples.size());
    out->temp.reserve(samples.size());
    for (const Sample& s : samples) {
        out->x.push_back(reading::daysOfMs(zone.wallOf(s.t)));
        // Every point's temperature is in the unit the earliest reading was shown in.
        const ChartValues v = chartValues(s, out->fahrenheit);
        out->ppm.push_back(v.ppm);
        out->rh.push_back(v.rh);
        out->temp.push_back(v.temp);
    }
    return true;
}

} // namespace archive
