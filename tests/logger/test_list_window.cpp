/*
 * Drives the logger's list window through the TestMain harness. Each test opens a TfrmList as an
 * MDI child of t.main and fills its ListTableModel row by row. It then either inspects the grid
 * and toolbar state, or calls the data logger's output-to-graph handler and counts TfrmGraph
 * children before and after. The handler and the toolbar button follow the active subwindow, so
 * tests activate the frame they mean before clicking. Messages raised during a run are read back
 * from t.dialogs, so a test can check both refusal texts and that no message appeared.
 */
#include "TestMain.h"
#include "core/DateTimeText.h"
#include "link/virtual/VirtualMeter.h"
#include "logger/ListTableModel.h"
#include "ui/graph/Ugraph.h"
#include "ui/logger/DataLogger.h"
#include "ui/logger/Ulist.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Members initialize in declaration order, so meter exists before TestMain is built from it. t0 is
// in days, the unit DateTimeText::toDays gives, so one second is 1/86400.
struct ListWindow : testing::Test {
    VirtualMeter meter;
    TestMain t{meter};
    const double t0 = DateTimeText::toDays(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 50)));

    // The frame is made active because the output-to-graph button and handler act on the active
    // subwindow, as the first and last tests show.
    TfrmList* openList(const QString& caption) {
        auto* list = new TfrmList;
        list->setWindowTitle(caption);
        QMdiSubWindow* frame = t.main->addChild(list);
        t.main->mdiArea()->setActiveSubWindow(frame);
        return list;
    }
    // Test texts use '.', which is swapped for the system decimal separator so they read as
    // numbers under any locale; "402.5" becomes "402,5" under a comma locale.
    static QString num(const char* text) {
        return QString::fromLatin1(text).replace('.', QLocale::system().decimalPoint());
    }
    // Six cells in table order: row number, date and time text both formatted from the one day
    // value, then the three readings.
    QStringList row(int no, double time, QString ppm, QString rh, QString temp) {
        return {
            QString::number(no), DateTimeText::date(time), DateTimeText::time(time), ppm, rh, temp};
    }
    // Counts chart windows among all subwindows; tests compare counts before and after a click
    // rather than assume an empty area.
    int graphCount() const {
        int n = 0;
        for (QMdiSubWindow* w : t.main->mdiArea()->subWindowList())
            if (qobject_cast<TfrmGraph*>(w->widget())) ++n;
        return n;
    }
};
} // namespace

// Row 0 of the model is the header row, so a fresh window reports 2 grid rows: the header and one
// data row that later tests fill with setRow(1, ...). The last two of the eight columns have empty
// headers.
TEST_F(ListWindow, NewWindowShowsTheHeaderRowAndEnablesOutputToGraph) {
    // Disabled first, so the later check proves that opening the list is what enables it.
    t.main->btnOutputToGraph->setEnabled(false);
    TfrmList* list = openList("a.txt");
    EXPECT_EQ(list->model().gridRowCount(), 2);
    EXPECT_EQ(list->model().gridColumnCount(), 8);
    const char* header[] = {"No", "Date", "Time", "ppm", "%RH", "Temp", "", ""};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(list->model().cell(0, c), header[c]);
        EXPECT_EQ(list->Grid1->model()->headerData(c, Qt::Horizontal).toString(), header[c]);
    }
    EXPECT_EQ(list->Grid1->verticalHeader()->defaultSectionSize(), 18);
    EXPECT_TRUE(t.main->btnOutputToGraph->isEnabled());
    // With this attribute, closing the window deletes the widget, so no test may use the pointer
    // after a close.
    EXPECT_TRUE(list->testAttribute(Qt::WA_DeleteOnClose));

    // Another window (a chart) disables the button; the list window enables it again.
    QMdiSubWindow* listFrame = t.main->mdiArea()->activeSubWindow();
    auto* graph = new TfrmGraph(t.main->context(), *t.main);
    t.main->mdiArea()->setActiveSubWindow(t.main->addChild(graph));
    EXPECT_FALSE(t.main->btnOutputToGraph->isEnabled());
    t.main->mdiArea()->setActiveSubWindow(listFrame);
    EXPECT_TRUE(t.main->btnOutputToGraph->isEnabled());
}

