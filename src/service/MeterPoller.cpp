/*
 * Drives one meter's polling from a single-shot timer. start() sets the first grid point and polls
 * at once. Each timeout runs poll(), then nextDelayMs picks the next wait from what the tick
 * returned. poll() runs the session's tick, folds its result into the status counters and emits
 * the signals. The grid point m_regularDueMs is shared between onTimer and nextDelayMs, and only
 * polls that land on it are measured for cadence.
 */
#include "service/MeterPoller.h"

#include "link/Clock.h"
#include "link/Transport.h"

#include <algorithm>

using Tick = LiveSession::Tick;

// m_exchange is built on *m_transport, so m_transport must stay declared before it, as the header
// has it.
MeterPoller::MeterPoller(const QString& label, const MeterPort& port,
                         std::unique_ptr<Transport> transport, Clock& clock, int intervalMs,
                         QObject* parent)
    : QObject(parent), m_transport(std::move(transport)), m_clock(clock),
      m_exchange(*m_transport, clock), m_session(m_exchange, m_state), m_intervalMs(intervalMs) {
    m_status.serial = label;
    m_status.path = port.path;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MeterPoller::onTimer);
}

MeterPoller::~MeterPoller() = default;

void MeterPoller::start() {
    m_regularDueMs = m_clock.tickMs();
    m_regularPoll = true;
    schedule(0);
}

void MeterPoller::stop() {
    m_timer.stop();
}

void MeterPoller::schedule(int delayMs) {
    m_timer.start(std::max(delayMs, 0));
}

void MeterPoller::onTimer() {
    const uint32_t started = m_clock.tickMs();
    if (m_regularPoll) {
        // The difference is read as signed 32-bit, so it stays right after the tick counter wraps;
        // an early start counts as 0.
        const int64_t late = std::max<int64_t>(0, int32_t(started - m_regularDueMs));
        ++m_cadence.polls;
        m_cadence.totalLateMs += late;
        m_cadence.maxLateMs = std::max(m_cadence.maxLateMs, late);
    }
    const Tick tick = poll();
    const uint32_t now = m_clock.tickMs();
    const int delay = nextDelayMs(tick, now, m_regularDueMs, m_intervalMs);
    // The next poll is a regular one when it lands on the grid.
    m_regularPoll = tick == Tick::Reading || uint32_t(now + uint32_t(delay)) == m_regularDueMs;
    schedule(delay);
}

int MeterPoller::nextDelayMs(Tick tick, uint32_t now, uint32_t& regularDue, int intervalMs) {
    const auto interval = uint32_t(intervalMs);
    // The grid point after now (missed points are skipped, not made up for).
    auto advanceGrid = [&] {
        // The signed difference keeps the loop right across counter wrap; it ends with regularDue
        // strictly after now.
        while (int32_t(regularDue - now) <= 0)
            regularDue += interval;
    };
    switch (tick) {
    case Tick::Reading:
        advanceGrid();
        return int(regularDue - now);
    case Tick::Failed:
    case Tick::NotLive:
    case Tick::WentOnline:
        advanceGrid();
        return std::min<int>(RetryMs, int(regularDue - now));
    case Tick::Searching:
    case Tick::WentOffline:
        advanceGrid();
        return std::min<int>(std::min(SearchMs, intervalMs), int(regularDue - now));
    }
    return intervalMs;
}

Tick MeterPoller::poll() {
    const bool wasConnected = m_state.connected;
    const Tick tick = m_session.tick();
    switch (tick) {
    case Tick::Reading:
        ++m_status.reads;
        m_status.hasReading = true;
        m_status.last = readout(m_session.reading());
        m_status.lastReadingMs = m_session.tickTime().toMSecsSinceEpoch();
        break;
    case Tick::NotLive:
        ++m_status.reads; // the meter answered, with something else than a live reply
        break;
    case Tick::Failed:
    case Tick::WentOffline:
        ++m_status.readFailures;
        break;
    case Tick::Searching:
    case Tick::WentOnline:
        break;
    }
    m_status.connected = m_state.connected;
    // The signals come after m_status is updated, so a listener calling status() sees this tick.
    if (m_state.connected != wasConnected) emit connectionChanged(m_state.connected);
    if (tick == Tick::Reading) emit reading();
    return tick;
}

MeterStatus MeterPoller::status() const {
    return m_status;
}
