// A room's fields as every front end reads them: each field's limits, its keywords and its
// messages, the form a field is kept in, and the occupied hours and closed dates it makes.
#include "core/RoomFields.h"

#include <gtest/gtest.h>
#include <string>

using core::RoomField;
using core::RoomFields;

namespace {

// A field's value as text: the number, "estimate" for an unset outdoor level, "-" for an unset
// volume or number of occupants.
QString shown(const RoomFields& f, RoomField field) {
    // Each field's kept form as text, so one comparison covers numbers and texts alike. The 'g'
    // format with 15 digits writes whole values without an exponent: 1000000 comes out as
    // "1000000", where the default six digits would give "1e+06", and 182.5 stays "182.5".
    switch (field) {
    case RoomField::Volume:
        return f.volume ? QString::number(*f.volume, 'g', 15) : QStringLiteral("-");
    case RoomField::Occupants:
        return f.occupants ? QString::number(*f.occupants) : QStringLiteral("-");
    case RoomField::Schedule:
        return f.schedule;
    case RoomField::Closed:
        return f.closed;
    case RoomField::Outdoor:
        return f.outdoor ? QString::number(*f.outdoor, 'g', 15) : QStringLiteral("estimate");
    }
    // Reached only for a value outside the five fields; the empty text then matches no kept form.
    return {};
}

// Fields already set, so that a refused text is seen to leave them as they were.
RoomFields filled() {
    // Each field starts with a value that no case in Cases keeps: volume 99, occupants 9, outdoor
    // 399, and a schedule and closed date no case produces. A refused text that still wrote its
    // field therefore shows up as a changed value.
    RoomFields f;
    f.volume = 99;
    f.occupants = 9;
    f.schedule = QStringLiteral("Sat 10:00-11:00");
    f.closed = QStringLiteral("2026-01-01");
    f.outdoor = 399;
    return f;
}

// The message for every refusal of a number field, whatever was wrong with the text. The same
// words come back from roomFieldRule, as the end of the first test checks.
const char* const VolumeRule = "a number above 0 to 1000000 (m³)";
const char* const OccupantsRule = "a whole number from 1 to 100000";
const char* const OutdoorRule = "a number above 0 to 2000 (ppm), or estimate";

// One text tried on one field. Either kept holds the expected kept form and why is empty, or kept
// is null and why holds the exact message.
struct Case {
    RoomField field;
    const char* text;
    const char* kept; // the field as kept; null: refused
    const char* why;  // the message when refused
};

// Volume is kept above 0 up to and including 1000000, and occupants only whole from 1 to 100000.
// Outdoor takes above 0 up to 2000, with estimate and auto both kept as unset while Estimate is
// refused. Schedules come back with days capitalised, lists split, a range past Sun such as
// Sat-Mon split into Mon and Sat-Sun, and an end of 24:00 kept as 00:00. Closed dates are sorted
// and neighbouring days joined; 2026-01-01..2036-01-09 lies 3660 days past its start and is kept,
// while one day more is refused.
const Case Cases[] = {
    {RoomField::Volume, " 182.5 ", "182.5", ""},
    {RoomField::Volume, "0.5", "0.5", ""},
    {RoomField::Volume, "1000000", "1000000", ""},
    {RoomField::Volume, "0", nullptr, VolumeRule},
    {RoomField::Volume, "-3", nullptr, VolumeRule},
    {RoomField::Volume, "1000000.5", nullptr, VolumeRule},
    {RoomField::Volume, "1e9", nullptr, VolumeRule},
    {RoomField::Volume, "1e308", nullptr, VolumeRule},
    {RoomField::Volume, "nan", nullptr, VolumeRule},
    {RoomField::Volume, "inf", nullptr, VolumeRule},
    {RoomField::Volume, "lots", nullptr, VolumeRule},
    {RoomField::Volume, "", nullptr, VolumeRule},
    {RoomField::Occupants, "28", "28", ""},
    {RoomField::Occupants, " 1 ", "1", ""},
    {RoomField::Occupants, "100000", "100000", ""},
    {RoomField::Occupants, "0", nullptr, OccupantsRule},
    {RoomField::Occupants, "-1", nullptr, OccupantsRule},
    {RoomField::Occupants, "2.5", nullptr, OccupantsRule},
    {RoomField::Occupants, "100001", nullptr, OccupantsRule},
    {RoomField::Occupants, "many", nullptr, OccupantsRule},
    {RoomField::Outdoor, "estimate", "estimate", ""},
    {RoomField::Outdoor, " estimate ", "estimate", ""},
    {RoomField::Outdoor, "auto", "estimate", ""},
    {RoomField::Outdoor, "420", "420", ""},
    {RoomField::Outdoor, "450.5", "450.5", ""},
    {RoomField::Outdoor, "2000", "2000", ""},
    {RoomField::Outdoor, "0", nullptr, OutdoorRule},
    {RoomField::Outdoor, "-5", nullptr, OutdoorRule},
    {RoomField::Outdoor, "2000.5", nullptr, OutdoorRule},
    {RoomField::Outdoor, "2001", nullptr, OutdoorRule},
    {RoomField::Outdoor, "outside", nullptr, OutdoorRule},
    {RoomField::Outdoor, "Estimate", nullptr, OutdoorRule},
    {RoomField::Schedule, "mon-fri 08:00-12:00,13:00-16:00", "Mon-Fri 08:00-12:00,13:00-16:00", ""},
    {RoomField::Schedule, "Sun 22:00-06:00", "Sun 22:00-06:00", ""},
    {RoomField::Schedule, "Mon,Wed 08:00-09:00", "Mon 08:00-09:00; Wed 08:00-09:00", ""},
    {RoomField::Schedule, "Sat-Mon 9:00-10:00", "Mon 09:00-10:00; Sat-Sun 09:00-10:00", ""},
    {RoomField::Schedule, "Tue 13:00-16:00; Tue 08:00-12:00", "Tue 08:00-12:00,13:00-16:00", ""},
    {RoomField::Schedule, "Mon 08:00-24:00", "Mon 08:00-00:00", ""},
    {RoomField::Schedule, "Mon-Fri", nullptr,
     "\"Mon-Fri\": days then hours, as in Mon-Fri 08:00-16:00"},
    {RoomField::Schedule, "Mo 08:00-16:00", nullptr,
     "\"Mo\": days are Mon Tue Wed Thu Fri Sat Sun"},
    {RoomField::Schedule, "Mon-Wed-Fri 08:00-16:00", nullptr,
     "\"Mon-Wed-Fri\": days are Mon Tue Wed Thu Fri Sat Sun"},
    {RoomField::Schedule, "Mon 8-9", nullptr, "\"8-9\": hours are HH:MM-HH:MM"},
    {RoomField::Schedule, "Mon 25:00-26:00", nullptr, "\"25:00-26:00\": hours are HH:MM-HH:MM"},
    {RoomField::Schedule, "Mon 24:00-08:00", nullptr, "\"24:00-08:00\": hours are HH:MM-HH:MM"},
    {RoomField::Schedule, "Mon 08:60-09:00", nullptr, "\"08:60-09:00\": hours are HH:MM-HH:MM"},
    {RoomField::Schedule, "Mon ,", nullptr, "\"Mon ,\": no hours"},
    {RoomField::Schedule, "", nullptr, "the schedule has no occupied hours"},
    {RoomField::Schedule, " ; ", nullptr, "the schedule has no occupied hours"},
    {RoomField::Closed, "", "", ""},
    {RoomField::Closed, "2026-12-24,2026-12-25", "2026-12-24..2026-12-25", ""},
    {RoomField::Closed, " 2026-12-28..2026-12-31 , 2026-12-24,2026-12-25",
     "2026-12-24..2026-12-25,2026-12-28..2026-12-31", ""},
    // Ten years at most in one stretch.
    {RoomField::Closed, "2026-01-01..2036-01-09", "2026-01-01..2036-01-09", ""},
    {RoomField::Closed, "2026-01-01..2036-01-10", nullptr,
     "\"2026-01-01..2036-01-10\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD"},
    {RoomField::Closed, "2026-12-31..2026-12-01", nullptr,
     "\"2026-12-31..2026-12-01\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD"},
    {RoomField::Closed, "2026-13-01", nullptr,
     "\"2026-13-01\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD"},
    {RoomField::Closed, "2026-12-24..2026-12-26..2026-12-28", nullptr,
     "\"2026-12-24..2026-12-26..2026-12-28\": closed dates are YYYY-MM-DD or "
     "YYYY-MM-DD..YYYY-MM-DD"},
    {RoomField::Closed, "Christmas", nullptr,
     "\"Christmas\": closed dates are YYYY-MM-DD or "
     "YYYY-MM-DD..YYYY-MM-DD"},
};

} // namespace

