// Ventilation from CO2 readings: Student's t against its tables, the decay fit against a
// published tracer decay, the steady-state and rebreathed-fraction formulas, and the finding
// of decays in small hand-made series.
#include "analysis/StudentT.h"
#include "analysis/Ventilation.h"
#include "analysis/VentilationTexts.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace analysis;

namespace {
constexpr double Day = 46091; // 2026-03-10, as whole days since 1899-12-30
constexpr double Minute = 1.0 / 1440.0;

double rounded(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// A series sampled every `step` minutes from 08:00 of Day, built piece by piece.
struct Builder {
    double step = 2;
    double outdoor = 400;
    std::vector<double> time;
    std::vector<float> ppm;
    double next = Day + 8.0 / 24;

    Builder& put(double v) {
        time.push_back(next);
        ppm.push_back(float(v));
        next += step * Minute;
        return *this;
    }
    Builder& level(double v, int n, const std::function<double(int)>& wobble = {}) {
        for (int k = 0; k < n; ++k)
            put(v + (wobble ? wobble(k) : 0));
        return *this;
    }
    // n samples rising in equal steps from the last reading to `to`.
    Builder& rise(double to, int n) {
        const double from = ppm.empty() ? outdoor : ppm.back();
        for (int k = 1; k <= n; ++k)
            put(from + (to - from) * k / n);
        return *this;
    }
    // n samples of C = outdoor + (from - outdoor) e^(-lambda t), the first at t = 0.
    Builder& decay(double from, double lambda, int n, const std::function<double(int)>& ln = {}) {
        for (int k = 0; k < n; ++k)
            put(outdoor + (from - outdoor) * std::exp(-lambda * k * step / 60 + (ln ? ln(k) : 0)));
        return *this;
    }
    Builder& skip(int samples) {
        next += samples * step * Minute;
        return *this;
    }
    size_t size() const { return ppm.size(); }
    Co2Series series() const { return {time, ppm, {}}; }
};

VentilationOptions given(double outdoor) {
    VentilationOptions o;
    o.giveOutdoor(outdoor);
    return o;
}
} // namespace

TEST(StudentT, QuantilesMatchThePrintedTables) {
    const struct {
        double p, df, t;
    } cases[] = {
        {0.975, 1, 12.7062}, {0.975, 2, 4.3027},   {0.975, 3, 3.1824},   {0.975, 4, 2.7764},
        {0.975, 5, 2.5706},  {0.975, 10, 2.2281},  {0.975, 20, 2.0860},  {0.975, 30, 2.0423},
        {0.975, 60, 2.0003}, {0.975, 120, 1.9799}, {0.975, 1e6, 1.9600}, {0.95, 1, 6.3138},
        {0.95, 5, 2.0150},   {0.995, 10, 3.1693},  {0.9995, 3, 12.9240}, {0.75, 7, 0.71114},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(studentTQuantile(c.p, c.df), c.t, 5e-5) << "p " << c.p << " df " << c.df;
        EXPECT_NEAR(studentTQuantile(1 - c.p, c.df), -c.t, 5e-5) << "p " << 1 - c.p;
        EXPECT_NEAR(studentTDistribution(c.t, c.df), c.p, 1e-5);
    }
    EXPECT_EQ(studentTQuantile(0.5, 9), 0);
    for (double bad : {0.0, 1.0, -0.1, std::nan("")})
        EXPECT_TRUE(std::isnan(studentTQuantile(bad, 5))) << bad;
    EXPECT_TRUE(std::isnan(studentTQuantile(0.9, 0)));
}

TEST(StudentT, IncompleteBetaKnownValues) {
    const struct {
        double x, a, b, value;
    } cases[] = {
        {0.3, 1, 1, 0.3},     // uniform
        {0.3, 3, 1, 0.027},   // x^a
        {0.5, 7.5, 7.5, 0.5}, // symmetric
        {0.3, 2, 3, 0.3483},  // a binomial sum: 6(.09)(.49) + 4(.027)(.7) + .0081
        {0.9, 2, 3, 0.9963},  // the same sum at 0.9: .0486 + .2916 + .6561
        {0.0, 2, 3, 0},       // the ends
        {1.0, 2, 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(incompleteBeta(c.x, c.a, c.b), c.value, 1e-10)
            << c.x << " " << c.a << " " << c.b;
    EXPECT_TRUE(std::isnan(incompleteBeta(1.5, 2, 3)));
    EXPECT_TRUE(std::isnan(incompleteBeta(0.5, 0, 3)));
}

TEST(DecayFit, APublishedTracerDecay) {
    // A tracer in a 20 m3 room: 16 at 0 h, 12.5 at 0.5 h, 9.7 at 1.0 h, 7.9 at 1.4 h and 4.1
    // at 2.8 h, background 0.
    const std::vector<double> hours{0, 0.5, 1.0, 1.4, 2.8}, ppm{16, 12.5, 9.7, 7.9, 4.1};
    std::vector<double> time;
    for (double h : hours)
        time.push_back(Day + h / 24);
    const std::optional<DecayFit> f = fitDecay(time, ppm, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->points, 5);
    EXPECT_EQ(rounded(f->lambdaPerHour, 3), 0.487);
    EXPECT_EQ(rounded(f->r2, 4), 0.9996);
    EXPECT_EQ(rounded(f->slopeSe, 4), 0.0059);
    EXPECT_EQ(rounded(f->ci95, 3), 0.019);
    EXPECT_NEAR(f->ci95 / f->slopeSe, 3.1824, 1e-4);   // t with 3 degrees of freedom
    EXPECT_EQ(rounded(f->lambdaPerHour * 20, 1), 9.7); // Q = lambda V, m3/h
    // The line through the points: 16 e^(-0.487 t) within the scatter.
    EXPECT_NEAR(f->ppmAt(Day, 0), 16, 0.3);
    EXPECT_NEAR(f->ppmAt(Day + 2.8 / 24, 0), 4.1, 0.2);
    EXPECT_EQ(lambdaText(f->lambdaPerHour).remove(QLatin1Char(',')).remove(QLatin1Char('.')),
              "0487");

    // Fewer than three points, a reading at or below the outdoor level, equal times: no fit.
    EXPECT_FALSE(fitDecay(std::span(time).first(2), std::span(ppm).first(2), 0));
    EXPECT_FALSE(fitDecay(time, ppm, 5));
    const std::vector<double> same(5, Day);
    EXPECT_FALSE(fitDecay(same, ppm, 0));
}

// The decays' thresholds: one not told follows the one told in the defaults' proportion
// where its default would not fit beside it; both told are taken as they are, and refused
// only out of order.
TEST(Ventilation, AnExcessNotToldFollowsTheOneTold) {
    const struct {
        std::optional<double> minStart, end;
        double wantStart, wantEnd;
        bool ok;
    } cases[] = {
        {std::nullopt, std::nullopt, 300, 200, true},
        {100, std::nullopt, 100, 200.0 / 3, true},
        {240, std::nullopt, 240, 160, true},
        {1000, std::nullopt, 1000, 200, true},
        {std::nullopt, 300, 450, 300, true},
        {std::nullopt, 100, 300, 100, true},
        {std::nullopt, 0, 300, 0, true},
        {250, 50, 250, 50, true},
        {300, 300, 300, 300, false},
        {100, 200, 100, 200, false},
    };
    for (const auto& c : cases) {
        VentilationOptions o;
        const std::string what = (c.minStart ? std::to_string(*c.minStart) : "-") + " / " +
                                 (c.end ? std::to_string(*c.end) : "-");
        EXPECT_EQ(o.setExcess(c.minStart, c.end), c.ok) << what;
        EXPECT_DOUBLE_EQ(o.minStartExcessPpm, c.wantStart) << what;
        EXPECT_DOUBLE_EQ(o.endExcessPpm, c.wantEnd) << what;
    }
}

TEST(Ventilation, SteadyStateAndRebreathedFractionFormulas) {
    // 700 ppm above outdoor with a seated adult's 0.0052 L/s: the familiar 7.5 L/s per person.
    const std::optional<double> q = steadyStatePerPersonLps(700, SeatedAdultGenerationLps);
    ASSERT_TRUE(q);
    EXPECT_EQ(rounded(*q, 1), 7.4);
    EXPECT_LT(std::fabs(*q - 7.5) / 7.5, 0.02);
    EXPECT_FALSE(steadyStatePerPersonLps(0, SeatedAdultGenerationLps));
    EXPECT_FALSE(steadyStatePerPersonLps(-20, SeatedAdultGenerationLps));
    EXPECT_EQ(rounded(rebreathedFraction(800, 410), 4), 0.0103);
    EXPECT_EQ(rebreathedFraction(410, 410), 0);
}

namespace {
struct Case {
    const char* name;
    std::function<void(Builder&)> make;
    int decays;                  // found, accepted or not
    int accepted;                //
    std::vector<double> lambdas; // of the accepted ones, in order
    std::function<void(const Builder&, const VentilationResult&)> check = {};
};

// Every decay starts at 2000 ppm (1600 above outdoor) after a build-up of 10 samples: its
// first reading (sample 20) is the build-up's last.
const auto peakAndDecay = [](Builder& b, double lambda, int n) {
    b.level(400, 10).rise(2000, 10).skip(0);
    b.decay(2000, lambda, n);
};
// Where the CO2 falls below 200 ppm above outdoor: the last reading a decay may use.
const auto lastAbove200 = [](const Builder& b, size_t from) {
    size_t k = from;
    while (k + 1 < b.size() && b.ppm[k + 1] - b.outdoor >= 200)
        ++k;
    return k;
};

// Analyses each case's series and checks what every decay found must satisfy, then the case's own
// checks.
void checkCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        c.make(b);
        const VentilationResult r = analyseVentilation(b.series(), given(b.outdoor));
        ASSERT_EQ(int(r.decays.size()), c.decays);
        EXPECT_EQ(r.accepted, c.accepted);
        std::vector<double> lambdas;
        for (const Decay& d : r.decays)
            if (d.accepted()) lambdas.push_back(d.fit.lambdaPerHour);
        ASSERT_EQ(lambdas.size(), c.lambdas.size());
        for (size_t k = 0; k < lambdas.size(); ++k) {
            // An exact exponential gives its lambda back (to the float readings' precision); a
            // perturbed one within a tenth.
            EXPECT_NEAR(lambdas[k], c.lambdas[k], r.decays[k].fit.r2 > 0.9999 ? 1e-6 : 0.1)
                << "decay " << k;
        }
        for (const Decay& d : r.decays) {
            EXPECT_GE(int(d.last - d.first + 1), 10);
            EXPECT_GE(b.ppm[d.first] + 0.0, b.ppm[d.last] + 0.0);
            EXPECT_GE(b.ppm[d.last] - b.outdoor, 200);
        }
        EXPECT_EQ(r.noDecayReason.isEmpty(), c.accepted > 0);
        if (c.check) c.check(b, r);
    }
}
} // namespace

TEST(Ventilation, FindsWholeDecaysAndCutsThemWhereReadingsStop) {
    // A clean decay found whole; one that meets a jump in time or a reading out of range ends
    // before it, and the next begins after.
    checkCases({
        {"a clean decay",
         [&](Builder& b) { peakAndDecay(b, 1.5, 60); },
         1,
         1,
         {1.5},
         [&](const Builder& b, const VentilationResult& r) {
             const size_t peak = 19;
             const Decay& d = r.decays[0];
             EXPECT_GE(d.first, peak);
             EXPECT_LE(d.first, peak + 3); // where the CO2 leaves the top
             EXPECT_EQ(d.last, lastAbove200(b, peak));
             EXPECT_EQ(d.start, b.time[d.first]);
             EXPECT_EQ(d.c0Ppm, b.ppm[d.first]);
             EXPECT_EQ(d.lastPpm, b.ppm[d.last]);
             EXPECT_GT(d.fit.r2, 0.99999);
             EXPECT_LT(d.fit.ci95, 1e-6);
         }},
        {"a decay cut by a gap in time",
         [&](Builder& b) {
             peakAndDecay(b, 1.5, 20);
             b.skip(3).decay(400 + 1600 * std::exp(-1.5 * 23 * 2 / 60.0), 1.5, 40);
         },
         2,
         2,
         {1.5, 1.5},
         [](const Builder& b, const VentilationResult& r) {
             // Neither decay spans the gap, after sample 39 (the decay's first is sample 20).
             EXPECT_EQ(r.decays[0].last, 39u);
             EXPECT_GE(r.decays[1].first, 40u);
             EXPECT_GT(b.time[40] - b.time[39], 3 * 2 * Minute);
         }},
        {"a decay cut by a reading over range",
         [&](Builder& b) {
             peakAndDecay(b, 1.5, 60);
             b.ppm[39] = 45000; // the logger's over range
         },
         2,
         2,
         {1.5, 1.5},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_EQ(r.decays[0].last, 38u);
             EXPECT_GE(r.decays[1].first, 40u);
         }},
        {"a decay cut by the chart's null value and the recording's over-range mark",
         [&](Builder& b) {
             peakAndDecay(b, 0.8, 90);
             b.ppm[45] = 99999;
             b.ppm[70] = 90000;
         },
         3,
         3,
         {0.8, 0.8, 0.8},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_EQ(r.decays[0].last, 44u);
             EXPECT_GT(r.decays[1].first, 45u);
             EXPECT_EQ(r.decays[1].last, 69u);
             EXPECT_GT(r.decays[2].first, 70u);
         }},
    });
}

