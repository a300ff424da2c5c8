// The History window over an archive: its meters and rooms, series drawn in bounded points over
// any range, a range opened as an ordinary graph window, and the rooms editor (each once with the
// program's real dialogs).
#include "ModalDriver.h"
#include "RunProgram.h"
#include "ScriptedDialogs.h"
#include "TestMain.h"
#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "archive/Rooms.h"
#include "archive/Sqlite.h"
#include "core/ChartState.h"
#include "core/DateTimeText.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/files/FileCommands.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/VentilationView.h"
#include "ui/history/ArchiveFeeder.h"
#include "ui/history/Uhistory.h"
#include "ui/history/Urooms.h"
#include "ui/report/ReportCommands.h"
#include "ui/report/ReportDialog.h"
#include "ui/shell/DialogService.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {
constexpr int64_t MinuteMs = 60'000;
constexpr int64_t DayMs = 1440 * MinuteMs;
// 2026-01-01 00:00 UTC.
constexpr int64_t Start = 1'767'225'600'000;

// Readings of a meter every `stepMs` over [from, from + count * step): a daily CO2 wave.
void fill(const QString& path, const QString& serial, int64_t from, int64_t stepMs, int count,
          uint16_t flags = 0) {
    auto opened = archive::Archive::open(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db);
    const auto id = feed.startReadings(archive::ImportKind::Service, serial, serial);
    ASSERT_TRUE(id);
    std::vector<archive::Sample> samples;
    for (int i = 0; i < count; ++i) {
        archive::Sample s;
        s.t = from + i * stepMs;
        s.co2 = 500 + int32_t((s.t / MinuteMs) % 1440) / 2;
        s.rh = 450;
        s.temp = 2150;
        s.flags = flags;
        samples.push_back(s);
    }
    ASSERT_TRUE(feed.appendReadings(*id, samples).ok());
}

struct History : testing::Test {
    TestClock spareClock;
    VirtualMeter meter{spareClock};
    std::unique_ptr<TestMain> t;

    void make(DialogService* dialogs = nullptr) {
        t = dialogs ? std::make_unique<TestMain>(meter, *dialogs, true)
                    : std::make_unique<TestMain>(meter, true);
    }
    TfrmHistory* open() {
        t->main->History1->trigger();
        return t->main->mdiArea()->findChild<TfrmHistory*>();
    }
    // Each series holds at most two points a bucket and one break a gap.
    static void expectBounded(TfrmHistory& h) {
        const int buckets = std::clamp(h.plot->axisRect()->width(), 50, 4000);
        for (int i = 0; i < h.plot->graphCount(); ++i)
            EXPECT_LE(h.plot->graph(i)->data()->size(), 3 * buckets) << i;
    }
};
} // namespace

TEST_F(History, ListsTheMetersAndDrawsEachRangeInBoundedPoints) {
    make();
    // A year of one meter every 10 minutes, a week of another every minute.
    fill(t->archivePath(), "SN-YEAR", Start, 10 * MinuteMs, 365 * 144);
    fill(t->archivePath(), "SN-WEEK", Start + 300 * DayMs, MinuteMs, 7 * 1440);
    {
        // The list's quick counts are the samples' own, as a walk over every sample finds them.
        auto opened = archive::Archive::open(t->archivePath());
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        const auto full = db->meters(true);
        const auto quick = db->meters(false);
        ASSERT_TRUE(full && quick);
        ASSERT_EQ(full->size(), quick->size());
        for (size_t i = 0; i < full->size(); ++i) {
            EXPECT_EQ((*quick)[i].key, (*full)[i].key);
            EXPECT_EQ((*quick)[i].samples, (*full)[i].samples);
            EXPECT_EQ((*quick)[i].first, (*full)[i].first);
            EXPECT_EQ((*quick)[i].last, (*full)[i].last);
        }
    }
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->lstMeters->count(), 2);
    QStringList keys;
    for (int i = 0; i < 2; ++i) {
        keys << h->lstMeters->item(i)->data(Qt::UserRole + 1).toString();
        EXPECT_EQ(h->lstMeters->item(i)->checkState(), Qt::Checked);
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"SN-WEEK", "SN-YEAR"}));
    EXPECT_TRUE(h->lstMeters->item(0)->text().contains(QStringLiteral("readings")));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(h->lstMeters->item(i)->text().contains(keys[i] == "SN-YEAR"
                                                               ? QStringLiteral("52560 readings")
                                                               : QStringLiteral("10080 readings")))
            << h->lstMeters->item(i)->text().toStdString();

    // All of it: a year in bounded points, both series drawn.
    h->cboRange->setCurrentIndex(TfrmHistory::All);
    h->applyPreset(TfrmHistory::All);
    ASSERT_EQ(h->plot->graphCount(), 2);
    expectBounded(*h);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(h->plot->graph(i)->data()->size(), 10) << i;
    EXPECT_LT(h->pointsDrawn(), 365 * 144);

    // Zoomed to one day of the year's meter alone: every bucket of 10 minutes is there.
    for (int i = 0; i < 2; ++i)
        h->lstMeters->item(i)->setCheckState(
            h->lstMeters->item(i)->data(Qt::UserRole + 1) == "SN-YEAR" ? Qt::Checked
                                                                       : Qt::Unchecked);
    h->showRange(Start + 10 * DayMs, Start + 11 * DayMs);
    ASSERT_EQ(h->plot->graphCount(), 1);
    const int points = h->plot->graph(0)->data()->size();
    EXPECT_GE(points, 2 * 143);
    EXPECT_LE(points, 2 * 145);
    expectBounded(*h);
    // The values drawn are the readings' own.
    bool found = false;
    const QCPRange y = h->plot->graph(0)->data()->valueRange(found);
    ASSERT_TRUE(found);
    EXPECT_GE(y.lower, 500);
    EXPECT_LE(y.upper, 500 + 720);

    // A pan reads the archive again for the new range.
    h->plot->xAxis->moveRange(5 * 86400.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return h->plot->graphCount() == 1 &&
                   h->plot->graph(0)->data()->begin()->key >= (Start + 15 * DayMs) / 1000.0;
        },
        3000));
    expectBounded(*h);

    // A range without readings says so.
    h->showRange(Start - 30 * DayMs, Start - 29 * DayMs);
    EXPECT_EQ(h->pointsDrawn(), 0);
    EXPECT_EQ(h->lblStatus->text(), QStringLiteral("No readings in this range."));
}

