// The window's "Air Quality Report..." command: what it reports of each kind of graph window,
// its messages, its dialog, and once with the real dialogs, closed from a timer.
#include "RunProgram.h"
#include "TestMain.h"
#include "archive/Rooms.h"
#include "core/DateTimeText.h"
#include "link/NoMeter.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/app/Umain.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/logger/DataLogger.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/report/ReportCommands.h"
#include "ui/report/ReportDialog.h"
#include "ui/shell/DialogService.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The "-layout" option keeps the printed order of words on each line, and "-" sends the text to
// standard output, which runPoppler hands back as out.
QString pdfText(const QString& pdf) {
    return runPoppler("pdftotext", {"-layout", pdf, "-"}).out;
}

// A graph window of an opened chart: n points a minute apart, CO2 rising from 800 ppm.
TfrmGraph* openedChart(TfrmMain& main, const QString& caption, int n) {
    auto* graph = new TfrmGraph(main.context(), main);
    graph->setWindowTitle(caption);
    // Times are days as doubles. One minute is 1/1440 of a day, so for n = 180 the chart runs from
    // 08:00 to 11:00, the range the room test writes in its caption.
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 10), QTime(8, 0)));
    // The graph is sized for n points over the whole range before any sample is set; setSample
    // then fills indices 0 to n-1.
    TfrmGraph::ConfigureGraph(*graph->PESGraph1, n, start, start + n / 1440.0);
    for (int i = 0; i < n; ++i)
        graph->PESGraph1->model().setSample(i, start + i / 1440.0, 800 + 10 * i, 45, 21);
    // The report command looks at the active sub-window, so the new chart is made active. Without
    // that, the command would answer as if no graph window were chosen.
    main.mdiArea()->setActiveSubWindow(main.addChild(graph));
    return graph;
}

// The report dialog answered: a title, a preset, then "Make Report...".
std::function<int(QDialog&)> answer(const QString& title, int preset) {
    return [=](QDialog& d) {
        // A reference dynamic_cast throws std::bad_cast if the dialog shown is not a TfrmReport,
        // so a wrong dialog ends the test instead of going unnoticed.
        auto& dialog = dynamic_cast<TfrmReport&>(d);
        dialog.edtTitle->setText(title);
        dialog.cmbLevels->setCurrentIndex(preset);
        dialog.btnOK->click();
        // The dialog's own result after the click is returned as the dialog's exec value. If the
        // OK check refuses, that value is not Accepted.
        return d.result();
    };
}

struct Window : testing::Test {
    // meter is declared before t because t is built from it, and members are constructed in
    // declaration order.
    VirtualMeter meter;
    TestMain t{meter};
    QString data;

    void SetUp() override {
        data = t.dir.filePath("data");
        QDir().mkpath(data);
        // The trailing slash matters: the save dialog is later expected to open in exactly data +
        // '/'.
        t.main->state().dataFolder = data + '/';
    }
    ReportCommands& report() { return t.main->reportCommands(); }
};
} // namespace

TEST_F(Window, WithoutAGraphWindowItSaysWhatToClick) {
    report().AirQualityReport1Click();
    ASSERT_EQ(t.dialogs.messages.size(), 1u);
    EXPECT_EQ(t.dialogs.lastMessage(), "Click the graph window to report first: the Real-Time "
                                       "Graph, the DataLogger window or an opened chart.");
    EXPECT_TRUE(t.dialogs.fileRequests.empty());
}

