/*
 * Turns a ChartState into a byte block and back, using one list of fields written as templates
 * over an Io type. Writer appends each field as little-endian bytes. Reader reads them back with
 * bounds checks and keeps the first failure, so the field list can run to its end before anyone
 * looks at the result. encodeChartState writes the signature and version, then the fields.
 * decodeChartState checks the signature, size and version, runs the fields through a Reader,
 * refuses leftover bytes, and finally applies checkChartState, which can also be called on its
 * own. The call order in the field functions is the block layout, so encode and decode agree only
 * while that order is shared.
 */
#include "core/ChartState.h"

#include "core/DateTimeText.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace chart {
namespace {

// Compared with memcmp over exactly four bytes and written as four raw bytes, so there is no
// terminating zero in the block.
constexpr char Magic[4] = {'Q', '7', 'C', 'S'};

// The size of the grid of cells, its X and Y values, the null value and the gap of a line.
template <typename Io, typename State> void cellFields(Io& io, State& s) {
    io.i32(s.subsets, "subset count");
    io.i32(s.points, "point count");
    // The counts are read before this check, so it sees them. The cell total is computed only
    // after the check, and a failed check leaves the reader failed, so need() and array() below do
    // nothing with a bad total.
    io.check([&] {
        if (s.subsets < 1 || s.subsets > MaxSubsets)
            return QStringLiteral("chart state block has %1 subsets (1 to %2 allowed)")
                .arg(s.subsets)
                .arg(MaxSubsets);
        if (s.points < 0 || s.points > MaxPoints)
            return QStringLiteral("chart state block has %1 points (0 to %2 allowed)")
                .arg(s.points)
                .arg(MaxPoints);
        // Computed in size_t because subsets times points can pass the int32 range. For example, 4
        // x 20,000,000 = 80,000,000 is over MaxCells (60,000,000) and is refused here, even though
        // each count is within its own limit.
        if (size_t(s.subsets) * size_t(s.points) > size_t(MaxCells))
            return QStringLiteral("chart state block has %1 x %2 cells (at most %3)")
                .arg(s.subsets)
                .arg(s.points)
                .arg(MaxCells);
        return QString();
    });
    const size_t cells = size_t(s.subsets) * size_t(s.points);
    // Each cell takes 12 bytes, 8 for its double X and 4 for its float Y. For example, 2 x 1,000
    // cells need 24,000 bytes left, and this is tested before either array is resized.
    io.need(cells * 12, "cells");
    // All X values come first, then all Y values; the two are not interleaved.
    io.array(s.x, cells, [&](auto& v) { io.f64(v, "X cell"); });
    io.array(s.y, cells, [&](auto& v) { io.f32(v, "Y cell"); });
    io.f64(s.nullValueY, "null value");
    io.f64(s.lineGapThreshold, "line gap threshold");
}

// Each subset's label and style, and which subsets are shown.
template <typename Io, typename State> void subsetFields(Io& io, State& s) {
    // 14 is the smallest size of an entry: a 4-byte label length with no text, a 4-byte colour,
    // two 1-byte choices and a 4-byte width.
    io.list(s.subsetStyles, "subset style count", MaxSubsets, 14, [&](auto& st) {
        io.text(st.label, "subset label");
        io.u32(st.color, "subset colour");
        // The third argument is the highest valid enum value; the reader refuses any byte above
        // it.
        io.choice(st.line, "line style", LineStyle::Step);
        io.choice(st.point, "point style", PointStyle::Square);
        io.f32(st.lineWidth, "line width");
    });
    io.flag(s.subsetsFiltered, "subset filter");
    io.list(s.shownSubsets, "shown subset count", MaxSubsets, 4,
            [&](auto& v) { io.i32(v, "shown subset"); });
}

// The time axis and the stacked Y axes: scales, labels, layout.
template <typename Io, typename State> void axisFields(Io& io, State& s) {
    io.flag(s.dateTimeX, "date-time X");
    io.flag(s.manualX, "manual X");
    io.f64(s.minX, "X minimum");
    io.f64(s.maxX, "X maximum");
    io.text(s.xLabel, "X label");

    // 21 bytes at least: a 1-byte flag, two 8-byte limits and a 4-byte label length.
    io.list(s.yAxes, "axis count", MaxAxes, 21, [&](auto& a) {
        io.flag(a.manual, "manual Y");
        io.f64(a.min, "Y minimum");
        io.f64(a.max, "Y maximum");
        io.text(a.label, "Y label");
    });
    // Not range-checked while reading; checkChartState compares it with the number of axes.
    io.i32(s.workingAxis, "working axis");
    io.list(s.axisSubsets, "axis layout count", MaxAxes, 4,
            [&](auto& v) { io.i32(v, "subsets per axis"); });
    io.list(s.axisProportions, "axis proportion count", MaxAxes, 8,
            [&](auto& v) { io.f64(v, "axis proportion"); });
    io.flag(s.axisSeparators, "axis separators");
}

// Titles, colours, grid, viewing style and font.
template <typename Io, typename State> void lookFields(Io& io, State& s) {
    io.text(s.mainTitle, "main title");
    io.text(s.subTitle, "subtitle");
    io.u32(s.graphForeColor, "graph foreground");
    io.u32(s.graphBackColor, "graph background");
    io.u32(s.deskColor, "desk colour");
    io.u32(s.textColor, "text colour");
    io.choice(s.gridStyle, "grid style", GridStyle::None);
    io.choice(s.viewingStyle, "viewing style", ViewingStyle::Monochrome);
    io.flag(s.dataLabels, "data labels");
    io.text(s.fontFamily, "font family");
    io.i32(s.fontPixelSize, "font size");
}

// What the user may zoom, click and customise.
template <typename Io, typename State> void interactionFields(Io& io, State& s) {
    io.flag(s.zoomHorizontal, "horizontal zoom");
    io.flag(s.zoomVertical, "vertical zoom");
    io.flag(s.scrollingZoom, "scrolling zoom");
    io.flag(s.dataHotSpots, "data hot spots");
    io.flag(s.graphAnnotationHotSpots, "annotation hot spots");
    io.flag(s.lineAnnotationHotSpots, "line annotation hot spots");
    io.flag(s.allowAxisPage, "axis page");
    io.flag(s.allowFontPage, "font page");
    io.flag(s.allowPage1, "page 1");
    io.flag(s.allowPage2, "page 2");
    io.flag(s.allowSubsetsPage, "subsets page");
}

// The graph annotations and the vertical line annotations.
template <typename Io, typename State> void annotationFields(Io& io, State& s) {
    io.flag(s.showGraphAnnotations, "show annotations");
    io.i32(s.graphAnnotationTextSize, "annotation text size");
    // The limit is MaxAnnotationIndex + 1 because checkChartState requires unique indices from 0
    // to MaxAnnotationIndex. 32 bytes is 4+4+8+8+4+4 with empty text.
    io.list(s.graphAnnotations, "annotation count", uint32_t(MaxAnnotationIndex) + 1, 32,
            [&](auto& a) {
                io.i32(a.index, "annotation index");
                io.i32(a.type, "annotation type");
                io.f64(a.x, "annotation X");
                io.f64(a.y, "annotation Y");
                io.u32(a.color, "annotation colour");
                io.text(a.text, "annotation text");
            });
    io.flag(s.showLineAnnotations, "show line annotations");
    io.i32(s.lineAnnotationTextSize, "line annotation text size");
    // 16 bytes is an 8-byte X, a 4-byte colour and a 4-byte text length.
    io.list(s.lineAnnotations, "line annotation count", uint32_t(MaxAnnotationIndex) + 1, 16,
            [&](auto& a) {
                io.f64(a.x, "line annotation X");
                io.u32(a.color, "line annotation colour");
                io.text(a.text, "line annotation text");
            });
}

// The table annotation: its cells, colours, place, border and text size.
template <typename Io, typename Table> void tableFields(Io& io, Table& t) {
    io.i32(t.rows, "table rows");
    io.i32(t.columns, "table columns");
    io.check([&] {
        // The product is taken in int64_t so that large counts such as 65,536 x 65,536 cannot
        // overflow int32 before they are compared.
        if (t.rows < 0 || t.columns < 0 || int64_t(t.rows) * t.columns > MaxTableCells)
            return QStringLiteral("chart state block has a table of %1 x %2 cells (at most %3)")
                .arg(t.rows)
                .arg(t.columns)
                .arg(MaxTableCells);
        return QString();
    });
    const size_t tableCells = size_t(t.rows) * size_t(t.columns);
    // 8 bytes per cell: a 4-byte text length and a 4-byte colour. The texts may need more, and
    // each text() checks its own length.
    io.need(tableCells * 8, "table cells");
    io.array(t.texts, tableCells, [&](auto& txt) { io.text(txt, "table text"); });
    io.array(t.colors, tableCells, [&](auto& c) { io.u32(c, "table colour"); });
    io.u32(t.backColor, "table background");
    io.flag(t.shown, "table shown");
    io.flag(t.insideAxis0, "table location");
    io.i32(t.left, "table left");
    io.i32(t.top, "table top");
    io.flag(t.movable, "table movable");
    io.flag(t.headerRow, "table header row");
    io.flag(t.headerColumn, "table header column");
    io.choice(t.border, "table border", TableBorder::Inset);
    io.i32(t.textSize, "table text size");
}

// The block after its signature and version: every field in order, once, for both directions.
// The writer ignores the names, limits and checks; the reader uses the names in its reasons,
// refuses counts over their limit or larger than the bytes left, and runs each check() once
// the fields before it have been read (a check returns the reason, or nothing).
template <typename Io, typename State> void chartStateFields(Io& io, State& s) {
    // The order of these calls is the order of the bytes in the block; changing it changes the
    // format on both sides.
    cellFields(io, s);
    subsetFields(io, s);
    axisFields(io, s);
    lookFields(io, s);
    interactionFields(io, s);
    annotationFields(io, s);
    tableFields(io, s.table);
}

// Builds the block in one QByteArray. take() moves the bytes out, so a second take() gives
// nothing.
class Writer {
  public:
    void raw(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), qsizetype(n)); }
    void u16(uint16_t v) { le(v, 2); }
    QByteArray take() { return std::move(m_out); }

    // The field list's side: names, limits and checks are the reader's.
    void flag(bool v, const char*) { le(v ? 1 : 0, 1); }
    void u32(uint32_t v, const char*) { le(v, 4); }
    // The cast keeps the two's-complement bits, so -1 is written as FF FF FF FF and the reader
    // casts it back.
    void i32(int32_t v, const char*) { le(uint32_t(v), 4); }
    // bit_cast stores the exact IEEE bits, so -0.0 and NaN keep their bit patterns in the block.
    void f32(float v, const char*) { le(std::bit_cast<uint32_t>(v), 4); }
    void f64(double v, const char*) { le(std::bit_cast<uint64_t>(v), 8); }
    void text(const QString& s, const char*) {
        const QByteArray utf8 = s.toUtf8();
        // The length is the count of UTF-8 bytes, not of QString characters; "é" writes 2 here.
        le(uint32_t(utf8.size()), 4);
        m_out.append(utf8);
    }
    // Only the enum's low byte is written; the last-value argument matters only to the reader.
    template <typename E> void choice(E v, const char*, E) { le(uint8_t(v), 1); }
    template <typename F> void check(F&&) {}
    void need(size_t, const char*) {}
    // Arrays sized by earlier fields are written as they stand; lists carry their own count.
    template <typename V, typename F> void array(const V& v, size_t, F&& each) {
        for (const auto& e : v)
            each(e);
    }
    template <typename V, typename F>
    void list(const V& v, const char*, uint32_t, size_t, F&& each) {
        le(uint32_t(v.size()), 4);
        for (const auto& e : v)
            each(e);
    }

  private:
    // Least significant byte first: 0x0102 with 2 bytes appends 02 then 01.
    void le(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            m_out.append(char(uint8_t(v >> (8 * i))));
    }

    QByteArray m_out;
};

