/*
 * Turns "archive:SN" and "room:NAME" inputs into table inputs read from the user's archive.
 * openArchiveInput and openRoomInput parse the name, open the archive and turn the meter or the
 * room's bindings into Stretch entries. tableOf then reads every sample once to count it against
 * chart::MaxPoints, and only after that hands the archive to ArchiveTable. ArchiveTable is a
 * read-only sequential device that writes comma-separated lines one page at a time as its reader
 * asks for bytes. roomOfInput and archiveInputDays only resolve the room and the local days of a
 * range, without reading samples, and readRoomFlags copies option values into room fields.
 */
#include "cli/ArchiveInput.h"

#include "cli/CliSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveRange.h"
#include "archive/Rooms.h"
#include "archive/WallClock.h"
#include "core/ChartState.h"
#include "core/Reading.h"

#include <QIODevice>
#include <QStringList>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

using core::Error;

namespace {

// The samples as the lines of a table, made as they are read.
// A meter's samples over a time: the archive's range, or one of a room's meters.
struct Stretch {
    // The archive's id of the meter, as read and page take it; serial is the text gathered into
    // meterSerials.
    int64_t meter = 0;
    archive::TimeRange range;
    QString serial;
};

// Serves its stretches one after another as text: m_text holds the lines of the current page and
// m_at is how far readData has handed them out. It owns the archive for as long as the device
// lives.
class ArchiveTable : public QIODevice {
  public:
    // Starts at the first stretch, so the list must not be empty; tableOf builds it only after
    // counting at least one sample, which needs at least one stretch.
    ArchiveTable(std::unique_ptr<archive::Archive> archive, std::vector<Stretch> stretches,
                 bool fahrenheit)
        : m_archive(std::move(archive)), m_stretches(std::move(stretches)),
          m_meter(m_stretches.front().meter), m_next(m_stretches.front().range.from),
          m_to(m_stretches.front().range.to), m_fahrenheit(fahrenheit), m_times(m_zone) {}

    // Sequential because lines are made on demand: there is no seeking and the size is not known
    // in advance.
    bool isSequential() const override { return true; }

  protected:
    // Copies from m_text and refills it whenever it is used up, until max bytes are given or
    // refill has nothing more. It returns -1 only when nothing was given and a page failed, so
    // bytes already produced reach the reader first and the failure shows on the next call.
    qint64 readData(char* data, qint64 max) override {
        qint64 given = 0;
        while (given < max) {
            if (m_at == m_text.size() && !refill()) break;
            const qint64 n = std::min<qint64>(max - given, qint64(m_text.size() - m_at));
            std::copy_n(m_text.data() + m_at, n, data + given);
            m_at += size_t(n);
            given += n;
        }
        return given == 0 && m_failed ? -1 : given;
    }
    // The device is opened read-only, so writes are refused.
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    // Loads the next page of up to 4096 samples of the current stretch as table lines, moving on
    // to later stretches when this one is done. It returns false at the end of the last stretch or
    // after a failed page. An empty page ends the stretch and recurses, so the depth is at most
    // the number of stretches.
    bool refill() {
        m_text.clear();
        m_at = 0;
        // Skips every stretch that is finished or whose range is empty, keeping the last stretch
        // when all are done so the test below ends the data.
        while (m_next >= m_to && m_stretch + 1 < m_stretches.size()) {
            const Stretch& s = m_stretches[++m_stretch];
            m_meter = s.meter;
            m_next = s.range.from;
            m_to = s.range.to;
        }
        // After a failure, no further page is tried.
        if (m_next >= m_to || m_failed) return false;
        const auto samples = m_archive->page(m_meter, m_next, m_to, 4096);
        if (!samples) {
            m_failed = true;
            setErrorString(samples.message());
            return false;
        }
        if (samples->empty()) {
            m_next = m_to;
            return refill();
        }
        for (const archive::Sample& x : *samples)
            archive::appendTableLine(m_text, m_times, x, ',', m_fahrenheit);
        // The next page starts just after the last sample given: a page ending at t = 1000 makes
        // the next one start at 1001.
        m_next = samples->back().t + 1;
        return true;
    }

