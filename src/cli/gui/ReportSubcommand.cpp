// report: the air quality report (PDF, or its first page as PNG) of a collection, chart or
// table file, without a meter.
#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"
#include "cli/gui/GuiCommands.h"

#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"
#include "core/RoomFields.h"
#include "core/TextLines.h"
#include "report/Rules.h"
#include "ui/report/ReportWriter.h"
#include "ui/report/RoomsReport.h"

#include <QBuffer>
#include <memory>
#include <utility>

namespace cli {

namespace {
// The readings of a table, walked from its start each time, as "Output Tabular to graph"
// charts them: leaving out rows whose time does not parse and times that are no dates. A bad
// table fails the walk, with *tableWhy set.
report::SampleWalk tableWalk(Input& input, QString* tableWhy) {
    // The report walks the table more than once: the rows left out are told once.
    auto told = std::make_shared<bool>(false);
    // The walk holds input by reference and tableWhy by pointer, so both must outlive every call
    // of it; the flag is shared, so copies of the walk still tell the left-out rows only once.
    // Each call reads the whole table again from its first byte.
    return [&input, tableWhy, told](const report::SampleVisitor& visit) -> core::Result<void> {
        TableReader::TableReading reading;
        reading.separator = input.separator;
        // Rows come in blocks; a row is visited only when its time is non-zero and a chart date,
        // with its ppm, %RH and temperature. Returning true asks for the next block, so the walk
        // never ends the stream early.
        reading.take = [&](const TableReader::TableBlock& b) {
            for (size_t i = 0; i < b.size(); ++i)
                if (b.x[i] != 0 && report::isChartDate(b.x[i]))
                    visit(b.x[i], b.ppm[i], b.rh[i], b.temperature[i]);
            return true;
        };
        QString message;
        // Seeking back to the start is what lets the report walk the same device more than once; a
        // device that cannot seek ends the walk with its own error text.
        if (!input.device->seek(0)) {
            message = input.device->errorString();
        } else if (const core::Result<TableReader::TableSummary> summary =
                       TableReader::streamTable(*input.device, reading);
                   summary) {
            // std::exchange sets the flag and gives its old value, so only the first walk that
            // succeeds reports the rows left out.
            if (!std::exchange(*told, true)) tellLeftOutRows(input.shownName, *summary);
            return {};
        } else {
            message = summary.message();
        }
        *tableWhy = QStringLiteral("%1: %2").arg(input.shownName, message);
        return core::Error(*tableWhy);
    };
}

// What --preset takes, as its help names it (and the shell completion offers it): the named
// levels, then every rule.
QString presetValueName() {
    // The named levels lead, then each rule's name in rulePresets' order, joined by '|':
    // "default|health|" followed by the rules.
    QStringList names{QStringLiteral("default"), QStringLiteral("health")};
    for (const report::RulePreset rule : report::rulePresets())
        names << report::rulePresetName(rule);
    return names.join(QLatin1Char('|'));
}

// The options of report, each as its --help shows it.
struct ReportOptions {
    // Each option is built once per command; the parser's isSet is asked with these same objects,
    // so they are passed around by reference.
    const QCommandLineOption set{
        QStringLiteral("set"), QStringLiteral("Data set N of a collection file (1 when not told)."),
        QStringLiteral("N")};
    const QCommandLineOption all{QStringLiteral("all"),
                                 QStringLiteral("Every data set of a collection file.")};
    const QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The report: .pdf, or .png for its first page; "
                                                   "- for standard output."),
                                    QStringLiteral("OUT")};
    const QCommandLineOption format{QStringLiteral("format"),
                                    QStringLiteral("pdf or png: the report's form on standard "
                                                   "output (pdf when not told)."),
                                    QStringLiteral("pdf|png")};
    const QCommandLineOption title{QStringLiteral("title"),
                                   QStringLiteral("The report's title (\"Air quality report\" "
                                                  "when not told)."),
                                   QStringLiteral("TEXT")};
    // The help text carries report::MaxLevels, so it stays in step with the limit parseLevels
    // keeps.
    const QCommandLineOption thresholds{
        QStringLiteral("thresholds"),
        QStringLiteral("CO2 levels in whole ppm, comma-separated (at most %1).")
            .arg(report::MaxLevels),
        QStringLiteral("PPM,...")};
    const QCommandLineOption preset{
        QStringLiteral("preset"),
        QStringLiteral("Named levels: default (1000, 1400, 2000), health (1000, 2000) or "
                       "en16798; or a rule: bb101-natural, bb101-mech, uba, asr-a3.6, "
                       "belgium-a, belgium-b, ashrae-delta700."),
        presetValueName()};
    const QCommandLineOption outdoor{
        QStringLiteral("outdoor"),
        QStringLiteral("The outdoor CO2 level of --preset en16798 and ashrae-delta700, in ppm "
                       "(%1 when not told), or estimate (from the readings).")
            .arg(core::DefaultOutdoorPpm),
        QStringLiteral("PPM|estimate")};
    const QCommandLineOption schedule{
        QStringLiteral("schedule"),
        QStringLiteral("The occupied hours a rule judges: the room's, or when there is "
                       "none \"Mon-Fri 08:00-16:00\"; several periods a day as \"Mon-Fri "
                       "08:00-12:00,13:00-16:00\"."),
        QStringLiteral("TEXT")};
    const QCommandLineOption closed{
        QStringLiteral("closed"),
        QStringLiteral("Closed dates a rule leaves out, e.g. 2026-12-24..2027-01-06."),
        QStringLiteral("DATES")};
    const QCommandLineOption paper{QStringLiteral("paper"),
                                   QStringLiteral("a4 or letter, in place of the locale's paper."),
                                   QStringLiteral("a4|letter")};
    const QCommandLineOption volume{
        QStringLiteral("volume"),
        QStringLiteral("The room's volume in cubic metres, for the ventilation section."),
        QStringLiteral("M3")};
    const QCommandLineOption occupants{
        QStringLiteral("occupants"),
        QStringLiteral("How many people are in the room, for the ventilation section."),
        QStringLiteral("N")};
    const QCommandLineOption rooms{
        QStringLiteral("rooms"),
        QStringLiteral("Rooms of the archive to compare, comma-separated, in place of a file."),
        QStringLiteral("A,B,...")};
    const QCommandLineOption allRooms{QStringLiteral("all-rooms"),
                                      QStringLiteral("Every room of the archive.")};
    const QCommandLineOption from{QStringLiteral("from"),
                                  QStringLiteral("The rooms' range starts then (all readings "
                                                 "when not told)."),
                                  QStringLiteral("T")};
    const QCommandLineOption to{QStringLiteral("to"),
                                QStringLiteral("The rooms' range ends with it (to the last "
                                               "reading when not told)."),
                                QStringLiteral("T")};

