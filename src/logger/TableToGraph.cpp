#include "logger/TableToGraph.h"

#include "core/DateTimeText.h"
#include "core/TextLines.h"

#include "core/ChartState.h"

#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstring>

namespace TableToGraph {

QString notValidDateTimeText(const QString& dateTime) {
    // The text may come from any file: control characters (NULs of a UTF-16 file read as
    // bytes) would garble a message box and cut a terminal line, and a whole binary line says
    // nothing. Shown: the printable characters, up to a sensible length.
    constexpr qsizetype MaxShown = 60;
    QString shown;
    for (QChar c : dateTime) {
        if (shown.size() == MaxShown) {
            shown += QStringLiteral("...");
            break;
        }
        shown += c.isPrint() ? c : QChar(u'?');
    }
    return QStringLiteral("'%1' is not a valid date and time").arg(shown);
}

bool isHeaderRow(std::span<const std::string_view> cells) {
    const auto is = [&](size_t i, const char* name) {
        return i < cells.size() && cells[i] == name;
    };
    return (is(0, TextLines::HeaderDate) && is(1, TextLines::HeaderTime)) ||
           (is(0, TextLines::HeaderTime) && is(1, TextLines::HeaderCo2));
}

CellReader::CellReader(Decimal decimal)
    : m_locale(decimal == Decimal::Point ? QLocale::c() : QLocale::system()) {
    m_decimal = NumberText::decimalSeparator(m_locale);
    const QString f = DateTimeText::timeFormat();
    if (f == QLatin1String("HH:mm:ss")) m_plainTime = PlainTime::TwoDigitHour;
    if (f == QLatin1String("H:mm:ss")) m_plainTime = PlainTime::AnyHour;
    const QString d = DateTimeText::dateFormat();
    m_twoDigitYear = d.contains(QLatin1String("yy")) && !d.contains(QLatin1String("yyyy"));
}

std::optional<double> CellReader::time(std::string_view date, std::string_view timeOfDay) {
    // Rows come in time order: the date is nearly always the one before.
    if (!m_hasLastDate || date != m_lastDateText) {
        m_lastDateText.assign(date);
        m_lastDate = inMeterCentury(cached(m_dates, date, true));
        m_hasLastDate = true;
    }
    const std::optional<double> d = m_lastDate;
    const std::optional<double> t = d ? timeOfDayValue(timeOfDay) : std::nullopt;
    if (d && t) return *d + *t;
    // Dates and times with blanks in them may split elsewhere: the whole text decides.
    return inMeterCentury(DateTimeText::parseDateTime(
        QString::fromUtf8(date.data(), qsizetype(date.size())) + QLatin1Char(' ') +
        QString::fromUtf8(timeOfDay.data(), qsizetype(timeOfDay.size()))));
}

// Two-digit years come back from the date parser in 1950..2049 at best; the meter's clock
// counts 2000..2099, so a year before 2000 is one of this century.
std::optional<double> CellReader::inMeterCentury(std::optional<double> days) const {
    if (!m_twoDigitYear || !days) return days;
    const QDate epoch(1899, 12, 30);
    const QDate date = epoch.addDays(static_cast<qint64>(std::floor(*days)));
    if (date.year() >= 2000) return days;
    return *days + static_cast<double>(date.daysTo(date.addYears(100)));
}

namespace {
constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The table's own numbers ("401.5", "-12"): digits, an optional minus sign and decimal part,
// nothing around, at most 15 characters, so the mantissa is an exact double and the quotient
// is what CellReader::plainNumber gives. Anything else is left to it (false).
inline bool shortNumber(std::string_view t, char decimal, double& out) {
    if (t.empty() || t.size() > 15) return false;
    const char* p = t.data();
    const char* const end = p + t.size();
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const char* const digitsFrom = p;
    uint64_t mantissa = 0;
    for (; p < end && unsigned(*p - '0') < 10; ++p)
        mantissa = mantissa * 10 + unsigned(*p - '0');
    if (p == digitsFrom) return false;
    int fractionDigits = 0;
    if (p < end) {
        if (*p != decimal || p + 1 == end) return false;
        const char* const fractionFrom = ++p;
        for (; p < end && unsigned(*p - '0') < 10; ++p)
            mantissa = mantissa * 10 + unsigned(*p - '0');
        if (p != end) return false;
        fractionDigits = int(end - fractionFrom);
    }
    const double v = double(mantissa) / Powers[fractionDigits];
    out = negative ? -v : v;
    return true;
}

// Reads `width` digits at t[i]; advances i.
bool digits(std::string_view t, size_t& i, size_t width, int& value) {
    if (i + width > t.size()) return false;
    value = 0;
    for (size_t k = 0; k < width; ++k) {
        const char c = t[i + k];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    i += width;
    return true;
}
} // namespace

std::optional<double> CellReader::isoTime(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    size_t i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto expect = [&](char c) { return i < t.size() && t[i++] == c; };
    if (!digits(t, i, 4, year) || !expect('-') || !digits(t, i, 2, month) || !expect('-') ||
        !digits(t, i, 2, day) || i >= t.size() || (t[i] != 'T' && t[i] != 't'))
        return std::nullopt;
    ++i;
    if (!digits(t, i, 2, hour) || !expect(':') || !digits(t, i, 2, minute)) return std::nullopt;
    if (i < t.size() && t[i] == ':' && !(++i, digits(t, i, 2, second))) return std::nullopt;
    int ms = 0;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        int scale = 100, n = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++n) {
            ms += (t[i] - '0') * scale;
            scale /= 10;
        }
        if (n == 0) return std::nullopt;
    }
    std::optional<int> offset; // seconds east of UTC
    if (i < t.size()) {
        if (t[i] == 'Z' || t[i] == 'z') {
            offset = 0;
            ++i;
        } else if (t[i] == '+' || t[i] == '-') {
            const int sign = t[i++] == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!digits(t, i, 2, oh)) return std::nullopt;
            if (i < t.size() && t[i] == ':') ++i;
            if (i < t.size() && !digits(t, i, 2, om)) return std::nullopt;
            if (oh > 23 || om > 59) return std::nullopt;
            offset = sign * (oh * 3600 + om * 60);
        }
    }
    if (i != t.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;

    const qint64 dayNumber = QDate(1899, 12, 30).daysTo(date);
    const qint64 msOfDay = ((hour * 60LL + minute) * 60 + second) * 1000 + ms;
    if (!offset)
        return double(dayNumber) + double(msOfDay) / (DateTimeText::SecondsPerDay * 1000.0);

    // The moment in UTC, then the local clock at that moment (offsets looked up once a minute).
    using reading::DayMs, reading::UnixEpochDay;
    const qint64 utcMs = (dayNumber - UnixEpochDay) * DayMs + msOfDay - *offset * 1000LL;
    const long long utcMinute = utcMs >= 0 ? utcMs / 60000 : (utcMs - 59999) / 60000;
    if (!m_hasOffset || utcMinute != m_offsetMinute) {
        m_localOffset = m_offsets.at(utcMinute * 60);
        m_offsetMinute = utcMinute;
        m_hasOffset = true;
    }
    const qint64 localMs = utcMs + m_localOffset * 1000LL;
    const qint64 localDay = reading::floorDiv(localMs, DayMs);
    return double(localDay + UnixEpochDay) +
           double(localMs - localDay * DayMs) / (DateTimeText::SecondsPerDay * 1000.0);
}

