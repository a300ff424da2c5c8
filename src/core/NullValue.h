#pragma once
// The chart's name for the no-value mark; the mark itself, with the others, is a reading's
// (core/Reading.h).
#include "core/Reading.h"

namespace chart {
using reading::NullValue;
} // namespace chart
