// The graph window: layout and texts, ConfigureGraph, ShowDataSet, check boxes, ClearGraph,
// statistics in the boxes, read-outs, the MAX/MIN table and the close rules per caption.
#include "LayoutCheck.h"
#include "TestMain.h"
#include "WatchedChartFiles.h"
#include "core/DateTimeText.h"
#include "files/GraphFile.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "ui/files/FileCommands.h"
#include "ui/files/Uopensave.h"
#include "ui/graph/Ugraph.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>
#include <qcustomplot.h>

namespace {
// The data sets' start time. The tests place samples at T0 plus multiples of Sec, and T0 + 1 is a
// whole day later.
constexpr double T0 = 46000.25;

// Sends a move with no button straight to the widget, which handles it before sendEvent returns.
// This lets the read-out be checked without a real cursor.
void moveMouse(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
// One second as a fraction of a day, the unit of the chart's times and the data sets' start times.
constexpr double Sec = 1.0 / 86400.0;

// A main window (not shown) and one graph window in its MDI area.
struct GraphFixture {
    // Declared before t because t is built from it, and members are built in declaration order.
    NoMeter meter;
    TestMain t{meter};
    TfrmGraph* g = nullptr;
    QMdiSubWindow* frame = nullptr;

    explicit GraphFixture(const QString& caption = QStringLiteral("run1.ghf")) {
        // The window is created with new and handed to the main window's MDI area. frame is the
        // sub-window that the close tests close.
        g = new TfrmGraph(t.main->context(), *t.main);
        g->setWindowTitle(caption);
        frame = t.main->addChild(g);
    }
    AppState& st() { return t.main->state(); }

    // Data sets without samples yet, degrees C and no offsets; the caller adds the samples.
    DataSetStore& storeOf(std::vector<double> starts, std::vector<int32_t> intervals,
                          std::vector<int32_t> counts) {
        // The store is cleared, then every per-set column gets one entry per data set, so index k
        // reads set k in each column. Times and values stay empty for the caller.
        DataSetStore& s = st().dataSets;
        s.clear();
        const size_t n = starts.size();
        s.startTime = std::move(starts);
        s.interval = std::move(intervals);
        s.sampleCount = std::move(counts);
        s.temperatureUnit.assign(n, 0);
        for (auto* column :
             {&s.co2Offset, &s.rhOffset, &s.temperatureOffset, &s.headerOffset, &s.endOffset})
            column->assign(n, 0);
        return s;
    }

    // Two data sets: 3 samples every 2 s from T0, then 4 samples every 75 s from T0 + 1.
    void fillStore() {
        DataSetStore& s = storeOf({T0, T0 + 1}, {2, 75}, {3, 4});
        // Each sample's time is pushed three times, once per value of its ppm, %RH, Temp. triple,
        // so times and values keep the same length.
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k)
                s.times.push_back(T0 + i * 2 * Sec);
            s.values.insert(s.values.end(), {float(400 + i), 50.0f, 20.0f});
        }
        // Set 1 varies every quantity: ppm 800, 810, 820, 830; %RH 40 to 43; Temp. 25 down to 22.
        // This gives the maximum, minimum and average checks distinct answers.
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k)
                s.times.push_back(T0 + 1 + i * 75 * Sec);
            s.values.insert(s.values.end(), {float(800 + 10 * i), float(40 + i), float(25 - i)});
        }
    }
};
} // namespace

// Checks the untouched window. A window in the MDI area and one never added both report 1160 x
// 615, and the data set list starts hidden.
TEST(GraphWindow, LayoutAndTexts) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    EXPECT_EQ(g.sizeHint(), QSize(1160, 615));
    EXPECT_EQ(TfrmGraph(f.t.main->context(), *f.t.main).size(), QSize(1160, 615));
    EXPECT_TRUE(g.pnlDataSets->isHidden());
    // Grid2 has a header row of item texts and one data row without items.
    ASSERT_EQ(g.Grid2->columnCount(), 11);
    ASSERT_EQ(g.Grid2->rowCount(), 2);
    const QStringList headers{"Set",        "DATE",      "TIME",      "Rate", "Nums", "Unit",
                              "ppm Offset", "RH Offset", "T1 Offset", "",     ""};
    const int widths[] = {25, 60, 60, 65, 40, 40, 60, 40, 40, 40, 40};
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(g.Grid2->item(0, c)->text(), headers[c]);
        // The given width, wider only where the header would be cut.
        const int need = g.Grid2->fontMetrics().horizontalAdvance(headers[c]) + 12;
        EXPECT_EQ(g.Grid2->columnWidth(c),
                  headers[c].isEmpty() ? widths[c] : std::max(widths[c], need))
            << c;
        EXPECT_EQ(g.Grid2->item(1, c), nullptr);
    }
    struct Hint {
        QToolButton* b;
        const char* text;
        bool checked;
    };
    // The statistics, line cursor and normal cursor buttons start down; the drawing and colour
    // buttons start up.
    for (const Hint& h :
         {Hint{g.ToolButton1, "Toggle Graph Statistic", true},
          Hint{g.ToolButton2, "Toggle Line Cursor Statistic", true},
          Hint{g.ToolButton4, "Normal Cursor", true},
          Hint{g.ToolButton5, "Draw A Cross On Graph", false}, Hint{g.ToolButton9, "Text", false},
          Hint{g.ToolButton15, "Set Annotation Color", false}}) {
        EXPECT_EQ(h.b->toolTip(), h.text);
        EXPECT_EQ(h.b->isChecked(), h.checked) << h.text;
    }
    EXPECT_EQ(g.tbntClr->text(), "Clear");
    EXPECT_EQ(g.UndoZoom->text(), "Undo Zoom");
    EXPECT_FALSE(g.UndoZoom->isEnabled());
    EXPECT_EQ(g.chkSplit->text(), "Split");
    EXPECT_TRUE(g.chkSplit->isChecked());
    EXPECT_EQ(g.Button1->text(), "Graph Option");
    EXPECT_EQ(g.Button1->toolTip(), "Graph Customization");
    EXPECT_EQ(g.btnChangeScale->text(), "Y Axis");
    EXPECT_EQ(g.btnChangeScale->toolTip(),
              "set the maximum and minimum extent of the left y axis.");
    EXPECT_EQ(g.Button3->text(), "Font");
    EXPECT_EQ(g.chkppm->text(), "ppm");
    EXPECT_EQ(g.chkRH->text(), "%RH");
    EXPECT_EQ(g.chkT1->text(), "Temp.");
    for (QCheckBox* c : {g.chkppm, g.chkRH, g.chkT1})
        EXPECT_TRUE(c->isChecked());
    // Both lists hold 61 entries, 00 to 60. ComboBox1 starts at 00 and ComboBox2 at 02.
    for (QComboBox* c : {g.ComboBox1, g.ComboBox2}) {
        ASSERT_EQ(c->count(), 61);
        EXPECT_EQ(c->itemText(0), "00");
        EXPECT_EQ(c->itemText(60), "60");
    }
    EXPECT_EQ(g.ComboBox1->currentText(), "00");
    EXPECT_EQ(g.ComboBox2->currentText(), "02");
    EXPECT_FALSE(g.pnlSamplingRate->isEnabled());
    EXPECT_EQ(g.txtDataNo->text(), "0");
    EXPECT_EQ(g.Button2->text(), "Show MAX/MIN on Graph");
    // An average box with no statistic shows this placeholder, including its trailing space.
    for (QLineEdit* e : {g.txtppmAvg, g.txtRHAvg, g.txtT1Avg})
        EXPECT_EQ(e->text(), "***.* ");
    QStringList labels;
    // Labels are gathered from the panels' children by text, so only their presence is checked,
    // not their order.
    for (QLabel* l : g.pnlStatistic->findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"ppm MAX ", "RH MAX ", "T1 MAX ", "MIN", "AVG"})
        EXPECT_TRUE(labels.contains(text)) << text;
    QStringList upper;
    for (QLabel* l : g.pnlGraphStatistic->findChildren<QLabel*>())
        upper << l->text();
    for (const char* text : {"Start Time", "Sampling Rate", "mm:ss", "Data No."})
        EXPECT_TRUE(upper.contains(text)) << text;
}

