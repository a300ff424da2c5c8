/*
 * Checks the main window shell against a meter-less transport: its menus, tool buttons, timers and
 * child windows, how it starts, closes and exits, and the print-range and progress window
 * TfrmScope. Most tests build a TestMain whose dialog service is scripted: answers pushed into
 * `t.dialogs` queues are used in order, and the questions asked are recorded in
 * `t.dialogs.messages`. Where a dialog runs its own `exec()` loop, a ModalDriver acts on it from
 * inside that loop instead. Several checks depend on order: posted deferred deletes must be
 * delivered before window pointers in AppState are cleared, and the close questions must all be
 * answered before any save or teardown happens.
 */
#include "ModalDriver.h"
#include "TestMain.h"
#include "link/Exchange.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "ui/app/Uabout.h"
#include "ui/files/Uopensave.h"
#include "ui/graph/Ugraph.h"
#include "ui/live/Upanel.h"
#include "ui/logger/Ulist.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Uscope.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <gtest/gtest.h>

namespace {} // namespace

TEST(Shell, MenusToolButtonsAndStartingStates) {
    NoMeter meter;
    TestMain t(meter);
    TfrmMain& m = *t.main;
    EXPECT_EQ(m.windowTitle(), "Q7320");

    // Menu bar captions in bar order, with their `&` accelerators, compared exactly.
    QStringList menus;
    for (QAction* a : m.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus,
              (QStringList{"&File", "Real Time", "&Data Logger", "&View", "&Window", "&Help"}));

    // Separators become "-" so the expected list also pins where each separator sits.
    QStringList file;
    for (QAction* a : m.menuFile->actions())
        file << (a->isSeparator() ? "-" : a->text());
    // The air quality report and the ventilation are additions of ours, beside the printing
    // commands.
    EXPECT_EQ(file, (QStringList{"&Open", "&Save", "-", "&Print", "&Printer Setup",
                                 "Air &Quality Report...", "&Ventilation...", "-", "E&xit"}));
    // The trailing space is part of the expected caption; the comparison is exact.
    EXPECT_EQ(m.LoadData1->text(), "&Load ");
    // With NoMeter as the transport there is nothing to record, so Run and Stop start disabled.
    EXPECT_FALSE(m.Run1->isEnabled());
    EXPECT_FALSE(m.Stop1->isEnabled());
    EXPECT_TRUE(m.ControlPanel1->isChecked());
    EXPECT_TRUE(m.RealTimeGraph1->isChecked());

    // Each button is paired with its tooltip and its expected enabled state; the tooltip text also
    // labels a failing check.
    struct Hint {
        QToolButton* button;
        const char* text;
        bool enabled;
    };
    for (const Hint& h :
         {Hint{m.SpeedButton1, "Open File", true}, Hint{m.SpeedButton2, "Save to file", true},
          Hint{m.btnPrint, "Print", true}, Hint{m.btnDataLogger, "Data Logger", true},
          Hint{m.btnOutputToGraph, "Output Tabular to graph", false},
          Hint{m.btnRun, "Start Graphing Real Time Data", false},
          Hint{m.btnStop, "Stop Graphing Real Time Data", false},
          Hint{m.SpeedButton8, "Help", true}}) {
        EXPECT_EQ(h.button->toolTip(), h.text);
        EXPECT_EQ(h.button->isEnabled(), h.enabled) << h.text;
    }
    // Help is enabled in the table above but explicitly hidden.
    EXPECT_TRUE(m.SpeedButton8->isHidden());
    EXPECT_EQ(m.MainTimer->interval(), 500);
    EXPECT_FALSE(m.MainTimer->isActive()); // until the window is shown
    // Unlike MainTimer, MaxMinTimer already runs before the window is shown.
    EXPECT_TRUE(m.MaxMinTimer->isActive());
    EXPECT_EQ(m.mdiArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(m.mdiArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(Shell, StartUpShowsOffConnectionClosesSplashAndFixesDataFolder) {
    NoMeter meter;
    TestMain t(meter);
    // The splash is heap-allocated and watched through a QPointer. The main window may delete it
    // or only hide it, and `watch.isNull()` covers the first case while `!isVisible()` covers the
    // second.
    auto* splash = new TfrmAbout;
    splash->BitBtn1->hide();
    splash->show();
    QPointer<TfrmAbout> watch(splash);
    t.main->setSplash(splash);
    t.main->show();
    // Lets the work queued by show() run before the status text and data folder are read.
    QApplication::processEvents();
    EXPECT_EQ(t.main->statusText(1), "Off Connection");
    EXPECT_TRUE(t.main->MainTimer->isActive());
    EXPECT_TRUE(watch.isNull() || !watch->isVisible());
    EXPECT_EQ(t.main->state().dataFolder, t.documentsDir() + "/Q7320/");
    // The step is computed in float and then widened: 10/86400 ≈ 1.1574e-4 in float differs from
    // the double quotient in its low bits, so the stored value must carry float rounding.
    EXPECT_DOUBLE_EQ(t.main->state().XExtendStep, static_cast<double>(10.0f / 86400.0f));
}

TEST(Shell, SettingsAreWrittenOnCloseButNotOnExit) {
    NoMeter meter;
    QString file;
    {
        TestMain t(meter, true);
        file = t.settingsFile();
        EXPECT_EQ(t.main->state().SampleRate, 2);
        t.main->state().SampleRate = 9;
        // E&xit ends the message loop; the close handler does not run.
        QTimer::singleShot(0, t.main.get(), [&] { t.main->Exit1->trigger(); });
        EXPECT_EQ(QApplication::exec(), 0);
        // Still visible, which shows that Exit left the loop without going through close.
        EXPECT_TRUE(t.main->isVisible());
        // Keeps the temporary folder after `t` is destroyed, so the settings file can still be
        // read below.
        t.dir.setAutoRemove(false);
    }
    // The state's SampleRate is stored under the key "RealTimeRate"; no key means nothing was
    // written.
    EXPECT_FALSE(Settings(file).contains("RealTimeRate"));
    {
        NoMeter meter2;
        TestMain t(meter2, true);
        t.main->state().SampleRate = 9;
        t.main->state().AnnoColor = 0x0000FF;
        // close() returning true means the close was accepted, and the settings are expected on
        // disk at once.
        EXPECT_TRUE(t.main->close());
        EXPECT_FALSE(t.main->MainTimer->isActive());
        Settings s(t.settingsFile());
        EXPECT_EQ(s.readInt("RealTimeRate", 2), 9);
        EXPECT_EQ(s.readInt("AnnoColor", 0), 0x0000FF);
    }
}

TEST(Shell, CloseDuringATickIsDeferredNotLost) {
    NoMeter meter;
    TestMain t(meter, true);
    // Inside a beginTick/endTick bracket the close is refused (close() returns false) rather than
    // dropped.
    t.main->exchange().beginTick();
    EXPECT_FALSE(t.main->close()); // refused for now
    t.main->exchange().endTick();
    // After endTick the deferred close needs the event loop; 300 ms of waiting lets it run and
    // hide the window.
    QTest::qWait(300);
    EXPECT_FALSE(t.main->isVisible());
}

TEST(Shell, AboutFromHelpHasVisibleOk) {
    NoMeter meter;
    TestMain t(meter);
    bool okVisible = false;
    // The scripted dialog service hands the About box to this lambda, which inspects it and
    // answers Accepted without showing it.
    t.dialogs.dialogAnswers.push_back([&](QDialog& d) {
        auto* about = qobject_cast<TfrmAbout*>(&d);
        // Unlike the splash at start-up, the About box opened from Help must not have its OK
        // button hidden.
        okVisible = about && !about->BitBtn1->isHidden();
        return QDialog::Accepted;
    });
    t.main->About1Click();
    EXPECT_TRUE(okVisible);
}

TEST(Scope, ControlsStartHiddenAndCloseBoxCountsAsCancel) {
    TfrmScope s;
    EXPECT_EQ(s.windowTitle(), "Print Range");
    EXPECT_TRUE(s.GroupBox1->isHidden());
    EXPECT_TRUE(s.Progress1->isHidden());
    EXPECT_TRUE(s.radAll->isChecked());
    EXPECT_EQ(s.SText1->text(), "bytes received");
    // A result of -1 before the progress view, then close(): the close must still end as
    // ResultCancel.
    s.setScopeResult(-1);
    s.showProgress();
    s.close();
    EXPECT_EQ(s.scopeResult(), TfrmScope::ResultCancel);
    TfrmScope p;
    // The same with a result of 0 and the Cancel button made visible and clicked.
    p.setScopeResult(0);
    p.BitBtn2->show();
    p.showProgress();
    p.BitBtn2->click();
    EXPECT_EQ(p.scopeResult(), TfrmScope::ResultCancel);
}

TEST(Shell, ViewMenuChecksTellWhetherTheWindowIsOpen) {
    NoMeter meter;
    TestMain t(meter, true);
    TfrmMain& m = *t.main;
    AppState& st = m.state();
    // Each child widget lives in a QMdiSubWindow frame, which is its parent widget.
    auto frameOf = [](QWidget* w) { return qobject_cast<QMdiSubWindow*>(w->parentWidget()); };
    // Closed frames are only deleted when posted DeferredDelete events are delivered. The AppState
    // pointers checked below are null only after that.
    auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    ASSERT_NE(st.frontPanel, nullptr);
    ASSERT_NE(st.RealTimeGraph, nullptr);

    // The graph window's item: restores, never takes the mark away from an open window.
    QWidget* graph = st.RealTimeGraph;
    // Triggering the item on a window already open keeps the same widget and the check mark.
    m.RealTimeGraph1->trigger();
    EXPECT_EQ(st.RealTimeGraph, graph);
    EXPECT_TRUE(m.RealTimeGraph1->isChecked());
    frameOf(graph)->showMinimized();
    m.RealTimeGraph1->trigger();
    EXPECT_FALSE(frameOf(graph)->isMinimized());
    EXPECT_TRUE(m.RealTimeGraph1->isChecked());
    // Closing the frame and settling clears `st.RealTimeGraph` and unchecks the item; the next
    // trigger makes a new window.
    frameOf(graph)->close();
    settle();
    EXPECT_EQ(st.RealTimeGraph, nullptr);
    EXPECT_FALSE(m.RealTimeGraph1->isChecked());
    m.RealTimeGraph1->trigger();
    EXPECT_NE(st.RealTimeGraph, nullptr);
    EXPECT_TRUE(m.RealTimeGraph1->isChecked());

    // The panel's item: the panel has no close box, so on a panel in view the item closes it.
    m.ControlPanel1->trigger();
    // Settling again so the panel's deletion reaches AppState before its pointer is checked.
    settle();
    EXPECT_EQ(st.frontPanel, nullptr);
    EXPECT_FALSE(m.ControlPanel1->isChecked());
    m.ControlPanel1->trigger();
    ASSERT_NE(st.frontPanel, nullptr);
    EXPECT_TRUE(m.ControlPanel1->isChecked());
    QWidget* panel = st.frontPanel;
    // On a minimized panel the item restores it instead of closing it: the same widget stays and
    // its mark stays.
    frameOf(panel)->showMinimized();
    m.ControlPanel1->trigger();
    EXPECT_EQ(st.frontPanel, panel);
    EXPECT_FALSE(frameOf(panel)->isMinimized());
    EXPECT_TRUE(m.ControlPanel1->isChecked());
}

TEST(Shell, TileKeepsEveryWindowInsideTheAreaAndTheMainWindowItsSize) {
    NoMeter meter;
    TestMain t(meter, true);
    TfrmMain& m = *t.main;
    for (int i = 0; i < 3; ++i) {
        auto* g = new TfrmGraph(m.context(), m);
        g->setWindowTitle(QStringLiteral("chart %1.ghf").arg(i));
        m.addChild(g);
    }
    QApplication::processEvents();
    const auto frames = m.mdiArea()->subWindowList();
    // Two frames exist before the three charts are added, so five frames are expected in all.
    ASSERT_EQ(frames.size(), 5); // the panel, the real-time graph and three charts
    const QSize mainSize = m.size();
    QWidget* panelFrame = m.state().frontPanel->parentWidget();
    const QSize panelSize = panelFrame->size();

    m.Tile1Click();
    QApplication::processEvents();
    // Tiling arranges the children inside the area; the main window's size must not change.
    EXPECT_EQ(m.size(), mainSize);
    const QRect area = m.mdiArea()->viewport()->rect();
    for (QMdiSubWindow* f : frames)
        EXPECT_TRUE(area.contains(f->geometry()))
            << f->windowTitle().toStdString() << " at " << f->geometry().x() << ","
            << f->geometry().y() << " " << f->width() << "x" << f->height();
    // The panel's frame keeps its size through the tile.
    EXPECT_EQ(panelFrame->size(), panelSize);
    // Every ordered pair is compared, so each pair is checked twice; any overlap fails.
    for (QMdiSubWindow* a : frames)
        for (QMdiSubWindow* b : frames)
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()));
            }
}

