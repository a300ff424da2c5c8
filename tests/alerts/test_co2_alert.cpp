#include "alerts/Co2Alert.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {
using L = AlertLevel;
constexpr std::nullopt_t None = std::nullopt;

struct Reading {
    std::optional<int> ppm;
    L level;     // after it
    bool notify; // told at it
};
struct Case {
    const char* name;
    std::vector<Reading> readings; // from Good, thresholds 1000 / 1400, margin 50
};

TEST(Co2Alert, LevelsHysteresisAndOneNotificationPerCrossing) {
    const Case cases[] = {
        {"below the first threshold, nothing",
         {{400, L::Good, false}, {999, L::Good, false}, {600, L::Good, false}}},
        {"the threshold itself counts as over",
         {{1000, L::Raised, true}, {1000, L::Raised, false}}},
        {"wavering at a threshold tells once",
         {{1001, L::Raised, true},
          {990, L::Raised, false},
          {1010, L::Raised, false},
          {951, L::Raised, false},
          {1005, L::Raised, false}}},
        {"falling past the margin, then rising again, tells again",
         {{1020, L::Raised, true}, {949, L::Good, false}, {1000, L::Raised, true}}},
        {"exactly the margin below stays",
         {{1100, L::Raised, true}, {950, L::Raised, false}, {949, L::Good, false}}},
        {"each threshold in turn tells",
         {{1050, L::Raised, true}, {1400, L::High, true}, {1500, L::High, false}}},
        {"a jump over both tells once",
         {{2500, L::High, true}, {1399, L::High, false}, {1349, L::Raised, false}}},
        {"from high straight to good air",
         {{1600, L::High, true}, {500, L::Good, false}, {1450, L::High, true}}},
        {"high back to raised, then high again tells",
         {{1450, L::High, true}, {1300, L::Raised, false}, {1420, L::High, true}}},
        {"no reading keeps the level and tells nothing",
         {{1200, L::Raised, true},
          {None, L::Raised, false},
          {1200, L::Raised, false},
          {None, L::Raised, false},
          {700, L::Good, false},
          {None, L::Good, false}}},
    };
    const AlertThresholds t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        L level = L::Good;
        int i = 0;
        for (const Reading& r : c.readings) {
            SCOPED_TRACE(i++);
            const AlertStep step = nextAlert(level, r.ppm, t);
            EXPECT_EQ(step.level, r.level);
            EXPECT_EQ(step.notify, r.notify);
            level = step.level;
        }
    }
}

TEST(Co2Alert, ThresholdsTheUserSetAreMadeUsable) {
    struct Sane {
        AlertThresholds given, used;
    };
    for (const Sane& s : {
             Sane{{1000, 1400, 50}, {1000, 1400, 50}},
             Sane{{1400, 1000, 50}, {1400, 1401, 50}}, // high below raised
             Sane{{800, 800, 50}, {800, 801, 50}}, Sane{{0, 0, -5}, {1, 2, 0}},
             Sane{{20000, 30000, 50}, {20000, 30000, 50}}, // the meter reads to 40000
             Sane{{45000, 50000, 50}, {39999, 40000, 50}},
             Sane{{100, 200, 500}, {100, 200, 100}}, // a margin past zero ppm
         }) {
        const AlertThresholds u = sanitized(s.given);
        EXPECT_EQ(u.raisedPpm, s.used.raisedPpm);
        EXPECT_EQ(u.highPpm, s.used.highPpm);
        EXPECT_EQ(u.marginPpm, s.used.marginPpm);
    }
}
} // namespace
