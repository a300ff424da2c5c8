// The report of many rooms as the command line makes it from an archive, read back with
// poppler's tools: its ranking equals figures worked out by hand from a small fixture (a meter
// moved between two rooms mid-range, a room without a meter, one without readings in the
// range), each room's own pages follow where the ranking says; and the command's usage.
#include "RunProgram.h"
#include "TestFiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Failures show the texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
using Result = ProgramResult;

Result q7320(const QStringList& args) {
    return runProgram(QStringLiteral(Q7320_EXECUTABLE), args);
}

QStringList cells(const QString& line) {
    static const QRegularExpression apart(QStringLiteral("\\s{2,}"));
    // The layout may close up the blanks around a slash.
    static const QRegularExpression slash(QStringLiteral("\\s*/\\s*"));
    QStringList c = line.trimmed().split(apart, Qt::SkipEmptyParts);
    for (QString& cell : c)
        cell.replace(slash, QStringLiteral(" / "));
    return c;
}

// Ten-minute readings from `start` (hh:mm) on 2026-03-DD, UTC, one a value.
QStringList readings(int day, const QString& start, const std::vector<int>& values) {
    QStringList lines;
    int minutes = start.left(2).toInt() * 60 + start.mid(3).toInt();
    for (int v : values) {
        lines << QStringLiteral("2026-03-%1T%2:%3:00Z,%4,45.0,21.0")
                     .arg(day, 2, 10, QLatin1Char('0'))
                     .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                     .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                     .arg(v);
        minutes += 10;
    }
    return lines;
}

std::vector<int> repeat(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> v;
    for (auto [value, times] : runs)
        v.insert(v.end(), size_t(times), value);
    return v;
}

class RoomsReport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The rooms' hours are read in UTC, as the fixture's times are written.
        qputenv("TZ", "UTC");
        qputenv("Q7320_ARCHIVE", path("archive.sqlite").toLocal8Bit());
    }
    void TearDown() override {
        qunsetenv("Q7320_ARCHIVE");
        qunsetenv("TZ");
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QStringList& lines) {
        writeBytes(path(name),
                   ("Time,CO2 (ppm),RH (%),Temperature (C)\n" + lines.join('\n') + '\n').toUtf8());
    }
    void run(const QStringList& args) {
        const Result r = q7320(args);
        ASSERT_EQ(r.exit, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }

    // Rooms A, B, C, D occupied Mon-Fri 08:00-10:00; judged Monday 2 and Tuesday 3 March.
    // Meter M1 is in A on Monday and moves to B on Tuesday; M2 comes into A on Tuesday (its
    // Monday elsewhere, at 5,000 ppm, is nobody's). C has no meter; D's meter left before.
    void makeFixture() {
        QStringList m1 = {"2026-03-02T07:50:00Z,3000,45.0,21.0"}; // before the hours
        m1 << readings(2, "08:00", repeat({{800, 6}, {1200, 4}, {1500, 2}}))
           << "2026-03-02T10:00:00Z,2000,45.0,21.0" // after them
           << readings(3, "08:00", repeat({{1600, 3}, {2100, 3}, {1300, 5}, {1600, 1}}))
           << "2026-03-03T10:00:00Z,900,45.0,21.0";
        QStringList m2 = readings(2, "08:00", repeat({{5000, 13}}));
        // No reading at 09:00: the one at 08:50 counts for its 10 minutes, and 09:00-09:10 is
        // a hole in the occupied hours.
        m2 << readings(3, "08:00", repeat({{600, 5}, {1000, 1}}))
           << readings(3, "09:10", repeat({{700, 5}})) << "2026-03-03T10:00:00Z,500,45.0,21.0";
        write("m1.csv", m1);
        write("m2.csv", m2);
        run({"archive", "import", path("m1.csv"), "--meter", "M1", "-q"});
        run({"archive", "import", path("m2.csv"), "--meter", "M2", "-q"});
        for (const char* room : {"A", "B", "C", "D"})
            run({"rooms", "add", room, "--schedule", "Mon-Fri 08:00-10:00", "--outdoor", "400"});
        run({"rooms", "bind", "A", "M1@..2026-03-02"});
        run({"rooms", "bind", "A", "M2@2026-03-03.."});
        run({"rooms", "bind", "B", "M1@2026-03-03.."});
        run({"rooms", "bind", "D", "M2@..2026-03-01"});
    }

    QTemporaryDir dir;
};

