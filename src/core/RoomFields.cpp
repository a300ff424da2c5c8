/*
 * Checks and stores each room field, given as text or as a number, under the limits of
 * core/Limits.h, with errors whose code is the field's enum value. The text overload trims the
 * text first. It passes the hours and the closed dates through Schedule and stores them in
 * Schedule's own written form, and it takes the outdoor keyword as unset. Every other number goes
 * to the double overload, which holds the range checks. occupancy() turns the stored hours and
 * closed dates back into one Schedule.
 */
#include "core/RoomFields.h"

#include "core/Limits.h"

#include <cmath>

namespace core {

namespace {

// Inclusive at both ends and false for NaN or infinity; callers that need a value above 0 refuse 0
// themselves.
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

Error fieldError(RoomField field, const QString& message) {
    return Error(message, int(field));
}

// The number read from the text, or none.
std::optional<double> numberOf(RoomField field, const QString& text) {
    bool ok = false;
    // Occupants go through toInt, so "2.5" already fails here, while the other fields accept any
    // decimal.
    const double v = field == RoomField::Occupants ? double(text.toInt(&ok)) : text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

QString roomFieldName(RoomField field) {
    switch (field) {
    case RoomField::Volume:
        return QStringLiteral("volume");
    case RoomField::Occupants:
        return QStringLiteral("occupants");
    case RoomField::Schedule:
        return QStringLiteral("schedule");
    case RoomField::Closed:
        return QStringLiteral("closed");
    case RoomField::Outdoor:
        return QStringLiteral("outdoor");
    }
    return {};
}

bool isNumberField(RoomField field) {
    return field == RoomField::Volume || field == RoomField::Occupants ||
           field == RoomField::Outdoor;
}

QString roomFieldRule(RoomField field) {
    switch (field) {
    case RoomField::Volume:
        return QStringLiteral("a number above 0 to %1 (m³)").arg(limits::MaxVolume, 0, 'f', 0);
    case RoomField::Occupants:
        return QStringLiteral("a whole number from 1 to %1").arg(limits::MaxOccupants);
    case RoomField::Outdoor:
        return QStringLiteral("a number above 0 to %1 (ppm), or %2")
            .arg(limits::MaxOutdoorPpm, 0, 'f', 0)
            .arg(QLatin1String(limits::EstimateKeyword));
    case RoomField::Schedule:
    case RoomField::Closed:
        break;
    }
    return {};
}

Result<void> readRoomField(RoomFields& fields, RoomField field, double v) {
    const Error refused = fieldError(field, roomFieldRule(field));
    switch (field) {
    case RoomField::Volume:
        // within() lets 0 through, so it is refused here: 0 is refused and 0.001 is kept.
        if (!within(v, 0, limits::MaxVolume) || v == 0) return refused;
        fields.volume = v;
        return {};
    case RoomField::Occupants:
        // The floor test matters for numbers from the rooms file, where 2.5 arrives as a double
        // and passes the range check.
        if (!within(v, 1, limits::MaxOccupants) || v != std::floor(v)) return refused;
        fields.occupants = int(v);
        return {};
    case RoomField::Outdoor:
        if (!within(v, 0, limits::MaxOutdoorPpm) || v == 0) return refused;
        fields.outdoor = v;
        return {};
    case RoomField::Schedule:
    case RoomField::Closed:
        break;
    }
    // Reached only for the hours and the closed dates, which have no number form.
    return fieldError(field, QStringLiteral("%1 is no number").arg(roomFieldName(field)));
}

Result<void> readRoomField(RoomFields& fields, RoomField field, const QString& text) {
    const QString t = text.trimmed();
    if (field == RoomField::Schedule) {
        // The untrimmed text is enough, as the parse trims each part; "mon-fri 8:00-16:00" is
        // stored as "Mon-Fri 08:00-16:00".
        const Result<Schedule> s = Schedule::parse(text);
        if (!s) return fieldError(field, s.message());
        fields.schedule = s->text();
        return {};
    }
    if (field == RoomField::Closed) {
        // A fresh Schedule holds only these dates, so closedText() gives them sorted and merged:
        // "2026-12-25,2026-12-24" becomes "2026-12-24..2026-12-25".
        Schedule s;
        if (const Result<void> added = s.addClosed(text); !added)
            return fieldError(field, added.message());
        fields.closed = s.closedText();
        return {};
    }
    if (field == RoomField::Outdoor &&
        (t == QLatin1String(limits::EstimateKeyword) || t == QLatin1String("auto"))) {
        fields.outdoor.reset();
        return {};
    }
    const std::optional<double> v = numberOf(field, t);
    if (!v) return fieldError(field, roomFieldRule(field));
    return readRoomField(fields, field, *v);
}

Result<Schedule> occupancy(const RoomFields& fields) {
    Result<Schedule> s = Schedule::parse(fields.schedule);
    if (!s) return fieldError(RoomField::Schedule, s.message());
    if (const Result<void> added = s->addClosed(fields.closed); !added)
        return fieldError(RoomField::Closed, added.message());
    return s;
}

} // namespace core
