// Rooms in the archive: kept, changed, removed, the name unique, and the rooms file written
// and read back to the same rooms; files that are no rooms file are refused with the reason.
#include "ArchiveFixture.h"

#include "archive/Rooms.h"
#include "archive/Sqlite.h"
#include "archive/WallClock.h"

using namespace archive;
using namespace archive_test;

namespace {

// The value, or none with the error's words in *why.
template <typename T> std::optional<T> valueOf(core::Result<T> result, QString* why) {
    if (!result) {
        *why = result.message();
        return std::nullopt;
    }
    return std::move(result).value();
}

Room classroom() {
    Room r;
    r.name = QStringLiteral("Room 1.04");
    r.volume = 182.5;
    r.occupants = 28;
    r.schedule = QStringLiteral("Mon-Fri 08:00-12:00,13:00-16:00");
    r.closed = QStringLiteral("2026-12-24..2027-01-06");
    r.outdoor = 420;
    r.meters = {{QStringLiteral("SN-A"), utc("2026-03-01T00:00:00Z"), utc("2026-03-16T00:00:00Z")},
                {QStringLiteral("SN-B"), utc("2026-03-16T00:00:00Z"), End}};
    return r;
}

Room cellar() {
    Room r;
    r.name = QStringLiteral("Keller \"Süd\"");
    r.schedule = QStringLiteral("Sun 22:00-06:00");
    r.meters = {{QStringLiteral("file:log.csv"), Beginning, End}};
    return r; // no volume, no occupants, outdoor estimated
}

void expectSame(const std::vector<Room>& a, const std::vector<Room>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].name.toStdString());
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].volume, b[i].volume);
        EXPECT_EQ(a[i].occupants, b[i].occupants);
        EXPECT_EQ(a[i].schedule, b[i].schedule);
        EXPECT_EQ(a[i].closed, b[i].closed);
        EXPECT_EQ(a[i].outdoor, b[i].outdoor);
        ASSERT_EQ(a[i].meters.size(), b[i].meters.size());
        for (size_t m = 0; m < a[i].meters.size(); ++m) {
            EXPECT_EQ(a[i].meters[m].meter, b[i].meters[m].meter);
            EXPECT_EQ(a[i].meters[m].from, b[i].meters[m].from);
            EXPECT_EQ(a[i].meters[m].to, b[i].meters[m].to);
        }
    }
}

} // namespace

class Rooms : public ArchiveTest {};

TEST_F(Rooms, KeptChangedAndRemoved) {
    ASSERT_TRUE(saveRoom(*db, classroom()));
    ASSERT_TRUE(saveRoom(*db, cellar()));
    const core::Result<void> taken = saveRoom(*db, classroom()); // the name is taken
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.message().contains("there is a room \"Room 1.04\" already"))
        << taken.message().toStdString();

    reopen();
    auto all = rooms(*db);
    ASSERT_TRUE(all);
    expectSame(*all, {cellar(), classroom()}); // by name

    // Renamed, with one meter less: the old name is gone, the meters follow.
    Room changed = classroom();
    changed.name = QStringLiteral("Room 2.01");
    changed.meters.pop_back();
    ASSERT_TRUE(saveRoom(*db, changed, QStringLiteral("Room 1.04")));
    const core::Result<std::optional<Room>> old = room(*db, QStringLiteral("Room 1.04"));
    ASSERT_TRUE(old); // no failure: no such room
    EXPECT_FALSE(*old);
    expectSame({**room(*db, QStringLiteral("Room 2.01"))}, {changed});

    // Removed once; a second time there is nothing to remove, which is no failure.
    for (const bool there : {true, false}) {
        const core::Result<bool> removed = removeRoom(*db, QStringLiteral("Room 2.01"));
        ASSERT_TRUE(removed) << removed.message().toStdString();
        EXPECT_EQ(*removed, there);
    }
    expectSame(*rooms(*db), {cellar()});
    archive::sql::Statement left(db->handle(), "SELECT count(*) FROM room_meters");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.int64(0), 1); // the removed room's meters went with it
    EXPECT_EQ(findings(*db), QStringList());
}

