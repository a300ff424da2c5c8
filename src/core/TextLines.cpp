/*
 * Turns readings into text lines and supplies the file-name and dialog-filter texts used around
 * them. Values are written with one decimal into a caller's buffer, or as a range mark from
 * reading::rangeMark. DateTimeFormatter compiles a date or time format into tokens once and fills
 * them from a day number. A format it cannot compile, or whose compiled output differs from
 * QLocale's on sample values, is written through QLocale for every value. ChartLineWriter joins
 * date, time and the three values with one separator and ends each line with CR LF.
 */
#include "core/TextLines.h"

#include "core/DateTimeText.h"
#include "core/Reading.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace TextLines {

namespace {
// The Julian day of day 0: adding a day number gives the QDate without building a QDateTime.
const qint64 EpochJulianDay = QDate(1899, 12, 30).toJulianDay();

// Writes the digits of the magnitude, zero-padded to width, with the sign ahead of the padding: -5
// at width 2 gives "-05".
void appendPadded(std::string& out, int v, int width) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    if (v < 0) out.push_back('-');
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n)
        out.push_back('0');
    out.append(buf, r.ptr);
}

// Splits days since 1899-12-30 the way DateTimeText::fromDays does: whole days and the time
// of day rounded to the millisecond.
bool splitDays(double days, long long& day, long long& ms) {
    // Values that are not finite or lie beyond 1e8 days are refused, and DateTimeFormatter::append
    // then writes nothing for them.
    if (!std::isfinite(days) || std::fabs(days) > 1e8) return false;
    const reading::DayAndMs d = reading::splitDays(days);
    day = d.day;
    ms = d.ms;
    return true;
}
} // namespace

