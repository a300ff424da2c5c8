#pragma once
// Rooms kept in the archive: a name, the volume and usual occupants, when the room is occupied,
// its outdoor CO2 level (or "estimate"), and which meter measured it when (meters move).
// Exchanged with other users as a small JSON file.
#include "archive/ArchiveRange.h"
#include "core/Result.h"
#include "core/RoomFields.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace archive {

class Archive;
class ZoneClock;
struct Bucket;

// A meter in a room over [from, to), ms since 1970 UTC (Beginning, End: open).
struct RoomMeter {
    QString meter; // the serial string, or a stand-in key (file:NAME)
    int64_t from = 0, to = 0;
};

// A room: its name and meters besides its fields (core/RoomFields.h: volume, occupants,
// occupied hours, closed dates, outdoor level).
struct Room : core::RoomFields {
    QString name;
    std::vector<RoomMeter> meters; // oldest first
};

// Every room, by name.
core::Result<std::vector<Room>> rooms(Archive& archive);
// The room of that name; null when there is none.
core::Result<std::optional<Room>> room(Archive& archive, const QString& name);
// Writes a room whole (its meters too): a new one, or the one named `replacing` (which may
// be its old name). An error: a failure, or a room of that name exists.
core::Result<void> saveRoom(Archive& archive, const Room& room, const QString& replacing = {});
// Writes every room of the list in one transaction, each replacing a room of its name: all of
// them are saved, or none (a killed or failed import leaves the rooms as they were). Gives how
// many replaced a room.
core::Result<int> saveRooms(Archive& archive, const std::vector<Room>& rooms);
// Whether there was such a room (false: nothing was removed).
core::Result<bool> removeRoom(Archive& archive, const QString& name);

// The rooms as the file holds them: {"rooms": [{"name", "volume", "occupants", "schedule",
// "closed", "outdoor" (a number or "estimate"), "meters": [{"meter", "from", "to"}]}]}, times
// as ISO 8601 with their offset, open ends null.
QByteArray roomsJson(const std::vector<Room>& rooms, ZoneClock& zone);
// Each room's fields are read as every other way of giving them reads them (core/RoomFields.h);
// the hours and dates in the program's own way. The error says what is wrong with the file.
core::Result<std::vector<Room>> roomsFromJson(const QByteArray& bytes, ZoneClock& zone);

// A meter cannot be in two places at once: the first of the room's meters whose time overlaps
// another time of the same meter, in this room or in another of `all` (the room's old self,
// named `replacing`, left out). Empty: none does; else the text saying where it is then.
QString bindingClash(const Room& room, const std::vector<Room>& all, const QString& replacing,
                     ZoneClock& zone);

// A stretch of one meter's samples that belongs to a room.
struct RoomStretch {
    QString meter;
    int64_t meterId = 0; // the archive's
    TimeRange range;
};
// The room's readings over a range: each meter for its time in the room, clipped to the
// range, in time order; where two meters' times overlap, the later one starts when the earlier
// one ends. Meters the archive holds no readings of are left out.
core::Result<std::vector<RoomStretch>> roomStretches(Archive& archive, const Room& room,
                                                     TimeRange range);
// The extremes of the stretches' readings in buckets about as wide as `buckets` buckets of the
// whole range would be (a room's stretches cut as finely as one meter's whole range), at least
// one and at most `buckets` a stretch, in the stretches' order.
core::Result<std::vector<Bucket>> stretchBuckets(Archive& archive,
                                                 const std::vector<RoomStretch>& stretches,
                                                 TimeRange whole, int buckets);
// Where a line drawn through buckets of readings breaks. Each bucket's readings stand for
// their own interval: the bucket's width over their number; a lone reading's, the step to the
// bucket on its far side from the silence (the first reading of a 61-minute data set after
// readings a minute apart stands for 61 minutes). A silence is a gap when it is longer than
// one and a half times the interval of the readings on both sides of it. It is told from the
// buckets' starts less a bucket's width (a reading may lie anywhere in its bucket), so buckets
// side by side never break. `from` (ms) and `count` (readings, at least one): the buckets
// drawn, in time order; `widthMs`: the widest a bucket is. For each bucket, whether the line
// breaks before it.
std::vector<bool> lineBreaks(std::span<const int64_t> from, std::span<const int32_t> count,
                             double widthMs);

} // namespace archive
