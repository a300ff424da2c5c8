// The controllers and child windows work with any shell: built here with a shell of the test's
// own and no main window, they show what they ask of it, and they announce to each other by
// signals what the main window would pass on.
#include "ScriptedDialogs.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/graph/Ugraph.h"
#include "ui/live/LiveMonitor.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/ChartFiles.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Shell.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Remembers what it was told; the child area is a real one, so windows can live in it.
class TestShell : public Shell {
  public:
    // The shell's widget is a plain QWidget owned by value; it is the parent of the child area and
    // nothing here shows it.
    QWidget* shellWidget() override { return &m_window; }
    QMdiArea* mdiArea() const override { return m_area; }
    // Each child is wrapped in a frame of the real area, and the frame deletes itself and the
    // child when closed, so the closing test can find the frame as the graph's parent and close
    // it.
    QMdiSubWindow* addChild(QWidget* child) override {
        QMdiSubWindow* frame = m_area->addSubWindow(child);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        child->show();
        return frame;
    }
    // Gives the widget inside the active frame, or null when no frame is active.
    QWidget* activeChild() const override {
        QMdiSubWindow* w = m_area->activeSubWindow();
        return w ? w->widget() : nullptr;
    }
    // Status texts are kept per panel; a panel never set reads as an empty QString, so tests can
    // compare without checking that it was set.
    void setStatusText(int panel, const QString& text) override { status[panel] = text; }
    QString statusText(int panel) const override {
        const auto it = status.find(panel);
        return it == status.end() ? QString() : it->second;
    }
    // Only the last value set for each command or view is kept.
    void setCommandEnabled(Command command, bool enabled) override { commands[command] = enabled; }
    void setViewChecked(View view, bool checked) override { views[view] = checked; }
    QTimer& pollTimer() override { return m_timer; }
    // Every digit gets the same empty pixmap.
    const QPixmap& digitBitmap(int) const override { return m_digit; }

    std::map<int, QString> status;
    // Reading a command never set with operator[] inserts it as false, so a test that must tell
    // "never set" from "disabled" uses count instead, as the Run check does.
    std::map<Command, bool> commands;
    std::map<View, bool> views;

  private:
    QWidget m_window;
    // Created with m_window as its parent, so the window deletes it; m_window is declared first
    // and therefore exists by the time this runs.
    QMdiArea* m_area = new QMdiArea(&m_window);
    QTimer m_timer;
    QPixmap m_digit;
};

// Chart files that write nothing and count the saves asked of them as done.
class CountingChartFiles : public ChartFiles {
  public:
    // Reading and writing always report failure, while saveChart and saveActiveWindow only add one
    // to saves, so savesDone tells how many saves were asked for.
    bool readGraphFile(chart::Chart&, const QString&) override { return false; }
    bool readTemplateFile(chart::Chart&, const QString&) override { return false; }
    bool writeGraphFile(chart::Chart&, const QString&) override { return false; }
    void saveChart(chart::Chart&) override { ++saves; }
    void saveActiveWindow() override { ++saves; }
    int savesDone() const override { return saves; }
    int saves = 0;
};

// Members are built in declaration order and each takes earlier ones (the meter the clock, the
// exchange both, the settings a file in dir, the context all of them), then destroyed in reverse,
// so none outlives what it holds.
struct Parts {
    QTemporaryDir dir;
    TestClock clock;
    VirtualMeter meter{clock};
    Exchange exchange{meter, clock};
    ScriptedDialogs dialogs;
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    AppState state;
    CountingChartFiles files;
    // The chart files are handed over by pointer, so saves asked of the context land in the
    // counter above.
    AppContext ctx{state, exchange, clock, dialogs, settings, &files};
    TestShell shell;
};

using Command = Shell::Command;
using View = Shell::View;

} // namespace

