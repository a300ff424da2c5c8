#include "archive/TableImport.h"

#include "archive/WallClock.h"
#include "core/Reading.h"
#include "core/VectorState.h"
#include "logger/TableToGraph.h"

#include <QLocale>
#include <QStringDecoder>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace archive {

namespace {

using reading::DayMs;
constexpr size_t SniffRows = 200;
constexpr int MaxPreambleLines = 10;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool validDate(int y, int m, int d) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= Days[m - 1] + (m == 2 && leap);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The fields of a line; a field in double quotes may hold the delimiter ("" is a quote).
void splitFields(std::string_view line, char delimiter, std::vector<std::string_view>& out) {
    out.clear();
    size_t i = 0;
    for (;;) {
        size_t start = i;
        while (start < line.size() && line[start] == ' ')
            ++start;
        if (start < line.size() && line[start] == '"') {
            size_t close = start + 1;
            while (close < line.size()) {
                if (line[close] == '"') {
                    if (close + 1 < line.size() && line[close + 1] == '"') {
                        close += 2;
                        continue;
                    }
                    break;
                }
                ++close;
            }
            out.push_back(line.substr(start + 1, close - start - 1));
            i = line.find(delimiter, std::min(close, line.size()));
        } else {
            const size_t end = line.find(delimiter, i);
            out.push_back(line.substr(i, end == std::string_view::npos ? line.npos : end - i));
            i = end;
        }
        if (i == std::string_view::npos) return;
        ++i;
    }
}

// Reads digits at s[i..], at most `most`; the count read.
int readDigits(std::string_view s, size_t& i, int64_t& value, int most = 18) {
    int n = 0;
    value = 0;
    while (i < s.size() && isDigit(s[i]) && n < most) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n;
}

enum class Order { DMY, MDY, YMD };

// A time of day: H:mm, H:mm:ss or H:mm:ss.fff, then AM or PM (with or without a blank, dots
// allowed); in milliseconds since midnight.
std::optional<int64_t> timeOfDay(std::string_view s) {
    s = trim(s);
    size_t i = 0;
    int64_t h = 0, m = 0, sec = 0, ms = 0;
    if (readDigits(s, i, h, 2) == 0 || i >= s.size() || s[i++] != ':') return std::nullopt;
    if (readDigits(s, i, m, 2) != 2) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (readDigits(s, i, sec, 2) != 2) return std::nullopt;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            ++i;
            int64_t scale = 100;
            int n = 0;
            for (; i < s.size() && isDigit(s[i]); ++i, ++n) {
                ms += (s[i] - '0') * scale;
                scale /= 10;
            }
            if (n == 0) return std::nullopt;
        }
    }
    std::string_view rest = trim(s.substr(i));
    if (!rest.empty()) {
        std::string marker;
        for (char c : rest)
            if (c != '.' && c != ' ') marker += lower(c);
        if (h < 1 || h > 12 || (marker != "am" && marker != "pm")) return std::nullopt;
        if (h == 12) h = 0;
        if (marker == "pm") h += 12;
    }
    if (h > 23 || m > 59 || sec > 60) return std::nullopt;
    return ((h * 60 + m) * 60 + std::min<int64_t>(sec, 59)) * 1000 + ms;
}

// The leading three numbers of a numeric date ("14/03/2026", "2026-03-14", "3.14.26"), with
// how many digits each had.
struct DateGroups {
    std::array<int64_t, 3> value{};
    std::array<int, 3> digits{};
    size_t end = 0;
};
std::optional<DateGroups> dateGroups(std::string_view s) {
    DateGroups g;
    size_t i = 0;
    char separator = 0;
    for (int k = 0; k < 3; ++k) {
        g.digits[size_t(k)] = readDigits(s, i, g.value[size_t(k)], 4);
        if (g.digits[size_t(k)] == 0) return std::nullopt;
        if (k < 2) {
            if (i >= s.size()) return std::nullopt;
            const char c = s[i];
            if (c != '/' && c != '.' && c != '-') return std::nullopt;
            if (k == 1 && c != separator) return std::nullopt;
            separator = c;
            ++i;
        }
    }
    if (i < s.size() && isDigit(s[i])) return std::nullopt;
    g.end = i;
    return g;
}

struct When {
    int64_t ms = 0;
    bool utc = false; // a moment; otherwise a wall time
};

// Reads the times of one table: its date order is settled before the first row.
class TimeReader {
  public:
    Order order = Order::DMY;
    bool wallIsUtc = false; // the header says the times are UTC