// Bounds-checked reader: after the first failure every read gives zero and ok() is false, so
// the field list reads on and the decoder checks once at the end. Lists and arrays stay empty
// after a failure, so nothing is allocated from a count that was not accepted.
class Reader {
  public:
    // Keeps a view of the caller's bytes without copying them, so they must outlive the Reader.
    explicit Reader(std::span<const uint8_t> in) : m_in(in) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // m_pos never passes the end, because le() and text() advance only after need() has allowed
    // the bytes.
    size_t remaining() const { return m_in.size() - m_pos; }
    uint16_t u16(const char* what) { return uint16_t(le(2, what)); }

    void flag(bool& v, const char* what) {
        const uint64_t b = le(1, what);
        // A byte above 1 fails the read, and v becomes false, because only 1 counts as true.
        if (b > 1)
            fail(QStringLiteral("%1 is %2, expected 0 or 1").arg(QLatin1String(what)).arg(b));
        v = b == 1;
    }
    void u32(uint32_t& v, const char* what) { v = uint32_t(le(4, what)); }
    // Undoes the writer's cast, so FF FF FF FF reads back as -1.
    void i32(int32_t& v, const char* what) { v = int32_t(uint32_t(le(4, what))); }
    void f32(float& v, const char* what) { v = std::bit_cast<float>(uint32_t(le(4, what))); }
    void f64(double& v, const char* what) { v = std::bit_cast<double>(le(8, what)); }
    void text(QString& s, const char* what) {
        const uint32_t n = uint32_t(le(4, what));
        // The length is tested against the bytes left before any text is built; a short block
        // leaves the string empty.
        if (!need(n, what)) {
            s.clear();
            return;
        }
        s = QString::fromUtf8(reinterpret_cast<const char*>(m_in.data() + m_pos), qsizetype(n));
        m_pos += n;
    }
    template <typename E> void choice(E& v, const char* what, E lastValue) {
        const uint8_t b = uint8_t(le(1, what));
        const uint8_t last = uint8_t(lastValue);
        if (b > last)
            fail(QStringLiteral("%1 is %2, expected 0 to %3")
                     .arg(QLatin1String(what))
                     .arg(b)
                     .arg(last));
        // An out-of-range byte is stored as the enum's value 0, so the field never holds a value
        // outside the enum.
        v = E(b > last ? 0 : b);
    }
    template <typename F> void check(F&& reason) {
        // Skipped after a failure, because the fields it would test may be zeros from failed
        // reads.
        if (!ok()) return;
        const QString why = reason();
        // The reason is stored as it stands, without the "invalid at byte" prefix that fail()
        // adds.
        if (!why.isEmpty()) m_error = why;
    }
    bool need(size_t n, const char* what) {
        // Once the reader has failed, every later need() is false, so no read advances and no
        // allocation follows.
        if (!ok()) return false;
        if (n > remaining()) {
            fail(QStringLiteral("%1 needs %2 bytes, only %3 left")
                     .arg(QLatin1String(what))
                     .arg(n)
                     .arg(remaining()));
            return false;
        }
        return true;
    }
    template <typename V, typename F> void array(V& v, size_t n, F&& each) {
        // The array is cleared first, so after a failure it stays empty rather than holding old
        // contents. The size n comes from fields the caller has already checked.
        v.clear();
        if (!ok()) return;
        v.resize(n);
        for (auto& e : v)
            each(e);
    }
    // A count of entries that each take at least minBytes, checked against what is left.
    template <typename V, typename F>
    void list(V& v, const char* what, uint32_t limit, size_t minBytes, F&& each) {
        v.clear();
        // The count is read even after a failure (it gives 0), so the check below stops the list
        // before any resize.
        const uint32_t n = uint32_t(le(4, what));
        if (!ok()) return;
        if (n > limit) {
            fail(QStringLiteral("%1 %2 exceeds the limit %3")
                     .arg(QLatin1String(what))
                     .arg(n)
                     .arg(limit));
            return;
        }
        // Dividing the bytes left avoids overflow in n * minBytes. For example, with 100 bytes
        // left and 14 per entry at most 7 entries fit, so a count of 8 is refused.
        if (size_t(n) > remaining() / minBytes) {
            fail(QStringLiteral("%1 %2 does not fit in the %3 bytes left")
                     .arg(QLatin1String(what))
                     .arg(n)
                     .arg(remaining()));
            return;
        }
        v.resize(n);
        for (auto& e : v)
            each(e);
    }

