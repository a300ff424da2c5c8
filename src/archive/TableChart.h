#pragma once
// A table of readings (another logger's, a phone app's) as the points of a chart: local
// wall-clock times in days since 1899-12-30, oldest first, and the three values as a chart
// holds them (the null value where there is none, 90000 for CO2 over range).
#include "archive/TableImport.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace archive {

struct TableChart {
    std::vector<double> x;
    std::vector<float> ppm, rh, temp;
    bool fahrenheit = false; // temperatures in degrees Fahrenheit, as the table gave them
    int64_t leftOut = 0;     // readings past the chart's most points, not charted
    TableRead read;          // rows, unreadable rows and their lines
};

// Reads the table in `bytes` into at most `maxPoints` points (the first readings in time).
// False: the table cannot be read at all (read.problem says why).
bool readTableChart(std::string_view bytes, ZoneClock& zone, int64_t maxPoints, TableChart* out,
                    const TableOptions& options = {});

} // namespace archive
