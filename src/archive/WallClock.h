#pragma once
// Wall-clock times of one time zone as UTC moments, and back. Both are milliseconds since
// 1970-01-01 00:00: of UTC for a moment, of the wall clock read as if it were UTC for a wall
// time. The zone's offsets are looked up once per period between two of its clock changes, so
// a million conversions cost a compare each.
#include <QTimeZone>
#include <cstdint>
#include <limits>

namespace archive {

class ZoneClock {
  public:
    // The computer's zone when not told (the TZ variable, else the system's setting).
    explicit ZoneClock(const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The offset east of UTC in force at a moment, in milliseconds.
    int64_t offsetAt(int64_t utcMs);
    // The wall time a moment shows.
    int64_t wallOf(int64_t utcMs) { return utcMs + offsetAt(utcMs); }

    // The moments a wall time stands for: one; two in an autumn overlap (the clock's first
    // pass, then its second); none in a spring gap, where `first` is the moment a clock not
    // yet put forward would show it (the offset before the change).
    struct Moments {
        int count = 0;
        int64_t first = 0, second = 0;
    };
    Moments momentsOf(int64_t wallMs);

  private:
    static constexpr int64_t Never = std::numeric_limits<int64_t>::max() / 4;
    // A stretch of UTC [from, to) with one offset, and the offsets just before and after it.
    struct Period {
        int64_t from = -Never, to = -Never;
        int64_t offset = 0, before = 0, after = 0;
    };
    void load(int64_t utcMs);
    int64_t lookUp(int64_t utcMs) const;

    QTimeZone m_zone;
    bool m_fixed = false; // a zone without clock changes
    Period m_period;
};

// A run of wall times (a logger's table, or its data set) as UTC moments.
//
// Rows at a regular interval are a logger counting on from its first sample: each follows the
// one before by that interval in real time, whatever the zone's clock did meanwhile. So a
// meter whose clock does not change for summer time lands every sample on its own moment, and
// a table written from a data set gives the moments the data set itself gives.
//
// A row that breaks the interval is read on its own: a time in a spring gap with the offset
// before the change (the clock that wrote it had not been put forward yet); a time an autumn
// overlap shows twice as the pass that keeps the run in order: the first pass unless that
// would not come after the row before (in a table oldest first; before it, newest first), then
// the second. With no row before it, the first pass.
class WallRun {
  public:
    explicit WallRun(ZoneClock& zone, bool newestFirst = false)
        : m_zone(zone), m_newestFirst(newestFirst) {}
    // stepMs: the run's interval when it is known (a data set's); 0: the rows tell it (two
    // equal differences in a row).
    int64_t toUtc(int64_t wallMs, int64_t stepMs = 0);
    // The next time starts a run of its own.
    void restart() { m_has = false; }

  private:
    ZoneClock& m_zone;
    bool m_newestFirst;
    bool m_has = false;
    int64_t m_lastWall = 0, m_lastUtc = 0, m_lastStep = 0;
};

} // namespace archive
