// The table annotation's arithmetic without any widget: cells by row and column, a new size,
// the rows worth drawing, column widths from measured texts, the largest text that fits, where
// the table stands, and which of its cells lie on an area.
#include "graph/chart/TableGeometry.h"

#include <climits>
#include <gtest/gtest.h>
#include <vector>

using namespace chart;

namespace {

// A table of rows x columns with the given texts (row after row) and a colour per cell that
// tells the cells apart.
TableAnnotation table(int rows, int columns, std::vector<QString> texts = {}) {
    // Builds the table the tests share. Texts are listed row after row, so in a 3-column table
    // text 4 is row 1, column 1.
    TableAnnotation t;
    t.rows = rows;
    t.columns = columns;
    // A short list is padded with empty texts and a long one is cut, so there is one text per
    // cell. The product is taken in size_t.
    texts.resize(size_t(rows) * size_t(columns));
    t.texts = std::move(texts);
    // Cell i gets the opaque colour 0xFF000000 | (i + 1), so the first cell is 0xFF000001. No cell
    // here is plain opaque black, which lets the resize test recognise a cell that the resize
    // added.
    for (size_t i = 0; i < t.texts.size(); ++i)
        t.colors.push_back(0xFF000000u | Argb(i + 1));
    return t;
}

// Six pixels a character, seven in bold: widths a reader can add up.
int fakeWidth(const QString& text, bool bold) {
    // "Start" measures 5 × 6 = 30 plain and 35 in bold. The width test's expected numbers are
    // built from these sums.
    return int(text.size()) * (bold ? 7 : 6);
}

} // namespace

