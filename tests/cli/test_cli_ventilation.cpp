// q7320 ventilation, run as the real executable on the virtual meter's logger: its text, CSV
// and JSON, every kind of input, and its usage.
#include "CliRun.h"
#include "TestFiles.h"
#include "cli/gui/ChartSources.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Fixture for the suite: one temporary directory, shared by every test, holds a logger file
// downloaded once from the virtual meter. Each test reads that file and writes its own tables
// beside it.
class Ventilation : public ::testing::Test {
  protected:
    // Runs once before the suite's tests. The directory must exist first, because file() builds
    // its path from dir. On a failed download the assertion leaves setup at once, with the
    // command's error output as its message.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        const Result r = q7320({"download", "--meter", "virtual", "-o", file()});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    }
    // Deleting the QTemporaryDir also removes the directory and every file the tests wrote into
    // it.
    static void TearDownTestSuite() { delete dir; }
    // Valid only between SetUpTestSuite and TearDownTestSuite: dir is null outside them.
    static QString path(const QString& name) { return dir->filePath(name); }
    // The virtual meter's logger; data set 6 is two school days in a classroom of 180 m3 with
    // 25 people, 1.5 air changes an hour (4 over Tuesday's lunch, the windows open).
    static QString file() { return path("meter.732"); }

    // An inline static member, defined in the class itself; it stays null until the suite's setup
    // runs.
    static inline QTemporaryDir* dir = nullptr;
};

// Parses the command's raw standard output bytes as a JSON document. A parse error records a
// non-fatal failure with Qt's message, and the caller still gets an object, which is empty when
// the text is not a JSON object.
QJsonObject json(const Result& r) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(r.outBytes, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
    return d.object();
}
} // namespace