namespace {
// Copies a string literal without its terminating NUL and returns the end.
template <size_t N> char* writeText(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

char* writeMark(char* at, reading::Mark m) {
    const char* text = reading::cellText(m);
    const size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return at + n;
}
} // namespace

// Writes into `at` without a terminator and returns the end; appendWith gives it a MaxValueChars
// buffer. The value is rounded to tenths and written as an integer part and one digit: 23.46 gives
// 235 tenths, written as "23", the separator, then "5".
char* writeFixed1(char* at, double value, char decimalSeparator) {
    if (std::isnan(value)) return writeText(at, "NAN");
    if (std::isinf(value)) return value > 0 ? writeText(at, "INF") : writeText(at, "-INF");
    const double tenths = std::round(value * 10.0); // half away from zero
    // Below 9e17 the tenths fit a long long with room to spare; beyond that, the double is written
    // directly in fixed form.
    if (std::fabs(tenths) >= 9.0e17) {
        // Far outside any reading; keep the text sane rather than exact.
        char* end = std::to_chars(at, at + MaxValueChars, value, std::chars_format::fixed, 1).ptr;
        std::replace(at, end, '.', decimalSeparator);
        return end;
    }
    auto t = static_cast<long long>(tenths);
    // -0.04 rounds to zero tenths and so is written "0.0", without a minus.
    if (t < 0) {
        *at++ = '-';
        t = -t;
    }
    at = std::to_chars(at, at + 20, t / 10).ptr;
    *at++ = decimalSeparator;
    *at++ = static_cast<char>('0' + t % 10);
    return at;
}

// The files have always written CO2 below 0 and a temperature below the range as over range
// (" OL"); only %RH below 0 is " -OL".
char* writePpm(char* at, double v, char dec) {
    using reading::Mark;
    const Mark m = reading::rangeMark(reading::Quantity::Co2, v);
    return m == Mark::None ? writeFixed1(at, v, dec) : writeMark(at, Mark::Over);
}

char* writeRh(char* at, double v, char dec) {
    using reading::Mark;
    const Mark m = reading::rangeMark(reading::Quantity::Rh, v);
    return m == Mark::None ? writeFixed1(at, v, dec) : writeMark(at, m);
}

char* writeTemperature(char* at, double v, char dec) {
    using reading::Mark;
    const Mark m = reading::rangeMark(reading::Quantity::Temperature, v);
    if (m == Mark::None) return writeFixed1(at, v, dec);
    // Under-range becomes the over mark, as in writePpm; any other mark is written as it is.
    return writeMark(at, m == Mark::Under ? Mark::Over : m);
}

// Each value follows a separator and the line ends in CR LF; the caller gives the buffer, and
// ChartLineWriter gives one of 8 + 3 * MaxValueChars.
char* writeValuesAndLineEnd(char* at, char separator, double ppm, double rh, double temperature,
                            char decimalSeparator) {
    *at++ = separator;
    at = writePpm(at, ppm, decimalSeparator);
    *at++ = separator;
    at = writeRh(at, rh, decimalSeparator);
    *at++ = separator;
    at = writeTemperature(at, temperature, decimalSeparator);
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

namespace {
template <char* (*Write)(char*, double, char)>
void appendWith(std::string& out, double value, char decimalSeparator) {
    // Each value is formatted on the stack and appended as one range.
    char text[MaxValueChars];
    out.append(text, Write(text, value, decimalSeparator));
}
} // namespace

void appendFixed1(std::string& out, double v, char dec) {
    appendWith<writeFixed1>(out, v, dec);
}

void appendPpm(std::string& out, double v, char dec) {
    appendWith<writePpm>(out, v, dec);
}

void appendRh(std::string& out, double v, char dec) {
    appendWith<writeRh>(out, v, dec);
}

void appendTemperature(std::string& out, double v, char dec) {
    appendWith<writeTemperature>(out, v, dec);
}

// ---------------------------------------------------------------------------------------------

DateTimeFormatter::DateTimeFormatter(const QLocale& locale, const QString& format, Kind kind)
    : m_locale(locale), m_format(format), m_kind(kind) {
    // The am/pm texts in both cases and the month and day names are made UTF-8 once here, so the
    // compiled path never asks QLocale again.
    m_amUpper = locale.amText().toUpper().toUtf8().toStdString();
    m_pmUpper = locale.pmText().toUpper().toUtf8().toStdString();
    m_amLower = locale.amText().toLower().toUtf8().toStdString();
    m_pmLower = locale.pmText().toLower().toUtf8().toStdString();
    // Indexed by QLocale's numbers: months 1..12, and days 1..7 with Monday as 1, as
    // QDate::dayOfWeek gives them.
    for (int k = 1; k <= 12; ++k) {
        m_monthNames[0][k] = locale.monthName(k, QLocale::ShortFormat).toUtf8().toStdString();
        m_monthNames[1][k] = locale.monthName(k, QLocale::LongFormat).toUtf8().toStdString();
    }
    for (int k = 1; k <= 7; ++k) {
        m_dayNames[0][k] = locale.dayName(k, QLocale::ShortFormat).toUtf8().toStdString();
        m_dayNames[1][k] = locale.dayName(k, QLocale::LongFormat).toUtf8().toStdString();
    }
    compile(format, kind);
    // compile() clears m_fast for a format it cannot handle; only a compiled format is checked,
    // and a mismatch also clears it.
    if (m_fast) checkAgainstLocale();
}

void DateTimeFormatter::compile(const QString& format, Kind kind) {
    // A first pass over the unquoted text: an a or A anywhere turns every h into a 12-hour field.
    bool ampm = false;
    {
        bool quoted = false;
        for (QChar c : format) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
                ampm = true;
        }
    }
    // Neighbouring literal text is merged into one token.
    auto literal = [&](const QString& s) {
        if (!m_tokens.empty() && m_tokens.back().type == Token::Literal)
            m_tokens.back().text += s.toUtf8().toStdString();
        else
            m_tokens.push_back({Token::Literal, s.toUtf8().toStdString()});
    };
    const int n = static_cast<int>(format.size());
    int i = 0;
    // Stops as soon as a field clears m_fast; the tokens are then unused.
    while (i < n && m_fast) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text; two quotes stand for one.
            int j = i + 1;
            QString text;
            if (j < n && format.at(j) == QLatin1Char('\'')) {
                literal(QStringLiteral("'"));
                i = j + 1;
                continue;
            }
            while (j < n) {
                if (format.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && format.at(j + 1) == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += format.at(j++);
            }
            literal(text);
            // An unclosed quote runs to the end: j is n and i becomes n + 1, which ends the loop.
            i = j + 1;
            continue;
        }
        int repeat = 1;
        while (i + repeat < n && format.at(i + repeat) == c)
            ++repeat;
        const char16_t u = c.unicode();
        if (kind == Kind::Time && (u == 'a' || u == 'A')) {
            // "ap"/"AP" or a lone "a"/"A": the locale's am/pm text in that case.
            const bool upper = u == 'A';
            m_tokens.push_back({Token::AmPm, upper ? "U" : "L"});
            // Consumes "AP" or "ap" as one token; "A" or "Ap" takes one character, leaving a
            // following "p" to be read as literal text.
            i += (i + 1 < n && format.at(i + 1) == QLatin1Char(upper ? 'P' : 'p')) ? 2 : 1;
            continue;
        }
        // Milliseconds and time zone have no token, so such a format goes through QLocale.
        if (kind == Kind::Time && (u == 'z' || u == 't')) {
            m_fast = false;
            break;
        }
        int used = 0;
        const Token::Type type = fieldToken(u, repeat, kind, ampm, &used);
        // A character that is no field, or a field letter that fieldToken did not use, is written
        // as itself, and one character is consumed.
        if (type == Token::Literal) {
            literal(QString(c));
            i += 1;
        } else {
            m_tokens.push_back({type, {}});
            i += used;
        }
    }
}

