// The File menu: open/save choice, chart files, text and CSV files, collection files, with the
// range dialog, the progress windows and their Cancel, through the main window.
#include "ModalDriver.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "core/DateTimeText.h"
#include "core/TextLines.h"
#include "files/CollectionFile.h"
#include "files/GraphFile.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "logger/ListTableModel.h"
#include "ui/files/FileCommands.h"
#include "ui/files/Uopensave.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/history/ArchiveFeeder.h"
#include "ui/logger/DataLogger.h"
#include "ui/logger/Ulist.h"
#include "ui/shell/Uscope.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The chart types a saved name may end in, as the message lists them.
QString commaDecimalText(bool comma) {
    // The extensions a saved chart name may end in, as the refusal message lists them. With a
    // decimal comma CSV is not offered, matching the filters checked in CommaDecimalLocale.
    return comma ? ".GHF, .TXT" : ".GHF, .TXT, .CSV";
}

// Reads a file as UTF-8 lines ended by CRLF and drops the empty piece after the final CRLF. So
// "a\r\nb\r\n" gives two lines, while a file using bare LF comes back as one line.
QStringList lines(const QString& path) {
    QString text = QString::fromUtf8(readBytes(path));
    QStringList l = text.split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

// Start time of every test chart, in date-time days. Charts step 2 seconds, which is 2.0 / 86400
// of a day.
const double T0 = DateTimeText::toDays(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0)));

// Each test gets its own TestMain with a fresh temporary folder and a meter that is not there.
// meter is declared before t because t is built from it, and members are constructed in
// declaration order.
class FileCommandsTest : public ::testing::Test {
  protected:
    // The data folder is a subfolder of the temporary folder and ends in a slash. Paths built by
    // appending a name, such as the temp file path checked in CollectionSaveCopiesTheTempFile,
    // therefore come out right.
    void SetUp() override {
        t.main->state().dataFolder = t.dir.filePath(QStringLiteral("Q7320")) + QLatin1Char('/');
        QDir().mkpath(t.main->state().dataFolder);
    }
    FileCommands& files() { return t.main->fileCommands(); }
    QString path(const QString& name) const { return t.dir.filePath(name); }

    // A graph window with `points` cells, the first `samples` of them filled.
    TfrmGraph* newGraph(int points, int samples, const QString& caption = QStringLiteral("Test")) {
        auto* g = new TfrmGraph(t.main->context(), *t.main);
        g->setWindowTitle(caption);
        t.main->addChild(g);
        // The x range runs from T0 over points cells of 2 seconds each. When samples is below
        // points, the last cells stay empty, like a real-time chart's unrecorded cells.
        g->ConfigureGraph(points, T0, T0 + points * 2.0 / 86400);
        // Sample i holds 400 + i, 40 + i * 0.5 and 20 + i * 0.1; for i = 2 that is 402, 41 and
        // 20.2.
        for (int i = 0; i < samples; ++i)
            g->PESGraph1->model().setSample(i, T0 + i * 2.0 / 86400, 400.0f + i, 40.0f + i * 0.5f,
                                            20.0f + i * 0.1f);
        g->PESGraph1->redraw();
        // The new window is made active because the File menu commands act on the active window.
        t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(g->parentWidget()));
        return g;
    }

    // Answers the next range dialog: all, or from..to.
    void answerRange(bool all, const QString& from = {}, const QString& to = {}) {
        // The handler runs on the next dialog the code shows and returns that dialog's result. A
        // test that queues no range answer sees the range dialog closed without OK.
        t.dialogs.dialogAnswers.push_back([=](QDialog& d) {
            auto& scope = static_cast<TfrmScope&>(d);
            EXPECT_EQ(scope.windowTitle(), QStringLiteral("Save File"));
            EXPECT_FALSE(scope.GroupBox1->isHidden());
            // For a partial range radNo is chosen and both limits are typed as text, so the
            // dialog's own integer check runs on them.
            if (!all) {
                scope.radNo->setChecked(true);
                scope.edtSelFrom->setText(from);
                scope.edtSelTo->setText(to);
            }
            scope.BitBtn1->click();
            return scope.result();
        });
    }
    // Answers the next open/save choice dialog with one of its buttons.
    void answerChoice(int which, QStringList* texts = nullptr) {
        // Button 0 takes the collection, 1 the single file, and 2 (Button1) ends the choice with
        // nothing done, as the tests below rely on. The texts are read before the click closes the
        // dialog.
        t.dialogs.dialogAnswers.push_back([=](QDialog& d) {
            auto& c = static_cast<TfrmOpenSave&>(d);
            if (texts)
                *texts = {c.windowTitle(), c.btnOpenSets->text(), c.btnOpenSingleSet->text()};
            QPushButton* b[] = {c.btnOpenSets, c.btnOpenSingleSet, c.Button1};
            b[which]->click();
            return c.result();
        });
    }
    // File answers sit in their own queue, separate from the dialog answers above, and are taken
    // by file dialogs in the order those open.
    void answerFile(const QString& name) { t.dialogs.fileAnswers.push_back({name, 0}); }

    // Counts only chart windows, so a test can tell whether an open made a chart or a list.
    int graphWindows() const {
        int n = 0;
        for (QMdiSubWindow* w : t.main->mdiArea()->subWindowList())
            n += qobject_cast<TfrmGraph*>(w->widget()) != nullptr;
        return n;
    }
    // subWindowList returns windows in creation order by default, so the last list found is the
    // newest.
    TfrmList* lastList() const {
        TfrmList* l = nullptr;
        for (QMdiSubWindow* w : t.main->mdiArea()->subWindowList())
            if (auto* x = qobject_cast<TfrmList*>(w->widget())) l = x;
        return l;
    }

    NoMeter meter;
    TestMain t{meter};
};
} // namespace

// --- Chart files ---------------------------------------------------------------------------------

