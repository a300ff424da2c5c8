/*
 * Drawing helpers for report pages: wrapped text measured as it is drawn, images given the page's
 * point resolution for measuring, a QCustomPlot painted onto the page as vectors, and a horizontal
 * level line with its label added as plot items.
 */
#include "ui/report/PageDrawing.h"

#include "ui/report/PageStyle.h"

#include <QPainter>
#include <cmath>
#include <qcustomplot.h>

namespace report {

double pageText(QPainter& p, double x, double y, double w, const QString& s, const QFont& f,
                const QColor& c, Qt::Alignment align) {
    p.setFont(f);
    p.setPen(c);
    // The 1000-point height only leaves room for a long wrapped paragraph; the height returned is
    // what the text actually used, so callers can add it to y.
    const QRectF r(x, y, w, 1000);
    const int flags = int(align | Qt::AlignTop | Qt::TextWordWrap);
    const QRectF used = p.boundingRect(r, flags, s);
    p.drawText(r, flags, s);
    return used.height();
}

void setPageResolution(QImage& image) {
    // Dots an inch converted to dots a meter; for example 72 gives 72 / 0.0254, about 2834.6,
    // rounded to 2835.
    const int dotsPerMeter = int(std::lround(PointsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

QImage measuringSheet() {
    QImage sheet(1, 1, QImage::Format_RGB32);
    setPageResolution(sheet);
    return sheet;
}

void paintPlot(QCPPainter& p, QCustomPlot& plot, QPointF at, int width, int height) {
    p.save();
    p.translate(at);
    // These modes keep lines as scalable paths at their point widths and draw straight to the page
    // without cached pixmaps.
    p.setMode(QCPPainter::pmVectorized);
    p.setMode(QCPPainter::pmNoCaching);
    p.setMode(QCPPainter::pmNonCosmetic);
    plot.toPainter(&p, width, height);
    p.restore();
}

void addLevelLine(QCustomPlot& plot, QCPAxisRect* rect, const LevelLine& level) {
    QCPAxis* xAxis = rect->axis(QCPAxis::atBottom);
    QCPAxis* yAxis = rect->axis(QCPAxis::atLeft);
    auto* line = new QCPItemStraightLine(&plot);
    if (!level.layer.isEmpty()) line->setLayer(level.layer);
    line->setClipAxisRect(rect);
    for (QCPItemPosition* pos : {line->point1, line->point2})
        pos->setAxes(xAxis, yAxis);
    line->point1->setCoords(level.from, level.level);
    line->point2->setCoords(level.to, level.level);
    line->setPen(level.pen);
    auto* label = new QCPItemText(&plot);
    label->setClipAxisRect(rect);
    label->position->setAxes(xAxis, yAxis);
    label->position->setCoords(level.labelAt, level.level);
    // The label's right edge sits at labelAt; aligning its top to the level puts it under the
    // line, aligning its bottom puts it above.
    label->setPositionAlignment(Qt::AlignRight | (level.below ? Qt::AlignTop : Qt::AlignBottom));
    label->setPadding(QMargins(2, 0, 3, 1));
    label->setFont(font(6.5));
    label->setColor(level.pen.color());
    label->setText(level.label);
}

} // namespace report
