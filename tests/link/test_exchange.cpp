/*
 * Exercises Exchange against a FakeTransport that logs every call name and sent frame, or against
 * a VirtualMeter with one-shot faults, always on a TestClock so waits cost no real time. The
 * fixture builds one Exchange over the fake and hands it a 500 ms poll timer. Tests then read the
 * call log, the frames sent, and the exchange's reply buffer, frame buffer and sequence counter.
 * Block positioning is checked for the result code of each failing step. Generic exchange and live
 * read are checked for closing the link, delay for running queued Qt events and surviving the tick
 * counter wrap, and the busy and exclusive interlock for stopping and restarting the poll timer.
 */
#include "FakeTransport.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/virtual/VirtualMeter.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Members are constructed in declaration order, so t and clock must stay above ex, which is built
// from both.
struct ExchangeTest : testing::Test {
    FakeTransport t;
    TestClock clock;
    Exchange ex{t, clock};
    QTimer mainTimer;

    void SetUp() override {
        mainTimer.setInterval(500);
        // Handing over the timer lets exclusive work and block positioning stop it; tests that
        // never start it see it inactive throughout.
        ex.setMainTimer(&mainTimer);
    }
};

// ---- block positioning

struct BlockCase {
    const char* name;
    // Installs the fault on the fake before the call; the Success case installs none.
    std::function<void(FakeTransport&)> fault;
    // Result expected from blockPositioning, one of the Block codes.
    int code;
    const char* lastCall; // the last transport call the exchange made
};

// Reply byte 35 is the status, which must be 5, and bytes 32 and 33 echo the block number high
// byte first; each case breaks one step or one of those bytes, except the last, which breaks two.
const BlockCase blockCases[] = {
    {"Success", [](FakeTransport&) {}, BlockOk, "reply"},
    {"OpenFails", [](FakeTransport& t) { t.results["open"] = -1; }, BlockOpenFailed, "open"},
    {"TimeoutsFail", [](FakeTransport& t) { t.results["timeouts"] = 1; }, BlockTimeoutsFailed,
     "timeouts"},
    {"WriteFails", [](FakeTransport& t) { t.results["command"] = 5; }, BlockWriteFailed, "command"},
    {"ReadFails", [](FakeTransport& t) { t.results["reply"] = -1; }, BlockReadFailed, "reply"},
    {"StatusNot5",
     [](FakeTransport& t) {
         t.answer = [](const Frame& f, std::span<uint8_t> r) {
             FakeTransport::meterAnswer(f, r);
             // Status 4 instead of 5 while the echo stays right, so only the status check can
             // fail.
             r[35] = 4;
             return 0;
         };
     },
     BlockStatusBad, "reply"},
    {"EchoHighByteDiffers",
     [](FakeTransport& t) {
         t.answer = [](const Frame& f, std::span<uint8_t> r) {
             FakeTransport::meterAnswer(f, r);
             // Block 0x0102 echoes 0x01 in byte 32; flipping bit 7 turns it into 0x81.
             r[32] ^= 0x80;
             return 0;
         };
     },
     BlockEchoBad, "reply"},
    {"EchoLowByteDiffers",
     [](FakeTransport& t) {
         t.answer = [](const Frame& f, std::span<uint8_t> r) {
             FakeTransport::meterAnswer(f, r);
             // The low echo 0x02 becomes 0x03.
             r[33] += 1;
             return 0;
         };
     },
     BlockEchoBad, "reply"},
    {"StatusCheckedBeforeEcho",
     [](FakeTransport& t) {
         // Both the echo and the status are wrong; the expected BlockStatusBad shows the status is
         // tested first.
         t.answer = [](const Frame& f, std::span<uint8_t> r) {
             FakeTransport::meterAnswer(f, r);
             r[33] += 1;
             r[35] = 0;
             return 0;
         };
     },
     BlockStatusBad, "reply"},
};

