#pragma once
// A range of the archive as any command's input: "archive:SN" or "archive:SN@FROM..TO" reads
// the meter's samples from the user's archive as a table of ISO 8601 times, a block at a time,
// so plot, report, export and every command that takes a table take it too.
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "cli/Input.h"

#include <QCommandLineParser>
#include <initializer_list>
#include <optional>

namespace cli {

// Whether the name is an archive range or a room rather than a file.
bool isArchiveInputName(const QString& name);

// "room:NAME" or "room:NAME@FROM..TO": the readings of the meters bound to the room, each for
// its time there (a meter moved mid-month gives the room its readings up to the move).
constexpr const char* RoomPrefix = "room:";
bool isRoomInputName(const QString& name);
struct RoomInput {
    QString room;
    archive::TimeRange range;
};
// The error says what is wrong with the text.
core::Result<RoomInput> parseRoomInput(const QString& name, archive::ZoneClock& zone);
// The room a room:NAME input names, with the whole local days of its range (date-time days,
// unset for an open end). The error says why not (no such room, the archive cannot be read).
struct RoomOfInput {
    archive::Room room;
    std::optional<int> firstDay, lastDay;
    std::optional<int64_t> fromUtcMs, toUtcMs; // the range's moments, when it has them
};
core::Result<RoomOfInput> roomOfInput(const QString& name);

// The whole local days and the moments of an "archive:SN@RANGE" input's range, as a room's
// (unset for an open end): the days a rule judges. All unset for any other name.
RoomOfInput archiveInputDays(const QString& name);

// A room's field and the flag of a command that gives it.
struct RoomFlag {
    core::RoomField field;
    const QCommandLineOption& option;
};
// Reads the flags that are set, in their order, into `fields` through the room's own reader
// (core/RoomFields.h), alike for every command that takes them: what a flag tells replaces the
// field. The error is bad usage (code ExitUsage) naming the flag: with what it was given and
// what it is to be for a number ("--volume: \"0\" is not a number above 0 to 1000000 (m³)"),
// with what is wrong for the hours and dates ("--closed: ...").
core::Result<void> readRoomFlags(const QCommandLineParser& parser,
                                 std::initializer_list<RoomFlag> flags, core::RoomFields& fields);

// Opens either. The error tells why, with the exit code 1 (the archive cannot be read, holds no
// such meter or no samples there) or 2 (the text is no range).
core::Result<Input> openArchiveInput(const QString& name);

} // namespace cli
