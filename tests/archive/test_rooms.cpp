// Rooms in the archive: kept, changed, removed, the name unique, and the rooms file written
// and read back to the same rooms; files that are no rooms file are refused with the reason.
#include "ArchiveFixture.h"

#include "archive/Rooms.h"
#include "archive/Sqlite.h"
#include "archive/WallClock.h"

using namespace archive;
using namespace archive_test;

namespace {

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
    EXPECT_FALSE(saveRoom(*db, classroom())); // the name is taken
    EXPECT_TRUE(db->problem().text.contains("there is a room \"Room 1.04\" already"))
        << db->problem().text.toStdString();

    reopen();
    auto all = rooms(*db);
    ASSERT_TRUE(all);
    expectSame(*all, {cellar(), classroom()}); // by name

    // Renamed, with one meter less: the old name is gone, the meters follow.
    Room changed = classroom();
    changed.name = QStringLiteral("Room 2.01");
    changed.meters.pop_back();
    ASSERT_TRUE(saveRoom(*db, changed, QStringLiteral("Room 1.04")));
    EXPECT_FALSE(room(*db, QStringLiteral("Room 1.04")));
    EXPECT_FALSE(db->problem());
    expectSame({*room(*db, QStringLiteral("Room 2.01"))}, {changed});

    EXPECT_TRUE(removeRoom(*db, QStringLiteral("Room 2.01")));
    EXPECT_FALSE(removeRoom(*db, QStringLiteral("Room 2.01")));
    EXPECT_FALSE(db->problem());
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
    const auto read = roomsFromJson(file, zone, &why);
    ASSERT_TRUE(read) << why.toStdString();
    QTemporaryDir other;
    Problem problem;
    auto second = Archive::open(other.filePath("b.sqlite"), &problem);
    ASSERT_TRUE(second) << problem.text.toStdString();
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
        EXPECT_FALSE(roomsFromJson(c.json, zone, &why));
        EXPECT_TRUE(why.startsWith(QString::fromUtf8(c.why))) << why.toStdString();
    }
    QString why;
    const auto least = roomsFromJson("{\"rooms\": [{\"name\": \" B \"}]}", zone, &why);
    ASSERT_TRUE(least) << why.toStdString();
    EXPECT_EQ((*least)[0].name, QStringLiteral("B"));
    EXPECT_EQ((*least)[0].schedule, QString::fromLatin1(DefaultSchedule));
    EXPECT_FALSE((*least)[0].outdoor);
}