// The graph window opened from the archive is a chart like any other: the ventilation analysis
// takes it (its dialog comes up), and the statistics are filled.
TEST_F(History, TheOpenedGraphIsAnalysedLikeAnyChart) {
    make();
    fill(t->archivePath(), "SN-C", Start, MinuteMs, 2 * 1440);
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    h->showRange(Start, Start + 2 * DayMs);
    TfrmGraph* graph = h->openAsGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->PESGraph1->model().points(), 2 * 1440);
    EXPECT_TRUE(graph->txtppmMax->text().startsWith(QStringLiteral("1219@")))
        << graph->txtppmMax->text().toStdString();
    EXPECT_TRUE(graph->txtppmMin->text().startsWith(QStringLiteral("500@")))
        << graph->txtppmMin->text().toStdString();
    t->dialogs.dialogAnswers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    t->main->Ventilation1->trigger();
    EXPECT_EQ(t->dialogs.dialogsShown, std::vector<QString>{"Ventilation"});
    EXPECT_TRUE(t->dialogs.messages.empty()) << t->dialogs.lastMessage().toStdString();
}

TEST_F(History, TwelveSeriesAtMost) {
    make();
    for (int i = 0; i < TfrmHistory::MaxSeries + 1; ++i)
        fill(t->archivePath(), QStringLiteral("SN-%1").arg(i, 2, 10, QLatin1Char('0')),
             Start + i * MinuteMs, 15 * MinuteMs, 96);
    TfrmHistory* h = open();
    ASSERT_EQ(h->lstMeters->count(), TfrmHistory::MaxSeries + 1);
    int checked = 0;
    QListWidgetItem* left = nullptr;
    for (int i = 0; i < h->lstMeters->count(); ++i) {
        if (h->lstMeters->item(i)->checkState() == Qt::Checked)
            ++checked;
        else
            left = h->lstMeters->item(i);
    }
    EXPECT_EQ(checked, TfrmHistory::MaxSeries);
    EXPECT_EQ(h->plot->graphCount(), TfrmHistory::MaxSeries);
    ASSERT_NE(left, nullptr);
    left->setCheckState(Qt::Checked);
    EXPECT_EQ(left->checkState(), Qt::Unchecked);
    EXPECT_EQ(h->lblStatus->text(),
              QStringLiteral("At most 12 meters and rooms are drawn at once."));
}

TEST_F(History, AnEmptyOrDamagedArchiveSaysSoAndTheWindowGoesOn) {
    make();
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->lstMeters->count(), 0);
    EXPECT_TRUE(h->lblStatus->text().startsWith(QStringLiteral("The archive ")));
    EXPECT_EQ(h->openAsGraph(), nullptr);
    qobject_cast<QMdiSubWindow*>(h->parentWidget())->close();
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->main->mdiArea()->findChild<TfrmHistory*>(); }));

    QFile junk(t->archivePath());
    junk.remove();
    for (const char* ext : {"-wal", "-shm"})
        QFile::remove(t->archivePath() + ext);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    QApplication::processEvents();
    h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->lblStatus->text().startsWith(QStringLiteral("The archive cannot be read: ")))
        << h->lblStatus->text().toStdString();
    EXPECT_EQ(h->pointsDrawn(), 0);
    EXPECT_TRUE(t->main->isVisible());
}

