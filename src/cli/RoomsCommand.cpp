// rooms: the rooms kept in the archive, from the command line.
#include "cli/ArchiveInput.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/Subcommands.h"

#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"
#include "core/Limits.h"
#include "core/NumberText.h"
#include "core/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

using namespace archive;

// Exactly one gives the singular; any other count, zero included, gives the plural, e.g. 0 → "0
// rooms", 3 → "3 rooms".
QString roomsCounted(size_t n) {
    return n == 1 ? QStringLiteral("1 room") : QStringLiteral("%1 rooms").arg(n);
}

// A rooms file is small: a school's list is a few kilobytes.
constexpr qint64 MaxRoomsFileBytes = 16 << 20;

// Builds a new option on each call, so every subcommand's parser gets its own copy. When the
// option is not given, openArchive falls back to defaultPath().
QCommandLineOption archiveOption() {
    return QCommandLineOption(QStringLiteral("archive"),
                              QStringLiteral("The archive file (default: $Q7320_ARCHIVE, else "
                                             "~/.local/share/Q7320/archive.sqlite)."),
                              QStringLiteral("FILE"));
}

// Opens the file named by the option when it is set, else the default path. On failure the
// archive's message is printed and null is returned, so callers only need to return ExitFailure.
std::unique_ptr<Archive> openArchive(const CommandParser& p, const QCommandLineOption& option) {
    core::Result<std::unique_ptr<Archive>> a =
        Archive::open(p.parser.isSet(option) ? p.parser.value(option) : defaultPath());
    if (!a) {
        error(a.message());
        return nullptr;
    }
    return std::move(*a);
}

// Prints the error and hands back ExitFailure, so a caller can report and return in one statement.
int failed(const core::Error& e) {
    error(e.message);
    return ExitFailure;
}

// The room of that name; an error already told (the archive's, or that there is no such room).
std::optional<Room> roomNamed(Archive& db, const QString& name) {
    // The lookup has two ways to come up empty: the archive failing (an error Result) and no such
    // room (an empty optional). Each one prints its own message, and both return nullopt at the
    // end.
    core::Result<std::optional<Room>> found = archive::room(db, name);
    if (!found)
        failed(found.error());
    else if (!*found)
        error(QStringLiteral("no room \"%1\" (q7320 rooms list shows them)").arg(name));
    return found ? std::move(*found) : std::nullopt;
}

// The options that describe a room, shared by add and edit.
struct RoomOptions {
    QCommandLineOption volume{QStringLiteral("volume"), QStringLiteral("The volume in m³."),
                              QStringLiteral("M3")};
    QCommandLineOption occupants{QStringLiteral("occupants"),
                                 QStringLiteral("The usual number of people in it."),
                                 QStringLiteral("N")};
    QCommandLineOption schedule{
        QStringLiteral("schedule"),
        QStringLiteral("When it is occupied: days and hours, e.g. \"Mon-Fri "
                       "08:00-12:00,13:00-16:00; Sat 09:00-12:00\"; 22:00-06:00 runs past "
                       "midnight (default Mon-Fri 08:00-16:00)."),
        QStringLiteral("TEXT")};
    // An empty DATES value clears the closed dates.
    QCommandLineOption closed{QStringLiteral("closed"),
                              QStringLiteral("Closed dates, e.g. 2026-12-24,2026-12-28..2027-01-01 "
                                             "(none: \"\")."),
                              QStringLiteral("DATES")};
    QCommandLineOption outdoor{QStringLiteral("outdoor"),
                               QStringLiteral("The outdoor CO2 level in ppm, or \"estimate\" "
                                              "(from the readings: the default)."),
                               QStringLiteral("PPM|estimate")};