float CellReader::isoValue(std::string_view text) const {
    if (double v = 0; shortNumber(text, '.', v)) return float(v);
    if (text == reading::cellText(reading::Mark::Over)) return NullValue;
    if (text == reading::cellText(reading::Mark::Under)) return reading::UnderRange;
    if (const auto v = plainNumber(text, '.')) return float(*v);
    return NullValue;
}

RowPoint CellReader::point(std::span<const std::string_view> cells, bool iso) {
    const auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::string_view(); };
    RowPoint p;
    p.time = iso ? isoTime(cell(0)) : time(cell(0), cell(1));
    if (!p.time) return p;
    const size_t first = iso ? 1 : 2;
    for (size_t s = 0; s < 3; ++s)
        p.values[s] = iso ? isoValue(cell(first + s)) : value(cell(first + s));
    return p;
}

float CellReader::value(std::string_view text) const {
    // Nearly every cell is the table's own plain number: read before anything else is tried,
    // and the rest apart, so that this path needs no locale texts set up.
    if (double v = 0; shortNumber(text, m_decimal, v))
        return std::fabs(v) <= chart::MaxMagnitude ? float(v) : NullValue;
    return otherValue(text);
}

// What value() reads past the table's own plain numbers.
Q_NEVER_INLINE float CellReader::otherValue(std::string_view text) const {
    if (text == reading::cellText(reading::Mark::Over)) return NullValue;
    if (text == reading::cellText(reading::Mark::Under)) return reading::UnderRange;
    // "1e300", "inf", "nan" and 300 digits are numbers, but no chart can draw them.
    const auto drawable = [](double v) {
        return std::fabs(v) <= chart::MaxMagnitude ? float(v) : NullValue;
    };
    if (const auto v = plainNumber(text, m_decimal)) return drawable(*v);
    bool ok = false;
    const double v =
        m_locale.toDouble(QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed(), &ok);
    return ok ? drawable(v) : NullValue;
}