    // The parser knows only the options listed here: one left out would never be parsed and its
    // isSet would stay false.
    QList<QCommandLineOption> list() const {
        return {set,    all,   output, format,    title, thresholds, preset, outdoor, schedule,
                closed, paper, volume, occupants, rooms, allRooms,   from,   to};
    }
};

// The rooms report's request and file from the options. The error's code is the exit status.
struct RoomsTarget {
    report::RoomsReportRequest request;
    QString outName;
};
core::Result<RoomsTarget> roomsRequest(const CommandParser& p, const ReportOptions& o) {
    // Both fields are filled through these pointers and the whole target is returned by value at
    // the end.
    RoomsTarget rooms;
    report::RoomsReportRequest* request = &rooms.request;
    QString* outName = &rooms.outName;
    if (p.parser.isSet(o.rooms) && p.parser.isSet(o.allRooms))
        return core::Error(QStringLiteral("--rooms and --all-rooms exclude each other"), ExitUsage);
    // In rooms mode the rooms come from the archive, so a positional FILE is a usage fault rather
    // than being ignored.
    if (!p.parser.positionalArguments().isEmpty())
        return core::Error(QStringLiteral("--rooms and --all-rooms take no file"), ExitUsage);
    // Options that only shape a one-file report are refused; each listed option has a single name,
    // so constLast is its long name, giving e.g. "--volume is for the report of one file".
    // --title, -o, --preset, --from and --to pass on.
    for (const QCommandLineOption* option :
         {&o.set, &o.all, &o.format, &o.thresholds, &o.outdoor, &o.schedule, &o.closed, &o.paper,
          &o.volume, &o.occupants})
        if (p.parser.isSet(*option))
            return core::Error(QStringLiteral("--%1 is for the report of one file; a room's "
                                              "report takes the room's own")
                                   .arg(option->names().constLast()),
                               ExitUsage);
    if (!p.parser.isSet(o.preset))
        return core::Error(QStringLiteral("--preset RULE is missing: the rooms are judged by "
                                          "a rule"),
                           ExitUsage);
    request->preset = p.parser.value(o.preset);
    // Only a rule's name is accepted here: a named level such as "health" fails, since rooms are
    // judged by a rule.
    if (!report::rulePresetNamed(request->preset))
        return core::Error(QStringLiteral("--preset for rooms is a rule: bb101-natural, "
                                          "bb101-mech, uba, asr-a3.6, belgium-a, belgium-b, "
                                          "en16798 or ashrae-delta700"),
                           ExitUsage);
    request->title = p.parser.value(o.title);
    // One zone serves both ends, so --from and --to are read alike.
    archive::ZoneClock zone;
    // The second element is parseMoment's end flag: false for --from, true for --to, whose help
    // says the range ends with the moment given.
    for (const auto& [option, end, target] :
         {std::tuple(&o.from, false, &request->from), std::tuple(&o.to, true, &request->to)}) {
        if (!p.parser.isSet(*option)) continue;
        // The moment comes back as milliseconds since the epoch and is kept as a UTC QDateTime.
        const std::optional<int64_t> t = archive::parseMoment(p.parser.value(*option), end, zone);
        if (!t)
            return core::Error(QStringLiteral("--%1: \"%2\" is no moment (2026-03, 2026-03-02, "
                                              "2026-03-02T08:00)")
                                   .arg(option->names().constFirst(), p.parser.value(*option)),
                               ExitUsage);
        *target = QDateTime::fromMSecsSinceEpoch(*t, Qt::UTC);
    }
    // Checked only when both ends are given; equal ends are refused too, since they leave no
    // range.
    if (request->from.isValid() && request->to.isValid() && request->to <= request->from)
        return core::Error(QStringLiteral("--to comes before --from"), ExitUsage);
    *outName =
        p.parser.isSet(o.output) ? p.parser.value(o.output) : QStringLiteral("rooms-report.pdf");
    // The extension is compared in lower case, so "R.PDF" passes; standard output is refused, so a
    // rooms report always goes to a file, "rooms-report.pdf" when -o is absent.
    if (*outName == StandardStream || TextLines::lowerExtension(*outName) != ".pdf")
        return core::Error(QStringLiteral("%1: the rooms report is a .pdf file").arg(*outName),
                           ExitUsage);
    return rooms;
}

