// The chart model without any widget: cells, nulls, subsets, point counts, what changed, the
// state block, and the series it makes for drawing a range of a big chart (every extreme and
// every gap of each pixel column kept).
#include "graph/chart/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace chart;

namespace {
constexpr double T0 = 46000.5;
constexpr double Sec = 1.0 / 86400.0;
constexpr float Null = 99999.0f;

std::span<const uint8_t> bytes(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())};
}

// The reason a result gives; empty when it holds a value.
QString reason(const core::Result<void>& r) {
    return r.ok() ? QString() : r.message();
}

// A subset of n points at one a second: a wave with noise, a one-sample spike up and one down,
// and gaps of one sample and of a 200th of them.
void record(ChartModel& m, int subset, int n, unsigned seed) {
    std::mt19937 noise(seed);
    std::uniform_real_distribution<float> jitter(-20, 20);
    std::vector<double> x(static_cast<size_t>(n));
    std::vector<float> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = T0 + i * Sec;
        y[size_t(i)] = 900 + 400 * std::sin(i / 3000.0f) + jitter(noise);
    }
    y[size_t(n / 3)] = 9000;
    y[size_t(2 * n / 3)] = -100;
    y[size_t(n / 5)] = Null;
    for (int i = n / 2; i <= n / 2 + n / 200; ++i)
        y[size_t(i)] = Null;
    m.setSubsetXData(subset, 0, x);
    m.setSubsetYData(subset, 0, y);
}

// Checks the series of [from, to] in `columns` columns against the cells themselves: in each
// column the lowest and highest value are there at their X, a column with a gap breaks the line
// and one without does not, X never goes down, and the series stays short.
void expectFaithful(const ChartModel& m, int subset, double from, double to, int columns) {
    std::vector<ChartModel::DrawPoint> series;
    m.drawSeries(subset, from, to, columns, 2 * columns, series);
    const std::span<const double> xs = m.subsetX(subset);
    const std::span<const float> ys = m.subsetY(subset);
    ASSERT_FALSE(series.empty());
    EXPECT_LE(series.size(), size_t(columns) * 5 + 2);
    for (size_t i = 1; i < series.size(); ++i)
        ASSERT_LE(series[i - 1].x, series[i].x) << i;
    // Column c holds the X in (edge c, edge c + 1]; the first one its left edge too.
    const double width = (to - from) / columns;
    std::vector<double> edges;
    for (int c = 1; c <= columns; ++c)
        edges.push_back(c == columns ? to : from + c * width);
    const auto columnOf = [&](double x) {
        if (x == 0.0 || x < from || x > to) return -1;
        return int(std::lower_bound(edges.begin(), edges.end(), x) - edges.begin());
    };
    struct Column {
        bool any = false, gap = false, seenLow = false, seenHigh = false, seriesGap = false;
        float low = 0, high = 0;
    };
    std::vector<Column> truth(static_cast<size_t>(columns));
    for (size_t p = 0; p < xs.size(); ++p) {
        const int c = columnOf(xs[p]);
        if (c < 0) continue;
        Column& k = truth[size_t(c)];
        if (ys[p] == Null) {
            k.gap = true;
            continue;
        }
        k.low = k.any ? std::min(k.low, ys[p]) : ys[p];
        k.high = k.any ? std::max(k.high, ys[p]) : ys[p];
        k.any = true;
    }
    for (const ChartModel::DrawPoint& d : series) {
        const int c = columnOf(d.x);
        if (c < 0) continue;
        Column& k = truth[size_t(c)];
        if (std::isnan(d.y)) {
            k.seriesGap = true;
            continue;
        }
        EXPECT_GE(d.y, k.low) << "column " << c;
        EXPECT_LE(d.y, k.high) << "column " << c;
        k.seenLow = k.seenLow || d.y == k.low;
        k.seenHigh = k.seenHigh || d.y == k.high;
    }
    for (int c = 0; c < columns; ++c) {
        const Column& k = truth[size_t(c)];
        EXPECT_EQ(k.seriesGap, k.gap) << "column " << c;
        EXPECT_EQ(k.seenLow, k.any) << "column " << c << " lowest " << k.low;
        EXPECT_EQ(k.seenHigh, k.any) << "column " << c << " highest " << k.high;
    }
}
} // namespace

