/*
 * These tests drive the real-time recorder of a connected main window through scripted dialogs, a
 * fake chart view and a test clock. They cover the setup dialog, starting and stopping runs,
 * averages and extremes, over-range values, the reset questions, and the recovery journal that
 * brings an unsaved recording back at the next start. The fixture builds a new TestMain for each
 * program start and wires the recorder's view, save and flag hooks into its own fields. Destroying
 * `t` stands for the program dying, while the data folder survives it. Answers to message boxes
 * and dialogs are queued before the call that shows them, and are used in order.
 */
#include "FakeRealTimeView.h"
#include "LayoutCheck.h"
#include "SmallTmpfs.h"
#include "TestMain.h"
#include "core/DateTimeText.h"
#include "link/Exchange.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/realtime/Usetuprealtime.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace RealTime;

namespace {
// Compared word for word with the text the recorder shows, so its spelling and spacing must stay
// exactly as they are here.
const QString RunPrompt =
    QStringLiteral("There are datas in Real_Time graph ,it have to reset the graph.\n"
                   "Do you want to save the Real-Time graph ?");
// Shown when the interval lists change while there are samples on the chart; it is matched
// exactly, like RunPrompt.
const QString RatePrompt = QStringLiteral(
    "Sampling Rate is being changed and it is recording Real-Time data or there are data in "
    "Real_Time graph.If you want to make new sampling rate effective,it have to reset the "
    "graph.\nDo you want to save the Real-Time graph ?");

// A main window that is connected, with a fake real-time window and a data folder of its own.
struct Recorder : testing::Test {
    // Handed to every TestMain this fixture builds, so it must outlive each of them; as a fixture
    // member it does.
    NoMeter meter;
    std::unique_ptr<TestMain> t;
    FakeRealTimeView* view = nullptr;
    // Counts the calls of the saveChart hook; saveWrites is what each call returns to the
    // recorder.
    int saves = 0;
    bool saveWrites = true; // false: the user cancels the save dialog
    // Returned by the overRangeFlags hook for each appended sample; tests set it before a
    // tickSample and clear it afterwards.
    uint8_t flags = 0;

    QTemporaryDir data; // outlives a main window, like the user's documents folder
    QString folder;     // the data folder, when not data

    void SetUp() override { start(); }

    // A new program start; restoreAnswer answers the offer of an unsaved recording.
    void start(QMessageBox::StandardButton restoreAnswer = QMessageBox::NoButton) {
        // The new window is built before the old one is destroyed, so the restart tests reset `t`
        // first, leaving no earlier window that still holds the journal.
        t = std::make_unique<TestMain>(meter);
        // Queued before offerJournalRestore runs at the end of this method, because the restore
        // question is asked there.
        if (restoreAnswer != QMessageBox::NoButton)
            dialogs().messageAnswers.push_back(restoreAnswer);
        AppState& st = t->main->state();
        // The trailing slash is kept. `folder` overrides the temporary folder for tests that
        // record on a small file system of their own.
        st.dataFolder = (folder.isEmpty() ? data.path() : folder) + QStringLiteral("/");
        // Ten seconds in days, rounded through float. XAxisIsExtendedByTheStepOnlyWhenPassed
        // compares maxX against now() plus exactly this value.
        st.XExtendStep = static_cast<double>(static_cast<float>(10.0 / 86400.0));
        st.connected = true;
        // Each new graph replaces `view` with the new fake. The recorder owns the object, so
        // `view` is only good until that window is closed or the main window is reset.
        rec().makeView = [this] {
            auto v = std::make_unique<FakeRealTimeView>();
            view = v.get();
            return v;
        };
        // Takes the place of the save dialog: returning false acts as if the user had cancelled
        // it, and the reset questions then keep the chart.
        rec().saveChart = [this](RealTimeView&) {
            ++saves;
            return saveWrites;
        };
        rec().overRangeFlags = [this] { return flags; };
        rec().syncJournal = false;
        rec().CreateRealTimeGraph();
        rec().offerJournalRestore(); // as the shell does once the main window is drawn
    }

    RealTimeRecorder& rec() { return t->main->realTime(); }
    AppState& st() { return t->main->state(); }
    ScriptedDialogs& dialogs() { return t->dialogs; }
    // Samples are stamped with the test clock's time in days, the same unit as the chart's x
    // values and the journal's times.
    double now() { return DateTimeText::toDays(t->clock.now()); }

    // Answers the setup dialog with a count text and the two list indices, then Start.
    void answerSetup(const QString& count, int minutes = 0, int seconds = 2) {
        // Runs when the setup dialog is shown: it fills the count and both lists, then accepts,
        // which starts the run.
        dialogs().dialogAnswers.push_back([=](QDialog& d) {
            auto& s = static_cast<TfrmSetupRealTime&>(d);
            s.edtRealTimeNo->setText(count);
            s.ComboBox1->setCurrentIndex(minutes);
            s.ComboBox2->setCurrentIndex(seconds);
            return int(QDialog::Accepted);
        });
    }
    void run(int count, int minutes = 0, int seconds = 2) {
        // The count is padded to five characters, for example 25 becomes "   25", the same width
        // as the default " 2000".
        answerSetup(QStringLiteral("%1").arg(count, 5), minutes, seconds);
        rec().btnRunClick();
        // A failing ASSERT inside a void helper returns only from the helper, so the calling test
        // goes on after the failure report.
        ASSERT_TRUE(st().Recording);
    }
    // One poll tick that hands over a sample: the busy flag is set around it, as the tick does.
    void tickSample(int ppm, float rh, float temp) {
        // One second per sample. The header-damaged restore cases depend on this spacing,
        // rebuilding an interval of 1 s from it.
        t->clock.advance(1000);
        // Appending between beginTick and endTick marks the exchange as busy. When that sample
        // ends a run, the automatic stop then waits its full 2.5 s.
        t->main->exchange().beginTick();
        rec().AppendRealTimeSample(now(), ppm, rh, temp);
        t->main->exchange().endTick();
    }
};
} // namespace

