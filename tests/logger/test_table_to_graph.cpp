// The table cell reader against the slow, plain reading it stands for: the whole
// "date time" text through DateTimeText::parseDateTime, values through the system locale.
#include "logger/TableToGraph.h"

#include "core/DateTimeText.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
std::optional<double> referenceTime(const std::string& date, const std::string& time) {
    return DateTimeText::parseDateTime(QString::fromStdString(date + ' ' + time));
}

float referenceValue(const std::string& text) {
    const QString s = QString::fromStdString(text);
    if (s == QLatin1String(" OL")) return TableToGraph::NullValue;
    if (s == QLatin1String(" -OL")) return -TableToGraph::NullValue;
    bool ok = false;
    const double v = QLocale::system().toDouble(s.trimmed(), &ok);
    return ok ? float(v) : TableToGraph::NullValue;
}
} // namespace

TEST(TableCellReader, TimesAreThoseOfTheWholeDateAndTimeText) {
    const std::string day = DateTimeText::date(46000.0).toStdString();
    const std::string nextDay = DateTimeText::date(46001.0).toStdString();
    const std::string formatted = DateTimeText::time(46000.0 + 13.5 / 24).toStdString();
    // Rows as tables hold them: the date repeated, then changing, then back; times in every
    // shape the fast readings must refuse or agree on.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {day, "09:00:00"},
        {day, "9:00:06"},
        {day, "23:59:59"},
        {day, "00:00:00"},
        {day, "24:00:00"},
        {day, "09:60:00"},
        {day, "09:00:60"},
        {day, " 09:00:00"},
        {day, "09:00:00 "},
        {day, "090000"},
        {day, "9:0:0"},
        {day, "not a time"},
        {day, ""},
        {day, formatted},
        {nextDay, "09:00:00"},
        {nextDay, "9:00:06"},
        {day, "09:00:00"},
        {"", "09:00:00"},
        {"31/02/2026", "09:00:00"},
        {"garbage", "09:00:00"},
        {day, "10:15:30.5"},
        {day, "123:00:00"},
        {day, "09:00:00"},
    };
    TableToGraph::CellReader reader;
    for (int pass = 0; pass < 2; ++pass) { // the second pass reads from the caches
        for (const auto& [date, time] : rows) {
            const std::optional<double> got = reader.time(date, time);
            const std::optional<double> want = referenceTime(date, time);
            ASSERT_EQ(got.has_value(), want.has_value()) << "'" << date << "' '" << time << "'";
            if (got) {
                EXPECT_EQ(*got, *want) << "'" << date << "' '" << time << "'";
            }
        }
    }
    // A plain time is read at all, not only refused.
    ASSERT_TRUE(reader.time(day, "09:26:53"));
    EXPECT_DOUBLE_EQ(*reader.time(day, "09:26:53"), 46000.0 + (9 * 3600 + 26 * 60 + 53) / 86400.0);
}

TEST(TableCellReader, ValuesAreThoseOfTheSystemLocale) {
    const char decimal = QLocale::system().decimalPoint() == QLatin1String(",") ? ',' : '.';
    auto d = [&](std::string s) {
        for (char& c : s)
            if (c == '.') c = decimal;
        return s;
    };
    const std::vector<std::string> cells = {
        " OL",
        " -OL",
        "OL",
        "-OL",
        "----",
        "",
        "  ",
        "412",
        d("412.0"),
        d("-12.5"),
        d(" 7.5 "),
        d("5."),
        d(".5"),
        d("-.5"),
        "-",
        "1e3",
        "abc",
        "12abc",
        d("1.2.3"),
        "0",
        "-0",
        "007",
        "99999",
        d("3.14159265358979"),
        "1,5",
        "1.5",
        "1 000",
        "+5",
        d("1.0e2"),
        "\t5",
        "5\t",
        // Around the limits of the exact reading: 2^53, 19 and 20 digits, 22 and 23 decimals.
        d("9007199.254740992"),
        d("9.007199254740993"),
        d("1234567.890123456789"),
        d("12345678.901234567891"),
        d("0.0000000000000000000001"),
        d("0.00000000000000000000001"),
        d("0000000000000000000000401.5"),
        d("-0.0"),
        d("0.1000000000000000055511151231257827"),
        d("1.7976931348623157"),
    };
    const TableToGraph::CellReader reader;
    for (const std::string& text : cells) {
        const float got = reader.value(text);
        const float want = referenceValue(text);
        EXPECT_EQ(got, want) << "'" << text << "'";
    }
    EXPECT_EQ(reader.value(" OL"), TableToGraph::NullValue);
    EXPECT_EQ(reader.value(" -OL"), -TableToGraph::NullValue);
    EXPECT_EQ(reader.value(d("-12.5")), -12.5f);
}

TEST(TableCellReader, EveryValueTextIsTheNumberTheLocaleReads) {
    // The texts the program writes ("401.0", "-12.5") and longer ones, of every length up to
    // what a float can tell apart, signs and leading zeros among them.
    const char decimal = QLocale::system().decimalPoint() == QLatin1String(",") ? ',' : '.';
    std::mt19937 random(7320);
    const TableToGraph::CellReader reader;
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int whole = 1 + int(random() % 8), fraction = int(random() % 10);
        for (int k = 0; k < whole; ++k)
            text.push_back(char('0' + random() % 10));
        if (fraction > 0) text.push_back(decimal);
        for (int k = 0; k < fraction; ++k)
            text.push_back(char('0' + random() % 10));
        ASSERT_EQ(reader.value(text), referenceValue(text)) << "'" << text << "'";
    }
}

