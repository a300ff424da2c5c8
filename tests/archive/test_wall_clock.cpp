// Local wall-clock times as UTC moments across the clock changes of several zones: the spring
// gap, the autumn overlap, half-hour changes, the southern hemisphere; and runs of times as
// loggers and phone apps write them through the night of a change.
#include "archive/WallClock.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

using archive::WallRun;
using archive::ZoneClock;

namespace {

// "2026-03-29T02:30" read as milliseconds, as if it were UTC (a wall time, or with Z a moment).
int64_t ms(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    EXPECT_TRUE(t.isValid()) << text;
    return t.toMSecsSinceEpoch();
}

QTimeZone zone(const char* id) {
    const QTimeZone z(id);
    EXPECT_TRUE(z.isValid()) << id << " (package tzdata)";
    return z;
}

TEST(ZoneClock, WallTimesNearClockChanges) {
    const struct {
        const char* zone;
        const char* wall;
        int count;
        const char* first;
        const char* second;
    } cases[] = {
        {"Europe/Berlin", "2026-07-01T12:00:00", 1, "2026-07-01T10:00:00", nullptr},
        {"Europe/Berlin", "2026-03-29T01:59:59", 1, "2026-03-29T00:59:59", nullptr},
        // Spring: 02:00 to 02:59 never shows; read with the offset before (+1).
        {"Europe/Berlin", "2026-03-29T02:00:00", 0, "2026-03-29T01:00:00", nullptr},
        {"Europe/Berlin", "2026-03-29T02:30:00", 0, "2026-03-29T01:30:00", nullptr},
        {"Europe/Berlin", "2026-03-29T03:00:00", 1, "2026-03-29T01:00:00", nullptr},
        // Autumn: 02:00 to 02:59 shows twice, at +2 and then at +1.
        {"Europe/Berlin", "2026-10-25T01:59:00", 1, "2026-10-24T23:59:00", nullptr},
        {"Europe/Berlin", "2026-10-25T02:00:00", 2, "2026-10-25T00:00:00", "2026-10-25T01:00:00"},
        {"Europe/Berlin", "2026-10-25T02:59:59", 2, "2026-10-25T00:59:59", "2026-10-25T01:59:59"},
        {"Europe/Berlin", "2026-10-25T03:00:00", 1, "2026-10-25T02:00:00", nullptr},
        {"America/New_York", "2026-03-08T02:30:00", 0, "2026-03-08T07:30:00", nullptr},
        {"America/New_York", "2026-11-01T01:30:00", 2, "2026-11-01T05:30:00",
         "2026-11-01T06:30:00"},
        // The southern summer ends in April, and starts in October.
        {"Australia/Sydney", "2026-04-05T02:30:00", 2, "2026-04-04T15:30:00",
         "2026-04-04T16:30:00"},
        {"Australia/Sydney", "2026-10-04T02:30:00", 0, "2026-10-03T16:30:00", nullptr},
        // Half an hour's change.
        {"Australia/Lord_Howe", "2026-04-05T01:45:00", 2, "2026-04-04T14:45:00",
         "2026-04-04T15:15:00"},
        {"Australia/Lord_Howe", "2026-10-04T02:15:00", 0, "2026-10-03T15:45:00", nullptr},
        {"UTC", "2026-10-25T02:30:00", 1, "2026-10-25T02:30:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.wall);
        ZoneClock clock(zone(c.zone));
        // Asked cold, and again after a moment far away was asked (the cached period moved).
        for (int round = 0; round < 2; ++round) {
            const ZoneClock::Moments m = clock.momentsOf(ms(c.wall));
            EXPECT_EQ(m.count, c.count);
            EXPECT_EQ(m.first, ms(c.first));
            if (c.second) {
                EXPECT_EQ(m.second, ms(c.second));
            }
            clock.offsetAt(ms("2001-01-15T00:00:00"));
        }
        // Back from a moment: the wall time it shows.
        if (c.count > 0) {
            EXPECT_EQ(clock.wallOf(ms(c.first)), ms(c.wall));
        }
    }
}

// Wall times a table holds, in its order, and the moments they are.
struct RunCase {
    const char* name;
    bool newestFirst;
    int64_t knownStepMs;
    std::vector<const char*> walls;
    std::vector<const char*> moments;
};

TEST(WallRun, RunsThroughTheNightOfAChange) {
    const RunCase cases[] = {
        // A phone app every 10 minutes, its clock following the zone: in autumn it shows 02:40,
        // 02:50, then 02:00 again.
        {"phone, autumn",
         false,
         0,
         {"2026-10-25T02:40", "2026-10-25T02:50", "2026-10-25T02:00", "2026-10-25T02:10",
          "2026-10-25T02:20", "2026-10-25T02:50", "2026-10-25T03:00"},
         {"2026-10-25T00:40", "2026-10-25T00:50", "2026-10-25T01:00", "2026-10-25T01:10",
          "2026-10-25T01:20", "2026-10-25T01:50", "2026-10-25T02:00"}},
        // ... and in spring it jumps from 01:50 to 03:00.
        {"phone, spring",
         false,
         0,
         {"2026-03-29T01:40", "2026-03-29T01:50", "2026-03-29T03:00", "2026-03-29T03:10"},
         {"2026-03-29T00:40", "2026-03-29T00:50", "2026-03-29T01:00", "2026-03-29T01:10"}},
        // A logger every 30 minutes whose clock stays on summer time: its samples keep their
        // spacing in real time.
        {"logger, autumn",
         false,
         0,
         {"2026-10-25T01:30", "2026-10-25T02:00", "2026-10-25T02:30", "2026-10-25T03:00",
          "2026-10-25T03:30"},
         {"2026-10-24T23:30", "2026-10-25T00:00", "2026-10-25T00:30", "2026-10-25T01:00",
          "2026-10-25T01:30"}},
        // One on winter time through the spring gap.
        {"logger, spring",
         false,
         0,
         {"2026-03-29T01:30", "2026-03-29T02:00", "2026-03-29T02:30", "2026-03-29T03:00"},
         {"2026-03-29T00:30", "2026-03-29T01:00", "2026-03-29T01:30", "2026-03-29T02:00"}},
        // A data set whose interval is known, starting inside the overlap: the first pass.
        {"data set, known interval",
         false,
         3600000,
         {"2026-10-25T02:30", "2026-10-25T03:30", "2026-10-25T04:30"},
         {"2026-10-25T00:30", "2026-10-25T01:30", "2026-10-25T02:30"}},
        // The phone's autumn table written newest first.
        {"phone, autumn, newest first",
         true,
         0,
         {"2026-10-25T03:00", "2026-10-25T02:50", "2026-10-25T02:20", "2026-10-25T02:10",
          "2026-10-25T02:00", "2026-10-25T02:50", "2026-10-25T02:40"},
         {"2026-10-25T02:00", "2026-10-25T01:50", "2026-10-25T01:20", "2026-10-25T01:10",
          "2026-10-25T01:00", "2026-10-25T00:50", "2026-10-25T00:40"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneClock clock(zone("Europe/Berlin"));
        WallRun run(clock, c.newestFirst);
        ASSERT_EQ(c.walls.size(), c.moments.size());
        for (size_t i = 0; i < c.walls.size(); ++i)
            EXPECT_EQ(run.toUtc(ms(c.walls[i]), c.knownStepMs), ms(c.moments[i]))
                << "row " << i << " " << c.walls[i];
    }
}

TEST(WallRun, ARestartForgetsTheRun) {
    ZoneClock clock(zone("Europe/Berlin"));
    WallRun run(clock);
    EXPECT_EQ(run.toUtc(ms("2026-10-25T02:50")), ms("2026-10-25T00:50"));
    // After a restart nothing comes before: an overlap time is the first pass again.
    run.restart();
    EXPECT_EQ(run.toUtc(ms("2026-10-25T02:10")), ms("2026-10-25T00:10"));
}

} // namespace
