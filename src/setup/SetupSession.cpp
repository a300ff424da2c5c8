/*
 * Runs the meter's setup commands over the shared exchange. Each public command takes the
 * interlock through a scoped guard and builds its frame in the unit's frame buffer. It then either
 * drives the transport steps itself (information read, clock) or hands them to exchange32,
 * retrying a fixed number of times and returning 0 or the code of the step that failed. Replies
 * land in the unit's 32-byte reply buffer, which the clock command also uses to build its block.
 * setupAll walks the step table, letting go of every interlock level during each pause so polling
 * can run between steps.
 */
#include "setup/SetupSession.h"

#include "link/Clock.h"
#include "link/Transport.h"

namespace {
// Holds the exchange interlock for one scope; nested scopes only count.
class Interlock {
  public:
    // Records whether acquire succeeded, so the destructor releases only what was taken and a
    // failed take never unbalances the count.
    explicit Interlock(Exchange& ex) : m_ex(ex), m_held(ex.acquire()) {}
    ~Interlock() {
        if (m_held) m_ex.release();
    }
    // A copy would release the same level twice.
    Interlock(const Interlock&) = delete;
    Interlock& operator=(const Interlock&) = delete;
    bool held() const { return m_held; }

  private:
    Exchange& m_ex;
    bool m_held;
};
} // namespace

// Code 0 always reads "OK"; for example 404 gives "Fail code=404" with withCode and "Fail"
// without.
QString setupResultText(int code, bool withCode) {
    if (code == 0) return QStringLiteral("OK");
    return withCode ? QStringLiteral("Fail code=%1").arg(code) : QStringLiteral("Fail");
}

// The pause comes before the interlock. Failing to take the interlock reports 201, the same code
// as a failed open, with empty information.
SetupSession::InfoRead SetupSession::readInfo() {
    delay(500);
    Interlock lock(m_exchange);
    if (!lock.held()) {
        InfoRead r;
        r.code = 201;
        return r;
    }
    return readInfoHeld();
}

SetupSession::InfoRead SetupSession::readInfoHeld() {
    InfoRead r;
    Transport& t = m_exchange.transport();
    std::array<uint8_t, InfoReplySize> info{};
    // Each attempt resets the code and still runs every step after a failure, so a later failing
    // step overwrites an earlier code: open failing (201) and read failing gives 204. After three
    // failed attempts, the last attempt's code is returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        r.code = 0;
        if (t.open(MeterVendorId, MeterProductId) != 0) r.code = 201;
        if (t.setTimeouts(100, 100) != 0) r.code = 202;
        buildInfoFrame(m_unit.frame);
        if (t.writeCommand(m_unit.frame) != 0) r.code = 203;
        t.flush();
        // Cleared before each read, so a reply never holds bytes from an earlier attempt.
        info.fill(0);
        // The reply's bytes 0 to 3 are not tested: what a meter carries there is not known,
        // and code 205 stays reserved for a test that tells a bad reply apart.
        if (t.readReply(info) != 0) r.code = 204;
        if (r.code == 0) break;
    }
    if (r.code != 0) return r;
    r.info = *decodeMeterInfo(info); // a full reply always decodes
    m_unit.fahrenheit = r.info.fahrenheit();
    // The computer's clock is taken right after the reply and before the serial string is read.
    const QDateTime computer = m_exchange.clock().now();
    t.readSerialString(r.serial);
    m_unit.clockOffsetMs = clockOffsetMs(r.info, computer);
    m_unit.clockSerial = serialText(r.serial);
    return r;
}

// Open, time-out and write failures are recorded and, depending on mode, either end the exchange
// or let it go on. In End mode a failed open returns c.open at once, without writing. In
// EndFromWrite mode it goes on, and if every later step succeeds, c.open is still returned.
int SetupSession::exchange32(const StepCodes& c, OnFailure mode, uint32_t delayAfterWrite,
                             uint32_t delayAfterFlush) {
    Transport& t = m_exchange.transport();
    int code = 0;
    if (t.open(MeterVendorId, MeterProductId) != 0) {
        code = c.open;
        if (mode == OnFailure::End) return code;
    }
    if (t.setTimeouts(100, 100) != 0) {
        code = c.timeouts;
        if (mode == OnFailure::End) return code;
    }
    if (t.writeCommand(m_unit.frame) != 0) {
        code = c.write;
        if (mode != OnFailure::GoOn) return code;
    }
    if (delayAfterWrite) delay(delayAfterWrite);
    t.flush();
    if (delayAfterFlush) delay(delayAfterFlush);
    // Read and acknowledgement failures end the exchange in every mode, and their codes replace
    // any earlier one.
    if (t.readReply(m_unit.reply) != 0) return c.read;
    if (!isAcknowledged(m_unit.reply)) return c.ack;
    // The reply was acknowledged, yet code may still hold an open, time-out or write failure the
    // mode let go on.
    return code;
}

