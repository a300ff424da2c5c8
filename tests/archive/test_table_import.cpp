// Tables of other loggers and of phone apps of CO2 monitors, and this program's own: a corpus
// of their variants read whole (header names and orders, delimiters, decimal commas, quoted
// numbers, day or month first, AM/PM, Fahrenheit, Unix time, UTF-16, newest first, the nights
// of the clock changes), and rows that cannot be read told by their line numbers.
#include "ArchiveFixture.h"
#include "TestFiles.h"

#include "archive/TableChart.h"
#include "archive/TableImport.h"
#include "archive/WallClock.h"

#include <QDir>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <charconv>
#include <random>
#include <string>

using namespace archive_test;
using archive::Sample;

namespace {

// The outcome of one readTable call: what the read reported of the table, every sample it handed
// over in order, and whether it succeeded.
struct Read {
    archive::TableRead table;
    std::vector<Sample> samples;
    bool ok = false;
};

// Reads table bytes as if imported in Berlin time. The callback appends each block and returns
// true, so samples ends up holding every row passed back, in the order received. The fixture
// helper that loads a file is also named readBytes, so the tests call it as ::readBytes to reach
// it from inside this namespace.
Read readBytes(const QByteArray& bytes, const archive::TableOptions& options = {}) {
    // Local moments in the tables are turned into UTC through this zone. The expected UTC times
    // below depend on it: 09:26:53 local in March is 08:26:53Z.
    archive::ZoneClock zone(berlin());
    Read r;
    r.ok = archive::readTable(
        std::string_view(bytes.constData(), size_t(bytes.size())), zone, options,
        [&](std::span<const Sample> s) {
            r.samples.insert(r.samples.end(), s.begin(), s.end());
            return true;
        },
        &r.table);
    return r;
}

// The prefix and "/" are joined at compile time, so Q7320_TABLES must expand to a string literal.
QString fixture(const char* name) {
    return QStringLiteral(Q7320_TABLES "/") + QString::fromLatin1(name);
}

// Far outside any ppm, tenths of %RH or hundredths of a degree, so it cannot be mistaken for a
// real value. A case holding it checks the row's missing flag instead of the value.
constexpr int None = -1000000; // a value the row does not have

// The expected facts about one corpus file: how many rows it has, and the values, unit flag and
// spacing of its first row.
struct CorpusCase {
    const char* file;
    int rows;
    const char* first; // the first row's moment
    int co2, rh, temp; // ppm, tenths of %RH, hundredths of a degree Celsius
    bool fahrenheit;
    // The gap in UTC milliseconds from each row to the next. It is negative for a newest-first
    // table: -60000 means each row is a minute earlier than the one before it.
    int64_t spacingMs; // between rows, when they are regular (0: not checked)
};

// The two clock-change files require a regular 600000 ms gap in UTC across the switch. The autumn
// one starts at 23:40Z, which is 01:40 summer time, and its 16 rows run to 02:10Z, through the
// local hour that repeats.
const CorpusCase Corpus[] = {
    {"app-ddmmyyyy.csv", 3, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"app-mmddyyyy-fahrenheit.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, true, 300000},
    {"app-quoted-decimal-comma.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"semicolon-decimal-comma.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"shuffled-columns-utc.tsv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"am-pm-fahrenheit.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, true, 0},
    {"bom-crlf-newest-first.csv", 3, "2026-03-14T08:28:53Z", 618, 460, 2160, false, -60000},
    {"unix-seconds.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"two-digit-year.csv", 1, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 0},
    {"date-and-time-columns.csv", 2, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"co2-only.csv", 2, "2026-03-14T08:26:53Z", 612, None, None, false, 60000},
    {"title-lines.csv", 1, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 0},
    {"own-iso-table.txt", 3, "2026-03-14T08:26:53Z", 612, 450, 2150, false, 60000},
    {"dst-autumn-phone.csv", 16, "2026-10-24T23:40:00Z", 600, 450, 2100, false, 600000},
    {"dst-spring-phone.csv", 4, "2026-03-29T00:40:00Z", 600, 450, 2100, false, 600000},
};

// Each ASSERT inside the loop ends the whole test at the first file that fails, so later files are
// not checked after that.
TEST(TableImport, EveryVariantOfTheCorpusIsReadWhole) {
    for (const CorpusCase& c : Corpus) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = ::readBytes(fixture(c.file));
        ASSERT_FALSE(bytes.isEmpty());
        const Read r = readBytes(bytes);
        ASSERT_TRUE(r.ok) << r.table.problem.toStdString();
        EXPECT_EQ(r.table.unreadable, 0) << r.table.layout.toStdString();
        EXPECT_EQ(r.table.rows, c.rows);
        // This size check must be an ASSERT so that front() is never called on an empty vector.
        ASSERT_EQ(r.samples.size(), size_t(c.rows));
        const Sample& s = r.samples.front();
        EXPECT_EQ(s.t, utc(c.first));
        EXPECT_EQ(s.co2, c.co2);
        // A row without humidity or temperature is checked by its missing flag, because its stored
        // value is not meaningful.
        if (c.rh == None)
            EXPECT_TRUE(s.flags & archive::RhMissing);
        else
            EXPECT_EQ(s.rh, c.rh);
        if (c.temp == None)
            EXPECT_TRUE(s.flags & archive::TempMissing);
        else
            EXPECT_EQ(s.temp, c.temp);
        EXPECT_EQ(bool(s.flags & archive::ShownFahrenheit), c.fahrenheit);
        // A spacing of 0 stops the loop before it starts. Otherwise each pair of neighbouring rows
        // must differ by exactly spacingMs.
        for (size_t i = 1; c.spacingMs != 0 && i < r.samples.size(); ++i)
            EXPECT_EQ(r.samples[i].t - r.samples[i - 1].t, c.spacingMs) << "row " << i;
    }
}

// All corpus files go into one archive, one after another. Each must still add all of its rows, so
// none of its rows may be taken as already present from an earlier file.
TEST(TableImport, TheCorpusGoesIntoTheArchiveWhole) {
    QTemporaryDir dir;
    auto opened = archive::Archive::open(dir.filePath("archive.sqlite"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db, berlin());
    for (const CorpusCase& c : Corpus) {
        SCOPED_TRACE(c.file);
        const archive::ImportOutcome o = feed.importFile(fixture(c.file), {});
        ASSERT_TRUE(o.ok()) << o.summary().toStdString();
        EXPECT_EQ(o.counts.added, c.rows) << o.summary().toStdString();
        EXPECT_EQ(o.table.unreadable, 0);
    }
}

// In this program's own table the flags are read back as written: the second row is only over
// range in CO2, and the third carries three marks together.
TEST(TableImport, MarksAndValuesOfThisProgramsOwnTable) {
    const Read r = readBytes(::readBytes(fixture("own-iso-table.txt")));
    ASSERT_EQ(r.samples.size(), 3u);
    EXPECT_EQ(r.samples[1].flags, archive::Co2Over);
    EXPECT_EQ(r.samples[2].flags, archive::Co2Missing | archive::RhOver | archive::TempUnder);
    // The afternoon row of the AM/PM table.
    const Read pm = readBytes(::readBytes(fixture("am-pm-fahrenheit.csv")));
    ASSERT_EQ(pm.samples.size(), 2u);
    EXPECT_EQ(pm.samples[1].t, utc("2026-03-14T12:05:00Z"));
    // (71.6 - 32) × 5 / 9 = 22.0 °C, stored as 2200 hundredths.
    EXPECT_EQ(pm.samples[1].temp, 2200); // 71.6 F
    // Quoted numbers are numbers, with their decimal comma.
    const Read quoted = readBytes(::readBytes(fixture("app-quoted-decimal-comma.csv")));
    ASSERT_EQ(quoted.samples.size(), 2u);
    EXPECT_EQ(quoted.samples[1].co2, 1204);
    EXPECT_EQ(quoted.samples[1].rh, 452);
}

// The same text as app-ddmmyyyy.csv, re-encoded as UTF-16 with a byte order mark in each byte
// order. It must give the same three rows and first moment as the UTF-8 file.
TEST(TableImport, Utf16WithItsByteOrderMark) {
    const QString text = QString::fromUtf8(::readBytes(fixture("app-ddmmyyyy.csv")));
    for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        QStringEncoder encode(encoding, QStringEncoder::Flag::WriteBom);
        const Read r = readBytes(encode(text));
        EXPECT_EQ(r.samples.size(), 3u);
        EXPECT_EQ(r.table.unreadable, 0);
        ASSERT_FALSE(r.samples.empty());
        EXPECT_EQ(r.samples[0].t, utc("2026-03-14T08:26:53Z"));
    }
}

// The expected counts add up: 7 rows, of which 5 are left out and 2 are read. The unreadable ones
// are listed by their line in the table, not by their row index.
TEST(TableImport, RowsThatCannotBeReadAreCountedByLineNeverGuessed) {
    const Read r = readBytes(::readBytes(fixture("bad-rows.csv")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.table.rows, 7);
    EXPECT_EQ(r.table.unreadable, 5);
    EXPECT_EQ(r.table.unreadableLines, (std::vector<int64_t>{3, 4, 5, 7, 8}));
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.samples[1].co2, 615);
    // The import says so, and remembers the count.
    QTemporaryDir dir;
    auto opened = archive::Archive::open(dir.filePath("archive.sqlite"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db, berlin());
    const archive::ImportOutcome o = feed.importFile(fixture("bad-rows.csv"), {});
    EXPECT_TRUE(o.summary().contains("5 unreadable rows left out (lines 3, 4, 5, 7, 8)"))
        << o.summary().toStdString();
    // imports() yields a result that is dereferenced and then indexed. Its first entry is the
    // import just made, and it records the unreadable count.
    EXPECT_EQ((*db->imports())[0].unreadable, 5);
}

TEST(TableImport, WhatIsNoTableIsToldSo) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("hello world\nthis is a letter\n"),
          QByteArray("name,age\nann,3\n"), QByteArray("\x00\x01\x02\xff\xfe", 5)}) {
        const Read r = readBytes(bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.table.problem.contains("not a table of readings"))
            << r.table.problem.toStdString();
        EXPECT_TRUE(r.samples.empty());
    }
}

