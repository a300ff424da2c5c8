/*
 * Keeps the archive's rooms and the spans during which meters were bound to them, and turns a room
 * into the pieces a chart draws. rooms reads each room row, then its room_meters rows through one
 * reused statement. saveRoom, saveRooms and removeRoom each write inside one BEGIN IMMEDIATE
 * transaction, so a failure leaves nothing half written. roomsJson and roomsFromJson carry the
 * same fields to and from a file, with open-ended spans as null. bindingClash tells whether a
 * room's spans collide, and roomStretches, stretchBuckets and lineBreaks go in that order from a
 * room to a drawn line.
 */
#include "archive/Rooms.h"

#include "archive/Archive.h"
#include "archive/ArchiveRange.h"
#include "archive/Sqlite.h"
#include "core/Limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace archive {

namespace {

// The error carries SQLite's extended code and, as its text, what was being done.
core::Error failed(Archive& a, const char* doing) {
    return a.failure(sqlite3_extended_errcode(a.handle()), QString::fromLatin1(doing));
}

} // namespace

core::Result<std::vector<Room>> rooms(Archive& a) {
    std::vector<Room> list;
    sql::Statement s(a.handle(), "SELECT id, name, volume, occupants, schedule, closed, outdoor "
                                 "FROM rooms ORDER BY name");
    // Prepared once and used for every room: bound to the room's id, stepped to the end, then
    // reset for the next room.
    sql::Statement m(a.handle(), "SELECT meter, from_t, to_t FROM room_meters WHERE room = ? "
                                 "ORDER BY from_t, meter");
    if (!s.ok() || !m.ok()) return failed(a, "reading the rooms");
    while (s.step()) {
        Room r;
        r.name = s.text(1);
        if (!s.isNull(2)) r.volume = s.real(2);
        if (!s.isNull(3)) r.occupants = int(s.int64(3));
        r.schedule = s.text(4);
        r.closed = s.text(5);
        if (!s.isNull(6)) r.outdoor = s.real(6);
        m.bind(1, s.int64(0));
        while (m.step())
            r.meters.push_back({m.text(0), m.int64(1), m.int64(2)});
        if (m.code() != SQLITE_DONE) return failed(a, "reading the rooms");
        // Without the reset the statement could not be bound and run again for the next room.
        m.reset();
        list.push_back(std::move(r));
    }
    if (s.code() != SQLITE_DONE) return failed(a, "reading the rooms");
    return list;
}

// Reads every room and picks the one whose name matches exactly; an empty optional when there is
// none.
core::Result<std::optional<Room>> room(Archive& a, const QString& name) {
    core::Result<std::vector<Room>> all = rooms(a);
    if (!all) return all.error();
    for (Room& r : *all)
        if (r.name == name) return std::optional<Room>(std::move(r));
    return std::optional<Room>();
}