// report --rooms A,B,... | --all-rooms: one report comparing rooms of the archive.
int roomsReportCommand(const CommandParser& p, const ReportOptions& o) {
    core::Result<RoomsTarget> target = roomsRequest(p, o);
    if (!target) return p.fail(target.error());
    report::RoomsReportRequest& request = target->request;
    const QString& outName = target->outName;
    // The archive is opened only after every option has passed, so a usage fault never touches it.
    core::Result<std::unique_ptr<archive::Archive>> opened =
        archive::Archive::open(archive::defaultPath());
    if (!opened) {
        error(opened.message());
        return ExitFailure;
    }
    std::unique_ptr<archive::Archive> db = std::move(*opened);
    if (p.parser.isSet(o.rooms)) {
        // Names are split on commas and trimmed: "A, B" gives A and B, while "A,,B" or a trailing
        // comma gives an empty name and a usage fault.
        for (const QString& name : p.parser.value(o.rooms).split(QLatin1Char(','))) {
            const QString n = name.trimmed();
            if (n.isEmpty()) return p.usage(QStringLiteral("--rooms: a room's name is empty"));
            const core::Result<std::optional<archive::Room>> room = archive::room(*db, n);
            // A failed lookup is a runtime failure; a room that is simply not there is a usage
            // fault below.
            if (!room) {
                error(room.message());
                return ExitFailure;
            }
            if (!*room)
                return p.usage(
                    QStringLiteral("--rooms: no room \"%1\" (q7320 rooms list shows them)").arg(n));
            // Rooms are added only for --rooms; with --all-rooms the list stays empty.
            request.rooms << n;
        }
    }
    if (const core::Result<void> written = report::writeRoomsReport(*db, request, outName);
        !written) {
        error(written.message());
        return ExitFailure;
    }
    return ExitOk;
}