// Cells are numbered row after row. In a 3 x 2 table, row 1, column 1 is 1 × 2 + 1 = 3 and row 2,
// column 0 is 4. Any row or column outside 0 to count - 1 gives no index.
TEST(TableGeometry, ACellIsFoundRowAfterRowAndNoneOutsideTheTable) {
    const TableAnnotation t = table(3, 2);
    struct Case {
        const char* name;
        int row, column;
        std::optional<size_t> index;
    } const cases[] = {
        {"first cell", 0, 0, 0},
        {"second row, second column", 1, 1, 3},
        {"last row", 2, 0, 4},
        {"row above", -1, 0, std::nullopt},
        {"row below", 3, 0, std::nullopt},
        {"column right of it", 0, 2, std::nullopt},
        {"column left of it", 0, -1, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(tableCell(t, k.row, k.column), k.index) << k.name;
    // A table with no cells has no cell 0, 0 either.
    EXPECT_EQ(tableCell(table(0, 0), 0, 0), std::nullopt);
}

// Each case starts from the same 2 x 3 table of a to f. It checks that a kept cell keeps its row
// and column, not its place in the list.
TEST(TableGeometry, ANewSizeKeepsTheCellsThatStillFit) {
    struct Case {
        const char* name;
        int rows, columns;
        bool resized;
        int wantRows, wantColumns;
        std::vector<QString> texts;
    } const cases[] = {
        {"larger", 3, 4, true, 3, 4, {"a", "b", "c", "", "d", "e", "f", "", "", "", "", ""}},
        {"smaller", 1, 2, true, 1, 2, {"a", "b"}},
        {"fewer columns, more rows", 3, 1, true, 3, 1, {"a", "d", ""}},
        {"negative counts: empty", -2, -5, true, 0, 0, {}},
        {"the most cells allowed", MaxTableCells, 1, true, MaxTableCells, 1, {}},
        {"too many cells: unchanged", 65, 64, false, 2, 3, {"a", "b", "c", "d", "e", "f"}},
    };
    for (const Case& k : cases) {
        // The table is rebuilt for each case so every resize starts from a to f. In the 3 x 1
        // case, column 0 of the old rows (a and d) stays and the new third row is empty.
        TableAnnotation t = table(2, 3, {"a", "b", "c", "d", "e", "f"});
        // Flat index 4 in three columns is row 1, column 1. Its distinct colour shows whether the
        // cell moved with its row and column.
        const Argb keptColor = t.colors[4]; // row 1, column 1
        // Negative counts end in an empty 0 x 0 table and still report a resize. 65 × 64 = 4160
        // cells is more than allowed, so the call returns false and leaves rows, columns, texts
        // and colours as they were.
        EXPECT_EQ(resizeTable(t, k.rows, k.columns), k.resized) << k.name;
        EXPECT_EQ(t.rows, k.wantRows) << k.name;
        EXPECT_EQ(t.columns, k.wantColumns) << k.name;
        ASSERT_EQ(t.texts.size(), size_t(k.wantRows) * size_t(k.wantColumns)) << k.name;
        ASSERT_EQ(t.colors.size(), t.texts.size()) << k.name;
        // Cases with no listed texts (the empty table and the largest one) check only the sizes.
        if (!k.texts.empty()) {
            EXPECT_EQ(t.texts, k.texts) << k.name;
        }
        if (k.wantRows > 1 && k.wantColumns > 1) {
            // After the resize, row 1, column 1 sits at wantColumns + 1, e.g. index 5 in a
            // 4-column table.
            EXPECT_EQ(t.colors[size_t(k.wantColumns) + 1], keptColor) << k.name;
        }
        // In the 3 x 4 case the last cell, row 2, column 3, did not exist before. It comes in
        // opaque black, a colour no helper cell has.
        if (k.resized && k.wantColumns == 4) {
            EXPECT_EQ(t.colors.back(), 0xFF000000u) << k.name << ": a new cell is black";
        }
    }
}

// filledRows counts rows up to the last one holding any text, and at least one when the table has
// rows. Text only at index 3 (row 1, column 1) gives 2, and an empty middle row before a filled
// third row still counts.
TEST(TableGeometry, TrailingRowsWithoutTextAreNotDrawn) {
    struct Case {
        const char* name;
        int rows;
        std::vector<QString> texts; // two columns
        int filled;
    } const cases[] = {
        {"no text at all: one row stays", 3, {}, 1},
        {"text in the first row only", 3, {"a", "", "", "", "", ""}, 1},
        {"text in the second column of the middle row", 3, {"", "", "", "b", "", ""}, 2},
        {"an empty row between filled ones is kept", 3, {"a", "", "", "", "", "c"}, 3},
        {"no rows", 0, {}, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(filledRows(table(k.rows, 2, k.texts)), k.filled) << k.name;
}

// The expected character counts fit half the widget's width plus one, never below 64. 200 gives
// 101, 1000 gives 501, and 126 gives 64 either way.
TEST(TableGeometry, TextsAreCutToWhatAWidgetCanShowAndRowsToWhatItHolds) {
    struct Chars {
        int width, chars;
    } const chars[] = {{0, 64}, {126, 64}, {200, 101}, {1000, 501}};
    for (const Chars& k : chars)
        EXPECT_EQ(shownChars(k.width), k.chars) << "widget " << k.width << " wide";

    // Rows are cut to what the height holds plus one, and never more than the table has. 100 / 10
    // + 1 = 11 of 15, all 5 of 5, one for no height and none for no rows.
    struct Rows {
        const char* name;
        int rows, height, rowHeight, seen;
    } const rows[] = {
        {"more rows than show", 15, 100, 10, 11},
        {"all rows show", 5, 100, 10, 5},
        {"a widget of no height", 15, 0, 10, 1},
        {"no rows", 0, 100, 10, 0},
    };
    for (const Rows& k : rows)
        EXPECT_EQ(seenRows(k.rows, k.height, k.rowHeight), k.seen) << k.name;
}

// With fakeWidth, each column is its widest text plus 8. Column 0 is "ppm MAX:" 8 × 6 = 48 + 8 =
// 56, column 1 is "Time" 24 + 8 = 32, column 2 is "12" 12 + 8 = 20, and a column with no text
// keeps 8.
TEST(TableGeometry, ColumnsAreAsWideAsTheirWidestTextUpToWhatShows) {
    // Two rows: "Start", "Time", "" over "ppm MAX:", "", "12".
    const std::vector<QString> texts = {"Start", "Time", "", "ppm MAX:", "", "12"};
    struct Case {
        const char* name;
        bool headerRow, headerColumn;
        int rows, chars, limit;
        std::vector<int> widths;
    } const cases[] = {
        {"every cell measured", false, false, 2, 100, 1000, {56, 32, 20}},
        {"a header row is bold", true, false, 2, 100, 1000, {56, 36, 20}},
        {"a header column is bold", false, true, 2, 100, 1000, {64, 32, 20}},
        {"long texts cut to three characters", false, false, 2, 3, 1000, {26, 26, 20}},
        {"only the first row seen; an empty column keeps 8",
         false,
         false,
         1,
         100,
         1000,
         {38, 32, 8}},
        {"columns past the limit are not measured", false, false, 2, 100, 60, {56, 8, 8}},
        {"a column stops being measured at the limit", false, false, 2, 100, 40, {38, 8, 8}},
    };
    for (const Case& k : cases) {
        // Bold changes only what it covers. A header row makes "Time" 4 × 7 + 8 = 36 while column
        // 0 stays 56 from the plain "ppm MAX:"; a header column makes that 8 × 7 + 8 = 64. Cut to
        // three characters, "Sta" and "ppm" both give 18 + 8 = 26.
        TableAnnotation t = table(2, 3, texts);
        t.headerRow = k.headerRow;
        t.headerColumn = k.headerColumn;
        // The limit caps measuring. With 60, column 0 takes its 56 and columns 1 and 2 keep 8.
        // With 40, column 0 keeps row 0's 38 because row 1's 56 would pass it, and the rest keep
        // 8.
        EXPECT_EQ(columnWidths(t, k.rows, k.chars, k.limit, fakeWidth), k.widths) << k.name;
    }
}

// The size is the columns and rows plus a frame of 4: 56 + 32 + 20 + 4 = 112 wide and 3 × 14 + 4 =
// 46 high. Sums beyond the int range are held at INT_MAX / 2 in each direction.
TEST(TableGeometry, ATablesSizeIsItsCellsAndAFrameAndNeverOverflows) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int rowHeight, rows;
        QSize size;
    } const cases[] = {
        {"three columns, three rows", {56, 32, 20}, 14, 3, QSize(112, 46)},
        {"nothing", {}, 14, 0, QSize(4, 4)},
        {"far too wide and tall",
         {INT_MAX, INT_MAX},
         1'000'000'000,
         4,
         QSize(INT_MAX / 2, INT_MAX / 2)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(tableSize(k.widths, k.rowHeight, k.rows), k.size) << k.name;
}

// largestFitting looks between smallest and start for the largest size the callback accepts. When
// none fits it falls back to smallest, so a fit only up to 3 still gives 8.
TEST(TableGeometry, TheTextTakesTheLargestSizeThatFitsFoundByHalves) {
    struct Case {
        const char* name;
        int start, smallest, fitsUpTo, pixels;
    } const cases[] = {
        {"fits at its own size", 20, 8, 100, 20},    {"fits one smaller", 20, 8, 19, 19},
        {"fits in the middle", 20, 8, 13, 13},       {"fits at the smallest", 20, 8, 8, 8},
        {"fits nowhere: the smallest", 20, 8, 3, 8}, {"starts at the smallest", 6, 6, 0, 6},
        {"a large text", 400, 8, 237, 237},
    };
    for (const Case& k : cases) {
        // The callback's calls are counted to bound how much work the search does.
        int calls = 0;
        const int pixels = largestFitting(k.start, k.smallest, [&](int px) {
            ++calls;
            return px <= k.fitsUpTo;
        });
        EXPECT_EQ(pixels, k.pixels) << k.name;
        // The given size, then halves of what is left: never size by size.
        int halves = 1;
        // halves is the count h with 2^(h-1) at least the number of candidate sizes. 20 down to 8
        // is 13 sizes, so h is 5; 400 down to 8 is 393 sizes, so h is 10; 6 alone gives 1.
        while ((1 << (halves - 1)) < k.start - k.smallest + 1)
            ++halves;
        EXPECT_LE(calls, halves) << k.name;
    }
}

// The offset is added to the area's corner, and a table past an edge is moved back until it
// touches that edge. 50 + 350 = 400 with width 120 would end past 449, so the table starts at 450
// - 120 = 330. Offsets at either end of the int range land in a corner without overflow, and a
// table larger than the area stays at its top left.
TEST(TableGeometry, ATableStandsWhereItWasPutOrComesBackInside) {
    const QRect bounds(50, 20, 400, 300); // right 449, bottom 319
    const QPoint corner = bounds.topLeft();
    struct Case {
        const char* name;
        QPoint offset;
        QSize size;
        QRect placed;
    } const cases[] = {
        {"inside", QPoint(100, 30), QSize(120, 80), QRect(150, 50, 120, 80)},
        {"past the right edge", QPoint(350, 30), QSize(120, 80), QRect(330, 50, 120, 80)},
        {"above and left of the area", QPoint(-100, -100), QSize(120, 80), QRect(50, 20, 120, 80)},
        {"at the end of the int range", QPoint(INT_MAX, INT_MAX), QSize(120, 80),
         QRect(330, 240, 120, 80)},
        {"at the start of the int range", QPoint(INT_MIN, INT_MIN), QSize(120, 80),
         QRect(50, 20, 120, 80)},
        {"larger than the area", QPoint(10, 10), QSize(500, 400), QRect(50, 20, 500, 400)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(placeTable(bounds, corner, k.offset, k.size), k.placed) << k.name;
}

// Width 124 is 40 + 30 + 50 plus 4, and height 54 is 5 rows of 10 plus 4, so the cells begin 2
// pixels inside the frame.
TEST(TableGeometry, CellsLieRowAfterRowAndOnlyThoseOnAnAreaAreDrawn) {
    // Columns 40, 30 and 50 wide, rows 10 high: the cells start at 102, 202; rows at y 202,
    // 212, 222, 232, 242; columns at x 102, 142, 172.
    const TableGeometry g{{40, 30, 50}, 10, QRect(100, 200, 124, 54)};
    EXPECT_EQ(g.cellOrigin(0, 0), QPoint(102, 202));
    // cellOrigin takes row, then column: row 2 is 202 + 2 × 10 = 222 and column 1 is 102 + 40 =
    // 142.
    EXPECT_EQ(g.cellOrigin(2, 1), QPoint(142, 222));
    EXPECT_EQ(g.cellOrigin(4, 2), QPoint(172, 242));

    using Range = TableGeometry::Range;
    // Ranges run from the first index to one past the last. An area from y 225 cuts through row 2
    // (222 to 231), giving rows 2 to 5. An area whose bottom is y 231 stops before row 3 at 232,
    // giving 0 to 3. One whose right edge is x 141 stops before column 1 at 142.
    struct Case {
        const char* name;
        QRect area;
        Range rows, columns;
    } const cases[] = {
        {"the whole table", QRect(0, 0, 800, 600), {0, 5}, {0, 3}},
        {"scrolled past the first rows", QRect(0, 225, 800, 100), {2, 5}, {0, 3}},
        {"a row whose bottom touches the area shows", QRect(0, 212, 800, 100), {0, 5}, {0, 3}},
        {"cut off below the third row", QRect(0, 0, 800, 232), {0, 3}, {0, 3}},
        {"the area above the table", QRect(0, 0, 800, 100), {0, 0}, {0, 3}},
        {"the area below the table", QRect(0, 300, 800, 100), {0, 0}, {0, 3}},
        {"scrolled past the first column", QRect(150, 0, 400, 600), {0, 5}, {1, 3}},
        {"cut off after the first column", QRect(0, 0, 142, 600), {0, 5}, {0, 1}},
        {"the area right of the table", QRect(300, 0, 100, 600), {0, 5}, {0, 0}},
    };
    for (const Case& k : cases) {
        // An area starting at y 212, where row 0 ends, still takes row 0. An area wholly above or
        // below the table gives the empty range 0 to 0.
        EXPECT_EQ(g.visibleRows(5, k.area), k.rows) << k.name;
        EXPECT_EQ(g.visibleColumns(k.area), k.columns) << k.name;
    }
    // With no rows the row range is empty, even for an area covering the whole table.
    EXPECT_EQ(g.visibleRows(0, QRect(0, 0, 800, 600)), Range());

    // The mouse finds the table on its edges and not past them.
    EXPECT_TRUE(g.contains(QPoint(100, 200)));
    // QRect(100, 200, 124, 54) has its last pixel at 223, 253, which still counts. One more in x
    // or y is outside.
    EXPECT_TRUE(g.contains(QPoint(223, 253)));
    EXPECT_FALSE(g.contains(QPoint(224, 210)));
    EXPECT_FALSE(g.contains(QPoint(150, 254)));
}