namespace {

// Writes the room inside a transaction of the caller's. An error: failed (a room of that name
// there already told in words).
core::Result<void> writeRoom(Archive& a, const Room& r, const QString& replacing) {
    sqlite3* db = a.handle();
    // The old room's meter rows go first, then the room, both by the old name. The room is then
    // inserted anew, so a rename or edit gives the room a new id.
    if (!replacing.isEmpty()) {
        sql::Statement del(db, "DELETE FROM room_meters WHERE room IN "
                               "(SELECT id FROM rooms WHERE name = ?1)");
        sql::Statement drop(db, "DELETE FROM rooms WHERE name = ?1");
        if (!del.ok() || !drop.ok() || !del.bind(1, replacing).run() ||
            !drop.bind(1, replacing).run())
            return failed(a, "saving the room");
    }
    sql::Statement add(db, "INSERT INTO rooms(name, volume, occupants, schedule, closed, outdoor) "
                           "VALUES(?, ?, ?, ?, ?, ?)");
    if (!add.ok()) return failed(a, "saving the room");
    add.bind(1, r.name);
    // Unset optionals are stored as NULL, which the columns read as unknown.
    r.volume ? add.bind(2, *r.volume) : add.bindNull(2);
    r.occupants ? add.bind(3, *r.occupants) : add.bindNull(3);
    add.bind(4, r.schedule).bind(5, r.closed);
    r.outdoor ? add.bind(6, *r.outdoor) : add.bindNull(6);
    if (!add.run()) {
        // Only a clash on the unique name is told in words, with the plain SQLITE_CONSTRAINT code;
        // any other failure is told as SQLite gave it.
        if (sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE)
            return failed(a, "saving the room");
        return a.failure(SQLITE_CONSTRAINT,
                         QStringLiteral("there is a room \"%1\" already").arg(r.name));
    }
    // id is the rowid of the insert just run, so it must be read before another insert on this
    // connection.
    const int64_t id = sqlite3_last_insert_rowid(db);
    sql::Statement bind(db, "INSERT INTO room_meters(room, meter, from_t, to_t) VALUES(?,?,?,?)");
    if (!bind.ok()) return failed(a, "saving the room's meters");
    for (const RoomMeter& m : r.meters)
        if (!bind.bind(1, id).bind(2, m.meter).bind(3, m.from).bind(4, m.to).run())
            return failed(a, "saving the room's meters");
    return {};
}

// Runs `write` in one transaction: all of it is saved, or nothing.
template <class Write>
core::Result<void> inTransaction(Archive& a, const char* doing, const Write& write) {
    // BEGIN IMMEDIATE takes the write lock at the start. The commit runs only when the write
    // succeeded, and a failed write or commit rolls back.
    if (core::Result<void> sound = a.soundForWriting(); !sound) return sound;
    sqlite3* db = a.handle();
    if (sql::exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return failed(a, doing);
    core::Result<void> written = write();
    if (written && sql::exec(db, "COMMIT") != SQLITE_OK) written = failed(a, doing);
    if (!written) sql::exec(db, "ROLLBACK");
    return written;
}

} // namespace

core::Result<void> saveRoom(Archive& a, const Room& r, const QString& replacing) {
    return inTransaction(a, "saving the room", [&] { return writeRoom(a, r, replacing); });
}

// Returns how many rooms replaced one of the same name. With A in the archive and the list A, B,
// B: A replaces A (1), the first B is new (0), and the second B replaces the first (1), giving 2.
core::Result<int> saveRooms(Archive& a, const std::vector<Room>& list) {
    const core::Result<std::vector<Room>> kept = rooms(a);
    if (!kept) return kept.error();
    QSet<QString> there;
    for (const Room& r : *kept)
        there.insert(r.name);
    int count = 0;
    const core::Result<void> saved =
        inTransaction(a, "saving the rooms", [&]() -> core::Result<void> {
            for (const Room& r : list) {
                const bool replacing = there.contains(r.name);
                if (core::Result<void> written = writeRoom(a, r, replacing ? r.name : QString());
                    !written)
                    return written;
                count += replacing;
                there.insert(r.name); // a second room of the name replaces the first
            }
            return {};
        });
    if (!saved) return saved.error();
    return count;
}

core::Result<bool> removeRoom(Archive& a, const QString& name) {
    if (core::Result<void> sound = a.soundForWriting(); !sound) return sound.error();
    sqlite3* db = a.handle();
    if (sql::exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return failed(a, "removing the room");
    sql::Statement del(db, "DELETE FROM room_meters WHERE room IN "
                           "(SELECT id FROM rooms WHERE name = ?1)");
    sql::Statement drop(db, "DELETE FROM rooms WHERE name = ?1");
    if (!del.ok() || !drop.ok() || !del.bind(1, name).run() || !drop.bind(1, name).run()) {
        core::Error error = failed(a, "removing the room");
        sql::exec(db, "ROLLBACK");
        return error;
    }
    // The change count of the last statement, the rooms delete, so it is true only when a room of
    // that name was there.
    const bool found = sqlite3_changes(db) > 0;
    if (sql::exec(db, "COMMIT") != SQLITE_OK) {
        core::Error error = failed(a, "removing the room");
        sql::exec(db, "ROLLBACK");
        return error;
    }
    return found;
}

// Unknown volume and occupants are written as null, an unknown outdoor level as the estimate
// keyword. A span starting at or before Beginning, or ending at or after End, is written as null,
// which roomMeterFromJson reads back as open.
QByteArray roomsJson(const std::vector<Room>& list, ZoneClock& zone) {
    QJsonArray array;
    for (const Room& r : list) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), r.name);
        o.insert(QStringLiteral("volume"), r.volume ? QJsonValue(*r.volume) : QJsonValue());
        o.insert(QStringLiteral("occupants"),
                 r.occupants ? QJsonValue(*r.occupants) : QJsonValue());
        o.insert(QStringLiteral("schedule"), r.schedule);
        o.insert(QStringLiteral("closed"), r.closed);
        o.insert(QStringLiteral("outdoor"),
                 r.outdoor ? QJsonValue(*r.outdoor)
                           : QJsonValue(QLatin1String(limits::EstimateKeyword)));
        QJsonArray meters;
        for (const RoomMeter& m : r.meters) {
            QJsonObject b;
            b.insert(QStringLiteral("meter"), m.meter);
            b.insert(QStringLiteral("from"),
                     m.from <= Beginning ? QJsonValue() : QJsonValue(isoText(m.from, zone)));
            b.insert(QStringLiteral("to"),
                     m.to >= End ? QJsonValue() : QJsonValue(isoText(m.to, zone)));
            meters.append(b);
        }
        o.insert(QStringLiteral("meters"), meters);
        array.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("rooms"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

using core::Error;

// One room of the file. The error names what is wrong with it; the room's name (or its place
// in the list) is added by the caller.
core::Result<RoomMeter> roomMeterFromJson(const QJsonObject& b, ZoneClock& zone) {
    // A from or to that is not a string (left out or null) keeps Beginning or End.
    RoomMeter m{b.value(QStringLiteral("meter")).toString(), Beginning, End};
    if (m.meter.isEmpty()) return Error(QStringLiteral("a meter without its serial"));
    const QJsonValue from = b.value(QStringLiteral("from")), to = b.value(QStringLiteral("to"));
    if (from.isString()) {
        const auto t = parseMoment(from.toString(), false, zone);
        if (!t) return Error(QStringLiteral("\"%1\" is no time").arg(from.toString()));
        m.from = *t;
    }
    if (to.isString()) {
        const auto t = parseMoment(to.toString(), false, zone);
        if (!t) return Error(QStringLiteral("\"%1\" is no time").arg(to.toString()));
        m.to = *t;
    }
    // A span must be non-empty: from equal to to is refused too.
    if (m.to <= m.from) return Error(QStringLiteral("a meter's time ends before it starts"));
    return m;
}

// A number field as the file gives it: left out (or null) it is unknown; else a number (the
// outdoor level also its keyword), held to the limits.
core::Result<void> numberFromJson(const QJsonObject& o, core::RoomField field, Room* r) {
    const QJsonValue x = o.value(core::roomFieldName(field));
    // A field left out or null leaves the room's value untouched. A string is taken only for the
    // outdoor level, and any other kind gives the field's rule as the error, prefixed with the
    // field's name.
    if (x.isNull() || x.isUndefined()) return {};
    const core::Result<void> read = x.isDouble() ? core::readRoomField(*r, field, x.toDouble())
                                    : x.isString() && field == core::RoomField::Outdoor
                                        ? core::readRoomField(*r, field, x.toString())
                                        : Error(core::roomFieldRule(field));
    if (!read)
        return Error(QStringLiteral("%1 is %2").arg(core::roomFieldName(field), read.message()));
    return {};
}

core::Result<void> roomFromJson(const QJsonObject& o, ZoneClock& zone, Room* r) {
    using core::RoomField;
    // The name is set and trimmed by roomsFromJson before this is called.
    if (r->name.isEmpty()) return Error(QStringLiteral("no name"));
    for (const RoomField field : {RoomField::Volume, RoomField::Occupants})
        if (const core::Result<void> read = numberFromJson(o, field, r); !read) return read;
    // Hours the file leaves out are the default ones; no closed dates, none.
    const QString hours =
        o.value(QStringLiteral("schedule")).toString(QLatin1String(core::DefaultSchedule));
    if (const core::Result<void> read = core::readRoomField(*r, RoomField::Schedule, hours); !read)
        return read;
    const QString dates = o.value(QStringLiteral("closed")).toString();
    if (const core::Result<void> read = core::readRoomField(*r, RoomField::Closed, dates); !read)
        return read;
    if (const core::Result<void> read = numberFromJson(o, RoomField::Outdoor, r); !read)
        return read;
    // A missing "meters" reads as an empty array, so the room has no meters. An entry that is not
    // an object reads as an empty one and fails for lack of a serial.
    for (const QJsonValue& mv : o.value(QStringLiteral("meters")).toArray()) {
        core::Result<RoomMeter> m = roomMeterFromJson(mv.toObject(), zone);
        if (!m) return m.error();
        r->meters.push_back(*m);
    }
    // std::sort is not stable, so meters with the same start may come out in any order.
    std::sort(r->meters.begin(), r->meters.end(),
              [](const RoomMeter& x, const RoomMeter& y) { return x.from < y.from; });
    return {};
}

} // namespace

core::Result<std::vector<Room>> roomsFromJson(const QByteArray& bytes, ZoneClock& zone) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A top-level array parses but has no object, so it fails below as having no "rooms" list.
    if (doc.isNull())
        return Error(
            QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    const QJsonValue list = doc.object().value(QStringLiteral("rooms"));
    if (!list.isArray()) return Error(QStringLiteral("no \"rooms\" list"));
    std::vector<Room> result;
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject o = v.toObject();
        Room r;
        r.name = o.value(QStringLiteral("name")).toString().trimmed();
        if (const core::Result<void> read = roomFromJson(o, zone, &r); !read)
            return Error(QStringLiteral("room %1: %2")
                             .arg(r.name.isEmpty() ? QString::number(result.size() + 1) : r.name,
                                  read.message()));
        result.push_back(std::move(r));
    }
    return result;
}