// Volume and occupants are given, so the text adds flows per person to the rates. The test checks
// the heading lines, each table row, and the summary below the table.
TEST_F(Ventilation, TheClassroomAsTextForPeople) {
    const Result r =
        q7320({"ventilation", file(), "--set", "6", "--volume", "180", "--occupants", "25"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QStringList l = lines(r.out);
    // More than 8 lines lets the indexing of l[0] to l[2] and the table loop go ahead; otherwise
    // the whole output is printed.
    ASSERT_GT(l.size(), 8) << r.out.toStdString();
    EXPECT_TRUE(l[0].startsWith(
        QStringLiteral("Ventilation of %1, data set 6: 2880 readings from ").arg(file())));
    EXPECT_TRUE(l[1].startsWith("Decays: a fall of CO2 from 300 ppm or more above outdoor"));
    // Columns are parted by two or more spaces, so splitting on that keeps headings such as "C0
    // (ppm)" and "95 % (1/h)" whole.
    EXPECT_EQ(l[2].split(QRegularExpression("\\s{2,}")),
              QStringList({"#", "Start", "End", "Points", "C0 (ppm)", "Last (ppm)", "\u03BB (1/h)",
                           "95 % (1/h)", "R\u00B2", "Q (m\u00B3/h)", "Result"}));
    // A row a decay: the breaks, the lunches and the evenings of both days.
    int accepted = 0, rows = 0;
    for (int i = 3; i < l.size() && !l[i].startsWith("Outdoor CO2"); ++i, ++rows) {
        const QStringList cells = l[i].split(QRegularExpression("\\s{2,}"));
        ASSERT_EQ(cells.size(), 11) << l[i].toStdString();
        EXPECT_EQ(cells[0], QString::number(rows + 1));
        // Only accepted decays are checked for rate and flow; a rejected one would still count in
        // rows.
        if (cells[10] != "accepted") continue;
        ++accepted;
        const double lambda = cells[6].toDouble();
        // 1.5 an hour, or 4 over Tuesday's lunch.
        EXPECT_TRUE(std::fabs(lambda - 1.5) < 0.15 || std::fabs(lambda - 4) < 0.4)
            << l[i].toStdString();
        // The Q column is λ times the 180 m3 volume. For example λ = 1.5 must give 270 m3/h,
        // within 0.1 plus a thousandth of the value, which allows for the printed rounding.
        EXPECT_NEAR(cells[9].toDouble(), lambda * 180, 0.1 + lambda * 180 * 1e-3);
    }
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(accepted, 6);
    const QString summary = l.mid(3 + rows).join('\n');
    // Nobody told the outdoor level: it is the default, never called "given".
    EXPECT_TRUE(summary.contains("Outdoor CO2: 420 ppm (default)")) << summary.toStdString();
    // With no --outdoor, "given)" may appear nowhere in the output.
    EXPECT_FALSE(r.out.contains("given)"));
    const QRegularExpression median("Air change rate: (\\d+\\.\\d+) per hour, the median of 6 "
                                    "accepted decays");
    const QRegularExpressionMatch m = median.match(summary);
    ASSERT_TRUE(m.hasMatch()) << summary.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), 1.5, 0.1);
    // Q = 1.5 x 180 = 270 m3/h, 75 L/s, 3 L/s for each of 25; the steady state agrees.
    const QRegularExpression flow("Q = \u03BB\u00B7V = (\\d+\\.\\d) m\u00B3/h \\((\\d+\\.\\d) "
                                  "L/s\\) for 180\\.0 m\u00B3, (\\d+\\.\\d) L/s per person for 25 "
                                  "occupants");
    // Capture 1 is m3/h, 2 is L/s (left unchecked) and 3 is L/s per person.
    const QRegularExpressionMatch f = flow.match(summary);
    ASSERT_TRUE(f.hasMatch()) << summary.toStdString();
    EXPECT_NEAR(f.captured(1).toDouble(), 270, 20);
    EXPECT_NEAR(f.captured(3).toDouble(), 3.0, 0.25);
    const QRegularExpression steady("Outdoor air at the steady state: (\\d+\\.\\d) L/s per person");
    const QRegularExpressionMatch s = steady.match(summary);
    ASSERT_TRUE(s.hasMatch()) << summary.toStdString();
    EXPECT_NEAR(s.captured(1).toDouble(), 3.0, 0.25);
    EXPECT_TRUE(summary.contains("not a probability of infection"));
    EXPECT_TRUE(l.last() == "These figures assume a well-mixed room and steady occupancy.");
}