// Every field from its text: what is kept, or the message and the field at fault, with the
// fields left as they were.
TEST(RoomFields, EachFieldItsLimitsKeywordsAndMessages) {
    // Every case starts from the same filled fields, so no case sees what an earlier one wrote.
    for (const Case& c : Cases) {
        // The trace names the field and the text, so a failure inside the loop says which row of
        // Cases it came from.
        SCOPED_TRACE(core::roomFieldName(c.field).toStdString() + " \"" + c.text + "\"");
        RoomFields f = filled();
        // The reader changes f only when it keeps the text; on refusal the Result carries the
        // message and the field.
        const core::Result<void> read = core::readRoomField(f, c.field, QString::fromUtf8(c.text));
        if (c.kept) {
            // If a kept case is refused, the reader's own message is printed, so the failure says
            // what it disliked.
            ASSERT_TRUE(read) << read.message().toStdString();
            EXPECT_EQ(shown(f, c.field), QString::fromUtf8(c.kept));
            continue;
        }
        // On a refusal the message must match word for word. The code must be the field's enum
        // value, the number that tells a front end which field to point at.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.message(), QString::fromUtf8(c.why));
        EXPECT_EQ(read.code(), int(c.field));
        // All five fields, the refused one included, must still show filled()'s values: a refused
        // text leaves every field as it was.
        for (RoomField other : {RoomField::Volume, RoomField::Occupants, RoomField::Schedule,
                                RoomField::Closed, RoomField::Outdoor})
            EXPECT_EQ(shown(f, other), shown(filled(), other));
    }
    // A number field's message is its rule.
    EXPECT_EQ(core::roomFieldRule(RoomField::Volume), QString::fromUtf8(VolumeRule));
    EXPECT_EQ(core::roomFieldRule(RoomField::Occupants), QString::fromUtf8(OccupantsRule));
    EXPECT_EQ(core::roomFieldRule(RoomField::Outdoor), QString::fromUtf8(OutdoorRule));
}

