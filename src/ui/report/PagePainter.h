#pragma once
// What every printed report composes its pages of: the page's frame (the margins and the
// footer's band), how a table's rows are spread over pages, and a painter of the page's parts
// (heading, texts, tables, charts, footer); a scratch page to measure on, and the PDF the pages
// go into. A report says what its pages hold; where things go and how they look is said here.
#include "ui/report/PageStyle.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <qcustomplot.h>
#include <vector>

class QIODevice;

namespace report {

// The space between the parts of a page.
constexpr double Gap = 8;
// What the footer keeps free above the bottom margin.
constexpr double FooterBand = 14;
// How far a chart reaches into each side margin: its axis labels line up with the text.
constexpr double ChartBleed = 4;

// A page in points and the part of it content takes: between the side margins, from the top
// margin down to the footer's band.
class PageFrame {
  public:
    explicit PageFrame(QPageSize::PageSizeId id);
    explicit PageFrame(QSizeF size) : m_size(size) {}

    QSizeF size() const { return m_size; }
    double left() const { return MarginX; }
    double width() const { return m_size.width() - 2 * MarginX; }
    double top() const { return MarginTop; }
    double bottom() const { return m_size.height() - MarginBottom - FooterBand; }

  private:
    QSizeF m_size;
};

// The rows of `rowHeight` that `height` holds under a header `headerRows` rows high; at least
// one, so that a table always moves on.
int rowsFitting(double height, double rowHeight, int headerRows);

// The rows [from, to) of a table that one page holds.
struct RowSpan {
    size_t from = 0, to = 0;
    size_t size() const { return to - from; }
};

// A table's rows spread over pages: `first` rows on its first page (0: it starts on the
// next one), `perPage` on each page after it.
struct RowPages {
    size_t first = 1, perPage = 1;

    // The pages `rows` rows take: at least one.
    int pages(size_t rows) const;
    // The rows on page `page` (from 0) of the table's; empty past its last row.
    RowSpan on(int page, size_t rows) const;
};

struct Column {
    double width; // share of the table's width
    Qt::Alignment align;
};

// A table under a shaded header row: its text size (a row is RowFactor times it), the blank
// each side of a cell's text, the header's height in rows (its words wrap when it has more
// than one), whether a cell is cut to its column and, followed by empty ones, spans them, and
// whether the rules under the rows are rounded to whole points (the data sets list's are).
struct TableStyle {
    double size = 8;
    double padding = 3;
    int headerRows = 1;
    bool fitCells = false;
    bool wholePointRules = false;
};

struct Table {
    std::vector<Column> columns;
    QStringList header;
    std::vector<QStringList> rows;
    std::vector<QColor> rowColors; // a row without one is in the text colour
    TableStyle style;

    double rowHeight() const { return style.size * RowFactor; }
};

// Paints the parts of one page on a painter whose unit is the point.
class PagePainter {
  public:
    PagePainter(QCPPainter& painter, const PageFrame& frame) : m_p(painter), m_frame(frame) {}

    QCPPainter& painter() { return m_p; }
    const PageFrame& frame() const { return m_frame; }

    // A white page.
    void blank();
    // The report's kind in a small line, its title under it; returns where they end.
    double heading(const QString& kind, const QString& title);
    // Draws `s` wrapped to the width `w` from (x, y); returns the height it took.
    double text(double x, double y, double w, const QString& s, const QFont& f,
                const QColor& c = TextColor, Qt::Alignment align = Qt::AlignLeft);
    // The same across the frame's width.
    double text(double y, const QString& s, const QFont& f, const QColor& c = TextColor,
                Qt::Alignment align = Qt::AlignLeft);
    // A table across the frame's width from `y`; returns its height.
    double table(double y, const Table& t);
    // Where a chart `height` high goes from `y`: the frame's width and ChartBleed each side,
    // in whole points.
    QRectF chartArea(double y, double height) const;
    // Draws the plot into `area` (whole points), as vectors.
    void plot(QCustomPlot& plot, const QRectF& area);
    // The footer: the program, when the report was made, and the page's number (from 0) of
    // the document's `total`.
    void footer(double made, int number, int total);

  private:
    void tableRow(double top, const Table& t, const QStringList& cells, const QFont& f);

    QCPPainter& m_p;
    PageFrame m_frame;
};

// A page painted on a sheet of one pixel at the page's resolution: what is painted on it
// measures what a page would take.
class ScratchPage {
  public:
    explicit ScratchPage(const PageFrame& frame);
    ScratchPage(const ScratchPage&) = delete;
    ScratchPage& operator=(const ScratchPage&) = delete;

    PagePainter& page() { return m_page; }

  private:
    QImage m_sheet;
    QCPPainter m_painter;
    PagePainter m_page;
};

// A PDF of pages in points without printer margins, its pages painted one after another.
class PdfPages {
  public:
    PdfPages(QIODevice& device, QPageSize::PageSizeId id, const QString& title);
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // Begins the next page (the first one with the painting); false when the writer failed.
    bool newPage();
    QCPPainter& painter() { return m_painter; }
    // Ends the document; false when it was not written whole.
    bool finish();

  private:
    QPdfWriter m_pdf;
    QCPPainter m_painter;
    int m_pages = 0;
};

} // namespace report
