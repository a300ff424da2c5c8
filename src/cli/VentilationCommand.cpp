// ventilation: air changes per hour and outdoor air per person from the CO2 of a recording,
// without a meter.
#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"

#include "analysis/Ventilation.h"
#include "analysis/VentilationTexts.h"
#include "core/DateTimeText.h"
#include "core/RoomFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace cli {

namespace {
using namespace analysis;

// A number option: finite, within [min, max] (above min when `above`). The error is bad
// usage.
core::Result<double> numberOption(const CommandParser& p, const QCommandLineOption& option,
                                  double min, double max, bool above) {
    bool ok = false;
    const QString text = p.parser.value(option);
    const double v = text.toDouble(&ok);
    // When above is set, min itself is refused. For example, for --generation (0 to 1, above), "0"
    // fails because it equals min, "0.0052" and "1" pass, and "1.5" fails because it is over max.
    // Every failure carries ExitUsage, so the command reports bad usage.
    if (!ok || !std::isfinite(v) || v < min || v > max || (above && v == min))
        return core::Error(QStringLiteral("--%1: \"%2\" is not a number %3 %4 to %5")
                               .arg(option.names().constFirst(), shownText(text),
                                    above ? QStringLiteral("above") : QStringLiteral("from"),
                                    QString::number(min), QString::number(max)),
                           ExitUsage);
    return v;
}

// A whole number option within [min, max]. The error is bad usage.
core::Result<int> countOption(const CommandParser& p, const QCommandLineOption& option, int min,
                              int max) {
    // toInt leaves ok false for text that is not a whole number, so "3.5" is refused as well as
    // "abc".
    bool ok = false;
    const QString text = p.parser.value(option);
    const int v = text.toInt(&ok);
    // Both bounds are inclusive. With --min-samples (3 to 1000000), "3" passes and "2" fails.
    if (!ok || v < min || v > max)
        return core::Error(QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                               .arg(option.names().constFirst(), shownText(text))
                               .arg(min)
                               .arg(max),
                           ExitUsage);
    return v;
}

// --- Text ------------------------------------------------------------------------------------

// Columns padded to their widest cell; numbers to the right, texts to the left.
QStringList tableLines(const QStringList& header, const std::vector<QStringList>& rows) {
    // There is one width per header column. Both lambdas stop at header.size(), so extra cells in
    // a row are neither measured nor printed.
    std::vector<qsizetype> width(size_t(header.size()), 0);
    const auto measure = [&](const QStringList& cells) {
        for (qsizetype c = 0; c < cells.size() && c < header.size(); ++c)
            width[size_t(c)] = std::max(width[size_t(c)], cells[c].size());
    };
    // The header is measured too, so a column is never narrower than its title.
    measure(header);
    for (const QStringList& r : rows)
        measure(r);
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype c = 0; c < cells.size() && c < header.size(); ++c) {
            // The three columns ColStart, ColEnd and ColResult are padded on the right and so read
            // left-aligned. Every other column is padded on the left so its numbers line up at the
            // right.
            const bool left = c == ColStart || c == ColEnd || c == ColResult;
            const int w = int(width[size_t(c)]);
            if (c > 0) out += QStringLiteral("  ");
            // The last cell of a row is left unpadded so lines carry no trailing spaces. Any other
            // right-aligned cell is padded on the left, so "12" in a column 5 wide becomes "
            // 12". Cells are separated by two spaces.
            out += c + 1 == cells.size() ? cells[c]
                   : left                ? cells[c].leftJustified(w)
                                         : cells[c].rightJustified(w);
        }
        return out;
    };
    // The header is the first line, followed by one line per row in the given order.
    QStringList lines{line(header)};
    for (const QStringList& r : rows)
        lines << line(r);
    return lines;
}

