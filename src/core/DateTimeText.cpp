#include "core/DateTimeText.h"

#include "core/NumberText.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <ctime>

namespace DateTimeText {
namespace {
const QDate Epoch(1899, 12, 30);

// Drops the time-zone fields (t, tt, ttt, tttt) with the brackets around them ("(t)" in
// Persian) and the blanks they leave; quoted text stays as it is.
QString stripZone(const QString& f) {
    static const QRegularExpression zone(
        QStringLiteral("\\s*(\\(\\s*t+\\s*\\)|\\[\\s*t+\\s*\\]|t+)\\s*"));
    QString out;
    qsizetype i = 0;
    while (i < f.size()) {
        const qsizetype quote = f.indexOf(QLatin1Char('\''), i);
        const qsizetype end = quote < 0 ? f.size() : quote;
        out += f.mid(i, end - i).replace(zone, QStringLiteral(" "));
        if (quote < 0) break;
        // A quoted part runs to the next quote ('' inside it is a quote of its own).
        qsizetype close = f.indexOf(QLatin1Char('\''), quote + 1);
        while (close >= 0 && close + 1 < f.size() && f.at(close + 1) == QLatin1Char('\''))
            close = f.indexOf(QLatin1Char('\''), close + 2);
        const qsizetype stop = close < 0 ? f.size() : close + 1;
        out += f.mid(quote, stop - quote);
        i = stop;
    }
    return out.trimmed();
}
} // namespace

double toDays(const QDateTime& local) {
    const qint64 days = Epoch.daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / (SecondsPerDay * 1000.0);
    return static_cast<double>(days) + frac;
}

QDateTime fromDays(double days) {
    if (!(days >= FirstDay && days < LastDay + 1)) return {}; // NaN too
    const reading::DayAndMs d = reading::splitDays(days);
    return QDateTime(Epoch.addDays(d.day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(d.ms)));
}

QString dateFormat() {
    return QLocale::system().dateFormat(QLocale::ShortFormat);
}

QString timeFormat() {
    return stripZone(QLocale::system().timeFormat(QLocale::LongFormat));
}

QString dateTime(double days) {
    const QDateTime t = fromDays(days);
    const QLocale loc = QLocale::system();
    return NumberText::asciiDigits(loc.toString(t.date(), dateFormat()) + QLatin1Char(' ') +
                                   loc.toString(t.time(), timeFormat()));
}

QString date(double days) {
    return NumberText::asciiDigits(QLocale::system().toString(fromDays(days).date(), dateFormat()));
}

QString time(double days) {
    return NumberText::asciiDigits(QLocale::system().toString(fromDays(days).time(), timeFormat()));
}

namespace {
// A date text whose two-digit year names a day that only the meter's century has: Qt reads
// "yy" as 19yy, so 29 February of the year 00 is no date to it, though 2000 was a leap year.
// The year is written out as 20yy and read with a four-digit year.
QDate withCenturyYear(const QString& text, const QString& format) {
    // The format as a pattern whose one capture is the two-digit year.
    QString pattern = QStringLiteral("^");
    qsizetype year = -1; // where "yy" stands in the format
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype n = 1;
        while (i + n < format.size() && format.at(i + n) == c)
            ++n;
        if (c == QLatin1Char('\'') && n == 2) { // a quote
            pattern += QLatin1Char('\'');
            i += 2;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // Quoted text: matched as it stands.
            const qsizetype close = format.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            pattern += QRegularExpression::escape(format.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('y') && n == 2 && year < 0) {
            pattern += QStringLiteral("(\\d{2})");
            year = i;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d') || c == QLatin1Char('M')) {
            pattern += n <= 2 && c != QLatin1Char('y') ? QStringLiteral("\\d{1,2}")
                                                       : QStringLiteral(".+?");
        } else {
            pattern += QRegularExpression::escape(format.mid(i, n));
        }
        i += n;
    }
    if (year < 0) return {};
    const QRegularExpressionMatch m = QRegularExpression(pattern + QLatin1Char('$')).match(text);
    if (!m.hasMatch()) return {};
    QString fullText = text;
    fullText.replace(m.capturedStart(1), 2, QStringLiteral("20") + m.captured(1));
    QString fullFormat = format;
    fullFormat.replace(year, 2, QStringLiteral("yyyy"));
    return QLocale::system().toDate(fullText, fullFormat);
}
} // namespace

std::optional<double> parseDate(const QString& text) {
    const QString format = dateFormat();
    const bool twoDigitYear = !format.contains(QStringLiteral("yyyy"));
    QDate d = QLocale::system().toDate(text.trimmed(), format);
    if (!d.isValid() && twoDigitYear) d = withCenturyYear(text.trimmed(), format);
    if (!d.isValid()) return std::nullopt;
    // Two-digit years read as 1900..1999 by Qt; the meter's data is from this century.
    if (d.year() < 1950 && twoDigitYear) d = d.addYears(100);
    return static_cast<double>(Epoch.daysTo(d));
}

std::optional<double> parseTime(const QString& text) {
    const QTime t = QLocale::system().toTime(text.trimmed(), timeFormat());
    if (!t.isValid()) return std::nullopt;
    return t.msecsSinceStartOfDay() / (SecondsPerDay * 1000.0);
}

std::optional<double> parseDateTime(const QString& text) {
    const QString s = text.trimmed();
    // Both parts may hold blanks ("d MMM yyyy", "h:mm:ss AP"): try each blank as the split.
    for (int blank = s.indexOf(QLatin1Char(' ')); blank >= 0;
         blank = s.indexOf(QLatin1Char(' '), blank + 1)) {
        const auto d = parseDate(s.left(blank));
        if (!d) continue;
        const auto t = parseTime(s.mid(blank + 1));
        if (t) return *d + *t;
    }
    return std::nullopt;
}

LocalOffsets::LocalOffsets() {
    // The zone as it stands now (the user may have changed it since the last conversion);
    // localtime_r itself does not look again.
    tzset();
}

int LocalOffsets::at(qint64 utcSeconds) const {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local)) return static_cast<int>(local.tm_gmtoff);
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

} // namespace DateTimeText
