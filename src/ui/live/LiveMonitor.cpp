#include "ui/live/LiveMonitor.h"

#include "core/DateTimeText.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "link/TransportFactory.h"
#include "ui/live/Upanel.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/Shell.h"

#include <QMdiSubWindow>
#include <QTimer>

namespace {
const QString OnConnection = QStringLiteral("On Connection");
const QString NoConnection = QStringLiteral("No Connection");
} // namespace

LiveMonitor::LiveMonitor(const AppContext& context, Shell& shell, QObject* parent)
    : QObject(parent), m_ctx(context), m_shell(shell), m_session(context.exchange, context.state) {}
LiveMonitor::~LiveMonitor() = default;

TfrmPanel* LiveMonitor::panel() const {
    return m_ctx.state.frontPanel;
}

void LiveMonitor::MainTimerTimer() {
    AppState& s = m_ctx.state;
    // The busy flag stays set until the sample is handed over: a recording that stops itself
    // on its last sample waits for this tick, as a stop clicked meanwhile would.
    const Exchange::TickScope busy(m_ctx.exchange);
    switch (m_session.tick()) {
    case LiveSession::Tick::Searching:
        // Not "no meter": the device is there but cannot be used (permissions, ...).
        if (const QString problem = transportProblem(m_ctx.exchange.transport());
            !problem.isEmpty())
            m_shell.setStatusText(0, problem);
        return;
    case LiveSession::Tick::WentOnline:
        GoOnline();
        return;
    case LiveSession::Tick::WentOffline:
        GoOffline();
        return;
    case LiveSession::Tick::Failed:
    case LiveSession::Tick::NotLive: // neither failure nor reading
        return;
    case LiveSession::Tick::Reading:
        break;
    }
    if (panel()) PaintPanel();
    if (s.Recording && m_session.takeDueSample(s.SampleRate) && !s.RealTimeGraph.isNull()) {
        const LiveReading& r = m_session.reading();
        emit sampleDue(DateTimeText::toDays(m_session.tickTime()), r.co2Ppm, r.humidity,
                       r.temperature);
        s.RealTimeUnsaved = true;
    }
}

void LiveMonitor::GoOnline() {
    AppState& s = m_ctx.state;
    m_shell.setStatusText(0, QString());
    m_shell.setStatusText(1, OnConnection);
    s.connected = true;
    m_shell.pollTimer().setInterval(500);
    if (TfrmPanel* p = panel()) p->lblNoConnection->hide();
    m_shell.setCommandEnabled(Shell::Command::DataLogger, true);
    emit connectionChanged(true);
}

void LiveMonitor::GoOffline() {
    emit connectionChanged(false);
    m_shell.setCommandEnabled(Shell::Command::DataLogger, false);
    m_shell.setStatusText(0, QString());
    m_shell.setStatusText(1, NoConnection);
    m_shell.pollTimer().setInterval(500);
    if (TfrmPanel* p = panel()) p->lblNoConnection->show();
    m_session.goOffline(); // the counts and flags cleared, the blinking stopped
}

void LiveMonitor::stopBlinking() {
    m_session.stopBlinking();
}

void LiveMonitor::PaintPanel() {
    if (TfrmPanel* p = panel()) p->PaintPanel(m_session.reading());
}

void LiveMonitor::MaxMinTimerTimer() {
    m_blinking = true;
    m_blinkPhase = !m_blinkPhase;
    if (TfrmPanel* p = panel()) {
        const LiveReading& r = m_session.reading();
        if (r.modeBlink && r.allModes) p->blinkModes(m_blinkPhase);
        if (r.memoryFull) p->blinkMemoryFull(m_blinkPhase);
    }
    m_blinking = false;
}

void LiveMonitor::createPanel() {
    if (panel()) return;
    auto* p = new TfrmPanel(m_ctx, m_shell, [this] { return m_blinking; });
    m_ctx.state.frontPanel = p;
    QMdiSubWindow* frame = m_shell.addChild(p);
    // No caption: the window is moved by dragging its picture.
    frame->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    frame->setWindowTitle(p->windowTitle());
    frame->resize(p->size());
    frame->move(0, 0);
    frame->show();
}

void LiveMonitor::ControlPanel1Click() {
    if (TfrmPanel* p = panel()) {
        // A panel out of sight comes back. One already in view is closed: it has no caption
        // and so no close box, and this check mark is the mouse's way to take it away.
        QMdiSubWindow* f = p->frame();
        if (f && (f->isMinimized() || f->isMaximized() || !f->isVisible()))
            f->showNormal();
        else if (f)
            f->close();
    } else {
        createPanel();
        if (TfrmPanel* created = panel(); created && m_ctx.state.connected)
            created->lblNoConnection->hide();
    }
    // The item is checkable; it shows whether the panel is open.
    m_shell.setViewChecked(Shell::View::ControlPanel, panel() != nullptr);
}
