// sets and export: collection, chart and table files, without a meter.
#include "cli/CliSupport.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"

#include "core/TextLines.h"
#include "files/TextFiles.h"

#include <QLocale>
#include <QRegularExpression>
#include <memory>

namespace cli {

namespace {
// The header line: the fields' names with their units. The temperature's unit is that of the
// data sets written; a chart or table does not say it.
std::string headerLine(bool iso, char separator, const QString& temperatureUnit) {
    // Read back, the line is known by its first names and skipped (TableToGraph::isHeaderRow).
    QStringList names;
    // With --iso one timestamp replaces the date and time, so the date name is left out and the
    // time name heads that column. The line ends in CR LF like the data lines.
    if (!iso) names << QLatin1String(TextLines::HeaderDate);
    names << QLatin1String(TextLines::HeaderTime) << QLatin1String(TextLines::HeaderCo2)
          << QLatin1String(TextLines::HeaderHumidity);
    const QString temperature = QLatin1String(TextLines::HeaderTemperature);
    // An empty unit, as for a chart or a table, gives the temperature's bare name.
    names << (temperatureUnit.isEmpty()
                  ? temperature
                  : QStringLiteral("%1 (%2)").arg(temperature, temperatureUnit));
    return (names.join(QLatin1Char(separator)) + QStringLiteral("\r\n")).toStdString();
}

QString unitOf(const DataSetStore& store, int k) {
    // A nonzero flag for data set k means Fahrenheit; zero means Celsius.
    return store.temperatureUnit[size_t(k)] != 0 ? QStringLiteral("°F") : QStringLiteral("°C");
}

// The points of a chart file, or of the chosen data sets of a collection with their
// temperature unit. False: told why.
bool exportedPoints(Input& input, int setNumber, bool all, PointColumns* gathered, QString* unit) {
    // A chart or table gives its points through readChartPoints and leaves *unit untouched, so the
    // header shows no unit.
    if (input.kind != InputKind::Collection) {
        const core::Result<void> read = readChartPoints(input, *gathered);
        if (!read) error(read.message());
        return read.ok();
    }
    const core::Result<ChosenDataSets> chosen = readChosenDataSets(input, setNumber, all);
    if (!chosen) {
        error(chosen.message());
        return false;
    }
    const DataSetStore& store = chosen->store;
    *unit = unitOf(store, chosen->sets.front());
    for (const int k : chosen->sets) {
        // The points of the chosen sets are appended in the order of chosen->sets, one set after
        // the other.
        appendDataSetPoints(*gathered, store, k);
        if (unitOf(store, k) != *unit) *unit = QStringLiteral("°C or °F");
    }
    return true;
}
} // namespace

int setsCommand(const QStringList& args) {
    CommandParser p(QStringLiteral("sets"),
                    QStringLiteral("sets FILE.732|- [--format text|csv|json]"),
                    QStringLiteral("Lists the data sets of a collection file (by its name, .732, "
                                   "or its content; - reads standard input): the columns of the "
                                   "\"Data Sets\" list, tab-separated, after a header line; or "
                                   "CSV or JSON with ISO dates and '.' as decimal separator."));
    p.parser.addPositionalArgument(QStringLiteral("FILE.732"), QStringLiteral("Collection file."));
    const QCommandLineOption format = listFormatOption();
    p.parser.addOption(format);
    // A parse that ends the command, such as --help or a bad option, returns its own exit status.
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList files = p.parser.positionalArguments();
    if (files.size() != 1) return p.usage(QStringLiteral("one collection file, please"));
    const std::optional<ListFormat> listFormat = parseListFormat(p.parser.value(format));
    if (!listFormat) return p.usage(QStringLiteral("--format is text, csv or json"));

    core::Result<Input> input = openInput(files[0]);
    // A usage error from openInput is not reported here. It falls through to the next test and
    // becomes the "not a .732 collection file" message under the name as given.
    if (!input && input.code() != ExitUsage) {
        error(input.message());
        return input.code();
    }
    char separator = 0;
    // A name that does not say "collection" is still accepted when contentKind, reading the
    // device's content, finds a collection.
    if (!input || (input->kind != InputKind::Collection &&
                   contentKind(*input->device, &separator) != InputKind::Collection))
        return p.usage(QStringLiteral("%1: not a .732 collection file")
                           .arg(input ? input->shownName : files[0]));
    // Any read failure ends in ExitFailure, whatever its code.
    const core::Result<DataSetStore> store = readCollection(*input);
    if (!store) {
        error(store.message());
        return ExitFailure;
    }
    printDataSets(*store, *listFormat);
    return ExitOk;
}

int exportCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("export"),
        QStringLiteral("export FILE.732|FILE.ghf|FILE.txt|FILE.csv|- [--set N|--all] "
                       "-o OUT.csv|OUT.txt|- [--format csv|txt] [--iso] [--header]"),
        QStringLiteral(
            "Writes the points of a chart as text lines, as the window's Save does: date, time, "
            "ppm, %RH, temperature, with \" OL\", \" -OL\" and \"----\" for values out of range "
            "or missing; tab-separated for .txt, comma-separated for .csv, no header line "
            "unless asked for.\n"
            "A collection file gives data set N (1 when not told), or every data set one after "
            "the other with --all. A chart file gives its chart; a text or CSV table gives its "
            "rows as \"Output Tabular to graph\" charts them (tables written with --iso too). A "
            "file is known by its extension, or else by its content; - is standard input, and "
            "-o - standard output."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to export."));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Data set N of a collection file (from 1)."),
                                 QStringLiteral("N"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Every data set of a collection file."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The text (.txt) or CSV (.csv) file to write; "
                                                   "- for standard output."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("csv or txt: the lines' separator for "
                                                   "standard output (csv when not told)."),
                                    QStringLiteral("csv|txt"));
    const QCommandLineOption iso(
        QStringLiteral("iso"),
        QStringLiteral("One ISO 8601 timestamp with its UTC offset (2026-03-14T09:26:53+01:00) "
                       "in place of the date and time fields, and '.' as decimal separator."));
    const QCommandLineOption header(QStringLiteral("header"),
                                    QStringLiteral("A first line with the fields' names and "
                                                   "units."));
    p.parser.addOptions({set, all, output, format, iso, header});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();

