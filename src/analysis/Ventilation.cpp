#include "analysis/Ventilation.h"

#include "analysis/StudentT.h"
#include "core/Reading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace analysis {

namespace {
constexpr double HoursPerDay = 24;
using reading::SecondsPerDay;
// A break in time: the next sample comes more than this many intervals later (or not later).
constexpr double BreakIntervals = 1.5;
// Steady stretches: windows of an hour and 10 intervals at least whose quarters' means lie
// within this share of their excess of one another.
constexpr double SteadyWindowSeconds = 3600;
constexpr int SteadyWindowIntervals = 10;
constexpr double SteadySpread = 0.05;

// Two steps between readings are alike when neither is more than this many times the other.
constexpr double AlikeSteps = 1.5;

bool alike(double a, double b) {
    return a > 0 && b > 0 && a <= AlikeSteps * b && b <= AlikeSteps * a;
}

// Told nothing, each reading's interval is that of the run of alike steps it was read in: the
// step before it, or, where that step is one of a kind (a gap, or the first reading), the step
// after it. So a range whose meter changed its interval keeps each stretch's own, and a gap is
// not taken for anybody's interval.
std::vector<double> inferredIntervals(std::span<const double> time) {
    const size_t n = time.size();
    const auto step = [&](size_t i) { return (time[i] - time[i - 1]) * SecondsPerDay; };
    // First the interval of the run each step belongs to, by the reading it leads to; 0 for a
    // step of its own kind.
    std::vector<double> out(n, 0), sample;
    size_t from = 1;
    for (size_t i = 1; i <= n; ++i) {
        if (i < n && i > from && alike(step(i), step(i - 1))) continue;
        // Steps from..i-1 are one run: two or more of them make an interval, their median
        // (of a thousand of them at most, spread over the run).
        if (i - from >= 2) {
            sample.clear();
            for (size_t k = from; k < i; k += (i - from) / 1000 + 1)
                sample.push_back(step(k));
            const auto mid = sample.begin() + ptrdiff_t(sample.size() / 2);
            std::nth_element(sample.begin(), mid, sample.end());
            std::fill(out.begin() + ptrdiff_t(from), out.begin() + ptrdiff_t(i), *mid);
        }
        from = i;
    }
    std::optional<double> typical;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && out[i] > 0) continue;
        if (i + 1 < n && out[i + 1] > 0) {
            out[i] = out[i + 1];
            continue;
        }
        if (!typical) typical = typicalSpacingSeconds(time);
        out[i] = *typical;
    }
    return out;
}

// The sample spacing in force at each sample, in seconds, and where a told run begins.
std::vector<double> intervalsOf(const Co2Series& s, size_t n, std::vector<bool>& runStarts) {
    runStarts.assign(n, false);
    if (s.intervals.empty()) return inferredIntervals(s.time.first(n));
    std::vector<double> out(n, 0);
    size_t run = 0;
    double seconds = s.intervals.front().seconds;
    for (size_t i = 0; i < n; ++i) {
        while (run < s.intervals.size() && s.intervals[run].first <= i) {
            seconds = s.intervals[run++].seconds;
            runStarts[i] = true;
        }
        out[i] = seconds;
    }
    return out;
}

// Running sums for least-squares lines.
struct Sums {
    double x = 0, xx = 0, y = 0, xy = 0, yy = 0;
    void add(double px, double py) {
        x += px;
        xx += px * px;
        y += py;
        xy += px * py;
        yy += py * py;
    }
    Sums operator-(const Sums& o) const {
        return {x - o.x, xx - o.xx, y - o.y, xy - o.xy, yy - o.yy};
    }
};

