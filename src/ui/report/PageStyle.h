#pragma once
// The look every printed report shares: page geometry in points (1/72 inch: a PDF is written at
// 72 dots per inch so that one unit is one point), its text colours and its font.
#include <QColor>
#include <QFont>
#include <QString>

namespace report {

constexpr double PointsPerInch = 72;
constexpr double MarginX = 42, MarginTop = 36, MarginBottom = 34;
constexpr double RowFactor = 1.5; // table row height / text size

inline const QColor TextColor{0x20, 0x20, 0x20};
inline const QColor MutedColor{0x60, 0x60, 0x60};
inline const QColor RuleColor{0xB0, 0xB0, 0xB0};
inline const QColor HeaderFill{0xEE, 0xF1, 0xF4};

inline QFont font(double points, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    // No ligatures: the document's text is copied and searched as it reads.
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace report