DateTimeFormatter::Token::Type DateTimeFormatter::fieldToken(char16_t u, int repeat, Kind kind,
                                                             bool ampm, int* used) {
    *used = 0;
    if (kind == Kind::Date) {
        if (u == 'y') {
            *used = repeat >= 4 ? 4 : repeat >= 2 ? 2 : 0;
            return *used == 4 ? Token::Year4 : *used == 2 ? Token::Year2 : Token::Literal;
        }
        if (u == 'M' || u == 'd') {
            static constexpr Token::Type month[] = {Token::Month, Token::Month2, Token::MonthName,
                                                    Token::MonthNameLong};
            static constexpr Token::Type day[] = {Token::Day, Token::Day2, Token::DayName,
                                                  Token::DayNameLong};
            *used = std::min(repeat, 4);
            return (u == 'M' ? month : day)[*used - 1];
        }
        return Token::Literal;
    }
    // Time fields use one or two letters: "hhh" gives a two-digit field followed by a one-digit
    // one.
    const bool two = repeat >= 2;
    const auto pick = [&](Token::Type one, Token::Type twoDigits) {
        *used = two ? 2 : 1;
        return two ? twoDigits : one;
    };
    if (u == 'h')
        return ampm ? pick(Token::Hour12, Token::Hour12_2) : pick(Token::Hour24, Token::Hour24_2);
    if (u == 'H') return pick(Token::Hour24, Token::Hour24_2);
    if (u == 'm') return pick(Token::Minute, Token::Minute2);
    if (u == 's') return pick(Token::Second, Token::Second2);
    return Token::Literal;
}

void DateTimeFormatter::checkAgainstLocale() {
    // Fixed day numbers with different fractions of a day; the compiled path is kept only if it
    // matches QLocale on each of them.
    const double probes[] = {45292.0 + 13.5 / 24 + 7.0 / 1440 + 9.0 / 86400, 36526.0,
                             47000.0 + 0.25 / 24, 46022.0 + 23.99 / 24};
    for (double d : probes) {
        std::string fast, slow;
        append(fast, d);
        m_fast = false;
        append(slow, d);
        m_fast = true;
        // The compiled run cached the probe's date, so the cache is cleared before the next probe
        // and before real use.
        m_cachedDay = -1;
        if (fast != slow) {
            m_fast = false;
            break;
        }
    }
}

void DateTimeFormatter::append(std::string& out, double days) const {
    long long day = 0, ms = 0;
    // Values that splitDays refuses add nothing to the line.
    if (!splitDays(days, day, ms)) return;
    if (!m_fast) {
        const QDateTime t = DateTimeText::fromDays(days);
        const QString s = m_kind == Kind::Date ? m_locale.toString(t.date(), m_format)
                                               : m_locale.toString(t.time(), m_format);
        out += NumberText::asciiDigits(s).toUtf8().toStdString();
        return;
    }
    if (m_kind == Kind::Date)
        appendDate(out, day);
    else
        appendTime(out, ms);
}