TEST(Ventilation, FindsEachDecayOfADay) {
    // Two decays of a day and a decay broken by a rise: each found with its own lambda.
    checkCases({
        {"two decays in a day",
         [&](Builder& b) {
             peakAndDecay(b, 1.0, 70);
             b.rise(2000, 10).decay(2000, 2.0, 40);
         },
         2,
         2,
         {1.0, 2.0},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_NEAR(*r.medianLambda, 1.5, 1e-6);
             EXPECT_NEAR(*r.lowerQuartileLambda, 1.25, 1e-6);
             EXPECT_NEAR(*r.upperQuartileLambda, 1.75, 1e-6);
             EXPECT_NEAR(*r.lowestLambda, 1.0, 1e-6);
             EXPECT_NEAR(*r.highestLambda, 2.0, 1e-6);
         }},
        {"a rise in the middle",
         [&](Builder& b) {
             peakAndDecay(b, 1.5, 16); // down to 1156 ppm at sample 35
             b.rise(1606, 3).decay(1606, 1.5, 25);
         },
         2,
         2,
         {1.5, 1.5},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_EQ(r.decays[0].last, 35u);  // the lowest reading before the rise
             EXPECT_GE(r.decays[1].first, 38u); // from the new top on
         }},
    });
}

TEST(Ventilation, SaysWhyNoDecayWasFound) {
    // Series with no decay at all: the reason told.
    checkCases({
        {"a noisy plateau",
         [](Builder& b) {
             b.level(400, 10).rise(1100, 10).level(1100, 80,
                                                   [](int k) { return 40 * std::sin(k * 2.3); });
         },
         0,
         0,
         {},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_TRUE(r.noDecayReason.startsWith("no run of 10 or more falling readings"))
                 << r.noDecayReason.toStdString();
         }},
        {"a series too short",
         [](Builder& b) { b.decay(2000, 1.5, 8); },
         0,
         0,
         {},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_EQ(r.noDecayReason, "only 8 usable CO2 readings: a decay needs 10 or more");
         }},
        {"CO2 that never rises 300 ppm above outdoor",
         [](Builder& b) { b.level(400, 5).rise(690, 5).decay(690, 1.5, 30); },
         0,
         0,
         {},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_EQ(r.noDecayReason, "the CO2 never rose 300 ppm above outdoor (its highest "
                                        "was 690 ppm, outdoor 400 ppm)");
         }},
    });
}