    // A whole timestamp in one cell, or a date and a time of day in two.
    std::optional<When> read(std::string_view date, std::string_view time, bool pair) {
        date = trim(date);
        time = trim(time);
        if (!pair) {
            if (auto e = epoch(date)) return e;
            if (auto w = iso(date, &m_days)) return w;
        } else if (auto w = iso(date, &m_days); w && time.empty()) {
            return w;
        }
        std::optional<When> w = numeric(date, time, pair);
        if (!w) w = localeForm(date, time, pair);
        if (w && wallIsUtc) w->utc = true;
        return w;
    }

    // Unix seconds (9 or 10 digits) or milliseconds (12 or 13).
    static std::optional<When> epoch(std::string_view s) {
        if (s.size() < 9 || s.size() > 13 || s.size() == 11) return std::nullopt;
        size_t i = 0;
        int64_t v = 0;
        if (readDigits(s, i, v) != int(s.size())) return std::nullopt;
        return When{s.size() <= 10 ? v * 1000 : v, true};
    }

    // 2026-03-14T09:26:53, with a blank for the T, seconds and their fraction optional, then
    // an optional Z or offset; a date alone is its midnight.
    // A table's rows repeat their date: the last one read is kept.
    struct DayCache {
        char text[10] = {};
        int64_t day = 0;
        bool has = false;
    };
    static std::optional<When> iso(std::string_view s, DayCache* cache = nullptr) {
        size_t i = 0;
        int64_t day = 0;
        if (cache && cache->has && s.size() >= 10 && std::memcmp(s.data(), cache->text, 10) == 0) {
            day = cache->day;
            i = 10;
        } else {
            int64_t y = 0, mo = 0, d = 0;
            if (readDigits(s, i, y, 4) != 4 || i >= s.size() || s[i++] != '-' ||
                readDigits(s, i, mo, 2) != 2 || i >= s.size() || s[i++] != '-' ||
                readDigits(s, i, d, 2) != 2 || !validDate(int(y), int(mo), int(d)))
                return std::nullopt;
            day = daysFromCivil(y, int(mo), int(d));
            if (cache) {
                std::memcpy(cache->text, s.data(), 10);
                cache->day = day;
                cache->has = true;
            }
        }
        if (i == s.size()) return When{day * DayMs, false};
        if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
        ++i;
        // The time of day runs to a zone designator, if any.
        size_t zone = i;
        while (zone < s.size() && s[zone] != 'Z' && s[zone] != 'z' && s[zone] != '+' &&
               s[zone] != '-')
            ++zone;
        const std::optional<int64_t> tod = timeOfDay(s.substr(i, zone - i));
        if (!tod || s.substr(i, zone - i).find_first_of("aApP") != std::string_view::npos)
            return std::nullopt;
        When w{day * DayMs + *tod, false};
        if (zone == s.size()) return w;
        i = zone;
        if (s[i] == 'Z' || s[i] == 'z') {
            if (i + 1 != s.size()) return std::nullopt;
            w.utc = true;
            return w;
        }
        const int sign = s[i++] == '-' ? -1 : 1;
        int64_t oh = 0, om = 0;
        if (readDigits(s, i, oh, 2) != 2) return std::nullopt;
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size() && readDigits(s, i, om, 2) != 2) return std::nullopt;
        if (i != s.size() || oh > 23 || om > 59) return std::nullopt;
        w.ms -= sign * (oh * 60 + om) * 60000;
        w.utc = true;
        return w;
    }

    // A numeric date in the table's order with a time of day after it or in its own cell.
    std::optional<When> numeric(std::string_view date, std::string_view time, bool pair) const {
        const std::optional<DateGroups> g = dateGroups(date);
        if (!g) return std::nullopt;
        int64_t y, m, d;
        const Order o = g->digits[0] == 4 ? Order::YMD : order;
        switch (o) {
        case Order::YMD:
            y = g->value[0], m = g->value[1], d = g->value[2];
            break;
        case Order::DMY:
            d = g->value[0], m = g->value[1], y = g->value[2];
            break;
        case Order::MDY:
        default:
            m = g->value[0], d = g->value[1], y = g->value[2];
            break;
        }
        const int yearDigits = o == Order::YMD ? g->digits[0] : g->digits[2];
        if (yearDigits == 2)
            y += 2000; // the meter's century, as its own tables are read
        else if (yearDigits != 4)
            return std::nullopt;
        if (!validDate(int(y), int(m), int(d))) return std::nullopt;
        std::string_view rest = date.substr(g->end);
        if (pair) {
            if (!trim(rest).empty()) return std::nullopt;
            rest = time;
        } else if (!rest.empty()) {
            if (rest.front() != ' ' && rest.front() != 'T' && rest.front() != ',')
                return std::nullopt;
            rest.remove_prefix(1);
        }
        int64_t tod = 0;
        if (!trim(rest).empty()) {
            const std::optional<int64_t> t = timeOfDay(rest);
            if (!t) return std::nullopt;
            tod = *t;
        }
        return When{daysFromCivil(y, int(m), int(d)) * DayMs + tod, false};
    }

    // The locale's own forms ("14 Mar 2026 09:26:53"), as this program reads its tables.
    std::optional<When> localeForm(std::string_view date, std::string_view time, bool pair) {
        std::optional<double> days;
        if (pair) {
            days = m_cells.time(date, time);
        } else {
            // The date may hold blanks itself: each blank is tried as the split.
            for (size_t blank = date.find(' '); blank != std::string_view::npos && !days;
                 blank = date.find(' ', blank + 1))
                days = m_cells.time(date.substr(0, blank), trim(date.substr(blank + 1)));
        }
        if (!days || !std::isfinite(*days)) return std::nullopt;
        return When{std::llround(reading::msOfDays(*days)), false};
    }

  private:
    TableToGraph::CellReader m_cells;
    DayCache m_days;
};

