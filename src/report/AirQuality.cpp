#include "report/AirQuality.h"
#include "core/Reading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace report {

namespace {
using reading::NullValue; // not drawn: no sample at that point
using reading::SecondsPerDay;

// Readings at given ranks of their ascending order, in two walks and bounded memory: the first
// counts the readings by the top half of their order-keeping bits, so that the second needs to
// count exactly only the few spans where the ranks fall.
class RankedValues {
  public:
    static uint32_t key(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return (u & 0x80000000u) ? ~u : u | 0x80000000u;
    }
    void survey(float v) {
        if (m_coarse.empty()) m_coarse.assign(Spans, 0);
        ++m_coarse[key(v) >> 16];
        ++m_count;
    }
    // The ranks (from 0) the second walk is to find.
    void plan(const std::vector<uint64_t>& ranks) {
        for (uint64_t rank : ranks) {
            uint64_t before = 0;
            for (size_t span = 0; span < m_coarse.size(); ++span) {
                if (rank < before + m_coarse[span]) {
                    m_fine.try_emplace(uint32_t(span)).first->second.assign(Spans, 0);
                    break;
                }
                before += m_coarse[span];
            }
        }
    }
    void count(float v) {
        const uint32_t k = key(v);
        const auto it = m_fine.find(k >> 16);
        if (it != m_fine.end()) ++it->second[k & 0xFFFF];
    }
    uint64_t size() const { return m_count; }
    float at(uint64_t rank) const {
        uint64_t before = 0;
        for (size_t span = 0; span < m_coarse.size(); ++span) {
            if (rank >= before + m_coarse[span]) {
                before += m_coarse[span];
                continue;
            }
            const auto it = m_fine.find(uint32_t(span));
            if (it == m_fine.end()) break;
            for (size_t low = 0; low < Spans; ++low) {
                before += it->second[low];
                if (rank < before) {
                    const uint32_t k = uint32_t(span) << 16 | uint32_t(low);
                    const uint32_t u = (k & 0x80000000u) ? k & 0x7FFFFFFFu : ~k;
                    float v;
                    std::memcpy(&v, &u, 4);
                    return v;
                }
            }
            break;
        }
        return 0;
    }

  private:
    static constexpr size_t Spans = size_t(1) << 16;
    std::vector<uint64_t> m_coarse;
    std::map<uint32_t, std::vector<uint64_t>> m_fine;
    uint64_t m_count = 0;
};

// A valid reading as the figures take it (-0 is 0).
bool validReading(Quantity q, float& v) {
    if (classify(q, v) != Reading::Valid) return false;
    v += 0.0f;
    return true;
}

struct QuantityCount {
    QuantityFigures f;
    double sum = 0;
    RankedValues ranked;

    void take(Quantity q, float v, double t) {
        switch (classify(q, v)) {
        case Reading::OverRange:
            ++f.overRange;
            return;
        case Reading::NoReading:
            ++f.noReading;
            return;
        case Reading::Missing:
            ++f.missing;
            return;
        case Reading::Valid:
            break;
        }
        v += 0.0f;
        if (f.readings == 0 || v < f.minimum) {
            f.minimum = v;
            f.minimumTime = t;
        }
        if (f.readings == 0 || v > f.maximum) {
            f.maximum = v;
            f.maximumTime = t;
        }
        sum += v;
        ++f.readings;
        ranked.count(v);
    }
    // The median (the middle reading, or the mean of the two middle ones) and the nearest-rank
    // 95th percentile.
    std::vector<uint64_t> ranks() const {
        const uint64_t n = ranked.size();
        if (n == 0) return {};
        const uint64_t p95 = uint64_t(std::ceil(0.95 * double(n)));
        return {(n - 1) / 2, n / 2, std::max<uint64_t>(p95, 1) - 1};
    }
    QuantityFigures finish() {
        if (f.readings == 0) return f;
        f.mean = sum / double(f.readings);
        const std::vector<uint64_t> r = ranks();
        f.median = (double(ranked.at(r[0])) + double(ranked.at(r[1]))) / 2.0;
        f.percentile95 = ranked.at(r[2]);
        return f;
    }
};
} // namespace

Reading classify(Quantity q, float v) {
    const reading::Quantity of = q == Co2  ? reading::Quantity::Co2
                                 : q == Rh ? reading::Quantity::Rh
                                           : reading::Quantity::Temperature;
    switch (reading::chartMark(of, v)) {
    case reading::Mark::None:
        return Reading::Valid;
    case reading::Mark::Over:
    case reading::Mark::Under: // under range is beyond the range as well
        return Reading::OverRange;
    case reading::Mark::NoReading:
        return Reading::NoReading;
    case reading::Mark::Missing:
        return Reading::Missing;
    }
    return Reading::Missing;
}

void ReadingSpans::add(double time) {
    m_times.push_back(time);
}

// In whole milliseconds: what the date-times hold, without the rounding of their difference.
double ReadingSpans::step(size_t k) const {
    return std::round((m_times[k + 1] - m_times[k]) * SecondsPerDay * 1000) / 1000;
}

