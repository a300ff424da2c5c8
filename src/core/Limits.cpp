#include "core/Limits.h"

#include <cmath>

namespace limits {

namespace {
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}
} // namespace

bool isPpm(double ppm) {
    return within(ppm, MinPpm, MaxPpm);
}

bool isRh(double percent) {
    return within(percent, MinRh, MaxRh);
}

bool isCelsius(double celsius) {
    return within(celsius, MinCelsius, MaxCelsius);
}

QString volumeRule() {
    return QStringLiteral("a number above 0 to %1 (m³)").arg(MaxVolume, 0, 'f', 0);
}

QString occupantsRule() {
    return QStringLiteral("a whole number from 1 to %1").arg(MaxOccupants);
}

QString outdoorRule() {
    return QStringLiteral("a number above 0 to %1 (ppm), or %2")
        .arg(MaxOutdoorPpm, 0, 'f', 0)
        .arg(QLatin1String(EstimateKeyword));
}

core::Result<double> volume(double v) {
    if (!within(v, 0, MaxVolume) || v == 0) return core::Error(volumeRule());
    return v;
}

core::Result<double> volume(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok) return core::Error(volumeRule());
    return volume(v);
}

core::Result<int> occupants(double v) {
    if (!within(v, 1, MaxOccupants) || v != std::floor(v)) return core::Error(occupantsRule());
    return int(v);
}

core::Result<int> occupants(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok) return core::Error(occupantsRule());
    return occupants(double(n));
}

core::Result<std::optional<double>> outdoor(double v) {
    if (!within(v, 0, MaxOutdoorPpm) || v == 0) return core::Error(outdoorRule());
    return std::optional<double>(v);
}

core::Result<std::optional<double>> outdoor(const QString& text) {
    const QString t = text.trimmed();
    if (t == QLatin1String(EstimateKeyword) || t == QLatin1String("auto"))
        return std::optional<double>();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return core::Error(outdoorRule());
    return outdoor(v);
}

} // namespace limits