// The period shown is count times interval, as H:MM:SS. Traced: 2000 × 2 s = 4000 s = 1:06:40,
// first shown as "1:6:40" and then with two-digit minutes; 10 × (60 min + 60 s) = 36600 s =
// 10:10:00; a blank count gives 0:00:00.
TEST_F(Recorder, SetupDialogPeriodTexts) {
    std::vector<QString> seen;
    dialogs().dialogAnswers.push_back([&](QDialog& d) {
        auto& s = static_cast<TfrmSetupRealTime&>(d);
        EXPECT_EQ(s.windowTitle(), "Real-Time Setup");
        EXPECT_EQ(s.edtRealTimeNo->text(), " 2000");
        EXPECT_EQ(s.ComboBox1->currentText(), "00");
        EXPECT_EQ(s.ComboBox2->currentText(), "02");
        // The minute list holds 61 entries, 00 to 60; the seconds list also reaches "60" at index
        // 60.
        EXPECT_EQ(s.ComboBox1->count(), 61);
        EXPECT_EQ(s.ComboBox2->itemText(60), "60");
        seen.push_back(s.edtPeriod->text());
        s.ComboBox1Change();
        seen.push_back(s.edtPeriod->text());
        // 00:00 cannot be chosen: it turns into 00:02.
        s.ComboBox2->setCurrentIndex(0);
        s.ComboBox1Change();
        EXPECT_EQ(s.ComboBox2->currentText(), "02");
        seen.push_back(s.edtPeriod->text());
        // Editing the count alone leaves the period; the next list change uses it.
        s.edtRealTimeNo->setText(QStringLiteral("   10"));
        seen.push_back(s.edtPeriod->text());
        s.ComboBox1->setCurrentIndex(60);
        s.ComboBox2->setCurrentIndex(60);
        s.ComboBox1Change();
        seen.push_back(s.edtPeriod->text());
        s.edtRealTimeNo->setText(QStringLiteral("     "));
        s.ComboBox1Change();
        seen.push_back(s.edtPeriod->text());
        // Rejecting the dialog leaves the recorder idle, which the check after btnRunClick relies
        // on.
        return int(QDialog::Rejected);
    });
    rec().btnRunClick();
    EXPECT_EQ(seen, (std::vector<QString>{"1:6:40", "1:06:40", "1:06:40", "1:06:40", "10:10:00",
                                          "0:00:00"}));
    EXPECT_FALSE(st().Recording);
}

// Without a connected meter, Run does not even open the setup dialog, so the queued answer stays
// unused.
TEST_F(Recorder, RunDoesNothingWithoutTheMeter) {
    st().connected = false;
    answerSetup(QStringLiteral("   10"));
    rec().btnRunClick();
    EXPECT_TRUE(dialogs().dialogsShown.empty());
    EXPECT_FALSE(st().Recording);
}

// A run of 25 samples at 1:30 sets the rate to 90 s. The chart gets 25 placeholder points at
// 99999, and the first x range spans 100 s whatever the rate is. The extremes start from the
// sentinels ±99999.
TEST_F(Recorder, RunArmsTheChart) {
    // A stale average text that arming the chart must blank out.
    view->boxes[RealTimeView::ppmAvg] = QStringLiteral("***.* ");
    const double t0 = now();
    run(25, 1, 30);
    EXPECT_EQ(st().SampleRate, 90);
    EXPECT_EQ(view->points(), 25);
    EXPECT_EQ(view->y[2][24], 99999.0f);
    EXPECT_EQ(st().SampleCount, 0);
    EXPECT_EQ(view->box(RealTimeView::ppmAvg), "");
    EXPECT_EQ(view->box(RealTimeView::StartTime), DateTimeText::dateTime(t0));
    EXPECT_DOUBLE_EQ(view->minX, t0);
    EXPECT_DOUBLE_EQ(view->maxX, t0 + 100.0 / 86400.0);
    EXPECT_TRUE(view->tableHidden);
    EXPECT_FALSE(view->clearEnabled);
    EXPECT_FALSE(t->main->Run1->isEnabled());
    EXPECT_FALSE(t->main->btnRun->isEnabled());
    EXPECT_TRUE(t->main->Stop1->isEnabled());
    EXPECT_TRUE(t->main->btnStop->isEnabled());
    EXPECT_EQ(rec().extremes().max[0], -99999.0f);
    EXPECT_EQ(rec().extremes().min[2], 99999.0f);
}

// A count with an inner space, a blank count and zero are each refused with "<text> is not
// valid.". The lists keep the chosen 2:05, but the rate stays 2 and the chart keeps its 100
// default points.
TEST_F(Recorder, InvalidCountsAreReportedAndChangeOnlyTheLists) {
    for (const char* text : {" 2 0 ", "     ", "    0"}) {
        answerSetup(QString::fromLatin1(text), 2, 5);
        rec().btnRunClick();
        EXPECT_EQ(dialogs().lastMessage(), QString::fromLatin1(text) + " is not valid.\n");
        EXPECT_FALSE(st().Recording);
        EXPECT_EQ(view->minutes, 2);
        EXPECT_EQ(view->seconds, 5);
        EXPECT_EQ(st().SampleRate, 2);
        EXPECT_EQ(view->points(), 100);
    }
}

// 60 minutes plus 60 seconds is 3600 + 60 = 3660 s. A window made later takes its list positions
// from the stored rate.
TEST_F(Recorder, SixtySixtyGives3660Seconds) {
    run(10, 60, 60);
    EXPECT_EQ(st().SampleRate, 3660);
    // The lists show it again in a window made later.
    rec().realTimeGraphClosed();
    rec().CreateRealTimeGraph();
    EXPECT_EQ(view->minutes, 60);
    EXPECT_EQ(view->seconds, 60);
}