TEST_F(Rooms, TheRoomsFileRoundTrip) {
    ASSERT_TRUE(saveRoom(*db, classroom()));
    ASSERT_TRUE(saveRoom(*db, cellar()));
    ZoneClock zone(berlin());
    const QByteArray file = roomsJson(*rooms(*db), zone);
    EXPECT_TRUE(file.contains("\"from\": \"2026-03-01T01:00:00+01:00\"")) << file.constData();
    EXPECT_TRUE(file.contains("\"outdoor\": \"estimate\"")) << file.constData();

    QString why;
    const auto read = valueOf(roomsFromJson(file, zone), &why);
    ASSERT_TRUE(read) << why.toStdString();
    QTemporaryDir other;
    auto opened = Archive::open(other.filePath("b.sqlite"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    std::unique_ptr<Archive> second = std::move(*opened);
    for (const Room& r : *read)
        ASSERT_TRUE(saveRoom(*second, r));
    expectSame(*rooms(*second), *rooms(*db));
}

TEST(RoomsFile, WhatIsNoRoomsFileIsRefused) {
    ZoneClock zone(berlin());
    const struct {
        const char* json;
        const char* why;
    } cases[] = {
        {"{\"rooms\": [", "not JSON"},
        {"[1, 2]", "no \"rooms\" list"},
        {"{\"rooms\": [{\"volume\": 3}]}", "room 1: no name"},
        {"{\"rooms\": [{\"name\": \"A\", \"volume\": -3}]}", "room A: volume"},
        {"{\"rooms\": [{\"name\": \"A\", \"occupants\": 2.5}]}", "room A: occupants"},
        {"{\"rooms\": [{\"name\": \"A\", \"outdoor\": \"high\"}]}", "room A: outdoor"},
        {"{\"rooms\": [{\"name\": \"A\", \"meters\": [{\"from\": \"2026-01-01\"}]}]}",
         "room A: a meter without its serial"},
        {"{\"rooms\": [{\"name\": \"A\", \"meters\": [{\"meter\": \"S\", \"from\": \"soon\"}]}]}",
         "room A: \"soon\" is no time"},
        {"{\"rooms\": [{\"name\": \"A\", \"meters\": [{\"meter\": \"S\", \"from\": "
         "\"2026-03-02\", \"to\": \"2026-03-01\"}]}]}",
         "room A: a meter's time ends before it starts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        QString why;
        EXPECT_FALSE(valueOf(roomsFromJson(c.json, zone), &why));
        EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.why))) << why.toStdString();
    }
    QString why;
    const auto least = valueOf(roomsFromJson("{\"rooms\": [{\"name\": \" B \"}]}", zone), &why);
    ASSERT_TRUE(least) << why.toStdString();
    EXPECT_EQ((*least)[0].name, QStringLiteral("B"));
    EXPECT_EQ((*least)[0].schedule, QString::fromLatin1(core::DefaultSchedule));
    EXPECT_FALSE((*least)[0].outdoor);
}

namespace {

constexpr int64_t HourMs = 3'600'000;

} // namespace