enum class CellKind { Value, Over, Under, Missing, Empty, Bad };

CellKind readNumber(std::string_view text, char decimal, double* v);

CellKind readValue(std::string_view text, char decimal, double* v) {
    text = trim(text);
    if (text.empty()) return CellKind::Empty;
    // Numbers first: they are nearly every cell.
    if (isDigit(text[0]) ||
        ((text[0] == '-' || text[0] == '+') && text.size() > 1 && isDigit(text[1])))
        return readNumber(text, decimal, v);
    if (equalsNoCase(text, "OL")) return CellKind::Over;
    if (equalsNoCase(text, "-OL")) return CellKind::Under;
    for (const std::string_view missing :
         {"----", "---", "--", "-", "n/a", "na", "nan", "null", "none"})
        if (equalsNoCase(text, missing)) return CellKind::Missing;
    return readNumber(text, decimal, v);
}

CellKind readNumber(std::string_view text, char decimal, double* v) {
    // Plain decimals ("45.3", "-0.5", "612"), nearly every cell: digits and the place of the
    // mark. Both the digits and the power of ten are exact doubles, so their quotient is the
    // correctly rounded value, as from_chars gives it.
    static constexpr double Tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    {
        size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
        uint64_t digits = 0;
        int count = 0, after = -1;
        for (; i < text.size() && count <= 15; ++i) {
            const char c = text[i];
            if (isDigit(c)) {
                digits = digits * 10 + uint64_t(c - '0');
                ++count;
                if (after >= 0) ++after;
            } else if (c == decimal && after < 0) {
                after = 0;
            } else {
                break;
            }
        }
        if (i == text.size() && count > 0 && count <= 15 && after != 0 && after <= 8) {
            const double value = after > 0 ? double(digits) / Tens[after] : double(digits);
            *v = text[0] == '-' ? -value : value;
            return CellKind::Value;
        }
    }
    char buffer[64];
    if (text.size() >= sizeof buffer) return CellKind::Bad;
    size_t n = 0;
    bool mark = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == decimal) {
            if (mark) return CellKind::Bad;
            mark = true;
            c = '.';
        } else if (!(isDigit(c) || ((c == '-' || c == '+') && i == 0))) {
            return CellKind::Bad;
        }
        if (c != '+') buffer[n++] = c;
    }
    const auto r = std::from_chars(buffer, buffer + n, *v);
    return r.ec == std::errc() && r.ptr == buffer + n ? CellKind::Value : CellKind::Bad;
}

// ---- the header

enum class Role { None, Time, Date, Co2, Rh, Temp };

struct Column {
    Role role = Role::None;
    bool fahrenheit = false, celsius = false, utc = false;
    std::optional<Order> order;
};