// Returns an empty string when nothing clashes. Spans are half-open, so a meter leaving one room
// at 10:00 and entering another at 10:00 does not overlap. Rooms named `replacing` or r's own name
// are skipped, as r takes their place.
QString bindingClash(const Room& r, const std::vector<Room>& all, const QString& replacing,
                     ZoneClock& zone) {
    const auto span = [&](const RoomMeter& m) {
        return QStringLiteral("%1 .. %2")
            .arg(m.from <= Beginning ? QStringLiteral("always") : isoText(m.from, zone),
                 m.to >= End ? QStringLiteral("always") : isoText(m.to, zone));
    };
    const auto overlap = [](const RoomMeter& a, const RoomMeter& b) {
        return a.meter == b.meter && a.from < b.to && b.from < a.to;
    };
    for (size_t i = 0; i < r.meters.size(); ++i) {
        const RoomMeter& m = r.meters[i];
        for (size_t j = i + 1; j < r.meters.size(); ++j)
            if (overlap(m, r.meters[j]))
                return QStringLiteral("meter %1 is bound to room \"%2\" twice over one time (%3 "
                                      "and %4)")
                    .arg(m.meter, r.name, span(m), span(r.meters[j]));
        for (const Room& other : all) {
            if (other.name == replacing || other.name == r.name) continue;
            for (const RoomMeter& o : other.meters)
                if (overlap(m, o))
                    return QStringLiteral("meter %1 is in room \"%2\" then (%3): a meter is in "
                                          "one room at a time")
                        .arg(m.meter, other.name, span(o));
        }
    }
    return {};
}

