/*
 * Owns the setup session and opens at most one setup dialog over the window, tracking it in the
 * shared state so a second click raises the open one.
 */
#include "ui/setup/MeterSetup.h"

#include "ui/setup/Usetup.h"
#include "ui/shell/AppState.h"

#include <QWidget>

// Parented to `window`, whose deletion takes this object with it.
MeterSetup::MeterSetup(QWidget* window, Exchange& exchange, DialogService& dialogs, AppState& state)
    : QObject(window), m_window(window), m_dialogs(dialogs), m_state(state), m_session(exchange) {}

MeterSetup::~MeterSetup() {
    // The dialog refers to this session; let it go first.
    delete m_state.setupWindow;
    m_state.setupWindow = nullptr;
}

TfrmSetup* MeterSetup::dialog() const {
    return m_state.setupWindow;
}

void MeterSetup::Setup1Click() {
    if (TfrmSetup* d = m_state.setupWindow) {
        d->showNormal();
        return;
    }
    auto* d = new TfrmSetup(m_window, m_session, m_dialogs, m_state);
    m_state.setupWindow = d;
    d->show();
}