// Numbers read as the C library reads them, to the last bit that decides a rounded value:
// plain decimals (read on a fast path) and the other forms alike, with either decimal mark.
TEST(TableImport, ValuesAreReadAsTheCLibraryReadsThem) {
    // A fixed seed, so every run reads the same 2000 rows and a failure can be repeated.
    std::mt19937 random(7320);
    // Builds a random decimal: a whole part from 0 to whole, then places random digits after a
    // point (no point when places is 0).
    const auto decimal = [&](int whole, int places) {
        std::string text = std::to_string(std::uniform_int_distribution<int>(0, whole)(random));
        if (places > 0) {
            text += '.';
            for (int k = 0; k < places; ++k)
                text += char('0' + std::uniform_int_distribution<int>(0, 9)(random));
        }
        return text;
    };
    for (const char mark : {'.', ','}) {
        QByteArray table = mark == '.' ? "time,co2,rh,temp\n" : "time;co2;rh;temp\n";
        std::vector<std::array<std::string, 3>> cells;
        for (int row = 0; row < 2000; ++row) {
            // The number of decimals cycles with the row: 0 to 2 for CO2, 0 to 8 for RH, 0 to 4
            // for temperature. Every 7th temperature is made negative, and every 11th RH gets a
            // leading '+'.
            std::array<std::string, 3> c = {decimal(9999, row % 3), decimal(99, row % 9),
                                            decimal(19, row % 5)};
            if (row % 7 == 0) c[2] = "-" + c[2];
            if (row % 11 == 0) c[1] = "+" + c[1];
            cells.push_back(c);
            std::array<std::string, 3> shown = c;
            for (std::string& x : shown)
                std::replace(x.begin(), x.end(), '.', mark);
            // A table with decimal commas is separated by semicolons, so its commas are never
            // taken as column breaks.
            const char d = mark == '.' ? ',' : ';';
            // The time column is Unix seconds, one minute apart per row.
            table += QByteArray::number(1773480000 + 60 * row) + d + shown[0].c_str() + d +
                     shown[1].c_str() + d + shown[2].c_str() + "\n";
        }
        const Read r = readBytes(table);
        ASSERT_TRUE(r.ok) << r.table.problem.toStdString();
        ASSERT_EQ(r.samples.size(), cells.size()) << mark;
        for (size_t i = 0; i < cells.size(); ++i) {
            // std::from_chars does not accept a leading '+', so it is stripped first. If parsing
            // fails, v stays -1.
            const auto c = [&](int k) {
                std::string_view t = cells[i][size_t(k)];
                if (t.front() == '+') t.remove_prefix(1);
                double v = -1;
                std::from_chars(t.data(), t.data() + t.size(), v);
                return v;
            };
            // The expected integer is the C library's parse of the cell, converted with ppmValue,
            // rhValue or celsiusValue. A conversion that gives nothing becomes -1.
            EXPECT_EQ(r.samples[i].co2, archive::ppmValue(c(0)).value_or(-1)) << cells[i][0];
            EXPECT_EQ(r.samples[i].rh, archive::rhValue(c(1)).value_or(-1)) << cells[i][1];
            EXPECT_EQ(r.samples[i].temp, archive::celsiusValue(c(2)).value_or(-1)) << cells[i][2];
        }
    }
}

