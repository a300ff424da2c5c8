#include "alerts/Co2Alert.h"

#include <algorithm>

namespace {
int threshold(AlertLevel level, const AlertThresholds& t) {
    return level == AlertLevel::High ? t.highPpm : t.raisedPpm;
}
} // namespace

AlertStep nextAlert(AlertLevel current, std::optional<int> co2Ppm, const AlertThresholds& t) {
    if (!co2Ppm) return {current, false};
    const int ppm = *co2Ppm;
    const AlertLevel reached = ppm >= t.highPpm     ? AlertLevel::High
                               : ppm >= t.raisedPpm ? AlertLevel::Raised
                                                    : AlertLevel::Good;
    if (reached > current) return {reached, true};
    AlertLevel level = current;
    while (level != AlertLevel::Good && ppm < threshold(level, t) - t.marginPpm)
        level = AlertLevel(int(level) - 1);
    return {level, false};
}

AlertThresholds sanitized(AlertThresholds t) {
    t.raisedPpm = std::clamp(t.raisedPpm, 1, MeterRangePpm - 1);
    t.highPpm = std::clamp(t.highPpm, t.raisedPpm + 1, MeterRangePpm);
    t.marginPpm = std::clamp(t.marginPpm, 0, t.raisedPpm);
    return t;
}
