// Thinning a chart's points for drawing: every extreme, gap and stray point is kept, the kept
// points stay few whatever their number, and the chart draws them as it draws all the points.
#include "graph/chart/ChartThinning.h"
#include "ui/graph/chart/Chart.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <qcustomplot.h>
#include <random>
#include <vector>

using namespace chart;

namespace {
constexpr double T0 = 46000.5;
constexpr double Sec = 1.0 / 86400.0;
constexpr float Null = 99999.0f;

struct Points {
    std::vector<double> x;
    std::vector<float> y[2];
};

// A day and more at one a second: two slow waves with noise, a one-sample spike up and one
// down, a gap of ten samples, and a stray point a year later.
Points recording(int n) {
    Points p;
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> jitter(-20, 20);
    for (int i = 0; i < n; ++i) {
        p.x.push_back(T0 + i * Sec);
        p.y[0].push_back(900 + 400 * std::sin(i / 5000.0f) + jitter(noise));
        p.y[1].push_back(40 + 10 * std::cos(i / 7000.0f) + jitter(noise) / 10);
    }
    p.y[0][size_t(n / 3)] = 9000;    // up
    p.y[0][size_t(2 * n / 3)] = 100; // down
    p.y[1][size_t(n / 2)] = 99;      // %RH up
    for (int i = n / 4; i < n / 4 + 10; ++i)
        p.y[0][size_t(i)] = p.y[1][size_t(i)] = Null;
    p.x.push_back(T0 + 365.0);
    p.y[0].push_back(1234);
    p.y[1].push_back(56);
    return p;
}

ChartThinning thin(const Points& p, const std::vector<size_t>& order, int columns, size_t raw) {
    ChartThinning t(2, columns, raw, Null);
    for (size_t i : order) {
        const float y[2] = {p.y[0][i], p.y[1][i]};
        t.add(p.x[i], y);
    }
    return t;
}

std::vector<size_t> inOrder(size_t n) {
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    return order;
}

// A two-subset chart of the given cells over the recording's day, drawn to a picture.
QImage draw(const std::vector<double> (&x)[2], const std::vector<float> (&y)[2], int points) {
    Chart c;
    c.resize(900, 400);
    c.model().setSubsets(2);
    c.model().setPoints(points);
    c.model().setNullValue(Null);
    for (int k = 0; k < 2; ++k) {
        c.model().setSubsetXData(k, 0, x[k]);
        c.model().setSubsetYData(k, 0, y[k]);
    }
    c.setManualScaleX(true);
    c.setManualMinX(T0);
    c.setManualMaxX(T0 + 200000 * Sec);
    c.setManualScaleY(true);
    c.setManualMinY(0);
    c.setManualMaxY(10000);
    c.reinitAndReset();
    return c.plot()->toPixmap(900, 400).toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

TEST(ChartThinning, KeepsEveryExtremeGapAndStrayInFewPoints) {
    const int n = 200000;
    const Points p = recording(n);
    std::vector<size_t> shuffled = inOrder(p.x.size());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (const auto& [what, order] :
         {std::pair{"in order", inOrder(p.x.size())}, std::pair{"in any order", shuffled}}) {
        SCOPED_TRACE(what);
        const ChartThinning t = thin(p, order, 1000, 5000);
        EXPECT_TRUE(t.thinned());
        EXPECT_EQ(t.given(), p.x.size());
        EXPECT_LE(t.points(), 5 * 1000 + 1);
        std::vector<double> x;
        std::vector<float> y;
        t.cells(0, x, y);
        ASSERT_EQ(int(x.size()), t.points());
        const auto at = [&](double wantX, float wantY) {
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] == wantX && y[i] == wantY) return true;
            return false;
        };
        EXPECT_TRUE(at(p.x[n / 3], 9000));
        EXPECT_TRUE(at(p.x[2 * n / 3], 100));
        EXPECT_TRUE(at(T0 + 365.0, 1234)); // the stray, as it is
        EXPECT_EQ(*std::max_element(
                      y.begin(), y.end(),
                      [](float a, float b) { return (a == Null ? -1 : a) < (b == Null ? -1 : b); }),
                  9000);
        // A gap inside the ten samples without a value.
        bool gap = false;
        for (size_t i = 0; i < x.size(); ++i)
            gap = gap || (y[i] == Null && x[i] >= p.x[n / 4] && x[i] <= p.x[n / 4 + 9]);
        EXPECT_TRUE(gap);
        // Every kept point is one that was given (X 0 fills unused places).
        for (size_t i = 0; i < x.size(); i += 97)
            if (x[i] != 0 && y[i] != Null) {
                const auto k = size_t(std::lround((x[i] - T0) / Sec));
                ASSERT_TRUE(k < p.x.size() - 1 ? p.y[0][k] == y[i] : y[i] == 1234) << i;
            }
        // In time order, the places no point needs (X 0) after them all: a chart draws them as
        // they are.
        const auto firstUnused = std::find(x.begin(), x.end(), 0.0);
        EXPECT_TRUE(std::is_sorted(x.begin(), firstUnused));
        EXPECT_EQ(std::count(firstUnused, x.end(), 0.0), x.end() - firstUnused);
        t.cells(1, x, y);
        EXPECT_TRUE(at(p.x[n / 2], 99));
    }
}