  private:
    void fail(const QString& why) {
        // Only the first failure is kept. The byte position is m_pos at the moment of failure,
        // which for flag() and choice() is just after the bad byte.
        if (m_error.isEmpty())
            m_error =
                QStringLiteral("chart state block is invalid at byte %1: %2").arg(m_pos).arg(why);
    }
    uint64_t le(int bytes, const char* what) {
        // Gives 0 without moving on when the bytes are not there, so later fields read as zero.
        if (!need(size_t(bytes), what)) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(m_in[m_pos + i]) << (8 * i);
        m_pos += size_t(bytes);
        return v;
    }

    std::span<const uint8_t> m_in;
    size_t m_pos = 0;
    QString m_error;
};

} // namespace

// Writes whatever the state holds without calling checkChartState, so a state that breaks its
// rules yields a block the decoder will refuse.
QByteArray encodeChartState(const ChartState& s) {
    Writer w;
    w.raw(Magic, 4);
    w.u16(ChartStateVersion);
    chartStateFields(w, s);
    return w.take();
}

core::Result<ChartState> decodeChartState(std::span<const uint8_t> block) {
    auto refuse = [](const QString& why) -> core::Result<ChartState> { return core::Error(why); };
    // Six bytes is the smallest block that can hold the four signature bytes and the two-byte
    // version.
    if (block.size() < 6 || std::memcmp(block.data(), Magic, 4) != 0)
        return refuse(QStringLiteral("not a chart state block (no Q7CS signature)"));
    // The total size is refused before any field is read.
    if (block.size() > size_t(MaxChartStateBytes))
        return refuse(QStringLiteral("chart state block of %1 bytes is larger than any chart "
                                     "(at most %2 bytes)")
                          .arg(block.size())
                          .arg(MaxChartStateBytes));
    // The reader starts after the signature, so the byte positions in its messages count from
    // there, four less than from the start of the block.
    Reader r(block.subspan(4));
    const uint16_t version = r.u16("version");
    if (version != ChartStateVersion)
        return refuse(QStringLiteral("chart state block version %1 is not supported (expected %2)")
                          .arg(version)
                          .arg(ChartStateVersion));

    ChartState s;
    chartStateFields(r, s);
    if (!r.ok()) return refuse(r.error());
    // A block whose fields all read cleanly but leaves bytes over is refused rather than quietly
    // cut short.
    if (r.remaining() != 0)
        return refuse(QStringLiteral("chart state block has %1 unexpected bytes at its end")
                          .arg(r.remaining()));
    // Reading proves only that the fields are well formed; this checks their values and how they
    // relate, such as styles per subset and index order.
    if (const core::Result<void> sound = checkChartState(s); !sound)
        return refuse(QStringLiteral("chart state block is inconsistent: ") + sound.message());
    return s;
}