TEST(Ventilation, AcceptsDecaysByTheirFit) {
    // The R² cases wobble ln(C - outdoor) slowly enough that the CO2 never rises by the
    // tolerance: one decay whose fit is worse the larger the wobble.
    checkCases({
        {"R\u00B2 just below 0.95",
         [&](Builder& b) {
             peakAndDecay(b, 0.6, 0);
             b.decay(2000, 0.6, 100, [](int k) { return 0.19 * std::sin(k * 0.15); });
         },
         1,
         0,
         {},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_LT(r.decays[0].fit.r2, 0.95);
             EXPECT_GT(r.decays[0].fit.r2, 0.94);
             EXPECT_EQ(r.decays[0].rejection, Rejection::LowR2);
             EXPECT_EQ(resultText(r.decays[0]).left(14), "rejected: R\u00B2 0");
             EXPECT_TRUE(r.noDecayReason.startsWith("none of the 1 decays found"));
         }},
        {"R\u00B2 just above 0.95",
         [&](Builder& b) {
             peakAndDecay(b, 0.6, 0);
             b.decay(2000, 0.6, 100, [](int k) { return 0.175 * std::sin(k * 0.15); });
         },
         1,
         1,
         {0.6},
         [](const Builder&, const VentilationResult& r) {
             EXPECT_GT(r.decays[0].fit.r2, 0.95);
             EXPECT_LT(r.decays[0].fit.r2, 0.96);
             EXPECT_EQ(resultText(r.decays[0]), "accepted");
         }},
    });
}

