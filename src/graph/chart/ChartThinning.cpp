#include "graph/chart/ChartThinning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace chart {

ChartThinning::ChartThinning(int subsets, int columns, size_t rawLimit, float nullY)
    : m_subsets(std::max(1, subsets)), m_columns(std::max(2, columns + columns % 2)),
      m_rawLimit(rawLimit), m_nullY(nullY) {}

void ChartThinning::add(double x, std::span<const float> ys) {
    if (!std::isfinite(x)) return;
    ++m_given;
    const auto y = [&](int k) { return size_t(k) < ys.size() ? ys[size_t(k)] : m_nullY; };
    if (!m_thinned) {
        // Kept as they are, points at X 0 too: the cells are those of all the points.
        m_rawX.push_back(x);
        for (int k = 0; k < m_subsets; ++k)
            m_rawY.push_back(y(k));
        if (m_rawX.size() > m_rawLimit) toSpans();
        return;
    }
    if (x == 0) return; // drawn as nothing
    if (place(x, ys)) return;
    m_strayX.push_back(x);
    for (int k = 0; k < m_subsets; ++k)
        m_strayY.push_back(y(k));
    if (m_strayX.size() <= MostStray) return;
    // So many points so far out are no strays: the spans take them in.
    std::vector<double> xs;
    std::vector<float> yss;
    xs.swap(m_strayX);
    yss.swap(m_strayY);
    for (double sx : xs)
        widen(sx);
    for (size_t i = 0; i < xs.size(); ++i)
        place(xs[i], std::span(yss).subspan(i * size_t(m_subsets), size_t(m_subsets)));
}

void ChartThinning::toSpans() {
    m_thinned = true;
    double lo = 0, hi = 0;
    bool any = false;
    for (double x : m_rawX)
        if (x != 0) {
            lo = any ? std::min(lo, x) : x;
            hi = any ? std::max(hi, x) : x;
            any = true;
        }
    m_x0 = lo;
    const double range = hi - lo;
    // The last point falls in the last span; points at one X get a narrow span of their own.
    m_width = range > 0 ? range / m_columns * (1 + 1e-9) : std::max(std::abs(m_x0), 1.0) * 1e-9;
    m_spans.assign(size_t(m_columns) * size_t(m_subsets), Span());
    for (size_t i = 0; i < m_rawX.size(); ++i)
        if (m_rawX[i] != 0)
            place(m_rawX[i], std::span(m_rawY).subspan(i * size_t(m_subsets), size_t(m_subsets)));
    m_rawX = {};
    m_rawY = {};
}

int64_t ChartThinning::spanIndex(double x) const {
    const double q = std::floor((x - m_x0) / m_width);
    return int64_t(std::clamp(q, -1e15, 1e15));
}

bool ChartThinning::place(double x, std::span<const float> ys) {
    int64_t j = spanIndex(x);
    if (j < 0 || j >= m_columns) {
        if (j >= Far * m_columns || j < -(Far - 1) * m_columns) return false;
        widen(x);
        j = spanIndex(x);
    }
    j = std::clamp<int64_t>(j, 0, m_columns - 1);
    Span* span = &m_spans[size_t(j) * size_t(m_subsets)];
    for (int k = 0; k < m_subsets; ++k, ++span) {
        const float y = size_t(k) < ys.size() ? ys[size_t(k)] : m_nullY;
        if (y == m_nullY || std::isnan(y)) {
            if (!span->gap) span->gapX = x;
            span->gap = true;
            continue;
        }
        if (!span->any) {
            span->left = span->low = span->high = span->right = {x, y};
            span->any = true;
            continue;
        }
        if (x < span->left.x) span->left = {x, y};
        if (x >= span->right.x) span->right = {x, y};
        if (y < span->low.y) span->low = {x, y};
        if (y > span->high.y) span->high = {x, y};
    }
    return true;
}

void ChartThinning::merge(Span& into, const Span& from) const {
    if (from.gap && !into.gap) {
        into.gap = true;
        into.gapX = from.gapX;
    }
    if (!from.any) return;
    if (!into.any) {
        const bool gap = into.gap;
        const double gapX = into.gapX;
        into = from;
        into.gap = gap || from.gap;
        into.gapX = gap ? gapX : from.gapX;
        return;
    }
    if (from.left.x < into.left.x) into.left = from.left;
    if (from.right.x >= into.right.x) into.right = from.right;
    if (from.low.y < into.low.y) into.low = from.low;
    if (from.high.y > into.high.y) into.high = from.high;
}