// The stored colour is read as 0xBBGGRR, so 0x0000FF becomes QColor(255, 0, 0) once the window is
// added.
TEST(GraphWindow, ColourDialogStartsWithTheSavedAnnotationColour) {
    NoMeter meter;
    TestMain t(meter);
    t.main->state().AnnoColor = 0x0000FF; // red, as 0xBBGGRR
    auto* g = new TfrmGraph(t.main->context(), *t.main);
    t.main->addChild(g);
    EXPECT_EQ(g->annotationColor, QColor(255, 0, 0));
}

TEST(GraphWindow, ConfigureGraphStacksTwoAxesAndDrawsNothing) {
    GraphFixture f;
    chart::Chart& c = *f.g->PESGraph1;
    // Three subsets of 100 points over 110 seconds. The last values give 10000 as the top of axis
    // 0 and -50 to 100 on axis 1.
    TfrmGraph::ConfigureGraph(c, 3, 100, T0, T0 + 110 * Sec, 0, 10000, -50, 100);
    EXPECT_EQ(c.model().subsets(), 3);
    EXPECT_EQ(c.model().points(), 100);
    EXPECT_TRUE(c.manualScaleX());
    EXPECT_DOUBLE_EQ(c.manualMinX(), T0);
    EXPECT_DOUBLE_EQ(c.manualMaxX(), T0 + 110 * Sec);
    // ppm alone takes the upper axis, and %RH and Temp. share the lower one, each axis half the
    // height. Axis 0 stays the working axis afterwards.
    EXPECT_EQ(c.multiAxesCount(), 2);
    EXPECT_EQ(c.multiAxesSubsets(0), 1);
    EXPECT_EQ(c.multiAxesSubsets(1), 2);
    EXPECT_DOUBLE_EQ(c.multiAxesProportions(0), 0.5);
    EXPECT_DOUBLE_EQ(c.multiAxesProportions(1), 0.5);
    EXPECT_EQ(c.workingAxis(), 0);
    EXPECT_DOUBLE_EQ(c.manualMaxY(), 10000);
    // Switching the working axis makes manualScaleY, manualMinY and manualMaxY report axis 1.
    c.setWorkingAxis(1);
    EXPECT_TRUE(c.manualScaleY());
    EXPECT_DOUBLE_EQ(c.manualMinY(), -50);
    EXPECT_DOUBLE_EQ(c.manualMaxY(), 100);
    EXPECT_EQ(c.subsetLabel(0), "ppm");
    EXPECT_EQ(c.subsetLabel(1), "%RH");
    EXPECT_EQ(c.subsetLabel(2), "Temp.");
    EXPECT_EQ(c.subsetColor(0), QColor(255, 255, 0));
    EXPECT_EQ(c.subsetColor(1), QColor(0, 0, 255));
    EXPECT_EQ(c.subsetColor(2), QColor(255, 0, 0));
    EXPECT_EQ(QColor::fromRgba(c.model().state().graphBackColor), QColor(Qt::black));
    // The two line annotations take the colours of %RH and Temp.
    EXPECT_EQ(c.lineAnnotation(0).color, QColor(0, 0, 255).rgba());
    EXPECT_EQ(c.lineAnnotation(1).color, QColor(255, 0, 0).rgba());
    EXPECT_FALSE(c.model().state().allowAxisPage);
    // Every x value is zero and the first graph holds no data, so configuring draws nothing.
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 100; ++p)
            ASSERT_EQ(c.model().xData(k, p), 0);
    EXPECT_EQ(c.plot()->graph(0)->dataCount(), 0);

    // X minimum 0 keeps the automatic X scale.
    chart::Chart fresh;
    // An X minimum of 0 leaves the X scale automatic.
    TfrmGraph::ConfigureGraph(fresh, 3, 10, 0, 0, 0, 10000, -50, 100);
    EXPECT_FALSE(fresh.manualScaleX());
}