// The third sample of a run of three ends it. The tick is still in progress, so the stop waits the
// full 2.5 s: the clock moves 1000 + 2500 ms, and the x range ends 2.5 s past the last sample.
// Averages: (800 + 900 + 1000) / 3 = 900.0.
TEST_F(Recorder, StopsByItselfAfterNSamplesWithTheBoundedWait) {
    run(3);
    tickSample(800, 40.0f, 20.0f);
    tickSample(900, 50.0f, 21.0f);
    EXPECT_TRUE(st().Recording);
    const uint32_t before = t->clock.tickMs();
    tickSample(1000, 60.0f, 22.0f);
    const double last = view->x[0][2];
    EXPECT_FALSE(st().Recording);
    EXPECT_EQ(st().SampleCount, 3);
    EXPECT_EQ(view->box(RealTimeView::DataNo), "3");
    // The tick's own exchange is in progress, so the wait runs its full 2.5 s.
    EXPECT_EQ(t->clock.tickMs() - before, 1000u + 2500u);
    EXPECT_NEAR((view->maxX - last) * 86400.0, 2.5, 1e-3);
    EXPECT_EQ(view->points(), 3);
    EXPECT_EQ(view->box(RealTimeView::ppmAvg), "900.0");
    EXPECT_EQ(view->box(RealTimeView::RHAvg), "50.0");
    EXPECT_EQ(view->box(RealTimeView::T1Avg), "21.0");
    EXPECT_TRUE(view->clearEnabled);
    EXPECT_TRUE(t->main->Run1->isEnabled());
    EXPECT_FALSE(t->main->Stop1->isEnabled());
    // Nothing more is written once full.
    rec().AppendRealTimeSample(now(), 5, 5, 5);
    EXPECT_EQ(st().SampleCount, 3);
}

// A user's stop outside a tick finds the exchange idle, so it does not wait: the clock stays put
// and the x range ends at the current time.
TEST_F(Recorder, StopByTheUserWaitsOnlyWhileBusy) {
    run(10);
    tickSample(800, 40.0f, 20.0f);
    const uint32_t before = t->clock.tickMs();
    rec().btnStopClick();
    EXPECT_EQ(t->clock.tickMs(), before);
    EXPECT_EQ(view->points(), 1);
    EXPECT_DOUBLE_EQ(view->maxX, now());
}

// With no sample taken, the chart is emptied and every average box shows "****".
TEST_F(Recorder, StopAfterNoSampleLeavesAnEmptyChartAndNoAverages) {
    run(10);
    rec().btnStopClick();
    EXPECT_EQ(view->points(), 0);
    for (auto b : {RealTimeView::ppmAvg, RealTimeView::RHAvg, RealTimeView::T1Avg})
        EXPECT_EQ(view->box(b), "****");
}

// The averages leave out 3000 and -300 and the values beyond them, as these samples show. Traced:
// ppm keeps 2999 and 1, giving 1500.0; RH keeps 10 and 20, giving 15.0; temperature keeps only
// -299, giving -299.0.
TEST_F(Recorder, AveragesLeaveOut3000AndMinus300) {
    run(10);
    tickSample(3000, -300.0f, 3000.0f);
    tickSample(2999, 10.0f, -299.0f);
    tickSample(1, 20.0f, -301.0f);
    rec().btnStopClick();
    EXPECT_EQ(view->box(RealTimeView::ppmAvg), "1500.0");
    EXPECT_EQ(view->box(RealTimeView::RHAvg), "15.0");
    EXPECT_EQ(view->box(RealTimeView::T1Avg), "-299.0");
}

// On a tie a running extreme keeps its first time. RH 55 is both max and min from the first
// sample; ppm 700 beats 800 only as the minimum, so ppmMin takes the second time.
TEST_F(Recorder, RunningExtremesKeepTheEarlierTimeOnATie) {
    run(10);
    tickSample(800, 55.0f, 20.0f);
    const QString first = DateTimeText::dateTime(now());
    tickSample(700, 55.0f, 20.0f);
    const QString second = DateTimeText::dateTime(now());
    EXPECT_EQ(view->box(RealTimeView::RHMax), "55.0@" + first);
    EXPECT_EQ(view->box(RealTimeView::RHMin), "55.0@" + first);
    EXPECT_EQ(view->box(RealTimeView::T1Max), "20.0@" + first);
    EXPECT_EQ(view->box(RealTimeView::ppmMax), "800@" + first);
    EXPECT_EQ(view->box(RealTimeView::ppmMin), "700@" + second);
}

// An over- or under-range flag plots its value at 90000 and shows it as "OL", or as "-OL" for
// under. As the first sample, each flagged value fills both its max and its min box.
TEST_F(Recorder, OverRangeIsPlottedAt90000AndShownAsOL) {
    run(10);
    flags = PpmOver | RhOver | TempUnder;
    tickSample(12000, 99.0f, -40.0f);
    EXPECT_EQ(view->y[0][0], 90000.0f);
    EXPECT_EQ(view->y[1][0], 90000.0f);
    EXPECT_EQ(view->y[2][0], 90000.0f);
    EXPECT_EQ(view->box(RealTimeView::ppmMax), "OL");
    EXPECT_EQ(view->box(RealTimeView::RHMin), "OL");
    EXPECT_EQ(view->box(RealTimeView::T1Min), "-OL");
    flags = TempOver;
    // Only the temperature is over now, so ppm 500 is plotted as is and becomes the new ppm
    // minimum with this sample's time.
    tickSample(500, 30.0f, 80.0f);
    EXPECT_EQ(view->y[0][1], 500.0f);
    EXPECT_EQ(view->y[2][1], 90000.0f);
    EXPECT_EQ(view->box(RealTimeView::T1Max), "OL");
    EXPECT_EQ(view->box(RealTimeView::ppmMin), "500@" + DateTimeText::dateTime(now()));
}

// The first range ends 100 s after the start. The clock moves 1 s per tick, so tick 100 lands
// exactly on the end and leaves it alone; tick 101 passes it, and the end becomes now plus
// XExtendStep.
TEST_F(Recorder, XAxisIsExtendedByTheStepOnlyWhenPassed) {
    run(500);
    const double end = view->maxX;
    for (int i = 0; i < 99; ++i)
        tickSample(800, 40, 20); // 99 s, inside the first 100 s
    EXPECT_EQ(view->maxX, end);
    tickSample(800, 40, 20); // at 100 s: still reached
    EXPECT_EQ(view->maxX, end);
    tickSample(800, 40, 20);
    EXPECT_DOUBLE_EQ(view->maxX, now() + st().XExtendStep);
}