// The window charts a table with a header itself; a table of this program's (no header, the
// first line a row) keeps opening as a list.
TEST(TableImport, OnlyTablesWithAHeaderOfReadingsAreOtherLoggers) {
    // Every corpus file except those whose names start with "own-" must be recognised as having a
    // header of readings.
    for (const CorpusCase& c : Corpus) {
        const QByteArray bytes = ::readBytes(fixture(c.file));
        const bool own = QByteArray(c.file).startsWith("own-");
        EXPECT_EQ(archive::hasReadingsHeader(std::string_view(bytes.constData(), bytes.size())),
                  !own)
            << c.file;
    }
    // Detection has to see through UTF-16LE with a byte order mark too, and also past title lines
    // above the header.
    const QString text = QString::fromUtf8(::readBytes(fixture("title-lines.csv")));
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16(text);
    EXPECT_TRUE(archive::hasReadingsHeader(std::string_view(wide.constData(), wide.size())));
    // None of these has a readings header: a data row first, a tab-separated row, prose over
    // numbers, a header of other columns, and empty input.
    for (const char* notOther :
         {"14/03/2026,09:26:53,612.0,45.0,21.5\r\n", "D\tT\t400.0\t50.0\t25.0\t\t\t\r\n",
          "just text\r\n1,2,3\r\n", "name,age\nann,3\n", ""})
        EXPECT_FALSE(archive::hasReadingsHeader(notOther)) << notOther;
}