void printText(const QString& source, const VentilationResult& r) {
    // Times are shown only when there are samples, because first and last have no meaning without
    // readings.
    out(r.samples ? QStringLiteral("Ventilation of %1: %2 readings from %3 to %4")
                        .arg(source)
                        .arg(r.samples)
                        .arg(DateTimeText::dateTime(r.first), DateTimeText::dateTime(r.last))
                  : QStringLiteral("Ventilation of %1: no readings").arg(source));
    out(criteriaText(r.options));
    out(QString());
    // The decay table and the blank line after it are printed only when there are decays. The
    // summary lines follow in either case.
    if (!r.decays.empty()) {
        std::vector<QStringList> rows;
        for (size_t k = 0; k < r.decays.size(); ++k)
            rows.push_back(decayCells(r, k));
        for (const QString& line : tableLines(decayHeaders(), rows))
            out(line);
        out(QString());
    }
    for (const QString& line : summaryLines(r))
        out(line);
}

// --- CSV and JSON ----------------------------------------------------------------------------

QString number(double v) {
    // Ten significant digits in 'g' form drop trailing zeros, so 2.5 prints as "2.5" and
    // 1234567.891234 as "1234567.891".
    return QString::number(v, 'g', 10);
}

QString optionalNumber(const std::optional<double>& v) {
    // A missing figure becomes an empty CSV field.
    return v ? number(*v) : QString();
}