TEST_F(FileCommandsTest, ChartFileRoundTripOpensAnEqualChart) {
    TfrmGraph* g = newGraph(50, 30);
    chart::Chart& c = *g->PESGraph1;
    // A colour set by hand, to show that chart settings travel through the file and not only the
    // points.
    c.setSubsetColor(1, QColor(10, 200, 30));
    // A plain chart window goes straight to the save dialog, so the queued choice is dropped at
    // once and the queue holds only what the Open below uses.
    answerChoice(1); // not used: a plain graph window goes straight to the save dialog
    t.dialogs.dialogAnswers.clear();
    answerFile(path("run1.GHF")); // the extension test ignores case
    files().Save1Click();

    ASSERT_FALSE(t.dialogs.fileRequests.empty());
    const FileDialogRequest& req = t.dialogs.fileRequests.back();
    EXPECT_EQ(req.defaultSuffix, QStringLiteral("GHF"));
    EXPECT_EQ(req.folder, t.main->state().dataFolder);
    EXPECT_EQ(req.filters, TextLines::dialogFilters(TextLines::chartFilter(false)));
    ASSERT_TRUE(QFile::exists(path("run1.GHF")));
    const QByteArray bytes = readBytes(path("run1.GHF"));
    const QByteArray block = c.model().storeState();
    // The file is exactly the chart model's stored state wrapped by GraphFile::encode.
    EXPECT_EQ(bytes, GraphFile::encode(block));

    const int before = graphWindows();
    answerChoice(1);
    answerFile(path("run1.GHF"));
    files().Open1Click();
    ASSERT_EQ(graphWindows(), before + 1);
    auto* opened = qobject_cast<TfrmGraph*>(t.main->mdiArea()->subWindowList().last()->widget());
    ASSERT_NE(opened, nullptr);
    // An opened chart is titled with the full path it came from.
    EXPECT_EQ(opened->windowTitle(), path("run1.GHF"));
    const chart::Chart& o = *opened->PESGraph1;
    EXPECT_EQ(o.model().points(), 50);
    EXPECT_TRUE(std::ranges::equal(o.model().xCells(), c.model().xCells()));
    EXPECT_TRUE(std::ranges::equal(o.model().yCells(), c.model().yCells()));
    EXPECT_EQ(o.subsetColor(1), QColor(10, 200, 30));
    // The split box is set from the opened chart: it is ticked only when there is more than one
    // axis group and group 1 holds subsets.
    EXPECT_EQ(opened->chkSplit->isChecked(), c.multiAxesCount() > 1 && c.multiAxesSubsets(1) > 0);
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
}

TEST_F(FileCommandsTest, AnOpenedChartFileFitsInsideTheWindowArea) {
    // The main window is shown so the MDI area has a real size to fit the frame into.
    t.main->show();
    TfrmGraph* g = newGraph(20, 20);
    answerFile(path("fits.ghf"));
    files().Save1Click();
    ASSERT_TRUE(QFile::exists(path("fits.ghf")));
    // Deleting the frame closes the saved chart's window, leaving the opened one alone in the
    // area.
    delete g->parentWidget();
    answerChoice(1);
    answerFile(path("fits.ghf"));
    files().Open1Click();
    QMdiSubWindow* frame = t.main->mdiArea()->subWindowList().last();
    ASSERT_EQ(frame->widget()->windowTitle(), path("fits.ghf"));
    const QRect area = t.main->mdiArea()->viewport()->rect();
    // Top left, as wide as it may be, and not under the status bar.
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    EXPECT_TRUE(area.contains(frame->geometry())) << frame->width() << "x" << frame->height()
                                                  << " in " << area.width() << "x" << area.height();
    // The frame is as wide as the main window and 40 pixels shorter than its contents, each capped
    // by the area's own size.
    EXPECT_EQ(frame->width(), std::min(t.main->width(), area.width()));
    EXPECT_EQ(frame->height(), std::min(t.main->contentsRect().height() - 40, area.height()));
}

TEST_F(FileCommandsTest, OtherExtensionWritesNothingAndCancelInChoiceSavesNothing) {
    newGraph(10, 5);
    // What the user typed in front of an extension the type change put there: not saved, and
    // the user is told.
    for (const char* name : {"run1.dat", ".CSVclassroom"}) {
        // Neither name ends in an allowed extension: run1.dat has a different one, and
        // .CSVclassroom holds CSV only at its start.
        answerFile(path(name));
        files().Save1Click();
        EXPECT_FALSE(QFile::exists(path(name)));
        // The message lists the extensions allowed for this system's decimal sign and names the
        // file with native separators.
        const QString told = commaDecimalText(FileCommands::commaDecimal());
        EXPECT_EQ(t.dialogs.lastMessage(), QDir::toNativeSeparators(path(name)) +
                                               " was not saved: a file name must end in " + told +
                                               ".");
    }
    t.dialogs.messages.clear();

    // Only a window with the DataLogger caption shows the open/save choice.
    newGraph(10, 5, TfrmGraph::DataLoggerCaption);
    QStringList texts;
    answerChoice(2, &texts);
    const size_t requests = t.dialogs.fileRequests.size();
    files().Save1Click();
    EXPECT_EQ(texts,
              QStringList({"Save File", "Save all data sets to a data set collection file(*.732)",
                           "Save single selected  data set to a  file"}));
    // Button 2 ends the save, so no file dialog follows.
    EXPECT_EQ(t.dialogs.fileRequests.size(), requests); // no save dialog
}