TEST(Ventilation, OptionsChangeWhatCountsAsADecay) {
    // A decay of 12 readings above 200 ppm over outdoor, from a top 350 ppm above it.
    Builder b;
    b.level(400, 10).rise(750, 5).decay(750, 0.45, 40);
    VentilationOptions o = given(400);
    EXPECT_EQ(analyseVentilation(b.series(), o).accepted, 1);
    o.minStartExcessPpm = 400; // the top is not high enough
    EXPECT_EQ(analyseVentilation(b.series(), o).accepted, 0);
    o = given(400);
    o.minSamples = 60; // not long enough
    EXPECT_EQ(analyseVentilation(b.series(), o).accepted, 0);
    o = given(400);
    o.endExcessPpm = 100; // goes on further down
    const VentilationResult longer = analyseVentilation(b.series(), o);
    ASSERT_EQ(longer.accepted, 1);
    EXPECT_GT(longer.decays[0].fit.points,
              analyseVentilation(b.series(), given(400)).decays[0].fit.points);
}

TEST(Ventilation, OutdoorLevelGivenOrEstimated) {
    // Nights at 415 ppm, a day with people: the 5th percentile is the night's level.
    Builder b;
    b.step = 10;
    b.outdoor = 415;
    b.level(415, 60).rise(1500, 12).decay(1500, 0.8, 60).level(415, 12);
    VentilationOptions o;
    o.outdoorPpm.reset();
    const VentilationResult estimated = analyseVentilation(b.series(), o);
    EXPECT_EQ(estimated.outdoorSource, OutdoorSource::Estimated);
    EXPECT_EQ(estimated.outdoorPpm, 415);
    EXPECT_EQ(outdoorText(estimated).left(59),
              "415 ppm (estimated: the 5th percentile of 144 readings)");
    EXPECT_EQ(estimated.accepted, 1);

    // Nobody told a level: the default is used, and called that, never "given".
    const VentilationResult fixed = analyseVentilation(b.series(), {});
    EXPECT_EQ(fixed.outdoorSource, OutdoorSource::Default);
    EXPECT_EQ(fixed.outdoorPpm, core::DefaultOutdoorPpm);
    EXPECT_EQ(outdoorText(fixed), "420 ppm (default)");
    EXPECT_EQ(summaryLines(fixed).first(), "Outdoor CO2: 420 ppm (default)");
    // Told, even the default's own value, it is given; and a room's "estimate" estimates it.
    for (const double told : {core::DefaultOutdoorPpm, 415.0}) {
        VentilationOptions o;
        o.giveOutdoor(told);
        const VentilationResult r = analyseVentilation(b.series(), o);
        EXPECT_EQ(r.outdoorSource, OutdoorSource::Given);
        EXPECT_EQ(outdoorText(r), QString::number(told) + " ppm (given)");
    }
    VentilationOptions unknown;
    unknown.giveOutdoor(std::nullopt);
    EXPECT_EQ(analyseVentilation(b.series(), unknown).outdoorSource, OutdoorSource::Estimated);

    // The nearest rank: the 5th percentile of 1..100 is 5, of 1..10 is 1.
    std::vector<float> hundred, ten;
    for (int k = 100; k >= 1; --k)
        hundred.push_back(float(k));
    for (int k = 1; k <= 10; ++k)
        ten.push_back(float(k));
    EXPECT_EQ(percentileNearestRank(hundred, 5), 5);
    EXPECT_EQ(percentileNearestRank(ten, 5), 1);
}