Column headerColumn(std::string_view cell) {
    cell = trim(cell);
    // The name, and the unit or format in the brackets after it.
    std::string name, unit;
    int depth = 0;
    for (const char c : cell) {
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            depth = std::max(0, depth - 1);
            if (depth == 0) unit += ' ';
        } else if (depth > 0) {
            unit += lower(c);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c)) {
            name += lower(c);
        }
    }
    Column col;
    const auto in = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (name == n) return true;
        return false;
    };
    if (in({"time", "datetime", "timestamp", "dateandtime", "localtime", "timelocal", "utctime",
            "timeutc", "datetimeutc", "timestamputc", "recorded", "recordedat", "measuredat",
            "unixtime", "unixtimestamp", "epoch", "epochtime"})) {
        col.role = Role::Time;
        col.utc = name.find("utc") != std::string::npos;
    } else if (in({"date", "day"})) {
        col.role = Role::Date;
    } else if (in({"co2", "co2ppm", "carbondioxide", "carbondioxideppm", "co2concentration",
                   "co2level", "ppm"})) {
        col.role = Role::Co2;
    } else if (in({"rh", "rhpercent", "humidity", "humidityrh", "humiditypercent",
                   "relativehumidity", "hum"})) {
        col.role = Role::Rh;
    } else if (in({"temp", "temperature", "tempc", "tempf", "temperaturec", "temperaturef",
                   "temperaturecelsius", "temperaturefahrenheit", "tempcelsius",
                   "tempfahrenheit"})) {
        col.role = Role::Temp;
        if (name.ends_with('f') || name.ends_with("fahrenheit")) col.fahrenheit = true;
        if (name.ends_with('c') || name.ends_with("celsius")) col.celsius = true;
    }
    // The unit: letters only, so that "°F", "deg F" and "F" are alike.
    std::string letters;
    for (const char c : unit)
        if (c >= 'a' && c <= 'z') letters += c;
    if (col.role == Role::Temp) {
        if (letters == "f" || letters == "degf" || letters.find("fahrenheit") != letters.npos)
            col.fahrenheit = true;
        if (letters == "c" || letters == "degc" || letters.find("celsius") != letters.npos)
            col.celsius = true;
    }
    if (col.role == Role::Time || col.role == Role::Date) {
        if (letters.find("utc") != letters.npos || letters.find("gmt") != letters.npos)
            col.utc = true;
        const size_t d = unit.find('d'), m = unit.find('m'), y = unit.find('y');
        if (d != unit.npos && m != unit.npos && y != unit.npos)
            col.order = y < d && y < m ? Order::YMD : d < m ? Order::DMY : Order::MDY;
    }
    return col;
}

// Where each quantity is in a row; -1 when the table has none.
struct Layout {
    int time = -1, timeOfDay = -1, co2 = -1, rh = -1, temp = -1;
    bool pair() const { return timeOfDay >= 0; }
    bool fahrenheit = false;
    bool unitSaid = false;
    bool utc = false;
    std::optional<Order> order;
    bool own = false; // this program's own table, no header
};

std::optional<Layout> headerLayout(const std::vector<std::string_view>& fields) {
    Layout l;
    int time = -1, date = -1;
    for (int i = 0; i < int(fields.size()); ++i) {
        const Column c = headerColumn(fields[size_t(i)]);
        int* slot = nullptr;
        switch (c.role) {
        case Role::Time:
            slot = &time;
            break;
        case Role::Date:
            slot = &date;
            break;
        case Role::Co2:
            slot = &l.co2;
            break;
        case Role::Rh:
            slot = &l.rh;
            break;
        case Role::Temp:
            slot = &l.temp;
            l.fahrenheit = c.fahrenheit && !c.celsius;
            l.unitSaid = c.fahrenheit != c.celsius;
            break;
        case Role::None:
            break;
        }
        if (!slot || *slot >= 0) continue; // the first column of each kind counts
        *slot = i;
        if (c.order && !l.order) l.order = c.order;
        if (c.utc) l.utc = true;
    }
    if (time < 0 && date < 0) return std::nullopt;
    if (l.co2 < 0 && l.rh < 0 && l.temp < 0) return std::nullopt;
    if (time >= 0 && date >= 0) {
        l.time = date;
        l.timeOfDay = time;
    } else {
        l.time = time >= 0 ? time : date;
    }
    return l;
}

std::string_view field(const std::vector<std::string_view>& f, int i) {
    return i >= 0 && size_t(i) < f.size() ? f[size_t(i)] : std::string_view();
}

// The lines of the bytes with their numbers; a line end is \n, \r\n or \r.
class Lines {
  public:
    explicit Lines(std::string_view bytes) : m_bytes(bytes) {}
    bool next(std::string_view* line, int64_t* number) {
        if (m_at >= m_bytes.size()) return false;
        const char* start = m_bytes.data() + m_at;
        const size_t left = m_bytes.size() - m_at;
        // The next LF is looked for again only once it has been passed: in a table of CR
        // line ends, a search from every line would read the rest of the table each time.
        if (m_lf == Unknown || m_lf < m_at) {
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', left));
            m_lf = lf ? size_t(lf - m_bytes.data()) : m_bytes.size();
        }
        const bool lf = m_lf < m_bytes.size();
        size_t length = m_lf - m_at;
        size_t next = lf ? length + 1 : left;
        // A CR before the LF ends the line too; a CR alone (old Macintosh files) as well.
        if (const auto* cr = static_cast<const char*>(std::memchr(start, '\r', length))) {
            length = size_t(cr - start);
            next = cr + 1 < start + left && cr[1] == '\n' ? length + 2 : length + 1;
        }
        *line = std::string_view(start, length);
        m_at += next;
        *number = ++m_number;
        return true;
    }

