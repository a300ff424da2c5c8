// The report as the command line makes it, read back with poppler's tools: its figures equal
// those worked out here, independently, from the same file's CSV export; its pages, paper and
// fonts; and the command's usage.
#include "ReportFixture.h"
#include "RunProgram.h"
#include "TestFiles.h"
#include "core/DateTimeText.h"
#include "core/RoomFields.h"
#include "files/CollectionFile.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {
using Result = ProgramResult;

// Runs the built command-line program with the given arguments. Every test drives the program
// through here, so each check sees the same exit status, output and error text a user would.
Result q7320(const QStringList& args) {
    return runProgram(QStringLiteral(Q7320_EXECUTABLE), args);
}

// pdftotext with -layout and "-" as output writes the page text to standard output and keeps
// columns apart by runs of blanks, which cells() relies on. A failed run is recorded as a failure,
// but its text is still returned, so later row lookups fail with their own messages.
QString pdfText(const QString& pdf) {
    const Result r = runPoppler("pdftotext", {"-layout", pdf, "-"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    return r.out;
}

// Takes the first line of pdfinfo's output that starts with "key:" and returns the rest trimmed;
// "Pages:          2" with key "Pages" gives "2". It returns an empty string when no line has the
// key, and pdfinfo's exit status is not checked.
QString pdfInfo(const QString& pdf, const QString& key) {
    const Result r = runPoppler("pdfinfo", {pdf});
    for (const QString& line : r.out.split('\n'))
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed();
    return {};
}

// The cells of a layout line: runs of text apart by two blanks or more.
QStringList cells(const QString& line) {
    // Static, so the pattern is built once. Splitting on two or more blanks keeps single-blank
    // labels such as "95th percentile" whole; "Minimum    412    35.0" gives "Minimum", "412",
    // "35.0".
    static const QRegularExpression apart(QStringLiteral("\\s{2,}"));
    return line.trimmed().split(apart, Qt::SkipEmptyParts);
}

// The line after `from` whose first cell is `label`; its cells after the label.
QStringList row(const QStringList& lines, const QString& label, int* from) {
    // The search starts at *from, and a hit moves *from past the matched line. Successive calls
    // therefore read rows in page order, and a repeated label such as "at" finds the next one
    // down. A miss adds a failure, returns no cells and leaves *from where it was.
    for (int i = *from; i < lines.size(); ++i) {
        const QStringList c = cells(lines[i]);
        if (!c.isEmpty() && c[0] == label) {
            *from = i + 1;
            return c.mid(1);
        }
    }
    ADD_FAILURE() << "no row \"" << label.toStdString() << "\"";
    return {};
}

// --- The figures, worked out from the CSV lines -------------------------------------------------

struct Value {
    // Only a Number carries a meaningful v; the other two kinds are only counted.
    enum Kind { Number, OutOfRange, NoReading } kind = Number;
    double v = 0;
};

// One CSV row with its three quantities in column order. Index 0 is the one compared against the
// ppm levels and shown without decimals.
struct Line {
    QString date, time;
    Value q[3];
    // Date and time joined by one blank, the form in which the report's "Period", "at" and stretch
    // cells are compared.
    QString at() const { return date + ' ' + time; }
};

std::vector<Line> readCsv(const QString& file) {
    std::vector<Line> lines;
    // Rows are split on CRLF, and empty pieces are dropped.
    for (const QString& text :
         QString::fromUtf8(readBytes(file)).split("\r\n", Qt::SkipEmptyParts)) {
        const QStringList f = text.split(',');
        // Lines with fewer than five fields are skipped, so they never reach the statistics.
        if (f.size() < 5) continue;
        Line l{f[0], f[1], {}};
        for (int k = 0; k < 3; ++k) {
            const QString c = f[2 + k];
            if (c == " OL" || c == " -OL")
                l.q[k].kind = Value::OutOfRange;
            else if (c == "----")
                l.q[k].kind = Value::NoReading;
            else
                l.q[k].v = c.toDouble();
        }
        // Rows keep file order, which level() and the day grouping depend on.
        lines.push_back(l);
    }
    return lines;
}

// Statistics of one column over its Number values only; out-of-range and no-reading cells are
// counted apart and take no part in min, max, mean, median or p95.
struct Quantity {
    int readings = 0, outOfRange = 0, noReading = 0;
    double min = 0, max = 0, mean = 0, median = 0, p95 = 0;
    QString minAt, maxAt;
};

// Returns all zeros and readings 0 when the column has no Number value.
Quantity quantity(const std::vector<Line>& lines, int k) {
    Quantity q;
    std::vector<double> v;
    double sum = 0;
    for (const Line& l : lines) {
        const Value& x = l.q[k];
        if (x.kind == Value::OutOfRange) ++q.outOfRange;
        if (x.kind == Value::NoReading) ++q.noReading;
        if (x.kind != Value::Number) continue;
        // The strict comparisons keep the first time of a tied minimum or maximum, so minAt and
        // maxAt name the earliest such reading. The v.empty() test seeds both from the first
        // Number.
        if (v.empty() || x.v < q.min) q.min = x.v, q.minAt = l.at();
        if (v.empty() || x.v > q.max) q.max = x.v, q.maxAt = l.at();
        v.push_back(x.v);
        sum += x.v;
    }
    q.readings = int(v.size());
    if (v.empty()) return q;
    std::sort(v.begin(), v.end());
    q.mean = sum / v.size();
    // Odd count: the middle value. Even count: the mean of the two middle values, so sorted {1, 2,
    // 3, 4} gives 2.5.
    q.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    // Nearest rank: index ceil(0.95·n) − 1 of the sorted values. With n = 10 that is ceil(9.5) − 1
    // = 9, the maximum; with n = 1 it is index 0.
    q.p95 = v[size_t(std::ceil(0.95 * v.size())) - 1];
    return q;
}

struct Level {
    double above = 0, longest = 0; // seconds
    QString from, to;
};

// Every line is one interval; a stretch runs over consecutive lines above the level.
Level level(const std::vector<Line>& lines, double ppm, double interval) {
    // run holds the length in seconds of the stretch in progress, and start holds its first
    // reading's time.
    Level r;
    double run = 0;
    QString start;
    for (const Line& l : lines) {
        const Value& c = l.q[0];
        // A reading equal to the level is not above it, and any out-of-range or missing reading
        // ends the stretch just as a low one does.
        if (c.kind != Value::Number || !(c.v > ppm)) {
            run = 0;
            continue;
        }
        // Each reading above adds one whole interval. Gaps in the timestamps do not break a
        // stretch; only a reading that is not above does.
        r.above += interval;
        // run is zero only at the first reading of a new stretch.
        if (run == 0) start = l.at();
        run += interval;
        // The strict comparison keeps the earliest of equally long stretches.
        if (run > r.longest) {
            // The stretch ends when its last reading does, an interval after it was taken.
            const std::optional<double> taken = DateTimeText::parseDateTime(l.at());
            r.longest = run;
            r.from = start;
            r.to = taken ? DateTimeText::dateTime(*taken + interval / DateTimeText::SecondsPerDay)
                         : QString();
        }
    }
    return r;
}

QString hmm(double seconds) {
    // Rounds to the nearest whole minute first, then splits into hours and minutes: 5430 s is 90.5
    // min, which rounds to 91 and gives "1:31"; 5400 s gives "1:30". Hours are not capped at 24.
    const long long minutes = (long long)std::floor(seconds / 60 + 0.5);
    return QString::asprintf("%lld:%02lld", minutes / 60, minutes % 60);
}

// A figure shown rounded to `decimals` equals the value worked out here.
void expectFigure(const QString& shown, double value, int decimals, const char* what) {
    bool ok = false;
    // Drops " %" so share cells such as "12.5 %" parse as numbers.
    const double v = QString(shown).remove(" %").toDouble(&ok);
    EXPECT_TRUE(ok) << what << ": \"" << shown.toStdString() << "\"";
    // The tolerance is half a unit in the last shown decimal plus a little slack: 0.5 for no
    // decimals, 0.05 for one. A worked 412.5 therefore passes whether it is shown as "412" or
    // "413".
    EXPECT_LE(std::abs(v - value), 0.5 * std::pow(10.0, -decimals) + 1e-9)
        << what << ": shown " << shown.toStdString() << ", worked out " << value;
}

class ReportDocument : public ::testing::Test {
  protected:
    // Builds the collection file once for the whole suite, in a temporary directory. Every test
    // reads this file and writes its own outputs beside it, so output names must differ between
    // tests.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        fixture = dir->filePath("school.732");
        const auto written =
            CollectionFile::writeImage(fixture, buildMemoryImage(reportFixtureSets()));
        ASSERT_TRUE(written.ok()) << written.message().toStdString();
    }
    // Deleting the QTemporaryDir removes the directory together with every file the tests wrote
    // into it.
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }

    // Static inline members, shared by all tests of the suite and set before the first one runs.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString fixture;
};

