// The History window over an archive: its meters, series drawn in bounded points over any range,
// and a range opened as an ordinary graph window (once with the program's real dialogs).
#include "ModalDriver.h"
#include "TestMain.h"
#include "archive/Archive.h"
#include "archive/ArchiveFeed.h"
#include "core/DateTimeText.h"
#include "files/CollectionFile.h"
#include "files/FileCommands.h"
#include "files/GraphFile.h"
#include "graph/Ugraph.h"
#include "graph/chart/ChartState.h"
#include "history/ArchiveFeeder.h"
#include "history/Uhistory.h"
#include "link/virtual/VirtualMeter.h"
#include "shell/DialogService.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {
constexpr int64_t MinuteMs = 60'000;
constexpr int64_t DayMs = 1440 * MinuteMs;
// 2026-01-01 00:00 UTC.
constexpr int64_t Start = 1'767'225'600'000;

// Readings of a meter every `stepMs` over [from, from + count * step): a daily CO2 wave.
void fill(const QString& path, const QString& serial, int64_t from, int64_t stepMs, int count) {
    archive::Problem problem;
    auto db = archive::Archive::open(path, &problem);
    ASSERT_TRUE(db) << problem.text.toStdString();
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
        archive::Problem problem;
        auto db = archive::Archive::open(t->archivePath(), &problem);
        ASSERT_TRUE(db);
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
    EXPECT_EQ(graph->PESGraph1->points(), 2 * 1440);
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
    EXPECT_EQ(h->lblStatus->text(), QStringLiteral("At most 12 meters are drawn at once."));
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
    ASSERT_EQ(c.points(), 1440);
    EXPECT_TRUE(graph->windowTitle().startsWith(QStringLiteral("archive:SN-B@")))
        << graph->windowTitle().toStdString();
    // Times in local days, as every chart holds them; values as archived.
    const double first = DateTimeText::toDays(QDateTime::fromMSecsSinceEpoch(Start + DayMs));
    EXPECT_NEAR(c.xCells()[0], first, 1e-6);
    EXPECT_FLOAT_EQ(c.yCells()[0], 500.0f);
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
    const GraphFile::ReadResult back = GraphFile::read(saved);
    ASSERT_TRUE(back.ok());
    const auto state = chart::decodeChartState(
        std::span(reinterpret_cast<const uint8_t*>(back.block.data()), size_t(back.block.size())),
        nullptr);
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
    ASSERT_TRUE(CollectionFile::writeImage(collection, meter.loggerImage()));
    t->main->fileCommands().openCollectionFile(collection);
    t->main->archiveFeeder().waitIdle();
    ASSERT_EQ(h->lstMeters->count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(h->lstMeters->item(i)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(h->chosenMeter(), QStringLiteral("SN-OLD")); // the choice stays
}