// A row with no time field (a line "date," with nothing after it): no time, nothing read from
// a field that has no bytes.
TEST(TableCellReader, MissingFieldsGiveNoTime) {
    TableToGraph::CellReader reader;
    const std::string day = DateTimeText::date(46000.0).toStdString();
    EXPECT_FALSE(reader.time(day, std::string_view()));
    EXPECT_FALSE(reader.time(std::string_view(), std::string_view()));
    EXPECT_EQ(reader.value(std::string_view()), TableToGraph::NullValue);
}

// Numbers no chart can draw are read as no value.
TEST(TableCellReader, UndrawableNumbersAreNoValue) {
    TableToGraph::CellReader reader;
    for (const char* text : {"1e300", "inf", "-inf", "nan", "1e16"})
        EXPECT_EQ(reader.value(text), TableToGraph::NullValue) << text;
    EXPECT_EQ(reader.value(std::string(300, '9')), TableToGraph::NullValue);
    EXPECT_EQ(reader.value("1e6"), 1e6f);
}

// A row as a chart point: the cells by position, plain or ISO, short rows read as empty
// cells, and no values at all for a row whose time does not parse.
TEST(TableCellReader, RowsAreChartPoints) {
    TableToGraph::CellReader reader(TableToGraph::CellReader::Decimal::Point);
    const std::string day = DateTimeText::date(46000.0).toStdString();
    constexpr float Null = TableToGraph::NullValue;
    const struct {
        std::vector<std::string> cells;
        bool iso;
        bool hasTime;
        float values[3];
    } cases[] = {
        {{day, "09:00:00", "412.5", "45", "21.3"}, false, true, {412.5f, 45.0f, 21.3f}},
        {{day, "09:00:00", " OL", " -OL", "abc"}, false, true, {Null, -Null, Null}},
        {{day, "09:00:00", "412"}, false, true, {412.0f, Null, Null}},
        {{day, "not a time", "412", "45", "21"}, false, false, {Null, Null, Null}},
        {{day}, false, false, {Null, Null, Null}},
        {{"2026-03-14T09:00:00", "400.5", "50", "-20"}, true, true, {400.5f, 50.0f, -20.0f}},
        {{"2026-03-14T09:00:00", "412", "45", "21"}, false, false, {Null, Null, Null}},
        {{"2026-13-14T09:00:00", "412", "45", "21"}, true, false, {Null, Null, Null}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string_view> cells(c.cells.begin(), c.cells.end());
        SCOPED_TRACE(c.cells.front() + (c.cells.size() > 1 ? " " + c.cells[1] : ""));
        const TableToGraph::RowPoint p = reader.point(cells, c.iso);
        ASSERT_EQ(p.time.has_value(), c.hasTime);
        if (c.hasTime) {
            EXPECT_EQ(*p.time,
                      c.iso ? *reader.isoTime(cells[0]) : *reader.time(cells[0], cells[1]));
        }
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(p.values[s], c.values[s]) << s;
    }
}

// Cells at the edges of the number reading, with the answers the locale's reading gave them:
// a faster reading must give the same, for a locale table and for a comma-separated one.
TEST(TableCellReader, OddCellsKeepTheirValues) {
    constexpr float Null = TableToGraph::NullValue;
    const struct {
        const char* text;
        float locale; // Decimal::Locale, the tests' locale
        float point;  // Decimal::Point
    } cases[] = {
        {" OL", Null, Null},
        {" -OL", -Null, -Null},
        {"OL", Null, Null},
        {"----", Null, Null},
        {"", Null, Null},
        {"  ", Null, Null},
        {"412.5", 412.5f, 412.5f},
        {" 7.5 ", 7.5f, 7.5f},
        {"+5", 5.0f, 5.0f},
        {"+", Null, Null},
        {"-", Null, Null},
        {"1e3", 1000.0f, 1000.0f},
        {"1E3", 1000.0f, 1000.0f},
        {"-2.5e-1", -0.25f, -0.25f},
        {"5.", 5.0f, 5.0f},
        {".5", 0.5f, 0.5f},
        {"-.5", -0.5f, -0.5f},
        {"1,5", Null, Null},
        {"1,500", 1500.0f, 1500.0f},
        {"1 000", Null, Null},
        {"\t5", 5.0f, 5.0f},
        {"5\t", 5.0f, 5.0f},
        {"0x10", Null, Null},
        {"inf", Null, Null},
        {"1e16", Null, Null},
        {"007", 7.0f, 7.0f},
        {"-0", -0.0f, -0.0f},
        {"12abc", Null, Null},
        {"1.2.3", Null, Null},
        {"--5", Null, Null},
    };
    const TableToGraph::CellReader locale;
    const TableToGraph::CellReader point(TableToGraph::CellReader::Decimal::Point);
    for (const auto& c : cases) {
        EXPECT_EQ(locale.value(c.text), c.locale) << "'" << c.text << "'";
        EXPECT_EQ(point.value(c.text), c.point) << "'" << c.text << "'";
        EXPECT_EQ(std::signbit(point.value(c.text)), std::signbit(c.point)) << "'" << c.text << "'";
    }
}