// What the report of one file reads and where it goes.
struct FileReportTarget {
    QString file;
    QString outName;
    QString outExt; // .pdf or .png
    // True for --set or --all, so the check after opening can refuse either for input that turns
    // out not to be a collection.
    bool setAsked = false;
    int setNumber = 1;
    bool all = false;
};

// The file, the output and the data sets from the options. The error's code is the exit status.
core::Result<FileReportTarget> fileReportTarget(const CommandParser& p, const ReportOptions& o) {
    FileReportTarget target;
    FileReportTarget* t = &target;
    const QStringList files = p.parser.positionalArguments();
    if (files.size() != 1)
        return core::Error(QStringLiteral("one file to report, please"), ExitUsage);
    t->file = files[0];
    // Standard input is known by its content, once it is read.
    bool namedCollection = true;
    if (t->file != StandardStream) {
        // A named file is known by its extension; one that names no known kind is a usage fault
        // before anything is read.
        const std::optional<InputKind> named = inputKind(t->file);
        if (!named)
            return core::Error(
                QStringLiteral("%1: not a .732, .ghf, .txt or .csv file").arg(t->file), ExitUsage);
        namedCollection = *named == InputKind::Collection;
    }
    if (!p.parser.isSet(o.output))
        return core::Error(QStringLiteral("-o OUT.pdf|OUT.png is missing"), ExitUsage);
    const core::Result<OutputKind> out =
        parseOutputKind(p, o.output, o.format, {QStringLiteral("pdf"), QStringLiteral("png")},
                        QStringLiteral("%1: the report is a .pdf or .png file"));
    if (!out) return out.error();
    t->outName = out->name;
    t->outExt = out->ext;
    if (p.parser.isSet(o.set) && p.parser.isSet(o.all))
        return core::Error(QStringLiteral("--set and --all exclude each other"), ExitUsage);
    t->all = p.parser.isSet(o.all);
    // --all counts as asking for data sets, so it is refused for non-collection input exactly as
    // --set is.
    t->setAsked = p.parser.isSet(o.set) || t->all;
    if (!namedCollection && t->setAsked)
        return core::Error(QStringLiteral("--set and --all are for collection files"), ExitUsage);
    // Without --set the first data set is taken; with --all setNumber is still parsed, but the all
    // flag decides what readChosenDataSets reads.
    const core::Result<int> setNumber = parseSet(p, o.set, 1);
    if (!setNumber) return setNumber.error();
    t->setNumber = *setNumber;
    return target;
}

