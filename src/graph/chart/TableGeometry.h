#pragma once
// The table annotation's arithmetic, without any widget: which cell a row and a column name,
// the table at a new size, the rows worth drawing, column widths from measured texts, the
// largest text size that fits, where the table stands, and which of its cells lie on an area.
// The chart view measures texts with the font it draws in and paints; the sizes come from here.
#include "core/ChartState.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace chart {

// Where a cell's text and colour lie in the table's lists (row after row); none outside it.
std::optional<size_t> tableCell(const TableAnnotation& t, int row, int column);

// Gives the table rows x columns cells (a negative count is 0), keeping the texts and colours
// of the cells that still fit; new cells are empty and black. False, and the table unchanged,
// past MaxTableCells.
bool resizeTable(TableAnnotation& t, int rows, int columns);

// Rows to draw: trailing rows with no text show nothing and are left out (one row stays).
int filledRows(const TableAnnotation& t);

// Cells with longer texts than this show no more of them (drawn, they are cut by the widget's
// edge anyway): even the narrowest characters of the smallest text take 2 pixels.
int shownChars(int widgetWidth);

// Rows that can show in a widget this high with rows this high; the others are not measured.
int seenRows(int rows, int widgetHeight, int rowHeight);

// The width of a text in the table's font, bold for a header cell.
using TextWidth = std::function<int(const QString& text, bool bold)>;

// The widths of the table's columns, measured over its first `rows` rows with each text up to
// `chars` characters: a text's width and 8 pixels, 8 at least. Once the columns so far are
// wider than `limit`, the others lie past it, where nothing shows: they keep the least width.
std::vector<int> columnWidths(const TableAnnotation& t, int rows, int chars, int limit,
                              const TextWidth& width);

// The table's size for its column widths and `rows` rows: a 2-pixel frame all round.
QSize tableSize(const std::vector<int>& widths, int rowHeight, int rows);

// The largest text size from `start` down to `smallest` at which the table fits: `start` when
// it fits there (or when `start` is no larger than `smallest`), else found by halves, and
// `smallest` when nothing fits.
int largestFitting(int start, int smallest, const std::function<bool(int pixels)>& fits);

// Where a table of `size` stands: `offset` from `corner` (a sum kept within MaxTableOffset,
// so a far place never wraps around), moved back inside `bounds` from an edge it would run
// over; a table larger than the bounds keeps its size and starts at their top-left.
QRect placeTable(const QRect& bounds, QPoint corner, QPoint offset, QSize size);

// A table as laid out: its column widths, its row height and the rectangle it is drawn in.
// The cells start 2 pixels in from the rectangle's top-left corner.
struct TableGeometry {
    std::vector<int> columnWidths;
    int rowHeight = 0;
    QRect rect;

    // Rows or columns [first, end).
    struct Range {
        int first = 0;
        int end = 0;
        bool operator==(const Range&) const = default;
    };

    // The top-left corner of a cell.
    QPoint cellOrigin(int row, int column) const;
    // The rows of the first `rows` and the columns that lie on `area` at least in part; an
    // empty range (first == end) when none does.
    Range visibleRows(int rows, const QRect& area) const;
    Range visibleColumns(const QRect& area) const;
    bool contains(QPoint pixel) const { return rect.contains(pixel); }
};

} // namespace chart
