// The window's "Ventilation..." command: on the data set on show in the DataLogger window and
// on an opened chart, its messages, the inputs remembered, the curves drawn over the chart and
// the table below it; and once with the real dialog, closed from a timer.
#include "RunProgram.h"
#include "TestMain.h"
#include "analysis/VentilationTexts.h"
#include "core/DateTimeText.h"
#include "core/Limits.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/app/Umain.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/VentilationView.h"
#include "ui/graph/chart/Chart.h"
#include "ui/logger/DataLogger.h"
#include "ui/report/ReportDialog.h"
#include "ui/shell/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {
// A graph window of an opened chart: every 2 minutes, two hours of CO2 rising to 1800 ppm,
// then falling toward 420 ppm with 2 air changes an hour; with a wobble, a decay whose fit is
// rejected (R^2 about 0.94).
TfrmGraph* openedChart(TfrmMain& main, const QString& caption, bool wobbly = false) {
    auto* graph = new TfrmGraph(main.context(), main);
    graph->setWindowTitle(caption);
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 10), QTime(8, 0)));
    constexpr int N = 150;
    TfrmGraph::ConfigureGraph(*graph->PESGraph1, N, start, start + N * 2 / 1440.0);
    for (int i = 0; i < N; ++i) {
        const double h = i * 2 / 60.0;
        const double wobble = wobbly && h >= 2 ? 0.2 * std::sin((i - 60) * 0.15) : 0;
        const double ppm = h < 2 ? 420 + 1380 * h / 2
                                 : 420 + 1380 * std::exp(-(wobbly ? 0.6 : 2) * (h - 2) + wobble);
        graph->PESGraph1->model().setSample(i, start + i * 2 / 1440.0, float(std::round(ppm)), 45,
                                            21);
    }
    graph->PESGraph1->redraw();
    main.mdiArea()->setActiveSubWindow(main.addChild(graph));
    return graph;
}

// The dialog answered: these inputs, then OK. `seen` gets what the dialog showed first.
std::function<int(QDialog&)> answer(std::optional<double> outdoor, double volume, int people,
                                    VentilationInputs* seen = nullptr) {
    return [=](QDialog& d) {
        auto& dialog = dynamic_cast<TfrmVentilation&>(d);
        if (seen) *seen = dialog.inputs();
        dialog.chkEstimate->setChecked(!outdoor);
        if (outdoor) dialog.edtOutdoor->setValue(int(*outdoor));
        dialog.edtVolume->setValue(volume);
        dialog.edtOccupants->setValue(people);
        dialog.btnOK->click();
        return d.result();
    };
}

VentilationView* viewOf(TfrmGraph& graph) {
    return graph.pnlGraph->findChild<VentilationView*>();
}

// Pixels of this colour in the chart's picture (within `near` in each channel).
int pixelsOf(chart::Chart& chart, QColor color, int near = 0) {
    const QImage image = chart.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) <= near &&
                 std::abs(c.green() - color.green()) <= near &&
                 std::abs(c.blue() - color.blue()) <= near;
        }
    return n;
}

struct Window : testing::Test {
    VirtualMeter meter;
    TestMain t{meter, true};
    VentilationCommands& command() { return t.main->ventilationCommands(); }
};
} // namespace

TEST_F(Window, WithoutAGraphWindowOrReadingsItSaysSo) {
    // The front panel active: no chart to analyse.
    QMdiSubWindow* panel = nullptr;
    for (QMdiSubWindow* w : t.main->mdiArea()->subWindowList())
        if (!qobject_cast<TfrmGraph*>(w->widget())) panel = w;
    ASSERT_NE(panel, nullptr);
    t.main->mdiArea()->setActiveSubWindow(panel);
    command().Ventilation1Click();
    EXPECT_EQ(t.dialogs.lastMessage(), "Click the graph window to analyse first: the Real-Time "
                                       "Graph, the DataLogger window or an opened chart.");
    // An empty chart: nothing to analyse, and no dialog.
    auto* graph = new TfrmGraph(t.main->context(), *t.main);
    graph->setWindowTitle("empty.ghf");
    TfrmGraph::ConfigureGraph(*graph->PESGraph1, 10, 0, 0);
    t.main->mdiArea()->setActiveSubWindow(t.main->addChild(graph));
    command().Ventilation1Click();
    EXPECT_EQ(t.dialogs.lastMessage(), "There are no CO2 readings in this chart to analyse.");
    EXPECT_TRUE(t.dialogs.dialogsShown.empty());
    EXPECT_EQ(viewOf(*graph), nullptr);
}