// The levels, the rule and the outdoor level from --preset, --outdoor, --schedule, --closed
// and --thresholds over the room's fields (`fields`: the room's own, or none), into the request.
// The error is bad usage.
core::Result<void> reportLevels(const CommandParser& p, const ReportOptions& o,
                                std::optional<report::RulePreset> rule,
                                const std::optional<RoomOfInput>& room, core::RoomFields& fields,
                                report::ReportRequest* request) {
    using core::RoomField;
    // --outdoor is read over the room's own outdoor value, so the flag wins when both are given.
    if (const core::Result<void> read =
            readRoomFlags(p.parser, {{RoomField::Outdoor, o.outdoor}}, fields);
        !read)
        return read.error();
    // A room or the flag tells the level, or that it is estimated; else it is the default.
    const bool outdoorTold = room || p.parser.isSet(o.outdoor);
    const double outdoorPpm = fields.outdoor.value_or(core::DefaultOutdoorPpm);
    // Told but without a value means estimated: a room with no outdoor value gives estimateOutdoor
    // true at the default ppm, while no room and no flag gives false at the default.
    const bool estimateOutdoor = outdoorTold && !fields.outdoor;
    if (p.parser.isSet(o.preset)) {
        const QString name = p.parser.value(o.preset);
        // The levels drawn for a rule: en16798 keeps its own name for its categories, uba and
        // asr-a3.6 take "health", any other rule takes "default"; a name that is no rule is passed
        // as it stands, so presetScheme decides whether it is known. E.g. --preset bb101-mech
        // draws 1000, 1400 and 2000 ppm.
        const QString levels =
            rule == report::RulePreset::En16798 ? name
            : rule == report::RulePreset::Uba || rule == report::RulePreset::AsrA36
                ? QStringLiteral("health")
            : rule ? QStringLiteral("default")
                   : name;
        // The outdoor level goes in because en16798's levels lie above the outdoor air.
        const std::optional<report::ThresholdScheme> scheme =
            report::presetScheme(levels, outdoorPpm);
        if (!scheme)
            return core::Error(
                QStringLiteral("--preset is default, health, en16798, bb101-natural, "
                               "bb101-mech, uba, asr-a3.6, belgium-a, belgium-b or "
                               "ashrae-delta700"),
                ExitUsage);
        request->scheme = *scheme;
    }
    if (rule) {
        request->rule = rule;
        report::RuleOptions& r = request->ruleOptions;
        // Without a room the default hours are set before the flags are read, so --schedule
        // replaces them; a room's own hours stay unless --schedule is given.
        if (!room) fields.schedule = QString::fromLatin1(core::DefaultSchedule);
        if (const core::Result<void> read = readRoomFlags(
                p.parser, {{RoomField::Schedule, o.schedule}, {RoomField::Closed, o.closed}},
                fields);
            !read)
            return read.error();
        // The room's own hours and dates, as kept, are held to the same reader.
        core::Result<core::Schedule> s = core::occupancy(fields);
        if (!s)
            return core::Error(
                QStringLiteral("--%1: %2")
                    .arg(core::roomFieldName(core::RoomField(s.code())), s.message()),
                ExitUsage);
        r.schedule = std::move(*s);
        r.outdoor = outdoorPpm;
        r.estimateOutdoor = estimateOutdoor;
        // A room limits the rule to its own days and its UTC bounds.
        if (room) {
            r.firstDay = room->firstDay;
            r.lastDay = room->lastDay;
            r.fromUtcMs = room->fromUtcMs;
            r.toUtcMs = room->toUtcMs;
        }
    }
    // reportRequest refuses --thresholds with --preset, so here the custom levels take the place
    // of the default scheme.
    if (p.parser.isSet(o.thresholds)) {
        const core::Result<std::vector<double>> levels =
            report::parseLevels(p.parser.value(o.thresholds));
        if (!levels)
            return core::Error(QStringLiteral("--thresholds: %1").arg(levels.message()), ExitUsage);
        request->scheme = report::customScheme(*levels);
    }
    // The ventilation section gets the level only when it was told; an empty value is estimated
    // from the readings.
    if (outdoorTold) request->ventilation.giveOutdoor(fields.outdoor); // none: estimated
    return {};
}

