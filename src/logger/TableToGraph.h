#pragma once
// The cells of a table (a list window's rows, or a text or CSV file's lines) read as chart
// values, as "Output Tabular to graph" charts them: column 1 the date, column 2 the time of
// day, columns 3..5 ppm, %RH and temperature.
#include "core/DateTimeText.h"
#include "core/Reading.h"

#include <QLocale>
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace TableToGraph {

// A value that is not drawn ("OL", unreadable text); its negative lies below every axis.
using reading::NullValue;

// The message for a table without rows.
inline constexpr const char* NoDataText = "No data to graph !";
// The message for a row whose date and time do not parse.
QString notValidDateTimeText(const QString& dateTime);

// The header line "export --header" writes: "Date", "Time", "CO2 (ppm)", ... or, with ISO
// timestamps, "Time", "CO2 (ppm)", ... Its cells are names, not a row of values.
bool isHeaderRow(std::span<const std::string_view> cells);

// One row of a table as a chart point: the time of its date and time cells, null when they do
// not parse, and its ppm, %RH and temperature (all three NullValue when the time is null).
struct RowPoint {
    std::optional<double> time;
    float values[3] = {NullValue, NullValue, NullValue};
};

// Reads date, time and value cells. Tables repeat their dates and times from row to row:
// each distinct text goes through the locale once, and a plain "HH:mm:ss" / "H:mm:ss" is read
// directly when the locale's time format is exactly that. Results are those of
// DateTimeText::parseDateTime and QLocale::toDouble.
class CellReader {
  public:
    // Where the decimal separator of the values comes from: the system locale, or a point
    // whatever the locale (a comma-separated table, where a comma would split the values).
    enum class Decimal { Locale, Point };
    explicit CellReader(Decimal decimal = Decimal::Locale);

    // Days since 1899-12-30 of "date time"; null when the pair does not parse. A short date
    // with a two-digit year is in 2000..2099, the meter's years.
    std::optional<double> time(std::string_view date, std::string_view timeOfDay);
    // " OL" over range (NullValue), " -OL" under range (-NullValue), a number in the system
    // locale (with a point as decimal separator for Decimal::Point), anything else NullValue.
    float value(std::string_view text) const;

    // An ISO 8601 timestamp, "2026-03-14T09:26:53" with optional fraction of a second and
    // an optional "Z" or UTC offset ("+01:00", "+0100", "+01"), in local days since
    // 1899-12-30: a time with an offset is moved to the local time of that moment; one
    // without is local time already. Null for anything else.
    std::optional<double> isoTime(std::string_view text);
    // A value of a line with an ISO timestamp: as value(), with '.' as decimal separator
    // whatever the locale.
    float isoValue(std::string_view text) const;

    // A row's cells as a chart point: date, time of day, ppm, %RH, temperature; or, for a
    // table with ISO timestamps, the timestamp and the three values. Missing cells are empty.
    RowPoint point(std::span<const std::string_view> cells, bool iso);

  private:
    enum class PlainTime { No, TwoDigitHour, AnyHour };
    // A table of any length repeats its texts, but may hold any number of different ones: a
    // full cache starts again rather than grow without end.
    static constexpr size_t MaxCached = size_t(1) << 16;
    using Cache = std::unordered_map<std::string, std::optional<double>>;

    std::optional<double> timeOfDayValue(std::string_view text);
    std::optional<double> cached(Cache& cache, std::string_view text, bool isDate);
    std::optional<double> inMeterCentury(std::optional<double> days) const;
    static std::optional<double> plainTime(std::string_view t, bool twoDigitHour);
    static std::optional<double> plainNumber(std::string_view text, char decimal);
    float otherValue(std::string_view text) const;

    QLocale m_locale;
    char m_decimal = '.';
    std::string m_key;
    Cache m_dates, m_times;
    std::unordered_map<uint64_t, std::pair<std::string, std::optional<double>>> m_shortTimes;
    std::string m_lastDateText;
    std::optional<double> m_lastDate;
    bool m_hasLastDate = false;
    PlainTime m_plainTime = PlainTime::No;
    bool m_twoDigitYear = false;
    DateTimeText::LocalOffsets m_offsets;
    long long m_offsetMinute = 0; // the UTC minute whose local offset is cached
    int m_localOffset = 0;
    bool m_hasOffset = false;
};

} // namespace TableToGraph