    // Must be called on the same parser that apply later reads, or apply finds none of the five
    // options set.
    void add(OptionParser& parser) const {
        parser.addOptions({volume, occupants, schedule, closed, outdoor});
    }
    // Changes the room as told, with the checks the rooms editor makes. False: *why says
    // which option is wrong.
    bool apply(const QCommandLineParser& parser, Room* room, QString* why) const {
        using core::RoomField;
        // The table pairs each room field with the option that carries it, and readRoomFlags
        // writes what it reads into *room. On failure its message is handed back through *why for
        // the usage text.
        const core::Result<void> read = readRoomFlags(parser,
                                                      {{RoomField::Volume, volume},
                                                       {RoomField::Occupants, occupants},
                                                       {RoomField::Schedule, schedule},
                                                       {RoomField::Closed, closed},
                                                       {RoomField::Outdoor, outdoor}},
                                                      *room);
        if (!read) *why = read.message();
        return read.ok();
    }
};

// An unset value gives an empty column, not "0".
QString numberText(const std::optional<double>& v) {
    return v ? NumberText::shortest(*v) : QString();
}

QString meterText(const RoomMeter& m, ZoneClock& zone) {
    if (m.from <= Beginning && m.to >= End) return m.meter;
    return m.meter + QLatin1Char('@') + (m.from <= Beginning ? QString() : isoText(m.from, zone)) +
           QStringLiteral("..") + (m.to >= End ? QString() : isoText(m.to, zone));
}

// Shared by add and edit. It parses NAME and the options, opens the archive, and for edit starts
// from the stored room. It then applies the options, checks that the resulting name is free and
// saves. The edit flag also adds --name and picks the help text.
int addOrEdit(const QStringList& args, bool edit) {
    const QString name = edit ? QStringLiteral("rooms edit") : QStringLiteral("rooms add");
    CommandParser p(name,
                    name +
                        QStringLiteral(" NAME [--volume M3] [--occupants N] [--schedule TEXT] "
                                       "[--closed DATES] [--outdoor PPM|estimate]") +
                        (edit ? QStringLiteral(" [--name NEW]") : QString()) +
                        QStringLiteral(" [--archive FILE]"),
                    edit ? QStringLiteral("Changes what is told of a room; the rest stays.")
                         : QStringLiteral("Adds a room to the archive."));
    p.parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The room."));
    const RoomOptions options;
    options.add(p.parser);
    const QCommandLineOption rename(QStringLiteral("name"), QStringLiteral("Its new name."),
                                    QStringLiteral("NEW"));
    if (edit) p.parser.addOption(rename);
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    // A failed parse returns the parser's own exit code, which also covers the --help case.
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    // Exactly one name, and not only spaces. The trimmed form is the room's name from here on.
    if (a.size() != 1 || a[0].trimmed().isEmpty())
        return p.usage(QStringLiteral("one room name, please"));
    Room room;
    room.name = a[0].trimmed();
    // The default schedule is set before anything else. A new room keeps it unless --schedule is
    // given, and for edit it is overwritten by the stored room's schedule.
    room.schedule = QString::fromLatin1(core::DefaultSchedule);
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    if (edit) {
        std::optional<Room> old = roomNamed(*db, room.name);
        if (!old) return ExitFailure;
        // Starting from the stored room is what keeps every field that no option names.
        room = *old;
        if (p.parser.isSet(rename)) room.name = p.parser.value(rename).trimmed();
        // Only edit can reach an empty name here, through a --name that is blank after trimming.
        // Add already required a non-blank NAME.
        if (room.name.isEmpty()) return p.usage(QStringLiteral("--name needs a name"));
    }
    QString why;
    // Applied after the stored room was loaded, so the given options win over stored values.
    if (!options.apply(p.parser, &room, &why)) return p.usage(why);
    // Add always checks that the name is free. Edit checks only when --name changed it, so editing
    // a room without renaming it does not clash with itself.
    if (!edit || room.name != a[0].trimmed()) {
        const core::Result<std::optional<Room>> there = archive::room(*db, room.name);
        if (!there) return failed(there.error());
        if (*there) {
            error(QStringLiteral("there is a room \"%1\" already").arg(room.name));
            return ExitFailure;
        }
    }
    // Edit passes the name the room was found under, so the save replaces that room even when it
    // was renamed. Add passes none.
    if (const core::Result<void> saved = saveRoom(*db, room, edit ? a[0].trimmed() : QString());
        !saved)
        return failed(saved.error());
    return ExitOk;
}

int addSubcommand(const QStringList& args) {
    return addOrEdit(args, false);
}