TEST_F(FileCommandsTest, BadChartFilesAreRefusedWithoutAWindow) {
    TfrmGraph* g = newGraph(10, 5);
    const QByteArray good = GraphFile::encode(g->PESGraph1->model().storeState());
    struct Case {
        const char* what;
        QByteArray bytes;
        bool readError;
    };
    QByteArray corrupt = good;
    // Every third byte from byte 8 onward is flipped, leaving the first eight bytes as saved. The
    // read goes through, and what gets refused is the block itself.
    for (int i = 8; i < corrupt.size(); i += 3)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    // Short files fail as a stream read error with one exact message; the full-length damaged
    // block fails at the chart state block, whose message goes on with details.
    const Case cases[] = {
        {"truncated block", good.left(good.size() / 2), true},
        {"length field only", good.left(4), true},
        {"two bytes", good.left(2), true},
        {"garbage block", corrupt, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(path("bad.ghf"), c.bytes));
        const int before = graphWindows();
        t.dialogs.messages.clear();
        answerChoice(1);
        answerFile(path("bad.ghf"));
        files().Open1Click();
        // A refused file opens no window and shows exactly one message.
        EXPECT_EQ(graphWindows(), before) << c.what;
        ASSERT_EQ(t.dialogs.messages.size(), 1u) << c.what;
        // Every error names the file.
        if (c.readError) {
            EXPECT_EQ(t.dialogs.lastMessage(),
                      "Cannot read file \"" + path("bad.ghf") + "\". Stream read error")
                << c.what;
        } else {
            EXPECT_TRUE(t.dialogs.lastMessage().startsWith("Cannot read file \"" + path("bad.ghf") +
                                                           "\". Chart state block"))
                << c.what << ": " << t.dialogs.lastMessage().toStdString();
        }
    }
    // A missing file: the open error names it.
    t.dialogs.messages.clear();
    answerChoice(1);
    answerFile(path("missing.ghf"));
    // A missing file fails when it is opened, with its own message naming the path.
    files().Open1Click();
    EXPECT_TRUE(t.dialogs.lastMessage().startsWith(
        QStringLiteral("Cannot open file \"%1\".").arg(path("missing.ghf"))));
}

TEST_F(FileCommandsTest, SaveThatCannotWriteTellsTheUser) {
    TfrmGraph* g = newGraph(10, 5);
    // A folder that does not exist makes file creation fail for either kind of save.
    const QString bad = path("no/such/folder/x.ghf");
    answerFile(bad);
    files().SaveChart(*g->PESGraph1);
    EXPECT_TRUE(
        t.dialogs.lastMessage().startsWith(QStringLiteral("Cannot create file \"%1\".").arg(bad)));
    t.dialogs.messages.clear();
    // A text save also asks for a range, so that answer is queued as well.
    answerFile(path("no/such/folder/x.csv"));
    answerRange(true);
    files().SaveChart(*g->PESGraph1);
    EXPECT_TRUE(t.dialogs.lastMessage().startsWith(QStringLiteral("Cannot create file")));
}

TEST_F(FileCommandsTest, TypeChangeUsesTheRunningDialogsFilter) {
    TfrmGraph* g = newGraph(10, 5);
    // With no file answer queued the save dialog is cancelled, but the chart filter stays the one
    // the type change works from.
    files().SaveChart(*g->PESGraph1); // cancelled; the chart filter was the last one used
    // The new extension follows the filter index: 2 gives .TXT and 3 gives .CSV, replacing .ghf.
    EXPECT_EQ(files().SaveDialog1TypeChange(QStringLiteral("run1.ghf"), 2),
              QStringLiteral("run1.TXT"));
    EXPECT_EQ(files().SaveDialog1TypeChange(QStringLiteral("run1.ghf"), 3),
              QStringLiteral("run1.CSV"));
}

TEST_F(FileCommandsTest, TemplateWrittenAsGraphFileConfiguresNewCharts) {
    TfrmGraph* g = newGraph(10, 5);
    g->PESGraph1->setSubsetColor(2, QColor(1, 2, 3));
    QDir().mkpath(path("prog/template"));
    // WriteGraphFile writes the same form as Save, so a template is a chart file in the template
    // subfolder.
    ASSERT_TRUE(files().WriteGraphFile(*g->PESGraph1, path("prog/template/graph.ghf")));
    // templateFolder is static and is read whenever a graph window is made, so every chart after
    // this line loads the template. It is cleared at the end so later tests get the built-in look.
    TfrmGraph::templateFolder = path("prog");
    TfrmGraph* fresh = newGraph(10, 0);
    EXPECT_EQ(fresh->PESGraph1->subsetColor(2), QColor(1, 2, 3));
    EXPECT_TRUE(t.dialogs.messages.empty());

    // A damaged template is named with how to reset it, and the built-in settings are used.
    // No keeps the file, and that file is not asked about again.
    const QString damaged = path("prog/template/graph.ghf");
    // Bytes that cannot be read as a chart file, giving the stream read error quoted below.
    ASSERT_TRUE(writeBytes(damaged, literalBytes("\x40\x00\x00\x00"
                                                 "ab")));
    // Answering No keeps the damaged file; as the count below shows, the next chart gets the
    // built-in look without being asked again.
    t.dialogs.messageAnswers.push_back(QMessageBox::No);
    TfrmGraph* plain = newGraph(10, 0);
    ASSERT_EQ(t.dialogs.messages.size(), 1u);
    const ShownMessage& asked = t.dialogs.messages[0];
    EXPECT_EQ(asked.text,
              "The chart template \"" + QDir::toNativeSeparators(damaged) +
                  "\" cannot be read, so charts are drawn with the built-in look.\n\nCannot read "
                  "file \"" +
                  damaged +
                  "\". Stream read error\n\nReset the template? Its file is deleted; the next look "
                  "saved with Graph Option or Y Axis becomes the new template.");
    EXPECT_EQ(asked.caption, "Chart Template");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_NE(plain->PESGraph1->subsetColor(2), QColor(1, 2, 3));
    // A second chart over the same damaged file still leaves one message in all.
    newGraph(10, 0);
    EXPECT_EQ(t.dialogs.messages.size(), 1u);
    EXPECT_TRUE(QFile::exists(damaged));

    // Damaged again in another way: asked again; Yes deletes it, and charts say nothing more.
    ASSERT_TRUE(writeBytes(damaged, literalBytes("\x00\x00")));
    // Different bytes in the same file count as new damage and are asked about again, and Yes
    // deletes the file.
    t.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    newGraph(10, 0);
    EXPECT_EQ(t.dialogs.messages.size(), 2u);
    EXPECT_FALSE(QFile::exists(damaged));
    TfrmGraph* after = newGraph(10, 0);
    EXPECT_EQ(t.dialogs.messages.size(), 2u);
    // With the template gone the built-in colour is back and nothing more is asked.
    EXPECT_NE(after->PESGraph1->subsetColor(2), QColor(1, 2, 3));
    TfrmGraph::templateFolder.clear();
}

// --- Text and CSV files --------------------------------------------------------------------------