TEST_F(Window, TheClassroomDataSetInTheDataLoggerWindow) {
    t.tick();
    ASSERT_TRUE(t.main->state().connected);
    t.main->dataLogger().LoadData1Click();
    TfrmGraph* graph = t.main->state().DataLoggerGraph;
    ASSERT_NE(graph, nullptr);
    graph->ShowDataSet(5);
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(graph->parentWidget()));

    // First run: the defaults in the dialog; the room told.
    VentilationInputs first;
    t.dialogs.dialogAnswers.push_back(answer(420, 180, 25, &first));
    t.main->Ventilation1->trigger();
    ASSERT_EQ(t.dialogs.dialogsShown, std::vector<QString>{"Ventilation"});
    EXPECT_EQ(first.outdoorPpm, 420);
    EXPECT_FALSE(first.volumeM3);
    EXPECT_FALSE(first.occupants);

    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isHidden());
    const analysis::VentilationResult& r = view->result();
    EXPECT_EQ(r.samples, 2880u);
    EXPECT_EQ(r.accepted, 6);
    ASSERT_TRUE(r.medianLambda);
    EXPECT_NEAR(*r.medianLambda, 1.5, 0.1);
    // The table holds the decays' rows as the command line gives them; the summary its lines.
    ASSERT_EQ(view->table->rowCount(), int(r.decays.size()));
    for (int row = 0; row < view->table->rowCount(); ++row)
        for (int c = 0; c < analysis::DecayColumns; ++c)
            EXPECT_EQ(view->table->item(row, c)->text(), analysis::decayCells(r, size_t(row))[c]);
    EXPECT_EQ(view->lblSummary->text(), analysis::summaryLines(r).join('\n'));
    EXPECT_TRUE(view->lblSummary->text().contains("for 25 occupants"));
    // The dialog's 420 ppm was neither told before nor changed: the default, called that.
    EXPECT_EQ(r.outdoorSource, analysis::OutdoorSource::Default);
    EXPECT_TRUE(view->lblSummary->text().startsWith("Outdoor CO2: 420 ppm (default)"));
    // The fitted curves are drawn over the chart, in their own colour.
    EXPECT_GT(pixelsOf(*graph->PESGraph1, QColor(0x00, 0xE5, 0xFF)), 30);

    // The inputs are remembered: the next run's dialog starts with them, and the estimate.
    const VentilationInputs kept = VentilationInputs::load(t.main->context().settings);
    EXPECT_EQ(kept.volumeM3, 180);
    EXPECT_EQ(kept.occupants, 25);
    VentilationInputs second;
    t.dialogs.dialogAnswers.push_back(answer(std::nullopt, 180, 25, &second));
    command().Ventilation1Click();
    EXPECT_EQ(second.volumeM3, 180);
    EXPECT_EQ(second.occupants, 25);
    EXPECT_EQ(viewOf(*graph), view); // the same table, filled again
    EXPECT_EQ(view->result().outdoorSource, analysis::OutdoorSource::Estimated);
    EXPECT_FALSE(VentilationInputs::load(t.main->context().settings).outdoorPpm);

    // Another data set on show: the curves and the table go.
    graph->ShowDataSet(3);
    graph->PESGraph1->plot()->replot();
    QApplication::processEvents();
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(pixelsOf(*graph->PESGraph1, QColor(0x00, 0xE5, 0xFF)), 0);

    // Cancelled: nothing changes.
    t.dialogs.dialogAnswers.push_back([](QDialog& d) {
        auto& dialog = dynamic_cast<TfrmVentilation&>(d);
        dialog.edtVolume->setValue(999);
        dialog.btnCancel->click();
        return d.result();
    });
    command().Ventilation1Click();
    EXPECT_EQ(VentilationInputs::load(t.main->context().settings).volumeM3, 180);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(Window, AnOpenedChartWithItsDecayAndTheCloseButton) {
    TfrmGraph* graph = openedChart(*t.main, "room.ghf");
    t.dialogs.dialogAnswers.push_back(answer(420, 0, 0));
    command().Ventilation1Click();
    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->result().decays.size(), 1u);
    const analysis::Decay& d = view->result().decays[0];
    EXPECT_TRUE(d.accepted());
    EXPECT_NEAR(d.fit.lambdaPerHour, 2, 0.01);
    EXPECT_FALSE(d.flowM3h); // no volume given
    EXPECT_TRUE(view->lblSummary->text().contains("Give the room's volume and the number of "
                                                  "occupants"));
    EXPECT_TRUE(VentilationInputs::load(t.main->context().settings).volumeM3 == std::nullopt);
    const int drawn = pixelsOf(*graph->PESGraph1, QColor(0x00, 0xE5, 0xFF));
    EXPECT_GT(drawn, 50);

    view->btnClose->click();
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(pixelsOf(*graph->PESGraph1, QColor(0x00, 0xE5, 0xFF)), 0);
    // The chart itself is untouched: its cells are what they were.
    EXPECT_EQ(graph->PESGraph1->model().points(), 150);
}