TEST(TableChart, OldestFirstInTheTablesUnitAndCutAtTheMostPoints) {
    archive::ZoneClock zone(berlin());
    // A value this large is not drawn. A temperature under range is stored as its negative, -Null.
    constexpr float Null = 99999.0f; // a chart's value that is not drawn
    archive::TableChart table;
    const QByteArray newest = ::readBytes(fixture("bom-crlf-newest-first.csv"));
    // The third argument caps the number of charted points. At 100 it leaves all three rows of
    // this table.
    ASSERT_TRUE(archive::readTableChart(std::string_view(newest.constData(), newest.size()), zone,
                                        100, &table));
    ASSERT_EQ(table.x.size(), 3u);
    // 09:26:53 local on 2026-03-14 in days since 1899-12-30, then a minute apart.
    const double first = 46095.0 + (9 * 3600 + 26 * 60 + 53) / 86400.0;
    EXPECT_NEAR(table.x[0], first, 1e-7);
    // Although the file lists the newest row first, x rises: x[0] is the oldest row (612 ppm) and
    // x[2] the newest (618 ppm), 120 s later.
    EXPECT_NEAR(table.x[2] - table.x[0], 120 / 86400.0, 1e-7);
    EXPECT_FLOAT_EQ(table.ppm[0], 612.0f);
    EXPECT_FLOAT_EQ(table.ppm[2], 618.0f);
    EXPECT_FLOAT_EQ(table.rh[2], 46.0f);
    EXPECT_FALSE(table.fahrenheit);

    const QByteArray f = ::readBytes(fixture("app-mmddyyyy-fahrenheit.csv"));
    // With a cap of one point, one of the two rows is kept and one counted in leftOut. The kept
    // row's 21.5 °C is charted in the table's own unit: 21.5 × 9/5 + 32 = 70.7 °F.
    ASSERT_TRUE(
        archive::readTableChart(std::string_view(f.constData(), f.size()), zone, 1, &table));
    EXPECT_TRUE(table.fahrenheit);
    ASSERT_EQ(table.x.size(), 1u);
    EXPECT_EQ(table.leftOut, 1);
    EXPECT_NEAR(table.temp[0], 70.7f, 0.02f);

    // Marks: over range at the logger's over-range value, missing and under range not drawn.
    const QByteArray own = ::readBytes(fixture("own-iso-table.txt"));
    ASSERT_TRUE(
        archive::readTableChart(std::string_view(own.constData(), own.size()), zone, 100, &table));
    ASSERT_EQ(table.x.size(), 3u);
    // The own table's second row is marked CO2 over range and is drawn at the over-range value.
    // The third row's missing CO2 and under-range temperature are not drawn.
    EXPECT_FLOAT_EQ(table.ppm[1], reading::OverRange);
    EXPECT_FLOAT_EQ(table.ppm[2], Null);
    EXPECT_FLOAT_EQ(table.rh[2], Null);
    EXPECT_FLOAT_EQ(table.temp[2], -Null);

    // On failure, the reason is left in table.read.problem.
    EXPECT_FALSE(archive::readTableChart("name,age\nann,3\n", zone, 100, &table));
    EXPECT_TRUE(table.read.problem.contains("not a table of readings"));
}

