#include "report/ReportTexts.h"

#include "graph/GraphStatistics.h"

#include <cmath>

namespace report {

QString valueText(Quantity q, double value) {
    return GraphStatistics::fixed(value, q == Co2 ? 0 : 1);
}

QString durationText(double seconds) {
    const long long minutes = std::llround(std::max(0.0, seconds) / 60.0);
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString shareText(double share) {
    return GraphStatistics::fixed(share * 100.0, 1) + QStringLiteral(" %");
}

} // namespace report
