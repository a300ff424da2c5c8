#include "archive/TableChart.h"

#include "archive/WallClock.h"
#include "core/NullValue.h"

#include <algorithm>

namespace archive {

namespace {
constexpr int64_t DayMs = 86'400'000;
constexpr double UnixEpochDay = 25569.0; // 1970-01-01 in days since 1899-12-30
} // namespace

ChartValues chartValues(const Sample& s, bool fahrenheit) {
    constexpr float Null = chart::NullValue;
    ChartValues v;
    v.ppm = s.flags & Co2Over ? float(Co2OverRangePpm) : s.flags & Co2Missing ? Null : float(s.co2);
    v.rh = s.hasRh() ? float(s.rhPercent()) : Null;
    v.temp = s.hasTemp()           ? float(fahrenheit ? s.fahrenheit() : s.celsius())
             : s.flags & TempUnder ? -Null
                                   : Null;
    return v;
}

bool readTableChart(std::string_view bytes, ZoneClock& zone, int64_t maxPoints, TableChart* out,
                    const TableOptions& options) {
    *out = TableChart();
    std::vector<Sample> samples;
    const bool ok = readTable(
        bytes, zone, options,
        [&](std::span<const Sample> block) {
            samples.insert(samples.end(), block.begin(), block.end());
            return true;
        },
        &out->read);
    if (!ok) return false;
    // Newest first (as some apps write them), or out of order: a chart runs oldest first.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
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
        out->x.push_back(double(zone.wallOf(s.t)) / double(DayMs) + UnixEpochDay);
        const ChartValues v = chartValues(s, out->fahrenheit);
        out->ppm.push_back(v.ppm);
        out->rh.push_back(v.rh);
        out->temp.push_back(v.temp);
    }
    return true;
}

} // namespace archive
