/*
 * Finds the archive file and tells whether feeding is on. Parses the moments and ranges a user
 * writes into UTC milliseconds through a ZoneClock, and splits "archive:" input names into a meter
 * and a range. parseArchiveInput builds on parseRange, which builds on parseMoment; isoText goes
 * the other way, from a moment back to local ISO text.
 */
#include "archive/ArchiveRange.h"

#include "archive/WallClock.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cstring>

namespace archive {

QString defaultPath() {
    // A non-empty environment variable takes precedence over the standard data folder.
    const QString given = qEnvironmentVariable(PathVariable);
    if (!given.isEmpty()) return given;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Q7320/archive.sqlite");
}

bool feedingEnabled() {
    // The program's own settings file, as the window keeps it.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Q7320"),
                             QStringLiteral("Q7320"));
    bool ok = false;
    // A missing setting reads as 1. A value that is not an integer also leaves feeding on, so only
    // an integer 0 turns it off.
    const int value = settings.value(QString::fromLatin1(EnabledSetting), 1).toInt(&ok);
    return !ok || value != 0;
}

std::optional<int64_t> parseMoment(const QString& text, bool end, ZoneClock& zone) {
    // Groups 1 to 7 are year, month, day, hour, minute, second and zone. Each later part is
    // allowed only after the ones before it.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?"
                       "(Z|z|[+-]\\d{2}(?::?\\d{2})?)?)?)?)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    // Parts that are absent take their defaults: month and day 1, time fields 0.
    const auto part = [&](int i, int none) {
        return m.hasCaptured(i) && !m.captured(i).isEmpty() ? m.captured(i).toInt() : none;
    };
    int year = part(1, 0), month = part(2, 1), day = part(3, 1);
    const int hour = part(4, 0), minute = part(5, 0), second = part(6, 0);
    QDate date(year, month, day);
    // QDate rejects dates such as 2026-02-30. The regex admits any two digits, so the time fields
    // are range-checked here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    int64_t stepMs = 0; // the unit the text gives, added for an end
    // An end moves on by the finest unit given: "2026-03" ends at 2026-04-01 00:00, and
    // "2026-03-14T09:30" ends at 09:31.
    if (end) {
        if (!m.hasCaptured(2))
            date = date.addYears(1);
        else if (!m.hasCaptured(3))
            date = date.addMonths(1);
        else if (!m.hasCaptured(4))
            date = date.addDays(1);
        else
            stepMs = m.hasCaptured(6) ? 1000 : 60000;
    }
    // The wall time in milliseconds since 1970, as if it were UTC; 1970-01-02 gives 86400000.
    const int64_t wall =
        (QDate(1970, 1, 1).daysTo(date) * 86400 + hour * 3600 + minute * 60 + second) *
            int64_t(1000) +
        stepMs;
    if (m.hasCaptured(7)) {
        const QString z = m.captured(7);
        if (z == QLatin1String("Z") || z == QLatin1String("z")) return wall;
        const QString digits = QString(z).remove(QLatin1Char(':'));
        const int sign = z.startsWith(QLatin1Char('-')) ? -1 : 1;
        // "+01:30" becomes "+0130", giving 1 hour and 30 minutes, so 5400000 ms are subtracted.
        // For "+01" the minutes text is empty and reads as 0.
        const int hours = digits.mid(1, 2).toInt(), minutes = digits.mid(3, 2).toInt();
        return wall - sign * int64_t(hours * 60 + minutes) * 60000;
    }
    // Without an offset, the zone maps the wall time to a moment, and the first of its moments is
    // taken.
    return zone.momentsOf(wall).first;
}

std::optional<TimeRange> parseRange(const QString& text, ZoneClock& zone) {
    TimeRange r;
    const qsizetype dots = text.indexOf(QStringLiteral(".."));
    if (dots < 0) {
        // A lone moment is both start and end, so "2026-03-14" spans from that day's start to the
        // next day's start.
        const auto from = parseMoment(text, false, zone), to = parseMoment(text, true, zone);
        if (!from || !to) return std::nullopt;
        return TimeRange{*from, *to};
    }
    const QString a = text.left(dots), b = text.mid(dots + 2);
    // An empty side keeps Beginning or End, leaving that side open. Whether to comes after from is
    // not checked here.
    if (!a.isEmpty()) {
        const auto from = parseMoment(a, false, zone);
        if (!from) return std::nullopt;
        r.from = *from;
    }
    if (!b.isEmpty()) {
        const auto to = parseMoment(b, true, zone);
        if (!to) return std::nullopt;
        r.to = *to;
    }
    return r;
}

bool isArchiveInput(const QString& name) {
    return name.startsWith(QLatin1String(InputPrefix));
}

core::Result<ArchiveInput> parseArchiveInput(const QString& name, ZoneClock& zone) {
    const QString rest = name.mid(qsizetype(std::strlen(InputPrefix)));
    // A stand-in key holds a colon itself ("file:office"): the range follows the last '@'.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    ArchiveInput input;
    input.meter = at < 0 ? rest : rest.left(at);
    if (input.meter.isEmpty())
        return core::Error(
            QStringLiteral("%1: the meter is missing (archive:SN or archive:SN@FROM..TO)")
                .arg(name));
    if (at >= 0) {
        const std::optional<TimeRange> range = parseRange(rest.mid(at + 1), zone);
        // An empty or reversed range, such as "2026-03-14..2026-03-14T00:00", is refused here.
        if (!range || range->to <= range->from)
            return core::Error(
                QStringLiteral("%1: the range is FROM..TO with dates or times such as "
                               "2026-03-01..2026-03-31 or 2026-03-14T08:00..2026-03-14T18:00")
                    .arg(name));
        input.range = *range;
    }
    return input;
}

QString isoText(int64_t utcMs, ZoneClock& zone) {
    const int64_t offset = zone.offsetAt(utcMs);
    // The wall time is shifted by hand and formatted as UTC, so Qt applies no zone of its own.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utcMs + offset, Qt::UTC);
    // The offset's size in minutes: -19800000 ms is 330 minutes, written "-05:30".
    const int64_t minutes = (offset >= 0 ? offset : -offset) / 60000;
    return wall.toString(utcMs % 1000 != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                           : QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace archive