// The interlock is taken before the one-second pause; failing to take it reports 401, like a
// failed open.
int SetupSession::adjustClock() {
    Interlock lock(m_exchange);
    if (!lock.held()) return 401;
    delay(500);
    delay(500);
    Transport& t = m_exchange.transport();
    int code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        code = 0;
        if (t.open(MeterVendorId, MeterProductId) != 0) code = 401;
        if (t.setTimeouts(100, 100) != 0) code = 402;
        buildClockFrame(m_unit.frame);
        if (t.writeCommand(m_unit.frame) != 0) code = 403;
        t.flush();
        delay(100);
        // The clock is taken now, just before the block goes out.
        fillClockBlock(m_unit.reply, m_exchange.clock().now());
        // The block goes out from the reply buffer and the reply is then read into that same
        // buffer, overwriting the block. Each attempt refills it first.
        if (t.writeBlock(m_unit.reply) != 0) code = 404;
        t.flush();
        delay(100);
        // The acknowledgement is tested only when the read succeeded; either failure replaces
        // earlier codes.
        if (t.readReply(m_unit.reply) != 0)
            code = 405;
        else if (!isAcknowledged(m_unit.reply))
            code = 406;
        if (code == 0) break;
    }
    return code;
}

int SetupSession::eraseMemory() {
    Interlock lock(m_exchange);
    if (!lock.held()) return 501;
    delay(500);
    int code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        buildEraseFrame(m_unit.frame);
        // Open, time-outs, write, read and acknowledgement map to 501, 502, 503, 505 and 506; no
        // step gives 504. The flush is followed by 10 ms.
        code = exchange32({501, 502, 503, 505, 506}, OnFailure::GoOn, 0, 10);
        if (code == 0) break;
    }
    return code;
}

int SetupSession::setInterval(const IntervalBcd& interval) {
    Interlock lock(m_exchange);
    if (!lock.held()) return 600;
    delay(500);
    int code = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        buildIntervalFrame(m_unit.frame, interval.minutes, interval.seconds);
        // A failed open or interlock gives 600, then 602 to 605 for the later steps; no step gives
        // 601.
        code = exchange32({600, 602, 603, 604, 605}, OnFailure::GoOn, 0, 0);
        if (code == 0) break;
    }
    return code;
}

int SetupSession::writeMeterByte(int32_t address, uint8_t value) {
    Interlock lock(m_exchange);
    if (!lock.held()) return 9000;
    int code = 0;
    // Each failed attempt, the last included, is followed by a 300 ms pause; in End mode the first
    // failing step ends that attempt.
    for (int attempt = 0; attempt < 5; ++attempt) {
        buildWriteByteFrame(m_unit.frame, address, value);
        code = exchange32({9000, 9001, 9002, 9003, 9004}, OnFailure::End, 0, 0);
        if (code == 0) break;
        delay(300);
    }
    return code;
}

int SetupSession::writeSetting(int32_t address, uint8_t value) {
    delay(500);
    return writeMeterByte(address, value);
}

// Pause before the interlock. There is a single attempt, with 200 ms between writing and flushing.
int SetupSession::setCo2Offset(int16_t offset) {
    delay(500);
    Interlock lock(m_exchange);
    if (!lock.held()) return 1;
    buildCo2OffsetFrame(m_unit.frame, offset);
    return exchange32({1, 2, 3, 4, 5}, OnFailure::End, 200, 0);
}

int SetupSession::setAltitude(uint16_t metres) {
    Interlock lock(m_exchange);
    if (!lock.held()) return 1;
    delay(500);
    buildAltitudeFrame(m_unit.frame, metres);
    // The extra 500 ms pause runs while the interlock is still held, since the guard lets go only
    // on return.
    const int code = exchange32({1, 2, 3, 4, 5}, OnFailure::EndFromWrite, 0, 100);
    delay(500);
    return code;
}

int SetupSession::setAlarm(std::optional<AlarmLimits> limits) {
    Interlock lock(m_exchange);
    if (!lock.held()) return 1;
    delay(500);
    buildAlarmFrame(m_unit.frame, limits);
    // A single attempt; a null value sends the alarm-off frame.
    return exchange32({1, 2, 3, 4, 5}, OnFailure::End, 0, 100);
}

void SetupSession::setupAll(const std::function<bool(SetupStep)>& send,
                            const std::function<bool()>& alive) {
    for (const SetupAllStep& s : SetupAllSteps) {
        // A step left out gets neither its pause nor the alive check.
        if (!send(s.step)) continue;
        // Polling runs again between the steps: every interlock level held here is let go
        // for the pause and taken again after it.
        int held = 0;
        // Releases while the exchange reports itself exclusive, counting the levels so exactly
        // that many are taken again.
        while (m_exchange.exclusive()) {
            m_exchange.release();
            ++held;
        }
        delay(s.pauseMs);
        // No poll tick can be in progress here (it ran inside the pause and has returned), so
        // the interlock is taken again at once.
        while (held-- > 0)
            m_exchange.acquire();
        // Checked only after a sent step's pause, so a gone window stops the sequence before its
        // next step.
        if (alive && !alive()) return;
    }
}