// Each stretch is clipped to the range and starts no earlier than the previous stretch's end, so
// stretches never overlap and later bindings yield. With A over [0, 100) and B over [50, 200), a
// range of [0, 150) gives A [0, 100) and B [100, 150). Empty stretches are dropped.
core::Result<std::vector<RoomStretch>> roomStretches(Archive& a, const Room& r, TimeRange range) {
    std::vector<RoomMeter> meters = r.meters;
    std::stable_sort(meters.begin(), meters.end(),
                     [](const RoomMeter& x, const RoomMeter& y) { return x.from < y.from; });
    std::vector<RoomStretch> stretches;
    for (const RoomMeter& m : meters) {
        const core::Result<std::optional<int64_t>> id = a.meterId(m.meter);
        if (!id) return id.error();
        if (!*id) continue; // bound before any of its readings came in
        RoomStretch s{m.meter, **id, {std::max(m.from, range.from), std::min(m.to, range.to)}};
        if (!stretches.empty()) s.range.from = std::max(s.range.from, stretches.back().range.to);
        if (s.range.from < s.range.to) stretches.push_back(s);
    }
    return stretches;
}

core::Result<std::vector<Bucket>> stretchBuckets(Archive& archive,
                                                 const std::vector<RoomStretch>& stretches,
                                                 TimeRange whole, int buckets) {
    // Each stretch gets as many buckets as its length needs at the whole range's width. For a
    // whole range of 1,000,000 ms in 100 buckets the width is 10,000 ms, so a 25,000 ms stretch
    // gets ceil(2.5) = 3 buckets, never more than `buckets`.
    const double width = double(whole.to - whole.from) / buckets;
    std::vector<Bucket> cut;
    for (const RoomStretch& part : stretches) {
        // No wider than the whole range's buckets: a line through them breaks by that width.
        const int n = std::max(1, int(std::ceil(double(part.range.to - part.range.from) / width)));
        const auto some =
            archive.minMax(part.meterId, part.range.from, part.range.to, std::min(n, buckets));
        if (!some) return some.error();
        cut.insert(cut.end(), some->begin(), some->end());
    }
    return cut;
}