// The compiled form of a date, kept for the next value of the same day.
void DateTimeFormatter::appendDate(std::string& out, long long day) const {
    // One day is cached, so consecutive readings of the same day reuse its text.
    if (day == m_cachedDay) {
        out += m_cachedDate;
        return;
    }
    int y = 0, mo = 0, d = 0;
    const QDate date = QDate::fromJulianDay(EpochJulianDay + day);
    date.getDate(&y, &mo, &d);
    std::string s;
    for (const Token& t : m_tokens) {
        switch (t.type) {
        case Token::Literal:
            s += t.text;
            break;
        case Token::Day:
            appendPadded(s, d, 1);
            break;
        case Token::Day2:
            appendPadded(s, d, 2);
            break;
        case Token::Month:
            appendPadded(s, mo, 1);
            break;
        case Token::Month2:
            appendPadded(s, mo, 2);
            break;
        case Token::MonthName:
            s += m_monthNames[0][mo];
            break;
        case Token::MonthNameLong:
            s += m_monthNames[1][mo];
            break;
        case Token::DayName:
            s += m_dayNames[0][date.dayOfWeek()];
            break;
        case Token::DayNameLong:
            s += m_dayNames[1][date.dayOfWeek()];
            break;
        case Token::Year2:
            // Keeps negative years in 0..99: -5 gives 95.
            appendPadded(s, ((y % 100) + 100) % 100, 2);
            break;
        case Token::Year4:
            // Year 999 is written "0999".
            appendPadded(s, y, 4);
            break;
        default:
            break;
        }
    }
    m_cachedDay = day;
    m_cachedDate = s;
    out += s;
}