// The report's request from the options and the file's room. The error's code is the exit
// status.
core::Result<report::ReportRequest> reportRequest(const CommandParser& p, const ReportOptions& o,
                                                  const QString& file) {
    report::ReportRequest built;
    report::ReportRequest* request = &built;
    request->title = p.parser.value(o.title);
    // Checked first, before any room is looked up, so conflicting options fail without touching
    // the archive.
    if (p.parser.isSet(o.thresholds) && p.parser.isSet(o.preset))
        return core::Error(QStringLiteral("--thresholds and --preset exclude each other"),
                           ExitUsage);
    const std::optional<report::RulePreset> rule =
        report::rulePresetNamed(p.parser.value(o.preset));
    const bool outdoorRule =
        rule == report::RulePreset::En16798 || rule == report::RulePreset::AshraeDelta700;
    // --outdoor is refused for every preset other than en16798 and ashrae-delta700, including none
    // at all.
    if (p.parser.isSet(o.outdoor) && !outdoorRule)
        return core::Error(QStringLiteral("--outdoor is for --preset en16798 or ashrae-delta700"),
                           ExitUsage);
    if ((p.parser.isSet(o.schedule) || p.parser.isSet(o.closed)) && !rule)
        return core::Error(QStringLiteral("--schedule and --closed are for a rule's --preset"),
                           ExitUsage);
    // A room gives its hours, outdoor level, volume and occupants; the options have the last
    // word.
    std::optional<RoomOfInput> room;
    core::RoomFields fields;
    if (isRoomInputName(file)) {
        core::Result<RoomOfInput> found = roomOfInput(file);
        // A room that cannot be found is a runtime failure, not usage.
        if (!found) return core::Error(found.message(), ExitFailure);
        room = std::move(*found);
        fields = room->room;
    }
    if (const core::Result<void> levels = reportLevels(p, o, rule, room, fields, request); !levels)
        return levels.error();
    // Without a room, the rule's days come from archiveInputDays for the file's name, so an
    // archive range is judged only within its ends.
    if (rule && !room) {
        // An archive range's rule judges the range's days, and nothing past its ends.
        const RoomOfInput days = archiveInputDays(file);
        report::RuleOptions& r = request->ruleOptions;
        r.firstDay = days.firstDay;
        r.lastDay = days.lastDay;
        r.fromUtcMs = days.fromUtcMs;
        r.toUtcMs = days.toUtcMs;
    }
    // Volume and occupants are read over the room's values after the levels, so flags win here as
    // well.
    if (const core::Result<void> read = readRoomFlags(
            p.parser,
            {{core::RoomField::Volume, o.volume}, {core::RoomField::Occupants, o.occupants}},
            fields);
        !read)
        return read.error();
    request->ventilation.volumeM3 = fields.volume;
    request->ventilation.occupants = fields.occupants;
    if (p.parser.isSet(o.paper)) {
        // Compared in lower case, so "A4" and "Letter" are taken; without --paper the request
        // keeps its own paper setting.
        const QString size = p.parser.value(o.paper).toLower();
        if (size != QLatin1String("a4") && size != QLatin1String("letter"))
            return core::Error(QStringLiteral("--paper is a4 or letter"), ExitUsage);
        request->paper = size == QLatin1String("a4") ? report::Paper::A4 : report::Paper::Letter;
    }
    return built;
}

