/*
 * Lays out the table annotation without any widget; the functions share no state. Cell texts and
 * colours sit row after row, so cell (r, c) is at r × columns + c. columnWidths measures through
 * the caller's text-width function. tableSize adds a 2-pixel frame on each side of those widths,
 * and TableGeometry's cellOrigin and visible ranges start the cells at the same 2-pixel inset, so
 * sizes, cell positions and visibility agree.
 */
#include "graph/chart/TableGeometry.h"

#include "core/TileLayout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace chart {

// Rows and columns are bounds-checked before the multiply; size_t keeps the product from wrapping.
// For example, with 3 columns, cell (1, 2) is at 1 × 3 + 2 = 5.
std::optional<size_t> tableCell(const TableAnnotation& t, int row, int column) {
    if (row < 0 || row >= t.rows || column < 0 || column >= t.columns) return std::nullopt;
    return size_t(row) * size_t(t.columns) + size_t(column);
}

bool resizeTable(TableAnnotation& t, int rows, int columns) {
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    // The product is taken in 64 bits, so a huge request cannot wrap past the limit. The check
    // comes before anything is built, so a refusal leaves the table as it was.
    if (int64_t(rows) * columns > MaxTableCells) return false;
    std::vector<QString> texts(size_t(rows) * size_t(columns));
    // Opaque black in ARGB: every new cell gets this colour.
    std::vector<Argb> colors(texts.size(), 0xFF000000);
    // Only the block the old and new sizes share is copied. The row stride changes, so the source
    // index uses the old column count and the target the new one. For example, going from 2×3 to
    // 2×2, cell (1,1) moves from 4 to 3.
    for (int r = 0; r < std::min(rows, t.rows); ++r)
        for (int c = 0; c < std::min(columns, t.columns); ++c) {
            const size_t from = size_t(r) * size_t(t.columns) + size_t(c);
            const size_t to = size_t(r) * size_t(columns) + size_t(c);
            texts[to] = t.texts[from];
            colors[to] = t.colors[from];
        }
    t.rows = rows;
    t.columns = columns;
    t.texts = std::move(texts);
    t.colors = std::move(colors);
    return true;
}

// Drops trailing rows while every text in them is empty, stopping at one row. For example, 4 rows
// whose last two are blank give 2; a table with 0 rows gives 0.
int filledRows(const TableAnnotation& t) {
    int rows = t.rows;
    while (rows > 1 && std::all_of(t.texts.begin() + ptrdiff_t(rows - 1) * t.columns,
                                   t.texts.begin() + ptrdiff_t(rows) * t.columns,
                                   [](const QString& s) { return s.isEmpty(); }))
        --rows;
    return rows;
}

// For example, 1000 pixels gives 501 characters; a narrow widget still gets 64.
int shownChars(int widgetWidth) {
    return std::max(64, widgetWidth / 2 + 1);
}

// The +1 counts a partly shown bottom row, and max(…, 1) keeps a zero row height from dividing by
// zero. For example, 100 / 30 + 1 = 4 rows.
int seenRows(int rows, int widgetHeight, int rowHeight) {
    return std::min(rows, widgetHeight / std::max(rowHeight, 1) + 1);
}

std::vector<int> columnWidths(const TableAnnotation& t, int rows, int chars, int limit,
                              const TextWidth& width) {
    std::vector<int> widths(size_t(t.columns), 8);
    // Starts at the 4 pixels of the frame and is kept in 64 bits.
    int64_t total = 4;
    for (int c = 0; c < t.columns && total <= limit; ++c) {
        int& w = widths[size_t(c)];
        // Measuring a column stops once it alone pushes the total past `limit`; the column keeps
        // the width reached so far.
        for (int r = 0; r < rows && total + w <= limit; ++r) {
            const QString& text = t.texts[size_t(r) * size_t(t.columns) + size_t(c)];
            if (text.isEmpty()) continue;
            const bool bold = (t.headerRow && r == 0) || (t.headerColumn && c == 0);
            w = std::max(w, width(text.size() > chars ? text.left(chars) : text, bold) + 8);
        }
        total += w;
    }
    return widths;
}

QSize tableSize(const std::vector<int>& widths, int rowHeight, int rows) {
    int64_t width = 4;
    for (int w : widths)
        width += w;
    // Each dimension is capped at half the int range before narrowing back to int.
    constexpr int64_t Largest = std::numeric_limits<int>::max() / 2;
    return {int(std::min(width, Largest)), int(std::min(int64_t(rowHeight) * rows + 4, Largest))};
}

int largestFitting(int start, int smallest, const std::function<bool(int pixels)>& fits) {
    // The search assumes that fitting at a size means fitting at every smaller one. The middle
    // rounds up, so `low = middle` always moves. For example, with start 20, smallest 8 and
    // fitting up to 13, the middles are 14 (no), 11, 12, 13, and the result is 13. fits(smallest)
    // is never called.
    if (start <= smallest || fits(start)) return start;
    int low = smallest, high = start - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

QRect placeTable(const QRect& bounds, QPoint corner, QPoint offset, QSize size) {
    // In 64 bits: a table placed near the end of the int range must not wrap around.
    const auto add = [](int a, int b) {
        return int(std::clamp<int64_t>(int64_t(a) + b, -MaxTableOffset, MaxTableOffset));
    };
    const QPoint origin(add(corner.x(), offset.x()), add(corner.y(), offset.y()));
    return keepInside(QRect(origin, size), bounds, size);
}

QPoint TableGeometry::cellOrigin(int row, int column) const {
    int x = rect.left() + 2;
    // Adds the widths of the columns before `column`; a column past the list adds nothing more.
    // For example, widths {40, 60} with the left edge at 10 put column 2 at 10 + 2 + 100 = 112.
    for (int c = 0; c < column && size_t(c) < columnWidths.size(); ++c)
        x += columnWidths[size_t(c)];
    return {x, rect.top() + 2 + row * rowHeight};
}

namespace {
// The cells along one direction that lie on [low, high], the first starting at `start`: from
// the first that reaches `low` up to the last that starts no later than `high`.
template <class SizeOf>
TableGeometry::Range visible(int count, int start, int low, int high, SizeOf sizeOf) {
    // count marks "none found yet". Cells ending before `low` are skipped, and the loop stops at
    // the first cell starting past `high`. For example, rows 20 high starting at 2 on area 30..50
    // give [1, 3).
    TableGeometry::Range range{count, count};
    int64_t at = start;
    for (int i = 0; i < count && at <= high; at += sizeOf(i), ++i) {
        if (at + sizeOf(i) < low) continue;
        if (range.first == count) range.first = i;
        range.end = i + 1;
    }
    if (range.first == count) range.first = range.end = 0;
    return range;
}
} // namespace

TableGeometry::Range TableGeometry::visibleRows(int rows, const QRect& area) const {
    // Every row is equally high, so the size ignores the index.
    return visible(rows, rect.top() + 2, area.top(), area.bottom(), [&](int) { return rowHeight; });
}

TableGeometry::Range TableGeometry::visibleColumns(const QRect& area) const {
    return visible(int(columnWidths.size()), rect.left() + 2, area.left(), area.right(),
                   [&](int c) { return columnWidths[size_t(c)]; });
}

} // namespace chart