void DateTimeFormatter::appendTime(std::string& out, long long ms) const {
    // ms is the time of day, and seconds are truncated: 45296999 ms gives 12:34:56.
    const int secs = static_cast<int>(ms / 1000);
    const int h = secs / 3600, mi = secs / 60 % 60, se = secs % 60;
    // Hour 0 becomes 12 and hour 13 becomes 1.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    for (const Token& t : m_tokens) {
        switch (t.type) {
        case Token::Literal:
            out += t.text;
            break;
        case Token::Hour12:
            appendPadded(out, h12, 1);
            break;
        case Token::Hour12_2:
            appendPadded(out, h12, 2);
            break;
        case Token::Hour24:
            appendPadded(out, h, 1);
            break;
        case Token::Hour24_2:
            appendPadded(out, h, 2);
            break;
        case Token::Minute:
            appendPadded(out, mi, 1);
            break;
        case Token::Minute2:
            appendPadded(out, mi, 2);
            break;
        case Token::Second:
            appendPadded(out, se, 1);
            break;
        case Token::Second2:
            appendPadded(out, se, 2);
            break;
        case Token::AmPm:
            if (t.text == "U")
                out += h < 12 ? m_amUpper : m_pmUpper;
            else
                out += h < 12 ? m_amLower : m_pmLower;
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

ChartLineWriter::ChartLineWriter(const QLocale& locale, const QString& dateFormat,
                                 const QString& timeFormat, char separator,
                                 std::optional<char> decimalSeparator)
    : m_date(locale, dateFormat, DateTimeFormatter::Kind::Date),
      m_time(locale, timeFormat, DateTimeFormatter::Kind::Time), m_separator(separator),
      m_decimal(decimalSeparator.value_or(NumberText::decimalSeparator(locale))) {}

// With a comma separator the decimal point is forced to '.', so values never hold the separator;
// with any other separator the locale's decimal separator is used.
ChartLineWriter ChartLineWriter::forSystem(char separator) {
    return ChartLineWriter(QLocale::system(), DateTimeText::dateFormat(),
                           DateTimeText::timeFormat(), separator,
                           separator == Comma ? std::optional<char>('.') : std::nullopt);
}

void ChartLineWriter::append(std::string& out, double x, double ppm, double rh,
                             double temperature) const {
    m_date.append(out, x);
    out.push_back(m_separator);
    m_time.append(out, x);
    // The values are made in a buffer and appended at once.
    char values[8 + 3 * MaxValueChars];
    out.append(values, writeValuesAndLineEnd(values, m_separator, ppm, rh, temperature, m_decimal));
}

// ---------------------------------------------------------------------------------------------

char listSeparatorForName(const QString& fileName) {
    // Only the last three characters count, dot or not: "run.CSV" and "runcsv" both give Comma.
    return fileName.right(3).compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? Comma : Tab;
}

// The extension includes its dot, as lowerExtension gives it.
std::optional<char> readSeparatorForExtension(const QString& extension) {
    const QString e = extension.toLower();
    if (e == QLatin1String(".csv")) return Comma;
    if (e == QLatin1String(".txt")) return Tab;
    return std::nullopt;
}

QString lowerExtension(const QString& fileName) {
    // Only the last path component is searched, so a dot in a folder name does not count:
    // "dir.x/run" gives an empty extension.
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

std::optional<Range> resolveRange(bool all, const QString& fromText, const QString& toText,
                                  int count) {
    if (all) return Range{1, count};
    auto parse = [](const QString& text) -> std::optional<int> {
        bool ok = false;
        // The sign is dropped, so "-5" counts as 5; values beyond INT_MAX, or text that is not a
        // number, give no range.
        const long long v = text.trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        const long long a = v < 0 ? -v : v;
        if (a > INT_MAX) return std::nullopt;
        return static_cast<int>(a);
    };
    const auto from = parse(fromText);
    const auto to = parse(toText);
    if (!from || !to) return std::nullopt;
    Range r{*from, *to};
    // Reversed ends are swapped, the last is clamped to count, and a first of 0 becomes 1: "10"
    // and "0" with 8 records give 1..8.
    if (r.first > r.last) std::swap(r.first, r.last);
    if (r.last > count) r.last = count;
    if (r.first == 0) r.first = 1;
    return r;
}

// ---------------------------------------------------------------------------------------------

QString chartFilter(bool comma) {
    // Descriptions and patterns alternate between '|' signs; the CSV pair is added only when
    // `comma` is false.
    QString f = QStringLiteral("Graph file(*.ghf,only for Q7320)|*.GHF|"
                               "TXT file(*.txt,data seperated by tab)|*.TXT");
    if (!comma) f += QStringLiteral("|EXCEL file format(*.CSV,seperated by comma)|*.CSV");
    return f;
}

QString listSaveFilter(bool comma) {
    if (comma) return QStringLiteral(" TXT file(*.txt,data seperated by tab) |*.TXT");
    return QStringLiteral("TXT file(*.txt,data seperated by tab)|*.TXT") + QString(29, u' ') +
           QStringLiteral("|EXCEL file format(*.CSV,seperated by comma) |*.CSV");
}

QString collectionSaveFilter() {
    return QStringLiteral("Data Set Collection file(*.732,only for Q7320)|*.732");
}

QString collectionOpenFilter() {
    return QStringLiteral("Data Sets Collection (*.732)|*.732");
}

QString openSingleButtonText(bool comma) {
    return comma ? QStringLiteral("Open single data flle(*.TXT,*.GHF)")
                 : QStringLiteral("Open single data file(*.TXT,*.CSV,*.GHF)");
}

// Each pair becomes a "description (pattern)" entry; an unpaired last part is dropped.
QStringList dialogFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + parts[i + 1].trimmed() + QLatin1Char(')');
    return out;
}

QStringList filterExtensions(const QString& filter) {
    QStringList exts;
    QString s = filter;
    const QString star = QStringLiteral("*.");
    // Each pass skips the "*." inside a description and takes the four characters after the
    // pattern's "*.", dot and case kept. For chartFilter(false) that gives ".GHF", ".TXT" and
    // ".CSV".
    while (s.contains(star) && exts.size() < 5) {
        // The first "*." is inside the description, the second starts the pattern.
        s = s.mid(s.indexOf(star) + 1);
        const int next = s.indexOf(star);
        if (next < 0) break;
        s = s.mid(next + 1);
        if (s.size() < 4) break;
        exts << s.left(4);
    }
    return exts;
}

QString typeChangedName(const QString& filter, int filterIndex, const QString& currentName) {
    const QStringList exts = filterExtensions(filter);
    // filterIndex is 1-based: 1 picks the first extension.
    if (exts.isEmpty() || filterIndex < 1 || filterIndex > exts.size()) return {};
    const QString ext = exts.at(filterIndex - 1);
    if (ext.isEmpty()) return {};
    QString name = currentName;
    const int slash =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    // No name yet: the box is left alone rather than given a bare extension to type in front of.
    if (name.isEmpty()) return {};
    // The folder and the old extension are dropped: "C:\data\run.txt" with index 3 of
    // chartFilter(false) gives "run.CSV".
    return name + ext;
}

} // namespace TextLines
