#include "archive/ImageSamples.h"

#include "core/Reading.h"
#include "logger/MemoryDecoder.h"

#include <cmath>

namespace archive {

std::optional<int64_t> wallMs(double days, int64_t resolutionMs) {
    const double ms = reading::msOfDays(days);
    if (!std::isfinite(ms) || std::abs(ms) > 1e15) return std::nullopt;
    return std::llround(ms / double(resolutionMs)) * resolutionMs;
}

int imageSamples(std::span<const uint8_t> image, ZoneClock& zone, const QDateTime& decodeNow,
                 const SampleSink& each, std::vector<int>* leftOut) {
    DataSetStore store;
    const int code = DecodeMemory(image, store, decodeNow);
    if (code != DecodeOk) return code;
    WallRun run(zone);
    std::vector<Sample> samples;
    for (int k = 0; k < store.count(); ++k) {
        const std::optional<int64_t> start = wallMs(store.startTime[size_t(k)], 1000);
        // A start the record did not hold would put the set at the time it was read: a new
        // place each time, so it is left out rather than kept twice.
        if (store.startIsStandIn(k) && store.sampleCount[size_t(k)] > 0 && leftOut)
            leftOut->push_back(k + 1);
        if (!start || store.startIsStandIn(k)) continue;
        const int64_t step = int64_t(store.interval[size_t(k)]) * 1000;
        const bool fahrenheit = store.temperatureUnit[size_t(k)] != 0;
        const std::span<const float> v = store.valuesOf(k);
        run.restart();
        samples.clear();
        for (int j = 0; j < store.sampleCount[size_t(k)]; ++j) {
            Sample x;
            x.t = run.toUtc(*start + j * step, step);
            putChartValues(x, {v[3 * size_t(j)], v[3 * size_t(j) + 1], v[3 * size_t(j) + 2]},
                           fahrenheit);
            samples.push_back(x);
        }
        if (!each(samples)) return code;
    }
    return code;
}

} // namespace archive