// A meter moved from one room to another mid-month gives each room its readings of its own
// time there: none twice, none lost; a meter bound before any of its readings came in is left
// out, and where two meters' times overlap the later one starts when the earlier one ends.
TEST_F(Rooms, ARoomsSeriesIsItsMetersTimesThere) {
    const auto fill = [&](const char* serial, int64_t from, int hours) {
        const auto id = feed->startReadings(ImportKind::Service, serial, serial);
        ASSERT_TRUE(id);
        std::vector<Sample> samples;
        for (int i = 0; i < hours; ++i) {
            Sample s;
            s.t = from + i * HourMs;
            s.co2 = 600 + i;
            samples.push_back(s);
        }
        ASSERT_TRUE(feed->appendReadings(*id, samples).ok());
    };
    const int64_t march = utc("2026-03-01T00:00:00Z"), april = utc("2026-04-01T00:00:00Z");
    const int64_t moved = utc("2026-03-16T10:30:00Z"), twentieth = utc("2026-03-20T00:00:00Z");
    fill("SN-A", march, 31 * 24);
    fill("SN-B", twentieth, 12 * 24);
    Room lab, hall, both;
    lab.name = QStringLiteral("Lab");
    lab.meters = {{QStringLiteral("SN-A"), Beginning, moved},
                  {QStringLiteral("SN-B"), twentieth, End}};
    hall.name = QStringLiteral("Hall");
    hall.meters = {{QStringLiteral("SN-NEW"), Beginning, End},
                   {QStringLiteral("SN-A"), moved, End}};
    both.name = QStringLiteral("Both");
    both.meters = {{QStringLiteral("SN-B"), utc("2026-03-10T00:00:00Z"), End},
                   {QStringLiteral("SN-A"), Beginning, utc("2026-03-25T00:00:00Z")}};
    for (const Room& r : {lab, hall, both})
        ASSERT_TRUE(saveRoom(*db, r));

    const auto samples = [&](const RoomStretch& s) {
        return *db->count(s.meterId, s.range.from, s.range.to);
    };
    // What the archive holds, read back: the room's meters are as saved.
    const auto stretchesOf = [&](const char* name, TimeRange range) {
        const core::Result<std::optional<Room>> r = room(*db, QString::fromLatin1(name));
        EXPECT_TRUE(r && *r);
        if (!r || !*r) return std::vector<RoomStretch>{};
        const auto s = roomStretches(*db, **r, range);
        EXPECT_TRUE(s) << (s ? QString() : s.message()).toStdString();
        return s ? *s : std::vector<RoomStretch>{};
    };

    const std::vector<RoomStretch> inLab = stretchesOf("Lab", {march, april});
    ASSERT_EQ(inLab.size(), 2u);
    EXPECT_EQ(inLab[0].meter, QStringLiteral("SN-A"));
    EXPECT_EQ(inLab[0].range.from, march);
    EXPECT_EQ(inLab[0].range.to, moved);
    EXPECT_EQ(samples(inLab[0]), 15 * 24 + 11); // the 16th from 00:00 to 10:00
    EXPECT_EQ(inLab[1].meter, QStringLiteral("SN-B"));
    EXPECT_EQ(inLab[1].range.from, twentieth);
    EXPECT_EQ(inLab[1].range.to, april);
    EXPECT_EQ(samples(inLab[1]), 12 * 24);

    const std::vector<RoomStretch> inHall = stretchesOf("Hall", {march, april});
    ASSERT_EQ(inHall.size(), 1u); // SN-NEW has no readings yet
    EXPECT_EQ(inHall[0].meter, QStringLiteral("SN-A"));
    EXPECT_EQ(inHall[0].range.from, moved);
    EXPECT_EQ(samples(inHall[0]), 15 * 24 + 13); // the 16th from 11:00 on
    // SN-A's month, split between the two rooms with nothing twice and nothing left out.
    EXPECT_EQ(samples(inLab[0]) + samples(inHall[0]), 31 * 24);

    // Clipped to the range asked for; the meter bound first keeps the overlap.
    const std::vector<RoomStretch> inBoth =
        stretchesOf("Both", {utc("2026-03-05T00:00:00Z"), utc("2026-03-28T00:00:00Z")});
    ASSERT_EQ(inBoth.size(), 2u);
    EXPECT_EQ(inBoth[0].meter, QStringLiteral("SN-A"));
    EXPECT_EQ(inBoth[0].range.from, utc("2026-03-05T00:00:00Z"));
    EXPECT_EQ(inBoth[0].range.to, utc("2026-03-25T00:00:00Z"));
    EXPECT_EQ(inBoth[1].meter, QStringLiteral("SN-B"));
    EXPECT_EQ(inBoth[1].range.from, utc("2026-03-25T00:00:00Z"));
    EXPECT_EQ(inBoth[1].range.to, utc("2026-03-28T00:00:00Z"));

    // A range before the move holds none of the hall.
    EXPECT_TRUE(stretchesOf("Hall", {march, utc("2026-03-10T00:00:00Z")}).empty());
}