    std::unique_ptr<archive::Archive> m_archive;
    std::vector<Stretch> m_stretches;
    size_t m_stretch = 0;
    // The current stretch's meter, the first time not yet read, and the stretch's end, which is
    // exclusive.
    int64_t m_meter, m_next, m_to;
    bool m_fahrenheit;
    bool m_failed = false;
    // m_zone is declared before m_times, so it is constructed before m_times is given it in the
    // constructor.
    archive::ZoneClock m_zone;
    archive::IsoTimes m_times;
    std::string m_text;
    size_t m_at = 0;
};

// The samples of the stretches as a table input; an error (exit code 1) when there are none
// or more than a chart holds.
core::Result<Input> tableOf(const QString& name, std::unique_ptr<archive::Archive> db,
                            std::vector<Stretch> stretches, const QString& none) {
    // Counted by reading them, held against the archive's summaries: a damaged archive stops
    // here, before a part of it is drawn or judged as if it were all.
    int64_t count = 0, fahrenheit = 0;
    QStringList serials; // of the meters with readings there
    for (const Stretch& s : stretches) {
        const int64_t before = count;
        // The callback returns false once the count passes chart::MaxPoints, so the read of an
        // oversized range stops early.
        const core::Result<void> read = db->read(
            s.meter, s.range.from, s.range.to, [&](std::span<const archive::Sample> block) {
                count += int64_t(block.size());
                for (const archive::Sample& x : block)
                    fahrenheit += (x.flags & archive::ShownFahrenheit) != 0;
                return count <= chart::MaxPoints;
            });
        if (!read) return Error(read.message(), ExitFailure);
        // Each serial is listed once, and only for meters that gave samples, even when a meter has
        // several stretches.
        if (count > before && !serials.contains(s.serial)) serials << s.serial;
    }
    if (count == 0) return Error(none, ExitFailure);
    if (count > chart::MaxPoints)
        return Error(QStringLiteral("%1: more samples than a chart holds (%2): give a shorter "
                                    "range (@FROM..TO), or use q7320 archive export")
                         .arg(name)
                         .arg(chart::MaxPoints),
                     ExitFailure);
    Input input;
    input.name = name;
    input.shownName = name;
    input.kind = InputKind::Table;
    input.separator = ',';
    // In the unit the meter showed, when it showed Fahrenheit all along, as its data sets are.
    input.device =
        std::make_unique<ArchiveTable>(std::move(db), std::move(stretches), fahrenheit == count);
    input.device->open(QIODevice::ReadOnly);
    input.meterSerials = serials.join(QStringLiteral(", "));
    input.fahrenheit = fahrenheit == count;
    return input;
}

// The user's archive, or the error (exit code 1) saying why it cannot be read.
core::Result<std::unique_ptr<archive::Archive>> openUserArchive() {
    core::Result<std::unique_ptr<archive::Archive>> db =
        archive::Archive::open(archive::defaultPath());
    // The archive is moved out unchanged on success; a failure gets exit code 1.
    if (!db) return Error(db.message(), ExitFailure);
    return db;
}

// The room a room:NAME input names, from the archive.
core::Result<archive::Room> roomNamed(archive::Archive& db, const QString& name,
                                      const QString& room) {
    // Three outcomes: the lookup failed, the room was found, or no room has that name.
    core::Result<std::optional<archive::Room>> found = archive::room(db, room);
    if (!found) return Error(found.message(), ExitFailure);
    if (*found) return std::move(**found);
    return Error(QStringLiteral("%1: no room \"%2\" (q7320 rooms list shows them)").arg(name, room),
                 ExitFailure);
}

core::Result<Input> openRoomInput(const QString& name) {
    archive::ZoneClock zone;
    const core::Result<RoomInput> ref = parseRoomInput(name, zone);
    // A bad name is a usage error (ExitUsage); everything after it fails with exit code 1.
    if (!ref) return Error(ref.message(), ExitUsage);
    core::Result<std::unique_ptr<archive::Archive>> db = openUserArchive();
    if (!db) return db.error();
    const core::Result<archive::Room> room = roomNamed(**db, name, ref->room);
    if (!room) return room.error();
    const core::Result<std::vector<archive::RoomStretch>> parts =
        archive::roomStretches(**db, *room, ref->range);
    if (!parts) return Error(parts.message(), ExitFailure);
    std::vector<Stretch> stretches;
    for (const archive::RoomStretch& s : *parts)
        stretches.push_back({s.meterId, s.range, s.meter});
    if (stretches.empty())
        return Error(QStringLiteral("%1: no meter of the room has readings there (q7320 rooms "
                                    "bind puts one in it)")
                         .arg(name),
                     ExitFailure);
    return tableOf(
        name, std::move(*db), std::move(stretches),
        QStringLiteral("%1: the archive holds no samples of its meters there").arg(name));
}

} // namespace

bool isRoomInputName(const QString& name) {
    return name.startsWith(QLatin1String(RoomPrefix));
}