TEST(ChartModel, CellsKeepTheirPlaceThroughResizesAndIgnoreWritesOutside) {
    ChartModel m;
    EXPECT_EQ(m.subsets(), 1);
    EXPECT_EQ(m.points(), 0);
    m.resize(3, 4);
    for (int s = 0; s < 3; ++s)
        for (int p = 0; p < 4; ++p) {
            m.setXData(s, p, T0 + p);
            m.setYData(s, p, s * 10 + p);
        }
    // Writes outside the cells change nothing; reads outside give X 0 and the null value.
    m.setXData(3, 0, 1);
    m.setYData(0, 4, 1);
    m.setYData(-2, 0, 1);
    EXPECT_EQ(m.xData(0, 4), 0.0);
    EXPECT_EQ(m.yData(5, 0), Null);
    m.resize(2, 6);
    EXPECT_EQ(m.subsets(), 2);
    EXPECT_EQ(m.points(), 6);
    ASSERT_EQ(m.xCells().size(), 12u);
    EXPECT_EQ(m.yData(1, 3), 13.0f);
    EXPECT_EQ(m.xData(1, 3), T0 + 3);
    EXPECT_EQ(m.xData(1, 4), 0.0); // new cells: X 0, null Y
    EXPECT_EQ(m.yData(1, 5), Null);
    // Subset-major storage; point-major bulk writes.
    m.setAllYData(std::vector<float>{1, 2, 3, 4, 5});
    EXPECT_EQ(m.yData(0, 0), 1.0f);
    EXPECT_EQ(m.yData(1, 0), 2.0f);
    EXPECT_EQ(m.yData(0, 2), 5.0f);
    EXPECT_EQ(m.yData(1, 2), 12.0f); // beyond the entries given: kept
    EXPECT_EQ(m.subsetY(1).size(), 6u);
    EXPECT_EQ(m.subsetY(1)[0], 2.0f);
    EXPECT_TRUE(m.subsetY(2).empty());
    // Subset -1 re-arms every cell.
    m.setXData(-1, 0, 0.0);
    m.setYData(-1, 0, Null);
    EXPECT_TRUE(std::all_of(m.xCells().begin(), m.xCells().end(), [](double v) { return v == 0; }));
    EXPECT_EQ(m.drawnPoints(0), 0);
    // Sizes are kept within the limits.
    m.resize(0, -5);
    EXPECT_EQ(m.subsets(), 1);
    EXPECT_EQ(m.points(), 0);
    m.resize(MaxSubsets + 1, 1);
    EXPECT_EQ(m.subsets(), MaxSubsets);
}

TEST(ChartModel, ASampleWritesTheTimeAndTheThreeQuantitiesAtItsPoint) {
    struct Case {
        const char* name;
        int subsets, point;
        bool written;
    } const cases[] = {
        {"three quantities", 3, 2, true},
        {"a fourth subset is left alone", 4, 0, true},
        {"past the last point: nothing", 3, 4, false},
        {"before the first point: nothing", 3, -1, false},
    };
    for (const Case& k : cases) {
        ChartModel m;
        m.resize(k.subsets, 4);
        m.takeChanges(0);
        m.setSample(k.point, T0, 812.0f, 45.5f, -0.5f);
        const int p = std::clamp(k.point, 0, 3);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(m.xData(s, p), k.written ? T0 : 0.0) << k.name << " subset " << s;
        EXPECT_EQ(m.yData(0, p), k.written ? 812.0f : Null) << k.name;
        EXPECT_EQ(m.yData(1, p), k.written ? 45.5f : Null) << k.name;
        EXPECT_EQ(m.yData(2, p), k.written ? -0.5f : Null) << k.name;
        if (k.subsets > 3) {
            EXPECT_EQ(m.xData(3, p), 0.0) << k.name;
        }
        // The view learns of the point written, and of no other.
        const ChartModel::Changes c = m.takeChanges(0);
        EXPECT_EQ(c.to, k.written ? k.point : -1) << k.name;
        EXPECT_EQ(m.drawnPoints(0), k.written ? 1 : 0) << k.name;
    }
}