// The linear interpolation between ranks of sorted values, at p (0..1).
double quantileSorted(const std::vector<double>& v, double p) {
    const double at = p * double(v.size() - 1);
    const size_t lo = size_t(std::floor(at));
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// Student's t at 97.5 % for a number of degrees of freedom, worked out once for each.
double t975(size_t df) {
    constexpr size_t Kept = 4096;
    thread_local std::vector<double> known(Kept, 0.0);
    if (df >= Kept) return studentTQuantile(0.975, double(df));
    if (known[df] == 0) known[df] = studentTQuantile(0.975, double(df));
    return known[df];
}

class Analysis {
  public:
    Analysis(const Co2Series& s, const VentilationOptions& o, VentilationResult& r)
        : m_s(s), m_o(o), m_r(r), m_n(std::min(s.time.size(), s.ppm.size())) {}

    void run() {
        m_r.options = m_o;
        m_r.samples = m_n;
        if (m_n > 0) {
            m_r.first = m_s.time[0];
            m_r.last = m_s.time[m_n - 1];
        }
        m_interval = intervalsOf(m_s, m_n, m_runStarts);
        findOutdoor();
        m_out = m_r.outdoorPpm;
        // Segments: usable readings without a break in time between them.
        std::vector<std::pair<size_t, size_t>> segments;
        size_t a = 0;
        while (a < m_n) {
            if (!usableCo2(m_s.ppm[a])) {
                ++a;
                continue;
            }
            size_t b = a + 1;
            while (b < m_n && usableCo2(m_s.ppm[b]) && !breakBefore(b))
                ++b;
            segments.emplace_back(a, b);
            a = b;
        }
        for (const auto& [from, to] : segments)
            findDecays(from, to);
        // The steady state is judged with the rate the decays tell.
        m_lambda = medianAcceptedLambda();
        for (const auto& [from, to] : segments)
            findSteady(from, to);
        rebreathed();
        summarise();
    }

  private:
    double ppm(size_t i) const { return double(m_s.ppm[i]); }
    double excess(size_t i) const { return ppm(i) - m_out; }

    std::optional<double> medianAcceptedLambda() const {
        std::vector<double> lambdas;
        for (const Decay& d : m_r.decays)
            if (d.accepted()) lambdas.push_back(d.fit.lambdaPerHour);
        if (lambdas.empty()) return std::nullopt;
        std::sort(lambdas.begin(), lambdas.end());
        return quantileSorted(lambdas, 0.5);
    }

    // A break: a jump in time, a new data set, or a new interval (another recording).
    bool breakBefore(size_t i) const {
        const double step = (m_s.time[i] - m_s.time[i - 1]) * SecondsPerDay;
        return !(step > 0) || step > BreakIntervals * m_interval[i] + 1e-6 || m_runStarts[i] ||
               !alike(m_interval[i], m_interval[i - 1]);
    }

    void findOutdoor() {
        std::vector<float> usable;
        usable.reserve(m_n);
        for (size_t i = 0; i < m_n; ++i)
            if (usableCo2(m_s.ppm[i])) usable.push_back(m_s.ppm[i]);
        m_r.usable = usable.size();
        if (!usable.empty()) m_r.highestPpm = *std::max_element(usable.begin(), usable.end());
        if (m_o.outdoorPpm) {
            m_r.outdoorPpm = *m_o.outdoorPpm;
            m_r.outdoorSource = m_o.outdoorGiven ? OutdoorSource::Given : OutdoorSource::Default;
            return;
        }
        m_r.outdoorSource = OutdoorSource::Estimated;
        m_r.outdoorPpm = usable.empty() ? core::DefaultOutdoorPpm
                                        : percentileNearestRank(usable, OutdoorPercentile);
    }

    // The mean of a reading and the two on either side of it within [a, b).
    double around(size_t i, size_t a, size_t b) const {
        const size_t lo = i >= a + 2 ? i - 2 : a, hi = std::min(i + 2, b - 1);
        double sum = 0;
        for (size_t k = lo; k <= hi; ++k)
            sum += ppm(k);
        return sum / double(hi - lo + 1);
    }

    // The mean of a reading and its neighbours within [a, b).
    double smoothed(size_t i, size_t a, size_t b) const {
        const size_t lo = i > a ? i - 1 : i, hi = std::min(i + 1, b - 1);
        double sum = 0;
        for (size_t k = lo; k <= hi; ++k)
            sum += ppm(k);
        return sum / double(hi - lo + 1);
    }

    void findDecays(size_t a, size_t b) {
        const size_t minPoints = size_t(std::max(m_o.minSamples, 3));
        size_t i = a;
        while (i < b) {
            if (smoothed(i, a, b) - m_out < m_o.endExcessPpm) {
                ++i;
                continue;
            }
            // The run: on until the readings around one rise above the lowest such mean by
            // more than the tolerance, or a reading lies well below the end level. Where the
            // readings, averaged in threes, first fall below the end level is where the decay
            // ends at first; the fit then tells where it really does (see fitRun).
            double lowestPpm = ppm(i), lowestLevel = around(i, a, b);
            size_t lowest = i, j = i + 1, below = b;
            bool rose = false;
            for (; j < b; ++j) {
                if (below == b && smoothed(j, a, b) - m_out < m_o.endExcessPpm) below = j;
                if (excess(j) < m_o.endExcessPpm / 2) break;
                // A rise lasts: one reading's noise, however far out, is none.
                const double level = around(j, a, b);
                if (level > lowestLevel + riseTolerancePpm(lowestLevel)) {
                    rose = true;
                    break;
                }
                lowestLevel = std::min(lowestLevel, level);
                if (ppm(j) <= lowestPpm) {
                    lowestPpm = ppm(j);
                    lowest = j;
                }
            }
            const size_t reach = rose ? lowest : j - 1;
            const size_t last = std::min(reach, below - 1);
            if (last + 1 >= i + minPoints) {
                const auto [first, top] = emptied(i, last, minPoints);
                // A run that falls no further than the noise reaches is no decay: a plateau.
                if (top - m_out >= m_o.minStartExcessPpm &&
                    top - levelAfter(last, a) > riseTolerancePpm(top))
                    fitRun(first, last, reach);
            }
            i = j;
        }
    }

    // The level a run falls to: the mean of its last reading and the two before it.
    double levelAfter(size_t last, size_t a) const {
        const size_t from = last >= a + 2 ? last - 2 : a;
        double sum = 0;
        for (size_t k = from; k <= last; ++k)
            sum += ppm(k);
        return sum / double(last - from + 1);
    }

    // Where the room empties: the reading k that best splits i..last, by least squares, into
    // the line of ln(C - C_out) before it (the occupied level, level or rising) and a line from
    // that point on (the fall); and the level there, on the line. The highest reading is no
    // guide: on a plateau it is where the noise was highest.
    struct Emptied {
        size_t first = 0;
        double levelPpm = 0;
    };
    Emptied emptied(size_t i, size_t last, size_t minPoints) {
        const size_t n = last - i + 1;
        const auto hours = [&](size_t k) { return (m_s.time[i + k] - m_s.time[i]) * HoursPerDay; };
        const auto lnExcess = [&](size_t k) { return std::log(std::max(excess(i + k), 1.0)); };
        Sums all, before; // of the whole run; of its readings before k
        for (size_t k = 0; k < n; ++k)
            all.add(hours(k), lnExcess(k));
        const double count = double(n), meanY = all.y / count;
        const double sxx = all.xx - all.x * all.x / count, sxy = all.xy - all.x * all.y / count;
        const double syy = all.yy - all.y * all.y / count;
        // One line throughout: the room was empty from the run's start.
        Emptied best{i, m_out + std::exp(meanY - (sxx > 0 ? sxy / sxx : 0) * all.x / count)};
        double bestSse = syy - (sxx > 0 ? sxy * sxy / sxx : 0);
        for (size_t k = 1; k + minPoints <= n; ++k) {
            before.add(hours(k - 1), lnExcess(k - 1));
            // y = c + s x + d z, z the hours since reading k (0 before it).
            const Sums after = all - before;
            const double xk = hours(k), m = double(n - k);
            const double z = after.x - m * xk, zz = after.xx - 2 * xk * after.x + m * xk * xk;
            const double xz = after.xx - xk * after.x, zy = after.xy - xk * after.y;
            const double szz = zz - z * z / count, sxz = xz - all.x * z / count;
            const double szy = zy - z * all.y / count;
            if (!(szz > 0)) continue;
            // The occupied level does not fall: where the best line before k would, it is
            // held level (the least squares with s = 0).
            const double det = sxx * szz - sxz * sxz;
            const bool rising = det > 1e-12 * sxx * szz && szz * sxy - sxz * szy >= 0;
            const double slope = rising ? (szz * sxy - sxz * szy) / det : 0;
            const double fall = rising ? (sxx * szy - sxz * sxy) / det : szy / szz;
            const double sse = syy - slope * sxy - fall * szy;
            if (sse < bestSse - 1e-12) {
                bestSse = sse;
                const double atK = meanY + slope * (xk - all.x / count) - fall * z / count;
                best = {i + k, m_out + std::exp(atK)};
            }
        }
        return best;
    }

    std::optional<DecayFit> fitPoints(size_t first, size_t last) {
        const size_t n = last - first + 1;
        m_times.resize(n);
        m_values.resize(n);
        for (size_t k = 0; k < n; ++k) {
            m_times[k] = m_s.time[first + k];
            m_values[k] = ppm(first + k);
        }
        return fitDecay(m_times, m_values, m_out);
    }

    // Fits readings first..last, then moves the end to where the fitted CO2 falls below the
    // end level (not beyond `reach`) and fits again, until the end stays. Ending on the line
    // rather than on the first low reading keeps the readings' own noise from choosing the
    // end, which would leave the last ones high and the decay too slow.
    void fitRun(size_t first, size_t last, size_t reach) {
        const size_t minPoints = size_t(std::max(m_o.minSamples, 3));
        std::optional<DecayFit> fit = fitPoints(first, last);
        for (int round = 0; round < 4 && fit && fit->lambdaPerHour > 0; ++round) {
            const double endTime = fit->t0 + (fit->intercept - std::log(m_o.endExcessPpm)) /
                                                 fit->lambdaPerHour / HoursPerDay;
            size_t end = last;
            while (end < reach && m_s.time[end + 1] <= endTime)
                ++end;
            while (end > first && m_s.time[end] > endTime)
                --end;
            if (end == last || end - first + 1 < minPoints) break;
            std::optional<DecayFit> again = fitPoints(first, end);
            if (!again) break;
            fit = again;
            last = end;
        }
        if (!fit) return;
        Decay d;
        d.first = first;
        d.last = last;
        d.start = m_s.time[first];
        d.end = m_s.time[last];
        d.c0Ppm = ppm(first);
        d.lastPpm = ppm(last);
        d.fit = *fit;
        d.rejection = !(fit->lambdaPerHour > 0) ? Rejection::NotFalling
                      : fit->r2 < MinR2         ? Rejection::LowR2
                                                : Rejection::None;
        if (m_o.volumeM3) d.flowM3h = fit->lambdaPerHour * *m_o.volumeM3;
        m_r.decays.push_back(d);
    }

    // Windows of an hour (and 10 intervals) at least, each compared with its quarters; the
    // steady ones, overlapping, make a stretch, which counts once its level has settled.
    void findSteady(size_t a, size_t b) {
        const size_t n = b - a;
        if (n < 4) return;
        fillSteadySums(a, b);
        const auto mean = [&](size_t from, size_t to) { // [from, to) from a
            return (m_sum[to] - m_sum[from]) / double(to - from);
        };
        bool open = false;
        size_t stretchFirst = 0, stretchLast = 0;
        size_t j = 0;
        for (size_t i = 0; i < n; ++i) {
            j = std::max(j, i);
            while (j < n && m_s.time[a + j] - m_s.time[a + i] < windowDays(a + i) - 1e-9)
                ++j;
            if (j >= n) break;
            // The window [i, j], every reading in it occupied and none of it in a decay.
            const size_t count = j - i + 1;
            bool steady = m_below[j + 1] == m_below[i] && count >= 4;
            if (steady) {
                // The means of its four quarters lie close together: neither a trend nor a
                // rise and fall within the window.
                const size_t q = count / 4;
                const double quarters[] = {mean(i, i + q), mean(i + q, i + 2 * q),
                                           mean(i + 2 * q, i + 3 * q), mean(j + 1 - q, j + 1)};
                const auto [lo, hi] = std::minmax_element(std::begin(quarters), std::end(quarters));
                steady = *hi - *lo <= SteadySpread * (mean(i, j + 1) - m_out);
            }
            if (!steady) continue;
            if (open && i <= stretchLast) {
                stretchLast = std::max(stretchLast, j);
            } else {
                if (open) settle(a, stretchFirst, stretchLast);
                open = true;
                stretchFirst = i;
                stretchLast = j;
            }
        }
        if (open) settle(a, stretchFirst, stretchLast);
    }

    // The width of a steady window from reading i on, in days.
    double windowDays(size_t i) const {
        return std::max(SteadyWindowSeconds, SteadyWindowIntervals * m_interval[i]) / SecondsPerDay;
    }

    // Prefix sums over the segment [a, b): its readings, and the readings that cannot be
    // steady (unoccupied, or part of a decay).
    void fillSteadySums(size_t a, size_t b) {
        const size_t n = b - a;
        std::vector<bool> decaying(n, false);
        for (const Decay& d : m_r.decays)
            for (size_t k = std::max(d.first, a); k <= d.last && k < b; ++k)
                decaying[k - a] = true;
        m_sum.assign(n + 1, 0);
        m_below.assign(n + 1, 0);
        for (size_t k = 0; k < n; ++k) {
            m_sum[k + 1] = m_sum[k] + ppm(a + k);
            const bool out = excess(a + k) < m_o.endExcessPpm || decaying[k];
            m_below[k + 1] = m_below[k] + (out ? 1 : 0);
        }
    }

    // Whether readings `hours` long, whose sums over time in hours are `s`, have levelled off.
    // Their line, even at the far end of its 95 % interval (the slope's standard error, from
    // the noise about the line, times Student's t), moves the level across them by less than
    // 5 % of the excess; and where the decays tell the air change rate, the level the CO2 is
    // still heading for (its rise per hour over lambda, in a well-mixed room) lies within 5 %
    // of it too. A slow rise toward a level not yet reached fails, and so does a stretch too
    // short or too noisy to tell.
    bool settled(const Sums& s, double count, double hours) const {
        const double sxx = s.xx - s.x * s.x / count, sxy = s.xy - s.x * s.y / count;
        const double syy = s.yy - s.y * s.y / count;
        if (!(sxx > 0) || count < 4) return false;
        const double slope = sxy / sxx;
        const double se = std::sqrt(std::max(syy - slope * sxy, 0.0) / (count - 2) / sxx);
        const double steepest = std::fabs(slope) + t975(size_t(count) - 2) * se; // ppm an hour
        const double allowed = SteadySpread * (s.y / count - m_out);
        return steepest * hours <= allowed && (!m_lambda || steepest / *m_lambda <= allowed);
    }

    // A stretch counts from where its level has settled: its rising start is left out, and
    // one that never settles in a window's width or more is no steady state. The readings are
    // summed from its end back, each start tried once; the earliest that settles is taken.
    void settle(size_t a, size_t first, size_t last) {
        const double width = windowDays(a + first);
        const auto hours = [&](size_t k) { return (m_s.time[a + k] - m_s.time[a]) * HoursPerDay; };
        Sums sums;
        std::optional<size_t> from;
        for (size_t k = last + 1; k-- > first;) {
            sums.add(hours(k), ppm(a + k));
            const double span = m_s.time[a + last] - m_s.time[a + k];
            if (span >= width - 1e-9 && settled(sums, double(last - k + 1), span * HoursPerDay))
                from = k;
        }
        if (from) addSteady(a, *from, last);
    }

    void addSteady(size_t a, size_t first, size_t last) {
        SteadyStretch s;
        s.first = a + first;
        s.last = a + last;
        s.start = m_s.time[s.first];
        s.end = m_s.time[s.last];
        s.points = int(last - first + 1);
        s.meanPpm = (m_sum[last + 1] - m_sum[first]) / double(s.points);
        s.perPersonLps = steadyStatePerPersonLps(s.meanPpm - m_out, m_o.generationLps).value_or(0);
        m_r.steady.push_back(s);
    }

    void rebreathed() {
        double seconds = 0, fraction = 0, dose = 0;
        for (size_t i = 0; i < m_n; ++i) {
            if (!usableCo2(m_s.ppm[i]) || excess(i) < m_o.endExcessPpm) continue;
            const double w = m_interval[i];
            seconds += w;
            fraction += rebreathedFraction(ppm(i), m_out) * w;
            dose += excess(i) * w;
        }
        m_r.occupiedHours = seconds / 3600;
        if (seconds > 0) m_r.meanRebreathed = fraction / seconds;
        m_r.excessDosePpmHours = dose / 3600;
    }

    void summarise() {
        std::vector<double> lambdas;
        for (const Decay& d : m_r.decays)
            if (d.accepted()) lambdas.push_back(d.fit.lambdaPerHour);
        m_r.accepted = int(lambdas.size());
        if (!lambdas.empty()) {
            std::sort(lambdas.begin(), lambdas.end());
            m_r.medianLambda = quantileSorted(lambdas, 0.5);
            m_r.lowestLambda = lambdas.front();
            m_r.highestLambda = lambdas.back();
            m_r.lowerQuartileLambda = quantileSorted(lambdas, 0.25);
            m_r.upperQuartileLambda = quantileSorted(lambdas, 0.75);
            if (m_o.volumeM3) {
                m_r.flowM3h = *m_r.medianLambda * *m_o.volumeM3;
                if (m_o.occupants && *m_o.occupants > 0)
                    m_r.decayPerPersonLps = *m_r.flowM3h / 3.6 / *m_o.occupants;
            }
        }
        double weight = 0, sum = 0;
        for (const SteadyStretch& s : m_r.steady) {
            // A stretch counts for its duration (a single window's at least).
            const double w = std::max(s.end - s.start, 1e-9);
            weight += w;
            sum += s.meanPpm * w;
        }
        if (weight > 0) {
            m_r.steadyMeanPpm = sum / weight;
            m_r.steadyPerPersonLps =
                steadyStatePerPersonLps(*m_r.steadyMeanPpm - m_out, m_o.generationLps);
        }
        if (m_r.accepted > 0) return;
        const int minSamples = std::max(m_o.minSamples, 3);
        const auto ppmText = [](double v) { return QString::number(v, 'f', 0); };
        if (m_r.usable < size_t(minSamples))
            m_r.noDecayReason = QStringLiteral("only %1 usable CO2 readings: a decay needs %2 "
                                               "or more")
                                    .arg(m_r.usable)
                                    .arg(minSamples);
        else if (m_r.highestPpm - m_out < m_o.minStartExcessPpm)
            m_r.noDecayReason =
                QStringLiteral("the CO2 never rose %1 ppm above outdoor (its "
                               "highest was %2 ppm, outdoor %3 ppm)")
                    .arg(ppmText(m_o.minStartExcessPpm), ppmText(m_r.highestPpm), ppmText(m_out));
        else if (m_r.decays.empty())
            m_r.noDecayReason =
                QStringLiteral("no run of %1 or more falling readings starts %2 ppm or more "
                               "above outdoor and stays %3 ppm above it")
                    .arg(minSamples)
                    .arg(ppmText(m_o.minStartExcessPpm), ppmText(m_o.endExcessPpm));
        else
            m_r.noDecayReason = QStringLiteral("none of the %1 decays found fits well enough "
                                               "(falling, with R\u00B2 of %2 or more)")
                                    .arg(m_r.decays.size())
                                    .arg(MinR2, 0, 'f', 2);
    }

    const Co2Series& m_s;
    const VentilationOptions& m_o;
    VentilationResult& m_r;
    size_t m_n;
    double m_out = core::DefaultOutdoorPpm;
    std::vector<double> m_interval;
    std::vector<bool> m_runStarts;
    std::vector<double> m_times, m_values; // one decay's points
    std::vector<double> m_sum;             // prefix sums of a segment's readings
    std::optional<double> m_lambda;        // the accepted decays' median
    std::vector<int> m_below;              // prefix counts of those that cannot be steady
};
} // namespace