TEST(GraphWindow, ConfigureGraphTakesTheLookFromTheTemplate) {
    // Writes a configured chart's stored state as template/graph.ghf inside a temporary folder.
    // That chart has a white background and its own %RH label.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("template"));
    chart::Chart source;
    TfrmGraph::ConfigureGraph(source, 3, 1, 0, 0, 0, 10000, -50, 100);
    source.setGraphBackColor(Qt::white);
    source.setSubsetLabel(1, "RH from template");
    QFile file(dir.filePath("template/graph.ghf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(source.model().storeState());
    file.close();

    // templateFolder is static and shared by every window, so it is cleared right after use to
    // keep other tests from reading this template.
    TfrmGraph::templateFolder = dir.path();
    QStringList read;
    // Records each path asked for and reports whether the file loaded, so the test sees both which
    // file ConfigureGraph chose and what it took from it.
    const auto readTemplate = [&](chart::Chart& c, const QString& name) {
        read << name;
        QFile in(name);
        if (!in.open(QIODevice::ReadOnly)) return false;
        const QByteArray b = in.readAll();
        return c.loadState({reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())})
            .ok();
    };
    chart::Chart c;
    TfrmGraph::ConfigureGraph(c, 3, 50, T0, T0 + 1, 0, 10000, -50, 100, readTemplate);
    TfrmGraph::templateFolder.clear();

    // Exactly one path is read: the template under the folder.
    EXPECT_EQ(read, QStringList{dir.filePath("template/graph.ghf")});
    EXPECT_EQ(QColor::fromRgba(c.model().state().graphBackColor),
              QColor(Qt::white));       // kept from the template
    EXPECT_EQ(c.subsetLabel(1), "%RH"); // always set
    // The point count and the axis split come from the call, not from the one-point template.
    EXPECT_EQ(c.model().points(), 50);
    EXPECT_EQ(c.multiAxesSubsets(1), 2);
}

// ShowDataSet reads one set from the store in the data logger window. Set 1 has 4 samples every 75
// seconds from T0 + 1.
TEST(GraphWindow, ShowDataSetChartsOneSetStraightFromTheStore) {
    GraphFixture f(TfrmGraph::DataLoggerCaption);
    f.fillStore();
    TfrmGraph& g = *f.g;
    g.ShowDataSet(1);
    const chart::Chart& c = *g.PESGraph1;
    ASSERT_EQ(c.model().points(), 4);
    for (int p = 0; p < 4; ++p) {
        // All three subsets share the same times; subset 2's x values are checked.
        EXPECT_DOUBLE_EQ(c.model().xData(2, p), T0 + 1 + p * 75 * Sec);
        EXPECT_FLOAT_EQ(c.model().yData(0, p), float(800 + 10 * p));
        EXPECT_FLOAT_EQ(c.model().yData(1, p), float(40 + p));
        EXPECT_FLOAT_EQ(c.model().yData(2, p), float(25 - p));
    }
    EXPECT_DOUBLE_EQ(c.manualMinX(), T0 + 1);
    // The X range ends at start + count × interval, T0 + 1 + 300 s, one interval past the last
    // sample.
    EXPECT_NEAR(c.manualMaxX(), T0 + 1 + 4 * 75 * Sec, 1e-9);
    EXPECT_EQ(g.txtStartTime->text(), DateTimeText::dateTime(T0 + 1));
    // 75 seconds shows as 01 minute and 15 seconds.
    EXPECT_EQ(g.ComboBox1->currentIndex(), 1); // the stored 75 s, not the derived interval
    EXPECT_EQ(g.ComboBox2->currentIndex(), 15);
    EXPECT_EQ(g.txtDataNo->text(), "4");
    // Max and min carry the time of their sample. The average of 800, 810, 820 and 830 is 815.
    EXPECT_EQ(g.txtppmMax->text(), "830@" + DateTimeText::dateTime(T0 + 1 + 3 * 75 * Sec));
    EXPECT_EQ(g.txtppmMin->text(), "800@" + DateTimeText::dateTime(T0 + 1));
    EXPECT_EQ(g.txtppmAvg->text(), GraphStatistics::fixed(815, 1));

    g.ShowDataSet(5); // no such set: nothing changes
    EXPECT_EQ(c.model().points(), 4);
}

// Rows below the header map to data sets in order: row 1 to set 0 (3 points) and row 2 to set 1 (4
// points). A click on a row whose column 1 has no item shows nothing.
TEST(GraphWindow, GridClickShowsTheRowsDataSetUnlessColumnOneIsEmpty) {
    GraphFixture f(TfrmGraph::DataLoggerCaption);
    f.fillStore();
    TfrmGraph& g = *f.g;
    g.Grid2->setRowCount(3);
    g.Grid2->setItem(1, 1, new QTableWidgetItem("12/01/25"));
    g.Grid2->setItem(2, 0, new QTableWidgetItem("2")); // column 1 left empty
    g.Grid2->selectRow(2);
    // Column 1 of row 2 has no item yet, so the chart keeps its 0 points.
    g.Grid2Click();
    EXPECT_EQ(g.PESGraph1->model().points(), 0);
    g.Grid2->setItem(2, 1, new QTableWidgetItem("12/01/25"));
    g.Grid2Click();
    EXPECT_EQ(g.PESGraph1->model().points(), 4);
    g.Grid2->selectRow(1);
    g.Grid2Click();
    EXPECT_EQ(g.PESGraph1->model().points(), 3);
}

// chkppmClick reads all three boxes, whichever one changed. The shown subsets follow quantity
// order: 0 ppm, 1 %RH, 2 Temp.
TEST(GraphWindow, CheckBoxesGiveSlotsInQuantityOrder) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    // The window's own ConfigureGraph runs first so the chart has its three subsets.
    g.ConfigureGraph(10, T0, T0 + 1);
    struct Case {
        bool ppm, rh, t;
        std::vector<int32_t> shown;
    };
    const Case cases[] = {
        {true, true, true, {0, 1, 2}}, {false, false, false, {}}, {false, false, true, {2}},
        {true, false, true, {0, 2}},   {false, true, false, {1}},
    };
    for (const Case& c : cases) {
        g.chkppm->setChecked(c.ppm);
        g.chkRH->setChecked(c.rh);
        g.chkT1->setChecked(c.t);
        g.chkppmClick();
        EXPECT_EQ(g.PESGraph1->subsetsToGraph(), c.shown) << c.ppm << c.rh << c.t;
    }
}

