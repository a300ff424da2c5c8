// Tables in a locale whose short date has a two-digit year (run under de_DE: "dd.MM.yy"): the
// meter's years are 2000..2099, in "Output Tabular to graph" as everywhere a table is read.
#include "TestFiles.h"
#include "TestMain.h"
#include "core/DateTimeText.h"
#include "link/virtual/VirtualMeter.h"
#include "logger/TableToGraph.h"
#include "ui/files/FileCommands.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/logger/DataLogger.h"
#include "ui/logger/Ulist.h"

#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

namespace {
// Only a format with "yy" and no "yyyy" counts: "dd.MM.yy" gives true, "dd.MM.yyyy" gives false.
bool twoDigitYears() {
    const QString f = DateTimeText::dateFormat();
    return f.contains(QLatin1String("yy")) && !f.contains(QLatin1String("yyyy"));
}

// Turns a day count back into a date through DateTimeText and returns its calendar year.
int yearOf(double days) {
    return DateTimeText::fromDays(days).date().year();
}

// The cases cover both ends of the range ("00" and "99") and both sides of 49/50. Any century
// break inside 00..99 would make one of them fail. 29.02.00 also needs 2000, a leap year.
const struct {
    const char* date;
    int year;
} Cases[] = {
    {"29.02.00", 2000}, // a leap day that 1900 did not have
    {"14.03.00", 2000}, {"14.03.26", 2026}, {"14.03.49", 2049},
    {"14.03.50", 2050}, {"14.03.96", 2096}, {"31.12.99", 2099},
};
} // namespace

// Each date is read with a fixed 09:00:00 time. Every case must give a value before its year is
// checked.
TEST(TwoDigitYears, AreReadInTheMetersCentury) {
    if (!twoDigitYears()) GTEST_SKIP() << "the locale's short date has a four-digit year";
    TableToGraph::CellReader reader;
    for (const auto& c : Cases) {
        const std::optional<double> t = reader.time(c.date, "09:00:00");
        ASSERT_TRUE(t) << c.date;
        EXPECT_EQ(yearOf(*t), c.year) << c.date;
    }
}

// The table is tab-separated, with "\r\n" line ends and decimal commas. It is opened as a list
// window and made the active child, so Output to graph acts on it.
TEST(TwoDigitYears, OutputTabularToGraphChartsThemInTheMetersCentury) {
    if (!twoDigitYears()) GTEST_SKIP() << "the locale's short date has a four-digit year";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("table.txt"));
    QByteArray table;
    for (const auto& c : Cases)
        table += QByteArray(c.date) + "\t09:00:00\t401,0\t50,0\t20,0\t\r\n";
    ASSERT_TRUE(writeBytes(file, table));

    VirtualMeter meter;
    TestMain t(meter);
    TfrmList* list = t.main->fileCommands().ReadListText(file, QStringLiteral(".txt"));
    ASSERT_NE(list, nullptr);
    // The list widget's parent is its MDI frame. Activating that frame is what makes
    // btnOutputToGraphClick pick this table.
    t.main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(list->parentWidget()));
    t.main->dataLogger().btnOutputToGraphClick();
    // Any message shown means the output was refused or a row was rejected.
    EXPECT_TRUE(t.dialogs.messages.empty()) << t.dialogs.lastMessage().toStdString();
    TfrmGraph* graph = t.newestChild<TfrmGraph>();
    ASSERT_NE(graph, nullptr);
    const chart::Chart& chart = *graph->PESGraph1;
    // One point per table row, in table order, so index i of the chart matches Cases[i].
    ASSERT_EQ(chart.model().points(), int(std::size(Cases)));
    for (int i = 0; i < chart.model().points(); ++i)
        EXPECT_EQ(yearOf(chart.model().xData(0, i)), Cases[i].year) << Cases[i].date;
}
