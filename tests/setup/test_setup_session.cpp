// The setup protocol without a window: each command's attempts, failure codes and pauses over
// the exchange, and the interlock it takes.
#include "FakeTransport.h"
#include "link/Clock.h"
#include "setup/SetupSession.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// The meter's answers: "OK" in a 32-byte setup reply, a Fahrenheit meter's information.
int okAnswer(const Frame& f, std::span<uint8_t> reply) {
    FakeTransport::meterAnswer(f, reply);
    if (reply.size() == 32) {
        reply[2] = 'O';
        reply[3] = 'K';
    }
    if (reply.size() == 64) {
        reply[5] = 4;  // data sets
        reply[40] = 1; // degrees F
    }
    return 0;
}

struct Session {
    FakeTransport t;
    TestClock clock;
    Exchange ex{t, clock};
    SetupSession s{ex};
    Session() { t.answer = okAnswer; }
    int frames(char letter) const {
        int n = 0;
        for (const Frame& f : t.frames)
            n += f[1] == uint8_t(letter);
        return n;
    }
};

TEST(SetupSession, InformationReadDecodesTheReplyAndTakesTheUnit) {
    Session m;
    const SetupSession::InfoRead r = m.s.readInfo();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.info.dataSets, 4);
    EXPECT_TRUE(m.s.unit().fahrenheit);
    EXPECT_STREQ(r.serial.data(), "Q7320-000123");
    EXPECT_EQ(m.frames('X'), 1);
    EXPECT_TRUE(m.t.called("serial"));
}

// Which step fails, and what each command then answers: its code and how many times it sent
// its frame. A failure to answer "OK" counts as the last step failing.
TEST(SetupSession, EachCommandTriesAsOftenAsItShouldAndReportsItsCode) {
    struct Case {
        const char* name;
        const char* failing; // a transport operation, or "ack"
        char letter;
        int code;
        int attempts;
        std::function<int(SetupSession&)> run;
    };
    const IntervalBcd interval{0x01, 0x05};
    const Case cases[] = {
        {"info open", "open", 'X', 201, 3, [](SetupSession& s) { return s.readInfo().code; }},
        {"info reply", "reply", 'X', 204, 3, [](SetupSession& s) { return s.readInfo().code; }},
        {"clock block", "block", 't', 404, 3, [](SetupSession& s) { return s.adjustClock(); }},
        {"clock ack", "ack", 't', 406, 3, [](SetupSession& s) { return s.adjustClock(); }},
        {"erase reply", "reply", 'e', 505, 3, [](SetupSession& s) { return s.eraseMemory(); }},
        {"erase ack", "ack", 'e', 506, 3, [](SetupSession& s) { return s.eraseMemory(); }},
        // Every step of the interval runs; the time-out failure stays the answer.
        {"interval timeouts", "timeouts", 'I', 602, 3,
         [&](SetupSession& s) { return s.setInterval(interval); }},
        // A byte write ends at its first failure: no frame goes out after a failed open.
        {"byte open", "open", 'W', 9000, 0,
         [](SetupSession& s) { return s.writeMeterByte(RhOffsetAddress, 5); }},
        {"byte ack", "ack", 'W', 9004, 5,
         [](SetupSession& s) { return s.writeMeterByte(TempOffsetAddress, 5); }},
        {"co2 command", "command", 'D', 3, 1, [](SetupSession& s) { return s.setCo2Offset(-20); }},
        // The altitude goes on after a failed open or time-out setting.
        {"altitude open", "open", 'L', 1, 1, [](SetupSession& s) { return s.setAltitude(100); }},
        {"altitude reply", "reply", 'L', 4, 1, [](SetupSession& s) { return s.setAltitude(100); }},
        {"alarm ack", "ack", 'F', 5, 1,
         [](SetupSession& s) {
             return s.setAlarm(AlarmLimits{2000, 1000});
         }},
        {"alarm off", "", 'F', 0, 1, [](SetupSession& s) { return s.setAlarm(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session m;
        if (std::string(c.failing) == "ack")
            m.t.answer = FakeTransport::meterAnswer; // no "OK"
        else if (*c.failing)
            m.t.results[c.failing] = 1;
        EXPECT_EQ(c.run(m.s), c.code);
        EXPECT_EQ(m.frames(c.letter), c.attempts);
    }
}

TEST(SetupSession, ByteWritePausesBetweenAttemptsAndSettingsPauseFirst) {
    Session m;
    m.t.answer = FakeTransport::meterAnswer;
    const uint32_t start = m.clock.tickMs();
    EXPECT_EQ(m.s.writeSetting(PowerOffAddress, 2), 9004);
    // 500 ms before the first attempt, 300 ms after each of the five.
    EXPECT_GE(m.clock.tickMs() - start, 500u + 5 * 300u);
    EXPECT_EQ(m.t.frames.back()[1], uint8_t('W'));
}

TEST(SetupSession, NoCommandGoesOutWhileAPollTickPauses) {
    struct Case {
        const char* name;
        int code;
        std::function<int(SetupSession&)> run;
    };
    const Case cases[] = {
        {"info", 201, [](SetupSession& s) { return s.readInfo().code; }},
        {"clock", 401, [](SetupSession& s) { return s.adjustClock(); }},
        {"erase", 501, [](SetupSession& s) { return s.eraseMemory(); }},
        {"interval", 600,
         [](SetupSession& s) {
             return s.setInterval({0, 2});
         }},
        {"byte", 9000, [](SetupSession& s) { return s.writeMeterByte(RhOffsetAddress, 1); }},
        {"co2", 1, [](SetupSession& s) { return s.setCo2Offset(5); }},
        {"altitude", 1, [](SetupSession& s) { return s.setAltitude(5); }},
        {"alarm", 1, [](SetupSession& s) { return s.setAlarm(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session m;
        m.ex.beginTick();
        EXPECT_EQ(c.run(m.s), c.code);
        EXPECT_TRUE(m.t.calls.empty());
        m.ex.endTick();
        EXPECT_FALSE(m.ex.exclusive()); // and nothing is left held
    }
}

TEST(SetupSession, ResultTexts) {
    EXPECT_EQ(setupResultText(0, true), "OK");
    EXPECT_EQ(setupResultText(0, false), "OK");
    EXPECT_EQ(setupResultText(204, true), "Fail code=204");
    EXPECT_EQ(setupResultText(204, false), "Fail");
}

} // namespace