TEST(ChartModel, NullsAndUnwrittenCellsAndPointCounts) {
    ChartModel m;
    m.resize(2, 6);
    for (int p = 0; p < 4; ++p)
        m.setXData(0, p, T0 + p);
    m.setYData(0, 1, Null);
    m.setYData(0, 2, std::nan(""));
    EXPECT_TRUE(m.isNull(m.yData(0, 1)));
    EXPECT_TRUE(m.isNull(m.yData(0, 2)));
    EXPECT_TRUE(m.isNull(m.yData(0, 5))); // never written
    EXPECT_FALSE(m.isNull(0.0f));
    EXPECT_EQ(m.drawnPoints(0), 4); // gaps count; cells with X 0 do not
    EXPECT_EQ(m.drawnPoints(1), 0);
    // Another null value: cells keep their numbers, only what counts as null changes.
    m.setNullValue(-1);
    EXPECT_EQ(m.nullValue(), -1);
    EXPECT_FALSE(m.isNull(Null));
    EXPECT_TRUE(m.isNull(-1.0f));
    double low = 0, high = 0;
    ASSERT_TRUE(m.yRange(0, &low, &high));
    EXPECT_EQ(high, Null);
}

TEST(ChartModel, SubsetsShownFollowTheList) {
    ChartModel m;
    m.resize(3, 1);
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(m.subsetShown(s)) << s;
    m.setSubsetToGraph(0, 2);
    m.setSubsetToGraph(1, 0);
    m.setSubsetToGraph(2, 7); // no such subset: ignored
    EXPECT_TRUE(m.subsetShown(0));
    EXPECT_FALSE(m.subsetShown(1));
    EXPECT_TRUE(m.subsetShown(2));
    m.resize(2, 1); // subset 2 is gone, and with it its place in the list
    EXPECT_EQ(m.state().shownSubsets, std::vector<int32_t>{0});
    m.setSubsetToGraph(-1, 0);
    EXPECT_FALSE(m.subsetShown(0)); // an empty list once set: none shown
}

TEST(ChartModel, TellsWhichPointsChangedSinceAsked) {
    ChartModel m;
    m.resize(2, 10);
    EXPECT_TRUE(m.takeChanges(0).all);
    EXPECT_TRUE(m.takeChanges(1).all);
    ChartModel::Changes none = m.takeChanges(0);
    EXPECT_FALSE(none.all);
    EXPECT_LT(none.to, none.from);
    m.setXData(0, 4, T0);
    m.setYData(0, 6, 1);
    const ChartModel::Changes c = m.takeChanges(0);
    EXPECT_FALSE(c.all);
    EXPECT_EQ(c.from, 4);
    EXPECT_EQ(c.to, 6);
    EXPECT_EQ(m.takeChanges(1).to, -1); // the other subset was not touched
    m.setSubsetYData(1, 2, std::vector<float>{1, 2});
    EXPECT_TRUE(m.takeChanges(1).all);
    m.setNullValue(5);
    EXPECT_TRUE(m.takeChanges(0).all);
    EXPECT_FALSE(m.takeChanges(7).all); // no such subset
}

TEST(ChartModel, StateBlockRoundTripsByteForByteAndBadBlocksChangeNothing) {
    ChartModel m;
    m.resize(3, 50);
    for (int s = 0; s < 3; ++s)
        record(m, s, 50, unsigned(s));
    m.settings().mainTitle = QStringLiteral("Office");
    m.setSubsetToGraph(0, 1);
    const QByteArray block = m.storeState();
    EXPECT_EQ(block, encodeChartState(m.state())); // the block of the state itself
    ChartModel loaded;
    const core::Result<void> taken = loaded.loadState(bytes(block));
    ASSERT_TRUE(taken.ok()) << taken.message().toStdString();
    EXPECT_TRUE(loaded.state() == m.state());
    EXPECT_EQ(loaded.storeState(), block);
    EXPECT_TRUE(loaded.takeChanges(2).all);

    QByteArray bad = block;
    bad[0] = 'X';
    const core::Result<void> refused = loaded.loadState(bytes(bad));
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(reason(refused).isEmpty());
    EXPECT_FALSE(loaded.loadState(bytes(block.left(block.size() / 2))).ok());
    EXPECT_TRUE(loaded.state() == m.state());
}

