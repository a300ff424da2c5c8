// plot's picture of a long table, read back pixel by pixel: each pixel column of the CO2 line
// covers what the readings of its time cover, and paints nothing they never came near.
#include "CliRun.h"
#include "cli/gui/ChartSources.h"
#include "cli/gui/Pictures.h"
#include "graph/chart/ChartThinning.h"
#include "ui/graph/chart/Chart.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <qcustomplot.h>

namespace {
constexpr double T0 = 46023; // 2026-01-01 00:00
constexpr double Second = 1.0 / 86400;
// A year at one reading a second over 960 pixel columns.
constexpr int64_t SecondsPerColumn = 365 * 86400 / 960;

// A building's CO2 at one reading a second: nights and weekends near 430 ppm, working days
// rising to about 1,845 ppm in the early afternoon.
float ppm(int64_t i) {
    const float noise = float((uint32_t(i) * 2654435761u >> 20) % 9);
    const double hour = double(i % 86400) / 3600;
    if ((i / 86400) % 7 >= 5 || hour < 8 || hour >= 18) return 430 + noise;
    return float(430 + 1406 * std::sin(M_PI * (hour - 8) / 10)) + noise;
}

struct Picture {
    QImage image;
    QRect area;      // the CO2 axis rect
    QCPAxis* key;    // its time axis, as the picture was laid out
    QCPAxis* value;  // its CO2 axis
    QRgb line, back; // the CO2 line's colour, and the area's
    // Where a pixel column's times begin, from its left edge: a smoothed line is drawn half a
    // pixel to the right, so that it covers the pixels a plain one does.
    double shift;
    int64_t seconds; // readings drawn
};

// The axis rect's width that a chart of that size gives its CO2 line.
int plottedColumns(int width, int height) {
    chart::Chart c;
    c.resize(width, height);
    cli::chartThinned(c, cli::tableThinning(c), T0, T0 + 1);
    cli::drawPicture(*c.plot(), cli::PictureFormat::Png, width, height);
    return c.plot()->graph(0)->keyAxis()->axisRect()->width();
}

// As plot draws a table: the readings thinned as they come, charted, drawn into a PNG.
void draw(chart::Chart& c, Picture& p, int width, int height) {
    p.seconds = int64_t(plottedColumns(width, height)) * SecondsPerColumn;
    c.resize(width, height);
    chart::ChartThinning thinning = cli::tableThinning(c);
    for (int64_t i = 0; i < p.seconds; ++i) {
        const float y[3] = {ppm(i), 45, 21};
        thinning.add(T0 + double(i) * Second, y);
    }
    ASSERT_TRUE(thinning.thinned());
    cli::chartThinned(c, thinning, T0, T0 + double(p.seconds - 1) * Second);
    const QByteArray png = cli::drawPicture(*c.plot(), cli::PictureFormat::Png, width, height);
    p.image = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(p.image.size(), QSize(width, height));
    QCPGraph* g = c.plot()->graph(0);
    p.key = g->keyAxis();
    p.value = g->valueAxis();
    p.area = p.key->axisRect()->rect();
    p.shift = g->antialiased() ? -0.5 : 0.0;
    p.line = c.subsetColor(0).rgb();
    p.back = QColor::fromRgba(c.model().state().graphBackColor).rgb();
}

// Whether a pixel is at least half the line's colour over the area's in every channel where
// they differ (a smoothed line's edge is less; a grid dot, or a line's edge over one, is not).
bool painted(const Picture& p, QRgb pixel) {
    const int line[3] = {qRed(p.line), qGreen(p.line), qBlue(p.line)};
    const int back[3] = {qRed(p.back), qGreen(p.back), qBlue(p.back)};
    const int here[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    for (int k = 0; k < 3; ++k) {
        const int d = line[k] - back[k];
        if (std::abs(d) >= 32 && double(here[k] - back[k]) / d < 0.5) return false;
    }
    return true;
}

// The readings' lowest and highest value over pixel columns [from, to) (fractions allowed).
std::pair<float, float> readingsOver(const Picture& p, double from, double to) {
    const auto at = [&](double column) {
        const double x = p.key->pixelToCoord(column);
        return std::clamp<int64_t>(int64_t(std::ceil((x - T0) / Second - 1e-6)), 0, p.seconds);
    };
    float lo = 1e9f, hi = -1e9f;
    for (int64_t i = at(from), end = at(to); i < end; ++i) {
        const float v = ppm(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// Column by column, the rows the line paints against the rows of the readings' extremes: the
// line paints no further than the readings within half a pixel of the column, and where the
// column's own readings go it paints, in the column or one beside it (the rasteriser's
// rounding, and a thinning span across a column's edge, move a steep line by up to a pixel).
void expectColumnsAsTheReadings(const Picture& p) {
    const int left = p.area.left() + 1, right = p.area.right() - 1;
    std::vector<std::pair<int, int>> rows; // painted top and bottom row of each column
    for (int col = left - 1; col <= right + 1; ++col) {
        std::pair<int, int> r{INT_MAX, INT_MIN};
        for (int row = p.area.top(); row <= p.area.bottom(); ++row)
            if (painted(p, p.image.pixel(col, row))) r = {std::min(r.first, row), row};
        rows.push_back(r);
    }
    const auto rowOf = [&](float ppm) { return p.value->coordToPixel(ppm); };
    // Rows a steep line's end may run on by across a column's edge (some 130 ppm here; the
    // fault painted night columns 20 rows and more above their readings).
    constexpr double Slack = 4;
    int checked = 0, beyond = 0, short_ = 0;
    for (int col = left; col <= right; ++col) {
        const double from = col + p.shift;
        const auto [lo, hi] = readingsOver(p, from, from + 1);
        const auto [nearLo, nearHi] = readingsOver(p, from - 0.5, from + 1.5);
        if (lo > hi) continue; // no readings here
        ++checked;
        const size_t k = size_t(col - left + 1);
        const auto [top, bottom] = rows[k];
        const int besideTop = std::min({rows[k - 1].first, top, rows[k + 1].first});
        const int besideBottom = std::max({rows[k - 1].second, bottom, rows[k + 1].second});
        const bool over = top < rowOf(nearHi) - Slack || bottom > rowOf(nearLo) + Slack;
        const bool under = besideTop > rowOf(hi) + Slack || besideBottom < rowOf(lo) - Slack;
        if ((over || under) && beyond + short_ < 5)
            ADD_FAILURE() << "column " << col << " painted rows " << top << ".." << bottom << " ("
                          << p.value->pixelToCoord(top) << ".." << p.value->pixelToCoord(bottom)
                          << " ppm); its readings " << lo << ".." << hi << " ppm, near it "
                          << nearLo << ".." << nearHi;
        beyond += over;
        short_ += under;
    }
    EXPECT_GT(checked, p.area.width() * 9 / 10);
    EXPECT_EQ(beyond, 0) << "columns painted beyond their readings, of " << checked;
    EXPECT_EQ(short_, 0) << "columns short of their readings, of " << checked;
}

// A day of readings drawn as plot draws it, as PNG bytes.
QByteArray dayPng(int width, int height) {
    chart::Chart c;
    c.resize(width, height);
    chart::ChartThinning thinning = cli::tableThinning(c);
    for (int64_t i = 0; i < 86400; i += 10) {
        const float y[3] = {ppm(i), float(40 + i % 7), float(20 + i % 3)};
        thinning.add(T0 + double(i) * Second, y);
    }
    cli::chartThinned(c, thinning, T0, T0 + 86390 * Second);
    return cli::drawPicture(*c.plot(), cli::PictureFormat::Png, width, height);
}

// A PNG file's chunks in order: type and data.
std::vector<std::pair<QByteArray, QByteArray>> pngChunks(const QByteArray& png) {
    std::vector<std::pair<QByteArray, QByteArray>> chunks;
    const auto u32 = [&](qsizetype at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | uint8_t(png[at + i]);
        return qsizetype(v);
    };
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype n = u32(at);
        if (at + 12 + n > png.size()) break;
        chunks.emplace_back(png.mid(at + 4, 4), png.mid(at + 8, n));
        at += 12 + n;
    }
    return chunks;
}
} // namespace

// plot's PNG is packed for speed: rows unfiltered, at zlib's fastest level (the usual writer's
// search for each row's best filter, at the default level, took longer than drawing the chart
// of a million readings).
TEST(PlotPictures, PngRowsArePackedUnfilteredAtTheFastestLevel) {
    const int width = 321, height = 200;
    const QByteArray png = dayPng(width, height);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    QByteArray stream;
    int channels = 0;
    for (const auto& [type, data] : pngChunks(png)) {
        if (type == "IHDR") channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
        if (type == "IDAT") stream += data;
    }
    ASSERT_EQ(channels, 3) << "an opaque picture is RGB";
    ASSERT_GE(stream.size(), 2);
    EXPECT_EQ(uint8_t(stream[1]) >> 6, 0) << "zlib's level mark: 0 is its fastest";
    // qUncompress wants the length first.
    const qsizetype rowBytes = 1 + width * channels;
    QByteArray sized(4, 0);
    for (int i = 0; i < 4; ++i)
        sized[i] = char((rowBytes * height) >> (24 - 8 * i));
    const QByteArray rows = qUncompress(sized + stream);
    ASSERT_EQ(rows.size(), rowBytes * height);
    int filtered = 0;
    for (int y = 0; y < height; ++y)
        filtered += rows[rowBytes * y] != 0;
    EXPECT_EQ(filtered, 0) << "rows with a filter, of " << height;
}

// A year at one reading a second is 31.5 million readings over some 960 pixel columns; the
// small picture has as many readings a column, over fewer columns.
TEST(PlotPictures, EachPixelColumnShowsItsReadingsExtremes) {
    for (const QSize size : {QSize(300, 600), QSize(1024, 600)}) {
        SCOPED_TRACE(size.width());
        chart::Chart c;
        Picture p;
        draw(c, p, size.width(), size.height());
        if (HasFatalFailure()) return;
        expectColumnsAsTheReadings(p);
    }
}

// The report's chart of a year at one reading a minute (more readings than it draws as they
// are): where the readings stay at night level for a whole pixel column, so does the line. The
// readings do in 29 % of the columns of this year; the page's chart, laid out in points and
// drawn at 150 dots per inch, shows more than a fifth (it showed 18 % when it painted the
// nights up towards the days).
TEST(PlotPictures, TheReportsChartShowsTheNightsOfAYear) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray table;
    for (int64_t i = 0; i < 365 * 86400; i += 60)
        table += QStringLiteral("%1,%2,45.0,21.0\r\n")
                     .arg(QDateTime::fromSecsSinceEpoch(1'767'225'600 + i, Qt::UTC)
                              .toString(Qt::ISODate)
                              .left(19))
                     .arg(ppm(i), 0, 'f', 1)
                     .toLatin1();
    const QString csv = dir.filePath(QStringLiteral("year.csv"));
    const QString png = dir.filePath(QStringLiteral("year.png"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(table), table.size());
    }
    const Result r = q7320({"report", csv, "-o", png, "--paper", "a4"}, {{}, {"TZ=UTC"}});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QImage page = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    // The CO2 line's own colour; each column's highest and lowest pixel of it.
    const auto co2 = [](QRgb c) {
        return std::abs(qRed(c) - 0x1F) + std::abs(qGreen(c) - 0x3A) + std::abs(qBlue(c) - 0x68) <
               24;
    };
    std::vector<std::pair<int, int>> rows(size_t(page.width()), {INT_MAX, INT_MIN});
    std::map<int, int> bottoms; // how many columns end at each row
    for (int x = 0; x < page.width(); ++x) {
        for (int y = 0; y < page.height(); ++y)
            if (co2(page.pixel(x, y))) rows[size_t(x)] = {std::min(rows[size_t(x)].first, y), y};
        if (rows[size_t(x)].second >= 0) ++bottoms[rows[size_t(x)].second];
    }
    ASSERT_FALSE(bottoms.empty());
    // The night level: the row most columns of the line end at.
    const int night = std::max_element(bottoms.begin(), bottoms.end(), [](auto a, auto b) {
                          return a.second < b.second;
                      })->first;
    int columns = 0, nights = 0;
    for (const auto& [top, bottom] : rows) {
        if (bottom < 0 || std::abs(bottom - night) > 3) continue; // not the line's column
        ++columns;
        nights += top >= night - 4;
    }
    EXPECT_GT(columns, 500);
    EXPECT_GT(nights, columns / 5) << "columns at night level only, of " << columns;
}

// The fast PNG holds the picture's pixels exactly, and its resolution: opaque and transparent
// pictures, premultiplied or not, of odd widths too.
TEST(PlotPictures, PngHoldsEveryPixelAndTheResolution) {
    QImage translucent(17, 9, QImage::Format_ARGB32_Premultiplied);
    QImage straight(5, 1, QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixelColor(x, y, QColor(x * 15, y * 28, 200, (x * 37 + y * 11) % 256));
    for (int x = 0; x < straight.width(); ++x)
        straight.setPixel(x, 0, qRgba(x * 60, 255 - x, 7, x * 63));
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"a drawn chart", QImage::fromData(dayPng(1024, 600))},
        {"an odd width", QImage::fromData(dayPng(333, 101))},
        {"premultiplied, translucent", translucent},
        {"straight alpha, one row", straight},
        {"one pixel", QImage(1, 1, QImage::Format_RGB32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.isNull());
        const QImage back = QImage::fromData(cli::pngBytes(c.image), "PNG");
        ASSERT_EQ(back.size(), c.image.size());
        EXPECT_EQ(back.hasAlphaChannel(), c.image.hasAlphaChannel());
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                  c.image.convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(back.dotsPerMeterX(), cli::PngDotsPerMeter);
        EXPECT_EQ(back.dotsPerMeterY(), cli::PngDotsPerMeter);
    }
    EXPECT_TRUE(cli::pngBytes(QImage()).isEmpty());
}

// A picture too big to hold its packed rows beside it is written by Qt's streaming writer:
// whole, with the same resolution.
TEST(PlotPictures, APictureTooBigToPackAtOnceIsWrittenWhole) {
    const QImage back = QImage::fromData(dayPng(4200, 4100), "PNG");
    ASSERT_EQ(back.size(), QSize(4200, 4100));
    EXPECT_EQ(back.dotsPerMeterX(), cli::PngDotsPerMeter);
    EXPECT_EQ(back.dotsPerMeterY(), cli::PngDotsPerMeter);
    // The chart's grey frame and black plot area are there, not an empty picture.
    EXPECT_EQ(back.pixelColor(2, 2), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(back.pixelColor(2100, 1000), QColor(Qt::black));
}