TEST_F(ReportDocument, FiguresEqualThoseOfTheCsvExport) {
    // Each case gives the set, its interval in seconds, extra options, and the levels with their
    // row labels as the report is expected to print them.
    const struct {
        int set;
        double interval; // the data set's rate
        QStringList options;
        std::vector<double> levels;
        QStringList levelNames;
    } cases[] = {
        {1, 60, {}, {1000, 1400, 2000}, {"above 1000 ppm", "above 1400 ppm", "above 2000 ppm"}},
        {2, 30, {}, {1000, 1400, 2000}, {"above 1000 ppm", "above 1400 ppm", "above 2000 ppm"}},
        {1,
         60,
         {"--preset", "en16798", "--outdoor", "420"},
         {970, 1220, 1770},
         {"above 970 ppm (category I)", "above 1220 ppm (category II)",
          "above 1770 ppm (category III)"}},
        {3, 600, {"--thresholds", "650,700"}, {650, 700}, {"above 650 ppm", "above 700 ppm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("set %1 %2").arg(c.set).arg(c.options.join(' ')).toStdString());
        const QString csv = path(QStringLiteral("set%1.csv").arg(c.set));
        const QString pdf = path(QStringLiteral("set%1.pdf").arg(c.set));
        // The CSV export and the report come from the same set of the same file, so the figures
        // worked out from one can be compared with the other.
        const Result e = q7320({"export", fixture, "--set", QString::number(c.set), "-o", csv});
        ASSERT_EQ(e.exit, 0) << e.err.toStdString();
        const Result r = q7320(
            QStringList{"report", fixture, "--set", QString::number(c.set), "-o", pdf} + c.options);
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const std::vector<Line> lines = readCsv(csv);
        ASSERT_FALSE(lines.empty());
        const QStringList text = pdfText(pdf).split('\n');

        // The search restarts from the top for the statistics after the "Period" row.
        int at = 0;
        EXPECT_EQ(row(text, "Period", &at),
                  QStringList{lines.front().at() + " to " + lines.back().at()});
        at = 0;
        const Quantity q[3] = {quantity(lines, 0), quantity(lines, 1), quantity(lines, 2)};
        // The order of these calls matters: each "at" row must be read right after its "Minimum"
        // or "Maximum" row, because each call moves at forward.
        const QStringList minimum = row(text, "Minimum", &at), minAt = row(text, "at", &at);
        const QStringList maximum = row(text, "Maximum", &at), maxAt = row(text, "at", &at);
        const QStringList mean = row(text, "Mean", &at), median = row(text, "Median", &at);
        const QStringList p95 = row(text, "95th percentile", &at);
        const QStringList readings = row(text, "Readings", &at);
        const QStringList over = row(text, "Over range (left out)", &at);
        const QStringList none = row(text, "No reading (left out)", &at);
        const QStringList missing = row(text, "Missing (left out)", &at);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            // Only this row is checked for size before indexing. The others use value(k), which
            // yields an empty string when a row is short, so a short row fails as an unparsable
            // figure instead of crashing.
            ASSERT_EQ(minimum.size(), 3);
            // The first column is shown without decimals; the other two with one.
            const int decimals = k == 0 ? 0 : 1;
            expectFigure(minimum[k], q[k].min, decimals, "minimum");
            EXPECT_EQ(minAt.value(k), q[k].minAt);
            expectFigure(maximum.value(k), q[k].max, decimals, "maximum");
            EXPECT_EQ(maxAt.value(k), q[k].maxAt);
            expectFigure(mean.value(k), q[k].mean, decimals, "mean");
            expectFigure(median.value(k), q[k].median, decimals, "median");
            expectFigure(p95.value(k), q[k].p95, decimals, "95th percentile");
            EXPECT_EQ(readings.value(k), QString::number(q[k].readings));
            EXPECT_EQ(over.value(k), QString::number(q[k].outOfRange));
            EXPECT_EQ(none.value(k), QString::number(q[k].noReading));
            // Every case here expects the report to show zero missing readings for every quantity.
            EXPECT_EQ(missing.value(k), "0");
        }

        // Recorded time is the count of CO2 readings times the interval; 720 readings at 30 s give
        // 21600 s, so 5400 s above shows as 25.0 %.
        const double recorded = q[0].readings * c.interval;
        // The level rows are looked up below the "Missing" row, continuing from at.
        for (size_t l = 0; l < c.levels.size(); ++l) {
            SCOPED_TRACE(c.levelNames[int(l)].toStdString());
            const Level expected = level(lines, c.levels[l], c.interval);
            const QStringList cellsOf = row(text, c.levelNames[int(l)], &at);
            ASSERT_GE(cellsOf.size(), 3);
            EXPECT_EQ(cellsOf[0], hmm(expected.above));
            expectFigure(cellsOf[1], 100 * expected.above / recorded, 1, "share");
            EXPECT_EQ(cellsOf[2], hmm(expected.longest));
            // With no stretch above the level, the from and to cells are shown as "-".
            if (expected.longest > 0) {
                EXPECT_EQ(cellsOf.value(3), expected.from);
                EXPECT_EQ(cellsOf.value(4), expected.to);
            } else {
                EXPECT_EQ(cellsOf.mid(3), QStringList({"-", "-"}));
            }
        }

        // One row a day: readings, mean and maximum of CO2, time above the first level.
        std::map<QString, std::vector<Line>> days;
        // std::map orders dates by their text, which need not be the recording order, so order
        // keeps each date in the order it first appears.
        QStringList order;
        for (const Line& l : lines) {
            if (!days.count(l.date)) order << l.date;
            days[l.date].push_back(l);
        }
        // With fewer than two days, the day table is not checked and the loop moves on to the next
        // case.
        if (order.size() < 2) continue;
        int dayAt = 0;
        // Starts below the "Date" header, so a date cell that comes before the table is not taken
        // for a day row.
        row(text, "Date", &dayAt);
        for (const QString& date : order) {
            SCOPED_TRACE(date.toStdString());
            const std::vector<Line>& d = days[date];
            const Quantity co2 = quantity(d, 0);
            // Each day's readings are taken alone, so stretches and time above stop at midnight.
            const Level above = level(d, c.levels[0], c.interval);
            const QStringList r = row(text, date, &dayAt);
            // Six cells per day: readings, mean, maximum, time of the maximum, time above the
            // first level, and its share of the day's recorded time.
            ASSERT_EQ(r.size(), 6);
            EXPECT_EQ(r[0], QString::number(co2.readings));
            expectFigure(r[1], co2.mean, 0, "day mean");
            expectFigure(r[2], co2.max, 0, "day maximum");
            EXPECT_EQ(r[3], co2.maxAt);
            EXPECT_EQ(r[4], hmm(above.above));
            expectFigure(r[5], 100 * above.above / (co2.readings * c.interval), 1, "day share");
        }
    }
}

TEST_F(ReportDocument, PagesPaperAndFonts) {
    const struct {
        QStringList options;
        const char* pages;
        const char* size;
    } cases[] = {
        // The C locale's paper; the two days fit on the first page, the ventilation section
        // (no decay: the bedroom never empties) on a page of its own.
        {{"--set", "2"}, "2", "595 x 842 pts (A4)"},
        {{"--set", "1"}, "2", "595 x 842 pts (A4)"}, // four days: the table on a page of its own
        {{"--set", "3", "--paper", "letter"}, "2", "612 x 792 pts (letter)"}, // twenty days
        {{"--all", "--paper", "a4"}, "2", "595 x 842 pts (A4)"},
    };
    // n gives each case its own output file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const QString pdf = path(QStringLiteral("pages%1.pdf").arg(n++));
        const Result r = q7320(QStringList{"report", fixture, "-o", pdf} + c.options);
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_EQ(pdfInfo(pdf, "Pages"), c.pages);
        EXPECT_EQ(pdfInfo(pdf, "Page size"), c.size);
        // The PDF must stay under 1 MiB.
        EXPECT_LT(QFileInfo(pdf).size(), 1 << 20);

        // Every font is embedded; the charts are drawn, not pictures.
        const QStringList fonts = runPoppler("pdffonts", {pdf}).out.split('\n', Qt::SkipEmptyParts);
        ASSERT_GT(fonts.size(), 2) << "no fonts listed";
        for (const QString& f : fonts.mid(2)) {
            const QStringList columns = f.split(' ', Qt::SkipEmptyParts);
            ASSERT_GE(columns.size(), 5) << f.toStdString();
            // The count is taken from the end because font names and types can hold blanks. The
            // last columns are emb, sub, uni and a two-part object ID, which puts emb fifth from
            // the end.
            EXPECT_EQ(columns[columns.size() - 5], "yes") << f.toStdString(); // the "emb" column
        }
        // pdfimages -list prints only its two header lines when the file holds no images.
        EXPECT_EQ(
            runPoppler("pdfimages", {"-list", pdf}).out.split('\n', Qt::SkipEmptyParts).size(), 2)
            << "the report holds pictures";
    }
}