// No volume or occupants here, so the JSON's volume, flow and per-person fields must be null and
// the CSV's flow columns empty.
TEST_F(Ventilation, CsvAndJsonForPrograms) {
    const Result csv = q7320({"ventilation", file(), "--set", "6", "--format", "csv"});
    ASSERT_EQ(csv.exit, 0) << csv.err.toStdString();
    const QStringList rows = lines(csv.out);
    // A header and six rows, one per decay; the CSV carries no summary lines.
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], "number,start,end,points,c0_ppm,last_ppm,lambda_per_h,ci95_per_h,"
                       "ci95_low_per_h,ci95_high_per_h,slope_se_per_h,r2,q_m3_per_h,q_l_per_s,"
                       "accepted,reason,outdoor_ppm,outdoor_source");

    const Result j = q7320({"ventilation", file(), "--set", "6", "--format", "json"});
    ASSERT_EQ(j.exit, 0) << j.err.toStdString();
    const QJsonObject o = json(j);
    // The source names the file and the set. data_sets is an array even for a single set.
    EXPECT_EQ(o["source"].toString(), file() + ", data set 6");
    EXPECT_EQ(o["data_sets"].toArray(), QJsonArray({6}));
    EXPECT_EQ(o["samples"].toInt(), 2880);
    EXPECT_EQ(o["outdoor_ppm"].toDouble(), 420);
    EXPECT_EQ(o["outdoor_source"].toString(), "default");
    // The percentile is reported only for an estimated outdoor level, so it is null with the
    // default.
    EXPECT_TRUE(o["outdoor_percentile"].isNull());
    EXPECT_TRUE(o["volume_m3"].isNull());
    EXPECT_TRUE(o["q_m3_per_h"].isNull());
    EXPECT_TRUE(o["steady_state"].toObject()["l_per_s_per_person"].isNull());
    EXPECT_TRUE(o["no_decay_reason"].isNull());
    EXPECT_EQ(o["accepted"].toInt(), 6);
    EXPECT_NEAR(o["lambda_per_h"].toObject()["median"].toDouble(), 1.5, 0.1);
    EXPECT_EQ(o["criteria"].toObject()["min_r2"].toDouble(), 0.95);

    // Row by row, the CSV and the JSON tell the same decays.
    const QJsonArray decays = o["decays"].toArray();
    // The JSON's decays are in the CSV's order, so decay k matches row k + 1 after the header.
    ASSERT_EQ(decays.size(), rows.size() - 1);
    for (qsizetype k = 0; k < decays.size(); ++k) {
        const QJsonObject d = decays[k].toObject();
        const QStringList c = rows[k + 1].split(',');
        // Splitting on plain commas relies on no field holding a comma; 18 is the header's column
        // count.
        ASSERT_EQ(c.size(), 18) << rows[k + 1].toStdString();
        EXPECT_EQ(c[0].toInt(), d["number"].toInt());
        EXPECT_EQ(c[1], d["start"].toString());
        EXPECT_TRUE(QDateTime::fromString(c[1], Qt::ISODate).isValid()) << c[1].toStdString();
        EXPECT_EQ(c[3].toInt(), d["points"].toInt());
        EXPECT_NEAR(c[6].toDouble(), d["lambda_per_h"].toDouble(), 1e-8);
        EXPECT_NEAR(c[7].toDouble(), d["ci95_per_h"].toDouble(), 1e-8);
        // The low bound is λ minus the half-width ci95_per_h.
        EXPECT_NEAR(c[8].toDouble(), c[6].toDouble() - c[7].toDouble(), 1e-8);
        EXPECT_NEAR(c[11].toDouble(), d["r2"].toDouble(), 1e-8);
        EXPECT_TRUE(c[12].isEmpty() && d["q_m3_per_h"].isNull()); // no volume given
        EXPECT_EQ(c[14], d["accepted"].toBool() ? "true" : "false");
        // A decay's reason is empty in the CSV exactly where the JSON's is null.
        EXPECT_EQ(c[15].isEmpty(), d["reason"].isNull());
        EXPECT_EQ(c[16], "420");
        EXPECT_EQ(c[17], "default");
        // The interval holds the room's rate.
        const double lambda = d["lambda_per_h"].toDouble();
        EXPECT_GT(d["ci95_per_h"].toDouble(), 0);
        // The half-width is above zero and under a fifth of the rate: for λ = 1.5, under 0.3.
        EXPECT_LT(d["ci95_per_h"].toDouble(), 0.2 * lambda);
    }
}

// The same decays, CSV row by CSV row: the same times, readings and verdicts, and figures equal
// to a millionth (a table's times, read back from their texts, differ in the last bits).
void expectSameRows(const QString& csv, const QString& expected, const QString& what) {
    // got is the command's CSV and want the reference, compared row by row and cell by cell.
    const QStringList got = lines(csv), want = lines(expected);
    ASSERT_EQ(got.size(), want.size()) << what.toStdString();
    // At least a header and one decay, so two empty outputs cannot pass as equal.
    ASSERT_GT(want.size(), 1);
    for (qsizetype r = 0; r < want.size(); ++r) {
        const QStringList g = got[r].split(','), w = want[r].split(',');
        ASSERT_EQ(g.size(), w.size()) << what.toStdString();
        for (qsizetype c = 0; c < w.size(); ++c) {
            bool number = false;
            // A cell counts as a figure only if it parses and has a decimal point. Times, verdicts
            // and whole counts such as points must match as text.
            const double v = w[c].toDouble(&number);
            // Tolerance is a millionth of the reference value: 1.5 allows 1.5e-6, and a reference
            // of exactly 0 must match exactly.
            if (number && w[c].contains('.'))
                EXPECT_NEAR(g[c].toDouble(), v, 1e-6 * std::fabs(v)) << what.toStdString();
            else
                EXPECT_EQ(g[c], w[c]) << what.toStdString();
        }
    }
}