// Times of day of up to eight bytes ("09:26:53") are looked up by their bytes as a number.
std::optional<double> CellReader::timeOfDayValue(std::string_view text) {
    if (m_plainTime != PlainTime::No)
        if (const auto v = plainTime(text, m_plainTime == PlainTime::TwoDigitHour)) return v;
    if (text.size() > 8) return cached(m_times, text, false);
    uint64_t key = 0;
    if (!text.empty()) std::memcpy(&key, text.data(), text.size()); // an empty field has no bytes
    auto it = m_shortTimes.find(key);
    if (it != m_shortTimes.end() && it->second.first == text) return it->second.second;
    const std::optional<double> v =
        DateTimeText::parseTime(QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed());
    if (it == m_shortTimes.end()) {
        if (m_shortTimes.size() >= MaxCached) m_shortTimes.clear();
        m_shortTimes.emplace(key, std::make_pair(std::string(text), v));
    }
    return v;
}

std::optional<double> CellReader::cached(Cache& cache, std::string_view text, bool isDate) {
    m_key.assign(text);
    auto it = cache.find(m_key);
    if (it != cache.end()) return it->second;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    const std::optional<double> v =
        isDate ? DateTimeText::parseDate(s) : DateTimeText::parseTime(s);
    if (cache.size() >= MaxCached) cache.clear();
    cache.emplace(m_key, v);
    return v;
}

// "h:mm:ss" or "hh:mm:ss" in a 24-hour locale, read as the locale reads it; anything else
// (blanks, other widths, values out of range) goes the locale's way.
std::optional<double> CellReader::plainTime(std::string_view t, bool twoDigitHour) {
    // Read for every row: the fixed places checked at once, no loop.
    const size_t h = t.size() == 8 ? 2 : t.size() == 7 && !twoDigitHour ? 1 : 0;
    if (h == 0) return std::nullopt;
    const auto at = [&](size_t i) { return unsigned(static_cast<uint8_t>(t[i])) - unsigned('0'); };
    const unsigned h0 = h == 2 ? at(0) : 0, h1 = at(h - 1);
    const unsigned m0 = at(h + 1), m1 = at(h + 2), s0 = at(h + 4), s1 = at(h + 5);
    const bool digits = (h0 <= 9) & (h1 <= 9) & (m0 <= 9) & (m1 <= 9) & (s0 <= 9) & (s1 <= 9);
    if (!digits || t[h] != ':' || t[h + 3] != ':') return std::nullopt;
    const int hours = int(h0 * 10 + h1), minutes = int(m0 * 10 + m1);
    const int seconds = int(s0 * 10 + s1);
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    const int ms = ((hours * 60 + minutes) * 60 + seconds) * 1000;
    return ms / (DateTimeText::SecondsPerDay * 1000.0); // as DateTimeText::parseTime
}

// Digits with an optional minus sign and decimal part, blanks around: what the locale reads
// the same way in every locale that writes this decimal separator.
std::optional<double> CellReader::plainNumber(std::string_view text, char decimal) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    const bool negative = !text.empty() && text[0] == '-';
    size_t i = negative ? 1 : 0;
    const size_t digitsFrom = i;
    uint64_t mantissa = 0;
    int digitCount = 0, fractionDigits = 0;
    const auto take = [&](char c) {
        if (digitCount < 19) mantissa = mantissa * 10 + uint64_t(c - '0');
        ++digitCount;
    };
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        take(text[i]);
    if (i == digitsFrom) return std::nullopt;
    const size_t point = i;
    if (i < text.size()) {
        if (text[i] != decimal || i + 1 == text.size()) return std::nullopt;
        for (++i; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            take(text[i]);
            ++fractionDigits;
        }
    }
    // A mantissa and a power of ten that are both exact doubles give the correctly rounded
    // quotient, as from_chars does: the table's "401.5" never needs more.
    if (digitCount <= 19 && mantissa <= (uint64_t(1) << 53) && fractionDigits <= 22) {
        const double v = double(mantissa) / Powers[fractionDigits];
        return negative ? -v : v;
    }
    std::string number(text.substr(0, point));
    if (point < text.size()) {
        number.push_back('.');
        number.append(text.substr(point + 1));
    }
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

} // namespace TableToGraph
