// The chart state block: everything survives a store and load, and bad blocks are refused
// with a reason, leaving the chart as it was.
#include "core/ChartState.h"
#include "ui/graph/chart/Chart.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace chart;

namespace {
// Wraps the array's bytes without copying, so the span is valid only while the array lives. A
// temporary argument, as in bytes(encodeChartState(s)), lasts until the end of the full
// expression, which covers the decode call.
std::span<const uint8_t> bytes(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())};
}

// The reason a result gives; empty when it holds a value.
template <typename T> QString reason(const core::Result<T>& r) {
    // Callers compare this text with exact or partial expected messages, so a successful result
    // must give an empty string here.
    return r.ok() ? QString() : r.message();
}

// A state in which every field differs from its default.
ChartState everything() {
    // Each field below is set away from its default, so a field that is skipped in encoding or
    // decoding breaks the equality checks.
    ChartState s;
    s.subsets = 3;
    s.points = 4;
    // Twelve cells, one for each of the 3 subsets times 4 points. The decoder refuses a count that
    // does not match the cells present.
    for (int i = 0; i < 12; ++i) {
        // X advances by one second per cell when X counts days, which matches the Second constant
        // used by the statistics tests.
        s.x.push_back(46000.5 + i / 86400.0);
        // Cell 5 gets 99999, which equals nullValueY set just below, so one null cell crosses the
        // block. The other cells run 0, 1.5, 3 … 16.5.
        s.y.push_back(i == 5 ? 99999.f : float(i) * 1.5f);
    }
    s.nullValueY = 99999;
    s.lineGapThreshold = 1e20;
    // There is one style per subset. Dropping one makes the state inconsistent, and the decoder
    // refuses it.
    s.subsetStyles = {{"ppm", 0xFFFFFF00, LineStyle::Line, PointStyle::None, 1.0f},
                      {"%RH", 0xFF0000FF, LineStyle::LineAndPoints, PointStyle::Circle, 2.0f},
                      {"Temp.", 0xFFFF0000, LineStyle::Step, PointStyle::Square, 1.5f}};
    s.subsetsFiltered = true;
    // The list is deliberately unsorted. Every index must be below subsets: a 3 here is refused.
    s.shownSubsets = {2, 0};
    s.dateTimeX = false;
    s.manualX = true;
    s.minX = 46000.1;
    s.maxX = 46000.9;
    s.xLabel = "Time";
    // Three axes. workingAxis must stay below this count, and axisSubsets must not be longer.
    s.yAxes = {{true, 0, 10000, "ppm axis"}, {true, -50, 100, ""}, {false, 1, 2, "third"}};
    s.workingAxis = 1;
    s.axisSubsets = {1, 2, 2};
    // Each proportion must stay within 1; 1.5 is refused.
    s.axisProportions = {0.2, 0.4, 0.4};
    s.axisSeparators = true;
    s.mainTitle = "Main";
    s.subTitle = " ";
    s.graphForeColor = 0xFF112233;
    s.graphBackColor = 0xFF445566;
    s.deskColor = 0xFF778899;
    s.textColor = 0xFFAABBCC;
    s.gridStyle = GridStyle::Dash;
    s.viewingStyle = ViewingStyle::Monochrome;
    s.dataLabels = true;
    s.fontFamily = "Sans";
    s.fontPixelSize = 15;
    s.zoomHorizontal = false;
    s.zoomVertical = false;
    s.scrollingZoom = false;
    s.dataHotSpots = true;
    s.graphAnnotationHotSpots = true;
    s.lineAnnotationHotSpots = true;
    s.allowAxisPage = false;
    s.allowFontPage = false;
    s.allowPage1 = false;
    s.allowPage2 = false;
    s.allowSubsetsPage = false;
    s.showGraphAnnotations = false;
    s.graphAnnotationTextSize = 90;
    // Indices 2, 4 and 9 are ascending and distinct; swapping two entries or repeating an index is
    // refused. The texts include a carriage return, a non-ASCII letter and an empty string, so
    // text encoding is exercised.
    s.graphAnnotations = {{2, AnnotationCross, 46000.2, 500, 0xFF000000, "08:00:00\r500.0"},
                          {4, AnnotationText, 46000.3, 700, 0xFF00FF00, "door opened \u00e9"},
                          {9, AnnotationCross, 46000.4, -3, 0xFFFF0000, ""}};
    s.showLineAnnotations = false;
    s.lineAnnotationTextSize = 80;
    s.lineAnnotations = {{0, 0xFF0000FF, ""}, {46000.6, 0xFFFF0000, "mark"}};
    // rows times columns gives 4, and there are 4 texts and 4 colours.
    s.table.rows = 2;
    s.table.columns = 2;
    s.table.texts = {"a", "b", "c", ""};
    s.table.colors = {0xFF000000, 0xFFFF0000, 0xFF000000, 0xFFFF0000};
    s.table.backColor = 0x81FFFFFF;
    s.table.shown = true;
    s.table.insideAxis0 = false;
    // The position is checked on decode: INT_MAX or INT_MIN is refused.
    s.table.left = 550;
    s.table.top = 50;
    s.table.movable = true;
    s.table.headerRow = true;
    s.table.headerColumn = true;
    s.table.border = TableBorder::Inset;
    // Must be nonzero; 0 is refused as inconsistent.
    s.table.textSize = 80;
    return s;
}
} // namespace

