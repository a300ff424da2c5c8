// The poll tick's connection rules, without a window: a virtual meter, a test clock, and one
// table of tick sequences with what each tick did and the state it left.
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/virtual/VirtualMeter.h"
#include "live/LiveSession.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Tick = LiveSession::Tick;
using Op = VirtualMeter::Operation;

// What happens to the meter just before a tick.
enum class Before { Nothing, FailRead, CorruptIdentify, CorruptLive, Unplug, Plug };

// One tick of a sequence: the fault arranged before it, the result the tick must return, and the
// PollState it must leave. The letters are compared with the meter's log, which is cleared just
// before the tick, so "" means the tick sent no command at all.
struct Step {
    Before before;
    Tick expect;
    bool connected;      // after the tick
    int failures;        // after the tick
    const char* letters; // the command letters the tick sent
};

// The name becomes the test name through the instantiation lambda below, so each name must be
// unique and made only of letters, digits and underscores.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// gtest calls this to print a failing parameter, so a failure names the sequence instead of
// dumping the struct's bytes.
void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

// A dropped connection is counted in failures before it is given up: unplugged ticks send nothing
// and count 1, then 2, and the third returns WentOffline with the count back at 0. An unframed
// live reply returns NotLive and also resets the count, from 1 to 0.
const Sequence Sequences[] = {
    {"FindsTheMeterWithinOneTickThenReadsLive",
     {{Before::Nothing, Tick::WentOnline, true, 0, "K"},
      {Before::Nothing, Tick::Reading, true, 0, "A"},
      {Before::Nothing, Tick::Reading, true, 0, "A"}}},
    {"AMeterThatDoesNotNameItselfIsNotAccepted",
     {{Before::CorruptIdentify, Tick::Searching, false, 0, "K"},
      {Before::CorruptIdentify, Tick::Searching, false, 0, "K"},
      {Before::Nothing, Tick::WentOnline, true, 0, "K"}}},
    {"TwoFailuresThenASuccessKeepTheConnectionAndRestartTheCount",
     {{Before::Nothing, Tick::WentOnline, true, 0, "K"},
      {Before::FailRead, Tick::Failed, true, 1, "A"},
      {Before::FailRead, Tick::Failed, true, 2, "A"},
      {Before::Nothing, Tick::Reading, true, 0, "A"},
      {Before::FailRead, Tick::Failed, true, 1, "A"},
      {Before::FailRead, Tick::Failed, true, 2, "A"},
      {Before::Nothing, Tick::Reading, true, 0, "A"}}},
    {"TheThirdFailedReadGoesOfflineAndPluggingBackReconnects",
     {{Before::Nothing, Tick::WentOnline, true, 0, "K"},
      {Before::Unplug, Tick::Failed, true, 1, ""},
      {Before::Nothing, Tick::Failed, true, 2, ""},
      {Before::Nothing, Tick::WentOffline, false, 0, ""},
      {Before::Nothing, Tick::Searching, false, 0, ""},
      {Before::Plug, Tick::WentOnline, true, 0, "K"},
      {Before::Nothing, Tick::Reading, true, 0, "A"}}},
    {"AnUnframedReplyIsNeitherFailureNorReading",
     {{Before::Nothing, Tick::WentOnline, true, 0, "K"},
      {Before::FailRead, Tick::Failed, true, 1, "A"},
      {Before::CorruptLive, Tick::NotLive, true, 0, "A"},
      {Before::FailRead, Tick::Failed, true, 1, "A"},
      {Before::FailRead, Tick::Failed, true, 2, "A"},
      {Before::Nothing, Tick::Reading, true, 0, "A"}}},
};

// Members are built in declaration order, and the meter, exchange and session each take references
// to members declared above them, so this order must be kept.
class LiveSessionRules : public testing::TestWithParam<Sequence> {
  protected:
    TestClock clock;
    VirtualMeter meter{clock};
    Exchange exchange{meter, clock};
    PollState state;
    LiveSession session{exchange, state};
};

TEST_P(LiveSessionRules, EachTickDoesWhatTheRulesSay) {
    // Every Reading step is checked against these values: 812.0 must come back as co2Ppm 812, and
    // the other two as floats.
    meter.setLiveValues({812.0, 40.2, 21.5});
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "tick " << ++n);
        switch (step.before) {
        case Before::Nothing:
            break;
        case Before::FailRead:
            // One fault is armed for the reply to the next 'A' command, so only this tick's live
            // read fails.
            meter.failNext(Op::ReadReply, 1, 'A');
            break;
        case Before::CorruptIdentify:
            meter.faultNextReply(VirtualMeter::ReplyFault::Corrupt, 1, 'K');
            break;
        case Before::CorruptLive:
            meter.faultNextReply(VirtualMeter::ReplyFault::Corrupt, 1, 'A');
            break;
        case Before::Unplug:
            meter.unplug();
            break;
        case Before::Plug:
            meter.plug();
            break;
        }
        // Clearing the log here leaves lettersReceived holding only what this tick sent.
        meter.clearLog();
        EXPECT_EQ(session.tick(), step.expect);
        EXPECT_EQ(state.connected, step.connected);
        EXPECT_EQ(state.linkOpen, step.connected); // set and cleared together
        EXPECT_EQ(state.pollFailures, step.failures);
        EXPECT_EQ(meter.lettersReceived(), step.letters);
        // Whatever the tick's outcome, the exchange must be released before tick returns.
        EXPECT_FALSE(exchange.busy());
        if (step.expect == Tick::Reading) {
            EXPECT_EQ(session.reading().co2Ppm, 812);
            EXPECT_FLOAT_EQ(session.reading().humidity, 40.2f);
            EXPECT_FLOAT_EQ(session.reading().temperature, 21.5f);
        }
        // Ticks are 500 ms apart on the test clock, so each tick sees a later time.
        clock.advance(500);
    }
}