  private:
    std::string_view m_bytes;
    size_t m_at = 0;
    static constexpr size_t Unknown = size_t(-1);
    size_t m_lf = Unknown; // where the next LF is (the end: none); looked for when passed
    int64_t m_number = 0;
};

char sniffDelimiter(std::string_view line) {
    int best = 0;
    char chosen = 0;
    for (const char c : {'\t', ';', ','}) {
        int n = 0;
        bool quoted = false;
        for (const char x : line) {
            if (x == '"') quoted = !quoted;
            if (!quoted && x == c) ++n;
        }
        if (n > best) {
            best = n;
            chosen = c;
        }
    }
    return chosen;
}

Order localeOrder() {
    const QString f = QLocale::system().dateFormat(QLocale::ShortFormat);
    const qsizetype d = f.indexOf(QLatin1Char('d')), m = f.indexOf(QLatin1Char('M')),
                    y = f.indexOf(QLatin1Char('y'));
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m)) return Order::YMD;
    if (m >= 0 && d >= 0 && m < d) return Order::MDY;
    return Order::DMY;
}

const char* orderText(Order o) {
    return o == Order::DMY   ? "day/month/year"
           : o == Order::MDY ? "month/day/year"
                             : "year-month-day";
}

// A table in UTF-16 with its byte order mark (a spreadsheet's "Unicode text") as UTF-8.
std::optional<QByteArray> utf16AsUtf8(std::string_view bytes) {
    if (bytes.size() < 2 || !((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
                              (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)))
        return std::nullopt;
    QStringDecoder decode(uint8_t(bytes[0]) == 0xFF ? QStringDecoder::Utf16LE
                                                    : QStringDecoder::Utf16BE);
    return QString(decode(QByteArrayView(bytes.data() + 2, qsizetype(bytes.size() - 2)))).toUtf8();
}

// The header, or the first row of a table of this program's; `lines` is left at the first row.
std::optional<Layout> findLayout(Lines& lines, TimeReader& times, char* delimiter) {
    std::string_view line;
    int64_t number = 0;
    std::vector<std::string_view> fields;
    int nonEmpty = 0;
    const Lines start = lines;
    while (nonEmpty <= MaxPreambleLines && lines.next(&line, &number)) {
        if (trim(line).empty()) continue;
        ++nonEmpty;
        *delimiter = sniffDelimiter(line);
        if (!*delimiter) continue;
        splitFields(line, *delimiter, fields);
        if (std::optional<Layout> header = headerLayout(fields)) return header;
        if (nonEmpty > 1) continue;
        // No header: this program's own table, with an ISO timestamp or a date and a time
        // (its day and month in either order: the rows decide which).
        const auto columns = [](int time, int timeOfDay, int co2) {
            Layout own;
            own.time = time;
            own.timeOfDay = timeOfDay;
            own.co2 = co2;
            own.rh = co2 + 1;
            own.temp = co2 + 2;
            own.own = true;
            return own;
        };
        std::optional<Layout> own;
        if (TimeReader::iso(trim(field(fields, 0)))) own = columns(0, -1, 1);
        for (const Order o : {localeOrder(), Order::DMY, Order::MDY}) {
            times.order = o;
            if (!own && times.read(field(fields, 0), field(fields, 1), true))
                own = columns(0, 1, 2);
        }
        if (own) {
            lines = start; // the first line is a row
            return own;
        }
    }
    return std::nullopt;
}

// What the first rows of a table tell: the decimal mark, and which way the times run (read in
// the order of day and month already set in `times`).
struct RowHabits {
    char decimal = '.';
    bool newestFirst = false;
};

RowHabits sniffRows(Lines lines, char delimiter, const Layout& l, TimeReader& times) {
    std::string_view line;
    int64_t number = 0;
    int dots = 0, commas = 0;
    std::vector<std::string_view> f;
    std::vector<std::string> timeCells;
    for (size_t n = 0; n < SniffRows && lines.next(&line, &number);) {
        if (trim(line).empty()) continue;
        ++n;
        splitFields(line, delimiter, f);
        for (const int c : {l.co2, l.rh, l.temp}) {
            const std::string_view v = trim(field(f, c));
            if (v.find('.') != v.npos) ++dots;
            if (v.find(',') != v.npos) ++commas;
        }
        timeCells.push_back(std::string(trim(field(f, l.time))) + '\x1f' +
                            std::string(trim(field(f, l.timeOfDay))));
    }
    RowHabits habits;
    if (commas > dots)
        habits.decimal = ',';
    else if (dots == 0 && l.own)
        habits.decimal = QLocale::system().decimalPoint().at(0).toLatin1();
    std::optional<When> first, last;
    for (const std::string& cell : timeCells) {
        const size_t cut = cell.find('\x1f');
        const auto w = times.read(std::string_view(cell).substr(0, cut),
                                  std::string_view(cell).substr(cut + 1), l.pair());
        if (!w) continue;
        if (!first) first = w;
        last = w;
    }
    habits.newestFirst = first && last && first->ms > last->ms;
    return habits;
}

// The order of day and month, and why; no order: the dates cannot tell.
struct OrderFound {
    bool numeric = false; // the table has numeric dates that are not year first
    std::optional<Order> order;
    QString why;
};

// How the dates that read both ways move from one to the next in one order.
struct DateSteps {
    int64_t up = 0, down = 0, nextDay = 0;
    bool inSequence() const { return up == 0 || down == 0; }
};

// What the dates of the rows say, row after row of the whole table: the first date that reads
// only day first and only month first, and how the dates that read both ways move in each
// order (day first, month first).
struct DateEvidence {
    bool numeric = false;
    std::string onlyDayFirst, onlyMonthFirst;
    std::array<DateSteps, 2> steps;
};

DateEvidence dateEvidence(Lines lines, char delimiter, const Layout& l) {
    DateEvidence e;
    std::string_view line;
    int64_t number = 0;
    std::vector<std::string_view> f;
    std::string previousText; // the row before's date, as written
    std::optional<std::array<int64_t, 2>> previous;
    while (lines.next(&line, &number)) {
        // Rows of one day repeat its date: only a change of date says anything.
        if (l.time == 0 && !previousText.empty() && line.starts_with(previousText) &&
            (line.size() == previousText.size() || !isDigit(line[previousText.size()])))
            continue;
        if (trim(line).empty()) continue;
        splitFields(line, delimiter, f);
        const std::string_view t = trim(field(f, l.time));
        const std::optional<DateGroups> g = dateGroups(t);
        if (!g || g->digits[0] == 4) continue;
        e.numeric = true;
        if (l.time == 0 && line.starts_with(t)) previousText.assign(t.substr(0, g->end));
        const int64_t year = g->digits[2] == 2 ? g->value[2] + 2000 : g->value[2];
        const int a = int(g->value[0]), b = int(g->value[1]);
        const bool dayFirst = validDate(int(year), b, a), monthFirst = validDate(int(year), a, b);
        if (dayFirst != monthFirst) {
            std::string& first = dayFirst ? e.onlyDayFirst : e.onlyMonthFirst;
            if (first.empty()) first.assign(t.substr(0, g->end));
            if (!e.onlyDayFirst.empty() && !e.onlyMonthFirst.empty()) return e;
            continue;
        }
        if (!dayFirst) continue; // no date either way: an unreadable row
        const std::array<int64_t, 2> days = {daysFromCivil(year, b, a), daysFromCivil(year, a, b)};
        for (size_t k = 0; previous && k < 2; ++k) {
            const int64_t step = days[k] - (*previous)[k];
            e.steps[k].up += step > 0;
            e.steps[k].down += step < 0;
            e.steps[k].nextDay += step == 1 || step == -1;
        }
        previous = days;
    }
    return e;
}

// The order the dates of the whole table allow, if only one.
OrderFound orderOfDates(const Lines& rows, char delimiter, const Layout& l) {
    const DateEvidence e = dateEvidence(rows, delimiter, l);
    OrderFound found;
    found.numeric = e.numeric;
    const auto quoted = [](const std::string& text) {
        return QStringLiteral("\"%1\"").arg(QString::fromUtf8(text));
    };
    const DateSteps &day = e.steps[0], &month = e.steps[1];
    if (!e.onlyDayFirst.empty() && !e.onlyMonthFirst.empty()) {
        found.why = QStringLiteral("some of its dates read only day first (%1), others only month "
                                   "first (%2)")
                        .arg(quoted(e.onlyDayFirst), quoted(e.onlyMonthFirst));
    } else if (!e.onlyDayFirst.empty() || !e.onlyMonthFirst.empty()) {
        found.order = e.onlyDayFirst.empty() ? Order::MDY : Order::DMY;
        found.why = QStringLiteral("%1 reads only that way")
                        .arg(quoted(e.onlyDayFirst.empty() ? e.onlyMonthFirst : e.onlyDayFirst));
    } else if (day.inSequence() != month.inSequence()) {
        found.order = day.inSequence() ? Order::DMY : Order::MDY;
        found.why = QStringLiteral("only that order keeps its dates in sequence");
    } else if ((day.nextDay == 0) != (month.nextDay == 0)) {
        found.order = day.nextDay > 0 ? Order::DMY : Order::MDY;
        found.why = QStringLiteral("only in that order do its dates follow one another day by day");
    } else {
        found.why = QStringLiteral("every one of its dates reads both ways, and in sequence either "
                                   "way");
    }
    return found;
}

// The order of day and month: the header's, the user's, else the one the whole table's dates
// allow. Only tables with numeric dates in their first rows are read twice for it.
OrderFound chooseOrder(const Lines& rows, char delimiter, const Layout& l,
                       const TableOptions& options) {
    OrderFound found;
    Lines first = rows;
    std::string_view line;
    int64_t number = 0;
    std::vector<std::string_view> f;
    for (size_t n = 0; n < SniffRows && !found.numeric && first.next(&line, &number);) {
        if (trim(line).empty()) continue;
        ++n;
        splitFields(line, delimiter, f);
        const std::optional<DateGroups> g = dateGroups(trim(field(f, l.time)));
        found.numeric = g && g->digits[0] != 4;
    }
    if (!found.numeric) return found;
    if (l.order) {
        found.order = l.order;
        found.why = QStringLiteral("as its header says");
    } else if (options.dateOrder) {
        found.order = *options.dateOrder == DateOrder::DayFirst ? Order::DMY : Order::MDY;
        found.why = QStringLiteral("as told");
    } else {
        found = orderOfDates(rows, delimiter, l);
        if (!found.order && l.own) {
            found.order = localeOrder();
            found.why = QStringLiteral("the system's order, in which this program writes its "
                                       "tables; its dates could not tell");
        }
    }
    return found;
}

// What the table was read as, for messages.
QString layoutText(const Layout& l, char delimiter, char decimal, Order order, bool fahrenheit) {
    if (l.own)
        return QStringLiteral("a table of this program's (%1)")
            .arg(l.pair() ? QStringLiteral("date and time") : QStringLiteral("ISO 8601 times"));
    return QStringLiteral("a table with a header (delimiter %1, decimal mark '%2', dates %3%4)")
        .arg(delimiter == '\t'  ? QStringLiteral("tab")
             : delimiter == ';' ? QStringLiteral("';'")
                                : QStringLiteral("','"))
        .arg(QLatin1Char(decimal))
        .arg(QLatin1String(orderText(order)))
        .arg(fahrenheit ? QStringLiteral(", degrees Fahrenheit") : QString());
}

// How a row's cells are read once the table is known.
struct RowReading {
    const Layout& layout;
    char delimiter, decimal;
    bool fahrenheit;
};

// The marks a quantity's cell may set; 0: the table cannot say so for that quantity. `range`:
// the marks a number of it takes (over range, no reading), as the program's texts give them.
struct Marks {
    uint16_t over, under, missing;
    uint16_t (*range)(double) = nullptr;
};

// One quantity's cell into the sample: its value, or its mark. False: what the cell holds is
// no reading of it. *said: the cell said something (a value or a mark; an empty cell says
// nothing).
template <typename Convert>
bool readQuantity(std::string_view cell, char decimal, Convert convert, Marks marks, int32_t* value,
                  Sample& x, bool* said) {
    double v = 0;
    switch (readValue(cell, decimal, &v)) {
    case CellKind::Value:
        *said = true;
        if (const std::optional<int32_t> kept = convert(v)) {
            if (const uint16_t m = marks.range ? marks.range(v) : 0)
                x.flags |= m;
            else
                *value = *kept;
            return true;
        }
        return false;
    case CellKind::Over:
        x.flags |= marks.over;
        *said = true;
        return true;
    case CellKind::Under:
        x.flags |= marks.under;
        *said = true;
        return marks.under != 0;
    case CellKind::Missing:
        x.flags |= marks.missing;
        *said = true;
        return true;
    case CellKind::Empty:
        x.flags |= marks.missing;
        return true;
    default:
        return false;
    }
}

// The three values of a row; null when one cannot be read or none is there.
std::optional<Sample> rowValues(const std::vector<std::string_view>& fields, const RowReading& r) {
    Sample x;
    bool said = false;
    const bool ok =
        readQuantity(field(fields, r.layout.co2), r.decimal, ppmValue, {Co2Over, 0, Co2Missing},
                     &x.co2, x, &said) &&
        readQuantity(field(fields, r.layout.rh), r.decimal, rhValue,
                     {RhOver, RhOver, RhMissing, rhMarks}, &x.rh, x, &said) &&
        readQuantity(field(fields, r.layout.temp), r.decimal,
                     r.fahrenheit ? fahrenheitValue : celsiusValue,
                     {TempOver, TempUnder, TempMissing, temperatureMarks}, &x.temp, x, &said);
    if (!ok || !said) return std::nullopt;
    if (r.fahrenheit) x.flags |= ShownFahrenheit;
    return x;
}

// The rows after the header, a block of samples at a time into the sink. False: the sink
// stopped it.
bool readRows(Lines& lines, const RowReading& r, TimeReader& times, WallRun& run,
              const SampleSink& sink, TableRead* read) {
    std::string_view line;
    int64_t number = 0;
    std::vector<std::string_view> fields;
    std::vector<Sample> block;
    constexpr size_t BlockSize = 8192;
    block.reserve(BlockSize);
    core::clearUpperVectorState(); // a long loop of plain SSE code (see there)
    while (lines.next(&line, &number)) {
        if (trim(line).empty()) continue;
        ++read->rows;
        splitFields(line, r.delimiter, fields);
        const std::optional<When> when = times.read(
            field(fields, r.layout.time), field(fields, r.layout.timeOfDay), r.layout.pair());
        std::optional<Sample> x = when ? rowValues(fields, r) : std::nullopt;
        if (!x) {
            ++read->unreadable;
            if (read->unreadableLines.size() < TableRead::MaxListed)
                read->unreadableLines.push_back(number);
            continue;
        }
        if (when->utc) {
            x->t = when->ms;
            run.restart();
        } else {
            x->t = run.toUtc(when->ms);
        }
        block.push_back(*x);
        ++read->samples;
        if (block.size() == BlockSize) {
            if (!sink(block)) return false;
            block.clear();
            core::clearUpperVectorState(); // the sink may have run anything
        }
    }
    return block.empty() || sink(block);
}

} // namespace