TEST(Ventilation, SteadyStateFlowsAndRebreathedFraction) {
    // Occupied for three hours at 700 ppm above outdoor (a little noise), then emptied.
    Builder b;
    b.level(400, 10).rise(1100, 10).level(1100, 90, [](int k) { return 6 * std::sin(k * 1.7); });
    b.decay(1100, 1.2, 60);
    VentilationOptions o = given(400);
    o.volumeM3 = 50;
    o.occupants = 4;
    const VentilationResult r = analyseVentilation(b.series(), o);

    ASSERT_FALSE(r.steady.empty());
    EXPECT_LE(r.steady.front().first, 25u);
    EXPECT_GE(r.steady.back().last, 100u);
    // The level stretch is found, with no more of the rise or the decay than the last and the
    // first few readings.
    for (const SteadyStretch& s : r.steady) {
        EXPECT_GE(s.first, 15u);
        EXPECT_LE(s.last, 115u);
        EXPECT_NEAR(s.meanPpm, 1100, 5);
    }
    ASSERT_TRUE(r.steadyPerPersonLps);
    EXPECT_NEAR(*r.steadyPerPersonLps, 1e6 * 0.0052 / 700, 0.05);

    ASSERT_EQ(r.accepted, 1);
    EXPECT_NEAR(*r.medianLambda, 1.2, 1e-6);
    ASSERT_TRUE(r.flowM3h && r.decays[0].flowM3h && r.decayPerPersonLps);
    EXPECT_NEAR(*r.flowM3h, 60, 1e-4);
    EXPECT_NEAR(*r.decays[0].flowM3h, 60, 1e-4);
    EXPECT_NEAR(*r.decayPerPersonLps, 60 / 3.6 / 4, 1e-5);

    // Occupied: 200 ppm or more above outdoor, each reading for its 2 minutes.
    double seconds = 0, excess = 0;
    for (float v : b.ppm)
        if (v - 400 >= 200) {
            seconds += 120;
            excess += (v - 400) * 120;
        }
    EXPECT_NEAR(r.occupiedHours, seconds / 3600, 1e-6);
    EXPECT_NEAR(r.excessDosePpmHours, excess / 3600, 1e-6);
    ASSERT_TRUE(r.meanRebreathed);
    EXPECT_NEAR(*r.meanRebreathed, excess / seconds / 38000, 1e-9);

    const QStringList lines = summaryLines(r);
    EXPECT_TRUE(lines.join('\n').contains("not a probability of infection"));
    EXPECT_EQ(lines.last(), "These figures assume a well-mixed room and steady occupancy.");
    EXPECT_TRUE(lines.filter("Outdoor air at the steady state: 7").size() == 1)
        << lines.join('\n').toStdString();
}