TEST_F(FileCommandsTest, ChartTextRangesAndLineFormat) {
    TfrmGraph* g = newGraph(5, 5);
    // Point 2 gets values out of range for the text form: its first value shows as OL and its
    // second as ----, as the CSV line below expects.
    g->PESGraph1->model().setSample(1, T0 + 2.0 / 86400, 90000, 6553.5f, 25);
    struct Case {
        const char* what;
        bool all;
        const char* from;
        const char* to;
        int firstPoint, lines;
    };
    // The range is typed text. Swapped limits are put in order and the end is clamped to the 5
    // points, 0 becomes 1, and minus signs are dropped, so -2 to -2 writes point 2 alone.
    const Case cases[] = {
        {"all", true, "", "", 1, 5},
        {"swapped and clamped", false, "10", "3", 3, 3},
        {"first 0 starts at 1", false, "0", "2", 1, 2},
        {"signs dropped", false, "-2", "-2", 2, 1},
    };
    for (const Case& c : cases) {
        // Removed first so that a file left by an earlier case cannot pass for this case's output.
        QFile::remove(path("c.txt"));
        answerFile(path("c.txt"));
        answerRange(c.all, c.from, c.to);
        files().SaveChart(*g->PESGraph1);
        const QStringList l = lines(path("c.txt"));
        ASSERT_EQ(l.size(), c.lines) << c.what;
        // Point p lies at T0 + (p - 1) * 2 seconds; in the swapped case the first line is point 3,
        // 4 seconds after T0.
        const double x = T0 + (c.firstPoint - 1) * 2.0 / 86400;
        EXPECT_TRUE(l[0].startsWith(DateTimeText::date(x) + '\t' + DateTimeText::time(x) + '\t'))
            << c.what << " " << l[0].toStdString();
    }
    // Point 2 holds the over-range values.
    answerFile(path("c.csv"));
    answerRange(false, "2", "2");
    files().SaveChart(*g->PESGraph1);
    const double x = T0 + 2.0 / 86400;
    // A CSV line is the date, the time and the three values, separated by commas.
    EXPECT_EQ(lines(path("c.csv")), QStringList({DateTimeText::date(x) + ',' +
                                                 DateTimeText::time(x) + ", OL,----,25.0"}));

    // Not an integer: the message, and nothing written.
    t.dialogs.messages.clear();
    answerFile(path("d.txt"));
    answerRange(false, "x", "3");
    files().SaveChart(*g->PESGraph1);
    // A limit that is not an integer is reported and stops the save before any file is created.
    EXPECT_EQ(t.dialogs.lastMessage(), QStringLiteral("invalid integer"));
    EXPECT_FALSE(QFile::exists(path("d.txt")));

    // The range dialog closed without OK: nothing written.
    answerFile(path("e.txt"));
    // No range answer is queued, so the range dialog closes without OK and nothing is written.
    files().SaveChart(*g->PESGraph1);
    EXPECT_FALSE(QFile::exists(path("e.txt")));
}

TEST_F(FileCommandsTest, RealTimeChartWritesOnlyRecordedPoints) {
    // A real-time chart with 500 cells of which 20 are recorded writes only those 20, even with
    // the whole range chosen.
    TfrmGraph* g = newGraph(500, 20, TfrmGraph::RealTimeCaption);
    answerFile(path("rt.txt"));
    answerRange(true);
    files().SaveChart(*g->PESGraph1);
    EXPECT_EQ(lines(path("rt.txt")).size(), 20);
}

TEST_F(FileCommandsTest, ChartToCsvToListGivesBackThePoints) {
    TfrmGraph* g = newGraph(40, 40);
    answerFile(path("round.csv"));
    answerRange(true);
    files().SaveChart(*g->PESGraph1);

    // Opened as a single file, a CSV comes back as a list window, not a chart.
    answerChoice(1);
    answerFile(path("round.csv"));
    files().Open1Click();
    TfrmList* list = lastList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), path("round.csv"));
    const ListTableModel& m = list->model();
    ASSERT_EQ(m.rowCount(), 40);
    const chart::Chart& c = *g->PESGraph1;
    // cell() counts rows from 1, matching the number written in column 0. Columns 1 and 2 hold the
    // date and time, and 3 to 5 hold the values.
    for (int i = 0; i < 40; ++i) {
        const int row = i + 1;
        EXPECT_EQ(m.cell(row, 0), QString::number(row));
        const auto d = DateTimeText::parseDate(m.cell(row, 1));
        const auto tm = DateTimeText::parseTime(m.cell(row, 2));
        ASSERT_TRUE(d && tm) << m.cell(row, 1).toStdString() << " " << m.cell(row, 2).toStdString();
        // Half a second of tolerance covers times written to whole seconds, and 0.051 covers
        // values written with one decimal.
        EXPECT_NEAR(*d + *tm, c.model().xData(0, i), 0.5 / 86400);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.cell(row, 3 + k).toDouble(), c.model().yData(k, i), 0.051)
                << row << " " << k;
    }

    // "Output Tabular to graph" charts the same points again.
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    const int before = graphWindows();
    // Output to graph acts on the active list window, made active just above.
    t.main->dataLogger().btnOutputToGraphClick();
    ASSERT_EQ(graphWindows(), before + 1);
    auto* again = qobject_cast<TfrmGraph*>(t.main->mdiArea()->subWindowList().last()->widget());
    ASSERT_NE(again, nullptr);
    const chart::Chart& a = *again->PESGraph1;
    ASSERT_EQ(a.model().points(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(a.model().xData(0, i), c.model().xData(0, i), 0.5 / 86400) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.model().yData(k, i), c.model().yData(k, i), 0.051) << i << " " << k;
    }
}