std::optional<DateOrder> parseDateOrder(const QString& text) {
    if (text.compare(QLatin1String("dmy"), Qt::CaseInsensitive) == 0) return DateOrder::DayFirst;
    if (text.compare(QLatin1String("mdy"), Qt::CaseInsensitive) == 0) return DateOrder::MonthFirst;
    return std::nullopt;
}

bool hasReadingsHeader(std::string_view bytes) {
    if (const std::optional<QByteArray> utf8 = utf16AsUtf8(bytes))
        return hasReadingsHeader(std::string_view(utf8->constData(), size_t(utf8->size())));
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    Lines lines(bytes);
    TimeReader times;
    char delimiter = 0;
    const std::optional<Layout> layout = findLayout(lines, times, &delimiter);
    return layout && !layout->own;
}

bool readTable(std::string_view bytes, ZoneClock& zone, const TableOptions& options,
               const SampleSink& sink, TableRead* read) {
    *read = TableRead();
    if (const std::optional<QByteArray> utf8 = utf16AsUtf8(bytes))
        return readTable(std::string_view(utf8->constData(), size_t(utf8->size())), zone, options,
                         sink, read);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);

    Lines lines(bytes);
    TimeReader times;
    char delimiter = 0;
    const std::optional<Layout> layout = findLayout(lines, times, &delimiter);
    if (!layout) {
        read->problem = QStringLiteral("not a table of readings: no header naming the time and "
                                       "the CO2, humidity or temperature, and not a table of "
                                       "this program's (date, time, ppm, %RH, temperature)");
        return false;
    }
    if (layout->utc) times.wallIsUtc = true;
    const bool fahrenheit = layout->unitSaid ? layout->fahrenheit : options.fahrenheit;
    const OrderFound order = chooseOrder(lines, delimiter, *layout, options);
    if (order.numeric && !order.order) {
        read->problem = QStringLiteral("cannot tell whether its dates are day/month/year or "
                                       "month/day/year (%1)")
                            .arg(order.why);
        read->dateOrderUnknown = true;
        return false;
    }
    times.order = order.order.value_or(localeOrder());
    if (order.numeric) {
        read->dates = QStringLiteral("dates read as %1 (%2)")
                          .arg(QLatin1String(orderText(times.order)), order.why);
        read->datesFromRows = !layout->order && !options.dateOrder;
    }
    const RowHabits habits = sniffRows(lines, delimiter, *layout, times);
    read->layout = layoutText(*layout, delimiter, habits.decimal, times.order, fahrenheit);
    WallRun run(zone, habits.newestFirst);
    return readRows(lines, {*layout, delimiter, habits.decimal, fahrenheit}, times, run, sink,
                    read);
}

} // namespace archive