TEST_F(ReportDocument, TheWholeCollectionTheTitleAndThePicture) {
    const QString pdf = path("all.pdf");
    const Result r = q7320({"report", fixture, "--all", "-o", pdf, "--title", "Room 4B, week 11",
                            "--preset", "health"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Room 4B, week 11"));
    EXPECT_TRUE(text.contains("Health guidance: 1000 and 2000 ppm"));
    EXPECT_TRUE(text.contains("firmware 1.23")); // from the meter's configuration in the file
    EXPECT_TRUE(text.contains("7920 samples, each reading standing for its data set's interval"));
    EXPECT_TRUE(text.contains("Page 1 of 2"));
    EXPECT_TRUE(text.contains(QStringLiteral("Q7320 %1").arg(Q7320_VERSION)));
    int at = 0;
    // value(0) is the first quantity's column.
    EXPECT_EQ(row(text.split('\n'), "Readings", &at).value(0), "7918"); // two over range

    // The first page as a picture: the page at 150 dots per inch, on white.
    const QString png = path("first.png");
    // A .png output gets the first page as a picture. Each side is points × 150 / 72, rounded up:
    // 595 gives 1239.6, so 1240; 842 gives 1754.2, so 1755.
    ASSERT_EQ(q7320({"report", fixture, "--set", "2", "-o", png, "--paper", "a4"}).exit, 0);
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1240, 1755)); // 595 x 842 points
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    int dark = 0;
    // Samples every fourth pixel in each direction (a sixteenth of the page) and counts those with
    // a gray level under 128.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500); // text and lines
}

