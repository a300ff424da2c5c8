// The poll tick driven against the virtual meter with a test clock.
#include "LiveFixture.h"
#include "core/DateTimeText.h"
#include "link/Transport.h"
#include "ui/realtime/RealTimeRecorder.h"

#include <QAction>
#include <QToolButton>

namespace {

using Op = VirtualMeter::Operation;

class Polling : public LiveFixture {
  protected:
    // Run, stop and data logger commands: enabled, as a string "RSD" with '-' for disabled.
    QString commands() {
        // A letter shows only when both the menu item and the toolbar button are enabled; "R-D"
        // means Run and data logger on, Stop off.
        QString s;
        s += main().Run1->isEnabled() && main().btnRun->isEnabled() ? 'R' : '-';
        s += main().Stop1->isEnabled() && main().btnStop->isEnabled() ? 'S' : '-';
        s += main().menuDataLogger->menuAction()->isEnabled() && main().btnDataLogger->isEnabled()
                 ? 'D'
                 : '-';
        return s;
    }
};

TEST_F(Polling, FindsTheMeterWithinOneTick) {
    live().createPanel();
    ASSERT_TRUE(panel());
    EXPECT_FALSE(panel()->lblNoConnection->isHidden());

    // The first tick sends only the identify letter 'K'; live values are read from the second
    // tick's 'A' onwards.
    t->tick();
    EXPECT_TRUE(state().connected);
    EXPECT_TRUE(state().linkOpen);
    EXPECT_EQ(status(), "On Connection");
    EXPECT_EQ(main().statusText(0), "");
    EXPECT_EQ(commands(), "R-D");
    EXPECT_TRUE(panel()->lblNoConnection->isHidden());
    EXPECT_EQ(meter.lettersReceived(), "K");
    EXPECT_FALSE(main().exchange().busy());

    t->tick();
    EXPECT_EQ(meter.lettersReceived(), "KA");
    EXPECT_EQ(live().reading().co2Ppm, 612);
    EXPECT_EQ(live().reading().humidityShown, 418);
}

TEST_F(Polling, AMeterThatDoesNotNameItselfIsNotAccepted) {
    // Corrupt replies to the next two 'K' letters keep the meter unconnected for two ticks; the
    // third identify succeeds.
    meter.faultNextReply(VirtualMeter::ReplyFault::Corrupt, 2, 'K');
    t->tick(2);
    EXPECT_FALSE(state().connected);
    EXPECT_NE(status(), "On Connection");
    EXPECT_EQ(commands().left(2), "--");
    t->tick();
    EXPECT_TRUE(state().connected);
}

TEST_F(Polling, RecordingAtConnectionKeepsRunDisabledAndStopEnabled) {
    // This is set before the connecting tick, so the command state at connection is chosen from
    // it.
    state().Recording = true;
    t->tick();
    EXPECT_EQ(commands(), "-SD");
}

TEST_F(Polling, TwoFailuresThenASuccessKeepTheConnection) {
    connect();
    // Two failed 'A' reads are counted but tolerated; the next good read resets pollFailures to 0.
    meter.failNext(Op::ReadReply, 2, 'A');
    t->tick(2);
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(state().pollFailures, 2);
    t->tick();
    EXPECT_EQ(state().pollFailures, 0);
    EXPECT_EQ(status(), "On Connection");
    // The count starts again: two more failures still do not lose the meter.
    meter.failNext(Op::ReadReply, 2, 'A');
    t->tick(2);
    EXPECT_TRUE(state().connected);
}

TEST_F(Polling, ThirdFailedReadLosesTheConnectionAndPluggingBackFindsIt) {
    live().createPanel();
    connect();
    live().reading().memoryFull = true;
    live().reading().modeBlink = true;
    meter.unplug();
    // While unplugged, the first two ticks fail without dropping the link. The third drops it,
    // zeroes the count and clears the memoryFull and modeBlink flags set above.
    t->tick(2);
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(status(), "On Connection");
    t->tick();
    EXPECT_FALSE(state().connected);
    EXPECT_FALSE(state().linkOpen);
    EXPECT_EQ(state().pollFailures, 0);
    EXPECT_EQ(status(), "No Connection");
    EXPECT_EQ(commands(), "---");
    EXPECT_FALSE(panel()->lblNoConnection->isHidden());
    EXPECT_FALSE(live().reading().memoryFull);
    EXPECT_FALSE(live().reading().modeBlink);

    t->tick(3); // searching: nothing changes while unplugged
    EXPECT_EQ(status(), "No Connection");
    meter.plug();
    // Cleared so that lettersReceived shows only what the reconnecting tick sends.
    meter.clearLog();
    t->tick();
    EXPECT_TRUE(state().connected);
    EXPECT_EQ(status(), "On Connection");
    EXPECT_EQ(commands(), "R-D");
    EXPECT_TRUE(panel()->lblNoConnection->isHidden());
    EXPECT_EQ(meter.lettersReceived(), "K");
}

TEST_F(Polling, AnUnframedReplyIsNeitherFailureNorReading) {
    connect();
    t->tick();
    const LiveReading before = live().reading();
    // New values are set before the garbled read. An unchanged reading shows the corrupt reply was
    // not decoded, while pollFailures back at 0 shows it still ended the run of two failures.
    meter.setLiveValues({999.0, 50.0, 30.0});
    meter.failNext(Op::ReadReply, 2, 'A');
    t->tick(2);
    meter.faultNextReply(VirtualMeter::ReplyFault::Corrupt, 1, 'A');
    t->tick();
    EXPECT_EQ(state().pollFailures, 0); // the garbled read still counts as a read
    EXPECT_EQ(live().reading(), before);
    EXPECT_TRUE(state().connected);
}

TEST_F(Polling, SamplesAreDueEverySampleRateSeconds) {
    state().SampleRate = 2;
    state().Recording = true;
    connect();
    state().secondsCounter = 0;
    int samples = 0;
    std::vector<int> dueAtTick;
    // Worked example: 16 ticks of 500 ms span 8 s. With SampleRate 2 the counter returns to 0
    // every 2 s, that is every 4 ticks, giving 4 samples.
    for (int i = 1; i <= 16; ++i) {
        const int before = state().secondsCounter;
        t->tick();
        // A sample counts as due when the counter drops back to 0 from a nonzero value.
        if (state().secondsCounter == 0 && before != 0) dueAtTick.push_back(i);
    }
    samples = int(dueAtTick.size());
    // 8 s of ticks every 500 ms: a sample on every second change of the seconds field.
    EXPECT_EQ(samples, 4);
    for (size_t k = 1; k < dueAtTick.size(); ++k)
        EXPECT_EQ(dueAtTick[k] - dueAtTick[k - 1], 4);
}

TEST_F(Polling, DueSamplesGoToTheRecordingWithTheTickTimeAndMeasuredValues) {
    main().realTime().CreateRealTimeGraph();
    // Without a graph window there is nothing to check, so the test is skipped.
    if (state().RealTimeGraph.isNull())
        GTEST_SKIP() << "this build makes no real-time graph window";
    struct Sample {
        double time;
        int32_t ppm;
        float rh, temperature;
    };
    std::vector<Sample> samples;
    QObject::connect(&live(), &LiveMonitor::sampleDue,
                     [&](double time, int32_t ppm, float rh, float temperature) {
                         samples.push_back({time, ppm, rh, temperature});
                     });
    meter.setLiveValues({812.0, 40.2, 21.5});
    state().SampleRate = 2;
    state().Recording = true;
    connect();
    state().secondsCounter = 0;
    state().RealTimeUnsaved = false;
    t->tick(16);
    ASSERT_EQ(samples.size(), 4u);
    for (size_t k = 1; k < samples.size(); ++k)
        EXPECT_NEAR((samples[k].time - samples[k - 1].time) * 86400.0, 2.0, 1e-3);
    EXPECT_NEAR(samples.back().time, DateTimeText::toDays(t->clock.now()), 1.0 / 86400.0);
    EXPECT_EQ(samples[0].ppm, 812);
    EXPECT_FLOAT_EQ(samples[0].rh, 40.2f);
    EXPECT_FLOAT_EQ(samples[0].temperature, 21.5f);
    // Handing a sample to the recording marks it unsaved again.
    EXPECT_TRUE(state().RealTimeUnsaved);
}

TEST_F(Polling, SecondsCounterCountsChangesOfTheSecondsField) {
    // One tick per clock second field change, however long the tick interval.
    state().secondsCounter = 0;
    // Starting from the current second makes the first 100 ms step see no change. The 5000 ms step
    // then adds one, not five.
    state().lastSecond = int16_t(t->clock.now().time().second());
    t->clock.advance(100);
    live().MainTimerTimer(); // still the same second
    const int first = state().secondsCounter;
    EXPECT_EQ(first, 0);
    t->clock.advance(5000);
    live().MainTimerTimer();
    EXPECT_EQ(state().secondsCounter, first + 1); // five seconds later, one change seen
}

TEST_F(Polling, ReadingsAreDecodedWithThePanelClosed) {
    live().createPanel();
    connect();
    panel()->frame()->close();
    // Processing deferred deletes destroys the closed panel, so panel() returns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(panel(), nullptr);
    state().Recording = true;
    state().SampleRate = 1;
    meter.setLiveValues({1500.0, 60.0, 20.0});
    t->tick(4);
    EXPECT_EQ(live().reading().co2Ppm, 1500);
    EXPECT_EQ(live().reading().humidityShown, 600);
    // With SampleRate 1 and four 500 ms ticks the counter is back at 0, so samples were handed
    // over even without the panel.
    EXPECT_EQ(state().secondsCounter, 0); // samples were still taken
}

TEST_F(Polling, ARecordingGetsNoSamplesWhileDisconnectedAndResumesAfter) {
    state().SampleRate = 1;
    state().Recording = true;
    connect();
    meter.unplug();
    t->tick(3);
    ASSERT_FALSE(state().connected);
    t->tick(6);
    // While disconnected, the counter keeps growing past SampleRate because no sample is handed
    // over. The reconnecting ticks hand one over and reset it to 0.
    EXPECT_GE(state().secondsCounter, 3); // counting on, nothing handed over
    EXPECT_TRUE(state().Recording);
    meter.plug();
    t->tick(2);
    EXPECT_EQ(state().secondsCounter, 0);
}

TEST_F(Polling, ATickDuringTheIdentifyPauseRunsNestedAndTheFlagClearsAtTheOuterEnd) {
    bool busyInNested = false;
    std::string lettersInNested;
    // A zero-delay timer fires inside the event processing of the tick's identify pause, so the
    // nested call runs while the outer tick holds the exchange.
    QTimer::singleShot(0, &main(), [&] {
        busyInNested = main().exchange().busy();
        live().MainTimerTimer();
        lettersInNested = meter.lettersReceived();
        busyInNested = busyInNested && main().exchange().busy(); // still the outer tick's
    });
    t->tick();
    EXPECT_TRUE(busyInNested);
    EXPECT_EQ(lettersInNested, "KA"); // the nested tick already read live
    // Only the end of the outer tick clears the busy flag.
    EXPECT_FALSE(main().exchange().busy());
    EXPECT_EQ(status(), "On Connection");
}

} // namespace
