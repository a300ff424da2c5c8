#pragma once
// Tables of readings as the archive takes them in: this program's own text and CSV tables
// (date, time, ppm, %RH, temperature, or an ISO timestamp and the three values; no header),
// and CSV files of other loggers and of phone apps of CO2 monitors, read by their header.
//
// A header names the columns in any order: a time ("Time", "Timestamp", "Date" and "Time"
// apart, "Time(dd/mm/yyyy)", "Time(DD/MM/YYYY H:mm:ss)", "Time (UTC)", ...), CO2 ("CO2",
// "CO2 (ppm)", "Carbon dioxide(ppm)"), humidity ("RH", "Humidity(%)") and temperature
// ("Temp", "Temperature(°F)", "Temperature_F"); up to ten lines before it are skipped.
// The delimiter (tab, semicolon or comma) comes from the header line, the decimal mark from
// the numbers, the order of day and month from the header, else from the user, else from the
// dates of the whole table (see DateOrder). Times are ISO 8601 (with or without an offset), Unix
// seconds or milliseconds, numeric dates with a time of day (24-hour or AM/PM), or the
// locale's own date forms. Temperatures in Fahrenheit are kept in Celsius.
//
// A row that cannot be read is counted with its line number and left out, never guessed.
#include "archive/Sample.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace archive {

class ZoneClock;

// The order of day and month in numeric dates such as 04/06/2026. A table whose header does
// not say it, and that the user has not told, is read in the one order that its dates allow:
// a date that reads only one way (13/06/2026), else the one order that keeps the dates in
// sequence, else the one in which they follow one another day by day. A table that cannot tell
// is refused (TableRead::dateOrderUnknown), never guessed; this program's own tables (no
// header) are then in the system's order, in which it writes them.
enum class DateOrder { DayFirst, MonthFirst };
// "dmy" or "mdy" (any case); null for anything else.
std::optional<DateOrder> parseDateOrder(const QString& text);

struct TableRead {
    static constexpr size_t MaxListed = 20;
    QString layout;      // what the table was read as, for messages
    int64_t rows = 0;    // data rows (blank lines are none)
    int64_t samples = 0; // rows read into samples
    int64_t unreadable = 0;
    std::vector<int64_t> unreadableLines; // the first MaxListed, from 1
    QString problem;                      // the table cannot be read at all
    // The order its numeric dates were read in and why ("dates read as day/month/year
    // ("13/06/2026" reads only that way)"); empty when it has none.
    QString dates;
    bool datesFromRows = false;    // the order came from its dates, not its header or the user
    bool dateOrderUnknown = false; // refused: its dates read both ways (problem says so)
};

struct TableOptions {
    // A table that does not say its temperature unit (this program's own) is in Celsius
    // unless this says Fahrenheit.
    bool fahrenheit = false;
    // The order of day and month the user gave, for a table whose header does not say it.
    std::optional<DateOrder> dateOrder;
};

// Takes samples a block at a time, in the table's order; false stops the reading.
using SampleSink = std::function<bool(std::span<const Sample>)>;

// Reads the table in `bytes` (UTF-8, with or without a byte order mark, or UTF-16 with one).
// Local times become UTC with the zone's offset then (see WallRun). False: read->problem says
// why no row could be read, or the sink stopped it.
bool readTable(std::string_view bytes, ZoneClock& zone, const TableOptions& options,
               const SampleSink& sink, TableRead* read);

// Whether the table in `bytes` (whole, or its first kilobytes) opens with a header naming the
// time and a reading, as other loggers' tables do. This program's own tables have none: their
// first line is a row.
bool hasReadingsHeader(std::string_view bytes);

} // namespace archive
