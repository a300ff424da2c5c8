#pragma once
// A range of the archive as any command's input: "archive:SN" or "archive:SN@FROM..TO" reads
// the meter's samples from the user's archive as a table of ISO 8601 times, a block at a time,
// so plot, report, export and every command that takes a table take it too.
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "cli/Input.h"

#include <QCommandLineParser>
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

// A room's fields from their flags (--volume, --occupants, --outdoor), read alike by every
// command that takes them: the room's own parser and limits. The error is bad usage (code
// ExitUsage) naming the flag, what it was given and what it is to be.
core::Result<double> volumeFlag(const QCommandLineParser& parser, const QCommandLineOption& flag);
core::Result<int> occupantsFlag(const QCommandLineParser& parser, const QCommandLineOption& flag);
// None: estimated from the readings ("estimate", or "auto").
core::Result<std::optional<double>> outdoorFlag(const QCommandLineParser& parser,
                                                const QCommandLineOption& flag);

// Opens either. The error tells why, with the exit code 1 (the archive cannot be read, holds no
// such meter or no samples there) or 2 (the text is no range).
core::Result<Input> openArchiveInput(const QString& name);

} // namespace cli