// The rooms file's fields are read as the command line and the rooms editor read them
// (tests/core/test_room_fields.cpp): the same limits and words, the hours and dates kept the
// program's own way.
TEST(RoomsFile, FieldsHeldToTheRoomLimits) {
    QString why;
    ZoneClock zone(berlin());
    const struct {
        const char* field;
        const char* json;
        const char* why; // empty: taken
    } file[] = {
        {"volume", "1e308", "room A: volume is a number above 0 to 1000000 (m³)"},
        {"volume", "\"big\"", "room A: volume is a number above 0 to 1000000 (m³)"},
        {"volume", "1000000", ""},
        {"occupants", "100001", "room A: occupants is a whole number from 1 to 100000"},
        {"occupants", "100000", ""},
        {"outdoor", "9999", "room A: outdoor is a number above 0 to 2000 (ppm), or estimate"},
        {"outdoor", "450.5", ""},
        {"outdoor", "\"auto\"", ""},
        {"outdoor", "true", "room A: outdoor is a number above 0 to 2000 (ppm), or estimate"},
        {"occupants", "\"28\"", "room A: occupants is a whole number from 1 to 100000"},
        {"schedule", "\"Mon 8-9\"", "room A: \"8-9\": hours are HH:MM-HH:MM"},
        {"schedule", "\"\"", "room A: the schedule has no occupied hours"},
        {"schedule", "\"mon-fri 08:00-16:00\"", ""},
        {"closed", "\"Christmas\"",
         "room A: \"Christmas\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD"},
        {"closed", "\"2026-12-25,2026-12-24\"", ""},
    };
    for (const auto& f : file) {
        const QByteArray json =
            QByteArray("{\"rooms\": [{\"name\": \"A\", \"") + f.field + "\": " + f.json + "}]}";
        SCOPED_TRACE(json.toStdString());
        const auto read = valueOf(roomsFromJson(json, zone), &why);
        EXPECT_EQ(read.has_value(), !*f.why);
        if (*f.why) {
            EXPECT_EQ(why, QString::fromUtf8(f.why));
        }
    }
    // Hours and dates are kept the program's own way; left out, the default hours and none.
    const auto one = [&](const QByteArray& fields) {
        const auto read =
            valueOf(roomsFromJson("{\"rooms\": [{\"name\": \"A\"" + fields + "}]}", zone), &why);
        return read && read->size() == 1 ? read->front() : Room();
    };
    const Room written = one(", \"schedule\": \"mon-fri 08:00-16:00\", \"closed\": "
                             "\"2026-12-25,2026-12-24\"");
    EXPECT_EQ(written.schedule, "Mon-Fri 08:00-16:00");
    EXPECT_EQ(written.closed, "2026-12-24..2026-12-25");
    const Room bare = one("");
    EXPECT_EQ(bare.name, "A");
    EXPECT_EQ(bare.schedule, QString::fromLatin1(core::DefaultSchedule));
    EXPECT_EQ(bare.closed, QString());
    EXPECT_FALSE(bare.volume);
    EXPECT_FALSE(bare.occupants);
    EXPECT_FALSE(bare.outdoor); // estimated
}

