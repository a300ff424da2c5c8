#pragma once
// The connection rules of the poll tick, without any window: identify while disconnected, one
// live read while connected, the count of failed reads in a row and the third one going
// offline, the seconds counter that paces the real-time samples. The window's poll timer and
// the monitoring service drive the same rules through this class; what each shows of a change
// (status texts, menus, metrics) is theirs.
#include "live/LiveReading.h"
#include "live/PollState.h"

#include <QDateTime>
#include <cstdint>
#include <span>

class Exchange;

class LiveSession {
  public:
    // What one tick did.
    enum class Tick {
        Searching,   // disconnected, and the meter did not identify itself
        WentOnline,  // the meter identified itself: now connected
        Reading,     // a live reply decoded into reading()
        NotLive,     // a reply arrived that is not a live reply: neither failure nor reading
        Failed,      // the live read failed, still below the limit
        WentOffline, // the live read that reached the limit: now disconnected
    };

    LiveSession(Exchange& exchange, PollState& state);

    // One poll tick. The exchange's busy flag is set throughout. Re-entrant: a tick that runs
    // inside the pause after identifying (its events are dispatched) already reads live.
    Tick tick();
    // The local date and time the tick that last returned started at (the time a due sample
    // carries), also when a tick ran nested inside it.
    QDateTime tickTime() const { return m_tickTime; }

    // Whether a real-time sample is due at this sampling interval; restarts the count when so.
    bool takeDueSample(int32_t sampleRate);

    // The connection lost: counts and flags cleared, the blinking indicators stopped.
    void goOffline();
    // Stops the blinking indicators where they stand (connection lost, memory downloaded).
    void stopBlinking();

    const LiveReading& reading() const { return m_reading; }
    LiveReading& reading() { return m_reading; }
    const PollState& state() const { return m_state; }
    Exchange& exchange() { return m_exchange; }

    // The identify reply names the meter in bytes 23..25 ("513").
    static bool namesMeter(std::span<const uint8_t> reply);
    // Opens the link (which only wakes it) and asks the meter to identify itself ('K'), as a
    // tick does while disconnected. True when the reply names the meter.
    static bool identify(Exchange& exchange);

  private:
    Exchange& m_exchange;
    PollState& m_state;
    LiveReading m_reading;
    QDateTime m_tickTime;
};