// Splits at the last '@', so "room:a@b@X" gives room "a@b" with range text "X". Without an '@' the
// range stays default-constructed. A range whose end is not after its start is refused, and the
// room name is trimmed and must not be empty.
core::Result<RoomInput> parseRoomInput(const QString& name, archive::ZoneClock& zone) {
    RoomInput r;
    QString rest = name.mid(qsizetype(std::strlen(RoomPrefix)));
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const std::optional<archive::TimeRange> range = archive::parseRange(rest.mid(at + 1), zone);
        if (!range || range->to <= range->from)
            return Error(QStringLiteral("%1: \"%2\" is no time range (FROM..TO, FROM.., ..TO, or "
                                        "one day or month)")
                             .arg(name, rest.mid(at + 1)));
        r.range = *range;
        rest.truncate(at);
    }
    r.room = rest.trimmed();
    if (r.room.isEmpty())
        return Error(QStringLiteral("%1: a room's name, please (room:NAME or room:NAME@FROM..TO)")
                         .arg(name));
    return r;
}

namespace {
// The local days and moments of a range, into `r`.
void setRangeDays(RoomOfInput& r, const archive::TimeRange& range, archive::ZoneClock& zone) {
    // The local day number of a UTC moment, through the zone's wall clock.
    const auto dayOf = [&](int64_t utcMs) { return int(reading::dayOfMs(zone.wallOf(utcMs))); };
    // Open ends (Beginning, End) leave the day and the moment unset.
    if (range.from > archive::Beginning) {
        r.firstDay = dayOf(range.from);
        r.fromUtcMs = range.from;
    }
    if (range.to < archive::End) {
        // The end is exclusive, so the last day is that of the millisecond before it: a range
        // ending at local midnight ends on the previous day.
        r.lastDay = dayOf(range.to - 1);
        r.toUtcMs = range.to;
    }
}
} // namespace

core::Result<RoomOfInput> roomOfInput(const QString& name) {
    archive::ZoneClock zone;
    const core::Result<RoomInput> ref = parseRoomInput(name, zone);
    // The parse error is returned as it is, without the ExitUsage code that openRoomInput gives
    // it.
    if (!ref) return ref.error();
    core::Result<std::unique_ptr<archive::Archive>> db = openUserArchive();
    if (!db) return db.error();
    core::Result<archive::Room> room = roomNamed(**db, name, ref->room);
    if (!room) return room.error();
    RoomOfInput r{std::move(*room), {}, {}, {}, {}};
    setRangeDays(r, ref->range, zone);
    return r;
}

RoomOfInput archiveInputDays(const QString& name) {
    RoomOfInput r;
    archive::ZoneClock zone;
    if (!archive::isArchiveInput(name)) return r;
    // A name that does not parse leaves every field unset instead of giving an error.
    if (const core::Result<archive::ArchiveInput> ref = archive::parseArchiveInput(name, zone))
        setRangeDays(r, ref->range, zone);
    return r;
}

bool isArchiveInputName(const QString& name) {
    return archive::isArchiveInput(name) || isRoomInputName(name);
}

core::Result<Input> openArchiveInput(const QString& name) {
    if (isRoomInputName(name)) return openRoomInput(name);
    archive::ZoneClock zone;
    const core::Result<archive::ArchiveInput> ref = archive::parseArchiveInput(name, zone);
    if (!ref) return Error(ref.message(), ExitUsage);
    core::Result<std::unique_ptr<archive::Archive>> db = openUserArchive();
    if (!db) return db.error();
    const core::Result<std::optional<int64_t>> found = (*db)->meterId(ref->meter);
    if (!found) return Error(found.message(), ExitFailure);
    if (!*found)
        return Error(QStringLiteral("%1: the archive holds no meter %2 (q7320 archive list shows "
                                    "them)")
                         .arg(name, ref->meter),
                     ExitFailure);
    const int64_t meter = **found;
    return tableOf(
        name, std::move(*db), {Stretch{meter, ref->range, ref->meter}},
        QStringLiteral("%1: the archive holds no samples of %2 there").arg(name, ref->meter));
}

core::Result<void> readRoomFlags(const QCommandLineParser& parser,
                                 std::initializer_list<RoomFlag> flags, core::RoomFields& fields) {
    // Flags are applied in the list's order, so a later flag for the same field replaces an
    // earlier one.
    for (const RoomFlag& flag : flags) {
        if (!parser.isSet(flag.option)) continue;
        const QString text = parser.value(flag.option);
        const core::Result<void> read = core::readRoomField(fields, flag.field, text);
        if (read) continue;
        const QString name = flag.option.names().constFirst();
        // Number fields quote the text given (through shownText); other fields show only the
        // reader's message.
        if (!core::isNumberField(flag.field))
            return core::Error(QStringLiteral("--%1: %2").arg(name, read.message()), ExitUsage);
        return core::Error(
            QStringLiteral("--%1: \"%2\" is not %3").arg(name, shownText(text), read.message()),
            ExitUsage);
    }
    return {};
}

} // namespace cli