// The run's interval of reading `index` (asked in order); 0 when no run gives one.
double ReadingSpans::runAt(size_t index) {
    while (m_nextRun < m_runs.size() && m_runs[m_nextRun].first <= index)
        m_runSeconds = m_runs[m_nextRun++].seconds;
    return m_runSeconds;
}

ReadingSpan ReadingSpans::next() {
    const double known = runAt(m_index);
    ReadingSpan r;
    if (m_times.size() < 2) {
        r.seconds = known > 0 ? known : m_own;
    } else {
        const double s = step(0);
        const double own = known > 0                           ? known
                           : m_own > 0                         ? m_own
                           : m_times.size() > 2 && step(1) > 0 ? step(1)
                                                               : s;
        // Three steps alike: the readings keep a new interval, nothing is missing.
        const auto alike = [&](double a) { return std::abs(a - s) <= 0.1 * s; };
        const bool newInterval =
            known <= 0 && m_times.size() >= 4 && alike(step(1)) && alike(step(2));
        if (!(s > 0)) {
            r.gapAfter = true;
        } else if (s <= GapFactor * own + 1e-6 || newInterval) {
            r.seconds = s;
            m_own = s;
        } else {
            r.seconds = own;
            r.gapAfter = true;
            m_own = own;
        }
    }
    m_times.pop_front();
    ++m_index;
    return r;
}

void TypicalInterval::add(double time) {
    if (m_any) {
        const double d = (time - m_last) * SecondsPerDay;
        if (d > 1e-6) {
            // Rounding keeps the order, so the middle of the rounded steps is the middle step
            // rounded.
            const double r = std::round(std::min(d, 1e15));
            if (r < double(Dense)) {
                if (m_dense.empty()) m_dense.assign(Dense, 0);
                ++m_dense[size_t(r)];
            } else {
                ++m_longer[int64_t(r)];
            }
            ++m_steps;
        }
    }
    m_last = time;
    m_any = true;
}

double TypicalInterval::seconds() const {
    if (m_steps == 0) return 0;
    const uint64_t middle = m_steps / 2; // as nth_element at size / 2
    uint64_t before = 0;
    for (size_t r = 0; r < m_dense.size(); ++r) {
        before += m_dense[r];
        if (middle < before) return std::max(1.0, double(r));
    }
    for (const auto& [r, n] : m_longer) {
        before += n;
        if (middle < before) return std::max(1.0, double(r));
    }
    return 0;
}

double typicalIntervalSeconds(std::span<const double> times) {
    TypicalInterval typical;
    for (double t : times)
        typical.add(t);
    return typical.seconds();
}

namespace {
// The first walk: how many samples, their spacing (when no runs give it), the period, and
// where the middle readings of each quantity lie.
core::Result<void> surveySamples(const SampleWalk& walk, std::span<const IntervalRun> runs,
                                 Figures& f, std::array<QuantityCount, 3>& quantities) {
    TypicalInterval typical;
    bool anySample = false;
    const core::Result<void> walked = walk([&](double t, float co2, float rh, float temperature) {
        ++f.samples;
        if (runs.empty()) typical.add(t);
        if (!anySample || t < f.first) f.first = t;
        if (!anySample || t > f.last) f.last = t;
        anySample = true;
        const float values[3] = {co2, rh, temperature};
        for (Quantity q : {Co2, Rh, Temperature}) {
            float v = values[q];
            if (validReading(q, v)) quantities[q].ranked.survey(v);
        }
    });
    if (!walked) return walked;
    f.typicalInterval = typical.seconds();
    for (QuantityCount& q : quantities)
        q.ranked.plan(q.ranks());
    return {};
}

// The second walk's count of the samples the first one found: each quantity's readings, the
// breaks in time, the stretches above each level and the days.
class FigureCount {
  public:
    FigureCount(Figures& f, std::array<QuantityCount, 3>& quantities,
                std::span<const double> levels, std::span<const IntervalRun> runs,
                const std::function<void(const SampleStep&)>& each)
        : m_f(f), m_quantities(quantities), m_levels(levels), m_each(each), m_spans(runs),
          m_samples(f.samples), m_current(levels.size()) {
        m_f.levels.resize(levels.size());
        for (size_t k = 0; k < levels.size(); ++k)
            m_f.levels[k].level = levels[k];
    }

    void take(double t, float co2, float rh, float temperature) {
        if (m_taken >= m_samples) return; // a source that grew between the walks
        ++m_taken;
        m_spans.add(t);
        m_waiting.push_back({t, co2, rh, temperature, false});
        while (m_spans.ready())
            count(m_spans.next());
    }