// The CSV of data set 6 read from the logger is the reference that every other input must
// reproduce.
TEST_F(Ventilation, EveryKindOfInputGivesTheSameDecays) {
    const QStringList options{"--format", "csv"};
    const Result fromSet = q7320(QStringList{"ventilation", file(), "--set", "6"} + options);
    ASSERT_EQ(fromSet.exit, 0) << fromSet.err.toStdString();
    // The data set as a table (with ISO times, and with the locale's), a chart file made from
    // that table by the window's own code, and standard input.
    ASSERT_EQ(q7320({"export", file(), "--set", "6", "-o", path("set6.csv"), "--iso"}).exit, 0);
    ASSERT_EQ(q7320({"export", file(), "--set", "6", "-o", path("set6.txt")}).exit, 0);
    // A chart is built from the tab-separated export by cli::chartTable, and GraphFile::write then
    // stores its model's state as the .ghf file.
    chart::Chart chart;
    const core::Result<TableReader::TableSummary> charted =
        cli::chartTable(chart, path("set6.txt"), '\t');
    ASSERT_TRUE(charted.ok()) << charted.message().toStdString();
    ASSERT_TRUE(GraphFile::write(path("set6.ghf"), chart.model().storeState()).ok());
    // No --set for these inputs: each holds one table, and --set is refused for anything but
    // collection files.
    for (const QString& input : {path("set6.csv"), path("set6.txt"), path("set6.ghf")}) {
        const Result r = q7320(QStringList{"ventilation", input} + options);
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        expectSameRows(r.out, fromSet.out, input);
    }
    // "-" makes the command read standard input, fed here with the ISO table's bytes.
    const Result piped =
        q7320(QStringList{"ventilation", "-"} + options, {.input = readBytes(path("set6.csv"))});
    ASSERT_EQ(piped.exit, 0) << piped.err.toStdString();
    expectSameRows(piped.out, fromSet.out, "standard input");

    // Every data set one after the other: the classroom's decays are among them, and none
    // runs from one data set into the next.
    const Result all = q7320({"ventilation", file(), "--all", "--format", "json"});
    ASSERT_EQ(all.exit, 0) << all.err.toStdString();
    const QJsonObject o = json(all);
    EXPECT_EQ(o["source"].toString(), file() + ", data sets 1 to 6");
    // --all takes all six sets of the logger in turn.
    EXPECT_EQ(o["data_sets"].toArray().size(), 6);
    QStringList starts;
    for (const QJsonValue& d : o["decays"].toArray())
        starts << d.toObject()["start"].toString();
    // Each decay start of set 6 alone, the second CSV field, must appear as the same text among
    // the --all decays. The CSV and JSON must therefore format times identically.
    for (const QString& row : lines(fromSet.out).mid(1))
        EXPECT_TRUE(starts.contains(row.split(',')[1])) << row.toStdString();
}

