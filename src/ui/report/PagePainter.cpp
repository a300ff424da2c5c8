/*
 * Lays out report pages in points. PageFrame holds the page size, RowPages spreads a table's rows
 * over pages with its own count for the first page, and PagePainter draws headings, text, tables,
 * plots and footers inside the frame. ScratchPage runs the same painter on a one-pixel measuring
 * sheet, and PdfPages begins its painter on the first newPage call and ends it in finish.
 */
#include "ui/report/PagePainter.h"

#include "ui/report/PageDrawing.h"

#include "Version.h"
#include "core/DateTimeText.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <algorithm>

namespace report {

PageFrame::PageFrame(QPageSize::PageSizeId id) : m_size(QPageSize(id).size(QPageSize::Point)) {}

int rowsFitting(double height, double rowHeight, int headerRows) {
    // At least one row a page; for example 100 points at 12 a row with one header row gives 8 - 1
    // = 7.
    return std::max(1, int(height / rowHeight) - headerRows);
}

int RowPages::pages(size_t rows) const {
    if (rows <= first) return 1;
    const size_t per = std::max<size_t>(perPage, 1);
    // Rows after the first page are divided rounding up: first 10, perPage 20 and 45 rows give 1 +
    // (35 + 19) / 20 = 3 pages. A perPage of 0 is taken as 1 here.
    return 1 + int((rows - first + per - 1) / per);
}

RowSpan RowPages::on(int page, size_t rows) const {
    const size_t from = page == 0 ? 0 : first + size_t(page - 1) * perPage;
    const size_t count = page == 0 ? first : perPage;
    // A page past the last row gets an empty span at the end.
    if (from >= rows) return {rows, rows};
    return {from, std::min(rows, from + count)};
}

void PagePainter::blank() {
    m_p.fillRect(QRectF(QPointF(0, 0), m_frame.size()), Qt::white);
}

double PagePainter::heading(const QString& kind, const QString& title) {
    double y = m_frame.top();
    y += text(y, kind, font(8.5), MutedColor);
    // The title has 2 points of space above it and 8 below; the y returned is where the body
    // starts.
    y += text(m_frame.left(), y + 2, m_frame.width(), title, font(17, true)) + 8;
    return y;
}

double PagePainter::text(double x, double y, double w, const QString& s, const QFont& f,
                         const QColor& c, Qt::Alignment align) {
    return pageText(m_p, x, y, w, s, f, c, align);
}

double PagePainter::text(double y, const QString& s, const QFont& f, const QColor& c,
                         Qt::Alignment align) {
    return pageText(m_p, m_frame.left(), y, m_frame.width(), s, f, c, align);
}

// A row of cells from `top`: each in its column or, cut to fit, across the empty ones after it.
void PagePainter::tableRow(double top, const Table& t, const QStringList& cells, const QFont& f) {
    const std::vector<Column>& columns = t.columns;
    const double w = m_frame.width(), h = t.rowHeight(), pad = t.style.padding;
    double x = m_frame.left();
    m_p.setFont(f);
    for (size_t k = 0; k < columns.size() && int(k) < cells.size(); ++k) {
        double cw = columns[k].width * w;
        Qt::Alignment align = columns[k].align;
        QString s = cells[int(k)];
        if (t.style.fitCells) {
            // Empty cells that follow lend their columns to this one, which is then centred across
            // them and elided to fit; k then skips the borrowed columns.
            size_t next = k + 1;
            for (; next < columns.size() && int(next) < cells.size() && cells[int(next)].isEmpty();
                 ++next) {
                cw += columns[next].width * w;
                align = Qt::AlignHCenter;
            }
            s = QFontMetricsF(f, m_p.device()).elidedText(s, Qt::ElideRight, cw - 2 * pad);
            k = next - 1;
        }
        m_p.drawText(QRectF(x + pad, top, cw - 2 * pad, h), int(align | Qt::AlignVCenter), s);
        x += cw;
    }
}

double PagePainter::table(double y, const Table& t) {
    const double left = m_frame.left(), w = m_frame.width(), h = t.rowHeight();
    const double headerHeight = h * t.style.headerRows;
    m_p.fillRect(QRectF(left, y, w, headerHeight), HeaderFill);
    m_p.setFont(font(t.style.size, true));
    m_p.setPen(TextColor);
    // Only a header of more than one row wraps inside its cell.
    const int wrap = t.style.headerRows > 1 ? int(Qt::TextWordWrap) : 0;
    double x = left;
    for (size_t k = 0; k < t.columns.size() && int(k) < t.header.size(); ++k) {
        const double cw = t.columns[k].width * w;
        m_p.drawText(QRectF(x + t.style.padding, y, cw - 2 * t.style.padding, headerHeight),
                     int(t.columns[k].align | Qt::AlignVCenter) | wrap, t.header[int(k)]);
        x += cw;
    }
    double top = y + headerHeight;
    const QFont plain = font(t.style.size);
    // The rules where the rows end, drawn by QPainter itself: the chart component's painter
    // would round them to whole points while it is not drawing vectors.
    QPainter& exact = m_p;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        m_p.setPen(r < t.rowColors.size() ? t.rowColors[r] : TextColor);
        tableRow(top, t, t.rows[r], plain);
        top += h;
        m_p.setPen(QPen(RuleColor, 0.4));
        const QLineF rule(left, top, left + w, top);
        // With wholePointRules the rule is snapped to whole coordinates through QLine; otherwise
        // its fractional position is kept.
        if (t.style.wholePointRules)
            exact.drawLine(rule.toLine());
        else
            exact.drawLine(rule);
    }
    return top - y;
}