// The order of day and month comes from the whole table, also when its first 200 rows read
// both ways, or from the header or the user; a table that cannot tell is refused, never read
// in a guessed order.
TEST(TableImport, TheOrderOfDayAndMonthComesFromTheWholeTable) {
    using archive::DateOrder;
    // One table to read, the order the user gave (if any), the expected first and last UTC
    // moments, and the exact text expected in dates, or in problem when the table is refused. A
    // null first means the read must refuse the table.
    const struct {
        const char* what;
        QByteArray table;
        std::optional<DateOrder> told;
        const char* first; // the first row's moment; null: refused
        const char* last;
        const char* dates; // what the read says of the order (or why it refused)
    } cases[] = {
        {"two weeks day first",
         tenMinuteRows(daysOf(6, 1, 14, true)),
         {},
         "2026-05-31T22:00:00Z",
         "2026-06-14T21:50:00Z",
         "dates read as day/month/year (\"13/06/2026\" reads only that way)"},
        {"two weeks month first",
         tenMinuteRows(daysOf(6, 1, 14, false)),
         {},
         "2026-05-31T22:00:00Z",
         "2026-06-14T21:50:00Z",
         "dates read as month/day/year (\"06/13/2026\" reads only that way)"},
        {"twelve days day first, every date both ways",
         tenMinuteRows(daysOf(6, 1, 12, true)),
         {},
         "2026-05-31T22:00:00Z",
         "2026-06-12T21:50:00Z",
         "dates read as day/month/year (only in that order do its dates follow one another day "
         "by day)"},
        {"twelve days month first, this program's own table",
         tenMinuteRows(daysOf(6, 1, 12, false), nullptr),
         {},
         "2026-05-31T22:00:00Z",
         "2026-06-12T21:50:00Z",
         "dates read as month/day/year (only in that order do its dates follow one another day "
         "by day)"},
        {"days of June, then of July",
         tenMinuteRows({{11, 6}, {12, 6}, {1, 7}, {2, 7}}),
         {},
         "2026-06-10T22:00:00Z",
         "2026-07-02T21:50:00Z",
         "dates read as day/month/year (only that order keeps its dates in sequence)"},
        {"one day",
         tenMinuteRows({{5, 6}}),
         {},
         nullptr,
         nullptr,
         "cannot tell whether its dates are day/month/year or month/day/year (every one of its "
         "dates reads both ways, and in sequence either way)"},
        {"one day, told day first", tenMinuteRows({{5, 6}}), DateOrder::DayFirst,
         "2026-06-04T22:00:00Z", "2026-06-05T21:50:00Z", "dates read as day/month/year (as told)"},
        {"one day, told month first", tenMinuteRows({{5, 6}}), DateOrder::MonthFirst,
         "2026-05-05T22:00:00Z", "2026-05-06T21:50:00Z", "dates read as month/day/year (as told)"},
        {"one day, the header says, whatever the user",
         tenMinuteRows({{5, 6}}, "Time(mm/dd/yyyy HH:mm),CO2,RH,Temp"), DateOrder::DayFirst,
         "2026-05-05T22:00:00Z", "2026-05-06T21:50:00Z",
         "dates read as month/day/year (as its header says)"},
        {"dates that read one way each, but not the same way",
         tenMinuteRows({{13, 6}, {6, 14}}),
         {},
         nullptr,
         nullptr,
         "cannot tell whether its dates are day/month/year or month/day/year (some of its dates "
         "read only day first (\"13/06/2026\"), others only month first (\"06/14/2026\"))"},
    };
    // The expected moments are Berlin summer time: local midnight of the first day is 22:00Z the
    // day before. For "one day, told month first", 5/6 reads as 6 May, so the first row is
    // 2026-05-05T22:00:00Z.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive::TableOptions options;
        options.dateOrder = c.told;
        const Read r = readBytes(c.table, options);
        // A refusal must return false, set dateOrderUnknown, give exactly the expected reason, and
        // yield no samples at all.
        if (!c.first) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.table.dateOrderUnknown);
            EXPECT_EQ(r.table.problem.toStdString(), c.dates);
            EXPECT_TRUE(r.samples.empty());
            continue;
        }
        ASSERT_TRUE(r.ok) << r.table.problem.toStdString();
        EXPECT_FALSE(r.table.dateOrderUnknown);
        EXPECT_EQ(r.table.dates.toStdString(), c.dates);
        EXPECT_EQ(r.table.unreadable, 0);
        // With nothing left out, every counted row must have arrived as a sample.
        ASSERT_EQ(int64_t(r.samples.size()), r.table.rows);
        EXPECT_EQ(r.samples.front().t, utc(c.first));
        EXPECT_EQ(r.samples.back().t, utc(c.last));
    }
    // A table with no numeric dates says nothing of an order.
    const Read iso = readBytes(::readBytes(fixture("own-iso-table.txt")));
    ASSERT_TRUE(iso.ok);
    EXPECT_TRUE(iso.table.dates.isEmpty()) << iso.table.dates.toStdString();
    // Per these cases, the letters are matched in either case, and an order that is neither
    // day-first nor month-first gives no value.
    EXPECT_EQ(archive::parseDateOrder("DMY"), DateOrder::DayFirst);
    EXPECT_EQ(archive::parseDateOrder("mdy"), DateOrder::MonthFirst);
    EXPECT_EQ(archive::parseDateOrder("ymd"), std::nullopt);
}

} // namespace