    // The figures of what was taken; a sample the source lost between the walks is missing.
    void finish() {
        m_spans.end();
        while (m_spans.ready())
            count(m_spans.next());
        for (QuantityCount& q : m_quantities)
            q.f.missing += int(m_samples - m_taken);
        for (Quantity q : {Co2, Rh, Temperature})
            m_f.quantities[q] = m_quantities[q].finish();
        for (LevelFigures& l : m_f.levels)
            l.share = m_f.recordedSeconds > 0 ? l.secondsAbove / m_f.recordedSeconds : 0;
        for (const auto& [date, d] : m_days) {
            DayFigures out;
            out.day = date;
            out.readings = d.readings;
            out.mean = d.readings ? d.sum / d.readings : 0;
            out.maximum = d.maximum;
            out.maximumTime = d.maximumTime;
            out.secondsAbove = d.above;
            out.recordedSeconds = d.recorded;
            m_f.days.push_back(out);
        }
    }

  private:
    struct Stretch {
        double seconds = 0;
        double from = 0, to = 0;
    };
    struct Day {
        int readings = 0;
        double sum = 0, maximum = 0, maximumTime = 0, above = 0, recorded = 0;
    };

    // The earliest sample waiting, now that the time it counts for is known.
    void count(const ReadingSpan& span) {
        SampleStep x = m_waiting.front();
        m_waiting.pop_front();
        x.breakBefore = m_gapBefore;
        m_gapBefore = span.gapAfter;
        if (x.breakBefore) {
            ++m_f.gaps;
            for (Stretch& c : m_current)
                c = {};
        }
        if (!span.gapAfter && span.seconds > 0) {
            if (m_f.shortestInterval == 0 || span.seconds < m_f.shortestInterval)
                m_f.shortestInterval = span.seconds;
            m_f.longestInterval = std::max(m_f.longestInterval, span.seconds);
        }
        const double t = x.time;
        m_quantities[Co2].take(Co2, x.co2, t);
        m_quantities[Rh].take(Rh, x.rh, t);
        m_quantities[Temperature].take(Temperature, x.temperature, t);
        if (m_each) m_each(x);
        Day& day = m_days[int(std::clamp(std::floor(t), -1e6, 1e7))];
        const bool valid = classify(Co2, x.co2) == Reading::Valid;
        if (valid) countValid(day, t, x.co2, span.seconds);
        countLevels(day, t, valid ? std::optional<float>(x.co2) : std::nullopt, span.seconds);
    }

    void countValid(Day& day, double t, float v, double interval) {
        m_f.recordedSeconds += interval;
        day.recorded += interval;
        if (day.readings == 0 || v > day.maximum) {
            day.maximum = v;
            day.maximumTime = t;
        }
        ++day.readings;
        day.sum += v;
    }

    // A valid CO2 reading above a level lengthens its stretch; anything else ends it.
    void countLevels(Day& day, double t, std::optional<float> v, double interval) {
        for (size_t k = 0; k < m_levels.size(); ++k) {
            Stretch& c = m_current[k];
            if (!v || !(*v > m_levels[k])) {
                c = {};
                continue;
            }
            LevelFigures& level = m_f.levels[k];
            level.secondsAbove += interval;
            if (k == 0) day.above += interval;
            if (c.seconds == 0) c.from = t;
            c.seconds += interval;
            c.to = t + interval / SecondsPerDay; // the stretch ends when its last reading does
            if (c.seconds > level.longestSeconds) {
                level.longestSeconds = c.seconds;
                level.longestFrom = c.from;
                level.longestTo = c.to;
            }
        }
    }

    Figures& m_f;
    std::array<QuantityCount, 3>& m_quantities;
    std::span<const double> m_levels;
    const std::function<void(const SampleStep&)>& m_each;
    ReadingSpans m_spans;
    std::deque<SampleStep> m_waiting; // taken, and not yet counted
    bool m_gapBefore = false;
    size_t m_samples = 0, m_taken = 0;
    std::vector<Stretch> m_current;
    std::map<int, Day> m_days;
};
} // namespace

core::Result<Figures> computeFigures(const SampleWalk& walk, std::span<const double> levels,
                                     std::span<const IntervalRun> runs,
                                     const std::function<void(const SampleStep&)>& each) {
    Figures f;
    std::array<QuantityCount, 3> quantities;
    if (core::Result<void> surveyed = surveySamples(walk, runs, f, quantities); !surveyed)
        return surveyed.error();
    FigureCount count(f, quantities, levels, runs, each);
    const core::Result<void> counted = walk([&](double t, float co2, float rh, float temperature) {
        count.take(t, co2, rh, temperature);
    });
    if (!counted) return counted.error();
    count.finish();
    return f;
}

SampleWalk walkOf(const Series& s) {
    return [&s](const SampleVisitor& visit) -> core::Result<void> {
        // A quantity with fewer values than times has none for the rest.
        const auto value = [](const std::vector<float>& v, size_t i) {
            return i < v.size() ? v[i] : NullValue;
        };
        for (size_t i = 0; i < s.size(); ++i)
            visit(s.time[i], value(s.co2, i), value(s.rh, i), value(s.temperature, i));
        return {};
    };
}

Figures computeFigures(const Series& s, std::span<const double> levels) {
    return *computeFigures(walkOf(s), levels, s.intervals, nullptr);
}

} // namespace report