TEST(Ventilation, BreaksFollowEachRunsInterval) {
    // Two data sets one after the other: 100 samples a minute apart, then a decay sampled every
    // 2 minutes. Told the runs, the 2-minute steps are no breaks; told nothing, each reading's
    // interval is that of the readings around it, so the same decay is found.
    Builder b;
    b.step = 1;
    b.level(400, 100);
    b.step = 2;
    b.rise(2000, 10).decay(2000, 1.5, 50);
    const std::vector<IntervalRun> runs{{0, 60}, {100, 120}};
    const VentilationResult told = analyseVentilation({b.time, b.ppm, runs}, given(400));
    ASSERT_EQ(told.accepted, 1);
    EXPECT_NEAR(told.decays[0].fit.lambdaPerHour, 1.5, 1e-6);
    const VentilationResult inferred = analyseVentilation(b.series(), given(400));
    ASSERT_EQ(inferred.accepted, 1);
    EXPECT_EQ(inferred.decays[0].first, told.decays[0].first);
    EXPECT_EQ(inferred.decays[0].last, told.decays[0].last);
}

namespace {
// A Builder's readings, shifted to start `after` minutes after `before`'s last.
Builder following(const Builder& before, double after) {
    Builder b;
    b.next = before.time.back() + after * Minute;
    return b;
}

// The readings of stretches one after the other, with their runs of equal interval.
struct Joined {
    std::vector<double> time;
    std::vector<float> ppm;
    std::vector<IntervalRun> runs;
    void add(const Builder& b) {
        runs.push_back({time.size(), b.step * 60});
        time.insert(time.end(), b.time.begin(), b.time.end());
        ppm.insert(ppm.end(), b.ppm.begin(), b.ppm.end());
    }
};
} // namespace