// Esc and the close box stop work as the Cancel button does; a progress window without Cancel
// (work that cannot be stopped) stays up.
TEST(Scope, EscAndCloseBoxCountAsCancelOnAProgressWindow) {
    struct Case {
        const char* name;
        std::function<void(TfrmScope&)> act;
        bool withCancel;
        bool stops;
    };
    const auto esc = [](TfrmScope& s) { QTest::keyClick(&s, Qt::Key_Escape); };
    // The window system's close: a spontaneous close event, as the close box sends.
    const auto closeBox = [](TfrmScope& s) {
        QCloseEvent e;
        QSpontaneKeyEvent::setSpontaneous(&e);
        // QWidget::event is protected, but QObject::event is public. The cast makes it callable
        // here, and virtual dispatch still reaches the window's own handler.
        static_cast<QObject&>(s).event(&e);
    };
    const auto cancel = [](TfrmScope& s) { s.BitBtn2->click(); };
    // Without a visible Cancel button, neither Esc nor the close box may stop the work or hide the
    // window.
    const Case cases[] = {
        {"Esc", esc, true, true},
        {"close box", closeBox, true, true},
        {"Cancel button", cancel, true, true},
        {"Esc, work that cannot be stopped", esc, false, false},
        {"close box, work that cannot be stopped", closeBox, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmScope s;
        s.Progress1->show();
        s.BitBtn2->setVisible(c.withCancel);
        s.setScopeResult(0);
        s.showProgress();
        // Keys and close events are only meaningful on a window the system has actually exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        c.act(s);
        QApplication::processEvents();
        EXPECT_EQ(s.scopeResult() == TfrmScope::ResultCancel, c.stops);
        if (!c.stops) {
            EXPECT_TRUE(s.isVisible());
        }
        // A plain, non-spontaneous close() always hides the window, whether or not Cancel was
        // offered.
        s.close(); // the work's own end closes it in every case
        EXPECT_FALSE(s.isVisible());
    }
    // The range dialog: Esc is Cancel too.
    TfrmScope range;
    // Showing the group box and both buttons makes the window the range dialog rather than a
    // progress window.
    range.GroupBox1->show();
    range.BitBtn1->show();
    range.BitBtn2->show();
    ModalDriver driver;
    // The driver presses Esc from inside exec()'s own loop, since exec() does not return until the
    // dialog ends.
    driver.then([](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_NE(range.exec(), TfrmScope::ResultOk);
    EXPECT_TRUE(driver.allDone());
    EXPECT_EQ(range.scopeResult(), TfrmScope::ResultCancel);
}

// Closing the main window asks every child's question first, the real-time window's and then
// the data logger window's. Cancel in any, or a Yes whose save is cancelled, leaves the program
// as it was: windows, unsaved data, polling, and settings not written.
TEST(Shell, ClosingAsksEveryChildBeforeAnyIsActedOn) {
    const auto Yes = QMessageBox::Yes, No = QMessageBox::No, Cancel = QMessageBox::Cancel;
    struct Case {
        const char* name;
        std::vector<QMessageBox::StandardButton> answers;
        bool saveFile; // the save dialog after a Yes gets a name (otherwise it is cancelled)
        bool closes;
        int questions;
    };
    // "real-time yes, save cancelled" answers both questions, yet nothing closes. The logger
    // question is asked before the real-time save runs, and a cancelled save then undoes the whole
    // close.
    const Case cases[] = {
        {"real-time cancel", {Cancel}, false, false, 1},
        {"real-time no, logger cancel", {No, Cancel}, false, false, 2},
        {"both no", {No, No}, false, true, 2},
        {"real-time yes, saved", {Yes, No}, true, true, 2},
        {"real-time yes, save cancelled", {Yes, No}, false, false, 2},
        {"logger yes, saved", {No, Yes}, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoMeter meter;
        TestMain t(meter, true);
        AppState& st = t.main->state();
        ASSERT_NE(st.RealTimeGraph, nullptr);
        auto* logger = new TfrmGraph(t.main->context(), *t.main);
        logger->setWindowTitle(TfrmGraph::DataLoggerCaption);
        // The window counts as the data logger only through this AppState pointer and the
        // DataLoggerCaption title.
        st.DataLoggerGraph = logger;
        t.main->addChild(logger);
        st.RealTimeUnsaved = true;
        st.DataLoggerUnsaved = true;
        // QPointers turn null if the windows are deleted, which shows whether a refused close tore
        // anything down.
        QPointer<TfrmGraph> realTime(st.RealTimeGraph), loggerAlive(logger);
        const int windows = int(t.main->mdiArea()->subWindowList().size());

        // The message answers are used in the order the questions are asked: real-time first, then
        // logger.
        for (auto a : c.answers)
            t.dialogs.messageAnswers.push_back(a);
        // The logger's Yes saves its single data set through the choice dialog.
        t.dialogs.dialogAnswers.push_back([](QDialog&) { return int(TfrmOpenSave::ResultNo); });
        const QString file = t.dir.filePath("closing.ghf");
        // A file answer is queued only when the save should succeed; `file` existing afterwards
        // proves the save happened.
        if (c.saveFile) t.dialogs.fileAnswers.push_back({file, 0});

        EXPECT_EQ(t.main->close(), c.closes);
        ASSERT_EQ(int(t.dialogs.messages.size()), c.questions);
        EXPECT_EQ(t.dialogs.messages[0].text, "Save Real-Time Graph ?");
        if (c.questions > 1) {
            EXPECT_EQ(t.dialogs.messages[1].text, "Save DataLogger Data ?");
        }
        EXPECT_EQ(QFile::exists(file), c.saveFile);
        // Settings are written only when the close goes through, and polling stops only then.
        EXPECT_EQ(Settings(t.settingsFile()).contains("RealTimeRate"), c.closes);
        EXPECT_EQ(t.main->MainTimer->isActive(), !c.closes);
        if (!c.closes) {
            EXPECT_TRUE(t.main->isVisible());
            EXPECT_EQ(int(t.main->mdiArea()->subWindowList().size()), windows);
            EXPECT_FALSE(realTime.isNull());
            EXPECT_FALSE(loggerAlive.isNull());
            EXPECT_TRUE(st.RealTimeUnsaved);
            EXPECT_TRUE(st.DataLoggerUnsaved);
        } else {
            EXPECT_TRUE(t.main->mdiArea()->subWindowList().isEmpty());
        }
    }
}

// The Window menu tells a table from the chart made of it, which share their caption.
TEST(Shell, WindowMenuTellsATableFromItsChart) {
    NoMeter meter;
    TestMain t(meter);
    TfrmMain& m = *t.main;
    // The '&' in the path would otherwise become a mnemonic. The menu must double it to "&&",
    // after its own "&1".. numbering.
    const QString name = QStringLiteral("/data/R&D/office.txt");
    auto* list = new TfrmList;
    list->setWindowTitle(name);
    m.addChild(list);
    auto* chart = new TfrmGraph(m.context(), m);
    chart->setWindowTitle(name);
    m.addChild(chart);
    auto* other = new TfrmGraph(m.context(), m);
    other->setWindowTitle(QStringLiteral("/data/other.ghf"));
    m.addChild(other);
    // Emitting aboutToShow rebuilds the window list as opening the menu would.
    emit m.menuWindow->aboutToShow();
    QStringList items;
    for (QAction* a : m.menuWindow->actions())
        if (!a->isSeparator() && a != m.Tile1 && a != m.Cascade1) items << a->text();
    EXPECT_EQ(items, (QStringList{"&1 /data/R&&D/office.txt (table)",
                                  "&2 /data/R&&D/office.txt (chart)", "&3 /data/other.ghf"}));
}

// Status panel 0 is 150 pixels wide, and wider for a longer text, which it shows whole.
TEST(Shell, StatusPanelZeroShowsALongTextWhole) {
    NoMeter meter;
    TestMain t(meter);
    TfrmMain& m = *t.main;
    m.resize(1280, 800);
    m.show();
    QApplication::processEvents();
    // The panel is found by its object name, so renaming it breaks this test.
    auto* panel = m.statusBar()->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    ASSERT_NE(panel, nullptr);
    const QString problem = QStringLiteral(
        "The meter is there, but this user may not open it: permission denied (see the README)");
    struct Step {
        QString text;
        bool wide;
    };
    // The short text after the long one checks that the panel narrows back to 150 once the long
    // text is gone.
    for (const Step& s :
         {Step{QString(), false}, Step{problem, true}, Step{QStringLiteral("x"), false}}) {
        SCOPED_TRACE(s.text.toStdString());
        m.setStatusText(0, s.text);
        QApplication::processEvents();
        EXPECT_EQ(panel->text(), s.text);
        if (s.wide) {
            // The content width is at least the text's advance, so the long text is not clipped.
            EXPECT_GE(panel->contentsRect().width(),
                      panel->fontMetrics().horizontalAdvance(s.text));
        } else {
            EXPECT_EQ(panel->width(), 150);
        }
        // Panel 1 stays on the bar, after panel 0.
        EXPECT_EQ(m.statusText(1), "Off Connection");
    }
}

// At start the window manager may make the window smaller than the program first set it (it
// adds its title bar): the Real-Time Graph and a chart opened from the command line stay inside
// the child area, above the status bar. A window already reaching past the area is left alone.
TEST(Shell, WindowsPlacedAtStartStayInsideWhenTheAreaShrinks) {
    NoMeter meter;
    TestMain t(meter);
    TfrmMain& m = *t.main;
    m.resize(1280, 1000);
    m.show();
    QApplication::processEvents();
    QMdiArea& area = *m.mdiArea();
    QMdiSubWindow* realTime = nullptr;
    // The Real-Time Graph's frame is found by the caption of the widget inside it.
    for (QMdiSubWindow* w : area.subWindowList())
        if (w->widget()->windowTitle() == TfrmGraph::RealTimeCaption) realTime = w;
    ASSERT_NE(realTime, nullptr);
    EXPECT_TRUE(area.viewport()->rect().contains(realTime->geometry()));
    const int realTimeLeft = realTime->x();

    auto* chart = new TfrmGraph(m.context(), m);
    chart->setWindowTitle(QStringLiteral("opened at start.ghf"));
    QMdiSubWindow* chartFrame = m.addChild(chart);
    // The chart fills the viewport exactly, so any shrink would push its bottom edge outside.
    chartFrame->setGeometry(area.viewport()->rect());
    auto* beyond = new TfrmGraph(m.context(), m);
    beyond->setWindowTitle(QStringLiteral("moved by the user.ghf"));
    QMdiSubWindow* beyondFrame = m.addChild(beyond);
    const QRect past(300, 700, 900, 400); // reaches past the bottom already
    beyondFrame->setGeometry(past);
    ASSERT_FALSE(area.viewport()->rect().contains(past));

    // 30 pixels less in height, the size of a title bar.
    m.resize(1280, 970); // a title bar's worth less
    QApplication::processEvents();
    const QRect now = area.viewport()->rect();
    for (QMdiSubWindow* w : {realTime, chartFrame}) {
        SCOPED_TRACE(w->widget()->windowTitle().toStdString());
        EXPECT_TRUE(now.contains(w->geometry()))
            << w->x() << "," << w->y() << " " << w->width() << "x" << w->height() << " in "
            << now.width() << "x" << now.height();
        // Both frames stay at the top edge. The fit comes from shortening them, not from moving
        // them.
        EXPECT_EQ(w->y(), 0);
    }
    EXPECT_EQ(realTime->x(), realTimeLeft);
    // Worked example: the chart filled the old viewport, so it now has exactly the new, smaller
    // viewport height.
    EXPECT_EQ(chartFrame->height(), now.height());
    // A frame already reaching past the area keeps its geometry unchanged.
    EXPECT_EQ(beyondFrame->geometry(), past);
}