QJsonValue json(const std::optional<double>& v) {
    // A missing figure becomes JSON null rather than a number.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// An empty text from isoDateTime is written as null instead of an empty string.
QJsonValue isoJson(double days) {
    const QString text = isoDateTime(days);
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Any source that is neither Given nor Default is reported as "estimated".
QString sourceName(OutdoorSource s) {
    return s == OutdoorSource::Given     ? QStringLiteral("given")
           : s == OutdoorSource::Default ? QStringLiteral("default")
                                         : QStringLiteral("estimated");
}

// This converts m³/h to L/s. One m³ is 1000 L and one hour is 3600 s, so the value is divided by
// 3.6: 36 m³/h gives 10 L/s. An absent flow stays absent.
std::optional<double> perSecond(const std::optional<double>& m3h) {
    return m3h ? std::optional<double>(*m3h / 3.6) : std::nullopt;
}

// The header names 18 columns, and each row below gives 18 fields in the same order. With no
// decays only the header is printed. The outdoor level and its source are repeated on every row.
void printCsv(const VentilationResult& r) {
    out(QStringLiteral("number,start,end,points,c0_ppm,last_ppm,lambda_per_h,ci95_per_h,"
                       "ci95_low_per_h,ci95_high_per_h,slope_se_per_h,r2,q_m3_per_h,q_l_per_s,"
                       "accepted,reason,outdoor_ppm,outdoor_source"));
    for (size_t k = 0; k < r.decays.size(); ++k) {
        const Decay& d = r.decays[k];
        const DecayFit& f = d.fit;
        // Decays are numbered from 1. The interval bounds are lambda minus and plus ci95, so 2.0
        // with ci95 0.3 gives 1.7 and 2.3. Of the text fields, only the reason passes through
        // csvField.
        out(QStringList{QString::number(k + 1), isoDateTime(d.start), isoDateTime(d.end),
                        QString::number(f.points), number(d.c0Ppm), number(d.lastPpm),
                        number(f.lambdaPerHour), number(f.ci95), number(f.lambdaPerHour - f.ci95),
                        number(f.lambdaPerHour + f.ci95), number(f.slopeSe), number(f.r2),
                        optionalNumber(d.flowM3h), optionalNumber(perSecond(d.flowM3h)),
                        d.accepted() ? QStringLiteral("true") : QStringLiteral("false"),
                        csvField(rejectionReason(d)), number(r.outdoorPpm),
                        sourceName(r.outdoorSource)}
                .join(QLatin1Char(',')));
    }
}

// Each decay, accepted or not, with its fit.
QJsonArray decaysJson(const VentilationResult& r) {
    // The fields match the CSV columns except the outdoor level and source, which printJson puts
    // once at the top level.
    QJsonArray decays;
    for (size_t k = 0; k < r.decays.size(); ++k) {
        const Decay& d = r.decays[k];
        const DecayFit& f = d.fit;
        decays.append(
            QJsonObject{{QStringLiteral("number"), int(k + 1)},
                        {QStringLiteral("start"), isoJson(d.start)},
                        {QStringLiteral("end"), isoJson(d.end)},
                        {QStringLiteral("points"), f.points},
                        {QStringLiteral("c0_ppm"), d.c0Ppm},
                        {QStringLiteral("last_ppm"), d.lastPpm},
                        {QStringLiteral("lambda_per_h"), f.lambdaPerHour},
                        {QStringLiteral("ci95_per_h"), f.ci95},
                        {QStringLiteral("ci95_low_per_h"), f.lambdaPerHour - f.ci95},
                        {QStringLiteral("ci95_high_per_h"), f.lambdaPerHour + f.ci95},
                        {QStringLiteral("slope_se_per_h"), f.slopeSe},
                        {QStringLiteral("r2"), f.r2},
                        {QStringLiteral("q_m3_per_h"), json(d.flowM3h)},
                        {QStringLiteral("q_l_per_s"), json(perSecond(d.flowM3h))},
                        {QStringLiteral("accepted"), d.accepted()},
                        {QStringLiteral("reason"), d.accepted() ? QJsonValue(QJsonValue::Null)
                                                                : QJsonValue(rejectionReason(d))}});
    }
    return decays;
}

void printJson(const QString& source, const std::vector<int>& sets, const VentilationResult& r) {
    const VentilationOptions& o = r.options;
    QJsonObject top;
    top[QStringLiteral("source")] = source;
    QJsonArray setNumbers;
    // Set indices are kept from 0 and shown from 1, so index 2 is written as 3.
    for (int k : sets)
        setNumbers.append(k + 1);
    // Only collectionReadings fills sets, so chart files and tables get null here.
    top[QStringLiteral("data_sets")] =
        sets.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(setNumbers);
    top[QStringLiteral("first")] = r.samples ? isoJson(r.first) : QJsonValue(QJsonValue::Null);
    top[QStringLiteral("last")] = r.samples ? isoJson(r.last) : QJsonValue(QJsonValue::Null);
    top[QStringLiteral("samples")] = qint64(r.samples);
    top[QStringLiteral("usable_readings")] = qint64(r.usable);
    top[QStringLiteral("outdoor_ppm")] = r.outdoorPpm;
    top[QStringLiteral("outdoor_source")] = sourceName(r.outdoorSource);
    // The percentile is reported only when the outdoor level was estimated from the readings.
    top[QStringLiteral("outdoor_percentile")] = r.outdoorSource == OutdoorSource::Estimated
                                                    ? QJsonValue(OutdoorPercentile)
                                                    : QJsonValue(QJsonValue::Null);
    top[QStringLiteral("criteria")] =
        QJsonObject{{QStringLiteral("min_start_excess_ppm"), o.minStartExcessPpm},
                    {QStringLiteral("end_excess_ppm"), o.endExcessPpm},
                    {QStringLiteral("min_samples"), std::max(o.minSamples, 3)},
                    {QStringLiteral("min_r2"), MinR2}};
    // Volume and occupants are null when neither the room nor a flag gave them.
    top[QStringLiteral("volume_m3")] = json(o.volumeM3);
    top[QStringLiteral("occupants")] =
        o.occupants ? QJsonValue(*o.occupants) : QJsonValue(QJsonValue::Null);
    top[QStringLiteral("generation_l_per_s")] = o.generationLps;

    top[QStringLiteral("decays")] = decaysJson(r);
    top[QStringLiteral("accepted")] = r.accepted;
    top[QStringLiteral("lambda_per_h")] =
        QJsonObject{{QStringLiteral("median"), json(r.medianLambda)},
                    {QStringLiteral("lower_quartile"), json(r.lowerQuartileLambda)},
                    {QStringLiteral("upper_quartile"), json(r.upperQuartileLambda)},
                    {QStringLiteral("lowest"), json(r.lowestLambda)},
                    {QStringLiteral("highest"), json(r.highestLambda)}};
    top[QStringLiteral("q_m3_per_h")] = json(r.flowM3h);
    top[QStringLiteral("q_l_per_s")] = json(perSecond(r.flowM3h));
    // This is the per-person air from the decays, kept apart from the steady-state figure below.
    top[QStringLiteral("q_l_per_s_per_person")] = json(r.decayPerPersonLps);

    QJsonArray stretches;
    for (const SteadyStretch& s : r.steady)
        stretches.append(
            QJsonObject{{QStringLiteral("start"), isoJson(s.start)},
                        {QStringLiteral("end"), isoJson(s.end)},
                        {QStringLiteral("points"), s.points},
                        {QStringLiteral("mean_ppm"), s.meanPpm},
                        {QStringLiteral("l_per_s_per_person"),
                         o.occupants ? QJsonValue(s.perPersonLps) : QJsonValue(QJsonValue::Null)}});
    top[QStringLiteral("steady_state")] =
        QJsonObject{{QStringLiteral("stretches"), stretches},
                    {QStringLiteral("mean_ppm"), json(r.steadyMeanPpm)},
                    {QStringLiteral("l_per_s_per_person"),
                     json(o.occupants ? r.steadyPerPersonLps : std::nullopt)}};
    top[QStringLiteral("rebreathed_fraction")] = QJsonObject{
        {QStringLiteral("mean"), json(r.meanRebreathed)},
        {QStringLiteral("occupied_hours"), r.occupiedHours},
        {QStringLiteral("occupied_from_excess_ppm"), o.endExcessPpm},
        {QStringLiteral("excess_dose_ppm_h"), r.excessDosePpmHours},
        {QStringLiteral("note"), QStringLiteral("a relative indicator of shared-air exposure, "
                                                "not a probability of infection")}};
    // An empty reason becomes null, so a consumer can test for null rather than an empty string.
    top[QStringLiteral("no_decay_reason")] =
        r.noDecayReason.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.noDecayReason);
    top[QStringLiteral("assumptions")] = assumptionText();
    // A failure is told when the command ends.
    (void)writeOut(QJsonDocument(top).toJson(QJsonDocument::Indented));
}

// --- Options ---------------------------------------------------------------------------------

// The options of ventilation, each as its --help shows it.
struct VentilationOptionSet {
    // Each member is a const option built once. list() hands copies of them to the parser, and the
    // same objects are later used to query it.
    const QCommandLineOption set{QStringLiteral("set"),
                                 QStringLiteral("Data set N of a collection file (from 1)."),
                                 QStringLiteral("N")};
    const QCommandLineOption all{QStringLiteral("all"),
                                 QStringLiteral("Every data set of a collection file.")};
    const QCommandLineOption outdoor{
        QStringLiteral("outdoor"),
        QStringLiteral("The outdoor CO2 in ppm (%1 when not told), or estimate (auto too): the "
                       "5th percentile "
                       "of the recording's readings.")
            .arg(core::DefaultOutdoorPpm),
        QStringLiteral("PPM|estimate")};
    const QCommandLineOption volume{QStringLiteral("volume"),
                                    QStringLiteral("The room's volume in cubic metres."),
                                    QStringLiteral("M3")};
    const QCommandLineOption occupants{QStringLiteral("occupants"),
                                       QStringLiteral("How many people are in the room when it "
                                                      "is occupied."),
                                       QStringLiteral("N")};
    const QCommandLineOption generation{
        QStringLiteral("generation"),
        QStringLiteral("CO2 breathed out per person in L/s (0.0052, a seated adult, when not "
                       "told)."),
        QStringLiteral("L/S")};
    const QCommandLineOption minExcess{
        QStringLiteral("min-excess"),
        QStringLiteral("How far above outdoor a decay starts at least, ppm (300, or 1.5 times "
                       "--end-excess when only that is given and above 200)."),
        QStringLiteral("PPM")};
    const QCommandLineOption endExcess{
        QStringLiteral("end-excess"),
        QStringLiteral("A decay ends where the CO2 is less than this above outdoor, ppm (200, "
                       "or 2/3 of --min-excess when only that is given and below 300)."),
        QStringLiteral("PPM")};
    const QCommandLineOption minSamples{QStringLiteral("min-samples"),
                                        QStringLiteral("The fewest readings of a decay (10)."),
                                        QStringLiteral("N")};
    // The --format option comes from listFormatOption, so its name and values are those the other
    // listing commands use.
    const QCommandLineOption format = listFormatOption();

    // QCommandLineParser shows options in the order they are added, so this order is the order in
    // --help.
    QList<QCommandLineOption> list() const {
        return {set,        all,       outdoor,   volume,     occupants,
                generation, minExcess, endExcess, minSamples, format};
    }
};

// The analysis' options from the file's room and the options, which have the last word. The
// error's code is the exit status.
core::Result<VentilationOptions>
ventilationOptions(const CommandParser& p, const VentilationOptionSet& opt, const QString& file) {
    // o starts from the analysis defaults. Each step below overrides only what a room or a flag
    // supplies.
    VentilationOptions o;
    // A room gives its outdoor level (none: estimated), volume and occupants; the flags have
    // the last word.
    core::RoomFields fields;
    // A room input name loads that room's fields first. A failure to read the room is ExitFailure,
    // meaning the file cannot be read, not bad usage.
    const bool room = isRoomInputName(file);
    if (room) {
        const core::Result<RoomOfInput> of = roomOfInput(file);
        if (!of) return core::Error(of.message(), ExitFailure);
        fields = of->room;
    }
    using core::RoomField;
    // readRoomFlags writes any given --outdoor, --volume or --occupants over the room's fields.
    // Its error is returned with its own code.
    if (const core::Result<void> read = readRoomFlags(p.parser,
                                                      {{RoomField::Outdoor, opt.outdoor},
                                                       {RoomField::Volume, opt.volume},
                                                       {RoomField::Occupants, opt.occupants}},
                                                      fields);
        !read)
        return read.error();
    // The outdoor level is handed to o only when a room or --outdoor supplied it. Otherwise o
    // keeps its own outdoor setting.
    if (room || p.parser.isSet(opt.outdoor)) o.giveOutdoor(fields.outdoor);
    // Volume and occupants are copied unconditionally, so with no room and no flag they take
    // whatever RoomFields holds by default.
    o.volumeM3 = fields.volume;
    o.occupants = fields.occupants;
    if (p.parser.isSet(opt.generation)) {
        // Generation must be above 0 and at most 1 L/s.
        const core::Result<double> v = numberOption(p, opt.generation, 0, 1, true);
        if (!v) return v.error();
        o.generationLps = *v;
    }
    // Both thresholds stay optional so setExcess can tell which ones were given on the command
    // line.
    std::optional<double> minExcess, endExcess;
    if (p.parser.isSet(opt.minExcess)) {
        const core::Result<double> v = numberOption(p, opt.minExcess, 0, 40000, true);
        if (!v) return v.error();
        minExcess = *v;
    }
    if (p.parser.isSet(opt.endExcess)) {
        const core::Result<double> v = numberOption(p, opt.endExcess, 0, 40000, true);
        if (!v) return v.error();
        endExcess = *v;
    }
    // The message quotes o's thresholds as setExcess left them, not the raw flag texts.
    if (!o.setExcess(minExcess, endExcess))
        return core::Error(
            QStringLiteral("--end-excess (%1 ppm) is to be below --min-excess (%2 ppm)")
                .arg(o.endExcessPpm)
                .arg(o.minStartExcessPpm),
            ExitUsage);
    if (p.parser.isSet(opt.minSamples)) {
        // The minimum is 3 readings per decay, so --min-samples 2 is a usage error.
        const core::Result<int> v = countOption(p, opt.minSamples, 3, 1000000);
        if (!v) return v.error();
        o.minSamples = *v;
    }
    return o;
}

// --- Readings --------------------------------------------------------------------------------

// The CO2 readings analysed, the runs of equal interval among them, and what they are.
struct Readings {
    // points holds parallel x and ppm columns, one entry per reading.
    PointColumns points;
    // runs is left empty for chart files and tables; only collectionReadings adds to it.
    std::vector<IntervalRun> runs;
    std::vector<int> sets; // the data sets of a collection, from 0
    // source starts as the input's shown name. For a collection it gains the data set numbers.
    QString source;
};

// The chosen data sets of a collection, one after the other. False: told why.
bool collectionReadings(Input& input, int setNumber, bool all, Readings* r) {
    // The set number and the all flag are passed straight on, and a failure is printed here.
    const core::Result<ChosenDataSets> chosen = readChosenDataSets(input, setNumber, all);
    if (!chosen) {
        error(chosen.message());
        return false;
    }
    const DataSetStore& store = chosen->store;
    r->sets = chosen->sets;
    // Each data set's readings are its own interval apart.
    for (const int k : r->sets) {
        // before is the index where this set's points begin. A run is added only if the set added
        // points, so an empty set leaves no run. For example, 100 points from the first set give
        // run {0, its interval}, and 50 from the next give {100, its interval}.
        const size_t before = r->points.x.size();
        appendDataSetPoints(r->points, store, k);
        if (r->points.x.size() > before)
            r->runs.push_back({before, double(store.interval[size_t(k)])});
    }
    // The label uses the first and last entries of sets. {0} gives "name, data set 1", and {0, 1,
    // 2} gives "name, data sets 1 to 3".
    const int first = r->sets.front(), last = r->sets.back();
    r->source =
        first == last
            ? QStringLiteral("%1, data set %2").arg(r->source).arg(first + 1)
            : QStringLiteral("%1, data sets %2 to %3").arg(r->source).arg(first + 1).arg(last + 1);
    return true;
}

// A table is read as it comes; only its times and CO2 are kept, leaving out rows whose time
// does not parse, as its chart shows them. False: told why.
bool tableReadings(Input& input, Readings* r) {
    TableReader::TableReading reading;
    reading.separator = input.separator;
    reading.take = [r](const TableReader::TableBlock& block) {
        for (size_t i = 0; i < block.size(); ++i) {
            // Rows whose time is 0 are skipped, so x and ppm stay the same length and hold only
            // timed rows.
            if (block.x[i] == 0) continue;
            r->points.x.push_back(block.x[i]);
            r->points.ppm.push_back(block.ppm[i]);
        }
        // The lambda returns true for every block.
        return true;
    };
    const core::Result<TableReader::TableSummary> summary =
        TableReader::streamTable(*input.device, reading);
    // The error is prefixed with the shown name, so "-" or the file name tells the user where it
    // came from.
    if (!summary) {
        error(QStringLiteral("%1: %2").arg(input.shownName, summary.message()));
        return false;
    }
    // Left-out rows are reported only after the whole table has been read successfully.
    tellLeftOutRows(input.shownName, *summary);
    return true;
}

// The readings of the opened file. Null: told why.
std::optional<Readings> readingsOf(Input& input, int setNumber, bool all) {
    // Each reader prints its own error. The caller only sees nullopt and exits with ExitFailure.
    Readings r;
    r.source = input.shownName;
    if (input.kind == InputKind::Collection) {
        if (!collectionReadings(input, setNumber, all, &r)) return std::nullopt;
    } else if (input.kind == InputKind::GraphFile) {
        if (const core::Result<void> read = readChartPoints(input, r.points); !read) {
            error(read.message());
            return std::nullopt;
        }
    } else if (!tableReadings(input, &r)) {
        return std::nullopt;
    }
    return r;
}
} // namespace

int ventilationCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("ventilation"),
        QStringLiteral("ventilation FILE.732 [--set N|--all] | FILE.ghf | FILE.txt|FILE.csv | - "
                       "[--outdoor PPM|estimate] [--volume M3] [--occupants N] [--generation L/S] "
                       "[--min-excess PPM] [--end-excess PPM] [--min-samples N] "
                       "[--format text|csv|json]"),
        QStringLiteral(
            "How well the room is ventilated, from the CO2 of a recording. Each fall of CO2 after "
            "the room empties is fitted as an exponential decay toward the outdoor level: the "
            "air changes per hour (lambda) are minus the slope of the least-squares line of "
            "ln(CO2 - outdoor) over time, given with their 95 % interval (the slope's standard "
            "error and Student's t) and R^2. A fit with R^2 below 0.95 is listed as rejected, "
            "with the reason. With the room's volume, the outdoor air flow Q = lambda V; with "
            "the occupants too, the outdoor air per person, from the decays and from the "
            "occupied stretches where the CO2 settled (10^6 G / (CO2 - outdoor), G a "
            "seated adult's 0.0052 L/s unless told). Then the rebreathed fraction "
            "(CO2 - outdoor) / 38,000 ppm over the occupied time, a relative indicator of "
            "shared-air exposure, and the excess-CO2 dose. The figures assume a well-mixed "
            "room and steady occupancy; the method is that of ASTM E741 and D6245, the "
            "rebreathed fraction that of Rudnick & Milton (2003).\n"
            "Readings over range, missing or without a reading, breaks in time, a new data set "
            "and a change of the interval end a decay. A collection file gives data set N (1 when "
            "not told), or all its data sets "
            "one after the other with --all; a chart file gives its chart; a text or CSV table "
            "its rows; - reads standard input.\n"
            "Text for people: one row per decay, then the median and the figures per person. "
            "CSV: one row per decay. JSON: everything, times in ISO 8601, null where a figure "
            "is missing. Exit status 0 when the analysis ran (even when it found no decay: "
            "it says why), 1 when the file cannot be read, 2 for bad usage."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The recording."));
    const VentilationOptionSet opt;
    p.parser.addOptions(opt.list());
    // A failed parse has already been handled by the parser, so its code is returned unchanged.
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();

    const QStringList files = p.parser.positionalArguments();
    // Exactly one positional file is accepted; none or several is a usage error.
    if (files.size() != 1) return p.usage(QStringLiteral("one file to analyse, please"));
    const std::optional<ListFormat> listFormat = parseListFormat(p.parser.value(opt.format));
    if (!listFormat) return p.usage(QStringLiteral("--format is text, csv or json"));
    if (p.parser.isSet(opt.set) && p.parser.isSet(opt.all))
        return p.usage(QStringLiteral("--set and --all exclude each other"));
    // --set defaults to 1 when it is not given.
    const core::Result<int> setNumber = parseSet(p, opt.set, 1);
    if (!setNumber) return p.fail(setNumber.error());
    // The options are resolved before the file is opened. A bad flag, or an unreadable room, ends
    // the command without reading the recording.
    const core::Result<VentilationOptions> o = ventilationOptions(p, opt, files[0]);
    if (!o) return p.fail(o.error());

    core::Result<Input> input = openInput(files[0]);
    if (!input) return p.fail(input.error());
    // This check needs the input's kind, so it can only run after openInput.
    if (input->kind != InputKind::Collection &&
        (p.parser.isSet(opt.set) || p.parser.isSet(opt.all)))
        return p.usage(QStringLiteral("--set and --all are for collection files"));
    const std::optional<Readings> r = readingsOf(*input, *setNumber, p.parser.isSet(opt.all));
    // Each failure path in readingsOf has already printed its reason.
    if (!r) return ExitFailure;

    // The analysis receives the x and ppm columns with their interval runs. Runs are empty for
    // chart files and tables.
    const VentilationResult result = analyseVentilation({r->points.x, r->points.ppm, r->runs}, *o);
    switch (*listFormat) {
    case ListFormat::Text:
        printText(r->source, result);
        break;
    case ListFormat::Csv:
        printCsv(result);
        break;
    case ListFormat::Json:
        printJson(r->source, r->sets, result);
        break;
    }
    // The command returns ExitOk even when no decay was found, because the outputs state why
    // through noDecayReason and the summary.
    return ExitOk;
}

} // namespace cli
