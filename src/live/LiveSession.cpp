#include "live/LiveSession.h"

#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "live/MeterIdentity.h"

LiveSession::LiveSession(Exchange& exchange, PollState& state)
    : m_exchange(exchange), m_state(state) {}

bool LiveSession::namesMeter(std::span<const uint8_t> reply) {
    return isMeterIdentified(reply);
}

bool LiveSession::identify(Exchange& exchange) {
    return identifyMeter(exchange);
}

LiveSession::Tick LiveSession::tick() {
    PollState& s = m_state;
    const Exchange::TickScope busy(m_exchange);

    const QDateTime now = m_exchange.clock().now();
    // The tick's time is set as it returns, after any tick nested in it (its events are
    // dispatched while it waits) has set its own.
    struct KeepTime {
        QDateTime& time;
        QDateTime now;
        ~KeepTime() { time = now; }
    } keepTime{m_tickTime, now};
    const int second = now.time().second();
    if (second != s.lastSecond) {
        ++s.secondsCounter;
        s.lastSecond = static_cast<int16_t>(second);
    }

    if (!s.connected) {
        if (identify(m_exchange)) {
            s.connected = true;
            s.linkOpen = true;
            m_exchange.delay(200); // a tick arriving here runs nested and already reads live
        }
        // The nested tick may have seen the meter go again; what counts is the flag now.
        return s.connected ? Tick::WentOnline : Tick::Searching;
    }

    if (!m_exchange.liveRead(s.linkOpen)) {
        if (++s.pollFailures >= PollState::pollFailureLimit) {
            goOffline();
            return Tick::WentOffline;
        }
        return Tick::Failed;
    }
    s.pollFailures = 0;
    if (!decodeLiveReply(m_exchange.reply, m_reading)) return Tick::NotLive;
    return Tick::Reading;
}

bool LiveSession::takeDueSample(int32_t sampleRate) {
    if (m_state.secondsCounter < sampleRate) return false;
    m_state.secondsCounter = 0;
    return true;
}

void LiveSession::goOffline() {
    stopBlinking();
    m_state.pollFailures = 0;
    m_state.connected = false;
    m_state.linkOpen = false;
}

void LiveSession::stopBlinking() {
    m_reading.memoryFull = false;
    m_reading.modeBlink = false;
}
