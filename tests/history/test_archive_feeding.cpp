// What reaches the window goes into the archive: downloads, opened collection, chart and table
// files, and the real-time recording as it records; the setting turns it off; a damaged archive
// leaves the window running and is moved aside on request, its bytes kept.
#include "ConnectedMain.h"
#include "ModalDriver.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "archive/Archive.h"
#include "archive/WallClock.h"
#include "core/DateTimeText.h"
#include "files/CollectionFile.h"
#include "history/RecordingSamples.h"
#include "link/Exchange.h"
#include "link/virtual/VirtualMeter.h"
#include "realtime/RealTimeJournal.h"
#include "ui/files/FileCommands.h"
#include "ui/graph/Ugraph.h"
#include "ui/history/ArchiveFeeder.h"
#include "ui/live/LiveMonitor.h"
#include "ui/logger/DataLogger.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/realtime/Usetuprealtime.h"
#include "ui/setup/MeterSetup.h"
#include "ui/shell/DialogService.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>

namespace {
const QString Serial = QStringLiteral("Q7320-2611-0042"); // the virtual meter's

// What the archive holds of each meter: key -> samples. Empty when it cannot be read.
std::map<QString, int64_t> archived(const QString& path) {
    std::map<QString, int64_t> out;
    if (!QFile::exists(path)) return out;
    const auto opened = archive::Archive::open(path);
    if (!opened) return out;
    if (const auto meters = (*opened)->meters(false))
        for (const archive::MeterSummary& m : *meters)
            out[m.key] = m.samples;
    return out;
}

int64_t setSamples(const DataSetStore& store) {
    int64_t n = 0;
    for (int i = 0; i < store.count(); ++i)
        n += store.sampleCount[size_t(i)];
    return n;
}

struct Feeding : ConnectedMain {
    ArchiveFeeder& feeder() { return t.main->archiveFeeder(); }
    DataLogger& logger() { return t.main->dataLogger(); }
    FileCommands& files() { return t.main->fileCommands(); }
    std::map<QString, int64_t> rows() {
        feeder().waitIdle();
        return archived(t.archivePath());
    }
    QString status() { return t.main->statusText(Shell::ArchivePanel); }
    void download() {
        if (!state().connected) t.tick(4);
        ASSERT_TRUE(state().connected);
        logger().LoadData1Click();
        ASSERT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
        feeder().waitIdle();
    }
};
} // namespace

TEST_F(Feeding, ADownloadGoesInUnderTheSerialOnceAndTheStatusBarSaysWhere) {
    EXPECT_TRUE(t.main->ArchiveReadings1->isChecked());
    EXPECT_TRUE(status().isEmpty());
    download();
    // No information read yet: the meter's clock is not known.
    {
        auto opened = archive::Archive::open(t.archivePath());
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        ASSERT_EQ(db->imports()->size(), 1u);
        EXPECT_FALSE(db->imports()->front().clockOffsetMs.has_value());
    }
    // Every sample of every data set is archived once: those of a set that overlaps another
    // at the same times are found there already.
    const archive::ImportBatch::Counts& c = feeder().lastOutcome().counts;
    EXPECT_EQ(c.added + c.present + c.conflicting, setSamples(state().dataSets));
    const int64_t expected = c.added;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(rows(), (std::map<QString, int64_t>{{Serial, expected}}));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Readings go into the archive ") +
                                    QDir::toNativeSeparators(t.archivePath())))
        << status().toStdString();

    // The same memory twice more: nothing added, and said so.
    for (int again = 0; again < 2; ++again) {
        download();
        EXPECT_EQ(rows(), (std::map<QString, int64_t>{{Serial, expected}}));
        EXPECT_TRUE(feeder().lastOutcome().alreadyImported);
        EXPECT_TRUE(status().startsWith(QStringLiteral("Archived: "))) << status().toStdString();
        EXPECT_TRUE(status().contains(QStringLiteral("nothing added")));
    }
}