// A table longer than a chart can hold is charted up to the chart's most points, and the user
// is told how many rows are left out: never cut without a word.
TEST_F(FileCommandsTest, OutputToGraphSaysWhatAChartCannotHold) {
    TfrmGraph* g = newGraph(40, 40);
    answerFile(path("long.csv"));
    answerRange(true);
    files().SaveChart(*g->PESGraph1);
    answerChoice(1);
    answerFile(path("long.csv"));
    files().Open1Click();
    TfrmList* list = lastList();
    ASSERT_NE(list, nullptr);
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));

    // A limit below the 40 rows makes the chart stop at 25 points and the message report the 15
    // rows left out.
    t.main->dataLogger().chartPointLimit = 25; // a chart's most points, made small
    const size_t shown = t.dialogs.messages.size();
    t.main->dataLogger().btnOutputToGraphClick();
    ASSERT_EQ(t.dialogs.messages.size(), shown + 1);
    EXPECT_EQ(t.dialogs.lastMessage(), "The table has 40 rows, more than the 25 points a chart "
                                       "holds: the chart shows rows 1 to 25 and leaves out the "
                                       "last 15.");
    auto* chartOfTable =
        qobject_cast<TfrmGraph*>(t.main->mdiArea()->subWindowList().last()->widget());
    ASSERT_NE(chartOfTable, nullptr);
    const chart::Chart& a = *chartOfTable->PESGraph1;
    const chart::Chart& c = *g->PESGraph1;
    // The 25 points are the first 25 rows, and the time axis's manual maximum below is row 25's
    // time (index 24), not the table's last row.
    ASSERT_EQ(a.model().points(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(a.model().xData(0, i), c.model().xData(0, i), 0.5 / 86400) << i;
    // The time axis ends at the last row charted.
    EXPECT_NEAR(a.manualMaxX(), c.model().xData(0, 24), 0.5 / 86400);
}

TEST_F(FileCommandsTest, ListTextSeparatorByNameAndRoundTrip) {
    const QString txt = path("in.txt");
    // Two rows of seven tab-separated pieces, the last three empty; when read back, each row gets
    // its number first, giving eight cells.
    ASSERT_TRUE(
        writeBytes(txt, "D\tT\t400.0\t50.0\t25.0\t\t\t\r\nD2\tT2\t401.0\t51.0\t26.0\t\t\t\r\n"));
    answerChoice(1);
    answerFile(txt);
    files().Open1Click();
    TfrmList* list = lastList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model().rowCount(), 2);
    const QStringList row1 = {"1", "D", "T", "400.0", "50.0", "25.0", "", ""};
    for (int col = 0; col < 8; ++col)
        EXPECT_EQ(list->model().cell(1, col), row1[col]);

    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    // The separator follows the name: .CSV writes commas, and any other name, even .xyz, writes
    // tabs. The dialog's default suffix and filters stay those for lists.
    for (const auto& [name, sep] : {std::pair{"data.CSV", ','}, std::pair{"data.xyz", '\t'}}) {
        answerFile(path(name));
        answerRange(true);
        files().Save1Click();
        const QString s(sep);
        EXPECT_EQ(
            lines(path(name)),
            QStringList({"D" + s + "T" + s + "400.0" + s + "50.0" + s + "25.0" + s + s + s,
                         "D2" + s + "T2" + s + "401.0" + s + "51.0" + s + "26.0" + s + s + s}))
            << name;
        EXPECT_EQ(t.dialogs.fileRequests.back().defaultSuffix, QStringLiteral("TXT"));
        EXPECT_EQ(t.dialogs.fileRequests.back().filters,
                  TextLines::dialogFilters(TextLines::listSaveFilter(false)));
    }
    // Written as .txt and read back: the same cells.
    answerFile(path("again.txt"));
    answerRange(true);
    files().Save1Click();
    // ReadListText takes the extension separately and opens a list window straight from the file,
    // with no choice or file dialog.
    TfrmList* again = files().ReadListText(path("again.txt"), ".txt");
    ASSERT_NE(again, nullptr);
    for (int col = 0; col < 8; ++col)
        EXPECT_EQ(again->model().cell(1, col), row1[col]);
}

TEST_F(FileCommandsTest, OddTextFiles) {
    // A CSV file whose first line has no comma opens an empty list window.
    ASSERT_TRUE(writeBytes(path("nocomma.csv"), "just text\r\n1,2,3\r\n"));
    // A CSV whose first line has no comma gives a list holding only the grid's empty row.
    TfrmList* empty = files().ReadListText(path("nocomma.csv"), ".csv");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->model().cell(1, 1), QString());
    EXPECT_EQ(empty->model().rowCount(), 1); // the grid's one empty row
    // Truncated in mid-line: the part present is read.
    ASSERT_TRUE(writeBytes(path("cut.txt"), "a\tb\r\nc\td\te"));
    // A last line with no CRLF is still read, so row 2 holds c, d and e.
    TfrmList* cut = files().ReadListText(path("cut.txt"), ".txt");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->model().rowCount(), 2);
    EXPECT_EQ(cut->model().cell(2, 3), QStringLiteral("e"));
    // Binary garbage with a NUL and stray bytes: no crash, rows up to the first line without tab.
    const QByteArray junk = literalBytes("x\ty\r\n\x00\x01\xff\xfe\t\x80\n\x9f");
    ASSERT_TRUE(writeBytes(path("junk.txt"), junk));
    // Stray bytes and a NUL do not crash the reader; the list ends up with two rows.
    TfrmList* j = files().ReadListText(path("junk.txt"), ".txt");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->model().rowCount(), 2);
    // A file that cannot be opened: no window.
    const int windows = t.main->mdiArea()->subWindowList().size();
    // A missing file returns null and adds no window.
    EXPECT_EQ(files().ReadListText(path("missing.txt"), ".txt"), nullptr);
    EXPECT_EQ(t.main->mdiArea()->subWindowList().size(), windows);
}

