#pragma once
// When a room is occupied: a weekly schedule of periods with closed dates, and the texts it is
// written in ("Mon-Fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00", "2026-12-24..2027-01-06").
// Days are date-time days (whole days since 1899-12-30); periods are wall-clock minutes.
#include "core/Result.h"

#include <QString>
#include <array>
#include <set>
#include <vector>

namespace core {

// One occupied period of a day, in minutes since midnight; `to` at or before `from` runs into
// the next day (22:00-06:00). It belongs to the day it starts on.
struct Period {
    int from = 0, to = 0;
};

struct Schedule {
    std::array<std::vector<Period>, 7> week; // Monday first
    std::set<int> closed;                    // whole days (date-time days) with no occupancy

    // "Mon-Fri 08:00-16:00; Sat 09:00-12:00,13:00-15:00" (days: Mon Tue Wed Thu Fri Sat Sun,
    // a range or a comma list). An error says what is wrong.
    static Result<Schedule> parse(const QString& text);
    // Closed dates: "2026-12-24,2026-12-28..2027-01-01". An error says what is wrong.
    Result<void> addClosed(const QString& text);
    QString text() const;
    QString closedText() const;
    bool empty() const;
};

// Monday 0 … Sunday 6 of a date-time day.
int weekdayOf(int day);
// "Mon" … "Sun", Monday 0.
QString weekdayName(int weekday);
// Minutes since midnight as "08:05".
QString clockText(int minutes);
// A date-time day as "2026-12-24".
QString dateText(int day);

} // namespace core