// A data set whose record holds no valid start date is shown at the time it was read, but not
// archived: every download would put it at a new time. The status bar says so.
TEST_F(Feeding, ADataSetWithoutAStartDateIsShownButNotArchived) {
    LoggedDataSet dated, undated;
    undated.start = {0x26, 0x13, 0x01, 0x08, 0x00, 0x00}; // month 13
    for (int i = 0; i < 10; ++i) {
        dated.samples.push_back({float(600 + i), 215, 455});
        undated.samples.push_back({float(900 + i), 215, 455});
    }
    meter.setLoggerDataSets({dated, undated});
    download();
    ASSERT_EQ(state().dataSets.count(), 2); // the window shows both
    EXPECT_EQ(rows(), (std::map<QString, int64_t>{{Serial, 10}}));
    EXPECT_TRUE(status().contains(QStringLiteral("data set 2 left out (its record holds no valid "
                                                 "start date")))
        << status().toStdString();
}

// The download's import keeps the meter's clock against the computer's, as the setup
// dialog's information read showed both; without that read it is not known.
TEST_F(Feeding, ADownloadKeepsTheMetersClockOffset) {
    meter.setMeterTime(t.clock.now().addSecs(-95)); // the meter's clock is slow
    ASSERT_EQ(t.main->meterSetup().session().readInfo().code, 0);
    download();
    const QDateTime computer = t.clock.now();
    const QDateTime meterNow = meter.meterTime();
    auto opened = archive::Archive::open(t.archivePath());
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    const auto imports = db->imports();
    ASSERT_TRUE(imports && imports->size() == 1);
    const std::optional<int64_t> offset = imports->front().clockOffsetMs;
    ASSERT_TRUE(offset.has_value());
    // The meter tells whole seconds; both clocks stand still once the download is over.
    EXPECT_NEAR(double(*offset), double(computer.msecsTo(meterNow)), 1000.0);
    EXPECT_LT(*offset, -60000);
}

TEST_F(Feeding, OpenedCollectionChartAndTableFilesGoInOnceEach) {
    const QString dir = t.dir.path();
    const QString collection = dir + QStringLiteral("/office.732");
    ASSERT_TRUE(CollectionFile::writeImage(collection, meter.loggerImage()).ok());
    files().openCollectionFile(collection);
    feeder().waitIdle();
    const int64_t sets = feeder().lastOutcome().counts.added;
    ASSERT_GT(sets, 0);
    EXPECT_EQ(rows(), (std::map<QString, int64_t>{{QStringLiteral("file:office"), sets}}));
    EXPECT_EQ(feeder().lastOutcome().kind, archive::ImportKind::Collection);
    // Opened again: the same bytes add nothing.
    files().openCollectionFile(collection);
    EXPECT_EQ(rows(), (std::map<QString, int64_t>{{QStringLiteral("file:office"), sets}}));
    EXPECT_TRUE(feeder().lastOutcome().alreadyImported);

    // The data set on show as a chart file, then as a table.
    TfrmGraph* shown = state().DataLoggerGraph;
    ASSERT_NE(shown, nullptr);
    const int points = shown->PESGraph1->model().points();
    ASSERT_GT(points, 0);
    const QString chartFile = dir + QStringLiteral("/lab.ghf");
    ASSERT_TRUE(files().WriteGraphFile(*shown->PESGraph1, chartFile));
    files().openChartFile(chartFile);
    auto now = rows();
    EXPECT_EQ(now[QStringLiteral("file:lab")], points);
    EXPECT_EQ(feeder().lastOutcome().kind, archive::ImportKind::Chart);

    const QString table = dir + QStringLiteral("/hall.txt");
    t.dialogs.dialogAnswers.push_back([](QDialog&) { return 1; }); // the whole range
    files().WriteChartText(*shown->PESGraph1, table, '\t');
    ASSERT_TRUE(QFile::exists(table));
    ASSERT_NE(files().ReadListText(table, QStringLiteral(".txt")), nullptr);
    now = rows();
    EXPECT_EQ(now[QStringLiteral("file:hall")], points) << feeder().lastText().toStdString();
    EXPECT_EQ(feeder().lastOutcome().kind, archive::ImportKind::Table);
    ASSERT_NE(files().ReadListText(table, QStringLiteral(".txt")), nullptr);
    EXPECT_EQ(rows(), now);
    EXPECT_TRUE(feeder().lastOutcome().alreadyImported);
}