TEST_F(Window, TheDataSetOnShowInTheDataLoggerWindow) {
    // One tick of the test main is what connects the virtual meter; the assertion after it depends
    // on this.
    t.tick();
    ASSERT_TRUE(t.main->state().connected);
    t.main->dataLogger().LoadData1Click();
    TfrmGraph* graph = t.main->state().DataLoggerGraph;
    ASSERT_NE(graph, nullptr);
    // ShowDataSet takes a zero-based index, so set 3 is reported by name as "data set 4".
    graph->ShowDataSet(3);
    // The graph's parent widget is its QMdiSubWindow, which must be the active one for the command
    // to pick this graph.
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(graph->parentWidget()));

    const report::ReportSource source = report().sourceOf(*graph);
    EXPECT_EQ(source.name, "DataLogger window, data set 4");
    EXPECT_EQ(source.meterFirmware, "1.23");
    ASSERT_EQ(source.dataSets.size(), 1u);
    // Column 4 of the data set's row holds its sample count, the same 3000 as the series size. All
    // samples share one 30-second interval.
    EXPECT_EQ(source.dataSets[0][4], "3000");
    EXPECT_EQ(source.series.size(), 3000u);
    ASSERT_EQ(source.series.intervals.size(), 1u);
    EXPECT_EQ(source.series.intervals[0].seconds, 30);

    // The dialog, then the save dialog; the report is written where the user said.
    const QString file = t.dir.filePath("set4.pdf");
    // Answers are queued and used in order: first the report dialog's, then the save dialog's.
    t.dialogs.dialogAnswers.push_back(answer("Office 2", TfrmReport::PresetHealth));
    t.dialogs.fileAnswers.push_back({file, 0});
    report().AirQualityReport1Click();
    ASSERT_EQ(t.dialogs.fileRequests.size(), 1u);
    const FileDialogRequest& asked = t.dialogs.fileRequests.back();
    EXPECT_EQ(asked.caption, "Save Air Quality Report");
    EXPECT_EQ(asked.filters, QStringList{"PDF Files (*.pdf)"});
    EXPECT_EQ(asked.defaultSuffix, "pdf");
    EXPECT_EQ(asked.folder, data + '/');
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("Office 2"));
    EXPECT_TRUE(text.contains("DataLogger window, data set 4"));
    EXPECT_TRUE(text.contains("Health guidance: 1000 and 2000 ppm"));
    // Made at the window's clock.
    EXPECT_TRUE(text.contains("report made " +
                              DateTimeText::dateTime(DateTimeText::toDays(t.clock.now()))));

    // Cancelled at the dialog: no save dialog; cancelled at the save dialog: no file.
    t.dialogs.dialogAnswers.push_back([](QDialog& d) { return int(d.Rejected); });
    // A rejected report dialog never opens the save dialog, so the file request count stays at 1.
    report().AirQualityReport1Click();
    EXPECT_EQ(t.dialogs.fileRequests.size(), 1u);
    const QString other = t.dir.filePath("other.pdf");
    t.dialogs.dialogAnswers.push_back(answer("", TfrmReport::PresetDefault));
    // An empty file answer stands for cancelling the save dialog: a second request is made, but no
    // file is written.
    t.dialogs.fileAnswers.push_back({});
    report().AirQualityReport1Click();
    EXPECT_EQ(t.dialogs.fileRequests.size(), 2u);
    EXPECT_FALSE(QFile::exists(other));

    // A folder that is not there: the user is told, and nothing is left behind.
    t.dialogs.dialogAnswers.push_back(answer("", TfrmReport::PresetDefault));
    // The folder "gone" is never created, so writing fails. This is the first message of the test,
    // as the earlier steps left none.
    t.dialogs.fileAnswers.push_back({t.dir.filePath("gone/r.pdf"), 0});
    report().AirQualityReport1Click();
    ASSERT_EQ(t.dialogs.messages.size(), 1u);
    EXPECT_TRUE(t.dialogs.lastMessage().startsWith("The report could not be written: "))
        << t.dialogs.lastMessage().toStdString();
}

TEST_F(Window, TheRealTimeRecordingWithTheConnectedMeter) {
    t.tick();
    ASSERT_TRUE(t.main->state().connected);
    t.main->realTime().CreateRealTimeGraph();
    TfrmGraph* graph = t.main->state().RealTimeGraph;
    ASSERT_NE(graph, nullptr);

    // Nothing recorded yet.
    report().AirQualityReport1Click();
    // With no samples yet the command stops at a message and opens no dialog.
    EXPECT_EQ(t.dialogs.lastMessage(), "There are no readings in this chart to report.");

    const double start = DateTimeText::toDays(t.clock.now());
    for (int i = 0; i < 10; ++i)
        graph->PESGraph1->model().setSample(i, start + i * 2 / 86400.0, 900 + i, 40, 20);
    const report::ReportSource source = report().sourceOf(*graph);
    EXPECT_EQ(source.name, "Real-Time Graph window (recording of the meter)");
    EXPECT_EQ(source.meterSerial, "Q7320-2611-0042");
    EXPECT_EQ(source.unit, report::TemperatureUnit::Celsius);
    EXPECT_EQ(source.series.size(), 10u);
    ASSERT_EQ(source.series.intervals.size(), 1u);
    // The reported interval is the state's SampleRate, not the 2-second spacing of the samples set
    // above.
    EXPECT_EQ(source.series.intervals[0].seconds, t.main->state().SampleRate);

    // Without the meter nothing is said of it.
    t.main->state().connected = false;
    // Both calls follow the connected flag of the state, not the meter object itself.
    EXPECT_EQ(report().sourceOf(*graph).meterSerial, "");
    EXPECT_EQ(report().sourceOf(*graph).unit, report::TemperatureUnit::Unknown);
}