// Worked by hand (each reading for its 10 minutes, also the one before the missing one):
//  A  Monday (M1): 800 x 60 min, 1,200 x 40, 1,500 x 20: mean 1,050, a pass.
//     Tuesday (M2): 600 x 50 min, 1,000 x 10, 700 x 50, and 10 minutes without a reading:
//     incomplete.
//     Both: 230 min covered; mean (126,000 + 75,000) / 230 = 873.9; the time-weighted median
//     is 800 (the 115th minute falls in the 800 ppm ones: 50 + 50 + 60 minutes up to them),
//     the 95th percentile 1,500 (the 219th minute); above 1,000: 60 of 230 min = 26.1 %,
//     above 1,400: 20 min = 8.7 %.
//  B  Monday: no meter (no data, never a pass). Tuesday (M1): 1,600 x 40 min, 2,100 x 30,
//     1,300 x 50: mean 1,600; 30 minutes above 2,000 ppm in a row: a fail. Median
//     1,600 (the 60th minute: after 50 of 1,300), 95th percentile 2,100; above 1,000
//     100.0 %, above 1,400 70 of 120 min = 58.3 %.
//  Ranked by the mean: B, A, then C (no meter bound) and D (no data in the range).
TEST_F(RoomsReport, RanksTheRoomsAsWorkedByHand) {
    makeFixture();
    const QString pdf = path("rooms.pdf");
    run({"report", "--rooms", "A,B,C,D", "--from", "2026-03-02", "--to", "2026-03-03", "--preset",
         "bb101-natural", "-o", pdf, "--title", "Two days, four rooms"});
    const Result text = runPoppler("pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(text.exit, 0);
    const QStringList pages = text.out.split('\f');
    ASSERT_GE(pages.size(), 2);
    const QString first = pages[0];
    EXPECT_TRUE(first.contains("Two days, four rooms"));
    EXPECT_TRUE(first.contains("Rule bb101-natural"));

    std::map<QString, QStringList> rows;
    QStringList order;
    for (const QString& line : first.split('\n')) {
        const QStringList c = cells(line);
        if (c.size() >= 4 && QStringList{"A", "B", "C", "D"}.contains(c[0])) {
            rows[c[0]] = c.mid(1);
            order << c[0];
        }
    }
    EXPECT_EQ(order, (QStringList{"B", "A", "C", "D"}));
    ASSERT_EQ(rows["A"].size(), 8) << rows["A"].join('|').toStdString();
    ASSERT_EQ(rows["B"].size(), 8) << rows["B"].join('|').toStdString();
    EXPECT_EQ(rows["A"].mid(0, 7), (QStringList{"874", "800", "1500", "26.1 %", "8.7 %",
                                                "1 / 0, 1 inc.", "no decay found"}));
    EXPECT_EQ(rows["B"].mid(0, 7), (QStringList{"1600", "1600", "2100", "100.0 %", "58.3 %",
                                                "0 / 1, 1 inc.", "no decay found"}));
    EXPECT_EQ(rows["C"], (QStringList{"no meter bound", "no days judged", "-", "-"}));
    EXPECT_EQ(rows["D"], (QStringList{"no data in the range", "no days judged", "-", "-"}));

    // Each room's own report starts on the page the ranking gives, with the rule's pages.
    for (const QString& room : {QStringLiteral("A"), QStringLiteral("B")}) {
        const int page = rows[room].last().toInt();
        ASSERT_GE(page, 2);
        ASSERT_LE(page, pages.size());
        EXPECT_TRUE(pages[page - 1].contains("Room " + room)) << room.toStdString();
        EXPECT_TRUE(pages[page - 1].contains("serial M")) << room.toStdString();
    }
    EXPECT_EQ(text.out.count("Rule bb101-natural: Building Bulletin 101"), 3); // first + 2 rooms
    EXPECT_FALSE(text.out.contains("Room C"));
    // The last page is numbered as the document's.
    EXPECT_TRUE(
        pages[pages.size() - 2].contains(QStringLiteral("Page %1 of %1").arg(pages.size() - 1)));
}

TEST_F(RoomsReport, AllRoomsTakesEveryRoomAndAnEmptyArchiveSaysSo) {
    const Result none = q7320({"report", "--all-rooms", "--preset", "uba", "-o", path("x.pdf")});
    EXPECT_EQ(none.exit, 1);
    EXPECT_TRUE(none.err.contains("the archive holds no rooms")) << none.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("x.pdf")));

    makeFixture();
    run({"report", "--all-rooms", "--from", "2026-03-02", "--to", "2026-03-03", "--preset", "uba",
         "-o", path("all.pdf")});
    const Result text =
        runPoppler("pdftotext", {"-layout", "-f", "1", "-l", "1", path("all.pdf"), "-"});
    for (const char* room : {"A", "B", "C", "D"})
        EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("\\n\\s*%1\\s").arg(room))))
            << room;
    // uba's middle band: B's Tuesday reaches 2,100 ppm (a fail), A's Monday lies within 1,000
    // to 2,000 ppm for a while (act), its Tuesday misses a reading (incomplete).
    EXPECT_TRUE(text.out.contains("0 / 1, 1 inc.")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("0 / 0, 1 act, 1 inc.")) << text.out.toStdString();
}

TEST_F(RoomsReport, UsageErrors) {
    makeFixture();
    const QString out = path("u.pdf");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--rooms", "A,Nowhere", "--preset", "uba", "-o", out}, "no room \"Nowhere\""},
        {{"--rooms", "A,,B", "--preset", "uba", "-o", out}, "a room's name is empty"},
        {{"--rooms", "A", "--all-rooms", "--preset", "uba", "-o", out}, "exclude each other"},
        {{"--rooms", "A", "-o", out}, "--preset RULE is missing"},
        {{"--rooms", "A", "--preset", "health", "-o", out}, "--preset for rooms is a rule"},
        {{"--rooms", "A", "--preset", "uba", "--from", "March", "-o", out}, "is no moment"},
        {{"--rooms", "A", "--preset", "uba", "--from", "2026-03-03", "--to", "2026-03-02", "-o",
          out},
         "--to comes before --from"},
        {{"--rooms", "A", "--preset", "uba", "-o", path("u.png")}, "is a .pdf file"},
        {{"--rooms", "A", "--preset", "uba", "-o", "-"}, "is a .pdf file"},
        {{"--rooms", "A", "--preset", "uba", "--thresholds", "900", "-o", out},
         "--thresholds is for the report of one file"},
        {{"--all-rooms", "--preset", "uba", path("m1.csv"), "-o", out}, "take no file"},
    };
    for (const auto& c : cases) {
        const Result r = q7320(QStringList{"report"} + c.args);
        EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says)))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

} // namespace
