#pragma once
// What a chart holds, without any drawing: its cells (X and Y of every point of every subset),
// the null value that marks a point without a sample, which subsets are shown, and the rest of
// the chart state block. The chart view draws a model; the statistics, the report, the
// ventilation overlay and the files read the same model, with no widget needed.
//
// For drawing big charts the model keeps min/max levels of each subset: level k sums up runs of
// Base << k points (where the lowest and highest value lie, and the first null), brought up to
// date from the first point changed since. From them drawSeries() makes, for a range of X and a
// number of pixel columns, a short series that holds the first, the lowest, the highest and the
// last point of each column and breaks where the column holds a gap: drawn, it shows what all
// the points would.
#include "core/ChartState.h"

#include <QByteArray>
#include <QString>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

namespace chart {

class ChartModel {
  public:
    ChartModel();

    // --- Size: changing either keeps the cells that still fit; new cells read X 0 and null.
    void resize(int subsets, int points);
    void setSubsets(int subsets) { resize(subsets, m_s.points); }
    void setPoints(int points) { resize(m_s.subsets, points); }
    int subsets() const { return m_s.subsets; }
    int points() const { return m_s.points; }

    // --- Cells. subset -1 writes every cell of the chart (how a chart is re-armed).
    void setXData(int subset, int point, double x);
    void setYData(int subset, int point, double y);
    double xData(int subset, int point) const;
    float yData(int subset, int point) const;
    // One sample of the program's three quantities at a point: X of subsets 0, 1 and 2 and
    // their Y values (ppm, %RH, temperature), as a recording writes them.
    void setSample(int point, double x, float ppm, float rh, float temperature);
    // Every cell at once, point after point, each point's values in subset order
    // (subsets x points entries); fewer entries fill the leading cells only.
    void setAllXData(std::span<const double> pointMajor);
    void setAllYData(std::span<const float> pointMajor);
    // Contiguous run of one subset's cells, starting at point 'first'.
    void setSubsetXData(int subset, int first, std::span<const double> values);
    void setSubsetYData(int subset, int first, std::span<const float> values);
    // Cells as stored: subset-major, [subset * points + point].
    std::span<const double> xCells() const { return m_s.x; }
    std::span<const float> yCells() const { return m_s.y; }
    std::span<const double> subsetX(int subset) const;
    std::span<const float> subsetY(int subset) const;

    // --- Nulls: a cell with X 0 was never written and is not drawn; a Y equal to the null
    // value (or not a number) at a real X is a gap.
    void setNullValue(double v);
    double nullValue() const { return m_s.nullValueY; }
    bool isNull(float y) const { return y == float(m_s.nullValueY) || y != y; }
    // Points of a subset with a real X (drawn as a point or a gap).
    int drawnPoints(int subset) const;

    // --- Subsets shown: slot -> subset; slot -1 clears the list. Until the list is first set,
    // every subset is shown; once set, exactly the listed ones (none when it is empty).
    void setSubsetToGraph(int slot, int subset);
    bool subsetShown(int subset) const;

    // --- The state block (cells, settings and annotations).
    const ChartState& state() const { return m_s; }
    // Settings and annotations, for the view to edit in place; cells change only through the
    // cell calls above (so that the view and the min/max levels learn of it).
    ChartState& settings() { return m_s; }
    // Takes a whole new state (a load, the customisation dialog).
    void replaceState(ChartState state);
    QByteArray storeState() const { return encodeChartState(m_s); }
    // Takes the state of a block, or refuses a bad one, saying why; the model is then unchanged.
    core::Result<void> loadState(std::span<const uint8_t> block);

    // --- What changed since the view last asked: the points [from, to] of a subset, or all.
    struct Changes {
        bool all = false;
        int from = INT_MAX;
        int to = -1;
    };
    Changes takeChanges(int subset);

    // --- Drawing a range of a big subset.
    // Whether drawSeries can serve the subset: its real X values never go down and every
    // unwritten cell (X 0) lies after them.
    bool inXOrder(int subset) const;
    struct DrawPoint {
        double x;
        double y; // NaN: a gap
    };
    // The points to draw of the range [xFrom, xTo] in `columns` pixel columns, with one point
    // beyond each end so lines run on out of the range. Where the range holds no more than
    // rawUpTo points they come as they are. Needs inXOrder(subset).
    void drawSeries(int subset, double xFrom, double xTo, int columns, int rawUpTo,
                    std::vector<DrawPoint>& out) const;
    // The X range of the real points and the Y range of the values (false: none). Needs
    // inXOrder(subset).
    bool xRange(int subset, double* low, double* high) const;
    bool yRange(int subset, double* low, double* high) const;

    // Bytes the cells and the min/max levels take.
    size_t memoryBytes() const;
    size_t pyramidBytes() const;

    static constexpr int BaseBits = 6; // the lowest level sums up 64 points

  private:
    // A run of points: where its lowest and highest value lie and its first gap (-1: none).
    struct Span {
        int32_t low = -1, high = -1, gap = -1;
    };
    // The order of the cells up to the end of a run of the lowest level.
    struct Order {
        double lastX = 0;
        int32_t drawnEnd = 0; // after the last real X
        bool zeroSeen = false, ordered = true;
    };
    struct Levels {
        int validTo = 0;          // points summed up
        std::vector<Order> order; // one per run of the lowest level
        std::vector<std::vector<Span>> level;
    };

    size_t cell(int subset, int point) const {
        return size_t(subset) * size_t(m_s.points) + size_t(point);
    }
    bool validCell(int subset, int point) const;
    void changed(int subset, int from, int to);
    void allChanged();
    void bringUpToDate(int subset) const;
    void merge(int subset, Span& into, const Span& from) const;
    void mergePoint(int subset, Span& into, int point) const;
    Span query(int subset, int from, int to) const; // points [from, to)
    const Order& orderOf(int subset) const;

    ChartState m_s;
    std::vector<Changes> m_changes;
    mutable std::vector<Levels> m_levels;
};

} // namespace chart