QRectF PagePainter::chartArea(double y, double height) const {
    // The chart runs ChartBleed past both margins; width and height are cut to whole points, as
    // paintPlot takes integers.
    return QRectF(m_frame.left() - ChartBleed, y, int(m_frame.width() + 2 * ChartBleed),
                  int(height));
}

void PagePainter::plot(QCustomPlot& plot, const QRectF& area) {
    paintPlot(m_p, plot, area.topLeft(), int(area.width()), int(area.height()));
}

void PagePainter::footer(double made, int number, int total) {
    // The footer text starts 10 points into the bottom margin, under a 0.5-point rule 3 points
    // above it.
    const double y = m_frame.size().height() - MarginBottom + 10;
    m_p.setPen(QPen(RuleColor, 0.5));
    m_p.drawLine(QPointF(m_frame.left(), y - 3), QPointF(m_frame.size().width() - MarginX, y - 3));
    text(y,
         QStringLiteral("Q7320 %1 (CARBON DIOXIDE METER Software), report made %2")
             .arg(QLatin1String(Q7320_VERSION_TEXT), DateTimeText::dateTime(made)),
         font(7), MutedColor);
    // number counts from zero, so the first page reads "Page 1".
    text(y, QStringLiteral("Page %1 of %2").arg(number + 1).arg(total), font(7), MutedColor,
         Qt::AlignRight);
}

ScratchPage::ScratchPage(const PageFrame& frame)
    : m_sheet(measuringSheet()), m_painter(&m_sheet), m_page(m_painter, frame) {}

PdfPages::PdfPages(QIODevice& device, QPageSize::PageSizeId id, const QString& title)
    : m_pdf(&device) {
    m_pdf.setResolution(int(PointsPerInch));
    m_pdf.setPageLayout(QPageLayout(QPageSize(id), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    m_pdf.setCreator(QStringLiteral("Q7320 %1").arg(QLatin1String(Q7320_VERSION_TEXT)));
    m_pdf.setTitle(title);
}

bool PdfPages::newPage() {
    // Beginning the painter opens the first page; each later page asks the writer for a new one.
    // The count rises even when begin fails.
    if (m_pages++ == 0) return m_painter.begin(&m_pdf);
    return m_pdf.newPage();
}

bool PdfPages::finish() {
    // Without any page the painter is inactive and this returns false.
    return m_painter.isActive() && m_painter.end();
}

} // namespace report
