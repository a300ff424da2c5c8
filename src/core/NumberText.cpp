/*
 * Renders numbers with ASCII digits, and turns other scripts' digits into ASCII. fixed() uses the
 * locale's separator when it is '.' or ','; shortest() always uses '.'.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>

namespace NumberText {

char decimalSeparator(const QLocale& locale) {
    const QString d = locale.decimalPoint();
    if (d.size() == 1 && (d.at(0) == QLatin1Char('.') || d.at(0) == QLatin1Char(',')))
        return static_cast<char>(d.at(0).unicode());
    return '.';
}

QString fixed(double value, int decimals) {
    QString s = QString::number(value, 'f', decimals);
    const char point = decimalSeparator();
    // QString::number always writes '.', so it is swapped afterwards: 3.5 with one decimal becomes
    // "3,5" in a comma locale.
    if (point != '.') s.replace(QLatin1Char('.'), QLatin1Char(point));
    return s;
}

QString shortest(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan")
               : value < 0       ? QStringLiteral("-inf")
                                 : QStringLiteral("inf");
    // Fixed notation of the largest double is 309 digits.
    char text[400];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return QString::fromLatin1(text, r.ptr - text);
}

QString asciiDigits(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x80) continue;
        const int v = c.digitValue();
        // Only decimal digits are replaced; characters that have a digit value but another
        // category, such as superscript two, stay as they are.
        if (v >= 0 && v <= 9 && c.category() == QChar::Number_DecimalDigit)
            c = QLatin1Char(char('0' + v));
    }
    return text;
}

} // namespace NumberText
