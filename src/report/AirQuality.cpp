#include "report/AirQuality.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {
constexpr float NullValue = 99999.0f; // not drawn: no sample at that point
constexpr float OverRangeMark = 90000.0f;
constexpr double SecondsPerDay = 86400.0;
constexpr double GapFactor = 1.5;

// The interval of each sample in turn, from the runs or the typical spacing.
class Intervals {
  public:
    Intervals(const Series& s) : m_runs(s.intervals) {
        if (m_runs.empty()) m_typical = typicalIntervalSeconds(s.time);
    }
    double at(size_t i) {
        if (m_runs.empty()) return m_typical;
        while (m_next < m_runs.size() && m_runs[m_next].first <= i)
            m_current = m_runs[m_next++].seconds;
        return m_current;
    }

  private:
    const std::vector<IntervalRun>& m_runs;
    double m_typical = 0;
    double m_current = 0;
    size_t m_next = 0;
};

double medianOfSorted(const std::vector<float>& v) {
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2.0;
}

QuantityFigures quantityFigures(Quantity q, const Series& s) {
    QuantityFigures f;
    const std::vector<float>& values = s.values(q);
    std::vector<float> valid;
    valid.reserve(values.size());
    double sum = 0;
    for (size_t i = 0; i < values.size() && i < s.size(); ++i) {
        const float v = values[i];
        switch (classify(q, v)) {
        case Reading::OverRange:
            ++f.overRange;
            continue;
        case Reading::NoReading:
            ++f.noReading;
            continue;
        case Reading::Missing:
            ++f.missing;
            continue;
        case Reading::Valid:
            break;
        }
        if (valid.empty() || v < f.minimum) {
            f.minimum = v;
            f.minimumTime = s.time[i];
        }
        if (valid.empty() || v > f.maximum) {
            f.maximum = v;
            f.maximumTime = s.time[i];
        }
        sum += v;
        valid.push_back(v);
    }
    // Samples the quantity has no value for at all.
    if (values.size() < s.size()) f.missing += int(s.size() - values.size());
    f.readings = int(valid.size());
    if (valid.empty()) return f;
    f.mean = sum / double(valid.size());
    std::sort(valid.begin(), valid.end());
    f.median = medianOfSorted(valid);
    const size_t rank = size_t(std::ceil(0.95 * double(valid.size())));
    f.percentile95 = valid[std::max<size_t>(rank, 1) - 1];
    return f;
}
} // namespace

Reading classify(Quantity q, float v) {
    if (std::isnan(v) || v == NullValue) return Reading::Missing;
    if (v == OverRangeMark || v == -NullValue) return Reading::OverRange;
    switch (q) {
    case Co2:
        if (v > 40000 || v < 0) return Reading::OverRange;
        break;
    case Rh:
        if (v > 6553.4f) return Reading::NoReading;
        if (v > 100 || v < 0) return Reading::OverRange;
        break;
    case Temperature:
        if (v > 6553.4f) return Reading::NoReading;
        if (v > 140 || v < -20) return Reading::OverRange;
        break;
    }
    return Reading::Valid;
}

double typicalIntervalSeconds(std::span<const double> times) {
    std::vector<double> steps;
    steps.reserve(times.size());
    for (size_t i = 1; i < times.size(); ++i) {
        const double d = (times[i] - times[i - 1]) * SecondsPerDay;
        if (d > 1e-6) steps.push_back(d);
    }
    if (steps.empty()) return 0;
    const auto middle = steps.begin() + ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return std::max(1.0, std::round(*middle));
}

Figures computeFigures(const Series& s, std::span<const double> levels) {
    Figures f;
    const size_t n = s.size();
    f.samples = n;
    if (n > 0) {
        const auto [lo, hi] = std::minmax_element(s.time.begin(), s.time.end());
        f.first = *lo;
        f.last = *hi;
    }
    for (Quantity q : {Co2, Rh, Temperature})
        f.quantities[q] = quantityFigures(q, s);

    struct Stretch {
        double seconds = 0;
        double from = 0, to = 0;
    };
    std::vector<Stretch> current(levels.size());
    f.levels.resize(levels.size());
    for (size_t k = 0; k < levels.size(); ++k)
        f.levels[k].level = levels[k];

    struct Day {
        int readings = 0;
        double sum = 0, maximum = 0, maximumTime = 0, above = 0, recorded = 0;
    };
    std::map<int, Day> days;

    Intervals intervals(s);
    double previousInterval = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = s.time[i];
        const double interval = intervals.at(i);
        if (i > 0) {
            const double step = (t - s.time[i - 1]) * SecondsPerDay;
            if (step <= 0 || step > GapFactor * previousInterval + 1e-6) {
                ++f.gaps;
                for (Stretch& c : current)
                    c = {};
            }
        }
        previousInterval = interval;

        Day& day = days[int(std::clamp(std::floor(t), -1e6, 1e7))];
        const float v = i < s.co2.size() ? s.co2[i] : NullValue;
        const bool valid = classify(Co2, v) == Reading::Valid;
        if (valid) {
            f.recordedSeconds += interval;
            day.recorded += interval;
            if (day.readings == 0 || v > day.maximum) {
                day.maximum = v;
                day.maximumTime = t;
            }
            ++day.readings;
            day.sum += v;
        }
        for (size_t k = 0; k < levels.size(); ++k) {
            Stretch& c = current[k];
            if (!valid || !(v > levels[k])) {
                c = {};
                continue;
            }
            f.levels[k].secondsAbove += interval;
            if (k == 0) day.above += interval;
            if (c.seconds == 0) c.from = t;
            c.seconds += interval;
            c.to = t + interval / SecondsPerDay; // the stretch ends when its last reading does
            if (c.seconds > f.levels[k].longestSeconds) {
                f.levels[k].longestSeconds = c.seconds;
                f.levels[k].longestFrom = c.from;
                f.levels[k].longestTo = c.to;
            }
        }
    }
    for (LevelFigures& l : f.levels)
        l.share = f.recordedSeconds > 0 ? l.secondsAbove / f.recordedSeconds : 0;
    for (const auto& [date, d] : days) {
        DayFigures out;
        out.day = date;
        out.readings = d.readings;
        out.mean = d.readings ? d.sum / d.readings : 0;
        out.maximum = d.maximum;
        out.maximumTime = d.maximumTime;
        out.secondsAbove = d.above;
        out.recordedSeconds = d.recorded;
        f.days.push_back(out);
    }
    return f;
}

} // namespace report
