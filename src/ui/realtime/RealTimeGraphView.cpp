/*
 * Adapts one TfrmGraph window to the RealTimeView calls the recorder makes, forwarding chart work
 * to PESGraph1 and its model and box texts to the window's line edits. Every method first checks
 * the QPointer, which goes null once the window is deleted. After that, setters do nothing and
 * getters return a neutral value: 0, -1, an empty span, an empty string or nullptr. isOpen also
 * reads the shared AppState, so a window its close handler has let go of no longer counts as open.
 */
#include "ui/realtime/RealTimeGraphView.h"

#include "core/NullValue.h"
#include "ui/graph/Ugraph.h"
#include "ui/shell/AppState.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QToolButton>
#include <qcustomplot.h>

RealTimeGraphView::RealTimeGraphView(const AppState& state, TfrmGraph& graph)
    : m_state(state), m_graph(&graph), m_identity(&graph) {}

// The window stays the real-time window until its close handler lets go of it.
bool RealTimeGraphView::isOpen() const {
    // False as soon as the window is deleted, even if the state still holds its address.
    return m_graph && m_state.RealTimeGraph == m_graph.data();
}

QWidget* RealTimeGraphView::window() {
    return m_graph;
}

void RealTimeGraphView::showNormal() {
    if (!m_graph) return;
    // A window inside the MDI area is restored through its QMdiSubWindow frame. A window with no
    // such parent is restored itself.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(m_graph->parentWidget()))
        frame->showNormal();
    else
        m_graph->showNormal();
}

int RealTimeGraphView::points() const {
    // A deleted window reports 0 points.
    return m_graph ? m_graph->PESGraph1->model().points() : 0;
}

void RealTimeGraphView::setPoints(int points) {
    if (m_graph) m_graph->PESGraph1->model().setPoints(points);
}

void RealTimeGraphView::rearm() {
    if (!m_graph) return;
    // Subset -1: every cell of every subset.
    m_graph->PESGraph1->model().setXData(-1, 0, 0);
    // X cells are reset to 0 and Y cells to the chart's null value, so nothing from an earlier
    // recording stays plotted.
    m_graph->PESGraph1->model().setYData(-1, 0, chart::NullValue);
}

void RealTimeGraphView::setSample(int point, double x, float ppm, float rh, float temp) {
    if (m_graph) m_graph->PESGraph1->model().setSample(point, x, ppm, rh, temp);
}

std::span<const float> RealTimeGraphView::yValues(int subset) const {
    if (!m_graph) return {};
    return m_graph->PESGraph1->model().subsetY(subset);
}

double RealTimeGraphView::manualMaxX() const {
    return m_graph ? m_graph->PESGraph1->manualMaxX() : 0.0;
}

void RealTimeGraphView::setManualRangeX(double minX, double maxX) {
    if (!m_graph) return;
    // Switches manual X scaling on and sets both ends; setManualMaxX moves only the right end.
    m_graph->PESGraph1->setManualScaleX(true);
    m_graph->PESGraph1->setManualMinX(minX);
    m_graph->PESGraph1->setManualMaxX(maxX);
}

void RealTimeGraphView::setManualMaxX(double maxX) {
    if (m_graph) m_graph->PESGraph1->setManualMaxX(maxX);
}

void RealTimeGraphView::setLineGapThreshold(double v) {
    if (m_graph) m_graph->PESGraph1->setLineGapThreshold(v);
}

void RealTimeGraphView::hideMaxMinTable() {
    if (m_graph) m_graph->PESGraph1->setShowTable(false);
}

void RealTimeGraphView::undoZoom() {
    if (!m_graph) return;
    m_graph->PESGraph1->undoZoom();
    // The button is disabled because the zoom it would undo has just been undone.
    m_graph->UndoZoom->setEnabled(false);
}

void RealTimeGraphView::redraw() {
    if (!m_graph) return;
    // Bring the plot up to date with the cells written (new points are appended to the plot's
    // data, nothing is re-set), then let the event loop paint once, however many samples came.
    m_graph->PESGraph1->resetImage();
    m_graph->PESGraph1->plot()->replot(QCustomPlot::rpQueuedReplot);
}

void RealTimeGraphView::focusChart() {
    if (m_graph) m_graph->PESGraph1->setFocus();
}

void RealTimeGraphView::clearGraph() {
    if (m_graph) m_graph->ClearGraph();
}

// Maps each Box value to its line edit. It gives nullptr when the window is gone or for a value
// the switch does not list, so setBox then does nothing and box returns an empty string.
QLineEdit* RealTimeGraphView::boxEdit(Box box) const {
    if (!m_graph) return nullptr;
    switch (box) {
    case ppmMax:
        return m_graph->txtppmMax;
    case ppmMin:
        return m_graph->txtppmMin;
    case ppmAvg:
        return m_graph->txtppmAvg;
    case RHMax:
        return m_graph->txtRHMax;
    case RHMin:
        return m_graph->txtRHMin;
    case RHAvg:
        return m_graph->txtRHAvg;
    case T1Max:
        return m_graph->txtT1Max;
    case T1Min:
        return m_graph->txtT1Min;
    case T1Avg:
        return m_graph->txtT1Avg;
    case StartTime:
        return m_graph->txtStartTime;
    case DataNo:
        return m_graph->txtDataNo;
    }
    return nullptr;
}

void RealTimeGraphView::setBox(Box box, const QString& text) {
    if (QLineEdit* e = boxEdit(box)) e->setText(text);
}

QString RealTimeGraphView::box(Box box) const {
    const QLineEdit* e = boxEdit(box);
    return e ? e->text() : QString();
}

int RealTimeGraphView::minutesIndex() const {
    // Returns -1 when the window is gone, the same value QComboBox gives for no current item;
    // listsRate turns a negative index into rate 0.
    return m_graph ? m_graph->ComboBox1->currentIndex() : -1;
}

int RealTimeGraphView::secondsIndex() const {
    return m_graph ? m_graph->ComboBox2->currentIndex() : -1;
}

void RealTimeGraphView::setRateLists(int minutesIndex, int secondsIndex) {
    if (!m_graph) return;
    // Set from code: the window's change handler answers only the user's picks.
    m_graph->ComboBox1->setCurrentIndex(minutesIndex);
    m_graph->ComboBox2->setCurrentIndex(secondsIndex);
}

void RealTimeGraphView::setClearEnabled(bool enabled) {
    if (m_graph) m_graph->tbntClr->setEnabled(enabled);
}