// gtest names each instance Ticks/LiveSessionRules.EachTickDoesWhatTheRulesSay/<sequence name>.
INSTANTIATE_TEST_SUITE_P(Ticks, LiveSessionRules, testing::ValuesIn(Sequences),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             return std::string(info.param.name);
                         });

// Same objects as LiveSessionRules, in the same order, for the tests that are not table-driven.
struct LiveSessionTest : testing::Test {
    TestClock clock;
    VirtualMeter meter{clock};
    Exchange exchange{meter, clock};
    PollState state;
    LiveSession session{exchange, state};
};

// The first tick goes online and the second reads 1500. The flags are set by hand, and after
// unplugging, two ticks fail (counts 1 and 2). The third goes offline, which must clear both flags
// while co2Ppm keeps the last reading.
TEST_F(LiveSessionTest, GoingOfflineStopsTheBlinkingAndKeepsTheLastValues) {
    meter.setLiveValues({1500.0, 60.0, 20.0});
    session.tick();
    session.tick();
    session.reading().memoryFull = true;
    session.reading().modeBlink = true;
    meter.unplug();
    session.tick();
    session.tick();
    EXPECT_EQ(session.tick(), Tick::WentOffline);
    EXPECT_FALSE(session.reading().memoryFull);
    EXPECT_FALSE(session.reading().modeBlink);
    EXPECT_EQ(session.reading().co2Ppm, 1500);
}

// Ticks 500 ms apart make the seconds field change on every second tick. At rate 2 a sample is due
// on every second change, so 16 ticks (8 s) give 4 samples, 4 ticks apart.
TEST_F(LiveSessionTest, SamplesAreDueOnEverySecondChangeOfTheSecondsFieldAtRateTwo) {
    session.tick(); // online
    // The count starts from zero here, so the online tick's own change is not counted.
    state.secondsCounter = 0;
    std::vector<int> due;
    for (int i = 1; i <= 16; ++i) {
        clock.advance(500);
        if (session.tick() == Tick::Reading && session.takeDueSample(2)) due.push_back(i);
    }
    ASSERT_EQ(due.size(), 4u); // 8 s of ticks every 500 ms
    for (size_t k = 1; k < due.size(); ++k)
        EXPECT_EQ(due[k] - due[k - 1], 4);
    // tickTime is the clock time at the most recent tick.
    EXPECT_EQ(session.tickTime(), clock.now());
}

// While unplugged, every tick is Searching, yet each 1000 ms step still moves the seconds field
// once. Six steps reach 6, and takeDueSample(6) consumes the count and resets it to 0, so a
// following takeDueSample(1) is not due.
TEST_F(LiveSessionTest, TheSecondsCounterRunsWhileDisconnected) {
    meter.unplug();
    // lastSecond starts at the current second, so the first advance counts as exactly one change.
    state.lastSecond = int16_t(clock.now().time().second());
    for (int i = 0; i < 6; ++i) {
        clock.advance(1000);
        EXPECT_EQ(session.tick(), Tick::Searching);
    }
    EXPECT_EQ(state.secondsCounter, 6);
    EXPECT_TRUE(session.takeDueSample(6));
    EXPECT_EQ(state.secondsCounter, 0);
    EXPECT_FALSE(session.takeDueSample(1));
}

// The zero-delay timer fires only when an event loop runs. The outer tick pauses after identifying
// the meter and processes events then, so this callback's tick runs nested inside it while the
// link is already online.
TEST_F(LiveSessionTest, ATickDuringTheIdentifyPauseRunsNestedAndReadsLive) {
    Tick nested = Tick::Searching;
    bool busyInNested = false;
    QDateTime nestedTime;
    QTimer::singleShot(0, [&] {
        clock.advance(100); // within the pause
        nested = session.tick();
        busyInNested = exchange.busy();
        nestedTime = session.tickTime();
    });
    const QDateTime outerTime = clock.now();
    EXPECT_EQ(session.tick(), Tick::WentOnline);
    EXPECT_EQ(nested, Tick::Reading);
    EXPECT_TRUE(busyInNested); // the outer tick still holds the flag
    EXPECT_FALSE(exchange.busy());
    // K comes from the outer tick's identify and A from the nested tick's live read, so the outer
    // tick sends nothing after its pause.
    EXPECT_EQ(meter.lettersReceived(), "KA");
    // Each tick's time is its own once it returns, the nested one's included.
    EXPECT_GT(nestedTime, outerTime);
    // Returning restores the outer tick's time, although the nested tick set a later one.
    EXPECT_EQ(session.tickTime(), outerTime);
}

// Only bytes 23 to 25 decide: an all-zero reply fails, '5','1','3' there passes, and changing byte
// 25 fails. A 25-byte span ends before byte 25 and is refused.
TEST(LiveSessionIdentify, OnlyBytes23To25Count) {
    std::array<uint8_t, 32> reply{};
    EXPECT_FALSE(LiveSession::namesMeter(reply));
    reply[23] = '5';
    reply[24] = '1';
    reply[25] = '3';
    EXPECT_TRUE(LiveSession::namesMeter(reply));
    reply[25] = '4';
    EXPECT_FALSE(LiveSession::namesMeter(reply));
    EXPECT_FALSE(LiveSession::namesMeter(std::span<const uint8_t>(reply.data(), 25)));
}

} // namespace