// With samples on the chart, Run first asks with Yes, No and Cancel. Cancel stops before the setup
// dialog, so only the first run's dialog was shown; Yes saves once and then starts a new run of
// 20.
TEST_F(Recorder, RunWithDataAsksFirst) {
    run(10);
    tickSample(800, 40, 20);
    // Cancel: nothing happens, the recording goes on.
    dialogs().messageAnswers.push_back(QMessageBox::Cancel);
    rec().btnRunClick();
    EXPECT_EQ(dialogs().lastMessage(), RunPrompt);
    EXPECT_EQ(dialogs().messages.back().buttons,
              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(dialogs().dialogsShown.size(), 1u);
    EXPECT_TRUE(st().Recording);
    EXPECT_EQ(st().SampleCount, 1);
    // Yes: saved, then a new run.
    dialogs().messageAnswers.push_back(QMessageBox::Yes);
    answerSetup(QStringLiteral("   20"));
    rec().btnRunClick();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(view->points(), 20);
    EXPECT_EQ(st().SampleCount, 0);
}

// The lists name the current 2 s again, so nothing is asked and nothing is cleared.
TEST_F(Recorder, IntervalChangeToTheSameValueDoesNothing) {
    run(10);
    tickSample(800, 40, 20);
    view->setRateLists(0, 2);
    rec().ComboBox1Change();
    EXPECT_TRUE(dialogs().messages.empty());
    EXPECT_TRUE(st().Recording);
    EXPECT_EQ(st().SampleCount, 1);
    EXPECT_EQ(view->clears, 0);
}

// Cancel on the rate question still takes the new 5 s rate and keeps recording into the same
// chart.
TEST_F(Recorder, CancelledIntervalChangeKeepsRecordingAtTheNewInterval) {
    run(10);
    tickSample(800, 40, 20);
    view->setRateLists(0, 5);
    dialogs().messageAnswers.push_back(QMessageBox::Cancel);
    rec().ComboBox1Change();
    EXPECT_EQ(dialogs().lastMessage(), RatePrompt);
    EXPECT_EQ(st().SampleRate, 5);
    EXPECT_TRUE(st().Recording);
    EXPECT_EQ(st().SampleCount, 1);
    tickSample(900, 40, 20);
    EXPECT_EQ(st().SampleCount, 2);
}

// The rate is set to 5 by hand, so the coerced 00:02 counts as a change. Yes saves, stops, clears
// once and removes the journal. XExtendStep becomes 100 × rate: 200 s here, and 6000 s for the 60
// s rate after that.
TEST_F(Recorder, IntervalChangeResetsTheGraph) {
    run(10);
    tickSample(800, 40, 20);
    view->setRateLists(0, 0); // 00:00 becomes 00:02, which differs from 5
    st().SampleRate = 5;
    dialogs().messageAnswers.push_back(QMessageBox::Yes);
    rec().ComboBox1Change();
    EXPECT_EQ(view->seconds, 2);
    EXPECT_EQ(st().SampleRate, 2);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(st().Recording);
    EXPECT_EQ(st().SampleCount, 0);
    EXPECT_EQ(view->clears, 1);
    EXPECT_EQ(view->lineGap, 1e20);
    EXPECT_DOUBLE_EQ(st().XExtendStep, 200.0 / 86400.0);
    EXPECT_TRUE(view->clearEnabled);
    EXPECT_TRUE(t->main->Run1->isEnabled());
    EXPECT_FALSE(t->main->Stop1->isEnabled());
    EXPECT_FALSE(QFile::exists(rec().journalPath()));
    // With an empty graph there is no question.
    view->setRateLists(1, 0);
    rec().ComboBox1Change();
    EXPECT_EQ(dialogs().messages.size(), 1u);
    EXPECT_EQ(st().SampleRate, 60);
    EXPECT_DOUBLE_EQ(st().XExtendStep, 6000.0 / 86400.0);
}

// Clear on a stopped recording asks only Yes or No. No skips the save, undoes the zoom, clears the
// chart and removes the journal that the stop left on disk.
TEST_F(Recorder, ClearAsksToSaveThenEmptiesTheGraph) {
    run(10);
    tickSample(800, 40, 20);
    rec().btnStopClick();
    ASSERT_TRUE(QFile::exists(rec().journalPath()));
    dialogs().messageAnswers.push_back(QMessageBox::No);
    rec().tbntClrClick();
    EXPECT_EQ(dialogs().lastMessage(), "Save Real-Time Graph ?");
    EXPECT_EQ(dialogs().messages.back().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(view->undoZooms, 1);
    EXPECT_EQ(view->clears, 1);
    EXPECT_EQ(st().SampleCount, 0);
    EXPECT_FALSE(QFile::exists(rec().journalPath()));
}

// Yes to one of the reset questions, then Cancel in the save dialog: nothing was saved, so the
// reset does not happen and the chart, the recording and its journal stay as they were.
TEST_F(Recorder, ResetQuestionsKeepTheChartWhenTheirSaveIsCancelled) {
    // Each case makes the reset question appear in its own way: Run and interval change during a
    // recording, Clear after a stop.
    const struct {
        const char* name;
        std::function<void(Recorder&)> ask;
        QString question;
    } cases[] = {
        {"Run", [](Recorder& f) { f.rec().btnRunClick(); }, RunPrompt},
        {"interval",
         [](Recorder& f) {
             f.view->setRateLists(0, 5);
             f.rec().ComboBox1Change();
         },
         RatePrompt},
        {"Clear", [](Recorder& f) { f.rec().tbntClrClick(); }, "Save Real-Time Graph ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString journal = rec().journalPath();
        // The journal path is taken before the window goes, and the file is removed, so the new
        // start has nothing to offer.
        t.reset();
        QFile::remove(journal); // a fresh start, with nothing to offer
        start();
        run(10);
        tickSample(800, 40, 20);
        tickSample(810, 41, 21);
        // Clear is asked of a stopped recording, so only the other two cases still expect to be
        // recording.
        const bool recording = QString(c.name) != "Clear";
        if (!recording) rec().btnStopClick();
        saves = 0;
        // The save reports a cancel, so the Yes answer must not lead to the reset; it is turned
        // back on right after the question.
        saveWrites = false;
        dialogs().messageAnswers.push_back(QMessageBox::Yes);
        c.ask(*this);
        saveWrites = true;
        EXPECT_EQ(dialogs().lastMessage(), c.question);
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(st().Recording, recording);
        EXPECT_EQ(st().SampleCount, 2);
        EXPECT_EQ(view->clears, 0);
        EXPECT_EQ(view->undoZooms, 0);
        EXPECT_TRUE(QFile::exists(rec().journalPath()));
        // A recording still going takes its next sample into the same chart.
        if (recording) {
            tickSample(820, 42, 22);
            EXPECT_EQ(st().SampleCount, 3);
        }
    }
}

// Closing the window stops the run and drops its samples. The view is destroyed, its menu item is
// unchecked, and Run is enabled again.
TEST_F(Recorder, ClosingTheWindowStopsTheRecording) {
    run(10);
    tickSample(800, 40, 20);
    rec().realTimeGraphClosed();
    EXPECT_FALSE(st().Recording);
    EXPECT_EQ(st().SampleCount, 0);
    EXPECT_EQ(rec().view(), nullptr);
    EXPECT_FALSE(t->main->RealTimeGraph1->isChecked());
    EXPECT_TRUE(t->main->Run1->isEnabled());
    EXPECT_FALSE(t->main->Stop1->isEnabled());
    // The View menu item and run make it again.
    rec().RealTimeGraph1Click();
    ASSERT_NE(rec().view(), nullptr);
    EXPECT_TRUE(t->main->RealTimeGraph1->isChecked());
    // A second click while the window exists counts one `normals` call on the fake.
    rec().RealTimeGraph1Click();
    EXPECT_EQ(view->normals, 1);
}

// Three samples at 3 s are recorded, the first with RH over range. After the program dies, Yes
// restores them: the same times and plotted values (the flagged RH at 90000), the same extreme
// texts, and the average (800 + 1200 + 600) / 3 = 866.7. The run comes back stopped and unsaved,
// with the 3 s list from the journal.
TEST_F(Recorder, AnUnsavedRecordingIsOfferedAtTheNextStart) {
    run(50, 0, 3);
    flags = RhOver;
    tickSample(800, 40.5f, 20.5f);
    flags = 0;
    tickSample(1200, 45.0f, 19.0f);
    tickSample(600, 35.0f, 22.0f);
    const std::vector<float> ppm(view->y[0].begin(), view->y[0].begin() + 3);
    const std::vector<float> rh(view->y[1].begin(), view->y[1].begin() + 3);
    const std::vector<double> times(view->x[0].begin(), view->x[0].begin() + 3);
    const QString maxText = view->box(RealTimeView::ppmMax);
    const QString rhMaxText = view->box(RealTimeView::RHMax);
    const QString path = rec().journalPath();

    // The program dies without saving; a new one starts with the same data folder.
    t.reset();
    ASSERT_TRUE(QFile::exists(path));
    start(QMessageBox::Yes);
    ASSERT_EQ(dialogs().messages.size(), 1u);
    EXPECT_TRUE(dialogs().lastMessage().startsWith("A Real-Time recording that was not saved"));
    EXPECT_EQ(st().SampleCount, 3);
    EXPECT_TRUE(st().RealTimeUnsaved);
    EXPECT_FALSE(st().Recording);
    EXPECT_EQ(view->points(), 3);
    EXPECT_EQ(std::vector<float>(view->y[0].begin(), view->y[0].end()), ppm);
    EXPECT_EQ(std::vector<float>(view->y[1].begin(), view->y[1].end()), rh);
    EXPECT_EQ(std::vector<double>(view->x[0].begin(), view->x[0].end()), times);
    EXPECT_EQ(view->y[1][0], 90000.0f);
    EXPECT_EQ(view->box(RealTimeView::ppmMax), maxText);
    EXPECT_EQ(view->box(RealTimeView::RHMax), rhMaxText);
    EXPECT_EQ(view->box(RealTimeView::DataNo), "3");
    EXPECT_EQ(view->box(RealTimeView::ppmAvg), "866.7");
    EXPECT_EQ(view->seconds, 3);
    // Kept on disk until saved or cleared.
    EXPECT_TRUE(QFile::exists(path));
    // Saving the chart releases the journal, so it is removed.
    rec().realTimeChartSaved();
    EXPECT_FALSE(QFile::exists(path));
}

// Answering No removes the journal and leaves the default 100-point chart. Only the first window
// of a session asks; a later one does not.
TEST_F(Recorder, DeclinedRestoreDropsTheJournal) {
    run(10);
    tickSample(800, 40, 20);
    const QString path = rec().journalPath();
    t.reset();
    start(QMessageBox::No);
    EXPECT_EQ(dialogs().messages.size(), 1u);
    EXPECT_EQ(st().SampleCount, 0);
    EXPECT_EQ(view->points(), 100);
    EXPECT_FALSE(QFile::exists(path));
    // Only the first window of a session asks.
    rec().realTimeGraphClosed();
    rec().CreateRealTimeGraph();
    EXPECT_EQ(dialogs().messages.size(), 1u);
}

// A journal that does not read whole is never deleted nor cut: it is moved aside under a dated
// name, exactly as it was found, the user is told once, and every whole record it holds can
// be restored; the restored recording gets a new journal of its own.
TEST_F(Recorder, DamagedJournalIsKeptAsideAndWhatItHoldsRestored) {
    // `seconds` is the header's 3 s unless the header is broken; then the interval is rebuilt from
    // the 1 s spacing of tickSample, as the first case expects.
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        std::vector<float> restored; // ppm of the samples that come back
        const char* told;            // in the message
        QMessageBox::StandardButton answer;
        int seconds; // the interval: the header's, or the spacing of the samples (a second)
    };
    // The byte offset of the third record, so each damage hits the sample with ppm 802.
    const qsizetype record = JournalHeaderSize + 2 * JournalRecordSize; // the third sample
    const Case cases[] = {
        {"one bit of the header",
         [](QByteArray& b) { b[20] ^= 0x01; },
         {800, 801, 802, 803, 804},
         " (its start was rebuilt from the data)",
         QMessageBox::Yes,
         1},
        {"one bad record",
         [&](QByteArray& b) { b[record + 14] ^= 0x20; },
         {800, 801, 803, 804},
         ": 1 data could not be read and are left out",
         QMessageBox::Yes,
         3},
        {"bytes lost in a record",
         [&](QByteArray& b) { b.remove(record + 3, 9); },
         {800, 801, 803, 804},
         ": 1 data could not be read and are left out",
         QMessageBox::Yes,
         3},
        {"the last record written twice",
         [](QByteArray& b) { b += b.right(JournalRecordSize); },
         {800, 801, 802, 803, 804},
         " (its data were not all in their places; each was read)",
         QMessageBox::Yes,
         3},
        {"restore declined",
         [&](QByteArray& b) { b[record + 14] ^= 0x20; },
         {},
         ": 1 data could not be read and are left out",
         QMessageBox::No,
         3},
    };
    QDir folder(data.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the last case, kept copies included, are removed, so exactly one dated
        // copy can be found below.
        for (const QString& name : folder.entryList(QDir::Files))
            folder.remove(name);
        t.reset();
        start();
        run(50, 0, 3);
        for (int i = 0; i < 5; ++i)
            tickSample(800 + i, 40, 20);
        const QString path = rec().journalPath();
        // The journal of five samples stays on disk for the damage and the next start.
        t.reset(); // the program dies

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        c.damage(bytes);
        // The file is truncated and rewritten in place, so the damaged journal keeps its path and
        // name.
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.close();

        start(c.answer);
        // Copies moved aside carry this dated name pattern; exactly one must exist, holding the
        // damaged bytes as they were written.
        const QStringList kept = folder.entryList({QStringLiteral("RealTime-damaged-*.rtj")});
        ASSERT_EQ(kept.size(), 1);
        QFile keptFile(folder.filePath(kept[0]));
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), bytes);
        ASSERT_EQ(dialogs().messages.size(), 1u);
        const ShownMessage& m = dialogs().messages[0];
        EXPECT_TRUE(m.text.startsWith(
            QStringLiteral("A Real-Time recording that was not saved was found (%1 data from ")
                .arg(c.restored.empty() ? 4 : c.restored.size())))
            << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(QStringLiteral("\nIts recovery journal is damaged") + c.told +
                                    QStringLiteral(". It is kept as\n") +
                                    QDir::toNativeSeparators(folder.filePath(kept[0])) +
                                    QStringLiteral("\nDo you want to restore it")))
            << m.text.toStdString();
        EXPECT_EQ(m.icon, QMessageBox::Question);
        // After No, nothing is restored and the journal at the usual path is gone; the dated copy
        // stays.
        if (c.answer != QMessageBox::Yes) {
            EXPECT_EQ(st().SampleCount, 0);
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        ASSERT_EQ(st().SampleCount, int(c.restored.size()));
        EXPECT_EQ(std::vector<float>(view->y[0].begin(), view->y[0].end()), c.restored);
        EXPECT_EQ(view->seconds, c.seconds);
        // The restored recording has a whole journal of its own again.
        const auto journal = readJournal(path);
        ASSERT_TRUE(journal);
        EXPECT_TRUE(journal->intact());
        ASSERT_EQ(journal->samples.size(), c.restored.size());
        for (size_t i = 0; i < c.restored.size(); ++i)
            EXPECT_EQ(float(journal->samples[i].ppm), c.restored[i]) << i;
    }
}