TEST(Ventilation, MixedIntervalsGiveWhatEachStretchGivesAlone) {
    // A meter whose interval was changed: a day read every minute and one read every 10 minutes,
    // back to back (the first of the second stretch one new interval after the last of the
    // first), in both orders. As one range, told no intervals or told them, the decays, the
    // steady stretches and the occupied time are those of each stretch analysed alone.
    Builder minute;
    minute.step = 1;
    minute.level(400, 30).rise(1800, 20).level(1800, 90, [](int k) { return 5 * std::sin(k); });
    minute.decay(1800, 1.5, 90);
    Builder tenMinutes;
    tenMinutes.step = 10;
    tenMinutes.level(400, 6).rise(1600, 6).level(1600, 18, [](int k) { return 5 * std::sin(k); });
    tenMinutes.decay(1600, 0.6, 40).rise(1500, 3).decay(1500, 0.9, 30);
    ASSERT_EQ(analyseVentilation(minute.series(), given(400)).accepted, 1);
    ASSERT_EQ(analyseVentilation(tenMinutes.series(), given(400)).accepted, 2);

    for (const bool minuteFirst : {true, false}) {
        SCOPED_TRACE(minuteFirst ? "1-minute stretch first" : "10-minute stretch first");
        const Builder& a = minuteFirst ? minute : tenMinutes;
        Builder b = following(a, (minuteFirst ? tenMinutes : minute).step);
        b.step = (minuteFirst ? tenMinutes : minute).step;
        const Builder& source = minuteFirst ? tenMinutes : minute;
        for (size_t k = 0; k < source.size(); ++k)
            b.put(source.ppm[k]);
        Joined joined;
        joined.add(a);
        joined.add(b);
        const VentilationResult alone[] = {analyseVentilation(a.series(), given(400)),
                                           analyseVentilation(b.series(), given(400))};
        for (const bool told : {false, true}) {
            SCOPED_TRACE(told ? "told the intervals" : "told none");
            const VentilationResult r = analyseVentilation(
                {joined.time, joined.ppm,
                 told ? std::span<const IntervalRun>(joined.runs) : std::span<const IntervalRun>()},
                given(400));
            std::vector<Decay> expected = alone[0].decays;
            for (Decay d : alone[1].decays) {
                d.first += a.size();
                d.last += a.size();
                expected.push_back(d);
            }
            ASSERT_EQ(r.decays.size(), expected.size());
            EXPECT_EQ(r.accepted, alone[0].accepted + alone[1].accepted);
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(r.decays[k].first, expected[k].first) << "decay " << k;
                EXPECT_EQ(r.decays[k].last, expected[k].last) << "decay " << k;
                EXPECT_DOUBLE_EQ(r.decays[k].fit.lambdaPerHour, expected[k].fit.lambdaPerHour);
            }
            EXPECT_EQ(r.steady.size(), alone[0].steady.size() + alone[1].steady.size());
            // Equal but for the last bits of intervals worked out from the times.
            const double hours = alone[0].occupiedHours + alone[1].occupiedHours;
            const double dose = alone[0].excessDosePpmHours + alone[1].excessDosePpmHours;
            EXPECT_NEAR(r.occupiedHours, hours, 1e-6 * hours);
            EXPECT_NEAR(r.excessDosePpmHours, dose, 1e-6 * dose);
        }
    }
}
