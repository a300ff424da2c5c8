#include "ui/report/VentilationSection.h"

#include "analysis/VentilationTexts.h"

#include <QPainter>
#include <algorithm>
#include <array>

namespace report {

namespace {
const QColor TextColor(0x20, 0x20, 0x20);
const QColor MutedColor(0x60, 0x60, 0x60);
const QColor RuleColor(0xB0, 0xB0, 0xB0);
const QColor HeaderFill(0xEE, 0xF1, 0xF4);
const QColor RejectedColor(0x90, 0x40, 0x20);

QFont font(double points, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setStyleStrategy(QFont::PreferNoShaping); // the text is copied and searched as it reads
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

double text(QPainter& p, double x, double y, double w, const QString& s, const QFont& f,
            const QColor& c = TextColor) {
    p.setFont(f);
    p.setPen(c);
    const QRectF r(x, y, w, 1000);
    const int flags = int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    const QRectF used = p.boundingRect(r, flags, s);
    p.drawText(r, flags, s);
    return used.height();
}
} // namespace

// The method in three lines, with the options in force.
static QString shortMethodText(const analysis::VentilationOptions& o) {
    return QStringLiteral(
               "Method: the decay of the occupants' own CO2 as a tracer gas (ASTM E741, ASTM "
               "D6245); \u03BB is minus the slope of the least-squares line of ln(C - outdoor) "
               "over time, with its 95 % interval from the slope's standard error and "
               "Student's t. A decay falls from %1 ppm or more above outdoor, is fitted from where "
               "the room empties, holds %2 readings or more and ends below %3 ppm above it or "
               "where the CO2 rises; one with R\u00B2 "
               "below 0.95 is rejected. Rebreathed fraction after Rudnick & Milton (2003).")
        .arg(o.minStartExcessPpm, 0, 'f', 0)
        .arg(std::max(o.minSamples, 3))
        .arg(o.endExcessPpm, 0, 'f', 0);
}

double paintVentilationSection(QPainter& p, double x, double y, double width,
                               const analysis::VentilationResult& r) {
    using namespace analysis;
    const double top = y;
    y += text(p, x, y, width, QStringLiteral("Ventilation"), font(11, true)) + 4;

    if (!r.decays.empty()) {
        // The decays' rows, as the command line and the graph window give them.
        struct Column {
            int cell;
            double share;
            bool left;
        };
        const std::array<Column, 10> columns{{{ColNumber, 0.03, false},
                                              {ColStart, 0.17, true},
                                              {ColEnd, 0.17, true},
                                              {ColPoints, 0.065, false},
                                              {ColC0, 0.08, false},
                                              {ColLambda, 0.07, false},
                                              {ColInterval, 0.09, false},
                                              {ColR2, 0.07, false},
                                              {ColFlow, 0.08, false},
                                              {ColResult, 0.175, true}}};
        constexpr double Size = 7, Row = Size * 1.5;
        const QStringList headers = decayHeaders();
        const auto row = [&](double at, const QStringList& cells, const QFont& f,
                             const QColor& color) {
            double cx = x;
            p.setFont(f);
            p.setPen(color);
            for (const Column& c : columns) {
                const double cw = c.share * width;
                p.drawText(QRectF(cx + 2, at, cw - 4, Row),
                           int((c.left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter),
                           cells.value(c.cell));
                cx += cw;
            }
        };
        p.fillRect(QRectF(x, y, width, Row), HeaderFill);
        row(y, headers, font(Size, true), TextColor);
        y += Row;
        const size_t shown = std::min(r.decays.size(), size_t(MaxListedDecays));
        for (size_t k = 0; k < shown; ++k) {
            QStringList cells = decayCells(r, k);
            // The R^2 has its own column: the verdict alone fits this one.
            const Rejection why = r.decays[k].rejection;
            cells[ColResult] = why == Rejection::None ? QStringLiteral("accepted")
                               : why == Rejection::LowR2
                                   ? QStringLiteral("rejected, R\u00B2 < 0.95")
                                   : QStringLiteral("rejected, no fall");
            row(y, cells, font(Size), why == Rejection::None ? TextColor : RejectedColor);
            y += Row;
            p.setPen(QPen(RuleColor, 0.4));
            p.drawLine(QPointF(x, y), QPointF(x + width, y));
        }
        if (r.decays.size() > shown)
            y += text(p, x, y + 1, width,
                      QStringLiteral("and %1 more decays (q7320 ventilation lists them all)")
                          .arg(r.decays.size() - shown),
                      font(Size), MutedColor) +
                 1;
        y += 4;
    }
    for (const QString& line : summaryLines(r))
        y += text(p, x, y, width, line, font(8)) + 1;
    y += 2;
    y += text(p, x, y, width, shortMethodText(r.options), font(6.5), MutedColor);
    return y - top;
}

} // namespace report