TEST_F(ReportDocument, TablesAndChartFilesAreReportedFromTheirPoints) {
    // The bedroom's CSV export holds nothing left out: its report says what the data set's does,
    // the interval now coming from the spacing of the rows.
    const QString csv = path("bedroom.csv"), fromSet = path("fromset.pdf"),
                  fromCsv = path("fromcsv.pdf");
    ASSERT_EQ(q7320({"export", fixture, "--set", "2", "-o", csv}).exit, 0);
    ASSERT_EQ(q7320({"report", fixture, "--set", "2", "-o", fromSet}).exit, 0);
    ASSERT_EQ(q7320({"report", csv, "-o", fromCsv}).exit, 0);
    // Takes the text from "Minimum" up to "Recorded time" and joins each line's cells with " | ",
    // so only the cell contents are compared, not the layout spacing.
    auto figures = [](const QString& pdf) {
        const QString text = pdfText(pdf);
        const int start = text.indexOf("Minimum"), end = text.indexOf("Recorded time");
        QStringList rows;
        for (const QString& line : text.mid(start, end - start).split('\n'))
            rows << cells(line).join(" | ");
        return rows.join('\n').toStdString();
    };
    EXPECT_FALSE(figures(fromSet).empty());
    EXPECT_EQ(figures(fromSet), figures(fromCsv));
    // 720 samples one every 30 s: the interval is taken from the rows' spacing, since the CSV
    // carries no rate of its own.
    EXPECT_TRUE(pdfText(fromCsv).contains("720 samples, one every 30 s"));
    // A table does not say its temperature unit; the data set does.
    EXPECT_TRUE(
        pdfText(fromCsv).contains("in the unit it was recorded in: the source does not say which"));
    EXPECT_FALSE(pdfText(fromSet).contains("the source does not say which"));
}

