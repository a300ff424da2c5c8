#pragma once
// What describes a room besides its name and its meters: the volume, the usual occupants, the
// occupied hours, the closed dates and the outdoor CO2 level. Every way of giving them (a
// command's flags, the rooms file, the rooms editor, the report dialog) reads them here, held
// to one set of limits (core/Limits.h) with one set of messages; each front end only says
// which field it is in its own words.
#include "core/Result.h"
#include "core/Schedule.h"

#include <QString>
#include <optional>

namespace core {

// The outdoor CO2 level, ppm, wherever nobody told one (neither the user nor a room): the
// rules above outdoor air and the ventilation figures alike.
inline constexpr double DefaultOutdoorPpm = 420;
// The occupied hours of a room made without any.
inline constexpr const char* DefaultSchedule = "Mon-Fri 08:00-16:00";

struct RoomFields {
    std::optional<double> volume;  // m³
    std::optional<int> occupants;  // people
    QString schedule;              // "Mon-Fri 08:00-16:00"
    QString closed;                // "2026-12-24,2026-12-28..2027-01-01"
    std::optional<double> outdoor; // ppm; unset: estimated from the readings
};

// Each field; an error about a field carries it as its code.
enum class RoomField { Volume = 1, Occupants, Schedule, Closed, Outdoor };

// "volume", "occupants", "schedule", "closed", "outdoor": the field's flag and its key in the
// rooms file.
QString roomFieldName(RoomField field);
// Whether the field is a number (volume, occupants, outdoor level): its error is then what it
// is to be, limits named ("a number above 0 to 1000000 (m³)"); the occupied hours' and the
// closed dates' error says what is wrong with the text.
bool isNumberField(RoomField field);
// What a number field is to be; empty for the others.
QString roomFieldRule(RoomField field);

// Reads a field from its text into `fields`, in the form kept: a number; the outdoor level's
// "estimate" (or "auto") leaves it unset; the hours and the closed dates are written the
// program's own way. On an error `fields` is as it was.
Result<void> readRoomField(RoomFields& fields, RoomField field, const QString& text);
// A number field from a number (as the rooms file holds it); another field is refused.
Result<void> readRoomField(RoomFields& fields, RoomField field, double value);

// The fields' occupied hours with their closed dates. The error's code is the field at fault
// (RoomField::Schedule or RoomField::Closed).
Result<Schedule> occupancy(const RoomFields& fields);

} // namespace core