class BlockPositioning : public ExchangeTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockPositioning, ReturnsCodeOfFailedStepAndStopsThere) {
    const BlockCase& c = GetParam();
    c.fault(t);
    // Started so the test can see that blockPositioning leaves it stopped afterwards.
    mainTimer.start();
    EXPECT_EQ(ex.blockPositioning(0x0102), c.code);
    ASSERT_FALSE(t.calls.empty());
    EXPECT_EQ(t.calls.back(), c.lastCall);
    // The device stays open and the poll timer stays stopped: the caller carries on.
    EXPECT_FALSE(t.called("close"));
    EXPECT_FALSE(mainTimer.isActive());
    // When open or timeouts fail, no command is written and there is no frame to check.
    if (!t.frames.empty()) {
        // Block 0x0102 goes high byte first into bytes 2 and 3; bytes 4 and 5 stay at their
        // initial zeros, as block positioning does not advance the sequence counter.
        const Frame want{0x02, 'P', 0x01, 0x02, 0x00, 0x00, 0x03};
        EXPECT_EQ(t.frames.back(), want);
    }
}

// The lambda turns each case's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Codes, BlockPositioning, testing::ValuesIn(blockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, BlockPositioningWaitsBetweenStepsAndFlushesAfterTheWrite) {
    const uint32_t t0 = clock.tickMs();
    ASSERT_EQ(ex.blockPositioning(7), BlockOk);
    // No close at the end, unlike the generic exchange test below, whose expected list ends in
    // close.
    const std::vector<std::string> want{"open", "timeouts", "command", "flush", "reply"};
    EXPECT_EQ(t.calls, want);
    EXPECT_GE(clock.tickMs() - t0, 300u); // three 100 ms delays
    // Block 7 echoes as high byte 0 and low byte 7.
    EXPECT_EQ(ex.reply[32], 0);
    EXPECT_EQ(ex.reply[33], 7);
}

// The same codes against the virtual meter with its own fault injection.
struct MeterFaultCase {
    const char* name;
    std::function<void(VirtualMeter&)> fault;
    int code;
};

// No fixture here: each case builds its own clock, meter and exchange, with no poll timer set.
class BlockPositioningOnMeter : public testing::TestWithParam<MeterFaultCase> {};

TEST_P(BlockPositioningOnMeter, FaultGivesItsCodeAndTheNextAttemptSucceeds) {
    TestClock clock;
    VirtualMeter meter(clock);
    Exchange ex(meter, clock);
    GetParam().fault(meter);
    EXPECT_EQ(ex.blockPositioning(3), GetParam().code);
    // The fault was for one attempt only; a retry from the same state goes through.
    meter.plug();
    EXPECT_EQ(ex.blockPositioning(3), BlockOk);
    EXPECT_EQ(ex.reply[32], 0);
    EXPECT_EQ(ex.reply[33], 3);
    // A good reply carries status 5 after the echo of block 3.
    EXPECT_EQ(ex.reply[35], 5);
    meter.close();
}

