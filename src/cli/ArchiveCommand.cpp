// archive: the user's archive of every reading, from the command line.
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Inputs.h"
#include "cli/Subcommands.h"

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveFeed.h"
#include "archive/ArchiveRange.h"
#include "archive/WallClock.h"
#include "core/Notes.h"
#include "core/NumberText.h"
#include "core/Reading.h"
#include "core/SafeFile.h"
#include "core/TextLines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <vector>

namespace cli {

namespace {

using namespace archive;

// Standard input is read to its end, into memory, up to this much.
constexpr qint64 MaxStdinBytes = qint64(1) << 30;

QCommandLineOption archiveOption() {
    return QCommandLineOption(QStringLiteral("archive"),
                              QStringLiteral("The archive file (default: $Q7320_ARCHIVE, else "
                                             "~/.local/share/Q7320/archive.sqlite)."),
                              QStringLiteral("FILE"));
}

QString archivePath(const CommandParser& p, const QCommandLineOption& option) {
    return p.parser.isSet(option) ? p.parser.value(option) : defaultPath();
}

std::unique_ptr<Archive> openArchive(const QString& path) {
    core::Result<std::unique_ptr<Archive>> a = Archive::open(path);
    if (!a) {
        error(a.message());
        return nullptr;
    }
    return std::move(*a);
}

int failed(const core::Error& e) {
    error(e.message);
    return ExitFailure;
}

// A list printed as the window's lists are (a header, then tab-separated lines), as CSV with
// a header line, or as JSON objects; numeric columns stay numbers in JSON, empty cells null.
struct Listing {
    QStringList keys, titles;
    std::vector<bool> numeric;
    std::vector<QStringList> rows;
    void column(const char* key, const char* title, bool number = false) {
        keys << QString::fromLatin1(key);
        titles << QString::fromLatin1(title);
        numeric.push_back(number);
    }
    void print(ListFormat format) const {
        if (format == ListFormat::Text) {
            out(titles.join(QLatin1Char('\t')));
            for (const QStringList& r : rows)
                out(r.join(QLatin1Char('\t')));
            return;
        }
        if (format == ListFormat::Csv) {
            out(keys.join(QLatin1Char(',')));
            for (const QStringList& r : rows) {
                QStringList cells;
                for (const QString& c : r)
                    cells << csvField(c);
                out(cells.join(QLatin1Char(',')));
            }
            return;
        }
        QJsonArray objects;
        for (const QStringList& r : rows) {
            QJsonObject o;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QString& c = r.value(i);
                o.insert(keys[i], c.isEmpty()          ? QJsonValue(QJsonValue::Null)
                                  : numeric[size_t(i)] ? QJsonValue(c.toDouble())
                                                       : QJsonValue(c));
            }
            objects.append(o);
        }
        out(QString::fromUtf8(QJsonDocument(objects).toJson(QJsonDocument::Compact)));
    }
};

// The error is for the usage line.
core::Result<ListFormat> listFormat(const CommandParser& p, const QCommandLineOption& format) {
    const std::optional<ListFormat> f = parseListFormat(p.parser.value(format));
    if (!f) return core::Error(QStringLiteral("--format is text, csv or json"));
    return *f;
}

QString number(int64_t v) {
    return QString::number(v);
}

QString tenths(int32_t v) {
    return QString::number(v / 10.0, 'f', 1);
}

QString celsius(int32_t v) {
    return QString::number(v / 100.0, 'f', v % 10 == 0 ? 1 : 2);
}

// The mark an absent value of a sample shows: "OL", "-OL" or "----".
QString markText(reading::Quantity q, uint16_t flags) {
    return QString::fromLatin1(reading::markText(reading::markOf(q, flags)));
}

// The three values of a sample as the lists show them.
QString values(const Sample& x) {
    using reading::Quantity;
    const QString co2 = x.hasCo2() ? number(x.co2) : markText(Quantity::Co2, x.flags);
    const QString rh = x.hasRh() ? tenths(x.rh) : markText(Quantity::Rh, x.flags);
    const QString t = x.hasTemp() ? celsius(x.temp) : markText(Quantity::Temperature, x.flags);
    return QStringLiteral("%1 ppm %2 %RH %3 °C").arg(co2, rh, t);
}

// ---- archive import

int importCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("archive import"),
        QStringLiteral("archive import FILE...|- [--meter SN] [--fahrenheit] [--date-order "
                       "dmy|mdy] [--archive FILE]"),
        QStringLiteral(
            "Adds the readings of each file to the archive: a collection (.732), a chart file "
            "(.ghf), a table of this program's (.txt, .csv), or a CSV file of another logger or "
            "of a phone app of a CO2 monitor, read by its header (a time column and CO2, "
            "humidity or temperature columns in any order; delimiter, decimal mark and date "
            "order found from the file). - reads standard input.\n"
            "Numeric dates are read in the order of day and month that the header says, else "
            "--date-order, else the one order the dates of the whole table allow; the order "
            "used is told on stderr. A table whose dates read both ways is refused with the "
            "question.\n"
            "Samples already archived are counted, not added again; one that differs from the "
            "archived one at the same time is kept aside as a conflict (archive conflicts). The "
            "same bytes imported again add nothing. A row that cannot be read is left out and "
            "its line number told.\n"
            "Readings without a serial string belong to a stand-in key made from the file's "
            "name (file:NAME), which archive assign gives to a meter later; --meter names the "
            "meter at once."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to import."));
    const QCommandLineOption meter(QStringLiteral("meter"),
                                   QStringLiteral("The serial string of the meter the files' "
                                                  "readings come from."),
                                   QStringLiteral("SN"));
    const QCommandLineOption fahrenheit(
        QStringLiteral("fahrenheit"),
        QStringLiteral("Temperatures of tables and charts that do not say their unit are in "
                       "degrees Fahrenheit (Celsius when not told)."));
    const QCommandLineOption dateOrder(
        QStringLiteral("date-order"),
        QStringLiteral("The order of day and month in numeric dates of tables whose header does "
                       "not say it: dmy (04/06/2026 is 4 June) or mdy (April 6). Unset: the "
                       "dates of the whole table tell."),
        QStringLiteral("dmy|mdy"));
    const QCommandLineOption where = archiveOption();
    p.parser.addOptions({meter, fahrenheit, dateOrder, where});
    int exit = ExitOk;
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList files = p.parser.positionalArguments();
    if (files.isEmpty()) return p.usage(QStringLiteral("which files? (- for standard input)"));
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    ArchiveFeed feed(*db);
    FeedOptions options;
    options.meter = p.parser.value(meter);
    options.fahrenheit = p.parser.isSet(fahrenheit);
    if (p.parser.isSet(dateOrder)) {
        options.dateOrder = archive::parseDateOrder(p.parser.value(dateOrder));
        if (!options.dateOrder)
            return p.usage(QStringLiteral("--date-order takes dmy or mdy, not \"%1\"")
                               .arg(p.parser.value(dateOrder)));
    }
    for (const QString& name : files) {
        ImportOutcome outcome;
        if (name == StandardStream) {
            QFile in;
            QByteArray bytes;
            if (!in.open(stdin, QIODevice::ReadOnly)) {
                error(QStringLiteral("standard input: %1").arg(in.errorString()));
                exit = ExitFailure;
                continue;
            }
            while (!in.atEnd() || bytes.isEmpty()) {
                const QByteArray chunk = in.read(1 << 20);
                if (chunk.isEmpty()) break;
                bytes += chunk;
                if (bytes.size() > MaxStdinBytes) break;
            }
            if (bytes.size() > MaxStdinBytes) {
                error(QStringLiteral("standard input: more than %1 bytes").arg(MaxStdinBytes));
                exit = ExitFailure;
                continue;
            }
            outcome = feed.importBytes(std::string_view(bytes.constData(), size_t(bytes.size())),
                                       name, options);
        } else {
            outcome = feed.importFile(name, options);
        }
        if (!outcome.table.dates.isEmpty())
            notes::info(QStringLiteral("%1: %2").arg(name, outcome.table.dates));
        if (outcome.ok()) {
            out(outcome.summary());
            continue;
        }
        error(outcome.table.dateOrderUnknown
                  ? outcome.problem->message +
                        QStringLiteral(". Which is it? Say so with --date-order dmy|mdy.")
                  : outcome.problem->message);
        exit = ExitFailure;
        // A file that is no table goes on to the next; an archive that fails ends it all.
        if (faultOf(*outcome.problem) != Fault::BadInput) break;
    }
    return exit;
}

// ---- archive list, imports, conflicts

int listSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive list"),
                    QStringLiteral("archive list [--format text|csv|json] [--archive FILE]"),
                    QStringLiteral("Lists the meters of the archive: first and last time, "
                                   "samples, the usual time between two samples, and the gaps "
                                   "(spacings more than twice the usual one) with the longest."));
    const QCommandLineOption format = listFormatOption(), where = archiveOption();
    p.parser.addOptions({format, where});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive list takes no arguments"));
    const auto f = listFormat(p, format);
    if (!f) return p.usage(f.message());
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const auto meters = db->meters();
    if (!meters) return failed(meters.error());
    ZoneClock zone;
    Listing l;
    l.column("meter", "Meter");
    l.column("stand_in", "Stand-in", true);
    l.column("assigned_keys", "Assigned keys");
    l.column("first", "First");
    l.column("last", "Last");
    l.column("samples", "Samples", true);
    l.column("usual_spacing_s", "Usual spacing (s)", true);
    l.column("gaps", "Gaps", true);
    l.column("longest_gap_s", "Longest gap (s)", true);
    for (const MeterSummary& m : *meters)
        l.rows.push_back({m.key, m.standIn ? QStringLiteral("1") : QStringLiteral("0"),
                          m.aliases.join(QLatin1Char(' ')),
                          m.samples ? isoText(m.first, zone) : QString(),
                          m.samples ? isoText(m.last, zone) : QString(), number(m.samples),
                          NumberText::shortest(m.usualSpacingMs / 1000.0), number(m.gaps),
                          NumberText::shortest(m.longestGapMs / 1000.0)});
    l.print(*f);
    return ExitOk;
}

int importsSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive imports"),
                    QStringLiteral("archive imports [--format text|csv|json] [--archive FILE]"),
                    QStringLiteral("Lists every import: when, what kind (download, collection, "
                                   "chart, table, recording, service), its name, the meter, the "
                                   "SHA-256 of its bytes, the meter's clock offset when known, "
                                   "the time it covers, and the samples added, already archived, "
                                   "in conflict and unreadable."));
    const QCommandLineOption format = listFormatOption(), where = archiveOption();
    p.parser.addOptions({format, where});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive imports takes no arguments"));
    const auto f = listFormat(p, format);
    if (!f) return p.usage(f.message());
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const auto imports = db->imports();
    if (!imports) return failed(imports.error());
    ZoneClock zone;
    Listing l;
    l.column("id", "Import", true);
    l.column("imported_at", "Imported");
    l.column("kind", "Kind");
    l.column("name", "Name");
    l.column("meter", "Meter");
    l.column("sha256", "SHA-256");
    l.column("clock_offset_s", "Clock offset (s)", true);
    l.column("first", "First");
    l.column("last", "Last");
    l.column("added", "Added", true);
    l.column("present", "Present", true);
    l.column("conflicting", "Conflicting", true);
    l.column("unreadable", "Unreadable", true);
    for (const ImportRecord& r : *imports)
        l.rows.push_back(
            {number(r.id), isoText(r.importedAt, zone), r.kind, r.name, r.meter,
             QString::fromLatin1(r.sha256.toHex()),
             r.clockOffsetMs ? NumberText::shortest(*r.clockOffsetMs / 1000.0) : QString(),
             r.first ? isoText(*r.first, zone) : QString(),
             r.last ? isoText(*r.last, zone) : QString(), number(r.added), number(r.present),
             number(r.conflicting), number(r.unreadable)});
    l.print(*f);
    return ExitOk;
}

int conflictsSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive conflicts"),
                    QStringLiteral("archive conflicts [--format text|csv|json] [--archive FILE]"),
                    QStringLiteral("Lists the readings that differed from the archived one of "
                                   "the same meter and time: both, and the import that brought "
                                   "the other. The archived one is never overwritten."));
    const QCommandLineOption format = listFormatOption(), where = archiveOption();
    p.parser.addOptions({format, where});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive conflicts takes no arguments"));
    const auto f = listFormat(p, format);
    if (!f) return p.usage(f.message());
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const auto conflicts = db->conflicts();
    if (!conflicts) return failed(conflicts.error());
    ZoneClock zone;
    Listing l;
    l.column("meter", "Meter");
    l.column("time", "Time");
    l.column("archived", "Archived");
    l.column("other", "Other");
    l.column("import", "Import", true);
    l.column("import_name", "Import name");
    for (const Conflict& c : *conflicts)
        l.rows.push_back({c.meter, isoText(c.other.t, zone), values(c.archived), values(c.other),
                          number(c.importId), c.importName});
    l.print(*f);
    return ExitOk;
}

// ---- archive export

// Writes the meter's samples in the range to outName, put in place only when all of it is
// written, or to standard output ("-"); the exit code.
int writeExport(Archive& db, int64_t id, const QString& key, const TimeRange& range, ExportFormat f,
                bool header, ZoneClock& zone, const QString& outName) {
    QSaveFile file(outName);
    QString why;
    const bool toStdout = outName == StandardStream;
    if (!toStdout) {
        if (auto opened = SafeFile::openForWriting(file); !opened) {
            error(QStringLiteral("%1: %2").arg(outName, opened.message()));
            return ExitFailure;
        }
    }
    const core::Result<ExportDone> done =
        exportSamples(db, id, key, range, f, header, zone, [&](std::string_view bytes) {
            const core::Result<void> written =
                toStdout ? writeOut(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())))
                         : SafeFile::writeAll(file, bytes.data(), qint64(bytes.size()));
            if (!written) why = written.message();
            return written.ok();
        });
    if (!done || done->outputFailed) {
        if (!toStdout) file.cancelWriting();
        if (!done)
            error(done.message());
        else
            error(QStringLiteral("%1: %2").arg(
                toStdout ? QStringLiteral("standard output") : outName, why));
        return ExitFailure;
    }
    if (!toStdout) {
        if (auto committed = SafeFile::commit(file); !committed) {
            error(QStringLiteral("%1: %2").arg(outName, committed.message()));
            return ExitFailure;
        }
    }
    return ExitOk;
}

int exportSubcommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("archive export"),
        QStringLiteral("archive export --meter SN [--from T] [--to T] "
                       "[--format txt|csv|json|openmetrics] [--header] [-o FILE] "
                       "[--archive FILE]"),
        QStringLiteral(
            "Writes a meter's archived samples, oldest first, as they are read (any length in "
            "little memory): txt and csv lines of an ISO 8601 local time with its offset, ppm, "
            "%RH and degrees Celsius (\" OL\", \" -OL\" and \"----\" as this program's tables "
            "write them), JSON objects in the program's JSON vocabulary (co2, humidity, "
            "temperature: null with the range flags beside when there is no number; unit: the "
            "temperature unit the meter showed), or OpenMetrics text with the metric names and "
            "labels of "
            "q7320 serve and each sample's timestamp, for promtool tsdb "
            "create-blocks-from openmetrics.\n"
            "T is a date or time, local unless it has an offset: 2026, 2026-03, 2026-03-14, "
            "2026-03-14T09:30; --to takes all of it (all of that day, that month). The format "
            "is the output's extension (.txt, .csv, .json, .om) unless told; csv for standard "
            "output."));
    const QCommandLineOption meter(QStringLiteral("meter"),
                                   QStringLiteral("The meter: its serial string or key."),
                                   QStringLiteral("SN"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first time."),
                                  QStringLiteral("T"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last time."),
                                QStringLiteral("T"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("The output's form."),
                                    QStringLiteral("txt|csv|json|openmetrics"));
    const QCommandLineOption header(QStringLiteral("header"),
                                    QStringLiteral("A first line naming the columns (txt, csv)."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The file to write; - (default) for standard "
                                                   "output."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption where = archiveOption();
    p.parser.addOptions({meter, from, to, format, header, output, where});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive export takes options only"));
    if (!p.parser.isSet(meter)) return p.usage(QStringLiteral("--meter SN is missing"));
    const QString outName = p.parser.isSet(output) ? p.parser.value(output) : StandardStream;
    QString formatName = p.parser.value(format).toLower();
    if (formatName.isEmpty()) {
        const QString ext = TextLines::lowerExtension(outName);
        formatName = ext == QLatin1String(".txt")    ? QStringLiteral("txt")
                     : ext == QLatin1String(".json") ? QStringLiteral("json")
                     : ext == QLatin1String(".om")   ? QStringLiteral("openmetrics")
                                                     : QStringLiteral("csv");
    }
    const std::optional<ExportFormat> f = exportFormat(formatName);
    if (!f) return p.usage(QStringLiteral("--format is txt, csv, json or openmetrics"));
    ZoneClock zone;
    TimeRange range;
    if (p.parser.isSet(from)) {
        const auto t = parseMoment(p.parser.value(from), false, zone);
        if (!t) return p.usage(QStringLiteral("--from: a date or time such as 2026-03-14T09:30"));
        range.from = *t;
    }
    if (p.parser.isSet(to)) {
        const auto t = parseMoment(p.parser.value(to), true, zone);
        if (!t) return p.usage(QStringLiteral("--to: a date or time such as 2026-03-14T18:00"));
        range.to = *t;
    }
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const QString key = p.parser.value(meter);
    const core::Result<std::optional<int64_t>> id = db->meterId(key);
    if (!id) return failed(id.error());
    if (!*id) {
        error(QStringLiteral("the archive holds no meter %1 (q7320 archive list shows them)")
                  .arg(key));
        return ExitFailure;
    }
    return writeExport(*db, **id, key, range, *f, p.parser.isSet(header), zone, outName);
}

// ---- archive check, assign, move-aside

int checkSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive check"),
                    QStringLiteral("archive check [--archive FILE]"),
                    QStringLiteral("Checks the archive: SQLite's integrity check of the whole "
                                   "file, then the archive's own rules (every sample belongs to "
                                   "a known meter and import, its values agree with its "
                                   "over-range and missing marks, each import's count matches "
                                   "its samples). Prints \"ok\" or each finding (exit 1)."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive check takes no arguments"));
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const auto findings = db->check();
    if (!findings) return failed(findings.error());
    if (findings->isEmpty()) {
        out(QStringLiteral("ok: %1 (archive version %2)").arg(db->path()).arg(db->version()));
        return ExitOk;
    }
    for (const QString& f : *findings)
        out(f);
    error(QStringLiteral("%1: %2 findings").arg(db->path()).arg(findings->size()));
    return ExitFailure;
}

int assignSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive assign"),
                    QStringLiteral("archive assign KEY SN [--archive FILE]"),
                    QStringLiteral("Gives the readings archived under a stand-in key (file:NAME, "
                                   "see archive list) to the meter with serial string SN; later "
                                   "imports under that key go to the meter too. Samples at times "
                                   "the meter has already are counted or kept aside as "
                                   "conflicts, never overwriting."));
    p.parser.addPositionalArgument(QStringLiteral("KEY"), QStringLiteral("The stand-in key."));
    p.parser.addPositionalArgument(QStringLiteral("SN"), QStringLiteral("The meter."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    if (a.size() != 2) return p.usage(QStringLiteral("a key and a serial string, please"));
    std::unique_ptr<Archive> db = openArchive(archivePath(p, where));
    if (!db) return ExitFailure;
    const auto done = db->assign(a[0], a[1]);
    if (!done) return failed(done.error());
    out(QStringLiteral("%1 is now %2: %3 samples moved, %4 already there, %5 in conflict")
            .arg(a[0], a[1])
            .arg(done->moved)
            .arg(done->present)
            .arg(done->conflicting));
    return ExitOk;
}

int moveAsideSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("archive move-aside"),
                    QStringLiteral("archive move-aside [--archive FILE]"),
                    QStringLiteral("Renames a damaged archive (with its -wal and -shm files) to "
                                   "a name with today's date and time, so that the next use "
                                   "starts a new one. Nothing is deleted."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("archive move-aside takes no arguments"));
    const QString path = archivePath(p, where);
    if (!QFile::exists(path)) {
        error(QStringLiteral("%1: no such file").arg(path));
        return ExitFailure;
    }
    const core::Result<QString> moved = Archive::moveAside(path);
    if (!moved) {
        error(moved.message());
        return ExitFailure;
    }
    out(QStringLiteral("%1 moved to %2").arg(path, *moved));
    return ExitOk;
}

const Subcommand Subs[] = {
    {"import", importCommand, "add files' readings (.732, .ghf, tables, other loggers' CSV)"},
    {"list", listSubcommand, "the meters: first and last time, samples, gaps"},
    {"imports", importsSubcommand, "every import with its counts and SHA-256"},
    {"conflicts", conflictsSubcommand, "readings that differed from the archived ones"},
    {"export", exportSubcommand, "a meter's samples as txt, csv, json or openmetrics"},
    {"check", checkSubcommand, "the integrity of the file and of the archive's rules"},
    {"assign", assignSubcommand, "give a stand-in key's readings to a meter"},
    {"move-aside", moveAsideSubcommand, "rename a damaged archive, keeping it"},
};

} // namespace

int archiveCommand(const QStringList& args) {
    return runSubcommands(
        "archive", Subs,
        QStringLiteral(
            "The archive keeps every reading of every meter, merged without duplicates:\n"
            "each download goes in (unless --no-archive), and archive import adds files.\n"
            "It lives in ~/.local/share/Q7320/archive.sqlite (or $Q7320_ARCHIVE, or\n"
            "--archive FILE). Any command that reads a table (plot, report, export) takes\n"
            "archive:SN or archive:SN@FROM..TO as its input.\n"),
        args);
}

} // namespace cli