// Sizes are only real after show() and an event pass. The frame must also lie wholly inside the
// area's viewport.
TEST_F(ListWindow, OpensAt387By413ClientPixelsInsideTheArea) {
    t.main->show();
    TfrmList* list = openList("a.txt");
    QApplication::processEvents();
    EXPECT_EQ(list->size(), QSize(387, 413));
    EXPECT_EQ(list->Grid1->size(), QSize(387, 413)); // the grid fills it
    auto* frame = qobject_cast<QMdiSubWindow*>(list->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(t.main->mdiArea()->viewport()->rect().contains(frame->geometry()));
}

// Four rows of three readings become 4 points in 3 subsets, one subset per reading column. The
// chart window takes the list's caption as its title.
TEST_F(ListWindow, TableToGraph) {
    TfrmList* list = openList("C:/data/table.txt");
    ListTableModel& m = list->model();
    m.setRow(1, row(1, t0, "401", num("50.0"), num("25.0")));
    // Two seconds later is t0 + 2/86400 days. Overload texts and an unreadable cell go in the same
    // row.
    m.appendRow(row(2, t0 + 2 / 86400.0, " OL", " -OL", "abc"));
    // This date does not parse, so point 2 keeps x 0 and y 99999 in every subset.
    m.appendRow({"3", "not a date", "09:26:54", "403", "1", "2"});
    m.appendRow(row(4, t0 + 6 / 86400.0, num("402.5"), num("51.5"), num("-3.5")));
    const int before = graphCount();
    t.main->dataLogger().btnOutputToGraphClick();
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
    ASSERT_EQ(graphCount(), before + 1);
    TfrmGraph* graph = t.newestChild<TfrmGraph>();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->windowTitle(), "C:/data/table.txt");
    chart::Chart& c = *graph->PESGraph1;
    ASSERT_EQ(c.model().points(), 4);
    ASSERT_EQ(c.model().subsets(), 3);
    // The x range spans only rows with readable times, so row 3's x of 0 does not lower the
    // minimum.
    EXPECT_NEAR(c.manualMinX(), t0, 1e-8);
    EXPECT_NEAR(c.manualMaxX(), t0 + 6 / 86400.0, 1e-8);
    for (int s = 0; s < 3; ++s) {
        EXPECT_NEAR(c.model().xData(s, 0), t0, 1e-8);
        EXPECT_NEAR(c.model().xData(s, 1), t0 + 2 / 86400.0, 1e-8);
        EXPECT_EQ(c.model().xData(s, 2), 0.0); // the row whose date does not parse is skipped
        EXPECT_EQ(c.model().yData(s, 2), 99999.0f);
    }
    EXPECT_EQ(c.model().yData(0, 0), 401.0f);
    EXPECT_EQ(c.model().yData(1, 0), 50.0f);
    EXPECT_EQ(c.model().yData(2, 0), 25.0f);
    EXPECT_EQ(c.model().yData(0, 1), 99999.0f);  // " OL": not drawn
    EXPECT_EQ(c.model().yData(1, 1), -99999.0f); // " -OL": below every axis
    EXPECT_EQ(c.model().yData(2, 1), 99999.0f);  // unreadable: not drawn
    EXPECT_EQ(c.model().yData(0, 3), 402.5f);
    EXPECT_EQ(c.model().yData(2, 3), -3.5f);
    // The progress window is gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Graphing Progress");
}

// First case: an empty table is refused with a message and no window. Second case: a row whose
// date and time fail to parse gets its own message, but by then the chart window has been created.
TEST_F(ListWindow, TableWithoutDataOrWithABadTimeIsRefused) {
    TfrmList* list = openList("empty.csv");
    int before = graphCount();
    t.main->dataLogger().btnOutputToGraphClick();
    EXPECT_EQ(t.dialogs.lastMessage(), "No data to graph !");
    EXPECT_EQ(graphCount(), before); // no window

    list->model().setRow(1, row(1, t0, "1", "2", "3"));
    list->model().appendRow({"2", "32/13/2026", "99:99:99", "1", "2", "3"});
    // Re-activated so the second click acts on the list, whatever the first click left active.
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    before = graphCount();
    t.main->dataLogger().btnOutputToGraphClick();
    EXPECT_EQ(t.dialogs.lastMessage(), "'32/13/2026 99:99:99' is not a valid date and time");
    EXPECT_EQ(graphCount(), before + 1); // the new window stays, unconfigured
}

// With a chart active instead of a list, the click does nothing: no new window and no message.
TEST_F(ListWindow, OutputToGraphNeedsAListWindow) {
    auto* graph = new TfrmGraph(t.main->context(), *t.main);
    t.main->mdiArea()->setActiveSubWindow(t.main->addChild(graph));
    const int before = graphCount();
    t.main->dataLogger().btnOutputToGraphClick();
    EXPECT_EQ(graphCount(), before);
    EXPECT_TRUE(t.dialogs.messages.empty());
}