// Doubles the spans' width until x falls in one: to the right, two spans become one in the
// first half; to the left, in the second half.
void ChartThinning::widen(double x) {
    const size_t n = size_t(m_columns), s = size_t(m_subsets);
    for (int64_t j = spanIndex(x); j < 0 || j >= m_columns; j = spanIndex(x)) {
        const bool right = j >= m_columns;
        for (size_t step = 0; step < n / 2; ++step) {
            // Right: spans 0.. from 0, 2, 4..; left: spans n-1 down from n-2, n-4, ...
            const size_t to = right ? step : n - 1 - step;
            const size_t from = right ? 2 * step : n - 2 - 2 * step;
            for (size_t k = 0; k < s; ++k) {
                Span merged = m_spans[from * s + k];
                merge(merged, m_spans[(from + 1) * s + k]);
                m_spans[to * s + k] = merged;
            }
        }
        const size_t clearFrom = right ? n / 2 : 0;
        std::fill(m_spans.begin() + ptrdiff_t(clearFrom * s),
                  m_spans.begin() + ptrdiff_t((clearFrom + n / 2) * s), Span());
        if (!right) m_x0 -= double(m_columns) * m_width;
        m_width *= 2;
    }
}

size_t ChartThinning::usedSpans() const {
    size_t used = 0;
    for (size_t j = 0; j < size_t(m_columns); ++j) {
        const Span* span = &m_spans[j * size_t(m_subsets)];
        used += std::any_of(span, span + m_subsets, [](const Span& p) { return p.any || p.gap; });
    }
    return used;
}

int ChartThinning::points() const {
    if (!m_thinned) return int(m_rawX.size());
    return int(usedSpans() * Slots + m_strayX.size());
}

void ChartThinning::cells(int subset, std::vector<double>& x, std::vector<float>& y) const {
    x.clear();
    y.clear();
    const size_t s = size_t(m_subsets), k = size_t(std::clamp(subset, 0, m_subsets - 1));
    if (!m_thinned) {
        x = m_rawX;
        y.reserve(m_rawX.size());
        for (size_t i = 0; i < m_rawX.size(); ++i)
            y.push_back(m_rawY[i * s + k]);
        return;
    }
    const size_t places = size_t(points());
    x.reserve(places);
    y.reserve(places);
    // In time order, so that the line runs through each span's extremes as they came (a high
    // before its low goes down, not up) and the chart draws the points as they are; the strays
    // fall in where their times are.
    std::vector<size_t> strays(m_strayX.size());
    std::iota(strays.begin(), strays.end(), size_t(0));
    std::stable_sort(strays.begin(), strays.end(),
                     [&](size_t a, size_t b) { return m_strayX[a] < m_strayX[b]; });
    size_t stray = 0;
    const auto straysBefore = [&](double limit) {
        for (; stray < strays.size() && m_strayX[strays[stray]] < limit; ++stray) {
            x.push_back(m_strayX[strays[stray]]);
            y.push_back(m_strayY[strays[stray] * s + k]);
        }
    };
    for (size_t j = 0; j < size_t(m_columns); ++j) {
        const Span& p = m_spans[j * s + k];
        Extreme kept[Slots];
        size_t n = 0;
        if (p.any)
            for (const Extreme& e : {p.left, p.low, p.high, p.right})
                kept[n++] = e;
        if (p.gap) kept[n++] = {p.gapX, m_nullY};
        std::stable_sort(kept, kept + n,
                         [](const Extreme& a, const Extreme& b) { return a.x < b.x; });
        for (size_t i = 0; i < n; ++i) {
            straysBefore(kept[i].x);
            x.push_back(kept[i].x);
            y.push_back(kept[i].y);
        }
    }
    straysBefore(std::numeric_limits<double>::infinity());
    // The places no point needs come last, as X 0 (a chart leaves them out).
    x.resize(places, 0.0);
    y.resize(places, m_nullY);
}

} // namespace chart