// The rooms file gives its numbers as numbers: the same limits and messages.
TEST(RoomFields, NumbersAsTheFileGivesThem) {
    // The same reader fed a double, the way a rooms file gives numbers. 1e5 + 1 is 100001, one
    // past the occupant limit, and 2.5 is not whole. A number given for the schedule or the closed
    // dates is refused for both.
    const struct {
        RoomField field;
        double value;
        const char* kept; // null: refused
    } cases[] = {
        {RoomField::Volume, 182.5, "182.5"},    {RoomField::Volume, 0, nullptr},
        {RoomField::Volume, 1e308, nullptr},    {RoomField::Occupants, 28, "28"},
        {RoomField::Occupants, 2.5, nullptr},   {RoomField::Occupants, 1e5 + 1, nullptr},
        {RoomField::Outdoor, 450.5, "450.5"},   {RoomField::Outdoor, 2000.5, nullptr},
        {RoomField::Outdoor, -420, nullptr},    {RoomField::Schedule, 8, nullptr},
        {RoomField::Closed, 20261224, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(core::roomFieldName(c.field).toStdString() + " " + std::to_string(c.value));
        RoomFields f = filled();
        const core::Result<void> read = core::readRoomField(f, c.field, c.value);
        // Success must match whether the case expects a kept value; on refusal the code still
        // names the field, and the field keeps filled()'s value.
        ASSERT_EQ(read.ok(), c.kept != nullptr);
        if (c.kept) {
            EXPECT_EQ(shown(f, c.field), QString::fromUtf8(c.kept));
        } else {
            EXPECT_EQ(read.code(), int(c.field));
            EXPECT_EQ(shown(f, c.field), shown(filled(), c.field));
            // Only number fields have a rule to compare against; the text fields' refusal messages
            // are left unchecked here.
            if (core::isNumberField(c.field)) {
                EXPECT_EQ(read.message(), core::roomFieldRule(c.field));
            }
        }
    }
}

// Names (the flags and the file's keys) and which fields are numbers.
TEST(RoomFields, NamesAndKinds) {
    const struct {
        RoomField field;
        const char* name;
        bool number;
    } cases[] = {
        {RoomField::Volume, "volume", true},      {RoomField::Occupants, "occupants", true},
        {RoomField::Schedule, "schedule", false}, {RoomField::Closed, "closed", false},
        {RoomField::Outdoor, "outdoor", true},
    };
    // The name is the same word for the flag and the rooms file key, and roomFieldRule is empty
    // exactly for the two text fields.
    for (const auto& c : cases) {
        EXPECT_EQ(core::roomFieldName(c.field), QLatin1String(c.name));
        EXPECT_EQ(core::isNumberField(c.field), c.number) << c.name;
        EXPECT_EQ(core::roomFieldRule(c.field).isEmpty(), !c.number) << c.name;
    }
}

// The hours and dates as one schedule; the error names the field at fault.
TEST(RoomFields, OccupancyOfTheHoursAndDates) {
    // The schedule has three parts: a weekday range with two periods, Saturday, and a Sunday night
    // running past midnight. The closed list is deliberately out of order.
    RoomFields f;
    f.schedule =
        QStringLiteral("mon-fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00; Sun 22:00-06:00");
    f.closed = QStringLiteral("2026-12-24,2026-12-28..2026-12-31,2026-12-25");
    const core::Result<core::Schedule> s = core::occupancy(f);
    ASSERT_TRUE(s) << s.message().toStdString();
    // Both texts come back in their kept forms: the schedule normalised, and the closed dates
    // sorted and joined.
    EXPECT_EQ(s->text(), "Mon-Fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00; Sun 22:00-06:00");
    EXPECT_EQ(s->closedText(), "2026-12-24..2026-12-25,2026-12-28..2026-12-31");
    // Index 0 is Monday and 6 is Sunday, the order weekdayName follows below. Times are minutes
    // from midnight, so 22:00 is 1320 and 06:00 is 360; an end below its start runs into the next
    // day.
    ASSERT_EQ(s->week[6].size(), 1u);
    EXPECT_EQ(s->week[6][0].from, 22 * 60);
    EXPECT_EQ(s->week[6][0].to, 6 * 60); // into Monday
    // Monday holds only its own two periods, 08:00-12:00 and 13:00-16:00, because Sunday's night
    // stays listed under Sunday.
    EXPECT_EQ(s->week[0].size(), 2u);
    // closed holds single days: 24 and 25 plus 28 to 31 December make six.
    EXPECT_EQ(s->closed.size(), 6u);

    const struct {
        const char* schedule;
        const char* closed;
        RoomField at;
    } bad[] = {
        {"Mon 8-9", "", RoomField::Schedule},
        {"", "", RoomField::Schedule}, // a room's hours are never none
        {"Mon 08:00-09:00", "tomorrow", RoomField::Closed},
        {"Mo 08:00-09:00", "tomorrow", RoomField::Schedule}, // the hours first
    };
    // Each bad pair goes to occupancy, and then the failing field alone goes to its own reader on
    // empty fields.
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b.schedule) + " / " + b.closed);
        RoomFields g;
        g.schedule = QString::fromLatin1(b.schedule);
        g.closed = QString::fromLatin1(b.closed);
        const core::Result<core::Schedule> none = core::occupancy(g);
        ASSERT_FALSE(none);
        // When both texts are bad the schedule is named, so the hours are checked before the
        // dates.
        EXPECT_EQ(none.code(), int(b.at));
        // The same words as the field's own reader.
        RoomFields h;
        // readRoomField on the field at fault gives the same words as occupancy, so a front end
        // can show either one.
        const core::Result<void> read =
            core::readRoomField(h, b.at, b.at == RoomField::Closed ? g.closed : g.schedule);
        ASSERT_FALSE(read);
        EXPECT_EQ(none.message(), read.message());
    }
}

