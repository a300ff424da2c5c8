// The benchmarks' timing of a program beside its peer: runs in pairs, the order alternating,
// and the figures of each side told as fastest, median and slowest.
#include "BenchSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {
// A side of scripted run times that writes its name into a log at each run.
std::function<double()> side(const char* name, std::vector<double> times, std::string& log) {
    return [name, times = std::move(times), &log, i = size_t(0)]() mutable {
        log += name;
        return i < times.size() ? times[i++] : -1.0;
    };
}
} // namespace

// The program and its peer take turns, and the first of a pair alternates: neither runs all
// its runs back to back on a quiet (or a busy) stretch of the machine.
TEST(BenchSupport, RunsInPairsWhoseFirstAlternates) {
    std::string log;
    const Paired p = pairRuns(side("m", {1, 1, 1, 1}, log), side("t", {2, 2, 2, 2}, log), 4);
    EXPECT_TRUE(p.ok());
    EXPECT_EQ(log, "mttmmttm");
}

// The medians make the ratio, not the fastest runs; the ratios of the pairs tell its spread.
TEST(BenchSupport, FiguresAreTheSpreadOfEachSideAndOfThePairsRatios) {
    std::string log;
    const Paired p =
        pairRuns(side("m", {1, 3, 2, 5, 4}, log), side("t", {10, 60, 20, 40, 45}, log), 5);
    ASSERT_TRUE(p.ok());
    EXPECT_DOUBLE_EQ(p.mine.min, 1);
    EXPECT_DOUBLE_EQ(p.mine.median, 3);
    EXPECT_DOUBLE_EQ(p.mine.max, 5);
    EXPECT_DOUBLE_EQ(p.theirs.min, 10);
    EXPECT_DOUBLE_EQ(p.theirs.median, 40);
    EXPECT_DOUBLE_EQ(p.theirs.max, 60);
    EXPECT_DOUBLE_EQ(p.ratioOfMedians, 40.0 / 3);
    // Pairs' ratios: 10, 20, 10, 8, 11.25.
    EXPECT_DOUBLE_EQ(p.ratio.min, 8);
    EXPECT_DOUBLE_EQ(p.ratio.median, 10);
    EXPECT_DOUBLE_EQ(p.ratio.max, 20);
}

TEST(BenchSupport, SpreadOfFigures) {
    const struct {
        const char* name;
        std::vector<double> figures;
        Spread expected;
    } cases[] = {
        {"none", {}, {-1, -1, -1}},
        {"one", {0.5}, {0.5, 0.5, 0.5}},
        {"odd count, unsorted", {3, 1, 2}, {1, 2, 3}},
        {"even count: the middle two's mean", {4, 1, 3, 2}, {1, 2.5, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Spread s = spreadOf(c.figures);
        EXPECT_DOUBLE_EQ(s.min, c.expected.min);
        EXPECT_DOUBLE_EQ(s.median, c.expected.median);
        EXPECT_DOUBLE_EQ(s.max, c.expected.max);
    }
}

// A side that fails ends the pairs with no figures: a failed run is no time.
TEST(BenchSupport, AFailedRunGivesNoFigures) {
    for (const bool mineFails : {true, false}) {
        SCOPED_TRACE(mineFails ? "the program fails" : "the peer fails");
        std::string log;
        const std::vector<double> good{1, 1, 1}, failing{1, -1, 1};
        const Paired p = pairRuns(side("m", mineFails ? failing : good, log),
                                  side("t", mineFails ? good : failing, log), 3);
        EXPECT_FALSE(p.ok());
        EXPECT_LT(p.mine.median, 0);
        EXPECT_LT(p.theirs.median, 0);
        EXPECT_EQ(log.size(), mineFails ? 4u : 3u) << log;
    }
}