// The nice values of this process's threads with the given name, as Linux keeps them.
std::vector<int> niceOfThreads(const QByteArray& name) {
    std::vector<int> out;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // After the name in parentheses: the state is field 3, the nice value field 19.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16) out.push_back(fields[16].toInt());
    }
    return out;
}

// The feed, and the threads an import starts from it (reading a table, hashing its bytes), run
// at the lowest priority: on a busy computer, opening a file in the window is not slowed by the
// archive (bench_history prints both).
TEST_F(Feeding, TheFeedAndItsImportsRunAtTheLowestPriority) {
    const QString table = t.dir.path() + QStringLiteral("/big.txt");
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text = "Time\tCO2 (ppm)\tHumidity (%RH)\tTemperature (\xc2\xb0"
                          "C)\r\n";
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < 100'000; ++i)
            text += start.addSecs(60 * i).toString(Qt::ISODate).toLatin1() + "\t" +
                    QByteArray::number(450 + i % 900) + ".0\t45.0\t21.5\r\n";
        f.write(text);
    }
    bool done = false;
    QObject::connect(&feeder(), &ArchiveFeeder::imported, [&] { done = true; });
    feeder().feedFile(table);
    // Every thread of the feed seen while the import is at work.
    std::set<int> seen;
    size_t most = 0;
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20'000) {
        const std::vector<int> now = niceOfThreads("archive feed");
        seen.insert(now.begin(), now.end());
        most = std::max(most, now.size());
        QCoreApplication::processEvents();
        QThread::msleep(20); // the feed runs below this thread: leave it the processor
    }
    EXPECT_GE(most, 1u) << "no thread of the feed found";
    EXPECT_EQ(rows()[QStringLiteral("file:big")], 100'000) << feeder().lastText().toStdString();
    EXPECT_EQ(seen, std::set<int>{19}) << most << " threads seen";
}

TEST_F(Feeding, TheSettingTurnsItOffAndTheViewItemTurnsItBackOn) {
    {
        QSettings s(t.settingsFile(), QSettings::IniFormat);
        s.setValue(QStringLiteral("SOFTWARE/Q7320/ArchiveEnabled"), 0);
    }
    EXPECT_FALSE(feeder().enabled());
    download();
    state().DataLoggerUnsaved = false;
    files().openCollectionFile([&] {
        const QString f = t.dir.path() + QStringLiteral("/off.732");
        EXPECT_TRUE(CollectionFile::writeImage(f, meter.loggerImage()).ok());
        return f;
    }());
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(QFile::exists(t.archivePath())); // not even made

    // The View menu's item shows the setting, and writes it.
    emit t.main->menuView->aboutToShow();
    EXPECT_FALSE(t.main->ArchiveReadings1->isChecked());
    t.main->ArchiveReadings1->trigger();
    EXPECT_TRUE(feeder().enabled());
    EXPECT_EQ(QSettings(t.settingsFile(), QSettings::IniFormat)
                  .value(QStringLiteral("SOFTWARE/Q7320/ArchiveEnabled"))
                  .toInt(),
              1);
    download();
    EXPECT_EQ(rows().size(), 1u);
    t.main->ArchiveReadings1->trigger();
    EXPECT_FALSE(feeder().enabled());
}