TEST_F(Window, TheDialogChecksTheUsersOwnLevels) {
    TfrmReport dialog;
    EXPECT_EQ(dialog.windowTitle(), "Air Quality Report");
    // The health preset is the default, and its levels are shown read-only. The outdoor field is
    // disabled until a preset that uses it is chosen.
    EXPECT_EQ(dialog.edtLevels->text(), "1000, 1400, 2000");
    EXPECT_FALSE(dialog.edtOutdoor->isEnabled());
    dialog.cmbLevels->setCurrentIndex(TfrmReport::PresetEn16798);
    EXPECT_TRUE(dialog.edtOutdoor->isEnabled());
    dialog.edtOutdoor->setValue(450);
    // Changing the outdoor figure rewrites the preset's levels.
    EXPECT_EQ(dialog.edtLevels->text(), "1000, 1250, 1800");
    EXPECT_TRUE(dialog.edtLevels->isReadOnly());

    dialog.cmbLevels->setCurrentIndex(TfrmReport::PresetOwn);
    EXPECT_FALSE(dialog.edtLevels->isReadOnly());
    // Text that does not parse keeps the dialog open: the result is not Accepted, and the problem
    // label is shown with its reason.
    dialog.edtLevels->setText("800, lots");
    dialog.btnOK->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.lblProblem->isHidden());
    EXPECT_TRUE(dialog.lblProblem->text().startsWith("The levels cannot be used: "));
    dialog.edtLevels->setText("1500, 800");
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Levels entered as "1500, 800" come back in ascending order.
    EXPECT_EQ(dialog.scheme().levels, (std::vector<double>{800, 1500}));
    EXPECT_EQ(dialog.scheme().kind, report::ThresholdScheme::Kind::Custom);
}