// The program's real dialogs: a day of the archive opened as a graph window, then saved with
// File > Save through the real file dialog and read back.
TEST_F(History, ARangeOpensAsAGraphWindowThatSavesLikeAnyOther) {
    WidgetDialogService real;
    make(&real);
    t->main->state().dataFolder = t->dir.path() + QStringLiteral("/");
    fill(t->archivePath(), "SN-B", Start, MinuteMs, 3 * 1440);
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    h->lstMeters->setCurrentRow(0);
    h->showRange(Start + DayMs, Start + 2 * DayMs);
    EXPECT_EQ(h->chosenMeter(), QStringLiteral("SN-B"));
    TfrmGraph* graph = h->openAsGraph();
    ASSERT_NE(graph, nullptr);
    chart::Chart& c = *graph->PESGraph1;
    ASSERT_EQ(c.model().points(), 1440);
    EXPECT_TRUE(graph->windowTitle().startsWith(QStringLiteral("archive:SN-B@")))
        << graph->windowTitle().toStdString();
    // Times in local days, as every chart holds them; values as archived.
    const double first = DateTimeText::toDays(QDateTime::fromMSecsSinceEpoch(Start + DayMs));
    EXPECT_NEAR(c.model().xCells()[0], first, 1e-6);
    EXPECT_FLOAT_EQ(c.model().yCells()[0], 500.0f);
    EXPECT_EQ(t->main->activeChild(), graph);

    ModalDriver driver;
    driver.then([](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("day"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    t->main->Save1->trigger();
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
    const QString saved = t->dir.path() + QStringLiteral("/day.GHF");
    ASSERT_TRUE(QFile::exists(saved));
    const core::Result<QByteArray> back = GraphFile::read(saved);
    ASSERT_TRUE(back.ok());
    const auto state = chart::decodeChartState(
        std::span(reinterpret_cast<const uint8_t*>(back->data()), size_t(back->size())));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->points, 1440);
}

// What the window archives while the History window is open shows up in it.
TEST_F(History, NewReadingsShowUpInAnOpenHistoryWindow) {
    make();
    fill(t->archivePath(), "SN-OLD", Start, MinuteMs, 1440);
    TfrmHistory* h = open();
    ASSERT_EQ(h->lstMeters->count(), 1);
    h->lstMeters->setCurrentRow(0);
    const QString collection = t->dir.filePath(QStringLiteral("lab.732"));
    ASSERT_TRUE(CollectionFile::writeImage(collection, meter.loggerImage()).ok());
    t->main->fileCommands().openCollectionFile(collection);
    t->main->archiveFeeder().waitIdle();
    ASSERT_EQ(h->lstMeters->count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(h->lstMeters->item(i)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(h->chosenMeter(), QStringLiteral("SN-OLD")); // the choice stays
}

// A meter read once a minute, then once every 61 minutes: the line breaks where the readings
// fell silent for longer than their own interval allows, and nowhere else, so the 61-minute
// readings are a line and not dots.
TEST_F(History, TheLineBreaksOnlyWhereTheReadingsOwnIntervalRanOut) {
    make();
    constexpr int64_t Hour = 60 * MinuteMs, Step61 = 61 * MinuteMs;
    // Once a minute for 20 hours, two hours silent, 20 hours more; then once every 61
    // minutes from the next minute, 20 readings, six hours silent, ten readings more.
    const int64_t silentA = Start + 20 * Hour, backA = silentA + 2 * Hour;
    const int64_t sparse = backA + 20 * Hour;
    const int64_t silentB = sparse + 20 * Step61, backB = silentB + 6 * Hour;
    fill(t->archivePath(), "SN-MIX", Start, MinuteMs, 20 * 60);
    fill(t->archivePath(), "SN-MIX", backA, MinuteMs, 20 * 60 + 1);
    fill(t->archivePath(), "SN-MIX", sparse + MinuteMs, Step61, 20);
    fill(t->archivePath(), "SN-MIX", backB, Step61, 10);
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    h->showRange(Start - Hour, backB + 11 * Hour);
    ASSERT_EQ(h->plot->graphCount(), 1);
    const QCPGraphDataContainer& data = *h->plot->graph(0)->data();
    std::vector<std::pair<double, double>> breaks; // the keys around each break
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        if (std::isnan(it->value) && it != data.constBegin() && it + 1 != data.constEnd())
            breaks.push_back({(it - 1)->key * 1000, (it + 1)->key * 1000});
    // Buckets as the window cuts the range.
    const double width =
        h->plot->xAxis->range().size() * 1000 / std::clamp(h->plot->axisRect()->width(), 50, 4000);
    ASSERT_EQ(breaks.size(), 2u) << "buckets of " << width / MinuteMs << " minutes";
    EXPECT_NEAR(breaks[0].first, double(silentA), 2 * width);
    EXPECT_NEAR(breaks[0].second, double(backA), 2 * width);
    EXPECT_NEAR(breaks[1].first, double(silentB - Step61), 2 * width);
    EXPECT_NEAR(breaks[1].second, double(backB), 2 * width);
}

namespace {

// Two rooms: SN-A in the lab until noon of the second day, then in the hall.
constexpr int64_t Moved = Start + DayMs + DayMs / 2;

void addRooms(const QString& path) {
    auto opened = archive::Archive::open(path);
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::Room lab;
    lab.name = QStringLiteral("Lab");
    lab.volume = 150;
    lab.occupants = 25;
    lab.outdoor = 420;
    lab.schedule = QStringLiteral("Mon-Fri 09:00-10:00");
    lab.meters = {{QStringLiteral("SN-A"), archive::Beginning, Moved}};
    archive::Room hall;
    hall.name = QStringLiteral("Hall");
    hall.schedule = QString::fromLatin1(core::DefaultSchedule);
    hall.meters = {{QStringLiteral("SN-A"), Moved, archive::End}};
    ASSERT_TRUE(archive::saveRoom(*db, lab));
    ASSERT_TRUE(archive::saveRoom(*db, hall));
}

QListWidgetItem* roomItem(TfrmHistory& h, const QString& name) {
    for (int i = 0; i < h.lstRooms->count(); ++i)
        if (h.lstRooms->item(i)->data(Qt::UserRole + 1).toString() == name)
            return h.lstRooms->item(i);
    return nullptr;
}

// The lab alone: its series ends at the move.
void expectLabAlone(TfrmHistory& h, QListWidgetItem* lab) {
    h.lstMeters->item(0)->setCheckState(Qt::Unchecked);
    lab->setCheckState(Qt::Checked);
    EXPECT_EQ(h.chosenRooms(), QStringList{QStringLiteral("Lab")});
    h.showRange(Start, Start + 3 * DayMs);
    EXPECT_EQ(h.chosenRange().from, Start);
    EXPECT_EQ(h.chosenRange().to, Start + 3 * DayMs);
    ASSERT_EQ(h.plot->graphCount(), 1);
    EXPECT_EQ(h.plot->graph(0)->name(), QStringLiteral("Lab"));
    bool found = false;
    const QCPRange keys = h.plot->graph(0)->data()->keyRange(found);
    ASSERT_TRUE(found);
    EXPECT_LE(keys.upper, Moved / 1000.0);
    EXPECT_GE(keys.upper, (Moved - 30 * MinuteMs) / 1000.0);
}

// Opened as a graph: the lab's readings of the range, and only those.
void expectLabOpensAsGraph(TfrmHistory& h, QListWidgetItem* lab) {
    h.showRange(Start + DayMs, Start + 3 * DayMs);
    h.lstRooms->setCurrentItem(lab);
    EXPECT_EQ(h.chosenRoom(), QStringLiteral("Lab"));
    TfrmGraph* graph = h.openAsGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->PESGraph1->model().points(), 720);
    EXPECT_TRUE(graph->windowTitle().startsWith(QStringLiteral("room:Lab@")))
        << graph->windowTitle().toStdString();
    ASSERT_TRUE(graph->room);
    EXPECT_EQ(graph->room->name, QStringLiteral("Lab"));
}

// The ventilation analysis and the report start from the room's figures.
void expectRoomFiguresInDialogs(TestMain& t) {
    double volume = 0;
    int occupants = 0, outdoor = 0;
    t.dialogs.dialogAnswers.push_back([&](QDialog& d) {
        auto* v = qobject_cast<TfrmVentilation*>(&d);
        EXPECT_NE(v, nullptr);
        if (v) {
            volume = v->edtVolume->value();
            occupants = v->edtOccupants->value();
            outdoor = v->edtOutdoor->value();
        }
        return int(QDialog::Rejected);
    });
    t.main->Ventilation1->trigger();
    EXPECT_EQ(volume, 150);
    EXPECT_EQ(occupants, 25);
    EXPECT_EQ(outdoor, 420);
    QString title;
    t.dialogs.dialogAnswers.push_back([&](QDialog& d) {
        auto* r = qobject_cast<TfrmReport*>(&d);
        EXPECT_NE(r, nullptr);
        if (r) title = r->edtTitle->text();
        return int(QDialog::Rejected);
    });
    t.main->AirQualityReport1->trigger();
    EXPECT_EQ(title, QStringLiteral("Lab"));
}
} // namespace

// A room is drawn from its meters' times in it, and opens as a graph window that knows the
// room: its title, and the room's figures in the ventilation and report dialogs.
TEST_F(History, ARoomIsDrawnAndOpenedFromItsMetersTimesThere) {
    make();
    fill(t->archivePath(), "SN-A", Start, MinuteMs, 3 * 1440);
    addRooms(t->archivePath());
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->lstRooms->count(), 2);
    QListWidgetItem* lab = roomItem(*h, QStringLiteral("Lab"));
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(lab->text(), QStringLiteral("Lab\nSN-A"));
    EXPECT_EQ(lab->checkState(), Qt::Unchecked);
    EXPECT_TRUE(h->chosenRooms().isEmpty());

    ASSERT_NO_FATAL_FAILURE(expectLabAlone(*h, lab));
    expectBounded(*h);

    // The hall's preset ranges end at the last reading the hall holds.
    roomItem(*h, QStringLiteral("Hall"))->setCheckState(Qt::Checked);
    lab->setCheckState(Qt::Unchecked);
    h->applyPreset(TfrmHistory::All);
    EXPECT_EQ(h->chosenRange().from, Moved);
    EXPECT_EQ(h->chosenRange().to, Start + 3 * DayMs - MinuteMs + 1);

    ASSERT_NO_FATAL_FAILURE(expectLabOpensAsGraph(*h, lab));
    expectRoomFiguresInDialogs(*t);

    // Clicking a meter again opens the meter.
    h->lstMeters->setCurrentRow(0);
    emit h->lstMeters->itemPressed(h->lstMeters->item(0));
    TfrmGraph* meterGraph = h->openAsGraph();
    ASSERT_NE(meterGraph, nullptr);
    EXPECT_TRUE(meterGraph->windowTitle().startsWith(QStringLiteral("archive:SN-A@")));
    EXPECT_FALSE(meterGraph->room);
    EXPECT_EQ(meterGraph->PESGraph1->model().points(), 2 * 1440);
}

// A range whose first reading the meter showed in degrees F opens in degrees F and says so in
// its legend; the report of that chart names the meter and the unit, as it does a room's.
TEST_F(History, TheOpenedGraphTellsItsUnitAndTheReportKnowsTheMeter) {
    make();
    fill(t->archivePath(), "SN-A", Start, MinuteMs, 3 * 1440);
    fill(t->archivePath(), "SN-F", Start, MinuteMs, 1440, archive::ShownFahrenheit);
    addRooms(t->archivePath());
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    h->showRange(Start, Start + 3 * DayMs);
    const struct {
        const char* meter; // empty: the room
        const char* serials;
        const char* sign;
        double temperature;
        report::TemperatureUnit unit;
    } cases[] = {
        {"SN-F", "SN-F", "\u00B0F", 70.7, report::TemperatureUnit::Fahrenheit},
        {"SN-A", "SN-A", "\u00B0C", 21.5, report::TemperatureUnit::Celsius},
        {"", "SN-A", "\u00B0C", 21.5, report::TemperatureUnit::Celsius},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meter);
        if (*c.meter) {
            const QList<QListWidgetItem*> found =
                h->lstMeters->findItems(QString::fromLatin1(c.meter), Qt::MatchStartsWith);
            ASSERT_EQ(found.size(), 1);
            h->lstMeters->setCurrentItem(found.front());
            emit h->lstMeters->itemPressed(found.front());
        } else {
            QListWidgetItem* lab = roomItem(*h, QStringLiteral("Lab"));
            ASSERT_NE(lab, nullptr);
            h->lstRooms->setCurrentItem(lab);
            emit h->lstRooms->itemPressed(lab);
        }
        TfrmGraph* graph = h->openAsGraph();
        ASSERT_NE(graph, nullptr) << h->lblStatus->text().toStdString();
        EXPECT_NEAR(graph->PESGraph1->model().yData(2, 0), c.temperature, 0.01);
        EXPECT_EQ(graph->PESGraph1->subsetLabel(2),
                  QStringLiteral("Temp. ") + QString::fromUtf8(c.sign));
        const report::ReportSource source = t->main->reportCommands().sourceOf(*graph);
        EXPECT_EQ(source.meterSerial, QString::fromLatin1(c.serials));
        EXPECT_EQ(source.unit, c.unit);
    }
}

namespace {
// Every mistake the rooms editor checks, made one at a time, each save refused and its words
// kept in `told`; then the form put right and saved. `other` holds a second connection to the
// archive, to lock it.
void makeEachMistakeThenSave(TfrmRooms* r, archive::Archive& other, QStringList& told) {
    const auto attempt = [&] {
        EXPECT_FALSE(r->saveForm());
        told << r->lblStatus->text();
    };
    r->btnNew->click();
    EXPECT_EQ(r->edtName->text(), QString());
    EXPECT_EQ(r->tblHours->item(0, 0)->text(), QStringLiteral("08:00-16:00"));
    EXPECT_EQ(r->tblHours->item(5, 0)->text(), QString());
    attempt(); // no name
    r->edtName->setText(QStringLiteral("Lab"));
    attempt(); // a room of that name
    r->edtName->setText(QStringLiteral("Room 2"));
    r->edtVolume->setText(QStringLiteral("-5"));
    attempt();
    r->edtVolume->setText(QStringLiteral("90"));
    r->edtOccupants->setText(QStringLiteral("2.5"));
    attempt();
    r->edtOccupants->setText(QStringLiteral("20"));
    r->tblHours->item(5, 0)->setText(QStringLiteral("9-12"));
    attempt();
    r->tblHours->item(5, 0)->setText(QStringLiteral("09:00-12:00, 13:00-15:00"));
    r->edtClosed->setText(QStringLiteral("Easter"));
    attempt();
    r->edtClosed->setText(QStringLiteral("2026-04-03..2026-04-06"));
    r->addMeterRow(QStringLiteral("SN-A"));
    r->tblMeters->item(0, TfrmRooms::FromColumn)->setText(QStringLiteral("soon"));
    attempt();
    r->tblMeters->item(0, TfrmRooms::FromColumn)->setText(QStringLiteral("2026-01-02"));
    r->tblMeters->item(0, TfrmRooms::ToColumn)->setText(QStringLiteral("2026-01-01"));
    attempt();
    r->tblMeters->item(0, TfrmRooms::ToColumn)->setText(QString());
    attempt(); // SN-A is in the hall then
    // A meter typed in, one the archive holds no readings of yet.
    qobject_cast<QComboBox*>(r->tblMeters->cellWidget(0, TfrmRooms::MeterColumn))
        ->setCurrentText(QStringLiteral("SN-Z"));
    r->tblMeters->item(0, TfrmRooms::FromColumn)->setText(QString());
    r->tblMeters->item(0, TfrmRooms::ToColumn)->setText(QStringLiteral("2025-12-31"));
    EXPECT_EQ(archive::sql::exec(other.handle(), "BEGIN IMMEDIATE"), SQLITE_OK);
    attempt(); // locked
    archive::sql::exec(other.handle(), "ROLLBACK");
    EXPECT_TRUE(r->saveForm()) << r->lblStatus->text().toStdString();
    EXPECT_EQ(r->lblStatus->text(), QStringLiteral("Room \"Room 2\" saved."));
    EXPECT_EQ(r->lstRooms->currentItem()->text(), QStringLiteral("Room 2"));
}

void expectEachMistakeTold(const QStringList& told) {
    EXPECT_EQ(told, (QStringList{
                        "A room needs a name.",
                        "There is a room \"Lab\" already.",
                        "The volume is a number above 0 to 1000000 (m³).",
                        "The number of occupants is a whole number from 1 to 100000.",
                        told.value(4), // the schedule's own words, checked below
                        told.value(5),
                        "Meter row 1: \"soon\" is no time (2026-03-16 or 2026-03-16 09:30).",
                        "Meter row 1: the time ends before it starts.",
                        told.value(8),
                        told.value(9),
                    }));
    EXPECT_TRUE(told.value(4).startsWith(QStringLiteral("Occupied hours: ")))
        << told.value(4).toStdString();
    EXPECT_TRUE(told.value(5).startsWith(QStringLiteral("Closed dates: ")))
        << told.value(5).toStdString();
    EXPECT_TRUE(told.value(8).startsWith(QStringLiteral("Meter SN-A is in room \"Hall\" then (")))
        << told.value(8).toStdString();
    EXPECT_TRUE(told.value(9).startsWith(QStringLiteral("The room could not be saved: ")))
        << told.value(9).toStdString();
}

// What was written, as the archive holds it, and in the window's list.
void expectRoom2Written(archive::Archive& other, TfrmHistory& h) {
    const core::Result<std::optional<archive::Room>> found =
        archive::room(other, QStringLiteral("Room 2"));
    ASSERT_TRUE(found && *found);
    const std::optional<archive::Room>& saved = *found;
    EXPECT_EQ(saved->volume, 90);
    EXPECT_EQ(saved->occupants, 20);
    EXPECT_EQ(saved->schedule, QStringLiteral("Mon-Fri 08:00-16:00; Sat 09:00-12:00,13:00-15:00"));
    EXPECT_EQ(saved->closed, QStringLiteral("2026-04-03..2026-04-06"));
    ASSERT_EQ(saved->meters.size(), 1u);
    EXPECT_EQ(saved->meters[0].meter, QStringLiteral("SN-Z"));
    EXPECT_EQ(saved->meters[0].from, archive::Beginning);
    EXPECT_EQ(TfrmRooms::momentText(saved->meters[0].to, true), QStringLiteral("2025-12-31"));
    ASSERT_EQ(h.lstRooms->count(), 2);
    EXPECT_EQ(h.lstRooms->item(1)->data(Qt::UserRole + 1).toString(), QStringLiteral("Room 2"));
    EXPECT_EQ(roomItem(h, QStringLiteral("Hall")), nullptr);
}
} // namespace

// The rooms editor's checks and its errors, with the scripted dialogs: each told in the dialog,
// nothing written until the form is right.
TEST_F(History, TheRoomsEditorChecksWhatItSaves) {
    make();
    fill(t->archivePath(), "SN-A", Start, MinuteMs, 3 * 1440);
    addRooms(t->archivePath());
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    // A lock held by another program: the save waits, then says so.
    auto opened = archive::Archive::open(t->archivePath());
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> other = std::move(*opened);

    QStringList told;
    t->dialogs.dialogAnswers.push_back([&](QDialog& d) {
        auto* r = qobject_cast<TfrmRooms*>(&d);
        EXPECT_NE(r, nullptr);
        if (!r) return int(QDialog::Rejected);
        EXPECT_EQ(r->lstRooms->count(), 2);
        makeEachMistakeThenSave(r, *other, told);
        // Removed once the user agrees.
        r->lstRooms->setCurrentRow(0); // Hall
        t->dialogs.messageAnswers.push_back(QMessageBox::No);
        EXPECT_FALSE(r->removeRoom());
        t->dialogs.messageAnswers.push_back(QMessageBox::Yes);
        EXPECT_TRUE(r->removeRoom());
        EXPECT_EQ(r->lblStatus->text(), QStringLiteral("Room \"Hall\" removed."));
        return int(QDialog::Accepted);
    });
    h->btnRooms->click();
    EXPECT_EQ(t->dialogs.dialogsShown, std::vector<QString>{"Rooms"});
    expectEachMistakeTold(told);
    ASSERT_EQ(t->dialogs.messages.size(), 2u);
    EXPECT_EQ(t->dialogs.messages[0].text,
              QStringLiteral("Remove the room \"Hall\"? Its readings stay in the archive."));

    ASSERT_NO_FATAL_FAILURE(expectRoom2Written(*other, *h));
}

// The side column shows each meter's entry whole, without a sideways scroll bar, and holds
// still when the status takes two lines; Range says Custom once the plot is zoomed. A report of
// one room says "1 room", lists the rules by name and does not call "Room 4B" "Room Room 4B".
TEST_F(History, TheSideColumnAndTheRoomsReportReadAsWritten) {
    make();
    fill(t->archivePath(), "Q7320-2611-0042", Start, 5 * MinuteMs, 365 * 288);
    {
        auto opened = archive::Archive::open(t->archivePath());
        ASSERT_TRUE(opened) << opened.message().toStdString();
        archive::Room room;
        room.name = QStringLiteral("Room 4B");
        room.schedule = QString::fromLatin1(core::DefaultSchedule);
        room.meters = {{QStringLiteral("Q7320-2611-0042"), archive::Beginning, archive::End}};
        ASSERT_TRUE(archive::saveRoom(**opened, room));
    }
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    QApplication::processEvents();
    QListWidget* meters = h->lstMeters;
    EXPECT_FALSE(meters->horizontalScrollBar()->isVisible());
    EXPECT_LE(meters->sizeHintForColumn(0), meters->viewport()->width());

    const QRect listsBefore = meters->geometry().united(h->lstRooms->geometry());
    h->lblStatus->setText(QStringLiteral("The archive cannot be read: the database is locked by "
                                         "another program."));
    QApplication::processEvents();
    EXPECT_EQ(meters->geometry().united(h->lstRooms->geometry()), listsBefore);

    EXPECT_EQ(h->cboRange->currentText(), QStringLiteral("Week"));
    h->plot->xAxis->scaleRange(0.5);
    EXPECT_EQ(h->cboRange->currentText(), QStringLiteral("Custom"));
    h->applyPreset(TfrmHistory::Month);
    EXPECT_EQ(h->cboRange->currentText(), QStringLiteral("Month"));

    h->showRange(Start, Start + 7 * DayMs);
    QListWidgetItem* room = roomItem(*h, QStringLiteral("Room 4B"));
    ASSERT_NE(room, nullptr);
    room->setCheckState(Qt::Checked);
    QStringList labels, rules;
    t->dialogs.dialogAnswers.push_back([&](QDialog& d) {
        for (QLabel* l : d.findChildren<QLabel*>())
            labels << l->text();
        auto* rule = d.findChild<QComboBox*>(QStringLiteral("cboRule"));
        if (!rule) return int(QDialog::Rejected);
        for (int i = 0; i < rule->count(); ++i)
            rules << rule->itemText(i);
        rule->setCurrentIndex(std::max(0, rule->findData(QStringLiteral("uba"))));
        return int(QDialog::Accepted);
    });
    const QString pdf = t->dir.filePath(QStringLiteral("one.pdf"));
    t->dialogs.fileAnswers.push_back({pdf, 0});
    EXPECT_TRUE(h->reportOnRooms()) << h->lblStatus->text().toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("1 room, the range shown.")))
        << labels.join('|').toStdString();
    EXPECT_TRUE(h->lblStatus->text().startsWith(QStringLiteral("The report of 1 room is in ")))
        << h->lblStatus->text().toStdString();
    EXPECT_FALSE(rules.contains(QStringLiteral("asr-a3.6"))) << rules.join('|').toStdString();
    EXPECT_TRUE(
        rules.contains(QStringLiteral("Umweltbundesamt guide values for CO2 in indoor air")));
    const QString text = runPoppler("pdftotext", {"-layout", pdf, "-"}).out;
    EXPECT_TRUE(text.contains(QStringLiteral("Umweltbundesamt"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Room 4B")));
    EXPECT_FALSE(text.contains(QStringLiteral("Room Room"))) << text.toStdString();
}

// An edit not saved is asked about before it would go, on New, on choosing another room and on
// Close: Cancel stays on it, No drops it, Yes saves it; an untouched form goes unasked.
TEST(RoomsEditor, UnsavedEditsAreAskedAboutBeforeTheyGo) {
    enum Leave { New, OtherRoom, Close };
    const struct {
        const char* name;
        Leave leave;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"New, cancelled", New, QMessageBox::Cancel},
        {"New, dropped", New, QMessageBox::No},
        {"New, saved", New, QMessageBox::Yes},
        {"another room, cancelled", OtherRoom, QMessageBox::Cancel},
        {"another room, dropped", OtherRoom, QMessageBox::No},
        {"another room, saved", OtherRoom, QMessageBox::Yes},
        {"Close, cancelled", Close, QMessageBox::Cancel},
        {"Close, dropped", Close, QMessageBox::No},
        {"Close, saved", Close, QMessageBox::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.db"));
        addRooms(path);
        auto opened = archive::Archive::open(path);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        ScriptedDialogs dialogs;
        TfrmRooms r(db.get(), QString(), dialogs);
        int closed = 0;
        QObject::connect(&r, &QDialog::finished, [&] { ++closed; });
        r.lstRooms->setCurrentRow(1);
        ASSERT_EQ(r.edtName->text(), QStringLiteral("Lab"));
        // Looking at another room and back, untouched, asks nothing.
        r.lstRooms->setCurrentRow(0);
        r.lstRooms->setCurrentRow(1);
        EXPECT_TRUE(dialogs.messages.empty());

        r.edtVolume->setText(QStringLiteral("99"));
        dialogs.messageAnswers.push_back(c.answer);
        if (c.leave == New) r.btnNew->click();
        if (c.leave == OtherRoom) r.lstRooms->setCurrentRow(0);
        if (c.leave == Close) r.btnClose->click();

        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Do you want to save the changes ?"));
        EXPECT_EQ(dialogs.messages[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        const bool stayed = c.answer == QMessageBox::Cancel;
        const core::Result<std::optional<archive::Room>> found =
            archive::room(*db, QStringLiteral("Lab"));
        ASSERT_TRUE(found && *found);
        const std::optional<archive::Room>& lab = *found;
        EXPECT_EQ(lab->volume, c.answer == QMessageBox::Yes ? 99 : 150);
        EXPECT_EQ(closed, c.leave == Close && !stayed ? 1 : 0);
        if (stayed) {
            EXPECT_EQ(r.edtName->text(), QStringLiteral("Lab"));
            EXPECT_EQ(r.edtVolume->text(), QStringLiteral("99"));
            ASSERT_NE(r.lstRooms->currentItem(), nullptr);
            EXPECT_EQ(r.lstRooms->currentItem()->text(), QStringLiteral("Lab"));
        } else if (c.leave == New) {
            EXPECT_EQ(r.edtName->text(), QString());
        } else if (c.leave == OtherRoom) {
            EXPECT_EQ(r.edtName->text(), QStringLiteral("Hall"));
            EXPECT_EQ(r.lstRooms->currentItem()->text(), QStringLiteral("Hall"));
        }
    }
}

// The times of a meter in a room read back as they were written, a date alone or a moment.
TEST(RoomsEditor, TimesReadBackAsWritten) {
    for (const char* text : {"2026-03-16", "2026-03-16 09:30", "2026-10-25 02:30"}) {
        for (bool end : {false, true}) {
            SCOPED_TRACE(std::string(text) + (end ? " as an end" : " as a start"));
            const std::optional<int64_t> t = TfrmRooms::momentOf(QString::fromLatin1(text), end);
            ASSERT_TRUE(t);
            EXPECT_EQ(TfrmRooms::momentText(*t, end), QString::fromLatin1(text));
        }
    }
    EXPECT_EQ(TfrmRooms::momentOf(QString(), false), archive::Beginning);
    EXPECT_EQ(TfrmRooms::momentOf(QStringLiteral(" "), true), archive::End);
    EXPECT_EQ(TfrmRooms::momentText(archive::End, true), QString());
    EXPECT_FALSE(TfrmRooms::momentOf(QStringLiteral("2026-13-01"), false));
    // A date as an end takes all of that day.
    EXPECT_EQ(*TfrmRooms::momentOf(QStringLiteral("2026-03-16"), true) -
                  *TfrmRooms::momentOf(QStringLiteral("2026-03-16"), false),
              DayMs);
}

// The program's real dialogs: "Rooms..." opens the editor, a room is added with a meter, and the
// History window's rooms list shows it once the editor closes. A damaged archive is told in the
// editor, whose buttons then change nothing.
TEST_F(History, ARoomAddedInTheRealEditorShowsUpInTheWindow) {
    WidgetDialogService real;
    make(&real);
    fill(t->archivePath(), "SN-B", Start, MinuteMs, 1440);
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->lstRooms->count(), 0);

    ModalDriver driver;
    driver.then([](QWidget& w) {
        auto* r = qobject_cast<TfrmRooms*>(&w);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->isVisible());
        QTest::keyClicks(r->edtName, QStringLiteral("Room 3"));
        QTest::keyClicks(r->edtVolume, QStringLiteral("120"));
        QTest::mouseClick(r->btnAddMeter, Qt::LeftButton);
        ASSERT_EQ(r->tblMeters->rowCount(), 1);
        auto* meter = qobject_cast<QComboBox*>(r->tblMeters->cellWidget(0, TfrmRooms::MeterColumn));
        ASSERT_NE(meter, nullptr);
        EXPECT_GE(meter->findText(QStringLiteral("SN-B")), 0); // the archive's meters to choose
        meter->setCurrentText(QStringLiteral("SN-B"));
        r->tblMeters->item(0, TfrmRooms::FromColumn)->setText(QStringLiteral("2026-01-01"));
        QTest::mouseClick(r->btnSave, Qt::LeftButton);
        EXPECT_EQ(r->lblStatus->text(), QStringLiteral("Room \"Room 3\" saved."));
        // An edit not saved: Close asks first, in the real message box, answered No.
        QTest::keyClicks(r->edtVolume, QStringLiteral("5"));
        QTimer::singleShot(0, r->btnClose, [r] { QTest::mouseClick(r->btnClose, Qt::LeftButton); });
    });
    driver.answer(QMessageBox::No);
    QTest::mouseClick(h->btnRooms, Qt::LeftButton);
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
    EXPECT_EQ(driver.messages, QStringList{QStringLiteral("Do you want to save the changes ?")});
    {
        auto opened = archive::Archive::open(t->archivePath());
        ASSERT_TRUE(opened) << opened.message().toStdString();
        const core::Result<std::optional<archive::Room>> found =
            archive::room(**opened, QStringLiteral("Room 3"));
        ASSERT_TRUE(found && *found);
        const std::optional<archive::Room>& saved = *found;
        EXPECT_EQ(saved->volume, 120); // the edit answered No was dropped
    }
    ASSERT_EQ(h->lstRooms->count(), 1);
    EXPECT_EQ(h->lstRooms->item(0)->text(), QStringLiteral("Room 3\nSN-B"));

    // A damaged archive: the editor says so and offers nothing to change.
    qobject_cast<QMdiSubWindow*>(h->parentWidget())->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->main->mdiArea()->findChild<TfrmHistory*>(); }));
    QFile::remove(t->archivePath());
    for (const char* ext : {"-wal", "-shm"})
        QFile::remove(t->archivePath() + ext);
    QFile junk(t->archivePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    h = open();
    ASSERT_NE(h, nullptr);
    QString status;
    bool saveEnabled = true;
    driver.then([&](QWidget& w) {
        auto* r = qobject_cast<TfrmRooms*>(&w);
        ASSERT_NE(r, nullptr);
        status = r->lblStatus->text();
        saveEnabled = r->btnSave->isEnabled();
        QTest::mouseClick(r->btnClose, Qt::LeftButton);
    });
    QTest::mouseClick(h->btnRooms, Qt::LeftButton);
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_TRUE(status.startsWith(QStringLiteral("The archive cannot be read: ")))
        << status.toStdString();
    EXPECT_FALSE(saveEnabled);
    EXPECT_TRUE(t->main->isVisible());
}