// Checks a fully populated state before encoding, so a refusal later can only come from the block
// itself. Re-encoding the decoded state must give the same bytes, so each state has exactly one
// encoding.
TEST(ChartStateBlock, EveryFieldSurvivesEncodeAndDecode) {
    const ChartState s = everything();
    const core::Result<void> checked = checkChartState(s);
    ASSERT_TRUE(checked.ok()) << checked.message().toStdString();
    const QByteArray block = encodeChartState(s);
    // The block opens with this 4-byte signature; changing its first byte gives a "signature"
    // refusal.
    ASSERT_TRUE(block.startsWith("Q7CS"));
    const auto back = decodeChartState(bytes(block));
    ASSERT_TRUE(back.ok()) << back.message().toStdString();
    EXPECT_TRUE(*back == s);
    EXPECT_EQ(encodeChartState(*back), block);
}

// everything() as the program wrote it when the block was settled: files saved then must read
// the same, and the same state must still be written byte for byte.
const char* const SettledBlockHex =
    "5137435301000300000004000000000000001076e640c94518001076e640918b30001076e6405ad148001076"
    "e640231761001076e640eb5c79001076e640b4a291001076e6407ce8a9001076e640452ec2001076e6400e74"
    "da001076e640d6b9f2001076e6409fff0a011076e640000000000000c03f00004040000090400000c040804f"
    "c34700001041000028410000404100005841000070410000844100000000f069f840408cb5781daf15440300"
    "00000300000070706d00ffffff00000000803f03000000255248ff0000ff0204000000400500000054656d70"
    "2e0000ffff03050000c03f010200000002000000000000000001333333330376e640cdcccccc1c76e6400400"
    "000054696d6503000000010000000000000000000000000088c3400800000070706d20617869730100000000"
    "000049c000000000000059400000000000000000000000f03f00000000000000400500000074686972640100"
    "000003000000010000000200000002000000030000009a9999999999c93f9a9999999999d93f9a9999999999"
    "d93f01040000004d61696e0100000020332211ff665544ff998877ffccbbaaff0201010400000053616e730f"
    "0000000000000101010000000000005a000000030000000200000002000000666666660676e6400000000000"
    "407f40000000ff0e00000030383a30303a30300d3530302e3004000000000000009a9999990976e640000000"
    "0000e0854000ff00ff0e000000646f6f72206f70656e656420c3a90900000002000000cdcccccc0c76e64000"
    "000000000008c00000ffff000000000050000000020000000000000000000000ff0000ff0000000033333333"
    "1376e6400000ffff040000006d61726b02000000020000000100000061010000006201000000630000000000"
    "0000ff0000ffff000000ff0000ffffffffff81010026020000320000000101010250000000";