TEST_F(Ventilation, NoDecayTheOutdoorLevelEstimatedAndTheOptions) {
    // Data set 2 holds one reading: the command runs and says why nothing was found.
    const Result one = q7320({"ventilation", file(), "--set", "2"});
    ASSERT_EQ(one.exit, 0) << one.err.toStdString();
    // Set 2's single reading is below the 10 a decay needs; the command still exits 0 and explains
    // why.
    EXPECT_TRUE(one.out.contains("Air change rate: no decay found: only 1 usable CO2 readings: "
                                 "a decay needs 10 or more."))
        << one.out.toStdString();
    // In JSON the empty case shows as an empty decays array, a null median and the same reason.
    const QJsonObject none = json(q7320({"ventilation", file(), "--set", "2", "--format", "json"}));
    EXPECT_TRUE(none["decays"].toArray().isEmpty());
    EXPECT_TRUE(none["lambda_per_h"].toObject()["median"].isNull());
    EXPECT_TRUE(none["no_decay_reason"].toString().startsWith("only 1 usable"));
    // With no decay the CSV keeps its header alone.
    EXPECT_EQ(lines(q7320({"ventilation", file(), "--set", "2", "--format", "csv"}).out).size(),
              1); // the header alone

    // The outdoor level from the readings: nights at the outdoor 420 ppm.
    const QJsonObject estimated =
        json(q7320({"ventilation", file(), "--set", "6", "--outdoor", "auto", "--format", "json"}));
    // "auto" estimates the level from the readings' 5th percentile, reported as such.
    EXPECT_EQ(estimated["outdoor_source"].toString(), "estimated");
    EXPECT_EQ(estimated["outdoor_percentile"].toDouble(), 5);
    EXPECT_NEAR(estimated["outdoor_ppm"].toDouble(), 420, 15);
    const Result estimatedText = q7320({"ventilation", file(), "--set", "6", "--outdoor", "auto"});
    EXPECT_TRUE(estimatedText.out.contains(
        QRegularExpression("Outdoor CO2: \\d+ ppm \\(estimated: the 5th percentile of 2880 "
                           "readings\\)")))
        << estimatedText.out.toStdString();

    // A level told, even the default's own, is given.
    for (const char* level : {"420", "415"}) {
        const QJsonObject o = json(
            q7320({"ventilation", file(), "--set", "6", "--outdoor", level, "--format", "json"}));
        EXPECT_EQ(o["outdoor_source"].toString(), "given") << level;
        // The typed text, converted to a number, must be the level reported.
        EXPECT_EQ(o["outdoor_ppm"].toDouble(), QByteArray(level).toDouble());
        const Result text = q7320({"ventilation", file(), "--set", "6", "--outdoor", level});
        EXPECT_TRUE(text.out.contains(QStringLiteral("Outdoor CO2: %1 ppm (given)").arg(level)))
            << text.out.toStdString();
    }

    // The options of the decays and the room go into the figures.
    const QJsonObject told =
        json(q7320({"ventilation", file(), "--set", "6", "--volume", "180", "--occupants", "25",
                    "--generation", "0.0043", "--min-excess", "1000", "--end-excess", "500",
                    "--min-samples", "20", "--format", "json"}));
    // Each typed option is echoed in the JSON. The values are compared exactly, so they must
    // survive the round trip through JSON unchanged.
    EXPECT_EQ(told["volume_m3"].toDouble(), 180);
    EXPECT_EQ(told["occupants"].toInt(), 25);
    EXPECT_EQ(told["generation_l_per_s"].toDouble(), 0.0043);
    EXPECT_EQ(told["criteria"].toObject()["min_start_excess_ppm"].toDouble(), 1000);
    EXPECT_EQ(told["criteria"].toObject()["end_excess_ppm"].toDouble(), 500);
    EXPECT_EQ(told["criteria"].toObject()["min_samples"].toInt(), 20);
    // Each decay keeps the typed criteria: at least 20 points, and a last reading no lower than
    // 420 + 500 − 60 = 860 ppm.
    for (const QJsonValue& v : told["decays"].toArray()) {
        const QJsonObject d = v.toObject();
        EXPECT_GE(d["points"].toInt(), 20);
        EXPECT_GE(d["last_ppm"].toDouble(), 420 + 500 - 60); // the noise of the readings
        // With a volume, each decay's Q is exactly λ times 180.
        EXPECT_NEAR(d["q_m3_per_h"].toDouble(), d["lambda_per_h"].toDouble() * 180, 1e-6);
    }
    const double steady = told["steady_state"].toObject()["l_per_s_per_person"].toDouble();
    const double mean = told["steady_state"].toObject()["mean_ppm"].toDouble();
    // The steady-state figure is 1e6 × generation / (mean − outdoor), with outdoor at the default
    // 420. A mean of 1000 ppm gives 4300 / 580 ≈ 7.41 L/s per person.
    EXPECT_NEAR(steady, 1e6 * 0.0043 / (mean - 420), 1e-6);
}