// "Report...": the checked rooms' report over the range shown, once through the real rule
// dialog and file dialog; nothing checked or a cancelled dialog writes nothing.
TEST_F(History, TheCheckedRoomsAreReportedThroughTheRealDialogs) {
    WidgetDialogService real;
    make(&real);
    t->main->state().dataFolder = t->dir.path() + QStringLiteral("/");
    fill(t->archivePath(), "SN-A", Start, MinuteMs, 3 * 1440);
    addRooms(t->archivePath());
    TfrmHistory* h = open();
    ASSERT_NE(h, nullptr);
    h->showRange(Start, Start + 3 * DayMs);

    // Nothing checked: said in the window, no dialog.
    ModalDriver driver;
    EXPECT_FALSE(h->reportOnRooms());
    EXPECT_EQ(h->lblStatus->text(), QStringLiteral("Check the rooms to report on."));

    roomItem(*h, QStringLiteral("Lab"))->setCheckState(Qt::Checked);
    roomItem(*h, QStringLiteral("Hall"))->setCheckState(Qt::Checked);
    driver.then([](QWidget& w) {
        auto* rule = w.findChild<QComboBox*>(QStringLiteral("cboRule"));
        ASSERT_NE(rule, nullptr);
        ASSERT_GE(rule->findData(QStringLiteral("uba")), 0);
        rule->setCurrentIndex(rule->findData(QStringLiteral("uba")));
        auto* title = w.findChild<QLineEdit*>(QStringLiteral("edtTitle"));
        ASSERT_NE(title, nullptr);
        title->setText(QStringLiteral("Two rooms"));
        QTest::keyClick(&w, Qt::Key_Return);
    });
    driver.then([](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("rooms"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(h->btnReport, Qt::LeftButton);
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
    const QString pdf = t->dir.path() + QStringLiteral("/rooms.pdf");
    ASSERT_TRUE(QFile::exists(pdf)) << h->lblStatus->text().toStdString();
    EXPECT_TRUE(h->lblStatus->text().startsWith(QStringLiteral("The report of 2 rooms is in ")));
    const QString text = runPoppler("pdftotext", {"-layout", "-l", "1", pdf, "-"}).out;
    EXPECT_TRUE(text.contains(QStringLiteral("Two rooms"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Lab"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hall"))) << text.toStdString();

    // Cancelled: the file stays as it was.
    QFile::remove(pdf);
    driver.then([](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_FALSE(h->reportOnRooms());
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_FALSE(QFile::exists(pdf));
}