    const QStringList files = p.parser.positionalArguments();
    if (files.size() != 1) return p.usage(QStringLiteral("one file to export, please"));
    // -o is required, even for standard output, which is "-o -".
    if (!p.parser.isSet(output)) return p.usage(QStringLiteral("-o OUT.csv|OUT.txt|- is missing"));
    const core::Result<OutputKind> outKind =
        parseOutputKind(p, output, format, {QStringLiteral("csv"), QStringLiteral("txt")},
                        QStringLiteral("%1: the output is a .csv or .txt file"));
    if (!outKind) return p.fail(outKind.error());
    const QString& outName = outKind->name;
    // Refused only when both are given; neither means data set 1 by parseSet's default.
    if (p.parser.isSet(set) && p.parser.isSet(all))
        return p.usage(QStringLiteral("--set and --all exclude each other"));
    const core::Result<int> setNumber = parseSet(p, set, 1);
    if (!setNumber) return p.fail(setNumber.error());
    // A .csv output gets commas; every other output, .txt included, gets tabs.
    const char separator =
        outKind->ext == QLatin1String(".csv") ? TextLines::Comma : TextLines::Tab;

    core::Result<Input> input = openInput(files[0]);
    if (!input) return p.fail(input.error());
    // --set and --all only mean something for a collection, so a chart or table with either is bad
    // usage.
    if (input->kind != InputKind::Collection && (p.parser.isSet(set) || p.parser.isSet(all)))
        return p.usage(QStringLiteral("--set and --all are for collection files"));

    const bool isoLines = p.parser.isSet(iso);
    // Each call makes a new writer: an ISO writer when --iso is given, else the chart line writer
    // built by forSystem with this separator.
    const auto makeWriter = [&]() -> std::unique_ptr<TextLines::LineWriter> {
        if (isoLines) return std::make_unique<IsoLineWriter>(separator);
        return std::make_unique<TextLines::ChartLineWriter>(
            TextLines::ChartLineWriter::forSystem(separator));
    };
    // A table is written as it is read: any length, in bounded memory.
    if (input->kind == InputKind::Table)
        return writeTableLinesOutput(
            outName,
            p.parser.isSet(header) ? headerLine(isoLines, separator, QString()) : std::string(),
            *input, makeWriter);

    PointColumns gathered;
    QString unit;
    // exportedPoints has already printed why it failed.
    if (!exportedPoints(*input, *setNumber, p.parser.isSet(all), &gathered, &unit))
        return ExitFailure;
    const std::string headerText =
        p.parser.isSet(header) ? headerLine(isoLines, separator, unit) : std::string();
    // The header, when asked for, carries the unit found for the chosen data sets, or "°C or °F"
    // when they differ.
    return writeLinesOutput(outName, headerText, gathered.points(), makeWriter);
}

} // namespace cli