// Another logger's table (a phone app's export, newest first, in Fahrenheit) opens through
// File > Open as a chart and goes into the archive; its unreadable row is told by its line.
// A table of this program's still opens as a list, and one with a header but no readable row
// opens nothing and says why.
TEST_F(FileCommandsTest, AnotherLoggersTableOpensAsAChart) {
    const QString phone = path("phone.csv");
    // The rows are newest first, the first data row has quoted values, and the second holds 31/02,
    // which is no date, making that row the unreadable one.
    ASSERT_TRUE(writeBytes(phone, "Time(dd/mm/yyyy),Carbon dioxide(ppm),Temperature(\xC2\xB0"
                                  "F),Humidity(%)\r\n"
                                  "\"14/03/2026 09:31:53\",\"640\",\"70.9\",\"46\"\r\n"
                                  "31/02/2026 09:29:53,613,70.7,45\r\n"
                                  "14/03/2026 09:26:53,612,70.7,45\r\n"));
    const int lists = t.main->mdiArea()->subWindowList().size() - graphWindows();
    const int graphs = graphWindows();
    answerChoice(1);
    answerFile(phone);
    files().Open1Click();
    // The table opens as a chart, and no list window is added.
    ASSERT_EQ(graphWindows(), graphs + 1);
    EXPECT_EQ(t.main->mdiArea()->subWindowList().size() - graphWindows(), lists);
    auto* g = qobject_cast<TfrmGraph*>(t.main->activeChild());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), phone);
    const chart::Chart& c = *g->PESGraph1;
    ASSERT_EQ(c.model().points(), 2);
    // Rows are sorted oldest first: 09:26:53 with 612 becomes point 0, and 09:31:53 with 640, 300
    // seconds later, becomes point 1.
    const double first = DateTimeText::toDays(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)));
    EXPECT_NEAR(c.model().xData(0, 0), first, 0.5 / 86400);
    EXPECT_NEAR(c.model().xData(0, 1), first + 300.0 / 86400, 0.5 / 86400);
    EXPECT_FLOAT_EQ(c.model().yData(0, 0), 612.0f);
    EXPECT_FLOAT_EQ(c.model().yData(0, 1), 640.0f);
    EXPECT_FLOAT_EQ(c.model().yData(1, 1), 46.0f);
    EXPECT_NEAR(c.model().yData(2, 1), 70.9f, 0.02f); // in the table's unit
    EXPECT_EQ(t.dialogs.lastMessage(),
              phone + ": 1 of its 3 rows could not be read and are left out (the first at "
                      "line 3).");
    ArchiveFeeder& feeder = t.main->archiveFeeder();
    // waitIdle waits for the archive import to finish before its outcome is read.
    feeder.waitIdle();
    EXPECT_EQ(feeder.lastOutcome().kind, archive::ImportKind::Table);
    EXPECT_EQ(feeder.lastOutcome().counts.added, 2) << feeder.lastText().toStdString();
    EXPECT_EQ(feeder.lastOutcome().table.unreadable, 1);

    // A chart's most points, made small: the rest is told, never cut without a word.
    files().chartPointLimit = 1;
    answerChoice(1);
    answerFile(phone);
    files().Open1Click();
    ASSERT_EQ(graphWindows(), graphs + 2);
    // With a limit of 1, only the oldest of the two readings is charted and the message reports
    // the other.
    EXPECT_EQ(qobject_cast<TfrmGraph*>(t.main->activeChild())->PESGraph1->model().points(), 1);
    EXPECT_TRUE(t.dialogs.lastMessage().endsWith(
        "It holds 2 readings, more than the 1 points a chart holds: the chart shows the first 1 "
        "and leaves out the last 1."))
        << t.dialogs.lastMessage().toStdString();
    // The limit is put back to chart::MaxPoints so the opens below are not cut.
    files().chartPointLimit = chart::MaxPoints;

    // A header and no row to read: nothing opens, and the message says why.
    const QString empty = path("empty.txt");
    // The one data row has neither a time nor a number, so no reading is left to chart.
    ASSERT_TRUE(writeBytes(empty, "Time\tCO2 (ppm)\r\nyesterday\tlots\r\n"));
    const int windows = t.main->mdiArea()->subWindowList().size();
    answerChoice(1);
    answerFile(empty);
    files().Open1Click();
    EXPECT_EQ(t.main->mdiArea()->subWindowList().size(), windows);
    EXPECT_EQ(t.dialogs.lastMessage(),
              empty + " holds no readings to chart: 1 of its 1 rows could not be read and are "
                      "left out (the first at line 2).");

    // This program's own tables open as list windows as before, also one that reads nothing.
    ASSERT_TRUE(writeBytes(path("nocomma.csv"), "just text\r\n1,2,3\r\n"));
    ASSERT_TRUE(writeBytes(path("own.csv"), "14/03/2026,09:26:53,612.0,45.0,21.5\r\n"));
    // Tables in this program's own form still open as list windows and become active, even one
    // where nothing is read.
    for (const char* name : {"nocomma.csv", "own.csv"}) {
        answerChoice(1);
        answerFile(path(name));
        files().Open1Click();
        TfrmList* list = lastList();
        ASSERT_NE(list, nullptr) << name;
        EXPECT_EQ(list->windowTitle(), path(name));
        EXPECT_EQ(t.main->activeChild(), list) << name;
    }
    EXPECT_EQ(lastList()->model().cell(1, 3), QStringLiteral("612.0"));
}