// A journal of which nothing can be read is kept aside too, and said so.
TEST_F(Recorder, UnreadableJournalIsKeptAsideAndSaidSo) {
    // The path is known before any recording; the window is then dropped so the planted file is
    // found at the next start.
    const QString path = rec().journalPath();
    t.reset();
    // Per the message expected below, nothing in these bytes reads as a header or as any record.
    const QByteArray garbage = QByteArray(64, '\x11') + QByteArray(700, '\x5c');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    start();
    const QDir folder(data.path());
    const QStringList kept = folder.entryList({QStringLiteral("RealTime-damaged-*.rtj")});
    ASSERT_EQ(kept.size(), 1);
    ASSERT_EQ(dialogs().messages.size(), 1u);
    EXPECT_EQ(dialogs().messages[0].text,
              "The recovery journal of a Real-Time recording that was not saved is damaged: none "
              "of its data can be read.\nIt is kept as\n" +
                  QDir::toNativeSeparators(folder.filePath(kept[0])));
    // A Warning, not a Question: with nothing readable there is nothing to offer.
    EXPECT_EQ(dialogs().messages[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(st().SampleCount, 0);
    QFile keptFile(folder.filePath(kept[0]));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), garbage);

    // Told once: the next start finds nothing.
    t.reset();
    start();
    EXPECT_TRUE(dialogs().messages.empty());
}