// Frozen bytes pin the format both ways. Old files must decode to everything(), and today's
// encoder must reproduce them exactly, so any layout change fails here.
TEST(ChartStateBlock, ASettledBlockReadsAndWritesTheSameBytes) {
    const QByteArray settled = QByteArray::fromHex(SettledBlockHex);
    // Guards against a damaged hex literal before any field-level comparison.
    ASSERT_EQ(settled.size(), 697);
    const auto back = decodeChartState(bytes(settled));
    ASSERT_TRUE(back.ok()) << back.message().toStdString();
    EXPECT_TRUE(*back == everything());
    EXPECT_EQ(encodeChartState(everything()).toHex(), settled.toHex());
}

// Each expected message holds the byte position, the field, the value read and the bound it broke.
// The test compares the whole text, so wording changes also fail it.
TEST(ChartStateBlock, RefusalsNameTheFieldAndWhere) {
    const QByteArray good = QByteArray::fromHex(SettledBlockHex);
    // XOR flips only the masked bits of one byte in a copy; the settled block stays untouched.
    auto flipped = [&](int offset, uint8_t mask) {
        QByteArray x = good;
        x[offset] = char(uint8_t(x[offset]) ^ mask);
        return x;
    };
    struct Case {
        QByteArray block;
        const char* reason;
    };
    // A flipped length moves where later fields are read. This is why several refusals are
    // reported at a different byte from the one flipped.
    const Case cases[] = {
        {good.left(6), "chart state block is invalid at byte 2: subset count needs 4 bytes, only "
                       "0 left"},
        {good.left(200), "chart state block is invalid at byte 174: subset style count 3 does not "
                         "fit in the 22 bytes left"},
        {good.left(696), "chart state block is invalid at byte 689: table text size needs 4 "
                         "bytes, only 3 left"},
        {flipped(174, 0xFF), "chart state block is invalid at byte 174: subset style count 252 "
                             "exceeds the limit 64"},
        {flipped(212, 0x01), "chart state block is invalid at byte 221: line style is 255, "
                             "expected 0 to 3"},
        {flipped(214, 0x01), "chart state block is invalid at byte 212: subset label needs 65541 "
                             "bytes, only 481 left"},
        {flipped(232, 0x01), "chart state block is invalid at byte 245: date-time X is 51, "
                             "expected 0 or 1"},
        {flipped(213, 0x01), "chart state block is invalid at byte 488: shown subset count "
                             "251592704 exceeds the limit 64"},
    };
    // Both checks are needed: a refusal with the wrong text still fails.
    for (const Case& c : cases) {
        const auto r = decodeChartState(bytes(c.block));
        EXPECT_FALSE(r.ok()) << c.reason;
        EXPECT_EQ(reason(r).toStdString(), c.reason);
    }
}

// Every strict prefix, including the empty one, must fail with a message. No shorter block may
// pass as complete, and no cut may end in a crash or a silent success.
TEST(ChartStateBlock, EveryTruncationIsRefusedWithAReason) {
    const QByteArray block = encodeChartState(everything());
    for (qsizetype n = 0; n < block.size(); ++n) {
        const auto r = decodeChartState(bytes(block.left(n)));
        EXPECT_FALSE(r.ok()) << "prefix of " << n << " bytes accepted";
        EXPECT_FALSE(reason(r).isEmpty()) << n;
    }
}