// The decays' two thresholds: one the user did not type follows the one typed (their
// defaults' proportion, 300 : 200) rather than refusing it; a default that already fits stays.
TEST_F(Ventilation, AnUntoldExcessFollowsTheToldOne) {
    // Each case lists the options typed and the thresholds expected. An untold end is the smaller
    // of 200 and 2/3 of the start: 100 gives 66.7, 240 gives 160, 1000 keeps 200. An untold start
    // is the larger of 300 and 1.5 times the end: 300 gives 450, 100 keeps 300. When both are
    // typed, both stand.
    const struct {
        QStringList told;
        double minExcess, endExcess;
    } cases[] = {
        {{"--min-excess", "100"}, 100, 200.0 / 3},
        {{"--min-excess", "240"}, 240, 160},
        {{"--min-excess", "1000"}, 1000, 200},
        {{"--end-excess", "300"}, 450, 300},
        {{"--end-excess", "100"}, 300, 100},
        {{"--min-excess", "250", "--end-excess", "50"}, 250, 50},
    };
    for (const auto& c : cases) {
        const Result r =
            q7320(QStringList{"ventilation", file(), "--set", "6", "--format", "json"} + c.told);
        // On failure the message shows the options typed and the command's error output.
        ASSERT_EQ(r.exit, 0) << c.told.join(' ').toStdString() << ": " << r.err.toStdString();
        const QJsonObject criteria = json(r)["criteria"].toObject();
        EXPECT_DOUBLE_EQ(criteria["min_start_excess_ppm"].toDouble(), c.minExcess)
            << c.told.join(' ').toStdString();
        EXPECT_DOUBLE_EQ(criteria["end_excess_ppm"].toDouble(), c.endExcess)
            << c.told.join(' ').toStdString();
    }
    // The help says how the untold one is set.
    const Result help = q7320({"ventilation", "--help"});
    EXPECT_TRUE(help.out.contains("2/3 of --min-excess")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("1.5 times --end-excess")) << help.out.toStdString();
}