// The order of day and month of another logger's table: told when its dates decided it,
// asked when they cannot tell (the answer goes into the archive with the readings), and a
// table left closed when the user would not say.
TEST_F(FileCommandsTest, TheOrderOfDayAndMonthIsToldOrAsked) {
    ArchiveFeeder& feeder = t.main->archiveFeeder();
    const QString june = path("june.csv");
    // 13/06 can only be day first, so the order is settled without asking and reported in a
    // message.
    ASSERT_TRUE(writeBytes(june, "Time,CO2\r\n12/06/2026 10:00,600\r\n13/06/2026 10:00,601\r\n"));
    TfrmGraph* told = files().openReadingsTable(june);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(t.dialogs.lastMessage(),
              june + ": Dates read as day/month/year (\"13/06/2026\" reads only that way).");
    EXPECT_NEAR(told->PESGraph1->model().xData(0, 0),
                DateTimeText::toDays(QDateTime(QDate(2026, 6, 12), QTime(10, 0))), 0.5 / 86400);
    feeder.waitIdle();
    EXPECT_EQ(feeder.lastOutcome().counts.added, 2) << feeder.lastText().toStdString();

    const struct {
        QMessageBox::StandardButton answer;
        QDate first; // invalid: nothing opens
    } cases[] = {{QMessageBox::Cancel, QDate()},
                 {QMessageBox::No, QDate(2026, 5, 6)},
                 {QMessageBox::Yes, QDate(2026, 6, 5)}};
    // Both 05/06 dates read either way and stay in order either way, so the user is asked. The
    // first date is then 6 May after No and 5 June after Yes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each its own bytes: the same bytes again would be in the archive already.
        const QString oneDay = path(QStringLiteral("oneday-%1.csv").arg(c.answer));
        // The last value is the answer's number, which gives each case different bytes.
        ASSERT_TRUE(writeBytes(oneDay, "Time,CO2\r\n05/06/2026 10:00,600\r\n05/06/2026 10:10," +
                                           QByteArray::number(c.answer) + "\r\n"));
        const size_t shown = t.dialogs.messages.size();
        const QString archived = feeder.lastOutcome().name;
        t.dialogs.messageAnswers.push_back(c.answer);
        TfrmGraph* g = files().openReadingsTable(oneDay);
        ASSERT_GT(t.dialogs.messages.size(), shown);
        const ShownMessage& question = t.dialogs.messages[shown];
        EXPECT_EQ(question.text,
                  oneDay + ": cannot tell whether its dates are day/month/year or month/day/year "
                           "(every one of its dates reads both ways, and in sequence either "
                           "way).\n\nAre its dates day/month/year? Yes: day/month/year. No: "
                           "month/day/year. Cancel: leave it closed.");
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        feeder.waitIdle();
        // Cancel opens nothing, says nothing more and sends nothing to the archive.
        if (!c.first.isValid()) {
            EXPECT_EQ(g, nullptr);
            EXPECT_EQ(t.dialogs.messages.size(), shown + 1); // nothing more said
            EXPECT_EQ(feeder.lastOutcome().name, archived);  // nothing went to the archive
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->PESGraph1->model().xData(0, 0),
                    DateTimeText::toDays(QDateTime(c.first, QTime(10, 0))), 0.5 / 86400);
        ASSERT_TRUE(feeder.lastOutcome().ok()) << feeder.lastText().toStdString();
        EXPECT_EQ(feeder.lastOutcome().table.samples, 2);
        // The archive records that the date order came from the user.
        EXPECT_TRUE(feeder.lastOutcome().table.dates.endsWith("(as told)"));
    }
}

// The same through the program's own dialogs: the open choice, the file dialog and the message
// that tells the unreadable row.
TEST(RealFileOpen, AnotherLoggersTableThroughTheRealDialogs) {
    NoMeter meter;
    WidgetDialogService realDialogs;
    // With WidgetDialogService the program's own dialogs appear, and ModalDriver answers them in
    // the order its steps were queued.
    TestMain t{meter, realDialogs, true};
    t.main->state().dataFolder = t.dir.path() + QLatin1Char('/');
    const QString phone = t.dir.filePath(QStringLiteral("phone.csv"));
    ASSERT_TRUE(writeBytes(phone, "Time(DD/MM/YYYY H:mm:ss),CO2(ppm),Humidity(%)\n"
                                  "14/03/2026 9:26:53,612,45\n"
                                  "14/03/2026 9:27:53,-,45\n"
                                  "14/03/2026 9:28:53,six hundred,45\n"));
    ModalDriver driver;
    driver.then([](QWidget& w) {
        auto* choice = qobject_cast<TfrmOpenSave*>(&w);
        ASSERT_NE(choice, nullptr);
        choice->btnOpenSingleSet->click();
    });
    driver.then([&](QWidget& w) {
        ASSERT_NE(qobject_cast<QFileDialog*>(&w), nullptr);
        // The path is typed into the dialog's file name field and Return accepts it, as a user
        // would.
        auto* name = w.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(phone);
        QTest::keyClick(name, Qt::Key_Return);
    });
    driver.answer(QMessageBox::Ok);
    t.main->Open1->trigger();
    ASSERT_TRUE(driver.waitAllDone());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
    EXPECT_EQ(driver.messages,
              QStringList(phone + ": 1 of its 3 rows could not be read and are left out (the "
                                  "first at line 4)."));
    auto* g = qobject_cast<TfrmGraph*>(t.main->activeChild());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), phone);
    ASSERT_EQ(g->PESGraph1->model().points(), 2);
    EXPECT_FLOAT_EQ(g->PESGraph1->model().yData(0, 1), 99999.0f); // no reading: not drawn
}

TEST_F(FileCommandsTest, CancelStopsTheLoops) {
    // A chart big enough to take many progress steps.
    TfrmGraph* g = newGraph(20000, 20000);
    // A file with old contents sits at the target name, to show that a cancelled save leaves it
    // alone.
    ASSERT_TRUE(writeBytes(path("keep.csv"), "old contents"));
    int steps = 0;
    // onProgress runs at each progress step with the progress window, and clicking BitBtn2 there
    // acts as the user's Cancel.
    files().onProgress = [&](TfrmScope& scope) {
        EXPECT_EQ(scope.windowTitle(), QStringLiteral("Saving Progress"));
        EXPECT_EQ(scope.SText1->text(), QStringLiteral("saving....."));
        if (++steps == 2) scope.BitBtn2->click();
    };
    answerFile(path("keep.csv"));
    answerRange(true);
    files().SaveChart(*g->PESGraph1);
    // Cancel on the second step stops the loop at once, and keep.csv still holds its old contents.
    EXPECT_EQ(steps, 2); // no step after the Cancel
    EXPECT_EQ(readBytes(path("keep.csv")), QByteArray("old contents"));

    // Reading: the rows read before Cancel stay.
    files().onProgress = {};
    answerFile(path("big.txt"));
    answerRange(true);
    // A full 20000-line text file, read back in the steps below.
    files().SaveChart(*g->PESGraph1);
    ASSERT_EQ(lines(path("big.txt")).size(), 20000);
    steps = 0;
    files().onProgress = [&](TfrmScope& scope) {
        EXPECT_EQ(scope.windowTitle(), QStringLiteral("Open Progress"));
        ++steps;
        scope.BitBtn2->click();
    };
    // Cancel on the first read step keeps the rows already read: more than none and fewer than
    // all.
    TfrmList* list = files().ReadListText(path("big.txt"), ".txt");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(steps, 1);
    EXPECT_GT(list->model().rowCount(), 0);
    EXPECT_LT(list->model().rowCount(), 20000);

    // The list window goes away while it is being filled: reading stops, nothing breaks.
    files().onProgress = [&](TfrmScope&) {
        // Deleting the frame destroys the list window mid-read, and ReadListText then returns null
        // rather than the deleted window.
        if (TfrmList* l = lastList()) delete l->parentWidget();
    };
    EXPECT_EQ(files().ReadListText(path("big.txt"), ".txt"), nullptr);

    // The list window goes away while it is being saved: the save stops, the old file stays.
    files().onProgress = {};
    TfrmList* full = files().ReadListText(path("big.txt"), ".txt");
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->model().rowCount(), 20000);
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(full->parentWidget()));
    // QPointer becomes null once the list is deleted, so the callback deletes it only once and the
    // test can see it is gone.
    QPointer<TfrmList> saving(full);
    files().onProgress = [&](TfrmScope&) {
        if (saving) delete saving->parentWidget();
    };
    answerFile(path("keep.csv"));
    answerRange(true);
    files().Save1Click();
    EXPECT_TRUE(saving.isNull());
    // A save whose window is gone stops, and the old file stays as it was.
    EXPECT_EQ(readBytes(path("keep.csv")), QByteArray("old contents"));
    files().onProgress = {};
}

