/*
 * Prepares a chart of three quantities. A template file sets the look when one can be read;
 * otherwise a built-in look is used. Next come the model's cell reset, an optional manual time
 * range and a two-axis layout. layOutAxes and the annotation hot-spot setting run after the
 * template, so the template can never override the axis split or the Y ranges. chartDataSet sends
 * one stored data set through the same steps, then loads its times and values and drops any zoom.
 */
#include "ui/graph/ChartSetup.h"

#include "core/DateTimeText.h"
#include "core/NullValue.h"
#include "ui/graph/chart/Chart.h"

#include <QFileInfo>

using chart::Chart;

namespace {

// The program's own look of a chart, for when there is no template: annotations, colours,
// labels, zoom, and the CO2 axis.
void applyDefaultLook(Chart& c, float ppmMin, float ppmMax) {
    c.setShowLineAnnotations(true);
    c.setLineAnnotationHotSpots(true);
    c.setLineAnnotationTextSize(80);
    c.setLineAnnotationTextSize(100);
    c.setLineAnnotationColor(0, QColor::fromRgba(chart::fromBgr(0xFF0000)));
    c.setLineAnnotationColor(1, QColor::fromRgba(chart::fromBgr(0x0000FF)));
    c.setShowGraphAnnotations(true);
    c.setGraphAnnotationTextSize(100);
    c.setGridStyle(chart::GridStyle::Dot);
    c.setMainTitle(QString());
    c.setSubTitle(QStringLiteral(" "));
    c.setSubsetLabel(0, QStringLiteral("ppm"));
    c.setSubsetLabel(1, QStringLiteral("RH"));
    c.setSubsetLabel(2, QStringLiteral("Temp."));
    c.setDateTimeX(true);
    c.setXAxisLabel(QStringLiteral("Time"));
    c.setAllowZoom(true, true);
    c.setScrollingZoom(true);
    c.setGraphForeColor(QColor::fromRgba(chart::fromBgr(0x008000)));
    c.setGraphBackColor(QColor::fromRgba(chart::fromBgr(0x000000)));
    c.setDeskColor(QColor::fromRgba(chart::fromBgr(0xC0C0C0)));
    c.setTextColor(QColor::fromRgba(chart::fromBgr(0x000000)));
    c.setSubsetColor(0, QColor::fromRgba(chart::fromBgr(0x00FFFF)));
    c.setSubsetColor(1, QColor::fromRgba(chart::fromBgr(0xFF0000)));
    c.setSubsetColor(2, QColor::fromRgba(chart::fromBgr(0x0000FF)));
    c.setAllowAxisPage(false);
    c.setPointer(Qt::ArrowCursor);
    c.setWorkingAxis(0);
    c.setYAxisLabel(QString());
    // Axis 0's range is set here for the single-axis look. layOutAxes sets it again once the axes
    // are split.
    c.setManualScaleY(true);
    c.setManualMinY(ppmMin);
    c.setManualMaxY(ppmMax);
}

// The quantities' labels and the two axes: CO2 above, %RH and temperature below.
void layOutAxes(Chart& c, float ppmMin, float ppmMax, float rhMin, float rhMax) {
    c.setSubsetLabel(0, QStringLiteral("ppm"));
    c.setSubsetLabel(1, QStringLiteral("%RH"));
    c.setSubsetLabel(2, QStringLiteral("Temp."));
    c.setWorkingAxis(0);
    // The -1 call plus a proportion of 1.0 first puts everything on one axis. The later calls then
    // give axis 0 one subset (ppm) and axis 1 two subsets (%RH and Temp.), each taking half the
    // height.
    c.setMultiAxesSubsets(-1, 0);
    c.setMultiAxesProportions(0, 1.0);
    c.setYAxisLabel(QString());
    c.setMultiAxesSeparators(true);
    c.setMultiAxesSubsets(0, 1);
    c.setMultiAxesSubsets(1, 2);
    c.setMultiAxesProportions(0, 0.5);
    c.setMultiAxesProportions(1, 0.5);
    c.setWorkingAxis(0);
    c.setYAxisLabel(QString());
    c.setManualScaleY(true);
    c.setManualMinY(ppmMin);
    c.setManualMaxY(ppmMax);
    // Axis 1's single range serves both %RH and temperature.
    c.setWorkingAxis(1);
    c.setYAxisLabel(QString());
    c.setManualScaleY(true);
    c.setManualMinY(rhMin);
    c.setManualMaxY(rhMax);
    // Axis 0 is left as the working axis for later calls.
    c.setWorkingAxis(0);
}

} // namespace

void configureChart(Chart& c, const ChartTemplate& look, int subsets, int points, double xMin,
                    double xMax, float ppmMin, float ppmMax, float rhMin, float rhMax) {
    bool fromTemplate = false;
    // A template is tried only when a reader is given and the file exists. A failed read counts as
    // no template, and the built-in look is then applied over whatever the read left behind.
    if (look.read && QFileInfo::exists(look.path)) fromTemplate = look.read(c, look.path);

    // The cells are cleared to X 0 and the null Y value before any data arrives, so a reused chart
    // keeps none of its old points.
    c.model().setNullValue(chart::NullValue);
    c.model().setSubsets(subsets);
    c.model().setPoints(points);
    for (int k = 0; k < subsets; ++k) {
        c.model().setXData(-1, k, 0);
        c.model().setYData(-1, k, chart::NullValue);
    }
    c.setDataLabels(false);

    // An xMin of 0 means no range was given. The time axis then stays automatic and xMax is
    // ignored.
    if (xMin != 0) {
        c.setManualScaleX(true);
        c.setManualMinX(xMin);
        c.setManualMaxX(xMax);
    }

    // layOutAxes runs even after a template, so the given ranges always replace the template's Y
    // scales.
    if (!fromTemplate) applyDefaultLook(c, ppmMin, ppmMax);
    layOutAxes(c, ppmMin, ppmMax, rhMin, rhMax);
    c.setGraphAnnotationHotSpots(true);
    c.redraw();
}

void configureChart(Chart& chart, const ChartTemplate& look, int points, double xMin, double xMax) {
    configureChart(chart, look, 3, points, xMin, xMax, 0, 10000, -50, 100);
}

bool chartDataSet(Chart& chart, const ChartTemplate& look, const DataSetStore& store, int n) {
    if (!store.complete(n)) return false;
    const int count = store.sampleCount[size_t(n)];

    const double start = store.startTime[size_t(n)];
    // A lone sample gets a time axis centred on it (the chart widens an axis of one instant);
    // at the left edge its dot would be cut in half.
    const double end =
        count == 1 ? start
                   : start + count * (store.interval[size_t(n)] / DateTimeText::SecondsPerDay);
    // The sample count becomes the point count, so each cell holds one sample.
    configureChart(chart, look, count, start, end);
    chart.model().setAllXData(store.timesOf(n));
    chart.model().setAllYData(store.valuesOf(n));
    // Clears any zoom left over from the data set shown before.
    chart.undoZoom();
    return true;
}