// Date-time days: 2026-03-09 is a Monday; the weekdays of days before 1899-12-30 too.
TEST(RoomFields, WeekdaysClocksAndDates) {
    // Days are counted from 1899-12-30, which is day 0 as dateText(0) shows; 46090 falls on Monday
    // 2026-03-09.
    constexpr int Monday = 46090; // 2026-03-09
    const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(core::weekdayOf(Monday + k), k);
        // Subtracting 46200, which is 6600 whole weeks, gives days -110 to -104 with unchanged
        // weekdays, so days before day 0 are named right too.
        EXPECT_EQ(core::weekdayOf(Monday + k - 7 * 6600), k); // day -110 + k
        EXPECT_EQ(core::weekdayName(k), QLatin1String(names[k]));
    }
    EXPECT_EQ(core::dateText(Monday), "2026-03-09");
    EXPECT_EQ(core::dateText(0), "1899-12-30");
    // clockText takes minutes from midnight and pads both parts: 8 * 60 + 5 = 485 gives 08:05.
    EXPECT_EQ(core::clockText(0), "00:00");
    EXPECT_EQ(core::clockText(8 * 60 + 5), "08:05");
    EXPECT_EQ(core::clockText(23 * 60 + 59), "23:59");
}

// The one outdoor level taken wherever nobody told one, and the hours of a room made without.
TEST(RoomFields, TheDefaults) {
    EXPECT_EQ(core::DefaultOutdoorPpm, 420);
    RoomFields f;
    // The default schedule is accepted unchanged, so it is already in the form the reader keeps.
    // Reading the int default outdoor level then sets outdoor to exactly 420.
    ASSERT_TRUE(core::readRoomField(f, RoomField::Schedule, QLatin1String(core::DefaultSchedule)));
    EXPECT_EQ(f.schedule, QLatin1String(core::DefaultSchedule)); // kept as written
    ASSERT_TRUE(core::readRoomField(f, RoomField::Outdoor, core::DefaultOutdoorPpm));
    EXPECT_EQ(f.outdoor, core::DefaultOutdoorPpm);
}
