#pragma once
// Writing chart points and list rows to text or CSV files, and reading such files back into
// list rows. The loops report progress through a callback that may stop them.
#include "core/Result.h"
#include "core/TextLines.h"
#include "files/ListTextReader.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

class QAbstractItemModel;
class ListTableModel;

// The points of a chart: X of subset 0 and the Y values of subsets 0, 1 and 2.
struct ChartPoints {
    std::span<const double> x;
    std::span<const float> ppm;
    std::span<const float> rh;
    std::span<const float> temperature;
    int count() const { return static_cast<int>(x.size()); }

    // The points of a chart's cells, stored subset after subset: `points` X values of
    // subset 0 and the Y values of subsets 0..2. A subset the cells do not hold stays empty.
    static ChartPoints fromCells(std::span<const double> x, std::span<const float> y, int points);
};

// Points gathered from several charts, one after the other.
struct PointColumns {
    std::vector<double> x;
    std::vector<float> ppm, rh, temperature;
    // Up to the first point whose X is 0 (the rest of a chart never written).
    void append(const ChartPoints& p);
    ChartPoints points() const { return {x, ppm, rh, temperature}; }
};

// Called with the number of lines done so far; returning false stops the loop.
using ProgressFn = std::function<bool(qint64 done)>;

// How a loop that did not fail ended: it ran to its end, or the progress callback stopped it.
// A stop is the user's choice, not a failure; a failure is the error of the result, its
// message the system's reason.
enum class TextOutcome { Done, Cancelled };

// Appends the line of point `point` (1-based) as the writer makes it. False, with nothing
// appended, at a point whose X is 0: it and the points after it were never recorded.
bool appendChartLine(std::string& out, const ChartPoints& points, int point,
                     const TextLines::LineWriter& writer);

// Writes points first..last (1-based), one line each as the writer makes it (the chart line of
// the Save command, or another format); stops at the first point whose X is 0.
// The file is replaced only when the whole range was written: a cancelled or failed save
// leaves an existing file as it was.
core::Result<TextOutcome> writeChartText(const QString& fileName, const ChartPoints& points,
                                         const TextLines::Range& range,
                                         const TextLines::LineWriter& writer,
                                         const ProgressFn& progress);

// Writes rows first..last (1-based) of a list grid model, columns 1 to the last, each cell
// followed by the separator.
core::Result<TextOutcome> writeListText(const QString& fileName, const QAbstractItemModel& grid,
                                        const TextLines::Range& range, char separator,
                                        const ProgressFn& progress);

// Reads a text or CSV file, handing each row to the sink; progress gets the rows read so far.
// An error: the file cannot be opened (nothing was read). Cancelled: the rows read so far have
// been handed over.
core::Result<TextOutcome> readListText(const QString& fileName, char separator, const RowSink& sink,
                                       const ProgressFn& progress);

// A sink that writes rows 1, 2, ... of a list window's grid: column 0 the row number, then the
// fields; rows are added to the grid as needed.
RowSink listGridSink(ListTableModel& grid);
