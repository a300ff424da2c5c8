#include "live/LiveMonitor.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/DateTimeText.h"
#include "app/Shell.h"
#include "link/Clock.h"
#include "link/Exchange.h"
#include "link/Transport.h"
#include "link/TransportFactory.h"
#include "live/MeterIdentity.h"
#include "live/Upanel.h"

#include <QMdiSubWindow>
#include <QTimer>

namespace {

const QString OnConnection = QStringLiteral("On Connection");
const QString NoConnection = QStringLiteral("No Connection");

// Keeps the busy flag set for the tick's whole run, however it ends.
struct TickScope {
    Exchange& ex;
    explicit TickScope(Exchange& e) : ex(e) { ex.beginTick(); }
    ~TickScope() { ex.endTick(); }
};

} // namespace

LiveMonitor::LiveMonitor(const AppContext& context, Shell& shell, QObject* parent)
    : QObject(parent), m_ctx(context), m_shell(shell) {}
LiveMonitor::~LiveMonitor() = default;

TfrmPanel* LiveMonitor::panel() const {
    return m_ctx.state.frontPanel;
}

void LiveMonitor::MainTimerTimer() {
    AppState& s = m_ctx.state;
    Exchange& ex = m_ctx.exchange;
    TickScope tick(ex);

    const QDateTime now = m_ctx.clock.now();
    const int second = now.time().second();
    if (second != s.lastSecond) {
        ++s.secondsCounter;
        s.lastSecond = static_cast<int16_t>(second);
    }

    if (!s.connected) {
        if (identifyMeter(ex)) {
            s.connected = true;
            s.linkOpen = true;
            ex.delay(200); // a tick arriving here runs nested and already reads live
        }
        if (s.connected) {
            GoOnline();
        } else if (const QString problem = transportProblem(ex.transport()); !problem.isEmpty()) {
            // Not "no meter": the device is there but cannot be used (permissions, ...).
            m_shell.setStatusText(0, problem);
        }
        return;
    }

    if (!ex.liveRead(s.linkOpen)) {
        if (++s.pollFailures >= AppState::pollFailureLimit) GoOffline();
        return;
    }
    s.pollFailures = 0;
    if (!decodeLiveReply(ex.reply, m_reading))
        return; // not a live reply: neither failure nor reading
    if (panel()) PaintPanel();
    if (s.Recording && s.secondsCounter >= s.SampleRate) {
        s.secondsCounter = 0;
        if (s.RealTimeGraph) {
            emit sampleDue(DateTimeText::toDays(now), m_reading.co2Ppm, m_reading.humidity,
                           m_reading.temperature);
            s.RealTimeUnsaved = true;
        }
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
    AppState& s = m_ctx.state;
    emit connectionChanged(false);
    m_shell.setCommandEnabled(Shell::Command::DataLogger, false);
    m_shell.setStatusText(0, QString());
    m_shell.setStatusText(1, NoConnection);
    stopBlinking();
    m_shell.pollTimer().setInterval(500);
    s.pollFailures = 0;
    if (TfrmPanel* p = panel()) p->lblNoConnection->show();
    s.connected = false;
    s.linkOpen = false;
}

void LiveMonitor::stopBlinking() {
    m_reading.memoryFull = false;
    m_reading.modeBlink = false;
}

void LiveMonitor::PaintPanel() {
    if (TfrmPanel* p = panel()) p->PaintPanel(m_reading);
}

void LiveMonitor::MaxMinTimerTimer() {
    m_blinking = true;
    m_blinkPhase = !m_blinkPhase;
    if (TfrmPanel* p = panel()) {
        if (m_reading.modeBlink && m_reading.allModes) p->blinkModes(m_blinkPhase);
        if (m_reading.memoryFull) p->blinkMemoryFull(m_blinkPhase);
    }
    m_blinking = false;
}

void LiveMonitor::createPanel() {
    if (panel()) return;
    auto* p = new TfrmPanel(m_ctx, m_shell, *this);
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