bool usableCo2(float ppm) {
    return ppm >= 1 && ppm <= 40000;
}

double DecayFit::ppmAt(double time, double outdoorPpm) const {
    return outdoorPpm + std::exp(intercept - lambdaPerHour * (time - t0) * HoursPerDay);
}

std::optional<DecayFit> fitDecay(std::span<const double> time, std::span<const double> ppm,
                                 double outdoorPpm) {
    const size_t n = std::min(time.size(), ppm.size());
    if (n < 3) return std::nullopt;
    const double t0 = time[0];
    double tMean = 0, yMean = 0;
    for (size_t k = 0; k < n; ++k) {
        const double excess = ppm[k] - outdoorPpm;
        if (!(excess > 0) || !std::isfinite(time[k])) return std::nullopt;
        tMean += (time[k] - t0) * HoursPerDay;
        yMean += std::log(excess);
    }
    tMean /= double(n);
    yMean /= double(n);
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t k = 0; k < n; ++k) {
        const double dt = (time[k] - t0) * HoursPerDay - tMean;
        const double dy = std::log(ppm[k] - outdoorPpm) - yMean;
        sxx += dt * dt;
        sxy += dt * dy;
        syy += dy * dy;
    }
    if (!(sxx > 0)) return std::nullopt;
    DecayFit f;
    f.points = int(n);
    f.t0 = t0;
    const double slope = sxy / sxx;
    f.lambdaPerHour = -slope;
    f.intercept = yMean - slope * tMean;
    // The residuals: their sum of squares, and the sum that the heteroscedasticity-consistent
    // estimate weighs by each point's distance from the mean time.
    double sse = 0, weighted = 0;
    for (size_t k = 0; k < n; ++k) {
        const double dt = (time[k] - t0) * HoursPerDay - tMean;
        const double e = std::log(ppm[k] - outdoorPpm) - yMean - slope * dt;
        sse += e * e;
        weighted += dt * dt * e * e;
    }
    f.r2 = syy > 0 ? std::max(1 - sse / syy, 0.0) : 0;
    // The usual standard error takes every point's scatter to be the same; the readings of a
    // decay scatter more in ln(C - C_out) the lower they are. The larger of the two estimates
    // keeps the interval honest either way.
    const double usual = std::sqrt(sse / double(n - 2) / sxx);
    const double consistent = std::sqrt(weighted * double(n) / double(n - 2)) / sxx;
    f.slopeSe = std::max(usual, consistent);
    f.ci95 = t975(n - 2) * f.slopeSe;
    return f;
}