// A meter is in one room at a time: the same meter twice over one time, in one room or in two,
// is refused; one after the other, or two meters at once, is not.
TEST(RoomFields, AMeterIsInOneRoomAtATime) {
    ZoneClock zone(berlin());
    const int64_t t0 = utc("2026-03-01T00:00:00Z"), t1 = utc("2026-03-16T00:00:00Z");
    const auto roomOf = [](const char* name, std::vector<RoomMeter> meters) {
        Room r;
        r.name = QString::fromLatin1(name);
        r.meters = std::move(meters);
        return r;
    };
    const std::vector<Room> all = {roomOf("Lab", {{"SN-A", Beginning, t1}}),
                                   roomOf("Hall", {{"SN-B", t0, End}})};
    const struct {
        const char* what;
        Room room;
        QString replacing;
        const char* clash; // empty: none
    } cases[] = {
        {"moved on when it left", roomOf("Hall", {{"SN-B", t0, End}, {"SN-A", t1, End}}), "Hall",
         ""},
        {"two meters at once", roomOf("Hall", {{"SN-B", t0, End}, {"SN-C", t0, End}}), "Hall", ""},
        {"in the lab still", roomOf("Hall", {{"SN-B", t0, End}, {"SN-A", t0, End}}), "Hall",
         "meter SN-A is in room \"Lab\" then (always .. 2026-03-16T01:00:00+01:00): a meter is in "
         "one room at a time"},
        {"twice in one room", roomOf("Hall", {{"SN-B", t0, End}, {"SN-B", t1, End}}), "Hall",
         "meter SN-B is bound to room \"Hall\" twice over one time"},
        {"its own old self does not count", roomOf("Lab", {{"SN-A", Beginning, End}}), "Lab", ""},
        {"a renamed room is its old self", roomOf("Lab 2", {{"SN-A", t0, t1}}), "Lab", ""},
        {"a new room", roomOf("Cellar", {{"SN-B", Beginning, t0 + 1}}), "",
         "meter SN-B is in room \"Hall\" then"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString clash = bindingClash(c.room, all, c.replacing, zone);
        if (*c.clash == 0)
            EXPECT_EQ(clash, QString());
        else
            EXPECT_TRUE(clash.startsWith(QString::fromLatin1(c.clash))) << clash.toStdString();
    }
}

// A line through buckets of readings breaks where they fell silent for longer than their own
// interval allows, whatever the intervals around: never between buckets side by side.
TEST(LineBreaks, EachBucketsReadingsKeepTheirOwnInterval) {
    constexpr int64_t T = 1'767'225'600'000, Minute = 60'000;
    const struct {
        const char* what;
        int64_t width;             // minutes
        std::vector<int64_t> from; // in buckets
        std::vector<int32_t> count;
        std::vector<bool> breaks;
    } cases[] = {
        {"one a minute, side by side", 10, {0, 1, 2, 3}, {10, 10, 10, 10}, {0, 0, 0, 0}},
        {"one a minute, ten minutes silent", 10, {0, 1, 3, 4}, {10, 10, 10, 10}, {0, 0, 1, 0}},
        {"one every 61 minutes",
         10,
         {0, 6, 12, 18, 24, 30},
         {1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0}},
        {"one every 61 minutes, three missing",
         10,
         {0, 6, 12, 36, 42},
         {1, 1, 1, 1, 1},
         {0, 0, 0, 1, 0}},
        {"one a minute, then one every 61 minutes",
         10,
         {0, 1, 2, 3, 4, 5, 6, 12, 18},
         {10, 10, 10, 10, 10, 10, 1, 1, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one every 61 minutes, then one a minute",
         10,
         {0, 6, 12, 13, 14},
         {1, 1, 10, 10, 10},
         {0, 0, 0, 0, 0}},
        {"one a minute, five hours silent, one every 61 minutes",
         10,
         {0, 1, 31, 37, 43},
         {10, 10, 1, 1, 1},
         {0, 0, 1, 0, 0}},
        {"one every 61 minutes, five hours silent, one a minute",
         10,
         {0, 6, 36, 37, 38},
         {1, 1, 10, 10, 10},
         {0, 0, 1, 0, 0}},
        {"two an hour in hour buckets, two hours silent",
         60,
         {0, 1, 2, 3, 6},
         {2, 2, 2, 2, 2},
         {0, 0, 0, 0, 1}},
        {"lone readings at the ends", 10, {0, 3, 4, 9}, {1, 10, 10, 1}, {0, 1, 0, 1}},
        {"a lone bucket", 10, {7}, {3}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> from;
        for (int64_t b : c.from)
            from.push_back(T + b * c.width * Minute);
        EXPECT_EQ(lineBreaks(from, c.count, double(c.width * Minute)), c.breaks);
    }
    EXPECT_TRUE(lineBreaks({}, {}, 1.0).empty());
}

// A room's buckets are no wider than those of the whole range, however its meters' stretches
// fall: a line through them breaks by that width.
TEST_F(Rooms, AStretchesBucketsAreNoWiderThanTheWholeRangesBuckets) {
    const int64_t t0 = utc("2026-03-01T00:00:00Z"), minute = 60'000;
    for (const char* serial : {"SN-A", "SN-B"}) {
        const auto id = feed->startReadings(ImportKind::Service, serial, serial);
        ASSERT_TRUE(id);
        std::vector<Sample> samples;
        for (int i = 0; i < 24 * 60; ++i) {
            Sample s;
            s.t = t0 + i * minute;
            s.co2 = 600 + i % 100;
            samples.push_back(s);
        }
        ASSERT_TRUE(feed->appendReadings(*id, samples).ok());
    }
    const int64_t a = **db->meterId(QStringLiteral("SN-A")),
                  b = **db->meterId(QStringLiteral("SN-B"));
    // A day in 10 buckets of 144 minutes; the meters' stretches 1.4 and 8.6 buckets long.
    const TimeRange day{t0, t0 + 1440 * minute};
    const int64_t split = t0 + 1440 * minute * 14 / 100;
    const auto cut = stretchBuckets(
        *db,
        {{QStringLiteral("SN-A"), a, {t0, split}}, {QStringLiteral("SN-B"), b, {split, day.to}}},
        day, 10);
    ASSERT_TRUE(cut) << cut.message().toStdString();
    ASSERT_GE(cut->size(), 11u);
    for (size_t i = 1; i < cut->size(); ++i)
        EXPECT_LE((*cut)[i].from - (*cut)[i - 1].from, 144 * minute) << i;
    std::vector<int64_t> from;
    std::vector<int32_t> count;
    for (const Bucket& k : *cut) {
        from.push_back(k.from);
        count.push_back(k.co2Count);
    }
    const std::vector<bool> breaks = lineBreaks(from, count, 144.0 * minute);
    EXPECT_EQ(std::count(breaks.begin(), breaks.end(), true), 0);
}
