#include "archive/WallClock.h"

#include "core/Reading.h"

#include <QDateTime>
#include <algorithm>

namespace archive {

namespace {
using reading::DayMs;

QDateTime utcAt(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
} // namespace

ZoneClock::ZoneClock(const QTimeZone& zone)
    : m_zone(zone.isValid() ? zone : QTimeZone::utc()), m_fixed(!m_zone.hasTransitions()) {}

int64_t ZoneClock::lookUp(int64_t utcMs) const {
    return int64_t(m_zone.offsetFromUtc(utcAt(utcMs))) * 1000;
}

void ZoneClock::load(int64_t utcMs) {
    Period p;
    p.offset = p.before = p.after = lookUp(utcMs);
    p.from = -Never;
    p.to = Never;
    if (!m_fixed) {
        const QDateTime at = utcAt(utcMs);
        const QTimeZone::OffsetData previous = m_zone.previousTransition(at.addMSecs(1));
        if (previous.atUtc.isValid()) {
            p.from = previous.atUtc.toMSecsSinceEpoch();
            p.before = lookUp(p.from - 1);
        }
        const QTimeZone::OffsetData next = m_zone.nextTransition(at);
        if (next.atUtc.isValid()) {
            p.to = next.atUtc.toMSecsSinceEpoch();
            p.after = int64_t(next.offsetFromUtc) * 1000;
        }
        // A zone's data may disagree with itself at the edges: the moment asked for always
        // lies inside the period.
        if (!(p.from <= utcMs && utcMs < p.to)) {
            p.from = utcMs;
            p.to = utcMs + 1;
        }
    }
    m_period = p;
}

int64_t ZoneClock::offsetAt(int64_t utcMs) {
    if (utcMs < m_period.from || utcMs >= m_period.to) load(utcMs);
    return m_period.offset;
}

ZoneClock::Moments ZoneClock::momentsOf(int64_t wallMs) {
    // Inside the cached period, away from both of its changes, a wall time has one moment.
    const auto unique = [&] {
        const Period& p = m_period;
        return wallMs >= p.from + std::max(p.offset, p.before) &&
               wallMs < p.to + std::min(p.offset, p.after);
    };
    if (!unique()) load(wallMs - m_period.offset);
    if (unique()) return {1, wallMs - m_period.offset, 0};

    // Near a change: the offsets a day either side, each tried.
    const int64_t earlier = lookUp(wallMs - DayMs), later = lookUp(wallMs + DayMs);
    const int64_t a = wallMs - earlier, b = wallMs - later;
    const bool aFits = lookUp(a) == earlier, bFits = lookUp(b) == later;
    Moments m;
    if (aFits && bFits && a != b) {
        m = {2, std::min(a, b), std::max(a, b)};
    } else if (aFits || bFits) {
        m = {1, aFits ? a : b, 0};
    } else {
        m = {0, a, 0}; // the gap: read with the offset before the change
    }
    load(m.first);
    return m;
}

int64_t WallRun::toUtc(int64_t wallMs, int64_t stepMs) {
    if (m_has) {
        const int64_t step = wallMs - m_lastWall;
        const bool regular = step != 0 && step == (stepMs != 0 ? stepMs : m_lastStep);
        m_lastStep = step;
        m_lastWall = wallMs;
        if (regular) return m_lastUtc += step;
    } else {
        m_lastStep = 0;
    }
    const ZoneClock::Moments m = m_zone.momentsOf(wallMs);
    int64_t utc = m.first;
    if (m.count == 2 && m_has)
        utc = m_newestFirst ? (m.second < m_lastUtc ? m.second : m.first)
                            : (m.first > m_lastUtc ? m.first : m.second);
    m_has = true;
    m_lastWall = wallMs;
    m_lastUtc = utc;
    return utc;
}

} // namespace archive
