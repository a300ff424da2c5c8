#pragma once
// The text forms of a report's figures.
#include "report/AirQuality.h"

#include <QString>

namespace report {

// ppm without decimals, %RH and temperature with one, in the system's decimal separator.
QString valueText(Quantity q, double value);
// Whole minutes as "h:mm" (hours may exceed 24): 5430 s gives "1:31".
QString durationText(double seconds);
// A share 0..1 as a percentage with one decimal: "21.5 %".
QString shareText(double share);

} // namespace report