// The samples of the opened file: the chosen data sets of a collection, a chart's points, or
// a table walked from its file. Null: told why.
std::optional<report::ReportSource> reportSource(Input& input, const FileReportTarget& t,
                                                 QString* tableWhy) {
    report::ReportSource source;
    if (input.kind == InputKind::Collection) {
        const core::Result<ChosenDataSets> chosen = readChosenDataSets(input, t.setNumber, t.all);
        if (!chosen) {
            error(chosen.message());
            return std::nullopt;
        }
        source = report::sourceOfDataSets(chosen->store, chosen->sets, input.shownName);
    } else if (input.kind == InputKind::Table) {
        // A table is walked from its file (twice), never held: any length in bounded memory.
        if (const core::Result<void> rereadable = makeRereadable(input); !rereadable) {
            error(rereadable.message());
            return std::nullopt;
        }
        // The table's series start empty: its samples come only from the walk set next.
        source = report::sourceOfChart(ChartPoints(), input.shownName);
        source.walk = tableWalk(input, tableWhy);
        // An archive range or a room knows its meters and its unit.
        source.meterSerial = input.meterSerials;
        // fahrenheit is set only when the input knows its unit; otherwise the unit stays as
        // sourceOfChart left it.
        if (input.fahrenheit)
            source.unit = *input.fahrenheit ? report::TemperatureUnit::Fahrenheit
                                            : report::TemperatureUnit::Celsius;
    } else {
        PointColumns points;
        if (const core::Result<void> read = readChartPoints(input, points); !read) {
            error(read.message());
            return std::nullopt;
        }
        source = report::sourceOfChart(points.points(), input.shownName);
    }
    // A table always has a walk, so it is never refused here; an empty table is only found when
    // the report runs the walk.
    if (!source.walk && source.series.size() == 0) {
        error(QStringLiteral("%1: no samples to report").arg(input.shownName));
        return std::nullopt;
    }
    return source;
}

// Writes the report to its file or standard output; the exit code.
int writeFileReport(const Input& input, const FileReportTarget& t,
                    const report::ReportSource& source, const report::ReportRequest& request,
                    const QString& tableWhy) {
    // For standard output the whole report is built in memory and written only once it is
    // complete, so a failure writes nothing.
    if (t.outName == StandardStream) {
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        const core::Result<void> written =
            report::writeReport(bytes, t.outExt == QLatin1String(".png"), source, request);
        if (!written) {
            // When the walk failed, writeReport's message comes from that walk, so the table's own
            // fault is shown in its place.
            error(!tableWhy.isEmpty()
                      ? tableWhy
                      : QStringLiteral("standard output: %1").arg(written.message()));
            return ExitFailure;
        }
        return writeOutput(t.outName, bytes.data());
    }
    const core::Result<void> written = report::writeReport(t.outName, source, request);
    if (!written) {
        const QString& why = written.message();
        // A table's fault comes first; no samples blames the input's name, and any other failure
        // blames the output file.
        if (!tableWhy.isEmpty())
            error(tableWhy);
        else if (why == QLatin1String(report::NoSamplesText))
            error(QStringLiteral("%1: %2").arg(input.shownName, why));
        else
            error(QStringLiteral("%1: %2").arg(t.outName, why));
        return ExitFailure;
    }
    return ExitOk;
}

// report FILE: the report of one collection, chart or table file.
int fileReportCommand(const CommandParser& p, const ReportOptions& o) {
    // The order matters: options and request are checked before the input is opened, and the set
    // check is repeated once the kind is known.
    const core::Result<FileReportTarget> target = fileReportTarget(p, o);
    if (!target) return p.fail(target.error());
    const core::Result<report::ReportRequest> request = reportRequest(p, o, target->file);
    if (!request) return p.fail(request.error());
    core::Result<Input> input = openInput(target->file);
    if (!input) return p.fail(input.error());
    // For standard input this is the first point at which its kind is known.
    if (input->kind != InputKind::Collection && target->setAsked)
        return p.usage(QStringLiteral("--set and --all are for collection files"));
    // It is filled only if a table walk fails while the report is written.
    QString tableWhy; // what is wrong with a table, found as it is walked
    const std::optional<report::ReportSource> source = reportSource(*input, *target, &tableWhy);
    if (!source) return ExitFailure;
    return writeFileReport(*input, *target, *source, *request, tableWhy);
}
} // namespace

int reportCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("report"),
        QStringLiteral("report FILE.732 [--set N|--all] | FILE.ghf | FILE.txt|FILE.csv | - "
                       "-o OUT.pdf|OUT.png|- [--format pdf|png] [--title TEXT] "
                       "[--thresholds PPM,...] [--preset NAME [--outdoor PPM|estimate]] "
                       "[--schedule TEXT] [--closed DATES] [--paper a4|letter] [--volume M3] "
                       "[--occupants N] | report --rooms A,B,...|--all-rooms [--from T] "
                       "[--to T] --preset RULE [-o OUT.pdf] [--title TEXT]"),
        QStringLiteral(
            "Writes the air quality report of a recording: the period, the meter and the data "
            "set, a CO2 chart with the levels drawn and a %RH / temperature chart, the minimum "
            "and maximum with their times, mean, median and 95th percentile of each quantity, "
            "the time above each CO2 level and the longest stretch above it, and one row per "
            "day when the readings span several days. Samples over range, without a reading or "
            "missing are counted and left out of the figures.\n"
            "A collection file gives data set N (1 when not told), or all its data sets one "
            "after the other with --all; a chart file gives its chart; a text or CSV table its "
            "rows; - reads standard input (its kind is known by its content). The output is a "
            "PDF document (A4 or Letter as the locale's paper says), or its first page as a PNG "
            "picture; -o - writes it to standard output (PDF unless --format png).\n"
            "Levels: 1000, 1400 and 2000 ppm unless told; --preset health is 1000 and 2000 ppm, "
            "--preset en16798 the EN 16798-1 categories: 550, 800 and 1350 ppm above the "
            "outdoor air (--outdoor, %1 ppm when not told).\n"
            "The rule presets judge each day's occupied hours (--schedule and --closed, or the "
            "room's) and add pages with the rule's wording, a row a day (hours covered, the "
            "figure judged, the longest run, pass or fail) and a summary: bb101-natural and "
            "bb101-mech (UK Building Bulletin 101, 2018), uba (German Umweltbundesamt, 2008), "
            "asr-a3.6 (German workplace rule ASR A3.6), belgium-a and belgium-b (Belgian code of "
            "well-being at work, 2022), ashrae-delta700 (ASHRAE 62.1, a guide); en16798 adds "
            "the EN 16798-1 categories met for 95 % of each day's occupied time.\n"
            "A room (room:NAME or room:NAME@FROM..TO) gives its volume, occupants, outdoor "
            "level and occupied hours unless the options say otherwise.\n"
            "The ventilation section lists the decays of CO2 after the room empties and their "
            "air changes per hour, against the outdoor level of --outdoor (%1 ppm when not "
            "told); with the room's volume and occupants, the outdoor air flow and the outdoor "
            "air per person too (q7320 ventilation tells more).\n"
            "With --rooms or --all-rooms, one report compares rooms of the archive against a "
            "rule: a first page ranks them by their occupied hours (mean, median and 95th "
            "percentile weighted by time, the share of the time above 1,000 and 1,400 ppm, the "
            "rule's pass and fail days, the median air changes per hour of the decays found) "
            "and charts every room's daily occupied mean; each room's own report follows. A "
            "room without a meter bound or without readings in the range is listed as such. "
            "--from and --to are moments as the archive takes them (2026-03, 2026-03-02, "
            "2026-03-02T08:00); the report goes to rooms-report.pdf unless -o says.")
            .arg(core::DefaultOutdoorPpm));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to report."));
    // The same options object is added to the parser and passed to both modes, since isSet is
    // asked with these objects.
    const ReportOptions o;
    p.parser.addOptions(o.list());
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    // Either rooms flag chooses rooms mode; there, roomsRequest refuses the options that only suit
    // a single file.
    if (p.parser.isSet(o.rooms) || p.parser.isSet(o.allRooms)) return roomsReportCommand(p, o);
    return fileReportCommand(p, o);
}

} // namespace cli