// In a window that is not maximised, the table of many decays scrolls rather than squeezing
// the chart: the chart keeps most of the panel's height, and the table its header and a row.
TEST_F(Window, ManyDecaysLeaveTheChartMostOfASmallWindow) {
    auto* graph = new TfrmGraph(t.main->context(), *t.main);
    graph->setWindowTitle("week.ghf");
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 10), QTime(8, 0)));
    constexpr int N = 8 * 60; // eight rises and falls, a reading every two minutes
    TfrmGraph::ConfigureGraph(*graph->PESGraph1, N, start, start + N * 2 / 1440.0);
    for (int i = 0; i < N; ++i) {
        const double h = std::fmod(i * 2 / 60.0, 2.0);
        const double ppm = h < 1 ? 420 + 1380 * h : 420 + 1380 * std::exp(-2 * (h - 1));
        graph->PESGraph1->model().setSample(i, start + i * 2 / 1440.0, float(std::round(ppm)), 45,
                                            21);
    }
    graph->PESGraph1->redraw();
    QMdiSubWindow* frame = t.main->addChild(graph);
    t.main->mdiArea()->setActiveSubWindow(frame);
    frame->showNormal();
    frame->resize(640, 560);
    QApplication::processEvents();
    const int before = graph->PESGraph1->height();
    QCPAxisRect* co2Axis = graph->PESGraph1->plot()->axisRect(0);
    const int co2Before = co2Axis->height();

    t.dialogs.dialogAnswers.push_back(answer(420, 0, 0));
    command().Ventilation1Click();
    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->result().decays.size(), 6u);
    QApplication::processEvents();
    graph->PESGraph1->plot()->replot();
    const int holder = graph->pnlGraph->height();
    EXPECT_GE(graph->PESGraph1->height(), holder * 3 / 5)
        << "chart " << graph->PESGraph1->height() << " of " << holder << " (was " << before << ")";
    EXPECT_LE(view->height(), holder / 3 + 1);
    // Every decay can still be reached: the table scrolls to its last row.
    EXPECT_EQ(view->table->rowCount(), int(view->result().decays.size()));
    EXPECT_GT(view->table->height(), 0);
    // The CO2 axis' tick labels stay apart, and the table shows its header and a row.
    QCPAxis* co2 = co2Axis->axis(QCPAxis::atLeft);
    const QVector<double> ticks = co2->tickVector();
    EXPECT_GE(ticks.size(), 2);
    const double labelHeight = QFontMetricsF(co2->tickLabelFont()).height();
    for (int i = 1; i < ticks.size(); ++i)
        EXPECT_GE(std::abs(co2->coordToPixel(ticks[i]) - co2->coordToPixel(ticks[i - 1])),
                  labelHeight)
            << i << " of " << co2Axis->height() << " px (was " << co2Before << ")";
    auto* body = view->findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    EXPECT_GE(body->viewport()->height(),
              view->table->horizontalHeader()->height() + view->table->rowHeight(0));
}

