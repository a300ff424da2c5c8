#include "report/ReportSource.h"

#include "core/Reading.h"
#include "setup/MeterInfo.h"

#include <algorithm>

namespace report {

namespace {
using reading::NullValue;
// Date-times a chart file may hold that are dates at all: 1900 to 9999.
constexpr double FirstDay = 1, LastDay = 2958465;
} // namespace

ReportSource sourceOfDataSets(const DataSetStore& store, std::span<const int> sets,
                              const QString& name) {
    ReportSource r;
    r.name = name;
    r.meterFirmware = firmwareText(store.firmwareVersion);
    std::vector<int> chosen;
    for (int k : sets)
        if (store.complete(k)) chosen.push_back(k);

    bool celsius = false, fahrenheit = false;
    for (int k : chosen)
        (store.temperatureUnit[k] ? fahrenheit : celsius) = true;
    r.unit = fahrenheit && !celsius ? TemperatureUnit::Fahrenheit : TemperatureUnit::Celsius;
    r.convertedToCelsius = fahrenheit && celsius;

    size_t total = 0;
    for (int k : chosen)
        total += size_t(store.sampleCount[k]);
    Series& s = r.series;
    s.time.reserve(total);
    s.co2.reserve(total);
    s.rh.reserve(total);
    s.temperature.reserve(total);
    for (int k : chosen) {
        if (int(r.dataSets.size()) < MaxListedDataSets)
            r.dataSets.push_back(dataSetRowTexts(store, k));
        else
            ++r.moreDataSets;
        s.intervals.push_back({s.size(), double(store.interval[k])});
        const std::span<const float> v = store.valuesOf(k);
        const std::span<const double> t = store.timesOf(k);
        const bool convert = r.convertedToCelsius && store.temperatureUnit[k] != 0;
        for (size_t j = 0; j + 2 < v.size(); j += 3) {
            float temperature = v[j + 2];
            if (convert && classify(Temperature, temperature) == Reading::Valid)
                temperature = float(reading::celsius(temperature));
            s.append(t[j], v[j], v[j + 1], temperature);
        }
    }
    return r;
}

ReportSource sourceOfChart(const ChartPoints& points, const QString& name, double intervalSeconds) {
    ReportSource r;
    r.name = name;
    Series& s = r.series;
    auto y = [](std::span<const float> values, size_t i) {
        return i < values.size() ? values[i] : NullValue;
    };
    for (size_t i = 0; i < points.x.size(); ++i) {
        if (points.x[i] == 0) break;             // the rest was never written
        if (!isChartDate(points.x[i])) continue; // no date
        s.append(points.x[i], y(points.ppm, i), y(points.rh, i), y(points.temperature, i));
    }
    if (intervalSeconds > 0) s.intervals.push_back({0, intervalSeconds});
    return r;
}

bool isChartDate(double x) {
    return x >= FirstDay && x <= LastDay;
}

SampleWalk ReportSource::samples() const {
    return walk ? walk : walkOf(series);
}

QString firmwareText(int versionByte) {
    if (versionByte < 0) return {};
    MeterInfo info;
    info.version = uint8_t(versionByte);
    return meterInfoTexts(info).version;
}

QString unitText(TemperatureUnit unit) {
    switch (unit) {
    case TemperatureUnit::Celsius:
        return QStringLiteral("\u00B0C");
    case TemperatureUnit::Fahrenheit:
        return QStringLiteral("\u00B0F");
    case TemperatureUnit::Unknown:
        break;
    }
    return {};
}

} // namespace report