// A number no reading can be (800 %RH, below absolute zero, more CO2 than there is air) leaves
// its row out as unreadable, in degrees Fahrenheit too; one the meter shows as under its range
// stays a mark.
TEST(TableImport, ANumberNoReadingCanBeLeavesItsRowOut) {
    const struct {
        const char* name;
        QByteArray table;
        std::vector<int64_t> unreadable;
        std::vector<uint16_t> kept; // the flags of the rows read
    } cases[] = {
        {"celsius",
         "time,co2,rh,temp\n"
         "2026-03-14T09:00:00Z,600,45,21\n"
         "2026-03-14T09:01:00Z,600,800,21\n"
         "2026-03-14T09:02:00Z,600,45,-573\n"
         "2026-03-14T09:03:00Z,2000000,45,21\n"
         "2026-03-14T09:04:00Z,600,-3,21\n"
         "2026-03-14T09:05:00Z,600,6553.5,21\n"
         "2026-03-14T09:06:00Z,600,100,1e9\n"
         "2026-03-14T09:07:00Z,600,100,-273.15\n"
         "2026-03-14T09:08:00Z,600,45,-25\n",
         {3, 4, 5, 6, 7, 8},
         {0, archive::TempUnder, archive::TempUnder}},
        {"fahrenheit",
         "time,co2,rh,temp (F)\n"
         "2026-03-14T09:00:00Z,600,45,70\n"
         "2026-03-14T09:01:00Z,600,45,-500\n"
         "2026-03-14T09:02:00Z,600,45,-459\n",
         {3},
         {archive::ShownFahrenheit, archive::ShownFahrenheit | archive::TempUnder}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readBytes(c.table);
        ASSERT_TRUE(r.ok) << r.table.problem.toStdString();
        EXPECT_EQ(r.table.unreadableLines, c.unreadable);
        std::vector<uint16_t> flags;
        for (const Sample& s : r.samples)
            flags.push_back(s.flags);
        EXPECT_EQ(flags, c.kept);
    }
}

// A table of which no row can be read adds nothing and is not remembered as imported: the
// same bytes are refused again, never "already archived".
TEST(TableImport, ATableWithNoReadableRowIsRefusedAndNotRemembered) {
    // Every case uses the same archive, so the final check also proves that the earlier case left
    // no import record behind.
    QTemporaryDir dir;
    auto opened = archive::Archive::open(dir.filePath("archive.sqlite"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    archive::ArchiveFeed feed(*db, berlin());
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"junk.csv", "Time,CO2(ppm),Humidity(%)\nfoo,bar,baz\n2026-03-14 09:00,abc,45\n",
         "junk.csv: no row of readings could be read (2 unreadable rows: lines 2, 3)"},
        {"header.csv", "Time,CO2(ppm),Humidity(%)\n", "header.csv: no row of readings in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Importing the same bytes a second time must give the same refusal.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const archive::ImportOutcome o =
                feed.importBytes(std::string_view(c.bytes.constData(), size_t(c.bytes.size())),
                                 dir.filePath(c.name), {});
            EXPECT_FALSE(o.ok());
            EXPECT_TRUE(o.summary().contains(QString::fromUtf8(c.says)))
                << o.summary().toStdString();
        }
        // Neither attempt may leave a record of an import.
        EXPECT_TRUE(db->imports()->empty());
    }
}

// Lines ended by LF, CR LF or CR alone (old Macintosh files) read the same rows with the same
// line numbers.
TEST(TableImport, EveryLineEndReadsTheSameRows) {
    // Row i has an unreadable CO2 cell when i % 97 == 5, that is at i = 5, 102, 199, 296, 393 and
    // 490: six rows.
    QByteArray rows = "time,co2,rh,temp\n";
    for (int i = 0; i < 500; ++i)
        rows +=
            QByteArray::number(1773480000 + 60 * i) + (i % 97 == 5 ? ",x,45,21\n" : ",600,45,21\n");
    const Read lf = readBytes(rows);
    ASSERT_TRUE(lf.ok);
    ASSERT_EQ(lf.table.unreadableLines.size(), 6u);
    for (const char* end : {"\r\n", "\r"}) {
        QByteArray other = rows;
        // The header's line end is replaced too, so the whole table uses CR LF or CR alone. The
        // unreadable lines must keep the same numbers as with LF.
        other.replace("\n", end);
        const Read r = readBytes(other);
        ASSERT_TRUE(r.ok) << end;
        EXPECT_EQ(r.table.rows, lf.table.rows);
        EXPECT_EQ(r.table.unreadableLines, lf.table.unreadableLines);
        ASSERT_EQ(r.samples.size(), lf.samples.size());
        EXPECT_EQ(r.samples.back().t, lf.samples.back().t);
    }
}
