/*
 * Checks panelKeyExchange against a FakeTransport whose answer callback fills the reply buffer. An
 * acknowledged key opens the device, sets time-outs, sends the frame, flushes and reads a 32-byte
 * reply, and leaves the device open. The case table shows that a failing step does not stop the
 * later ones. In every case the frame is still sent exactly once, and the code returned is the one
 * from the last step that failed.
 */
#include "FakeTransport.h"
#include "live/PanelKeys.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Answers a key with the two acknowledgement letters at bytes 2 and 3.
FakeTransport keyMeter(char first = 'O', char second = 'K') {
    FakeTransport t;
    // The letters are captured by value, so they outlive this function; returning 0 reports a
    // successful read.
    t.answer = [=](const Frame&, std::span<uint8_t> b) {
        b[2] = uint8_t(first);
        b[3] = uint8_t(second);
        return 0;
    };
    return t;
}

// Every key opens the meter by its ids with 100 ms time-outs.
void expectMeterLink(const FakeTransport& t, const char* name) {
    for (const auto& ids : t.opens)
        EXPECT_EQ(ids, (std::pair<uint16_t, uint16_t>{0x04D9, 0xE000})) << name;
    for (const auto& ms : t.timeouts)
        EXPECT_EQ(ms, (std::pair{100, 100})) << name;
}

const Frame HoldKey{0x02, 'H', 0, 0, 0, 0, 0x03};

TEST(PanelKeys, AcknowledgedKeySendsTheFrameAndLeavesTheDeviceOpen) {
    FakeTransport t = keyMeter();
    EXPECT_EQ(panelKeyExchange(t, HoldKey), KeyOk);
    ASSERT_EQ(t.frames.size(), 1u);
    EXPECT_EQ(t.frames[0], HoldKey);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"open", "timeouts", "command", "flush", "reply"}));
    EXPECT_EQ(t.replySizes, std::vector<size_t>{32});
    expectMeterLink(t, "acknowledged");
}

TEST(PanelKeys, LaterFailureReplacesEarlierOne) {
    struct Case {
        const char* name;
        void (*setup)(FakeTransport&);
        int expected;
    } cases[] = {
        {"open", [](FakeTransport& t) { t.results["open"] = 1; }, KeyOpenFailed},
        {"timeouts", [](FakeTransport& t) { t.results["timeouts"] = 1; }, KeyTimeoutsFailed},
        {"write", [](FakeTransport& t) { t.results["command"] = 1; }, KeyWriteFailed},
        {"open+write", [](FakeTransport& t) { t.results["open"] = t.results["command"] = 1; },
         KeyWriteFailed},
        {"open+read", [](FakeTransport& t) { t.results["open"] = t.results["reply"] = 1; },
         KeyNoReply},
        {"not ok", [](FakeTransport& t) { t = keyMeter('O', 'X'); }, KeyNotAcknowledged},
        {"open+not ok",
         [](FakeTransport& t) {
             // Open fails, but the reply check comes last, so a zero first letter gives
             // KeyNotAcknowledged rather than KeyOpenFailed.
             t = keyMeter(0, 'K');
             t.results["open"] = 1;
         },
         KeyNotAcknowledged},
        {"throws",
         [](FakeTransport& t) {
             // panelKeyExchange has to catch this exception and turn it into KeyReplyException.
             t.answer = [](const Frame&, std::span<uint8_t>) -> int {
                 throw std::runtime_error("unplugged");
             };
         },
         KeyReplyException},
    };
    for (const Case& c : cases) {
        // Each case starts from an acknowledging meter, so only its setup differs.
        FakeTransport t = keyMeter();
        c.setup(t);
        EXPECT_EQ(panelKeyExchange(t, HoldKey), c.expected) << c.name;
        EXPECT_EQ(t.frames.size(), 1u) << c.name; // every step runs, no second attempt
        expectMeterLink(t, c.name);
    }
}

} // namespace
