#pragma once
// The points of a chart thinned for drawing, so that a chart of any number of points is made
// in bounded memory and still shows every extreme and every gap.
//
// Up to rawLimit points every point is kept as it is. Past that, X is cut in `columns` equal
// spans over the points seen (the spans widen, two into one, as points come beyond them); of
// each span and subset only the leftmost, the lowest, the highest and the rightmost point are
// kept, and one point with the null Y where the span holds a gap. Drawn with a span no wider
// than a pixel, the kept points draw what all of them would: the line of a pixel column runs
// between the lowest and highest value in it, and enters and leaves it where it did.
//
// A point far beyond the spans (a stray date) is kept as it is rather than widening the spans
// for everything else; only when there are many such points do the spans take them in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chart {

class ChartThinning {
  public:
    ChartThinning(int subsets, int columns, size_t rawLimit, float nullY);

    // One point of each subset at X; ys holds one Y per subset (the null Y: a gap). A point
    // with X 0 (which a chart does not draw) stays among the points kept as they are, and is
    // left out of a thinning.
    void add(double x, std::span<const float> ys);

    // Points given, and whether they were thinned.
    uint64_t given() const { return m_given; }
    bool thinned() const { return m_thinned; }
    // The kept points as chart cells: the same number for every subset, X and Y of each. Once
    // thinned, they come in time order (each span's extremes in the order they came, strays
    // where their times fall), and points with X 0 fill the places no point needs after them
    // (a chart leaves them out), so a chart draws them as they are.
    int points() const;
    void cells(int subset, std::vector<double>& x, std::vector<float>& y) const;

  private:
    struct Extreme {
        double x = 0;
        float y = 0;
    };
    struct Span {
        Extreme left, low, high, right;
        double gapX = 0;
        bool any = false, gap = false;
    };
    static constexpr int Slots = 5;   // left, low, high, right, gap
    static constexpr int64_t Far = 8; // spans' widths away from them that still widen them
    static constexpr size_t MostStray = 4096;

    void toSpans();
    bool place(double x, std::span<const float> ys);
    void widen(double x);
    void merge(Span& into, const Span& from) const;
    int64_t spanIndex(double x) const;
    size_t usedSpans() const;

    int m_subsets;
    int m_columns;
    size_t m_rawLimit;
    float m_nullY;
    uint64_t m_given = 0;
    bool m_thinned = false;
    std::vector<double> m_rawX;
    std::vector<float> m_rawY; // subset after subset of each point
    double m_x0 = 0, m_width = 1;
    std::vector<Span> m_spans; // span after span, each with one entry per subset
    std::vector<double> m_strayX;
    std::vector<float> m_strayY;
};

} // namespace chart