TEST_F(Feeding, ADamagedArchiveLeavesTheWindowRunningAndMovesAsideWithItsBytes) {
    QByteArray junk(8192, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131) ^ 0x5a);
    junk.replace(0, 16, QByteArray("SQLite format 3\0", 16)); // a header, then garbage
    {
        QFile f(t.archivePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    download();
    EXPECT_FALSE(feeder().lastOutcome().ok());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Not archived: "))) << status().toStdString();
    ASSERT_TRUE(t.main->btnMoveArchiveAside->isVisibleTo(t.main.get()));
    // The window goes on: the download is on show and the meter answers.
    EXPECT_GT(state().dataSets.count(), 0);
    EXPECT_TRUE(t.dialogs.messages.empty());

    t.main->btnMoveArchiveAside->click();
    feeder().waitIdle();
    EXPECT_FALSE(t.main->btnMoveArchiveAside->isVisibleTo(t.main.get()));
    const QStringList aside =
        QDir(t.dir.path()).entryList({QStringLiteral("archive.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    QFile kept(t.dir.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
    EXPECT_TRUE(status().contains(aside.front())) << status().toStdString();

    // The next download makes a new archive.
    download();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_GT(rows()[Serial], 0);
    EXPECT_EQ(rows()[Serial], feeder().lastOutcome().counts.added);
}

TEST_F(Feeding, ARecordingGoesInAsItRecords) {
    RealTimeRecorder& rec = t.main->realTime();
    rec.CreateRealTimeGraph();
    t.dialogs.dialogAnswers.push_back([](QDialog& d) {
        auto& s = static_cast<TfrmSetupRealTime&>(d);
        s.edtRealTimeNo->setText(QStringLiteral("500"));
        s.ComboBox1->setCurrentIndex(0);
        s.ComboBox2->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });
    rec.btnRunClick();
    ASSERT_TRUE(state().Recording);
    const auto recorded = [&](int n) {
        for (int i = 0; i < 40 * n && state().SampleCount < n; ++i)
            t.tick();
        ASSERT_GE(state().SampleCount, n);
    };
    // A batch goes in once it is full, without a stop.
    recorded(ArchiveFeeder::RecordingBatch + 5);
    auto now = rows();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[Serial], ArchiveFeeder::RecordingBatch);
    // And the rest a few seconds later, the recording still going.
    const int so = state().SampleCount;
    QTest::qWait(ArchiveFeeder::RecordingFlushMs + 300);
    EXPECT_EQ(rows()[Serial], so);
    recorded(so + 3);
    rec.btnStopClick();
    EXPECT_EQ(rows()[Serial], state().SampleCount);
    EXPECT_EQ(feeder().lastOutcome().kind, archive::ImportKind::Recording);
    auto opened = archive::Archive::open(t.archivePath());
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    const auto imports = db->imports();
    ASSERT_TRUE(imports);
    ASSERT_EQ(imports->size(), 1u); // one import, continued batch after batch
    EXPECT_EQ(imports->front().kind, archive::kindName(archive::ImportKind::Recording));
    EXPECT_EQ(imports->front().added, state().SampleCount);
}

// The journal's readings as the archive gets them: times in UTC, marks kept.
TEST(RecordingSamples, TimesAndMarks) {
    archive::ZoneClock utc(QTimeZone::utc());
    const double t = 46000.5; // 2025-12-09 12:00 local = UTC here
    const int64_t ms = (int64_t(46000) - 25569) * 86'400'000 + 43'200'000;
    struct Case {
        const char* name;
        RealTime::Sample in;
        bool fahrenheit;
        archive::Sample out;
    };
    using namespace archive;
    const Case cases[] = {
        {"plain", {t, 812, 45.5f, 21.5f, 0}, false, {ms, 812, 455, 2150, 0}},
        {"fahrenheit", {t, 812, 45.5f, 70.7f, 0}, true, {ms, 812, 455, 2150, ShownFahrenheit}},
        {"co2 over", {t, 0, 45.5f, 21.5f, RealTime::PpmOver}, false, {ms, 0, 455, 2150, Co2Over}},
        {"rh over, temp under",
         {t, 900, 0, 0, RealTime::RhOver | RealTime::TempUnder},
         false,
         {ms, 900, 0, 0, uint16_t(archive::RhOver | archive::TempUnder)}},
        {"no rh or temp reading",
         {t, 900, 0, 0, uint8_t(NoRhReading | NoTempReading)},
         false,
         {ms, 900, 0, 0, uint16_t(RhMissing | TempMissing)}},
    };
    for (const Case& c : cases) {
        const Sample s = history::archiveSample(c.in, c.fahrenheit, utc);
        EXPECT_EQ(s.t, c.out.t) << c.name;
        EXPECT_EQ(s.flags, c.out.flags) << c.name;
        if (s.hasCo2()) {
            EXPECT_EQ(s.co2, c.out.co2) << c.name;
        }
        if (s.hasRh()) {
            EXPECT_EQ(s.rh, c.out.rh) << c.name;
        }
        if (s.hasTemp()) {
            EXPECT_NEAR(s.temp, c.out.temp, 2) << c.name;
        }
    }
    EXPECT_EQ(history::recordingName(t), QStringLiteral("Real-Time recording 2025-12-09T12:00:00"));
}

#ifdef RECORD_CHILD
// A recording killed mid-way: what its batches put in stays, and the recording restored from
// its journal adds only what the archive lacks, on the same import.
TEST(RecordingKilled, RestoredAddsOnlyWhatIsMissing) {
    TestClock spareClock;
    VirtualMeter placeholder(spareClock);
    auto t = std::make_unique<TestMain>(placeholder);
    const QString folder = t->documentsDir() + QStringLiteral("/Q7320");
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess child;
    child.start(QStringLiteral(RECORD_CHILD), {folder, t->archivePath()});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Killed once two full batches are in the archive while it records. The feeder writes on
    // a thread of its own, so the archive may lag the readings a little (more on a busy
    // machine); a feeder that wrote only at the end never gets there.
    QElapsedTimer waited;
    waited.start();
    while (archived(t->archivePath())[Serial] < 2 * ArchiveFeeder::RecordingBatch) {
        ASSERT_EQ(child.state(), QProcess::Running)
            << "child stopped: " << child.readAllStandardError().toStdString();
        ASSERT_LT(waited.elapsed(), 30000) << "two batches never reached the archive";
        child.waitForReadyRead(5); // its readings read on, so that it never waits on its pipe
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QByteArray out = child.readAllStandardOutput();
    const int reported = int(out.count('\n')) - 1; // less the "started" line
    const int64_t before = archived(t->archivePath())[Serial];
    EXPECT_GE(before, 2 * ArchiveFeeder::RecordingBatch); // the full batches went in
    EXPECT_LT(before, reported + 2);

    // The next start restores the journal: the archive then holds each reading once.
    VirtualMeter meter(t->clock);
    t->main->exchange().setTransport(meter);
    t->dialogs.messageAnswers.push_back(QMessageBox::Yes);
    t->main->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t->dialogs.messages.empty(); }, 5000));
    const int restored = t->main->state().SampleCount;
    ASSERT_GE(restored, reported);
    t->main->archiveFeeder().waitIdle();
    EXPECT_EQ(archived(t->archivePath())[Serial], restored);
    // One import, begun by the killed program and continued by the restore: the readings it
    // had are counted as there already.
    auto opened = archive::Archive::open(t->archivePath());
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    const auto imports = db->imports();
    ASSERT_EQ(imports->size(), 1u);
    EXPECT_EQ(imports->front().added, restored);
    EXPECT_EQ(imports->front().present, before);
    EXPECT_EQ(imports->front().meter, Serial);
}
#endif

// An archive of a newer version is left as it is: the window says why nothing is archived, and
// offers no moving aside (the file is not damaged), and says it once, not at every reading.
TEST_F(Feeding, ANewerArchiveIsLeftAloneAndNotOfferedToBeMovedAside) {
    {
        auto opened = archive::Archive::open(t.archivePath());
        ASSERT_TRUE(opened) << opened.message().toStdString();
        std::unique_ptr<archive::Archive> db = std::move(*opened);
        ASSERT_EQ(
            sqlite3_exec(db->handle(), "PRAGMA user_version = 999", nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    const QByteArray before = [&] {
        QFile f(t.archivePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    download();
    ASSERT_TRUE(feeder().lastOutcome().problem);
    EXPECT_EQ(archive::faultOf(*feeder().lastOutcome().problem), archive::Fault::Newer);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Not archived: "))) << status().toStdString();
    EXPECT_FALSE(t.main->btnMoveArchiveAside->isVisibleTo(t.main.get()));
    t.main->setStatusText(Shell::ArchivePanel, QString());
    state().DataLoggerUnsaved = false;
    download();
    EXPECT_TRUE(status().isEmpty()); // the same problem again is not told again
    QFile f(t.archivePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Another program holding the archive's write lock: the window waits for it on the feeding
// thread, then says so and goes on (nothing to move aside); once it is let go, readings go in.
TEST_F(Feeding, ALockedArchiveIsToldAndTheWindowGoesOn) {
    { ASSERT_TRUE(archive::Archive::open(t.archivePath())); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(t.archivePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    download();
    ASSERT_TRUE(feeder().lastOutcome().problem);
    EXPECT_EQ(archive::faultOf(*feeder().lastOutcome().problem), archive::Fault::Locked);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Not archived: "))) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("in use by another program")))
        << status().toStdString();
    EXPECT_FALSE(t.main->btnMoveArchiveAside->isVisibleTo(t.main.get()));
    EXPECT_GT(state().dataSets.count(), 0);
    EXPECT_TRUE(t.dialogs.messages.empty());

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    state().DataLoggerUnsaved = false;
    download();
    EXPECT_TRUE(feeder().lastOutcome().ok()) << status().toStdString();
    EXPECT_GT(rows()[Serial], 0);
}

// The window and `q7320 serve --archive` on one archive at once: each writes its readings in
// its own transactions, waiting its turn, and neither sees an error.
// The names of the files imported into the archive, as another program finds them.
std::string importsSeenByAnother(const QString& archivePath) {
    QProcess p;
    p.start(QStringLiteral(Q7320_EXECUTABLE),
            {"archive", "imports", "--archive", archivePath, "--format", "json"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "failed: " + p.readAllStandardError().toStdString();
    QStringList names;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        names << QFileInfo(v.toObject()[QStringLiteral("name")].toString()).fileName();
    return names.join(QLatin1Char(' ')).toStdString();
}

// A real file dialog showing the folder until it has listed every file in it, each with its
// icon and type, as its view draws them.
void showFolder(const QString& folder) {
    ModalDriver driver;
    driver.then([&](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const qsizetype files =
            QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
        const QModelIndex root = model->index(folder);
        QElapsedTimer waited;
        waited.start();
        while (model->rowCount(root) < files && waited.elapsed() < 10000)
            QTest::qWait(20);
        EXPECT_EQ(model->rowCount(root), files);
        for (int row = 0; row < model->rowCount(root); ++row) {
            model->data(model->index(row, 0, root), Qt::DecorationRole);
            model->data(model->index(row, 2, root), Qt::DisplayRole); // the type
        }
        QTest::qWait(500); // the model's thread gathers as it pleases
        dialog->reject();
    });
    FileDialogRequest request;
    request.folder = folder;
    request.filters = QStringList{QStringLiteral("All files (*)")};
    WidgetDialogService().openFile(nullptr, request);
    EXPECT_TRUE(driver.allDone());
}

// Closing any descriptor of a file drops every POSIX lock the process holds on it. Whatever the
// window does in the archive's folder, it opens the archive's files through SQLite only: or
// another program, closing, takes the archive for unused, folds its journal in and deletes it,
// while the window goes on writing into the deleted files.
TEST_F(Feeding, WhatTheWindowDoesInTheArchivesFolderLeavesTheArchiveShared) {
    const QString folder = t.dir.path();
    const QString archivePath = t.archivePath();
    ASSERT_EQ(QFileInfo(archivePath).absolutePath(), QFileInfo(folder).absoluteFilePath());
    const auto table = [&](const QString& name, int hour) {
        const QString file = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(writeBytes(file, "time,co2\n2026-03-14T" +
                                         QByteArray::number(hour).rightJustified(2, '0') +
                                         ":00:00Z,600\n"));
        return file;
    };
    const auto windowImports = [&](const QString& file) {
        feeder().feedFile(file);
        feeder().waitIdle();
        EXPECT_TRUE(feeder().lastOutcome().ok()) << feeder().lastText().toStdString();
    };
    windowImports(table(QStringLiteral("w0.csv"), 0)); // the window holds the archive from here on
    ASSERT_TRUE(QFile::exists(archivePath + "-wal"));
    ASSERT_TRUE(QFile::exists(archivePath + "-shm"));

    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"a file dialog showing the folder", [&] { showFolder(folder); }},
        {"the archive opened as a collection", [&] { files().openCollectionFile(archivePath); }},
        {"its journal opened as a table",
         [&] {
             EXPECT_EQ(files().ReadListText(archivePath + "-wal", QStringLiteral(".txt")), nullptr);
         }},
        {"its shared memory put into the archive",
         [&] {
             feeder().feedFile(archivePath + "-shm");
             feeder().waitIdle();
             EXPECT_FALSE(feeder().lastOutcome().ok());
             EXPECT_TRUE(feeder().lastText().contains("the archive this program holds open"))
                 << feeder().lastText().toStdString();
         }},
    };
    QStringList expected{QStringLiteral("w0.csv")};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        c.act();
        // Another program imports, and closes.
        const QString other = QStringLiteral("other%1.csv").arg(round);
        QProcess p;
        p.start(QStringLiteral(Q7320_EXECUTABLE),
                {"archive", "import", table(other, 2 * round), "--archive", archivePath});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString mine = QStringLiteral("w%1.csv").arg(round);
        windowImports(table(mine, 2 * round + 1));
        expected << other << mine;
        EXPECT_EQ(importsSeenByAnother(archivePath), expected.join(' ').toStdString());
    }
    // The window closes last: what the other program wrote stays.
    t.main.reset();
    EXPECT_EQ(importsSeenByAnother(archivePath), expected.join(' ').toStdString());
}

TEST_F(Feeding, TheWindowAndAServiceShareOneArchive) {
    { ASSERT_TRUE(archive::Archive::open(t.archivePath())); }
    const QString served = QStringLiteral("Q7320-2611-0043"); // the second virtual meter
    QProcess serve;
    serve.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    serve.start(QStringLiteral(Q7320_EXECUTABLE),
                {"serve", "--meter", "virtual:2", "--interval", "1", "--serial", served, "--listen",
                 "127.0.0.1:0", "--archive", t.archivePath()});
    ASSERT_TRUE(serve.waitForStarted(5000));

    // A recording's batches from the window meanwhile, each its own write.
    feeder().meterSerial = [] { return QStringLiteral("WINDOW-1"); };
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    feeder().recordingStarted(start);
    int written = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int batch = 0; elapsed.elapsed() < 12000 || batch < 3; ++batch) {
        for (int i = 0; i < ArchiveFeeder::RecordingBatch; ++i, ++written)
            feeder().sampleRecorded({start + written / 86400.0, 600 + i, 45.0f, 21.5f, 0});
        feeder().waitIdle();
        ASSERT_TRUE(feeder().lastOutcome().ok()) << feeder().lastText().toStdString();
        QTest::qWait(300);
    }
    ASSERT_EQ(serve.state(), QProcess::Running) << serve.readAllStandardError().toStdString();
    serve.terminate();
    ASSERT_TRUE(serve.waitForFinished(10000));
    EXPECT_EQ(serve.exitCode(), 0) << serve.readAllStandardError().toStdString();
    const QByteArray err = serve.readAllStandardError();
    EXPECT_FALSE(err.contains("archive")) << err.toStdString();
    const auto now = rows();
    EXPECT_EQ(now.at(QStringLiteral("WINDOW-1")), written);
    EXPECT_GE(now.count(served) ? now.at(served) : 0, 8); // a reading a second, written in turns
}
