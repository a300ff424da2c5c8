#pragma once
// One meter of the monitoring service: its transport and exchange, the poll tick's rules
// (LiveSession), the counters, and the timer that keeps its cadence.
//
// Cadence: a reading every interval, on a fixed grid (a late poll does not push the next one
// back). A failed or unframed read is tried again after half a second, as the window's poll
// timer does, so an unplugged meter is marked disconnected about 1.5 s after its last reading.
// A meter that is not connected is looked for once a second (at most once an interval).
#include "link/Exchange.h"
#include "link/TransportFactory.h"
#include "live/LiveSession.h"
#include "service/MeterStatus.h"

#include <QObject>
#include <QTimer>
#include <memory>

class Clock;
class Transport;

class MeterPoller : public QObject {
    Q_OBJECT
  public:
    static constexpr int RetryMs = 500;
    static constexpr int SearchMs = 1000;

    MeterPoller(const QString& label, const MeterPort& port, std::unique_ptr<Transport> transport,
                Clock& clock, int intervalMs, QObject* parent = nullptr);
    ~MeterPoller() override;

    // Polls now, then on the timer, until stop().
    void start();
    void stop();
    // One tick: the rules, the counters, the signals. Returns what the tick did.
    LiveSession::Tick poll();

    MeterStatus status() const;
    const QString& label() const { return m_status.serial; }
    int intervalMs() const { return m_intervalMs; }
    Transport& transport() { return *m_transport; }

    // How late the regular polls started, against their grid (milliseconds), for the benchmark.
    struct Cadence {
        uint64_t polls = 0;
        int64_t maxLateMs = 0;
        int64_t totalLateMs = 0;
    };
    const Cadence& cadence() const { return m_cadence; }

    // After a tick, when the next one is due, in milliseconds from now (the scheduling rules
    // above as a function, for the tests). regularDueMs is updated to the next grid point.
    static int nextDelayMs(LiveSession::Tick tick, uint32_t nowMs, uint32_t& regularDueMs,
                           int intervalMs);

  signals:
    void reading(); // a live reading arrived: status().last is new
    void connectionChanged(bool connected);

  private:
    void onTimer();
    void schedule(int delayMs);

    std::unique_ptr<Transport> m_transport;
    Clock& m_clock;
    Exchange m_exchange;
    PollState m_state;
    LiveSession m_session;
    MeterStatus m_status;
    int m_intervalMs;
    uint32_t m_regularDueMs = 0;
    bool m_regularPoll = false;
    QTimer m_timer;
    Cadence m_cadence;
};