TEST(ChartModel, DrawnSeriesHoldsEveryExtremeAndGapOfEachPixelColumn) {
    ChartModel m;
    const int n = 300'000;
    m.resize(2, n + 100); // the last 100 cells stay unwritten
    record(m, 0, n, 1);
    record(m, 1, n, 2);
    ASSERT_TRUE(m.inXOrder(0));
    EXPECT_EQ(m.drawnPoints(0), n);
    const double end = T0 + (n - 1) * Sec;
    struct Case {
        const char* name;
        double from, to;
        int columns;
    };
    for (const Case& k :
         {Case{"all", T0, end, 300}, Case{"all, odd columns", T0, end, 997},
          Case{"the spike and the long gap", T0 + n / 3.5 * Sec, end - n / 4 * Sec, 250},
          Case{"beyond the points", T0 - 1, end + 1, 120}}) {
        SCOPED_TRACE(k.name);
        expectFaithful(m, 0, k.from, k.to, k.columns);
        expectFaithful(m, 1, k.from, k.to, k.columns);
    }
    // Zoomed in far enough, the points come as they are, with one beyond each end.
    std::vector<ChartModel::DrawPoint> raw;
    const int first = n / 5 - 20;
    m.drawSeries(0, T0 + first * Sec, T0 + (first + 40) * Sec, 1000, 2000, raw);
    ASSERT_EQ(raw.size(), 43u);
    EXPECT_EQ(raw.front().x, m.xData(0, first - 1));
    EXPECT_EQ(raw[21].x, m.xData(0, n / 5));
    EXPECT_TRUE(std::isnan(raw[21].y)); // the one-sample gap
    EXPECT_EQ(raw[22].y, double(m.yData(0, n / 5 + 1)));
    // Ranges of the whole subset.
    double low = 0, high = 0;
    ASSERT_TRUE(m.xRange(0, &low, &high));
    EXPECT_EQ(low, T0);
    EXPECT_EQ(high, end);
    ASSERT_TRUE(m.yRange(0, &low, &high));
    EXPECT_EQ(low, -100.0);
    EXPECT_EQ(high, 9000.0);
}

TEST(ChartModel, LevelsFollowEveryChange) {
    // A model changed after its levels were made draws the same as one made afresh.
    const int n = 100'000;
    ChartModel changed;
    changed.resize(1, n);
    record(changed, 0, n - 1000, 3);
    std::vector<ChartModel::DrawPoint> before, after, fresh;
    changed.drawSeries(0, T0, T0 + n * Sec, 400, 800, before);
    changed.setYData(0, 12'345, 20'000); // a new spike in the middle
    changed.setYData(0, 70'001, Null);   // a new gap
    for (int i = n - 1000; i < n; ++i) { // appended, as a recording does
        changed.setXData(0, i, T0 + i * Sec);
        changed.setYData(0, i, i == n - 10 ? -500 : 1000);
    }
    changed.drawSeries(0, T0, T0 + n * Sec, 400, 800, after);
    EXPECT_NE(before.size(), 0u);
    ChartModel made;
    made.resize(1, n);
    made.setSubsetXData(0, 0, changed.subsetX(0));
    made.setSubsetYData(0, 0, changed.subsetY(0));
    made.drawSeries(0, T0, T0 + n * Sec, 400, 800, fresh);
    ASSERT_EQ(after.size(), fresh.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, fresh[i].x) << i;
        EXPECT_TRUE(after[i].y == fresh[i].y || (std::isnan(after[i].y) && std::isnan(fresh[i].y)))
            << i;
    }
    double low = 0, high = 0;
    ASSERT_TRUE(changed.yRange(0, &low, &high));
    EXPECT_EQ(low, -500.0);
    EXPECT_EQ(high, 20'000.0);
    expectFaithful(changed, 0, T0, T0 + n * Sec, 400);
}

TEST(ChartModel, OnlyCellsInXOrderAreDrawnFromLevels) {
    struct Case {
        const char* name;
        std::vector<double> x;
        bool inOrder;
    };
    for (const Case& k :
         {Case{"rising", {1, 2, 3, 3, 4}, true},
          Case{"unwritten at the end", {1, 2, 3, 0, 0}, true},
          Case{"none written", {0, 0, 0, 0, 0}, true}, Case{"going back", {1, 2, 1.5, 3, 4}, false},
          Case{"unwritten in the middle", {1, 2, 0, 3, 4}, false},
          Case{"unwritten at the start", {0, 1, 2, 3, 4}, false}}) {
        ChartModel m;
        m.resize(1, 5);
        m.setSubsetXData(0, 0, k.x);
        EXPECT_EQ(m.inXOrder(0), k.inOrder) << k.name;
    }
    EXPECT_FALSE(ChartModel().inXOrder(3));
}