bool VentilationOptions::setExcess(std::optional<double> minStart, std::optional<double> end) {
    const VentilationOptions defaults;
    const double start = defaults.minStartExcessPpm, stop = defaults.endExcessPpm;
    minStartExcessPpm = minStart ? *minStart : end ? std::max(start, *end * start / stop) : start;
    endExcessPpm = end ? *end : std::min(stop, minStartExcessPpm * stop / start);
    return endExcessPpm < minStartExcessPpm;
}

std::optional<double> steadyStatePerPersonLps(double excessPpm, double generationLps) {
    if (!(excessPpm > 0)) return std::nullopt;
    return 1e6 * generationLps / excessPpm;
}

double rebreathedFraction(double indoorPpm, double outdoorPpm) {
    return (indoorPpm - outdoorPpm) / ExhaledCo2Ppm;
}

double riseTolerancePpm(double ppm) {
    return 2 * (30 + 0.03 * ppm);
}

double typicalSpacingSeconds(std::span<const double> times) {
    std::vector<double> steps;
    steps.reserve(times.size());
    for (size_t i = 1; i < times.size(); ++i)
        if (const double d = times[i] - times[i - 1]; d > 0) steps.push_back(d);
    if (steps.empty()) return 0;
    const auto mid = steps.begin() + ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid * SecondsPerDay;
}

double percentileNearestRank(std::vector<float>& values, double p) {
    if (values.empty()) return 0;
    const size_t rank = size_t(std::ceil(std::clamp(p, 0.0, 100.0) / 100 * double(values.size())));
    const auto at = values.begin() + ptrdiff_t(std::max<size_t>(rank, 1) - 1);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

VentilationResult analyseVentilation(const Co2Series& series, const VentilationOptions& options) {
    VentilationResult r;
    Analysis(series, options, r).run();
    return r;
}

} // namespace analysis