// A recording whose process is killed (SIGKILL) comes back at the next start with every sample
// it had taken.
TEST_F(Recorder, KilledRecordingIsRestoredWithEverySample) {
    // RECORD_CHILD is a program path given by the build. It records into the given folder and
    // prints one line per sample: index, time, ppm, RH, temperature and flags.
    QProcess child;
    child.start(QStringLiteral(RECORD_CHILD), {data.path()});
    ASSERT_TRUE(child.waitForStarted(10000));

    std::vector<Sample> reported;
    QByteArray pending;
    // Reading goes on until 300 samples are reported. Lines that do not have six fields are
    // skipped, and each index must equal the number reported before it.
    while (reported.size() < 300) {
        ASSERT_TRUE(child.waitForReadyRead(20000))
            << "child stopped: " << child.readAllStandardError().toStdString();
        pending += child.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> f = pending.left(nl).split(' ');
            pending.remove(0, nl + 1);
            if (f.size() != 6) continue;
            ASSERT_EQ(f[0].toInt(), int(reported.size()));
            reported.push_back(Sample{f[1].toDouble(), f[2].toInt(), f[3].toFloat(), f[4].toFloat(),
                                      uint8_t(f[5].toInt())});
        }
    }
    // kill() sends SIGKILL on Unix, so the child cannot close anything; the exit status is a
    // crash.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Lines already in the pipe when the kill came are samples taken too.
    pending += child.readAllStandardOutput();
    // Lines still in the pipe were printed before the kill and may be in the journal too; they
    // widen the upper bound below.
    const size_t unread = size_t(pending.count('\n'));

    t.reset();
    start(QMessageBox::Yes);
    ASSERT_EQ(dialogs().messages.size(), 1u);
    const size_t n = size_t(st().SampleCount);
    // At most the sample being written when the kill came is beyond what was reported.
    ASSERT_GE(n, reported.size());
    EXPECT_LE(n, reported.size() + unread + 1);
    EXPECT_EQ(view->points(), int(n));
    for (size_t i = 0; i < reported.size(); ++i) {
        const Sample& s = reported[i];
        ASSERT_EQ(view->x[0][i], s.time) << i;
        // Chart values are compared through the plot mappings, since flagged values are plotted at
        // a fixed level rather than as measured.
        EXPECT_EQ(view->y[0][i], plotPpm(s.ppm, s.flags)) << i;
        EXPECT_EQ(view->y[1][i], plotRh(s.rh, s.flags)) << i;
        EXPECT_EQ(view->y[2][i], plotTemp(s.temp, s.flags)) << i;
    }
    const auto journal = readJournal(rec().journalPath());
    ASSERT_TRUE(journal);
    // The restored recording's journal header must carry interval 1 and count 99999.
    EXPECT_EQ(journal->header.interval, 1);
    EXPECT_EQ(journal->header.count, 99999);
    for (size_t i = 0; i < reported.size(); ++i) {
        EXPECT_EQ(journal->samples[i].ppm, reported[i].ppm) << i;
        EXPECT_EQ(journal->samples[i].rh, reported[i].rh) << i;
        EXPECT_EQ(journal->samples[i].temp, reported[i].temp) << i;
        EXPECT_EQ(journal->samples[i].flags, reported[i].flags) << i;
    }
}