TEST(ChartStateBlock, CorruptedBlocksAreRefused) {
    const QByteArray good = encodeChartState(everything());
    // Overwrites consecutive bytes from the offset in a copy of the good block. The comment below
    // gives the offsets.
    auto patched = [&](int offset, std::initializer_list<uint8_t> b) {
        QByteArray x = good;
        int i = offset;
        for (uint8_t v : b)
            x[i++] = char(v);
        return x;
    };
    // Offsets: magic 0..3, version 4..5, subsets 6..9, points 10..13, then 12 X doubles and
    // 12 Y floats (14..157), null value, gap threshold, style count at 174.
    struct Case {
        const char* name;
        QByteArray block;
        const char* reason; // part of the message
    };
    // Counts are read lowest byte first. FF FF FF FF is -1 points, and FF FF FF 7F is the largest
    // int32. 00 10 00 00 is 4096 points, so 3 times 4096 cells cannot fit in the bytes left.
    const Case cases[] = {
        {"bad magic", patched(0, {'X'}), "signature"},
        {"unknown version", patched(4, {2, 0}), "version"},
        {"no subsets", patched(6, {0, 0, 0, 0}), "subsets"},
        {"negative points", patched(10, {0xFF, 0xFF, 0xFF, 0xFF}), "points"},
        {"points over the limit", patched(10, {0xFF, 0xFF, 0xFF, 0x7F}), "points"},
        {"cells beyond the data", patched(10, {0x00, 0x10, 0, 0}), "cells"},
        {"style count too big", patched(174, {0xFF, 0xFF, 0, 0}), "subset style count"},
        {"trailing byte", good + QByteArray(1, '\0'), "unexpected bytes"},
    };
    for (const Case& c : cases) {
        const auto r = decodeChartState(bytes(c.block));
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(reason(r).contains(QLatin1String(c.reason)))
            << c.name << ": " << reason(r).toStdString();
    }
}

// The encoder writes these spoiled states without complaint, so decodeChartState itself must
// detect each inconsistency.
TEST(ChartStateBlock, InconsistentStatesAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(ChartState&);
    };
    const Case cases[] = {
        {"shown subset that does not exist", [](ChartState& s) { s.shownSubsets = {3}; }},
        {"working axis past the axes", [](ChartState& s) { s.workingAxis = 3; }},
        {"annotations out of order",
         [](ChartState& s) { std::swap(s.graphAnnotations[0], s.graphAnnotations[1]); }},
        {"duplicate annotation index", [](ChartState& s) { s.graphAnnotations[1].index = 2; }},
        {"proportion above 1", [](ChartState& s) { s.axisProportions[0] = 1.5; }},
        {"styles do not match subsets", [](ChartState& s) { s.subsetStyles.pop_back(); }},
        {"text size 0", [](ChartState& s) { s.table.textSize = 0; }},
        {"layout longer than the axes", [](ChartState& s) { s.axisSubsets.push_back(1); }},
        {"bad flag byte", nullptr},
    };
    for (const Case& c : cases) {
        ChartState s = everything();
        QByteArray block;
        if (c.spoil) {
            c.spoil(s);
            block = encodeChartState(s);
        } else {
            // The date-time X flag is the byte where two encodings differing only in it differ.
            ChartState t = s;
            t.dateTimeX = !t.dateTimeX;
            const QByteArray other = encodeChartState(t);
            block = encodeChartState(s);
            for (qsizetype i = 0; i < block.size(); ++i)
                if (block[i] != other[i]) {
                    block[i] = 2;
                    break;
                }
        }
        const auto r = decodeChartState(bytes(block));
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_FALSE(reason(r).isEmpty()) << c.name;
    }
}

