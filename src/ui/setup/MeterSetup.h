#pragma once
// The "Setup" dialog's entry point. It keeps the setup session, whose unit state outlives any
// one dialog.
#include "setup/SetupSession.h"

#include <QObject>

class DialogService;
class Exchange;
class QWidget;
class TfrmSetup;
struct AppState;

class MeterSetup : public QObject {
    Q_OBJECT
  public:
    // The dialog opens over `window`; `state` holds the connection and the open dialog.
    MeterSetup(QWidget* window, Exchange& exchange, DialogService& dialogs, AppState& state);
    ~MeterSetup() override;

    // "&Setup": brings the one dialog back to its normal state, or creates it.
    void Setup1Click();

    TfrmSetup* dialog() const;
    SetupSession& session() { return m_session; }
    SetupUnitState& unit() { return m_session.unit(); }

  private:
    QWidget* m_window;
    DialogService& m_dialogs;
    AppState& m_state;
    SetupSession m_session;
};