// Usage mistakes exit with 2 and reading or data failures with 1. In every case the message goes
// to standard error and standard output stays empty.
TEST_F(Ventilation, BadUsageAndUnreadableFiles) {
    // .doc is none of the extensions the command accepts.
    ASSERT_TRUE(writeBytes(path("a.doc"), "nothing to read here\n"));
    const QString f = file();
    const struct {
        QStringList args;
        int exit;
        const char* says;
    } cases[] = {
        {{"ventilation"}, 2, "one file to analyse"},
        {{"ventilation", f, f}, 2, "one file to analyse"},
        {{"ventilation", f, "--format", "xml"}, 2, "--format is text, csv or json"},
        {{"ventilation", f, "--set", "1", "--all"}, 2, "exclude each other"},
        {{"ventilation", f, "--set", "0"}, 2, "--set needs a data set number"},
        {{"ventilation", f, "--outdoor", "abc"}, 2, "--outdoor: \"abc\" is not a number"},
        {{"ventilation", f, "--outdoor", "-5"}, 2, "--outdoor"},
        {{"ventilation", f, "--volume", "0"}, 2, "--volume: \"0\" is not a number above 0"},
        {{"ventilation", f, "--volume", "nan"}, 2, "--volume"},
        {{"ventilation", f, "--occupants", "2.5"}, 2, "--occupants: \"2.5\" is not a whole"},
        {{"ventilation", f, "--occupants", "0"}, 2, "--occupants"},
        {{"ventilation", f, "--generation", "0"}, 2, "--generation"},
        {{"ventilation", f, "--min-samples", "2"}, 2, "--min-samples"},
        {{"ventilation", f, "--min-excess", "300", "--end-excess", "300"},
         2,
         "--end-excess (300 ppm) is to be below --min-excess (300 ppm)"},
        {{"ventilation", f, "--meter", "virtual"}, 2, "unknown option \"--meter\""},
        {{"ventilation", path("a.doc")}, 2, "not a .732, .ghf, .txt or .csv file"},
        {{"ventilation", path("table.csv"), "--set", "2"}, 2, "for collection files"},
        {{"ventilation", f, "--set", "9"}, 1, "holds 6 data sets, not 9"},
        {{"ventilation", path("missing.732")}, 1, "missing.732"},
    };
    // Written before the loop runs: a plain table like this one refuses --set.
    ASSERT_TRUE(writeBytes(path("table.csv"), "2026-03-16T07:00:00,500.0,40.0,20.0\r\n"));
    for (const auto& c : cases) {
        const Result r = q7320(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says)))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    }
    // The command's help, and its line in the program's.
    const Result help = q7320({"ventilation", "--help"});
    EXPECT_EQ(help.exit, 0);
    // The usage line comes first in the command's own help.
    EXPECT_TRUE(help.out.startsWith("Usage: q7320 ventilation FILE.732 [--set N|--all]"));
    EXPECT_TRUE(help.out.contains("Rudnick & Milton (2003)"));
    // The program's general help lists the command on an indented line of its own.
    EXPECT_TRUE(q7320({"--help"})
                    .out.contains(QRegularExpression(
                        "\n  ventilation  air changes per hour and outdoor air per person")));
}

TEST_F(Ventilation, ATableWhoseIntervalChangedGivesEachStretchItsDecays) {
    // The classroom's first day read every minute and its second every 5 minutes, in one table,
    // as an archive range of a meter whose interval was changed gives them: the decays are
    // those of each day's table alone.
    ASSERT_EQ(q7320({"export", file(), "--set", "6", "-o", path("whole.csv"), "--iso"}).exit, 0);
    // Splitting on '\n' leaves a trailing empty piece after the last newline, hence the "at least"
    // check.
    const QList<QByteArray> rows = readBytes(path("whole.csv")).split('\n');
    ASSERT_GE(rows.size(), 2880);
    QByteArray first, second;
    // The first 1440 rows are the first day at one a minute. Of the second day only every fifth
    // row is kept, 288 rows at five-minute steps.
    for (qsizetype k = 0; k < 2880; ++k) {
        if (k < 1440)
            first += rows[k] + '\n';
        else if ((k - 1440) % 5 == 0)
            second += rows[k] + '\n';
    }
    ASSERT_TRUE(writeBytes(path("first.csv"), first));
    ASSERT_TRUE(writeBytes(path("second.csv"), second));
    ASSERT_TRUE(writeBytes(path("mixed.csv"), first + second));
    // Each decay's row without its number.
    const auto decays = [&](const QString& table) {
        const Result r = q7320({"ventilation", table, "--format", "csv"});
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        QStringList out;
        for (const QString& row : lines(r.out).mid(1))
            out << row.section(',', 1);
        return out;
    };
    // The first day's decays followed by the second's, in the order the mixed table should give
    // them.
    const QStringList alone = decays(path("first.csv")) + decays(path("second.csv"));
    // The sparser day must still yield decays, so an empty result cannot pass the comparison.
    EXPECT_GT(decays(path("second.csv")).size(), 0);
    // Joined into one string, so a mismatch prints both lists whole.
    EXPECT_EQ(decays(path("mixed.csv")).join('\n').toStdString(), alone.join('\n').toStdString());
}
