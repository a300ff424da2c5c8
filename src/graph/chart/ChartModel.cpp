/*
 * Keeps a chart's cells subset-major and tracks their changes in two ways: the pending range for
 * the view, which takeChanges hands over, and the point up to which each subset's min/max levels
 * are valid. A cell write widens the pending range and lowers that point; the levels are rebuilt
 * only when a const query needs them, from the run holding the first changed point, which is why
 * m_levels is mutable. inXOrder, xRange, yRange and drawSeries all go through orderOf, which
 * brings the levels up to date before query reads them.
 */
#include "graph/chart/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace chart {

namespace {
// Points summed up by one entry of the lowest level: 64 with BaseBits 6.
constexpr int Base = 1 << ChartModel::BaseBits;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

ChartModel::ChartModel() {
    // One subset and no points; resize also sizes m_changes and m_levels, so they can be indexed
    // by subset from the start.
    resize(1, 0);
}

// --- Size and cells ------------------------------------------------------------------------------

void ChartModel::resize(int subsets, int points) {
    subsets = std::clamp(subsets, 1, MaxSubsets);
    points = std::clamp(points, 0, MaxPoints);
    const int oldSubsets = m_s.subsets, oldPoints = m_s.points;
    // Cells are rebuilt when a count changes or when the cells do not match the counts, as a state
    // taken whole may hold.
    if (subsets != oldSubsets || points != oldPoints ||
        m_s.x.size() != size_t(subsets) * size_t(points)) {
        std::vector<double> x(size_t(subsets) * size_t(points), 0.0);
        // New cells read X 0 (never written) and the null Y.
        std::vector<float> y(x.size(), float(m_s.nullValueY));
        const int keepS = std::min(subsets, oldSubsets), keepP = std::min(points, oldPoints);
        // Old cells are kept only if they matched the old counts. For example, 2 subsets by 100
        // points resized to 3 by 50: subsets 0 and 1 keep points 0..49 (old offset s*100, new
        // offset s*50), and subset 2 is all X 0.
        if (m_s.x.size() == size_t(oldSubsets) * size_t(oldPoints)) {
            for (int s = 0; s < keepS; ++s) {
                std::copy_n(m_s.x.begin() + ptrdiff_t(s) * oldPoints, keepP,
                            x.begin() + ptrdiff_t(s) * points);
                std::copy_n(m_s.y.begin() + ptrdiff_t(s) * oldPoints, keepP,
                            y.begin() + ptrdiff_t(s) * points);
            }
        }
        m_s.x = std::move(x);
        m_s.y = std::move(y);
        m_s.subsets = subsets;
        m_s.points = points;
    }
    // Styles and the shown list follow the subset count even when the cells stay as they are.
    m_s.subsetStyles.resize(size_t(subsets));
    std::erase_if(m_s.shownSubsets, [&](int32_t v) { return v >= subsets; });
    // Reported as a whole change even when nothing was resized, so the view redraws and the levels
    // start again.
    allChanged();
}

bool ChartModel::validCell(int subset, int point) const {
    return subset >= 0 && subset < m_s.subsets && point >= 0 && point < m_s.points;
}

// Widens the view's pending range and makes the levels valid only up to `from`, so bringUpToDate
// restarts at the run holding it.
void ChartModel::changed(int subset, int from, int to) {
    Changes& c = m_changes[size_t(subset)];
    c.from = std::min(c.from, from);
    c.to = std::max(c.to, to);
    Levels& l = m_levels[size_t(subset)];
    l.validTo = std::min(l.validTo, from);
}

void ChartModel::allChanged() {
    // For 0 points the range is [0, -1]; emptied levels force a full rebuild on the next query.
    m_changes.assign(size_t(m_s.subsets), Changes{true, 0, m_s.points - 1});
    m_levels.assign(size_t(m_s.subsets), Levels());
}

ChartModel::Changes ChartModel::takeChanges(int subset) {
    if (subset < 0 || size_t(subset) >= m_changes.size()) return {};
    // Resets to the empty range (from INT_MAX, to -1), so each change is reported only once.
    return std::exchange(m_changes[size_t(subset)], Changes());
}

void ChartModel::setXData(int subset, int point, double x) {
    if (subset == -1) {
        // Subset -1 ignores `point` and fills every cell; an X of 0 marks the whole chart
        // unwritten.
        std::fill(m_s.x.begin(), m_s.x.end(), x);
        allChanged();
        return;
    }
    if (!validCell(subset, point)) return;
    m_s.x[cell(subset, point)] = x;
    changed(subset, point, point);
}

void ChartModel::setYData(int subset, int point, double y) {
    if (subset == -1) {
        std::fill(m_s.y.begin(), m_s.y.end(), float(y));
        allChanged();
        return;
    }
    if (!validCell(subset, point)) return;
    m_s.y[cell(subset, point)] = float(y);
    changed(subset, point, point);
}

double ChartModel::xData(int subset, int point) const {
    return validCell(subset, point) ? m_s.x[cell(subset, point)] : 0.0;
}

float ChartModel::yData(int subset, int point) const {
    return validCell(subset, point) ? m_s.y[cell(subset, point)] : float(m_s.nullValueY);
}

void ChartModel::setSample(int point, double x, float ppm, float rh, float temperature) {
    // With fewer than three subsets, validCell drops the writes to the subsets that do not exist.
    for (int k = 0; k < 3; ++k)
        setXData(k, point, x);
    setYData(0, point, ppm);
    setYData(1, point, rh);
    setYData(2, point, temperature);
}

void ChartModel::setAllXData(std::span<const double> v) {
    const size_t n = std::min(v.size(), m_s.x.size());
    const size_t subsets = size_t(m_s.subsets);
    for (size_t i = 0; i < n; ++i)
        m_s.x[(i % subsets) * size_t(m_s.points) + i / subsets] = v[i];
    allChanged();
}

void ChartModel::setAllYData(std::span<const float> v) {
    const size_t n = std::min(v.size(), m_s.y.size());
    const size_t subsets = size_t(m_s.subsets);
    for (size_t i = 0; i < n; ++i)
        m_s.y[(i % subsets) * size_t(m_s.points) + i / subsets] = v[i];
    allChanged();
}

void ChartModel::setSubsetXData(int subset, int first, std::span<const double> values) {
    if (!validCell(subset, first)) return;
    // Clipped to the cells left in the subset after `first`.
    const size_t n = std::min(values.size(), size_t(m_s.points - first));
    std::copy_n(values.begin(), n, m_s.x.begin() + ptrdiff_t(cell(subset, first)));
    changed(subset, first, first + int(n) - 1);
    // The flag makes the view take the whole subset as changed, besides the range.
    m_changes[size_t(subset)].all = true;
}

void ChartModel::setSubsetYData(int subset, int first, std::span<const float> values) {
    if (!validCell(subset, first)) return;
    const size_t n = std::min(values.size(), size_t(m_s.points - first));
    std::copy_n(values.begin(), n, m_s.y.begin() + ptrdiff_t(cell(subset, first)));
    changed(subset, first, first + int(n) - 1);
    m_changes[size_t(subset)].all = true;
}

std::span<const double> ChartModel::subsetX(int subset) const {
    if (subset < 0 || subset >= m_s.subsets) return {};
    return std::span(m_s.x).subspan(cell(subset, 0), size_t(m_s.points));
}

std::span<const float> ChartModel::subsetY(int subset) const {
    if (subset < 0 || subset >= m_s.subsets) return {};
    return std::span(m_s.y).subspan(cell(subset, 0), size_t(m_s.points));
}

void ChartModel::setNullValue(double v) {
    m_s.nullValueY = v;
    allChanged();
}

int ChartModel::drawnPoints(int subset) const {
    // When ordered, the unwritten cells all come after the real ones, so drawnEnd equals their
    // count; otherwise every X is checked.
    if (inXOrder(subset)) return orderOf(subset).drawnEnd;
    const std::span<const double> x = subsetX(subset);
    return int(std::count_if(x.begin(), x.end(), [](double v) { return v != 0.0; }));
}

// --- Subsets shown and the state block -----------------------------------------------------------

void ChartModel::setSubsetToGraph(int slot, int subset) {
    // Any call turns filtering on, so after clearing with slot -1 no subset is shown.
    m_s.subsetsFiltered = true;
    if (slot < 0) {
        m_s.shownSubsets.clear();
        return;
    }
    if (slot >= MaxSubsets || subset < 0 || subset >= m_s.subsets) return;
    // Slots added by growing take the same subset; slot 3 on an empty list fills slots 0..3 with
    // it.
    if (size_t(slot) >= m_s.shownSubsets.size()) m_s.shownSubsets.resize(size_t(slot) + 1, subset);
    m_s.shownSubsets[size_t(slot)] = subset;
}

bool ChartModel::subsetShown(int subset) const {
    if (!m_s.subsetsFiltered) return true;
    return std::find(m_s.shownSubsets.begin(), m_s.shownSubsets.end(), subset) !=
           m_s.shownSubsets.end();
}

void ChartModel::replaceState(ChartState state) {
    m_s = std::move(state);
    allChanged();
}

core::Result<void> ChartModel::loadState(std::span<const uint8_t> block) {
    core::Result<ChartState> loaded = decodeChartState(block);
    // A block that fails to decode leaves the model as it was.
    if (!loaded) return loaded.error();
    replaceState(std::move(*loaded));
    return {};
}

// --- Min/max levels
// --------------------------------------------------------------------------------

void ChartModel::mergePoint(int subset, Span& into, int point) const {
    const size_t i = cell(subset, point);
    if (m_s.x[i] == 0.0) return; // not drawn
    const float y = m_s.y[i];
    // Points are merged in increasing order, so the first gap recorded is the lowest.
    if (double(y) == m_s.nullValueY || std::isnan(y)) {
        if (into.gap < 0) into.gap = point;
        return;
    }
    const float* ys = m_s.y.data() + cell(subset, 0);
    // Indices are stored and compared through their values; with strict comparisons a tie keeps
    // the earlier point.
    if (into.low < 0 || y < ys[into.low]) into.low = point;
    if (into.high < 0 || y > ys[into.high]) into.high = point;
}

void ChartModel::merge(int subset, Span& into, const Span& from) const {
    const float* ys = m_s.y.data() + cell(subset, 0);
    if (from.gap >= 0 && (into.gap < 0 || from.gap < into.gap)) into.gap = from.gap;
    if (from.low >= 0 && (into.low < 0 || ys[from.low] < ys[into.low])) into.low = from.low;
    if (from.high >= 0 && (into.high < 0 || ys[from.high] > ys[into.high])) into.high = from.high;
}

void ChartModel::bringUpToDate(int subset) const {
    Levels& l = m_levels[size_t(subset)];
    const int n = m_s.points;
    // With 64-point runs and validTo 130, firstRun is 2 and runs 0 and 1 are kept as they are.
    if (l.validTo >= n && !l.level.empty()) return;
    const double* xs = m_s.x.data() + cell(subset, 0);
    const size_t runs = size_t((n + Base - 1) / Base);
    const size_t firstRun = size_t(std::min(l.validTo, n) / Base);
    l.order.resize(runs);
    if (l.level.empty()) l.level.emplace_back();
    l.level[0].resize(runs);
    for (size_t r = firstRun; r < runs; ++r) {
        // Each run's Order carries the previous one, so it describes cells 0 through its own end
        // and the last one describes the subset.
        Order o = r > 0 ? l.order[r - 1] : Order();
        Span span;
        const int end = std::min(n, int(r + 1) * Base);
        for (int p = int(r) * Base; p < end; ++p) {
            mergePoint(subset, span, p);
            if (xs[p] == 0.0) {
                o.zeroSeen = true;
                continue;
            }
            // A real X after a zero or below the last one ends the order; equal X values keep it.
            if (o.zeroSeen || (o.drawnEnd > 0 && xs[p] < o.lastX)) o.ordered = false;
            o.lastX = xs[p];
            o.drawnEnd = p + 1;
        }
        l.order[r] = o;
        l.level[0][r] = span;
    }
    // Each higher level halves the one below, down to a single run.
    size_t below = runs, from = firstRun;
    // Only entries from the one covering firstRun are redone, halving each level up; with 5 runs
    // the levels hold 5, 3, 2 and 1 entries, an odd last entry being copied up alone.
    for (size_t k = 1; below > 1; ++k) {
        const size_t count = (below + 1) / 2;
        if (l.level.size() <= k) l.level.emplace_back();
        l.level[k].resize(count);
        from /= 2;
        for (size_t j = from; j < count; ++j) {
            Span span = l.level[k - 1][2 * j];
            if (2 * j + 1 < below) merge(subset, span, l.level[k - 1][2 * j + 1]);
            l.level[k][j] = span;
        }
        below = count;
    }
    size_t levels = 1;
    for (size_t size = runs; size > 1; size = (size + 1) / 2)
        ++levels;
    // Drops levels left over from a larger size.
    l.level.resize(levels);
    l.validTo = n;
}

const ChartModel::Order& ChartModel::orderOf(int subset) const {
    static const Order none;
    bringUpToDate(subset);
    const Levels& l = m_levels[size_t(subset)];
    // A subset of 0 points has no runs, so it reads as ordered with nothing drawn.
    return l.order.empty() ? none : l.order.back();
}

ChartModel::Span ChartModel::query(int subset, int from, int to) const {
    // Needs the levels up to date; its callers reach it after orderOf.
    const Levels& l = m_levels[size_t(subset)];
    Span span;
    int p = std::max(from, 0);
    to = std::min(to, m_s.points);
    while (p < to) {
        // From 10 to 200: points 10..63 one by one, 64..127 and 128..191 as level-0 entries
        // (128..255 would pass 200), then 192..199 one by one.
        if (p % Base != 0 || p + Base > to) {
            mergePoint(subset, span, p++);
            continue;
        }
        // The highest level whose run starts here and ends within the range.
        size_t k = 0;
        while (k + 1 < l.level.size() && p % (Base << (k + 1)) == 0 && p + (Base << (k + 1)) <= to)
            ++k;
        merge(subset, span, l.level[k][size_t(p / (Base << k))]);
        p += Base << k;
    }
    return span;
}

bool ChartModel::inXOrder(int subset) const {
    if (subset < 0 || subset >= m_s.subsets) return false;
    return orderOf(subset).ordered;
}

bool ChartModel::xRange(int subset, double* low, double* high) const {
    if (!inXOrder(subset)) return false;
    const Order& o = orderOf(subset);
    // When ordered, zeros come only after real X values, so xs[0] is the lowest real X.
    if (o.drawnEnd == 0) return false;
    const double* xs = m_s.x.data() + cell(subset, 0);
    *low = xs[0];
    *high = xs[o.drawnEnd - 1];
    return true;
}

bool ChartModel::yRange(int subset, double* low, double* high) const {
    if (!inXOrder(subset)) return false;
    const Span s = query(subset, 0, orderOf(subset).drawnEnd);
    // No low means the drawn points are all gaps.
    if (s.low < 0) return false;
    const float* ys = m_s.y.data() + cell(subset, 0);
    *low = ys[s.low];
    *high = ys[s.high];
    return true;
}

void ChartModel::drawSeries(int subset, double xFrom, double xTo, int columns, int rawUpTo,
                            std::vector<DrawPoint>& out) const {
    out.clear();
    if (!inXOrder(subset)) return;
    const int end = orderOf(subset).drawnEnd;
    const double* xs = m_s.x.data() + cell(subset, 0);
    const float* ys = m_s.y.data() + cell(subset, 0);
    const auto point = [&](int p) {
        const float y = ys[p];
        out.push_back({xs[p], double(y) == m_s.nullValueY || std::isnan(y) ? NaN : double(y)});
    };
    // The points in the range, and one beyond each end.
    int first = int(std::lower_bound(xs, xs + end, xFrom) - xs);
    // Binary searches are valid only over the sorted real X values, hence the inXOrder check
    // above.
    int last = int(std::upper_bound(xs, xs + end, xTo) - xs); // after the range
    if (first > 0) --first;
    if (last < end) ++last;
    // A NaN or inverted range also fails !(xTo > xFrom) and gets the raw points.
    if (last - first <= std::max(rawUpTo, 2) || columns < 1 || !(xTo > xFrom)) {
        out.reserve(size_t(last - first));
        for (int p = first; p < last; ++p)
            point(p);
        return;
    }
    out.reserve(size_t(columns) * 5 + 2);
    // The point before the range as it is, then column after column, then the point after.
    int p = first;
    // Only the point before the range can lie below xFrom; it is kept as it is.
    if (xs[p] < xFrom) point(p++);
    const double width = (xTo - xFrom) / columns;
    for (int c = 0; c < columns && p < last; ++c) {
        // The last column ends at xTo itself, so rounding of width cannot leave points out.
        const double edge = c + 1 == columns ? xTo : xFrom + (c + 1) * width;
        const int next = int(std::upper_bound(xs + p, xs + last, edge) - xs);
        if (next == p) continue;
        const Span s = query(subset, p, next);
        // First, lowest, highest, first gap and last point, sorted into X order, with -1 and
        // repeats dropped; at most 5 per column, as reserved above.
        int picks[5] = {p, s.low, s.high, s.gap, next - 1};
        std::sort(std::begin(picks), std::end(picks));
        int previous = -1;
        for (int q : picks)
            if (q >= 0 && q != previous) {
                point(q);
                previous = q;
            }
        p = next;
    }
    // The point beyond the range, and any left if the columns ran out first.
    for (; p < last; ++p)
        point(p);
}

size_t ChartModel::pyramidBytes() const {
    size_t bytes = 0;
    for (const Levels& l : m_levels) {
        // Capacity, not size: counts what the vectors hold reserved.
        bytes += l.order.capacity() * sizeof(Order);
        for (const std::vector<Span>& level : l.level)
            bytes += level.capacity() * sizeof(Span);
    }
    return bytes;
}

size_t ChartModel::memoryBytes() const {
    return m_s.x.capacity() * sizeof(double) + m_s.y.capacity() * sizeof(float) + pyramidBytes();
}

} // namespace chart
