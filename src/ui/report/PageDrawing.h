#pragma once
// The drawing steps under the page painter (PagePainter.h): a wrapped text, a sheet to measure
// on, a plot laid on the page as vectors; and a CO2 level drawn across a plot with its label.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QString>

class QPainter;
class QCPPainter;
class QCustomPlot;
class QCPAxisRect;

namespace report {

// Draws `s` wrapped to the width `w` from (x, y); returns the height it took.
double pageText(QPainter& p, double x, double y, double w, const QString& s, const QFont& f,
                const QColor& c, Qt::Alignment align = Qt::AlignLeft);

// Gives the image the page's resolution (a point a dot), so that fonts are sized as on a page.
void setPageResolution(QImage& image);

// A blank sheet of one pixel at the page's resolution: a painter on it measures what a page
// would hold.
QImage measuringSheet();

// Draws the plot, `width` x `height` points, with its top left corner at `at`.
void paintPlot(QCPPainter& p, QCustomPlot& plot, QPointF at, int width, int height);

// A level across [from, to] of the rect's bottom and left axes, its label ("1000 ppm") at
// `labelAt` on the right, above the line or, with `below`, under it.
struct LevelLine {
    double from = 0, to = 0, level = 0, labelAt = 0;
    QPen pen;
    QString label;
    bool below = false;
    QString layer; // empty: the plot's current layer
};
void addLevelLine(QCustomPlot& plot, QCPAxisRect* rect, const LevelLine& line);

} // namespace report
