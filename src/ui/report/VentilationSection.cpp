/*
 * Paints the ventilation section of a report page: a heading, a table of the CO2 decays with
 * rejected rows in their own colour and a count of any left out, the analysis's summary lines, and
 * a short method note built from the options in force. Each painter call returns the height it
 * used, and the section adds these to `y`, so its return value is the height from where it began.
 */
#include "ui/report/VentilationSection.h"

#include "analysis/VentilationTexts.h"
#include "ui/report/PagePainter.h"

#include <algorithm>
#include <array>

namespace report {

namespace {
// Colour of the rows of rejected decays; accepted rows use TextColor.
const QColor RejectedColor(0x90, 0x40, 0x20);

// The method in three lines, with the options in force.
QString shortMethodText(const analysis::VentilationOptions& o) {
    // The options fill the three placeholders in order, without decimals; the sample count shows
    // as at least 3, so a minSamples of 2 reads 3.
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

// The decays' rows, as the command line and the graph window give them, up to
// MaxListedDecays; the rejected ones in their own colour.
Table decaysTable(const analysis::VentilationResult& r) {
    using namespace analysis;
    // Pairs the index of a cell in the full row from decayCells with the layout of the column it
    // is printed in.
    struct Cell {
        int cell;
        Column column;
    };
    const Qt::Alignment left = Qt::AlignLeft, right = Qt::AlignRight;
    // The ten widths add up to 1.0 (0.03 + 0.17 + 0.17 + ... + 0.175), and their order here is the
    // order of the printed columns.
    const std::array<Cell, 10> cells{{{ColNumber, {0.03, right}},
                                      {ColStart, {0.17, left}},
                                      {ColEnd, {0.17, left}},
                                      {ColPoints, {0.065, right}},
                                      {ColC0, {0.08, right}},
                                      {ColLambda, {0.07, right}},
                                      {ColInterval, {0.09, right}},
                                      {ColR2, {0.07, right}},
                                      {ColFlow, {0.08, right}},
                                      {ColResult, {0.175, left}}}};
    // Picks the cells named in `cells`, in that order, from a full header or row; an index past
    // its end gives an empty string.
    const auto inColumns = [&](const QStringList& all) {
        QStringList shown;
        for (const Cell& c : cells)
            shown << all.value(c.cell);
        return shown;
    };
    Table t;
    t.style.size = 7;
    t.style.padding = 2;
    for (const Cell& c : cells)
        t.columns.push_back(c.column);
    t.header = inColumns(decayHeaders());
    // At most MaxListedDecays rows: with 9 decays, 6 rows are printed and the note below counts 3
    // more.
    const size_t shown = std::min(r.decays.size(), size_t(MaxListedDecays));
    for (size_t k = 0; k < shown; ++k) {
        QStringList all = decayCells(r, k);
        // The R^2 has its own column: the verdict alone fits this one.
        const Rejection why = r.decays[k].rejection;
        all[ColResult] = why == Rejection::None    ? QStringLiteral("accepted")
                         : why == Rejection::LowR2 ? QStringLiteral("rejected, R\u00B2 < 0.95")
                                                   : QStringLiteral("rejected, no fall");
        t.rows.push_back(inColumns(all));
        // rowColors runs in step with rows, one colour per row.
        t.rowColors.push_back(why == Rejection::None ? TextColor : RejectedColor);
    }
    return t;
}
} // namespace

double paintVentilationSection(PagePainter& page, double y, const analysis::VentilationResult& r) {
    const double top = y;
    y += page.text(y, QStringLiteral("Ventilation"), font(11, true)) + 4;
    if (!r.decays.empty()) {
        const Table decays = decaysTable(r);
        y += page.table(y, decays);
        // The printed row count, not the constant, gives how many are left out.
        if (r.decays.size() > decays.rows.size())
            y += page.text(page.frame().left(), y + 1, page.frame().width(),
                           QStringLiteral("and %1 more decays (q7320 ventilation lists them all)")
                               .arg(r.decays.size() - decays.rows.size()),
                           font(decays.style.size), MutedColor) +
                 1;
        y += 4;
    }
    for (const QString& line : analysis::summaryLines(r))
        y += page.text(y, line, font(8)) + 1;
    y += 2;
    // The method note comes last, in the smallest font.
    y += page.text(y, shortMethodText(r.options), font(6.5), MutedColor);
    // Height of everything painted since `top`.
    return y - top;
}

} // namespace report