// A restored recording is this session's own: whatever lets a recording go lets its journal
// go too, so a recording the user cleared is not offered again at the next start; and the
// sampling interval is the recording's.
TEST_F(Recorder, RestoredRecordingLetsItsJournalGoLikeANewOne) {
    // Each case lets a restored recording go in a different way; after it, a new start must find
    // no journal to offer.
    struct Case {
        const char* what;
        std::function<void(Recorder&)> letGo;
    };
    const Case cases[] = {
        {"Clear",
         [](Recorder& f) {
             f.dialogs().messageAnswers.push_back(QMessageBox::No);
             f.rec().tbntClrClick();
         }},
        {"interval change",
         [](Recorder& f) {
             f.view->setRateLists(0, 5);
             f.dialogs().messageAnswers.push_back(QMessageBox::No);
             f.rec().ComboBox1Change();
         }},
        {"new Run",
         [](Recorder& f) {
             // No to the question about the restored data; the setup dialog is then rejected,
             // after its period text has been read.
             f.dialogs().messageAnswers.push_back(QMessageBox::No); // "There are datas ..."
             QString period;
             f.dialogs().dialogAnswers.push_back([&](QDialog& d) {
                 auto& s = static_cast<TfrmSetupRealTime&>(d);
                 period = s.edtPeriod->text();
                 return int(QDialog::Rejected);
             });
             f.rec().btnRunClick();
             // The dialog opens with the restored interval: 3 s x 2000.
             EXPECT_EQ(period, "1:40:0");
             // The data are still on the chart after the rejected dialog, so the next run asks the
             // same question again.
             f.dialogs().messageAnswers.push_back(QMessageBox::No);
             f.run(10, 0, 3);
             f.rec().btnStopClick();
         }},
        {"closing the window", [](Recorder& f) { f.rec().realTimeGraphClosed(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(50, 0, 3);
        tickSample(800, 40, 20);
        tickSample(900, 41, 21);
        t.reset();
        start(QMessageBox::Yes);
        ASSERT_EQ(st().SampleCount, 2);
        EXPECT_EQ(st().SampleRate, 3);
        EXPECT_EQ(view->seconds, 3);
        c.letGo(*this);
        t.reset();
        start();
        EXPECT_TRUE(dialogs().messages.empty()) << dialogs().lastMessage().toStdString();
        EXPECT_EQ(st().SampleCount, 0);
    }
}

namespace {
// The status-bar text shown while the journal cannot be written.
const QString JournalTrouble = QStringLiteral("Recovery journal not written");

// Every sample on the fake chart is in the journal, in order.
void expectJournalHoldsTheChart(const QString& path, const FakeRealTimeView& view, int n) {
    // Compares each journal sample's time and ppm with the fake chart's first series, in order.
    const auto journal = readJournal(path);
    ASSERT_TRUE(journal);
    ASSERT_EQ(int(journal->samples.size()), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(journal->samples[size_t(i)].time, view.x[0][size_t(i)]) << i;
        EXPECT_EQ(float(journal->samples[size_t(i)].ppm), view.y[0][size_t(i)]) << i;
    }
}
} // namespace

// A journal that cannot be written does not stop the recording; the user is told at once, in
// the status bar and by one message per recording, and the journal catches up as soon as the
// folder takes it again.
TEST_F(Recorder, UnwritableJournalIsToldAndCaughtUpLater) {
    // Used only by the device-full case, which is skipped when this file system cannot be set up.
    SmallTmpfs fs(64);
    struct Case {
        const char* what;
        // breakIt runs before the run starts; mendIt runs after three samples have failed to reach
        // the journal.
        std::function<void(const QString&folder)> breakIt, mendIt;
        const char* reason;
    };
    const Case cases[] = {
        {"data folder gone", [](const QString&) {},
         [](const QString& folder) { QDir().mkpath(folder); }, "No such file or directory"},
        {"device full",
         [&](const QString& folder) {
             QDir().mkpath(folder);
             // The data folder reaches the full file system through a link named "full", so the
             // journal path lies on it.
             ASSERT_TRUE(QFile::link(fs.path(), folder + QStringLiteral("/full")));
             st().dataFolder = folder + QStringLiteral("/full/");
             ASSERT_TRUE(fs.fill(QStringLiteral("filler")));
         },
         [&](const QString&) { QFile::remove(fs.path() + QStringLiteral("/filler")); },
         "No space left on device"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = data.filePath(QStringLiteral("case%1").arg(++n));
        // Identifies the device-full case by its reason text.
        if (c.reason == std::string("No space left on device") && !fs.ok()) continue;
        // Set before breakIt, because the device-full case points the data folder through its link
        // afterwards.
        st().dataFolder = folder + QStringLiteral("/");
        c.breakIt(folder);
        dialogs().messages.clear();
        run(20);
        // The trouble shows in the status bar as soon as the run starts, before any sample is
        // taken.
        EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), JournalTrouble);
        for (int i = 0; i < 3; ++i)
            tickSample(800 + i, 40, 20);
        // Lets the event loop run before the messages are counted, so any message shown from it is
        // counted here.
        QCoreApplication::processEvents();
        EXPECT_TRUE(st().Recording);
        EXPECT_EQ(st().SampleCount, 3);
        ASSERT_EQ(dialogs().messages.size(), 1u); // one message, not one a sample
        const ShownMessage& m = dialogs().messages.back();
        EXPECT_TRUE(
            m.text.startsWith("The Real-Time data cannot be written to the recovery journal\n" +
                              QDir::toNativeSeparators(rec().journalPath())))
            << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(QLatin1String(c.reason))) << m.text.toStdString();
        EXPECT_EQ(m.icon, QMessageBox::Warning);

        c.mendIt(folder);
        // The first sample after mending writes the header and all four samples, and the status
        // text clears.
        tickSample(900, 40, 20);
        EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), QString());
        expectJournalHoldsTheChart(rec().journalPath(), *view, 4);
        tickSample(901, 40, 20);
        expectJournalHoldsTheChart(rec().journalPath(), *view, 5);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs().messages.size(), 1u);

        // The next recording that meets the trouble says so again.
        rec().btnStopClick();
        QFile::remove(rec().journalPath());
        QDir(folder).removeRecursively();
        dialogs().messageAnswers.push_back(QMessageBox::No);
        run(20);
        QCoreApplication::processEvents();
        // The first journal message, then the run question for the data still on the chart, then a
        // new journal message for this run.
        EXPECT_EQ(dialogs().messages.size(), 3u); // the run prompt, then the journal
        EXPECT_TRUE(dialogs().lastMessage().startsWith("The Real-Time data cannot be written"));
        rec().btnStopClick();
        dialogs().messageAnswers.push_back(QMessageBox::No);
        // Clearing the stopped recording also clears the status text.
        rec().tbntClrClick();
        EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), QString());
    }
}