TEST_F(FileCommandsTest, OpenChoiceTextsAndFilters) {
    QStringList texts;
    answerChoice(1, &texts);
    // The open dialog gets no file answer and is cancelled, but its request still records the
    // filters and the folder.
    files().Open1Click(); // the open dialog is cancelled
    EXPECT_EQ(texts, QStringList({"Open File", "Open a data set collection file(*.732)",
                                  "Open single data file(*.TXT,*.CSV,*.GHF)"}));
    ASSERT_FALSE(t.dialogs.fileRequests.empty());
    EXPECT_EQ(t.dialogs.fileRequests.back().filters,
              TextLines::dialogFilters(TextLines::chartFilter(false)));
    EXPECT_EQ(t.dialogs.fileRequests.back().folder, t.main->state().dataFolder);
}

// Runs under a comma-decimal system locale (a second registration of this program).
TEST_F(FileCommandsTest, CommaDecimalLocale) {
    // Skipped unless the system uses a decimal comma, as reported by FileCommands::commaDecimal.
    if (!FileCommands::commaDecimal()) GTEST_SKIP() << "the system locale has no decimal comma";
    QStringList texts;
    answerChoice(1, &texts);
    files().Open1Click();
    EXPECT_EQ(texts.value(2), QStringLiteral("Open single data flle(*.TXT,*.GHF)"));
    const QStringList noCsv = {"Graph file(*.ghf,only for Q7320) (*.GHF)",
                               "TXT file(*.txt,data seperated by tab) (*.TXT)"};
    EXPECT_EQ(t.dialogs.fileRequests.back().filters, noCsv);

    TfrmGraph* g = newGraph(3, 3);
    g->PESGraph1->model().setSample(0, T0, 812.0f, 45.5f, -0.5f);
    // With no file answer the save is cancelled, but the filters offered are recorded, with CSV
    // again left out.
    files().SaveChart(*g->PESGraph1);
    EXPECT_EQ(t.dialogs.fileRequests.back().filters, noCsv);
    answerFile(path("comma.txt"));
    answerRange(false, "1", "1");
    files().SaveChart(*g->PESGraph1);
    // section from the third tab-separated field on keeps the three values, written with decimal
    // commas: 812,0, 45,5 and -0,5.
    EXPECT_EQ(lines(path("comma.txt")).value(0).section('\t', 2),
              QStringLiteral("812,0\t45,5\t-0,5"));

    ASSERT_TRUE(writeBytes(path("l.txt"), "a\tb\r\n"));
    TfrmList* list = files().ReadListText(path("l.txt"), ".txt");
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    // A list window's save offers its own single TXT filter.
    files().Save1Click();
    EXPECT_EQ(t.dialogs.fileRequests.back().filters,
              QStringList({" TXT file(*.txt,data seperated by tab)  (*.TXT)"}));
}

// --- Collection files ----------------------------------------------------------------------------

TEST_F(FileCommandsTest, CollectionSaveCopiesTheTempFile) {
    // A window with the DataLogger caption makes Save show the collection choice.
    newGraph(10, 5, TfrmGraph::DataLoggerCaption);
    // No temp file: nothing written, the user is told, and the data sets stay unsaved.
    t.main->state().DataLoggerUnsaved = true;
    answerChoice(0);
    answerFile(path("none.732"));
    files().Save1Click();
    EXPECT_FALSE(QFile::exists(path("none.732")));
    EXPECT_EQ(t.dialogs.lastMessage(),
              QDir::toNativeSeparators(path("none.732")) +
                  " was not saved: there is no downloaded data to copy from " +
                  QDir::toNativeSeparators(t.main->state().dataFolder + "temp/DataSetsTemp.tmp") +
                  ".");
    // The unsaved mark, set by hand before the save, stays set when there is nothing to copy.
    EXPECT_TRUE(t.main->state().DataLoggerUnsaved);
    const FileDialogRequest& req = t.dialogs.fileRequests.back();
    EXPECT_EQ(req.filters, QStringList({"Data Set Collection file(*.732,only for Q7320) (*.732)"}));
    EXPECT_EQ(req.defaultSuffix, QStringLiteral("732")); // a bare name becomes NAME.732

    // A temp file left by an earlier run is what gets saved.
    const QString& data = t.main->state().dataFolder;
    // 4096 bytes, all 0xA5, written as a temp file left by an earlier run; the path check next
    // shows that DataLogger looks in the same place.
    MemoryImage image(4096, 0xA5);
    ASSERT_TRUE(CollectionFile::writeTemp(data, image).ok());
    EXPECT_EQ(CollectionFile::tempFilePath(data), DataLogger::tempFilePath(data));
    t.main->state().DataLoggerUnsaved = true;
    answerChoice(0);
    answerFile(path("sets.732"));
    files().Save1Click();
    // The collection is a byte-for-byte copy of the temp file, and saving it clears the unsaved
    // mark.
    EXPECT_EQ(readBytes(path("sets.732")), QByteArray(4096, '\xA5'));
    EXPECT_FALSE(t.main->state().DataLoggerUnsaved);
}