int editSubcommand(const QStringList& args) {
    return addOrEdit(args, true);
}

// Serves both bind and unbind. It parses NAME and SN (with an optional @range for bind), loads the
// room, adds or removes the binding, checks bind against every room's bindings, and saves the
// room.
int bindSubcommand(const QStringList& args, bool unbind) {
    const QString name = unbind ? QStringLiteral("rooms unbind") : QStringLiteral("rooms bind");
    CommandParser p(
        name,
        name + QStringLiteral(" NAME SN%1 [--archive FILE]")
                   .arg(unbind ? QString() : QStringLiteral("[@FROM..TO]")),
        unbind ? QStringLiteral("Takes every time of meter SN out of the room.")
               : QStringLiteral("Puts meter SN (a serial string, or a stand-in key file:NAME) "
                                "in the room from FROM until TO (open ends: always); a meter "
                                "that moved is bound to each room for its own time."));
    p.parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The room."));
    p.parser.addPositionalArgument(QStringLiteral("SN"), QStringLiteral("The meter."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    if (a.size() != 2) return p.usage(QStringLiteral("a room and a meter, please"));
    ZoneClock zone;
    // Without a range the binding covers all time. Unbind always keeps SN exactly as given, so an
    // '@' in it is part of the serial.
    RoomMeter meter{a[1], Beginning, End};
    if (!unbind) {
        // Only the first '@' splits the serial from the range. The range is read in the local time
        // zone and must end after it starts.
        const qsizetype at = a[1].indexOf(QLatin1Char('@'));
        if (at >= 0) {
            const std::optional<TimeRange> range = parseRange(a[1].mid(at + 1), zone);
            if (!range || range->to <= range->from)
                return p.usage(QStringLiteral("\"%1\" is no time range (FROM..TO, FROM.., ..TO "
                                              "or one day or month)")
                                   .arg(a[1].mid(at + 1)));
            meter = {a[1].left(at), range->from, range->to};
        }
    }
    // Catches a SN that is only "@range", which leaves nothing before the '@'.
    if (meter.meter.isEmpty()) return p.usage(QStringLiteral("a meter, please"));
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    std::optional<Room> room = roomNamed(*db, a[0]);
    if (!room) return ExitFailure;
    if (unbind) {
        // Removes every binding of that serial, whatever its time, so a meter that was in the room
        // several times leaves it entirely.
        const auto gone =
            std::erase_if(room->meters, [&](const RoomMeter& m) { return m.meter == meter.meter; });
        if (gone == 0) {
            error(QStringLiteral("meter %1 is not in room \"%2\"").arg(meter.meter, room->name));
            return ExitFailure;
        }
    } else {
        room->meters.push_back(meter);
        // Keeps the bindings ordered by start time. Being stable, bindings with the same start
        // stay in the order they were added, the new one last.
        std::stable_sort(room->meters.begin(), room->meters.end(),
                         [](const RoomMeter& x, const RoomMeter& y) { return x.from < y.from; });
        // The list is read before saving, so it still holds the stored version of this room. Its
        // name goes to bindingClash along with it, and a non-empty result is the error to print.
        const core::Result<std::vector<Room>> all = rooms(*db);
        if (!all) return failed(all.error());
        const QString clash = bindingClash(*room, *all, room->name, zone);
        if (!clash.isEmpty()) {
            error(clash);
            return ExitFailure;
        }
    }
    // Saved under its own name, since bind and unbind never rename a room.
    if (const core::Result<void> saved = saveRoom(*db, *room, room->name); !saved)
        return failed(saved.error());
    return ExitOk;
}

int bindCommand(const QStringList& args) {
    return bindSubcommand(args, false);
}

int unbindCommand(const QStringList& args) {
    return bindSubcommand(args, true);
}

// Checks that --format is text or json and that no arguments are given, then prints every room. In
// text form that is a header and one tab-separated line per room, with the room's meters joined by
// spaces.
int listSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("rooms list"),
                    QStringLiteral("rooms list [--format text|json] [--archive FILE]"),
                    QStringLiteral("The rooms: volume, occupants, occupied hours, closed dates, "
                                   "outdoor level and meters, one a line (tab-separated) or as "
                                   "JSON (the rooms file's form)."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("text (default) or json."),
                                    QStringLiteral("text|json"), QStringLiteral("text"));
    const QCommandLineOption where = archiveOption();
    p.parser.addOptions({format, where});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QString f = p.parser.value(format);
    if (f != QLatin1String("text") && f != QLatin1String("json"))
        return p.usage(QStringLiteral("--format is text or json"));
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("rooms list takes no arguments"));
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    const core::Result<std::vector<Room>> list = rooms(*db);
    if (!list) return failed(list.error());
    ZoneClock zone;
    // JSON goes out in the same form as an exported rooms file.
    if (f == QLatin1String("json")) {
        (void)writeOut(roomsJson(*list, zone)); // the command's end tells a failure
        return ExitOk;
    }
    out(QStringLiteral("Name\tVolume (m³)\tOccupants\tOccupied\tClosed\tOutdoor (ppm)\tMeters"));
    for (const Room& r : *list) {
        QStringList meters;
        for (const RoomMeter& m : r.meters)
            meters << meterText(m, zone);
        // Unset volume and occupants give empty columns. An unset outdoor level shows the estimate
        // keyword, since it is then estimated from the readings.
        out(QStringList{
            r.name, numberText(r.volume), r.occupants ? QString::number(*r.occupants) : QString(),
            r.schedule, r.closed,
            r.outdoor ? NumberText::shortest(*r.outdoor) : QLatin1String(limits::EstimateKeyword),
            meters.join(QLatin1Char(' '))}
                .join(QLatin1Char('\t')));
    }
    return ExitOk;
}

int removeSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("rooms remove"),
                    QStringLiteral("rooms remove NAME [--archive FILE]"),
                    QStringLiteral("Removes a room (its readings stay in the archive)."));
    p.parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The room."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    if (a.size() != 1) return p.usage(QStringLiteral("one room name, please"));
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    // A false result, as opposed to an error, means no room had that name.
    const core::Result<bool> removed = removeRoom(*db, a[0]);
    if (!removed) return failed(removed.error());
    if (!*removed) {
        error(QStringLiteral("no room \"%1\" (q7320 rooms list shows them)").arg(a[0]));
        return ExitFailure;
    }
    return ExitOk;
}

// Writes every room as JSON to the named file through SafeFile::writeWhole, then notes the count,
// e.g. "1 room written to FILE".
int exportSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("rooms export"),
                    QStringLiteral("rooms export FILE.json [--archive FILE]"),
                    QStringLiteral("Writes every room to a JSON file to share (rooms import "
                                   "reads it)."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The rooms file."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    if (a.size() != 1) return p.usage(QStringLiteral("one file, please"));
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    const core::Result<std::vector<Room>> list = rooms(*db);
    if (!list) return failed(list.error());
    ZoneClock zone;
    if (auto written = SafeFile::writeWhole(a[0], roomsJson(*list, zone)); !written) {
        error(QStringLiteral("%1: %2").arg(a[0], written.message()));
        return ExitFailure;
    }
    note(QStringLiteral("%1 written to %2").arg(roomsCounted(list->size()), a[0]));
    return ExitOk;
}

// The rooms editor's check on the rooms as they would be after an import: the file's rooms,
// and the kept ones that none of them replaces. Empty: no meter is in two rooms at once.
QString importClash(const std::vector<Room>& incoming, const std::vector<Room>& kept,
                    ZoneClock& zone) {
    // The file's rooms come first. A kept room is added only when no incoming room has its name,
    // e.g. file {A}, archive {A, B} gives {A from the file, B}.
    std::vector<Room> after = incoming;
    for (const Room& r : kept) {
        const bool replaced = std::any_of(incoming.begin(), incoming.end(),
                                          [&](const Room& in) { return in.name == r.name; });
        if (!replaced) after.push_back(r);
    }
    // Only the incoming rooms are checked, each against the whole combined list (which includes
    // itself). The first clash found is returned.
    for (const Room& r : incoming)
        if (QString clash = bindingClash(r, after, r.name, zone); !clash.isEmpty()) return clash;
    return {};
}