TEST_F(Window, ARejectedDecayIsDrawnDashedInItsOwnColour) {
    TfrmGraph* graph = openedChart(*t.main, "wobbly.ghf", true);
    t.dialogs.dialogAnswers.push_back(answer(420, 0, 0));
    command().Ventilation1Click();
    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->result().decays.size(), 1u);
    EXPECT_EQ(view->result().decays[0].rejection, analysis::Rejection::LowR2);
    EXPECT_EQ(view->table->item(0, analysis::ColResult)->text().left(14), "rejected: R\u00B2 0");
    EXPECT_TRUE(view->lblSummary->text().contains("Air change rate: no decay found: none of the 1 "
                                                  "decays found fits well enough"));
    EXPECT_GT(pixelsOf(*graph->PESGraph1, QColor(0xFF, 0x78, 0x3C), 40), 20);
    EXPECT_EQ(pixelsOf(*graph->PESGraph1, QColor(0x00, 0xE5, 0xFF)), 0);
}

TEST_F(Window, ARecordingIsAnalysedUpToItsLastSampleAndTheReportTakesTheRoom) {
    // A real-time chart armed for 400 samples every 2 minutes, 150 of them recorded so far.
    t.main->state().SampleRate = 120;
    TfrmGraph* graph = openedChart(*t.main, TfrmGraph::RealTimeCaption);
    graph->PESGraph1->model().setPoints(400);
    for (int s = 0; s < 3; ++s)
        for (int i = 150; i < 400; ++i) {
            graph->PESGraph1->model().setXData(s, i, 0);
            graph->PESGraph1->model().setYData(s, i, 99999);
        }
    t.dialogs.dialogAnswers.push_back(answer(420, 60, 4));
    command().Ventilation1Click();
    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->result().samples, 150u);
    ASSERT_EQ(view->result().accepted, 1);

    // The air quality report of the same window has the room's figures.
    const QString pdf = t.dir.filePath("room.pdf");
    t.dialogs.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    t.dialogs.fileAnswers.push_back({pdf, 0});
    t.main->AirQualityReport1->trigger();
    const QString text = runPoppler("pdftotext", {"-layout", pdf, "-"}).out;
    EXPECT_TRUE(text.contains("Ventilation")) << text.toStdString();
    EXPECT_TRUE(text.contains("for 60.0 m\u00B3, ")) << text.toStdString();
    EXPECT_TRUE(text.contains("per person for 4 occupants"));
}

// The dialogs offer a room's fields within the limits the command line and the rooms file
// take, so what one accepts the other does too.
TEST(VentilationFields, TheDialogsTakeTheRoomLimitsOfTheCommandLine) {
    VentilationInputs in;
    TfrmVentilation ventilation(in);
    TfrmReport report;
    for (QSpinBox* outdoor : {ventilation.edtOutdoor, report.edtOutdoor}) {
        EXPECT_EQ(outdoor->minimum(), 1) << "an outdoor level is above 0";
        EXPECT_EQ(outdoor->maximum(), int(limits::MaxOutdoorPpm));
    }
    EXPECT_EQ(ventilation.edtVolume->maximum(), limits::MaxVolume);
    EXPECT_EQ(ventilation.edtOccupants->maximum(), limits::MaxOccupants);
}

TEST(VentilationForReal, TheRealDialogClosedFromATimer) {
    VirtualMeter meter;
    WidgetDialogService widgets; // the real dialogs
    TestMain t(meter, widgets, true);
    TfrmGraph* graph = openedChart(*t.main, "room.ghf");

    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmVentilation*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen << dialog->windowTitle();
        dialog->edtVolume->setValue(60);
        dialog->edtOccupants->setValue(4);
        dialog->btnOK->click();
    });
    driver.start();
    t.main->Ventilation1->trigger(); // returns once the dialog is closed
    driver.stop();
    EXPECT_EQ(seen, QStringList{"Ventilation"});
    VentilationView* view = viewOf(*graph);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->result().accepted, 1);
    ASSERT_TRUE(view->result().decays[0].flowM3h);
    EXPECT_NEAR(*view->result().decays[0].flowM3h, 120, 1);
    EXPECT_EQ(VentilationInputs::load(t.main->context().settings).occupants, 4);
}