// Tests the rules in a fixed order and reports only the first one broken. It does not depend on a
// block, so it applies to any state.
core::Result<void> checkChartState(const ChartState& s) {
    auto bad = [](const QString& why) -> core::Result<void> { return core::Error(why); };
    if (s.subsets < 1 || s.subsets > MaxSubsets)
        return bad(QStringLiteral("subset count %1").arg(s.subsets));
    if (s.points < 0 || s.points > MaxPoints)
        return bad(QStringLiteral("point count %1").arg(s.points));
    const size_t cells = size_t(s.subsets) * size_t(s.points);
    if (cells > size_t(MaxCells)) return bad(QStringLiteral("%1 cells").arg(cells));
    if (s.x.size() != cells || s.y.size() != cells)
        return bad(QStringLiteral("cell arrays do not match the size"));

    // Numbers: nothing that is not finite, nothing no axis could show.
    const auto sane = [](double v) { return std::isfinite(v) && std::fabs(v) <= MaxMagnitude; };
    // For a date-time chart, X values must lie between DateTimeText::FirstDay and one past
    // LastDay. Any other chart uses the same magnitude test as Y.
    const auto saneX = [&](double v) {
        return s.dateTimeX ? v >= DateTimeText::FirstDay && v <= DateTimeText::LastDay + 1
                           : sane(v);
    };
    const auto number = [](double v) { return QString::number(v, 'g', 12); };
    for (size_t i = 0; i < cells; ++i) {
        if (!saneX(s.x[i])) return bad(QStringLiteral("X value %1").arg(number(s.x[i])));
        if (!sane(s.y[i])) return bad(QStringLiteral("Y value %1").arg(number(s.y[i])));
    }
    if (!sane(s.nullValueY)) return bad(QStringLiteral("null value %1").arg(number(s.nullValueY)));
    // Only finite and non-negative is required here, not sane(), because the default of 1e20 is
    // above MaxMagnitude.
    if (!std::isfinite(s.lineGapThreshold) || s.lineGapThreshold < 0)
        return bad(QStringLiteral("line gap threshold %1").arg(number(s.lineGapThreshold)));
    if (!saneX(s.minX) || !saneX(s.maxX))
        return bad(QStringLiteral("X range %1 to %2").arg(number(s.minX), number(s.maxX)));
    for (const YAxisState& a : s.yAxes)
        if (!sane(a.min) || !sane(a.max))
            return bad(QStringLiteral("Y range %1 to %2").arg(number(a.min), number(a.max)));
    for (const SubsetStyle& st : s.subsetStyles)
        if (!(st.lineWidth >= 0 && st.lineWidth <= MaxLineWidth))
            return bad(QStringLiteral("line width %1").arg(number(st.lineWidth)));
    for (const GraphAnnotation& a : s.graphAnnotations)
        if (!saneX(a.x) || !sane(a.y))
            return bad(QStringLiteral("annotation at %1, %2").arg(number(a.x), number(a.y)));
    for (const LineAnnotation& a : s.lineAnnotations)
        if (!saneX(a.x)) return bad(QStringLiteral("line annotation at %1").arg(number(a.x)));
    // Widened to int64_t before abs, so the most negative int32 does not overflow.
    if (std::abs(int64_t(s.table.left)) > MaxTableOffset ||
        std::abs(int64_t(s.table.top)) > MaxTableOffset)
        return bad(QStringLiteral("table placed at %1, %2").arg(s.table.left).arg(s.table.top));
    if (s.subsetStyles.size() != size_t(s.subsets))
        return bad(QStringLiteral("%1 subset styles for %2 subsets")
                       .arg(s.subsetStyles.size())
                       .arg(s.subsets));
    for (int32_t v : s.shownSubsets)
        if (v < 0 || v >= s.subsets)
            return bad(QStringLiteral("shown subset %1 does not exist").arg(v));
    if (s.yAxes.empty() || s.yAxes.size() > size_t(MaxAxes))
        return bad(QStringLiteral("%1 Y axes").arg(s.yAxes.size()));
    if (s.workingAxis < 0 || size_t(s.workingAxis) >= s.yAxes.size())
        return bad(QStringLiteral("working axis %1 does not exist").arg(s.workingAxis));
    // The layout lists may be shorter than the axes, but not longer.
    if (s.axisSubsets.size() > s.yAxes.size() || s.axisProportions.size() > s.yAxes.size())
        return bad(QStringLiteral("axis layout longer than the axes"));
    for (int32_t v : s.axisSubsets)
        if (v < 0 || v > MaxSubsets) return bad(QStringLiteral("axis holds %1 subsets").arg(v));
    for (double v : s.axisProportions)
        if (!(v >= 0.0 && v <= 1.0)) return bad(QStringLiteral("axis proportion %1").arg(v));
    if (s.fontPixelSize < 1 || s.fontPixelSize > 400)
        return bad(QStringLiteral("font size %1").arg(s.fontPixelSize));
    for (int32_t size : {s.graphAnnotationTextSize, s.lineAnnotationTextSize, s.table.textSize})
        if (size < 1 || size > 1000) return bad(QStringLiteral("text size %1").arg(size));
    // Starting at -1 lets index 0 come first. Each index must be larger than the one before, so
    // 3,3 and 5,2 are both refused.
    int32_t previous = -1;
    for (const GraphAnnotation& a : s.graphAnnotations) {
        if (a.index < 0 || a.index > MaxAnnotationIndex || a.index <= previous)
            return bad(QStringLiteral("annotation index %1 out of order or range").arg(a.index));
        previous = a.index;
    }
    const TableAnnotation& t = s.table;
    // The same table limits that tableFields applies while reading, checked again for states that
    // did not come from a block.
    if (t.rows < 0 || t.columns < 0 || int64_t(t.rows) * t.columns > MaxTableCells)
        return bad(QStringLiteral("table of %1 x %2").arg(t.rows).arg(t.columns));
    const size_t tableCells = size_t(t.rows) * size_t(t.columns);
    if (t.texts.size() != tableCells || t.colors.size() != tableCells)
        return bad(QStringLiteral("table cell arrays do not match its size"));
    return {};
}

} // namespace chart