TEST(ContextAndShell, LiveMonitoringAnnouncesConnectionChangesAndTellsTheShell) {
    Parts p;
    LiveMonitor live(p.ctx, p.shell);
    std::vector<bool> announced;
    QObject::connect(&live, &LiveMonitor::connectionChanged,
                     [&](bool connected) { announced.push_back(connected); });

    // Going online sets the shared state, puts "On Connection" in status panel 1 and enables the
    // data logger command.
    live.GoOnline();
    EXPECT_TRUE(p.state.connected);
    EXPECT_EQ(p.shell.statusText(1), "On Connection");
    EXPECT_TRUE(p.shell.commands[Command::DataLogger]);
    // Run and Stop belong to the recording, which hears of it by the signal.
    EXPECT_EQ(p.shell.commands.count(Command::Run), 0u);

    live.GoOffline();
    EXPECT_FALSE(p.state.connected);
    EXPECT_EQ(p.shell.statusText(1), "No Connection");
    EXPECT_FALSE(p.shell.commands[Command::DataLogger]);
    // One signal per change, in order: connected, then disconnected.
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));
}

// Run is enabled only when connected and idle, Stop only when connected and recording; losing the
// connection disables both.
TEST(ContextAndShell, TheRecordingSetsRunAndStopWhenTheConnectionChanges) {
    struct Case {
        const char* name;
        bool connected, recording;
        bool run, stop;
    };
    const Case cases[] = {
        {"found, idle", true, false, true, false},
        {"found while recording", true, true, false, true},
        {"lost, idle", false, false, false, false},
        {"lost while recording", false, true, false, false},
    };
    for (const Case& c : cases) {
        Parts p;
        RealTimeRecorder recorder(p.ctx, p.shell);
        // Recording is set before the call, as the outcome of the same connection change differs
        // with it.
        p.state.Recording = c.recording;
        // The slot is called directly, as the live monitor's signal would call it.
        recorder.connectionChanged(c.connected);
        EXPECT_EQ(p.shell.commands[Command::Run], c.run) << c.name;
        EXPECT_EQ(p.shell.commands[Command::Stop], c.stop) << c.name;
    }
}

// The recorder hears of the sample only by the connect below; nothing calls it directly.
TEST(ContextAndShell, ADueSampleReachesTheRecordingThroughTheSignalAlone) {
    Parts p;
    LiveMonitor live(p.ctx, p.shell);
    RealTimeRecorder recorder(p.ctx, p.shell);
    QObject::connect(&live, &LiveMonitor::sampleDue, &recorder,
                     &RealTimeRecorder::AppendRealTimeSample);
    // Creating the graph records it in the shared state, checks its view and puts one frame in the
    // area.
    recorder.CreateRealTimeGraph();
    ASSERT_NE(p.state.RealTimeGraph, nullptr);
    EXPECT_TRUE(p.shell.views[View::RealTimeGraph]);
    EXPECT_EQ(p.shell.mdiArea()->subWindowList().size(), 1);

    p.state.Recording = true;
    // Both objects live on this thread, so emitting runs the connected slot at once and the count
    // can be checked without an event loop.
    emit live.sampleDue(46000.5, 812, 40.2f, 21.5f);
    EXPECT_EQ(p.state.SampleCount, 1);
    // The graph's data number field shows the new count.
    EXPECT_EQ(p.state.RealTimeGraph->txtDataNo->text(), "1");
}

TEST(ContextAndShell, ClosingTheRealTimeWindowSavesThroughTheContextAndTellsTheShell) {
    Parts p;
    RealTimeRecorder recorder(p.ctx, p.shell);
    recorder.CreateRealTimeGraph();
    TfrmGraph* graph = p.state.RealTimeGraph;
    ASSERT_NE(graph, nullptr);
    // Connected, so closing the window leaves Run enabled and Stop disabled, as checked below.
    p.state.connected = true;
    p.state.RealTimeUnsaved = true;
    // The scripted dialogs answer the save question with Yes, which should lead to exactly one
    // counted save.
    p.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    // The test shell's addChild made the frame the graph's parent.
    auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget());
    ASSERT_NE(frame, nullptr);
    // close returns true only when the frame accepted closing.
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(p.dialogs.lastMessage(), "Save Real-Time Graph ?");
    EXPECT_EQ(p.files.saves, 1);
    EXPECT_FALSE(p.shell.views[View::RealTimeGraph]);
    EXPECT_TRUE(p.shell.commands[Command::Run]);
    EXPECT_FALSE(p.shell.commands[Command::Stop]);
    // The closed window is no longer held in the shared state.
    EXPECT_EQ(p.state.RealTimeGraph, nullptr);
}