TEST(ChartThinning, UpToItsLimitEveryPointStaysAsItIs) {
    const Points p = recording(3000);
    const ChartThinning t = thin(p, inOrder(p.x.size()), 100, p.x.size());
    EXPECT_FALSE(t.thinned());
    ASSERT_EQ(size_t(t.points()), p.x.size());
    std::vector<double> x;
    std::vector<float> y;
    for (int k = 0; k < 2; ++k) {
        t.cells(k, x, y);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y[k]);
    }
    // A point at X 0 (drawn as nothing) stays as it is among them, and is left out once the
    // points are thinned.
    ChartThinning zero(1, 100, 3, Null);
    const float v[1] = {5};
    for (const double at : {0.0, T0, T0 + Sec, T0 + 2 * Sec}) {
        zero.add(at, v);
        if (at == 0) EXPECT_EQ(zero.points(), 1);
    }
    EXPECT_TRUE(zero.thinned());
    zero.cells(0, x, y);
    EXPECT_EQ(std::count(x.begin(), x.end(), T0), 4); // left, low, high and right of its span
    EXPECT_EQ(zero.given(), 4u);
}

// Drawn at the chart's size, the thinned points make the picture all the points make.
TEST(ChartThinning, ThinnedChartDrawsAsAllItsPoints) {
    const Points p = recording(200000);
    const size_t n = p.x.size();
    std::vector<double> allX[2] = {p.x, p.x};
    std::vector<float> allY[2] = {p.y[0], p.y[1]};
    const QImage all = draw(allX, allY, int(n));

    const ChartThinning t = thin(p, inOrder(n), 900 * 4, 1000);
    ASSERT_TRUE(t.thinned());
    std::vector<double> x[2];
    std::vector<float> y[2];
    for (int k = 0; k < 2; ++k)
        t.cells(k, x[k], y[k]);
    const QImage thinned = draw(x, y, t.points());
    ASSERT_EQ(all.size(), thinned.size());
    // The same picture, but for a line edge moved by a pixel or two here and there (the plot
    // samples many points per pixel itself): every pixel that differs has its colour close by
    // in the other picture (a grid dot counting as the background), and few differ. A missing
    // spike or gap would differ by a whole line.
    const auto plain = [](QRgb c) { return c == qRgb(0, 0x80, 0) ? qRgb(0, 0, 0) : c; };
    const auto near = [&](const QImage& image, int col, int row, QRgb colour) {
        for (int dc = -2; dc <= 2; ++dc)
            for (int dr = -2; dr <= 2; ++dr)
                if (image.valid(col + dc, row + dr) &&
                    plain(image.pixel(col + dc, row + dr)) == plain(colour))
                    return true;
        return false;
    };
    int differ = 0, far = 0;
    for (int row = 0; row < all.height(); ++row)
        for (int col = 0; col < all.width(); ++col) {
            const QRgb a = all.pixel(col, row), b = thinned.pixel(col, row);
            if (plain(a) == plain(b)) continue;
            ++differ;
            far += !near(thinned, col, row, a) || !near(all, col, row, b);
        }
    EXPECT_EQ(far, 0);
    EXPECT_LT(differ, all.width() * all.height() / 200);
}
