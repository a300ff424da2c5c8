#pragma once
// The air quality report's ventilation section: the decays found in the CO2 (a row each, up to
// a few), the median air change rate with its spread, the outdoor air per person when the
// room's volume and occupants are known, and the method by name.
#include "analysis/Ventilation.h"

namespace report {

class PagePainter;

// Rows of the decays table a report shows; the rest are counted.
constexpr int MaxListedDecays = 6;

// Paints the section from `y` across the page's frame; returns its height. Painting on a
// scratch page measures it.
double paintVentilationSection(PagePainter& page, double y,
                               const analysis::VentilationResult& result);

} // namespace report