using Op = VirtualMeter::Operation;
using Fault = VirtualMeter::ReplyFault;
// Each case arms one fault on the meter; Unplugged and Open both yield BlockOpenFailed, and a
// dropped reply counts as a failed read.
INSTANTIATE_TEST_SUITE_P(
    Codes, BlockPositioningOnMeter,
    testing::Values(
        MeterFaultCase{"Ok", [](VirtualMeter&) {}, BlockOk},
        MeterFaultCase{"Open", [](VirtualMeter& m) { m.failNext(Op::Open); }, BlockOpenFailed},
        MeterFaultCase{"Unplugged", [](VirtualMeter& m) { m.unplug(); }, BlockOpenFailed},
        MeterFaultCase{"Timeouts", [](VirtualMeter& m) { m.failNext(Op::SetTimeouts); },
                       BlockTimeoutsFailed},
        MeterFaultCase{"Write", [](VirtualMeter& m) { m.failNext(Op::WriteCommand, 1, 'P'); },
                       BlockWriteFailed},
        MeterFaultCase{"Read", [](VirtualMeter& m) { m.failNext(Op::ReadReply); }, BlockReadFailed},
        MeterFaultCase{"Dropped", [](VirtualMeter& m) { m.faultNextReply(Fault::Drop); },
                       BlockReadFailed},
        MeterFaultCase{"Status", [](VirtualMeter& m) { m.faultNextReply(Fault::BadStatus); },
                       BlockStatusBad},
        MeterFaultCase{"Echo", [](VirtualMeter& m) { m.faultNextReply(Fault::BadEcho); },
                       BlockEchoBad}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- frame buffer and sequence counter

TEST_F(ExchangeTest, SequenceCounterRunsFrom1To255ThenWrapsTo0) {
    // 257 reads cover the wrap: frame i carries (i + 1) % 256, so frame 254 carries 255, frame 255
    // carries 0 and frame 256 carries 1, leaving the counter at 1.
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(ex.liveRead(true));
    ASSERT_EQ(t.frames.size(), 257u);
    for (int i = 0; i < 257; ++i)
        EXPECT_EQ(t.frames[i][5], (i + 1) % 256) << "frame " << i;
    EXPECT_EQ(ex.sequence, 1);
}

TEST_F(ExchangeTest, BytesACommandDoesNotSetKeepWhatThePreviousCommandLeft) {
    // None of the three commands writes byte 4, so the 0x44 set here must appear in every frame
    // sent.
    ex.mainFrame[4] = 0x44;
    ASSERT_EQ(ex.blockPositioning(0x0102), BlockOk);
    ASSERT_TRUE(ex.liveRead(true));
    ASSERT_TRUE(ex.genericExchange('K'));
    ASSERT_EQ(t.frames.size(), 3u);
    // Only the live read advances the sequence in byte 5, from 0 to 1; the 'K' frame keeps that 1
    // and the block bytes left by 'P'.
    const Frame p{0x02, 'P', 0x01, 0x02, 0x44, 0x00, 0x03};
    const Frame a{0x02, 'A', 0x01, 0x02, 0x44, 0x01, 0x03};
    const Frame k{0x02, 'K', 0x01, 0x02, 0x44, 0x01, 0x03};
    EXPECT_EQ(t.frames[0], p);
    EXPECT_EQ(t.frames[1], a);
    EXPECT_EQ(t.frames[2], k);
    // mainFrame is one shared buffer, so after the calls it holds the last frame sent.
    EXPECT_EQ(ex.mainFrame, k);
}

TEST_F(ExchangeTest, FrameBufferStartsWithStartAndEndBytesOnly) {
    // Start 0x02 and end 0x03 frame the seven bytes; command, block, byte 4 and sequence begin at
    // zero.
    EXPECT_EQ(ex.mainFrame, (Frame{0x02, 0, 0, 0, 0, 0, 0x03}));
    EXPECT_EQ(ex.sequence, 0);
}

// ---- generic exchange and live read

TEST_F(ExchangeTest, GenericExchangeReads32BytesAndAlwaysCloses) {
    // Filling with 0xEE shows which bytes the 32-byte read overwrote.
    ex.reply.fill(0xEE);
    ASSERT_TRUE(ex.genericExchange('K'));
    // Same steps as block positioning, then close.
    const std::vector<std::string> want{"open", "timeouts", "command", "flush", "reply", "close"};
    EXPECT_EQ(t.calls, want);
    EXPECT_EQ(ex.reply[0], 0x02);
    EXPECT_EQ(ex.reply[1], 'K');
    EXPECT_EQ(ex.reply[31], 0x03);
    EXPECT_EQ(ex.reply[32], 0xEE); // a shorter reply leaves the rest
    EXPECT_EQ(ex.reply[63], 0xEE);
}

struct FailCase {
    const char* name;
    // Name of the transport call made to return -1, and the full call log expected after it.
    const char* op;
    std::vector<std::string> calls;
};

class ExchangeFailure : public ExchangeTest, public testing::WithParamInterface<FailCase> {};

TEST_P(ExchangeFailure, GenericExchangeFailsAndCloses) {
    t.results[GetParam().op] = -1;
    EXPECT_FALSE(ex.genericExchange('K'));
    EXPECT_EQ(t.calls, GetParam().calls);
}

TEST_P(ExchangeFailure, LiveReadFailsAndCloses) {
    t.results[GetParam().op] = -1;
    EXPECT_FALSE(ex.liveRead(true));
    EXPECT_EQ(t.calls, GetParam().calls);
    // The counter moves only for a frame that is sent.
    EXPECT_EQ(ex.sequence, t.frames.size());
}

// No case for the write, whose result is ignored as a test below shows; each list ends in close
// whichever step failed.
const FailCase failCases[] = {
    {"Open", "open", {"open", "close"}},
    {"Timeouts", "timeouts", {"open", "timeouts", "close"}},
    {"Read", "reply", {"open", "timeouts", "command", "flush", "reply", "close"}},
};
INSTANTIATE_TEST_SUITE_P(Steps, ExchangeFailure, testing::ValuesIn(failCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, AFailedReadLeavesNothingBehindForTheNextExchange) {
    // failNext makes only the next such call fail, so the retry right after it succeeds.
    t.failNext("reply");
    EXPECT_FALSE(ex.genericExchange('K'));
    EXPECT_TRUE(ex.genericExchange('K'));
    t.failNext("open");
    EXPECT_FALSE(ex.liveRead(true));
    EXPECT_TRUE(ex.liveRead(true));
    // Each of the four calls, failed or not, closes exactly once.
    EXPECT_EQ(std::count(t.calls.begin(), t.calls.end(), "close"), 4);
}

TEST_F(ExchangeTest, WriteResultIsNotCheckedByGenericExchangeOrLiveRead) {
    // With the write returning -1, both methods still go on to read and succeed.
    t.results["command"] = -1;
    EXPECT_TRUE(ex.genericExchange('K'));
    EXPECT_TRUE(ex.liveRead(true));
}

TEST_F(ExchangeTest, LiveReadWithLinkNotOpenDoesNothing) {
    ex.reply.fill(0x5A);
    // With false the call returns true at once: no transport call, no sequence step, reply
    // untouched.
    EXPECT_TRUE(ex.liveRead(false));
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(ex.sequence, 0);
    for (uint8_t b : ex.reply)
        ASSERT_EQ(b, 0x5A);
}

TEST_F(ExchangeTest, FailedLiveReadLeavesWhatWasDeliveredOverZeroedBytes) {
    ex.reply.fill(0x5A);
    // Delivers 10 bytes and then reports failure, like a read cut off partway.
    t.answer = [](const Frame&, std::span<uint8_t> r) {
        for (int i = 0; i < 10; ++i)
            r[i] = uint8_t(0x80 + i); // cut off after 10 bytes
        return -1;
    };
    EXPECT_FALSE(ex.liveRead(true));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ex.reply[i], 0x80 + i);
    // Bytes 10 to 63 read as zero rather than the 0x5A fill.
    for (int i = 10; i < 64; ++i)
        ASSERT_EQ(ex.reply[i], 0) << i;
    EXPECT_EQ(t.calls.back(), "close");
}

TEST_F(ExchangeTest, LiveReadReadsAll64Bytes) {
    ASSERT_TRUE(ex.liveRead(true));
    // Live read takes the full 64-byte buffer: 'A' echoed at byte 1 and the 0x03 end byte at 63,
    // not at 31 as for the generic exchange.
    EXPECT_EQ(ex.reply[1], 'A');
    EXPECT_EQ(ex.reply[63], 0x03);
}

// ---- delay

TEST_F(ExchangeTest, DelayZeroStillDispatchesPendingEvents) {
    int ran = 0;
    // Queued to ex's thread, so it runs only when something processes events.
    QMetaObject::invokeMethod(
        &ex, [&] { ++ran; }, Qt::QueuedConnection);
    ex.delay(0);
    EXPECT_EQ(ran, 1);
}

TEST_F(ExchangeTest, DelayAdvancesTheTestClockJustPastTheWait) {
    // For each wait the test clock moves strictly past it by at most 2 ms: 100 gives 101 or 102,
    // and 0 still gives at least 1.
    for (uint32_t ms : {0u, 1u, 100u, 1000u}) {
        const uint32_t t0 = clock.tickMs();
        ex.delay(ms);
        const uint32_t waited = clock.tickMs() - t0;
        EXPECT_GT(waited, ms);
        EXPECT_LE(waited, ms + 2);
    }
}

TEST_F(ExchangeTest, DelayEndsAcrossTheTickCounterWrap) {
    // The tick counter starts 50 below its 32-bit maximum; (0xFFFFFFFF - 50) + 101 wraps to 50,
    // which is where the delay returns.
    TestClock wrapping(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), 0xFFFFFFFFu - 50);
    Exchange ex2(t, wrapping);
    ex2.delay(100);
    EXPECT_EQ(wrapping.tickMs(), 50u); // 101 ms later, past the wrap
}

TEST_F(ExchangeTest, DelayRunsEventsPostedWhileItWaits) {
    // A handler that runs during the delay may post more work; it runs within the same delay.
    int ran = 0;
    QMetaObject::invokeMethod(
        &ex,
        [&] {
            ++ran;
            QMetaObject::invokeMethod(
                &ex, [&] { ++ran; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    ex.delay(50);
    // Both the posted handler and the one it posted ran.
    EXPECT_EQ(ran, 2);
}

// ---- busy flag and interlock

TEST_F(ExchangeTest, ExclusiveJobStopsThePollTimerAndStartsItAgain) {
    // Started so the job can observe it stopped.
    mainTimer.start();
    bool timerActiveInJob = true;
    // true means the job ran at once rather than being deferred.
    EXPECT_TRUE(ex.runExclusive([&] { timerActiveInJob = mainTimer.isActive(); }));
    EXPECT_FALSE(timerActiveInJob);
    EXPECT_TRUE(mainTimer.isActive());
    EXPECT_FALSE(ex.exclusive());
}

TEST_F(ExchangeTest, RequestNestedInATickIsDeferredUntilTheTickEnds) {
    mainTimer.start();
    std::vector<std::string> order;
    bool timerActiveInJob = true;
    bool busyInJob = true;
    auto keyClick = [&] {
        // Inside a tick this returns false and queues the job instead of running it.
        const bool ranNow = ex.runExclusive([&] {
            order.push_back("key");
            timerActiveInJob = mainTimer.isActive();
            busyInJob = ex.busy();
            ex.genericExchange('C');
        });
        order.push_back(ranNow ? "ran" : "deferred");
    };

    // The poll tick: its 200 ms pause dispatches the click.
    ex.beginTick();
    QMetaObject::invokeMethod(&ex, keyClick, Qt::QueuedConnection);
    ex.delay(200);
    EXPECT_FALSE(ex.acquire()); // nobody else gets in while the tick runs either
    order.push_back("tick end");
    ex.endTick();

    EXPECT_EQ(order, (std::vector<std::string>{"deferred", "tick end"}));
    // The deferred job runs on the next event pass after endTick, with the timer stopped and busy
    // already cleared.
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"deferred", "tick end", "key"}));
    EXPECT_FALSE(timerActiveInJob);
    EXPECT_FALSE(busyInJob);
    EXPECT_TRUE(mainTimer.isActive());
    // Only the deferred 'C' exchange sent a frame.
    EXPECT_EQ(t.frames.size(), 1u);
}

TEST_F(ExchangeTest, NestedTicksKeepTheBusyFlagUntilTheOuterOneEnds) {
    int ran = 0;
    // Begins are counted, so two begins need two ends.
    ex.beginTick();
    ex.beginTick();
    // Deferred: it must not run until the outer endTick.
    EXPECT_FALSE(ex.runExclusive([&] { ++ran; }));
    ex.endTick();
    EXPECT_TRUE(ex.busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    ex.endTick();
    EXPECT_FALSE(ex.busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    ex.endTick(); // an extra end does not underflow
    EXPECT_FALSE(ex.busy());
}

TEST_F(ExchangeTest, AcquireAndReleaseNestAndRestartTheTimerOnlyAtTheOuterRelease) {
    mainTimer.start();
    ASSERT_TRUE(ex.acquire());
    ASSERT_TRUE(ex.acquire());
    // After the inner release the outer hold still keeps the timer stopped and exclusive set.
    ex.release();
    EXPECT_FALSE(mainTimer.isActive());
    EXPECT_TRUE(ex.exclusive());
    ex.release();
    EXPECT_TRUE(mainTimer.isActive());
    EXPECT_FALSE(ex.exclusive());
}

} // namespace