// Builds a chart through its public setters, stores it, then loads it into a fresh chart. The
// loaded state must match the stored one field for field and byte for byte.
TEST(ChartStateBlock, ChartSettingsSurviveStoreAndLoad) {
    Chart a;
    a.model().setSubsets(3);
    a.model().setPoints(5);
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < 3; ++k) {
            a.model().setXData(k, p, 46000 + p / 1440.0);
            // Point 2 holds 99999 in every subset. The other cells hold 10*p + k, so subset 1 at
            // point 4 holds 41, as checked at the end.
            a.model().setYData(k, p, p == 2 ? 99999 : 10 * p + k);
        }
    a.setWorkingAxis(0);
    a.setManualScaleY(true);
    a.setManualMinY(0);
    a.setManualMaxY(10000);
    // Axis 1 gets its own manual range. Reading -50 back after switching to axis 1 shows per-axis
    // values survive.
    a.setWorkingAxis(1);
    a.setManualScaleY(true);
    a.setManualMinY(-50);
    a.setManualMaxY(100);
    a.setMultiAxesSubsets(0, 1);
    a.setMultiAxesSubsets(1, 2);
    a.setMultiAxesProportions(0, 0.5);
    a.setMultiAxesProportions(1, 0.5);
    a.setMultiAxesSeparators(true);
    a.setManualScaleX(true);
    a.setManualMinX(46000);
    a.setManualMaxX(46000.01);
    a.setSubsetLabel(1, "%RH");
    a.setSubsetColor(2, Qt::red);
    // After these two calls the list of subsets to graph reads back as just {2}.
    a.setSubsetToGraph(-1, 0);
    a.setSubsetToGraph(0, 2);
    a.setGraphAnnotationType(4, AnnotationCross);
    a.setGraphAnnotationX(4, 46000.001);
    a.setGraphAnnotationY(4, 1234);
    a.setGraphAnnotationText(4, "x");
    a.setGraphAnnotationColor(4, Qt::green);
    a.setLineAnnotationColor(1, Qt::red);
    a.setTableSize(15, 2);
    a.setTableText(3, 1, "1234@...");
    a.setTableColor(3, 1, Qt::red);
    a.setTableInsideAxis0(550, 50);
    a.setShowTable(true);
    a.setViewingStyle(ViewingStyle::Monochrome);
    // Resets the working axis to 0 before storing, so the stored working axis is 0 and not the
    // last one edited.
    a.setWorkingAxis(0);
    a.redraw();

    // storeState comes from the model, but loadState goes through the Chart, so the chart's own
    // accessors are checked afterwards too.
    const QByteArray block = a.model().storeState();
    Chart b;
    const core::Result<void> loaded = b.loadState(bytes(block));
    ASSERT_TRUE(loaded.ok()) << loaded.message().toStdString();
    EXPECT_TRUE(b.model().state() == a.model().state());
    EXPECT_EQ(b.model().storeState(), block);
    EXPECT_EQ(b.multiAxesSubsets(1), 2);
    EXPECT_DOUBLE_EQ(b.multiAxesProportions(0), 0.5);
    b.setWorkingAxis(1);
    EXPECT_DOUBLE_EQ(b.manualMinY(), -50);
    EXPECT_EQ(b.graphAnnotation(4).text, "x");
    EXPECT_EQ(b.tableText(3, 1), "1234@...");
    EXPECT_EQ(b.subsetsToGraph(), std::vector<int32_t>{2});
    EXPECT_FLOAT_EQ(b.model().yData(1, 4), 41);
}

// Loading is all-or-nothing: a refused block must not change any part of the chart.
TEST(ChartStateBlock, ABadBlockLeavesTheChartAsItWas) {
    Chart c;
    c.model().setSubsets(3);
    c.model().setPoints(2);
    c.model().setXData(0, 0, 46000);
    c.model().setYData(0, 0, 400);
    c.setGraphAnnotationText(5, "keep");
    c.redraw();
    const QByteArray before = c.model().storeState();
    QByteArray bad = encodeChartState(everything());
    // Dropping the last 3 bytes cuts the final field short, as in the prefix test.
    bad.chop(3);
    const core::Result<void> refused = c.loadState(bytes(bad));
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(reason(refused).isEmpty());
    // Comparing stored bytes covers every field at once, including the kept annotation text.
    EXPECT_EQ(c.model().storeState(), before);
}