// The boxes and the lines agree whatever the template shows: a new data set keeps the
// user's boxes, and a chart read from a file ticks the boxes of what it shows.
TEST(GraphWindow, QuantityBoxesAndLinesAlwaysAgree) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("template"));
    chart::Chart look; // a template that shows every line but %RH
    TfrmGraph::ConfigureGraph(look, 3, 1, 0, 0, 0, 10000, -50, 100);
    look.setSubsetToGraph(-1, 0);
    look.setSubsetToGraph(0, 0);
    look.setSubsetToGraph(1, 2);
    const QString templateFile = dir.filePath("template/graph.ghf");
    ASSERT_TRUE(GraphFile::write(templateFile, look.model().storeState()).ok());
    TfrmGraph::templateFolder = dir.path();
    // The user template folder points at a path never created, so only the template above can be
    // found.
    TfrmGraph::userTemplateFolder = dir.filePath("no user template");

    GraphFixture f(TfrmGraph::DataLoggerCaption);
    f.fillStore();
    TfrmGraph& g = *f.g;
    const auto boxes = [&] {
        return std::vector<bool>{g.chkppm->isChecked(), g.chkRH->isChecked(), g.chkT1->isChecked()};
    };
    // Although the template leaves %RH out, the first data set shows all three lines with their
    // boxes ticked.
    g.ShowDataSet(0);
    EXPECT_EQ(boxes(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(g.PESGraph1->subsetsToGraph(), (std::vector<int32_t>{0, 1, 2}));
    // The user takes ppm away, then picks the other data set: ppm stays away.
    g.chkppm->click();
    // click() toggles the box and runs its handler as a user click would. The next data set then
    // keeps ppm off.
    g.ShowDataSet(1);
    EXPECT_EQ(boxes(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(g.PESGraph1->subsetsToGraph(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(g.PESGraph1->model().points(), 4);
    // Both static folders are cleared before the file part, so no later window reads this
    // template.
    TfrmGraph::templateFolder.clear();
    TfrmGraph::userTemplateFolder.clear();

    // A chart file that shows only Temp.: its window's boxes say so.
    const QString chartFile = dir.filePath("only temperature.ghf");
    g.chkT1->click(); // ppm and Temp. away: only %RH
    g.chkRH->click(); // nothing
    g.chkT1->click(); // only Temp.
    ASSERT_EQ(g.PESGraph1->subsetsToGraph(), (std::vector<int32_t>{2}));
    // The chart is written through the main window's file commands and opened again. This makes a
    // new window, which becomes the active child.
    ASSERT_TRUE(f.t.main->fileCommands().WriteGraphFile(*g.PESGraph1, chartFile));
    f.t.main->fileCommands().openChartFile(chartFile);
    auto* opened = qobject_cast<TfrmGraph*>(f.t.main->activeChild());
    ASSERT_NE(opened, nullptr);
    // The opened chart has its own window, distinct from g, so its boxes can only come from the
    // file.
    ASSERT_NE(opened, &g);
    EXPECT_FALSE(opened->chkppm->isChecked());
    EXPECT_FALSE(opened->chkRH->isChecked());
    EXPECT_TRUE(opened->chkT1->isChecked());
    EXPECT_EQ(opened->PESGraph1->subsetsToGraph(), (std::vector<int32_t>{2}));
}

TEST(GraphWindow, AQuantityCheckBoxAfterAZoomKeepsTheZoomedView) {
    GraphFixture f(TfrmGraph::DataLoggerCaption);
    f.fillStore();
    TfrmGraph& g = *f.g;
    // The main window is shown and the sub-window sized so the chart has a real plotting area to
    // drag in.
    f.t.main->resize(1200, 800);
    f.t.main->show();
    f.frame->setGeometry(0, 0, 1100, 650);
    g.ShowDataSet(1);
    chart::Chart& c = *g.PESGraph1;
    const QRect area = c.plottingRect();
    const QPoint a = area.topLeft() + QPoint(40, 20), b = area.topLeft() + QPoint(300, 100);
    // A drag from a to b inside the plotting area zooms, which enables UndoZoom.
    QTest::mousePress(c.plot(), Qt::LeftButton, {}, a);
    QTest::mouseMove(c.plot(), b);
    QTest::mouseRelease(c.plot(), Qt::LeftButton, {}, b);
    ASSERT_TRUE(g.UndoZoom->isEnabled());
    auto range = [&](int rect, QCPAxis::AxisType type) {
        return c.plot()->axisRects().at(rect)->axis(type)->range();
    };
    const QCPRange x = range(0, QCPAxis::atBottom), ppm = range(0, QCPAxis::atLeft);
    // The zoom must move the lower X bound past the data's start, or the later comparison would
    // not tell the zoomed view from the full one.
    ASSERT_GT(x.lower, T0 + 1);

    // A real mouse click on %RH, not just setChecked, so its handler runs after the zoom.
    QTest::mouseClick(g.chkRH, Qt::LeftButton);
    ASSERT_FALSE(g.chkRH->isChecked());
    EXPECT_EQ(g.PESGraph1->subsetsToGraph(), (std::vector<int32_t>{0, 2}));
    // Not the blank chart of 1899 with axes of 0 to 5: the view the zoom chose.
    EXPECT_DOUBLE_EQ(range(0, QCPAxis::atBottom).lower, x.lower);
    EXPECT_DOUBLE_EQ(range(0, QCPAxis::atBottom).upper, x.upper);
    EXPECT_DOUBLE_EQ(range(0, QCPAxis::atLeft).lower, ppm.lower);
    EXPECT_DOUBLE_EQ(range(0, QCPAxis::atLeft).upper, ppm.upper);
    EXPECT_TRUE(g.UndoZoom->isEnabled());

    // Undoing the zoom returns the time axis to the set's start and the lower chart's axis to -50
    // to 100.
    g.UndoZoomClick();
    EXPECT_NEAR(range(0, QCPAxis::atBottom).lower, T0 + 1, 1e-9);
    EXPECT_DOUBLE_EQ(range(1, QCPAxis::atLeft).lower, -50);
    EXPECT_DOUBLE_EQ(range(1, QCPAxis::atLeft).upper, 100);
}

TEST(GraphWindow, EmptyAndSingleSampleDataSetsShowTheirOwnTime) {
    GraphFixture f(TfrmGraph::DataLoggerCaption);
    // Set 0 has no samples and set 1 a single one at T0 + 1; its three time entries match its
    // three values.
    DataSetStore& s = f.storeOf({T0, T0 + 1}, {10, 90}, {0, 1});
    for (int k = 0; k < 3; ++k)
        s.times.push_back(T0 + 1);
    s.values.insert(s.values.end(), {612.0f, 48.5f, 71.2f});
    TfrmGraph& g = *f.g;
    f.t.main->show();
    f.frame->setGeometry(0, 0, 1100, 650);
    const chart::Chart& c = *g.PESGraph1;
    // The time axis is the bottom axis of the upper axis rect.
    auto timeAxis = [&] { return c.plot()->axisRects().at(0)->axis(QCPAxis::atBottom)->range(); };

    g.ShowDataSet(0);
    EXPECT_EQ(c.model().points(), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(c.plot()->graph(k)->dataCount(), 0);
    // The set's own start time is on the axis, not 30/12/1899.
    EXPECT_LE(timeAxis().lower, T0);
    EXPECT_GE(timeAxis().upper, T0);
    // Less than 1/24 of a day: the empty set's axis spans under an hour around its start.
    EXPECT_LT(timeAxis().size(), 1.0 / 24);
    EXPECT_EQ(g.txtStartTime->text(), DateTimeText::dateTime(T0));
    EXPECT_EQ(g.txtDataNo->text(), "0");
    // With no samples, max and min show ---- and averages show ****.
    EXPECT_EQ(g.txtppmMin->text(), "----");
    EXPECT_EQ(g.txtT1Max->text(), "----");
    EXPECT_EQ(g.txtRHAvg->text(), "****");

    g.ShowDataSet(1);
    ASSERT_EQ(c.model().points(), 1);
    for (int k = 0; k < 3; ++k) {
        const QCPGraph* graph = c.plot()->graph(k);
        ASSERT_EQ(graph->dataCount(), 1) << k;
        // A lone sample draws no line, so each graph gets a scatter shape to show it as a dot.
        EXPECT_NE(graph->scatterStyle().shape(), QCPScatterStyle::ssNone) << k;
    }
    // The lone sample sits inside the time axis, away from its edges, so its dot shows whole.
    EXPECT_GT(T0 + 1 - timeAxis().lower, timeAxis().size() / 4);
    EXPECT_GT(timeAxis().upper - (T0 + 1), timeAxis().size() / 4);
    EXPECT_EQ(g.txtppmMax->text(), "612@" + DateTimeText::dateTime(T0 + 1));
    EXPECT_EQ(g.txtDataNo->text(), "1");
}

TEST(GraphWindow, ClearGraphEmptiesTheChartAndMovesTheUsersMarksAway) {
    // Real-time window with 5 samples, cross annotations in slots 2 to 6 and filled boxes before
    // ClearGraph.
    GraphFixture f(TfrmGraph::RealTimeCaption);
    TfrmGraph& g = *f.g;
    g.ConfigureGraph(10, T0, T0 + 20 * Sec);
    for (int p = 0; p < 5; ++p)
        g.PESGraph1->model().setSample(p, T0 + p * Sec, 400, 50, 20);
    chart::Chart& c = *g.PESGraph1;
    for (int i = 2; i <= 6; ++i) {
        c.setGraphAnnotationType(i, chart::AnnotationCross);
        c.setGraphAnnotationX(i, T0 + i * Sec);
        c.setGraphAnnotationY(i, 100 * i);
        c.setGraphAnnotationText(i, "m");
    }
    // AnnotationIndex 6 and SampleCount 5 match what was drawn, so their resets can be seen.
    f.st().AnnotationIndex = 6;
    f.st().SampleCount = 5;
    g.setDataNo(5);
    g.setMaxText(GraphStatistics::Ppm, "400@x");
    g.setAverageText(GraphStatistics::Temp, "20.0");
    g.ClearGraph();

    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 10; ++p)
            EXPECT_EQ(c.model().xData(k, p), 0);
    EXPECT_EQ(c.plot()->graph(0)->dataCount(), 0);
    // Cleared boxes are empty strings, not the placeholders an empty data set shows.
    EXPECT_EQ(g.txtDataNo->text(), "");
    for (auto q : {GraphStatistics::Ppm, GraphStatistics::RH, GraphStatistics::Temp}) {
        EXPECT_EQ(g.maxText(q), "");
        EXPECT_EQ(g.minText(q), "");
        EXPECT_EQ(g.averageText(q), "");
    }
    EXPECT_EQ(f.st().SampleCount, 0);
    // The next free annotation slot goes back to 3, just after the data point marker in slot 2.
    EXPECT_EQ(f.st().AnnotationIndex, 3);
    EXPECT_DOUBLE_EQ(c.graphAnnotation(2).x, T0 + 2 * Sec); // the data point marker stays
    // Slots 3 to 6 are moved to 0, 0 rather than removed.
    for (int i = 3; i <= 6; ++i) {
        EXPECT_EQ(c.graphAnnotation(i).x, 0) << i;
        EXPECT_EQ(c.graphAnnotation(i).y, 0) << i;
    }
}

TEST(GraphWindow, StatisticsBoxesAndAnIntervalBeyondTheLists) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    // Two samples whose spacing comes to 61 minutes, beyond the 00 to 60 minute list.
    g.ConfigureGraph(2, T0, T0 + 1);
    g.PESGraph1->model().setSample(0, T0, 400, 50, 20);
    g.PESGraph1->model().setSample(1, T0 + 2 * 3660 * Sec, 500, 60,
                                   21); // 3660 s per point: 61 minutes
    g.UpdateStatistics();
    // No minute entry fits, so ComboBox1 selects nothing, ComboBox2 falls to 00 and samplingRate
    // reports 0.
    EXPECT_EQ(g.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(g.ComboBox2->currentIndex(), 0);
    EXPECT_EQ(g.samplingRate(), 0);
    EXPECT_EQ(g.txtDataNo->text(), "2");
    EXPECT_EQ(g.txtStartTime->text(), DateTimeText::dateTime(T0));
    EXPECT_EQ(g.txtRHMax->text(),
              GraphStatistics::fixed(60, 1) + "@" + DateTimeText::dateTime(T0 + 2 * 3660 * Sec));
    // The T1 average of 20 and 21 is 20.5, shown with one decimal.
    EXPECT_EQ(g.txtT1Avg->text(), GraphStatistics::fixed(20.5, 1));
}

TEST(GraphWindow, DataPointReadOutMarksOnlyTheLastClickedPoint) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    g.ConfigureGraph(10, T0, T0 + 20 * Sec);
    for (int p = 0; p < 10; ++p)
        g.PESGraph1->model().setSample(p, T0 + p * Sec, 400 + p, 50.25f + p, 20);
    // Two hot spot clicks on subset 1, point 3 then point 5; only the last one is marked.
    g.PESGraph1DataHotSpot(false, 3, 1);
    g.PESGraph1DataHotSpot(false, 5, 1);
    // The marker lives in annotation slot 2 and is replaced, not added, so one annotation remains.
    const chart::GraphAnnotation a = g.PESGraph1->graphAnnotation(2);
    EXPECT_EQ(a.type, chart::AnnotationCross);
    EXPECT_EQ(QColor::fromRgba(a.color), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(a.x, T0 + 5 * Sec);
    EXPECT_FLOAT_EQ(float(a.y), 55.25f);
    // The text is the point's time, a carriage return, then its %RH to one decimal: 50.25 + 5 =
    // 55.25.
    EXPECT_EQ(a.text, DateTimeText::time(T0 + 5 * Sec) + "\r" + GraphStatistics::fixed(55.25f, 1));
    EXPECT_EQ(g.PESGraph1->model().state().graphAnnotations.size(), 1u);
}

TEST(GraphWindow, MouseReadOutInsideThePlottingAreaOnly) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    // The main window is shown at a fixed size and qWait lets the chart lay out, so plottingRect
    // and the axis rects are real.
    f.t.main->resize(1400, 900);
    f.t.main->show();
    g.ConfigureGraph(10, T0, T0 + 20 * Sec);
    QTest::qWait(20);
    chart::Chart& c = *g.PESGraph1;
    const QRect area = c.plottingRect();
    ASSERT_TRUE(area.isValid());
    // Each of the two stacked charts reads out its own axis: ppm above, %RH and Temp. below.
    const QList<QCPAxisRect*> rects = c.plot()->axisRects();
    ASSERT_EQ(rects.size(), 2);
    const double ranges[2][2] = {{0, 10000}, {-50, 100}};
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        // A point a quarter of the rect's height below its centre lies inside that rect. Converted
        // through that rect's own left axis, it must land inside that axis's range.
        const QPoint inside = rects[a]->rect().center() + QPoint(0, rects[a]->rect().height() / 4);
        moveMouse(c.plot(), inside);
        const double y = rects[a]->axis(QCPAxis::atLeft)->pixelToCoord(inside.y());
        EXPECT_GT(y, ranges[a][0]);
        EXPECT_LT(y, ranges[a][1]);
        const double x = c.pixelToData(inside).x();
        // Panel12 shows the value on the axis under the mouse to one decimal, then the time.
        EXPECT_EQ(g.Panel12->text(), GraphStatistics::fixed(y, 1) + "@" + DateTimeText::time(x));
    }
    const QString before = g.Panel12->text();
    // Five pixels left of the plotting area the chart still records the position, but Panel12
    // keeps its text and stays at 0, 0.
    moveMouse(c.plot(), QPoint(area.left() - 5, area.top() + 5));
    EXPECT_EQ(c.lastMousePosition(), QPoint(area.left() - 5, area.top() + 5));
    EXPECT_EQ(g.Panel12->text(), before);
    EXPECT_EQ(g.Panel12->pos(), QPoint(0, 0));
}

TEST(GraphWindow, MaxMinTableCopiesTheBoxesAndTogglesOnEachClick) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    g.ConfigureGraph(3, T0, T0 + 1);
    // The start time, both combo boxes, the data count and two statistics are filled before the
    // table is shown.
    g.txtStartTime->setText("start");
    g.ComboBox1->setCurrentIndex(1);
    g.ComboBox2->setCurrentIndex(5);
    g.txtDataNo->setText("3");
    g.setMaxText(GraphStatistics::Ppm, "900@t");
    g.setAverageText(GraphStatistics::Temp, "20.5");
    chart::Chart& c = *g.PESGraph1;
    // Each Button2Click toggles the table. The first click builds 15 rows of label and value, with
    // the values in red.
    g.Button2Click();
    EXPECT_TRUE(c.isTableShown());
    ASSERT_EQ(c.tableRows(), 15);
    ASSERT_EQ(c.tableColumns(), 2);
    EXPECT_EQ(c.tableText(0, 0), "Start Time:");
    EXPECT_EQ(c.tableText(0, 1), "start");
    EXPECT_EQ(c.tableText(1, 0), "Sampling:");
    // Sampling joins the two combo boxes as mm:ss, so indices 1 and 5 give 01:05.
    EXPECT_EQ(c.tableText(1, 1), "01:05");
    EXPECT_EQ(c.tableText(2, 1), "3");
    EXPECT_EQ(c.tableText(3, 0), "ppm MAX:");
    EXPECT_EQ(c.tableText(3, 1), "900@t");
    EXPECT_EQ(c.tableText(11, 0), "T1 AVG:");
    EXPECT_EQ(c.tableText(11, 1), "20.5");
    for (int r = 12; r < 15; ++r)
        EXPECT_EQ(c.tableText(r, 0), "");
    for (int r = 0; r < 15; ++r)
        EXPECT_EQ(c.tableColor(r, 1), QColor(255, 0, 0));
    const chart::TableAnnotation& t = c.model().state().table;
    EXPECT_TRUE(t.insideAxis0);
    // The table is placed at 550, 50 inside axis 0, movable, with background alpha 129, an inset
    // border and text size 80.
    EXPECT_EQ(t.left, 550);
    EXPECT_EQ(t.top, 50);
    EXPECT_TRUE(t.movable);
    EXPECT_EQ(QColor::fromRgba(t.backColor).alpha(), 129);
    EXPECT_EQ(t.border, chart::TableBorder::Inset);
    EXPECT_EQ(t.textSize, 80);
    g.Button2Click();
    EXPECT_FALSE(c.isTableShown());
}

TEST(GraphWindow, StatisticToggles) {
    GraphFixture f;
    TfrmGraph& g = *f.g;
    // The buttons start down; a click raises them (and runs their handlers).
    g.ToolButton1->click();
    EXPECT_FALSE(g.ToolButton1->isChecked());
    EXPECT_TRUE(g.pnlGraphStatistic->isHidden());
    g.ToolButton2->click();
    EXPECT_TRUE(g.pnlStatistic->isHidden());
    EXPECT_FALSE(g.PESGraph1->showLineAnnotations());
    g.ToolButton2->click();
    EXPECT_FALSE(g.pnlStatistic->isHidden());
    EXPECT_TRUE(g.PESGraph1->showLineAnnotations());
    g.ToolButton1->click();
    EXPECT_FALSE(g.pnlGraphStatistic->isHidden());
}

// --- Closing ----------------------------------------------------------------------------------

namespace {
// One close attempt: the window's caption, the unsaved flags before and after, the answer to the
// prompt, and what the close should do.
struct CloseCase {
    const char* name;
    QString caption;
    bool dataLoggerUnsaved;
    bool realTimeUnsaved;
    QMessageBox::StandardButton answer;
    bool saveWritten;   // a Yes ends in a written file (otherwise its save dialog is cancelled)
    const char* prompt; // empty: none
    bool closes;
    bool dataLoggerUnsavedAfter;
    bool realTimeUnsavedAfter;
    int saves; // charts the window saved through its chart files (the real-time window's Yes)
};
} // namespace

// The caption decides the prompt. The data logger window asks only when DataLoggerUnsaved is set,
// the real-time window only when RealTimeUnsaved is set, and a window named after a file never
// asks.
TEST(GraphWindow, CloseRulesPerCaption) {
    const QString dl = TfrmGraph::DataLoggerCaption, rt = TfrmGraph::RealTimeCaption,
                  file = "c:/data/run1.ghf";
    const auto Yes = QMessageBox::Yes, No = QMessageBox::No, Cancel = QMessageBox::Cancel;
    const CloseCase cases[] = {
        {"logger cancel", dl, true, false, Cancel, false, "Save DataLogger Data ?", false, true,
         false, 0},
        {"logger yes", dl, true, false, Yes, true, "Save DataLogger Data ?", true, false, false, 0},
        {"logger yes, save cancelled", dl, true, false, Yes, false, "Save DataLogger Data ?", false,
         true, false, 0},
        {"logger no", dl, true, false, No, false, "Save DataLogger Data ?", true, false, false, 0},
        {"logger saved", dl, false, true, Cancel, false, "", true, false, true, 0},
        {"real-time cancel", rt, false, true, Cancel, false, "Save Real-Time Graph ?", false, false,
         true, 0},
        {"real-time yes", rt, false, true, Yes, true, "Save Real-Time Graph ?", true, false, false,
         1},
        {"real-time yes, save cancelled", rt, false, true, Yes, false, "Save Real-Time Graph ?",
         false, false, true, 1},
        {"real-time no", rt, false, true, No, false, "Save Real-Time Graph ?", true, false, false,
         0},
        {"real-time saved", rt, true, false, Cancel, false, "", true, true, false, 0},
        {"file window", file, true, true, Cancel, false, "", true, true, true, 0},
    };
    for (const CloseCase& c : cases) {
        GraphFixture f(c.caption);
        AppState& st = f.st();
        st.dataFolder = f.t.dir.path() + QStringLiteral("/");
        // Registering the window lets the test see the close set the matching pointer back to
        // null.
        if (c.caption == dl) st.DataLoggerGraph = f.g;
        if (c.caption == rt) st.RealTimeGraph = f.g;
        st.DataLoggerUnsaved = c.dataLoggerUnsaved;
        st.RealTimeUnsaved = c.realTimeUnsaved;
        int saves = 0;
        // The watcher counts saves made through the chart files and checks that they save this
        // window's chart. It is an optional so it can be ended right after the close, before the
        // checks.
        std::optional<WatchedChartFiles> watched(std::in_place, f.t.main->context());
        watched->onSave = [&](chart::Chart& chart) {
            EXPECT_EQ(&chart, f.g->PESGraph1);
            ++saves;
        };
        // Answers are queued before the close: one for the message box, one for the data logger's
        // choice dialog, and a file name only when the save should be written. Without a file name
        // the save dialog is cancelled.
        f.t.dialogs.messageAnswers.push_back(c.answer);
        // The data logger window's Yes saves through the choice dialog: its single data set.
        if (c.caption == dl)
            f.t.dialogs.dialogAnswers.push_back(
                [](QDialog&) { return int(TfrmOpenSave::ResultNo); });
        if (c.saveWritten) f.t.dialogs.fileAnswers.push_back({f.t.dir.filePath("saved.ghf"), 0});
        // The QPointer turns null once the window is deleted. Flushing DeferredDelete events makes
        // a pending deleteLater take effect before it is checked.
        QPointer<TfrmGraph> watch(f.g);
        const bool closed = f.frame->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watched.reset();

        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(watch.isNull(), c.closes) << c.name;
        // Every prompt offers Cancel, and a Cancel answer keeps the window open with its flag
        // still set.
        if (*c.prompt) {
            ASSERT_EQ(f.t.dialogs.messages.size(), 1u) << c.name;
            EXPECT_EQ(f.t.dialogs.lastMessage(), c.prompt) << c.name;
            EXPECT_TRUE(f.t.dialogs.messages.back().buttons.testFlag(QMessageBox::Cancel))
                << c.name;
        } else {
            EXPECT_TRUE(f.t.dialogs.messages.empty()) << c.name;
        }
        EXPECT_EQ(st.DataLoggerUnsaved, c.dataLoggerUnsavedAfter) << c.name;
        EXPECT_EQ(st.RealTimeUnsaved, c.realTimeUnsavedAfter) << c.name;
        // Only the real-time window's Yes saves through the chart files, once, even when its file
        // dialog is then cancelled.
        EXPECT_EQ(saves, c.saves) << c.name;
        EXPECT_EQ(QFile::exists(f.t.dir.filePath("saved.ghf")), c.saveWritten) << c.name;
        if (c.closes && c.caption == dl) {
            EXPECT_EQ(st.DataLoggerGraph, nullptr) << c.name;
        }
        if (c.closes && c.caption == rt) {
            EXPECT_EQ(st.RealTimeGraph, nullptr) << c.name;
        }
    }
}

TEST(GraphWindow, ClosingTheRealTimeWindowStopsTheRecording) {
    // Closing the real-time window ends recording, zeroes the sample count, unregisters the window
    // and unticks its menu item. Run comes back only when a meter is connected, and Stop is
    // disabled either way.
    for (bool connected : {false, true}) {
        GraphFixture f(TfrmGraph::RealTimeCaption);
        AppState& st = f.st();
        TfrmMain& m = *f.t.main;
        st.RealTimeGraph = f.g;
        st.connected = connected;
        st.Recording = true;
        st.SampleCount = 42;
        m.RealTimeGraph1->setChecked(true);
        m.setRunEnabled(false);
        m.setStopEnabled(true);
        ASSERT_TRUE(f.frame->close());
        EXPECT_FALSE(st.Recording);
        EXPECT_EQ(st.SampleCount, 0);
        EXPECT_EQ(st.RealTimeGraph, nullptr);
        EXPECT_FALSE(m.RealTimeGraph1->isChecked());
        EXPECT_EQ(m.Run1->isEnabled(), connected);
        EXPECT_EQ(m.btnRun->isEnabled(), connected);
        EXPECT_FALSE(m.Stop1->isEnabled());
        EXPECT_FALSE(m.btnStop->isEnabled());
    }
}

TEST(GraphWindow, ShowingSetsTheNormalToolAndActivatingDisablesOutputToGraph) {
    GraphFixture f;
    f.st().ToolMode = 2;
    f.t.main->btnOutputToGraph->setEnabled(true);
    f.t.main->show();
    // FormShow sets ToolMode to -99 and leaves ToolButton4 and ToolButton6 checked.
    f.g->FormShow();
    EXPECT_EQ(f.st().ToolMode, -99);
    EXPECT_TRUE(f.g->ToolButton4->isChecked());
    EXPECT_TRUE(f.g->ToolButton6->isChecked());
    // Clearing the active sub-window first makes setting it again a real change of activation.
    f.t.main->mdiArea()->setActiveSubWindow(nullptr);
    f.t.main->mdiArea()->setActiveSubWindow(f.frame);
    EXPECT_FALSE(f.t.main->btnOutputToGraph->isEnabled());
}

// Each case lays the real-time window out at one width and font and asks layoutFaults for any text
// that does not show. The quantity check boxes must stay visible too.
TEST(GraphWindow, ToolRowsAndStatisticPanelsShowEveryTextAtTheGivenWidths) {
    struct Case {
        const char* name;
        int width;
        int fontPixels; // the statistic panels' font, 0 for the first one
    };
    const Case cases[] = {
        {"real-time window", 800, 0},
        {"full width", 1160, 0},
        {"14 pt font, full width", 1160, 19},
        {"14 pt font, real-time window", 800, 19},
    };
    for (const Case& k : cases) {
        GraphFixture f(TfrmGraph::RealTimeCaption);
        TfrmGraph& g = *f.g;
        g.setClearButtonShown(true);
        f.t.main->resize(1400, 900);
        f.t.main->show();
        // A 19 pixel font is queued as the font dialog's answer, and Button3Click applies it to
        // the statistic panels.
        if (k.fontPixels) {
            QFont big(QStringLiteral("Tahoma"));
            big.setPixelSize(k.fontPixels);
            f.t.dialogs.fontAnswers.push_back(big);
            g.Button3Click();
        }
        // Long texts, a full date and time and a maximum with its time, are set before measuring.
        g.txtStartTime->setText(DateTimeText::dateTime(T0));
        g.txtppmMax->setText("1234@" + DateTimeText::dateTime(T0));
        f.frame->resize(k.width, 640);
        // Events are processed twice so the resize and its layout have settled before measuring.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QStringList faults = layoutFaults(&g);
        EXPECT_TRUE(faults.isEmpty()) << k.name << ":\n" << faults.join('\n').toStdString();
        for (QCheckBox* c : {g.chkppm, g.chkRH, g.chkT1})
            EXPECT_TRUE(c->isVisibleTo(&g)) << k.name << " " << c->text().toStdString();
    }
}