// A chart opened from a room: the dialog offers the rules by their names and starts from the
// room's occupied hours and closed dates; the report judges those hours by the rule chosen.
// Hours that are no schedule are told in the dialog, which stays open.
TEST_F(Window, ARoomsChartIsJudgedByARuleOverTheRoomsHours) {
    // 180 one-minute points cover 08:00 to 11:00 on Tuesday 10 March, which spans the room's
    // 09:00-10:00 hours.
    TfrmGraph* graph = openedChart(*t.main, "room:Lab@2026-03-10T08:00..2026-03-10T11:00", 180);
    archive::Room lab;
    lab.name = "Lab";
    lab.schedule = "Mon-Fri 09:00-10:00";
    lab.closed = "2026-03-11";
    lab.outdoor = 450;
    // Attaching a room is what adds the rule, schedule and closed-date fields and fills their
    // defaults from the room.
    graph->room = lab;

    QStringList rules;
    QString schedule, closed, title, problem;
    t.dialogs.dialogAnswers.push_back([&](QDialog& d) {
        auto* rule = d.findChild<QComboBox*>("cmbRule");
        auto* hours = d.findChild<QLineEdit*>("edtSchedule");
        auto* dates = d.findChild<QLineEdit*>("edtClosed");
        auto& dialog = dynamic_cast<TfrmReport&>(d);
        title = dialog.edtTitle->text();
        // If any room field is missing, the dialog is rejected, so no file is written and the file
        // assertion below fails.
        if (!rule || !hours || !dates) return int(QDialog::Rejected);
        for (int i = 0; i < rule->count(); ++i)
            rules << rule->itemText(i);
        schedule = hours->text();
        closed = dates->text();
        rule->setCurrentIndex(rule->findText("ASR A3.6 Ventilation, CO2 in workrooms"));
        // "Mon-Fri 9-10" is hours the schedule cannot read, so OK must keep the dialog open and
        // show the problem.
        hours->setText("Mon-Fri 9-10");
        dialog.btnOK->click();
        problem = dialog.lblProblem->isHidden() ? QString() : dialog.lblProblem->text();
        // Had the bad hours been accepted, the save step is cancelled, so the test fails on the
        // missing file.
        if (d.result() == QDialog::Accepted) return int(QDialog::Rejected);
        // The room's own hours are restored before the second OK, and with them the report is
        // made.
        hours->setText(schedule);
        dialog.btnOK->click();
        return d.result();
    });
    const QString file = t.dir.filePath("lab.pdf");
    t.dialogs.fileAnswers.push_back({file, 0});
    report().AirQualityReport1Click();

    EXPECT_EQ(title, "Lab");
    EXPECT_EQ(schedule, "Mon-Fri 09:00-10:00");
    EXPECT_EQ(closed, "2026-03-11");
    ASSERT_EQ(rules.size(), 9) << rules.join('|').toStdString();
    // The combo lists rules by their full names, never by the command-line identifiers.
    for (const char* id : {"bb101-natural", "uba", "asr-a3.6", "en16798", "ashrae-delta700"})
        EXPECT_FALSE(rules.contains(id)) << id;
    EXPECT_TRUE(rules.contains("Building Bulletin 101, natural ventilation"));
    EXPECT_TRUE(problem.startsWith("The occupied hours cannot be used: ")) << problem.toStdString();
    ASSERT_TRUE(QFile::exists(file));
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("ASR A3.6 Ventilation, CO2 in workrooms")) << text.toStdString();
    EXPECT_TRUE(text.contains("Occupied: Mon-Fri 09:00-10:00; closed: 2026-03-11"))
        << text.toStdString();
    // The health levels still appear in the report alongside the chosen rule.
    EXPECT_TRUE(text.contains("Health guidance: 1000 and 2000 ppm"));
}

TEST(ReportWindowForReal, DialogAndSaveDialogWriteTheReport) {
    NoMeter meter;
    QTemporaryDir dir;
    TestClock clock;
    // The real dialogs run their own modal event loops, so the timer below is the only way to
    // answer them.
    WidgetDialogService widgets; // the real dialogs
    MainServices s;
    s.transport = &meter;
    s.clock = &clock;
    s.dialogs = &widgets;
    s.settingsFile = dir.filePath("settings.ini");
    s.documentsDir = dir.path();
    TfrmMain main(s);
    main.state().dataFolder = dir.path() + '/';
    main.show();
    openedChart(main, "room.ghf", 120);
    const QString file = dir.filePath("room-report.pdf");

    // Each modal window in turn: the report dialog gets a title and "Make Report...", the
    // save dialog the file's name and its accept button.
    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    // Every 20 ms the timer looks at the current modal window. It fires inside each dialog's event
    // loop, first for the report dialog and then for the save dialog.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<TfrmReport*>(modal)) {
            seen << dialog->windowTitle();
            dialog->edtTitle->setText("Room 12, Tuesday");
            dialog->btnOK->click();
        } else if (auto* save = qobject_cast<QFileDialog*>(modal)) {
            seen << save->windowTitle();
            auto* name = save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = save->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // If the file dialog lacks the widget children looked for, it is rejected. The trigger
            // then returns, and the test fails at the file check instead of waiting forever.
            if (!name || !buttons || !buttons->button(QDialogButtonBox::Save)) {
                save->reject();
                return;
            }
            name->setText(file);
            buttons->button(QDialogButtonBox::Save)->click();
        }
    });
    driver.start();
    // trigger runs the command synchronously through both modal dialogs.
    main.AirQualityReport1->trigger(); // returns once both dialogs are closed
    driver.stop();
    EXPECT_EQ(seen, QStringList({"Air Quality Report", "Save Air Quality Report"}));
    ASSERT_TRUE(QFile::exists(file));
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("Room 12, Tuesday"));
    EXPECT_TRUE(text.contains("room.ghf"));
    // openedChart spaces points one minute apart, so 120 points read as one every 60 s.
    EXPECT_TRUE(text.contains("120 samples, one every 60 s"));
}