// The same on a real file system that is full, and one that is read-only: after the program
// dies, every sample comes back.
TEST_F(Recorder, FullOrReadOnlyDataFolderLosesNoSample) {
    SmallTmpfs fs(64);
    if (!fs.ok()) GTEST_SKIP() << fs.why().toStdString();
    folder = fs.path();
    st().dataFolder = folder + QStringLiteral("/");

    // Read-only from the start.
    ASSERT_TRUE(fs.setReadOnly(true));
    run(2000, 0, 1);
    tickSample(700, 40, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), JournalTrouble);
    ASSERT_EQ(dialogs().messages.size(), 1u);
    EXPECT_TRUE(dialogs().lastMessage().contains("Read-only file system"));
    ASSERT_TRUE(fs.setReadOnly(false));
    tickSample(701, 40, 20);
    EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), QString());
    expectJournalHoldsTheChart(rec().journalPath(), *view, 2);

    // Full in the middle of the recording: records pass the journal's last page.
    ASSERT_TRUE(fs.fill(QStringLiteral("filler")));
    int i = 2;
    // Samples go on until the status shows the trouble, at most 398 of them; `i` counts every
    // sample taken so far.
    for (; i < 400 && t->main->statusText(TfrmMain::JournalPanel).isEmpty(); ++i)
        tickSample(700 + i, 40, 20);
    ASSERT_EQ(t->main->statusText(TfrmMain::JournalPanel), JournalTrouble);
    for (int k = 0; k < 5; ++k, ++i)
        tickSample(700 + i, 40, 20);
    QCoreApplication::processEvents();
    // Five more failing samples add no message in the same recording, and recording goes on.
    EXPECT_EQ(dialogs().messages.size(), 1u); // still one message in this recording
    EXPECT_TRUE(st().Recording);
    ASSERT_TRUE(QFile::remove(fs.path() + QStringLiteral("/filler")));
    tickSample(700 + i, 40, 20);
    ++i;
    EXPECT_EQ(t->main->statusText(TfrmMain::JournalPanel), QString());
    expectJournalHoldsTheChart(rec().journalPath(), *view, i);

    // The program dies; the next start restores all of it.
    t.reset();
    // After the program dies, all `i` samples come back from the caught-up journal.
    start(QMessageBox::Yes);
    EXPECT_EQ(st().SampleCount, i);
}

// The dialog must open at 402 × 175, layoutFaults must report nothing, and its labels must include
// each of the given texts exactly.
TEST(RealTimeSetupLayout, EveryTextShowsWholeAtTheDialogsSize) {
    TfrmSetupRealTime d;
    d.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.size(), QSize(402, 175));
    const QStringList faults = layoutFaults(&d);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    QStringList texts;
    for (const QLabel* l : d.findChildren<QLabel*>())
        texts << l->text();
    for (const char* given :
         {"Real-Time data no to be recorded", "(Adjust the number to meet your need)",
          "Real -Time Sampling Rate", "mm:ss", "Recording Period", "HH:MM:SS"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(given))) << given;
}