// Numbers no chart can draw - not finite, or so large that an axis would need millions of
// ticks or a pen millions of pixels - are refused, whichever field holds them.
TEST(ChartStateBlock, NumbersNoChartCanDrawAreRefused) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(ChartState&);
        const char* reason;
    };
    const Case cases[] = {
        {"NaN X cell", [](ChartState& s) { s.x[3] = nan; }, "X value nan"},
        {"infinite Y cell", [](ChartState& s) { s.y[7] = float(inf); }, "Y value inf"},
        {"1e300 X cell", [](ChartState& s) { s.x[0] = 1e300; }, "X value 1e+300"},
        {"date past the year 9999",
         [](ChartState& s) {
             // With date-time X, 3e6 lies beyond 2958465, the largest X accepted at the end of
             // this test.
             s.dateTimeX = true;
             s.x[0] = 3e6;
         },
         "X value 3000000"},
        {"X range of 10^8 days",
         [](ChartState& s) {
             // A span of 1e8 days between minX and maxX is refused, even though both ends are
             // finite.
             s.dateTimeX = true;
             s.minX = 0;
             s.maxX = 1e8;
         },
         "X range 0 to 100000000"},
        {"NaN X minimum", [](ChartState& s) { s.minX = nan; }, "X range nan"},
        {"Y axis to 1e300", [](ChartState& s) { s.yAxes[1].max = 1e300; }, "Y range -50 to 1e+300"},
        {"null value inf", [](ChartState& s) { s.nullValueY = -inf; }, "null value -inf"},
        {"gap threshold NaN", [](ChartState& s) { s.lineGapThreshold = nan; }, "line gap"},
        {"line width 1e6", [](ChartState& s) { s.subsetStyles[2].lineWidth = 1e6f; },
         "line width 1000000"},
        {"negative line width", [](ChartState& s) { s.subsetStyles[0].lineWidth = -1; },
         "line width -1"},
        {"NaN annotation", [](ChartState& s) { s.graphAnnotations[0].y = nan; }, "annotation at"},
        {"line annotation at inf", [](ChartState& s) { s.lineAnnotations[0].x = inf; },
         "line annotation at inf"},
        {"table at INT_MAX",
         [](ChartState& s) { s.table.left = std::numeric_limits<int32_t>::max(); },
         "table placed at 2147483647"},
        {"table at INT_MIN",
         [](ChartState& s) { s.table.top = std::numeric_limits<int32_t>::min(); },
         "table placed at"},
    };
    for (const Case& c : cases) {
        ChartState s = everything();
        c.spoil(s);
        const auto r = decodeChartState(bytes(encodeChartState(s)));
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(reason(r).contains(QLatin1String(c.reason)))
            << c.name << ": " << reason(r).toStdString();
    }
    // What the program itself writes stays readable: the widest dates, null and over-range Y.
    ChartState s = everything();
    s.dateTimeX = true;
    s.minX = -693593; // 0001-01-01
    s.maxX = 2958465; // 9999-12-31
    s.y[0] = 99999;
    // 90000 is above the 10000 that tops the manual Y axis used elsewhere, yet it is still
    // accepted.
    s.y[1] = 90000;
    s.y[2] = -99999;
    const auto widest = decodeChartState(bytes(encodeChartState(s)));
    EXPECT_TRUE(widest.ok()) << reason(widest).toStdString();
}

// A block can be no larger than the largest chart there can be, and hold no more cells.
TEST(ChartStateBlock, BlocksBeyondTheLargestChartAreRefused) {
    // Only the header counts are patched; the cell bytes stay as encoded for 3 subsets of 4
    // points.
    QByteArray block = encodeChartState(everything());
    // 64 subsets of 2,000,000 points: within each limit, far beyond three full quantities.
    block[6] = 64;
    // Bytes 80 84 1E, with byte 13 unchanged, read lowest byte first as 0x1E8480 = 2,000,000
    // points. With 64 subsets, that is 128,000,000 cells.
    block[10] = char(0x80);
    block[11] = char(0x84);
    block[12] = char(0x1E);
    const auto r = decodeChartState(bytes(block));
    EXPECT_FALSE(r.ok());
    // The refusal names the subset count times the point count that was read.
    EXPECT_TRUE(reason(r).contains("64 x 2000000 cells")) << reason(r).toStdString();
}