// Reads and parses the file, opens the archive and checks for meter clashes across file and
// archive together, then saves every room in one step. The file is read before the archive is
// opened, so a bad file fails without touching the archive.
int importSubcommand(const QStringList& args) {
    CommandParser p(QStringLiteral("rooms import"),
                    QStringLiteral("rooms import FILE.json [--archive FILE]"),
                    QStringLiteral("Reads rooms from a rooms file (as rooms export writes it); "
                                   "a room of a name already there is replaced."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The rooms file."));
    const QCommandLineOption where = archiveOption();
    p.parser.addOption(where);
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    const QStringList a = p.parser.positionalArguments();
    if (a.size() != 1) return p.usage(QStringLiteral("one file, please"));
    QFile file(a[0]);
    if (auto opened = SafeFile::openForReading(file); !opened) {
        error(QStringLiteral("%1: %2").arg(a[0], opened.message()));
        return ExitFailure;
    }
    // Reads at most the cap plus one byte. A file of exactly MaxRoomsFileBytes passes, and
    // anything larger comes back one byte over and is refused.
    const QByteArray bytes = file.read(MaxRoomsFileBytes + 1);
    if (bytes.size() > MaxRoomsFileBytes) {
        error(QStringLiteral("%1: more than %2 bytes, no rooms file")
                  .arg(a[0])
                  .arg(MaxRoomsFileBytes));
        return ExitFailure;
    }
    ZoneClock zone;
    // Times in the file are read in the local time zone, the same one export writes them in.
    core::Result<std::vector<Room>> list = roomsFromJson(bytes, zone);
    if (!list) {
        error(QStringLiteral("%1: %2").arg(a[0], list.message()));
        return ExitFailure;
    }
    std::unique_ptr<Archive> db = openArchive(p, where);
    if (!db) return ExitFailure;
    const core::Result<std::vector<Room>> kept = rooms(*db);
    if (!kept) return failed(kept.error());
    if (const QString clash = importClash(*list, *kept, zone); !clash.isEmpty()) {
        error(QStringLiteral("%1: %2").arg(a[0], clash));
        return ExitFailure;
    }
    // All or nothing: a failure or a kill half-way leaves the rooms as they were.
    const core::Result<int> replaced = saveRooms(*db, *list);
    if (!replaced) return failed(replaced.error());
    // The count of replaced rooms comes from saveRooms, e.g. "3 rooms read, 1 of them replacing a
    // room of the same name".
    note(QStringLiteral("%1 read, %2 of them replacing a room of the same name")
             .arg(roomsCounted(list->size()))
             .arg(*replaced));
    return ExitOk;
}

// Each entry gives the word typed after "rooms", its handler and the one-line summary shown in the
// help.
const Subcommand Subs[] = {
    {"add", addSubcommand, "a new room: volume, occupants, occupied hours, outdoor"},
    {"edit", editSubcommand, "change what is told of a room"},
    {"bind", bindCommand, "put a meter in a room for a time (meters move)"},
    {"unbind", unbindCommand, "take a meter out of a room"},
    {"list", listSubcommand, "the rooms (--format json for programs)"},
    {"remove", removeSubcommand, "remove a room (its readings stay)"},
    {"export", exportSubcommand, "write the rooms to a JSON file to share"},
    {"import", importSubcommand, "read rooms from such a file"},
};

} // namespace

// runSubcommands picks the handler from the table by its word and passes it the arguments. The
// text here is the help for rooms itself.
int roomsCommand(const QStringList& args) {
    return runSubcommands(
        "rooms", Subs,
        QStringLiteral(
            "Rooms are kept in the archive: a name, the volume and usual occupants, when\n"
            "the room is occupied (days, hours, closed dates), the outdoor CO2 level, and\n"
            "which meter measured it when. plot, report, export and ventilation take\n"
            "room:NAME or room:NAME@FROM..TO as their input: the room's meters' readings,\n"
            "each for its time in the room, with the room's volume, occupants, outdoor\n"
            "level and occupied hours.\n"),
        args);
}

} // namespace cli