// Bucket 0 never breaks. Bucket i breaks when the distance from the previous bucket's start, less
// one width, exceeds 1.5 times the larger own interval of the two buckets. With a width of 60,000
// ms and 6 readings in each bucket, the own interval is 10,000 ms: a step of 100,000 leaves 40,000
// > 15,000 and breaks, while a step of 70,000 leaves 10,000 and does not. Lone readings with no
// neighbour on their other side count as 0, so any gap past one width breaks.
std::vector<bool> lineBreaks(std::span<const int64_t> from, std::span<const int32_t> count,
                             double widthMs) {
    const size_t n = std::min(from.size(), count.size());
    const auto step = [&](size_t i) { return double(from[i] - from[i - 1]); };
    // The interval of bucket i's readings; of a lone reading, seen from the silence's side:
    // the step on its other side (0: none there).
    const auto own = [&](size_t i, bool beforeSilence) {
        if (count[i] > 1) return widthMs / count[i];
        if (beforeSilence) return i > 0 ? step(i) : 0.0;
        return i + 1 < n ? step(i + 1) : 0.0;
    };
    // As the report's figures take a silence: a gap past one and a half intervals.
    constexpr double GapFactor = 1.5;
    std::vector<bool> breaks(n, false);
    for (size_t i = 1; i < n; ++i)
        breaks[i] = step(i) - widthMs > GapFactor * std::max(own(i - 1, true), own(i, false));
    return breaks;
}

} // namespace archive
