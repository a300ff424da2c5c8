/*
 * Reads and writes a room's occupancy: the weekly text becomes seven per-day lists of Periods,
 * Monday first, and the closed-date text becomes a set of day numbers counted from Epoch. parse()
 * splits the text at ';' into parts of days then hours. It marks the days with parseDays, reads
 * the hours with parsePeriods, copies every period onto every marked day, and sorts each day by
 * start. addClosed() only adds to the set, so it can run more than once. text() and closedText()
 * write the data back, joining equal neighbouring days and consecutive dates into ranges.
 */
#include "core/Schedule.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace core {

namespace {

const char* const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const QDate Epoch(1899, 12, 30);
// The longest stretch of closed dates one item may name (ten years).
constexpr int MaxClosedDays = 3660;

// Takes H:MM or HH:MM up to 24:00, in minutes since midnight: "8:05" gives 485 and "24:00" gives
// 1440, which parsePeriods allows only as an end.
std::optional<int> parseMinutes(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    if (h > 24 || min > 59 || (h == 24 && min != 0)) return std::nullopt;
    return h * 60 + min;
}

std::optional<int> parseWeekday(const QString& text) {
    for (int d = 0; d < 7; ++d)
        if (text.trimmed().compare(QLatin1String(DayNames[d]), Qt::CaseInsensitive) == 0) return d;
    return std::nullopt;
}

std::optional<int> dayOfDate(const QString& text) {
    const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return int(Epoch.daysTo(date));
}

// The days of "Mon-Fri" or "Mon,Wed,Fri" (ranges may wrap: "Sat-Mon").
Result<std::array<bool, 7>> parseDays(const QString& text) {
    std::array<bool, 7> days{};
    for (const QString& d : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = d.split(QLatin1Char('-'));
        // A lone day has one end, so front and back name the same day and it marks only itself.
        const std::optional<int> first = parseWeekday(ends.front());
        const std::optional<int> last = parseWeekday(ends.back());
        if (ends.size() > 2 || !first || !last)
            return Error(QStringLiteral("\"%1\": days are Mon Tue Wed Thu Fri Sat Sun").arg(d));
        // Steps forward modulo 7 until the last day: "Sat-Mon" marks 5, 6 and 0, and "Tue-Mon"
        // marks all seven.
        for (int w = *first;; w = (w + 1) % 7) {
            days[size_t(w)] = true;
            if (w == *last) break;
        }
    }
    return days;
}

// The periods of "08:00-12:00,13:00-16:00".
Result<std::vector<Period>> parsePeriods(const QString& text) {
    std::vector<Period> periods;
    for (const QString& h : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = h.split(QLatin1Char('-'));
        const std::optional<int> from = ends.size() == 2 ? parseMinutes(ends[0]) : std::nullopt;
        const std::optional<int> to = ends.size() == 2 ? parseMinutes(ends[1]) : std::nullopt;
        if (!from || !to || *from == 24 * 60)
            return Error(QStringLiteral("\"%1\": hours are HH:MM-HH:MM").arg(h.trimmed()));
        // An end of 24:00 is stored as 0, so "22:00-24:00" becomes {1320, 0}, a period that runs
        // up to the next midnight.
        periods.push_back({*from, *to % (24 * 60)});
    }
    return periods;
}

} // namespace

Result<Schedule> Schedule::parse(const QString& text) {
    Schedule s;
    for (const QString& partText : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = partText.trimmed();
        if (part.isEmpty()) continue;
        // The first space divides days from hours, so the days may hold no space: "Mon - Fri
        // 08:00-16:00" fails as hours.
        const qsizetype space = part.indexOf(QLatin1Char(' '));
        if (space < 0)
            return Error(
                QStringLiteral("\"%1\": days then hours, as in Mon-Fri 08:00-16:00").arg(part));
        const Result<std::array<bool, 7>> days = parseDays(part.left(space));
        if (!days) return days.error();
        const Result<std::vector<Period>> periods = parsePeriods(part.mid(space + 1));
        if (!periods) return periods.error();
        if (periods->empty()) return Error(QStringLiteral("\"%1\": no hours").arg(part));
        // Periods are appended, so a day named in two parts keeps the periods of both, duplicates
        // included.
        for (int w = 0; w < 7; ++w)
            if ((*days)[size_t(w)])
                for (const Period& p : *periods)
                    s.week[size_t(w)].push_back(p);
    }
    for (auto& day : s.week)
        std::sort(day.begin(), day.end(),
                  [](const Period& a, const Period& b) { return a.from < b.from; });
    if (s.empty()) return Error(QStringLiteral("the schedule has no occupied hours"));
    return s;
}

Result<void> Schedule::addClosed(const QString& text) {
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = item.split(QStringLiteral(".."));
        const std::optional<int> first = dayOfDate(ends.front());
        const std::optional<int> last = dayOfDate(ends.back());
        // A reversed range, or one spanning more than MaxClosedDays days, is refused as a whole;
        // dates of earlier items in the same text are already in the set by then.
        if (ends.size() > 2 || !first || !last || *last < *first || *last - *first > MaxClosedDays)
            return Error(
                QStringLiteral("\"%1\": closed dates are YYYY-MM-DD or YYYY-MM-DD..YYYY-MM-DD")
                    .arg(item.trimmed()));
        for (int d = *first; d <= *last; ++d)
            closed.insert(d);
    }
    return {};
}

QString Schedule::text() const {
    // Days with equal periods are told together, in runs of weekdays.
    const auto same = [](const std::vector<Period>& a, const std::vector<Period>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const Period& x, const Period& y) { return x.from == y.from && x.to == y.to; });
    };
    QStringList parts;
    int w = 0;
    // Runs go from Monday to Sunday and do not wrap. An equal Sunday and Monday stay two parts,
    // and an equal Monday and Wednesday around a different Tuesday are written apart.
    while (w < 7) {
        if (week[size_t(w)].empty()) {
            ++w;
            continue;
        }
        int last = w;
        while (last + 1 < 7 && same(week[size_t(last + 1)], week[size_t(w)]))
            ++last;
        QStringList hours;
        for (const Period& p : week[size_t(w)])
            hours << clockText(p.from) + QLatin1Char('-') + clockText(p.to);
        const QString days =
            last == w ? weekdayName(w) : weekdayName(w) + QLatin1Char('-') + weekdayName(last);
        parts << days + QLatin1Char(' ') + hours.join(QLatin1Char(','));
        w = last + 1;
    }
    return parts.join(QStringLiteral("; "));
}

QString Schedule::closedText() const {
    QStringList items;
    auto it = closed.begin();
    while (it != closed.end()) {
        const int first = *it;
        int last = first;
        // The set is ascending, so each run of consecutive days ends at the first gap.
        while (++it != closed.end() && *it == last + 1)
            last = *it;
        items << (first == last ? dateText(first)
                                : dateText(first) + QStringLiteral("..") + dateText(last));
    }
    return items.join(QLatin1Char(','));
}

bool Schedule::empty() const {
    return std::all_of(week.begin(), week.end(), [](const auto& d) { return d.empty(); });
}

int weekdayOf(int day) {
    // Day 0 was a Saturday, 5; the outer +7 keeps negative days in 0..6. Day 2 gives 0 (Monday)
    // and day -6 gives 6 (Sunday).
    return ((day + 5) % 7 + 7) % 7;
}

QString weekdayName(int weekday) {
    return QString::fromLatin1(DayNames[weekday]);
}

QString clockText(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString dateText(int day) {
    // Day 0 gives "1899-12-30".
    return Epoch.addDays(day).toString(Qt::ISODate);
}

} // namespace core