// A table of a 1-minute and a 10-minute recording (as an archive range gives them): each
// reading counts for its own interval, 30 minutes and 60, with no break where the interval
// changed.
TEST_F(ReportDocument, MixedIntervalsCountEachReadingForItsOwn) {
    // A header and three columns with ISO timestamps: the form of table this report reads.
    QByteArray rows = "Time,CO2 (ppm),RH (%),Temperature (C)\n";
    const QDateTime start(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC);
    // Minutes 0 to 29 one apart give 30 rows, then 30, 40 … 80 give 6 more, so 36 in all. At 1200
    // ppm every row is above 1000: 30 × 1 min + 6 × 10 min = 90 min, shown as 1:30 and 100.0 %.
    for (int minute = 0; minute < 90; minute += minute < 30 ? 1 : 10)
        rows += start.addSecs(minute * 60).toString(Qt::ISODate).toLatin1() + ",1200,45.0,21.0\n";
    const QString csv = path("mixed.csv"), pdf = path("mixed.pdf");
    ASSERT_TRUE(writeBytes(csv, rows));
    ASSERT_EQ(q7320({"report", csv, "-o", pdf}).exit, 0);
    // simplified() folds the layout's runs of blanks into one, so a phrase can be matched across
    // column gaps.
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains("36 samples, each reading standing for its own interval"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("above 1000 ppm 1:30 100.0 % 1:30")) << text.toStdString();
    EXPECT_TRUE(text.contains("Recorded time (CO2 readings): 1:30 h:mm")) << text.toStdString();
}

TEST_F(ReportDocument, ALongTitleIsCutToItsLines) {
    // Forty copies of the 8-character "Room 4B " make 320 characters, 319 once trimmed.
    const QString title = QString("Room 4B ").repeated(40).trimmed(); // 319 characters
    const QString pdf = path("long.pdf");
    const Result r = q7320({"report", fixture, "--set", "2", "-o", pdf, "--title", title});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // The first 120 characters are exactly 15 copies; the trailing blank is trimmed off.
    EXPECT_EQ(pdfInfo(pdf, "Title"), title.left(120).trimmed());
    // The figures keep to the first page; the days may move to the next.
    const QString first = runPoppler("pdftotext", {"-layout", "-l", "1", pdf, "-"}).out;
    EXPECT_TRUE(first.contains("Recorded time")) << first.toStdString();
    EXPECT_LE(pdfInfo(pdf, "Pages").toInt(), 2);
    // Fifteen occurrences across the whole text mean the title appears only in its cut form and
    // "Room" appears nowhere else.
    EXPECT_EQ(pdfText(pdf).count("Room"), 15); // 120 characters hold 15 of them
}

TEST_F(ReportDocument, TheVentilationSectionTellsWhatTheCommandDoes) {
    // The classroom: its decays after the lessons and in the evenings, with the room told.
    const QString pdf = path("vent.pdf");
    const Result r =
        q7320({"report", fixture, "--set", "1", "-o", pdf, "--volume", "200", "--occupants", "30"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // The same set, volume and occupants in JSON, so the report's decay rows can be compared with
    // what this command works out.
    const Result j = q7320({"ventilation", fixture, "--set", "1", "--volume", "200", "--occupants",
                            "30", "--format", "json"});
    ASSERT_EQ(j.exit, 0) << j.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
    const QJsonArray decays = o["decays"].toArray();
    // More than one accepted decay is required, so the median line is a real median.
    ASSERT_GT(o["accepted"].toInt(), 1);

    const QString text = pdfText(pdf);
    // The heading must stand on a line of its own; the section runs from there to the end of the
    // text.
    const int at = text.indexOf("\nVentilation\n");
    ASSERT_GE(at, 0) << text.toStdString();
    const QString section = text.mid(at);
    const QStringList lines = section.split('\n');
    // The decays' rows, as many as the report lists, each with the command's lambda, its
    // interval and R^2.
    static const QRegularExpression decayRow(QStringLiteral(
        "^\\s*(\\d+)\\s.*\\s(\\d+\\.\\d{3})\\s+\u00B1 (\\d+\\.\\d{3})\\s+(\\d\\.\\d{4})\\s"));
    // row counts matched decay rows and indexes the JSON decays in the same order. Capture 1 must
    // equal row + 1.
    int row = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = decayRow.match(line);
        if (!m.hasMatch()) continue;
        ASSERT_LT(row, decays.size());
        const QJsonObject d = decays[row].toObject();
        EXPECT_EQ(m.captured(1).toInt(), row + 1);
        // Rounding the JSON value to the printed decimals makes exact equality hold: 123 / 1000
        // and the parsed "0.123" are the same double.
        const auto rounded = [](double v, double scale) { return std::round(v * scale) / scale; };
        EXPECT_EQ(m.captured(2).toDouble(), rounded(d["lambda_per_h"].toDouble(), 1000));
        EXPECT_EQ(m.captured(3).toDouble(), rounded(d["ci95_per_h"].toDouble(), 1000));
        EXPECT_EQ(m.captured(4).toDouble(), rounded(d["r2"].toDouble(), 10000));
        ++row;
    }
    // At most six decays are listed; beyond that the section counts the rest.
    EXPECT_EQ(row, std::min<int>(int(decays.size()), 6));
    if (decays.size() > 6) {
        EXPECT_TRUE(section.contains(QStringLiteral("and %1 more decays").arg(decays.size() - 6)));
    }
    // The median is formatted with three decimals, as the section prints it.
    const QString median =
        QString::number(o["lambda_per_h"].toObject()["median"].toDouble(), 'f', 3);
    EXPECT_TRUE(section.contains(QStringLiteral("Air change rate: %1 per hour, the median of %2 "
                                                "accepted decays")
                                     .arg(median)
                                     .arg(o["accepted"].toInt())))
        << section.toStdString();
    // The volume is shown with one decimal and a cubic-metre sign.
    EXPECT_TRUE(section.contains("for 200.0 m\u00B3")) << section.toStdString();
    EXPECT_TRUE(section.contains("per person for 30 occupants"));
    EXPECT_TRUE(section.contains("ASTM E741")); // the method, named
    // Nobody told the outdoor level: the section calls it the default, not "given".
    EXPECT_TRUE(section.contains("Outdoor CO2: 420 ppm (default)")) << section.toStdString();
    // The text must not call a default outdoor level "given".
    EXPECT_FALSE(section.contains("(given)"));
    EXPECT_TRUE(section.contains("not a probability of infection"));

    // The bedroom never empties: the section says so, without the room's figures.
    const QString bedroom = path("vent2.pdf");
    // Set 2 is reported without volume or occupants.
    ASSERT_EQ(q7320({"report", fixture, "--set", "2", "-o", bedroom}).exit, 0);
    const QString told = pdfText(bedroom);
    EXPECT_TRUE(told.contains("Air change rate: no decay found:")) << told.toStdString();
    EXPECT_TRUE(told.contains("Give the room's volume and the number of occupants"));
}

// Nobody told the outdoor level: the rule's levels and the ventilation section of one report
// work against the same default, and the help says which.
TEST_F(ReportDocument, OneDefaultOutdoorLevelInAReport) {
    // The same constant backs the expected rule text, the ventilation line and the help, so all of
    // them must agree on one number.
    const QString level = QString::number(core::DefaultOutdoorPpm);
    const struct {
        const char* preset;
        QString rule; // what the rule's page says of the outdoor level
    } cases[] = {
        {"en16798", QStringLiteral("above the outdoor air of %1 ppm").arg(level)},
        {"ashrae-delta700", QStringLiteral("; outdoor %1 ppm.").arg(level)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const QString pdf = path(QStringLiteral("%1.pdf").arg(c.preset));
        const Result r = q7320({"report", fixture, "--set", "1", "--preset", c.preset, "-o", pdf});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const QString text = pdfText(pdf).simplified();
        EXPECT_TRUE(text.contains(c.rule)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Outdoor CO2: %1 ppm (default)").arg(level)))
            << text.toStdString();
    }
    // The help must state the default in each of its three phrasings.
    const QString help = q7320({"report", "--help"}).out.simplified();
    EXPECT_TRUE(help.contains(QStringLiteral("(%1 when not told)").arg(level)))
        << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--outdoor, %1 ppm when not told").arg(level)));
    EXPECT_TRUE(help.contains(QStringLiteral("of --outdoor (%1 ppm when not told)").arg(level)));
}

TEST_F(ReportDocument, BadUsageAndBadInput) {
    const QString csv = path("u.csv");
    // An empty CSV is used both as a non-collection input for --set and as a file with nothing to
    // graph.
    writeBytes(csv, "");
    const struct {
        QStringList args;
        int exit;
        const char* says;
    } cases[] = {
        {{"report", fixture}, 2, "-o OUT.pdf|OUT.png is missing"},
        {{"report", fixture, "-o", path("r.svg")}, 2, "the report is a .pdf or .png file"},
        {{"report", path("r.doc"), "-o", path("r.pdf")}, 2, "not a .732, .ghf, .txt or .csv"},
        {{"report", csv, "--set", "1", "-o", path("r.pdf")}, 2, "collection files"},
        {{"report", fixture, "--set", "1", "--all", "-o", path("r.pdf")}, 2, "exclude"},
        {{"report", fixture, "--set", "0", "-o", path("r.pdf")}, 2, "--set"},
        {{"report", fixture, "--thresholds", "800,x", "-o", path("r.pdf")}, 2, "--thresholds"},
        {{"report", fixture, "--thresholds", "800", "--preset", "health", "-o", path("r.pdf")},
         2,
         "exclude"},
        {{"report", fixture, "--preset", "who", "-o", path("r.pdf")}, 2, "--preset"},
        {{"report", fixture, "--outdoor", "420", "-o", path("r.pdf")}, 2, "--preset en16798"},
        {{"report", fixture, "--preset", "en16798", "--outdoor", "5000", "-o", path("r.pdf")},
         2,
         "--outdoor"},
        {{"report", fixture, "--paper", "a3", "-o", path("r.pdf")}, 2, "--paper"},
        {{"report", fixture, "--volume", "0", "-o", path("r.pdf")}, 2, "--volume"},
        {{"report", fixture, "--occupants", "many", "-o", path("r.pdf")}, 2, "--occupants"},
        {{"report", fixture, "--set", "9", "-o", path("r.pdf")}, 1, "holds 3 data sets, not 9"},
        {{"report", csv, "-o", path("r.pdf")}, 1, "No data to graph !"},
        {{"report", path("none.732"), "-o", path("r.pdf")}, 1, "No such file or directory"},
        {{"report", fixture, "-o", path("no/such/folder/r.pdf")}, 1, "r.pdf"},
    };
    // Usage errors exit with 2, and failures while running exit with 1. Each case must also put
    // its phrase in the error text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = q7320(c.args);
        // Exit status and message are both checked with EXPECT, so every case runs even after one
        // fails.
        EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    }
    // None of the rejected runs, including the one with a missing folder, may leave r.pdf behind.
    EXPECT_FALSE(QFile::exists(path("r.pdf")));

    // A data set without samples has nothing to report.
    std::vector<LoggedDataSet> empty(1);
    // A single default data set is written as a collection, so the file opens but has no samples.
    const QString file = path("empty.732");
    ASSERT_TRUE(CollectionFile::writeImage(file, buildMemoryImage(empty)).ok());
    const Result r = q7320({"report", file, "-o", path("e.pdf")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("no samples to report")) << r.err.toStdString();

    // The help tells the options.
    const Result help = q7320({"report", "--help"});
    // Help exits with 0 and must name each option.
    EXPECT_EQ(help.exit, 0);
    for (const char* o :
         {"--set", "--all", "--title", "--thresholds", "--preset", "--outdoor", "--paper", "-o"})
        EXPECT_TRUE(help.out.contains(o)) << o;
    // The top-level help must list the report command.
    EXPECT_TRUE(q7320({"--help"}).out.contains("report"));
}
} // namespace
