#pragma once
// TfrmSetup: the "Setup" window. Reads the meter's configuration ('X') into its right-hand
// half and sends the setup commands behind its buttons, each reporting in its result label.
//
// One command at a time: while a command runs, the dialog's buttons are disabled and the poll
// timer stays stopped (the exchange interlock). A command asked for while a poll tick pauses
// further up the call chain is deferred until the tick is over; one asked for while another
// command of the dialog runs (the one-shot read timer) waits for it to end.
#include "ui_Usetup.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class QTimer;
class DialogService;
class SetupSession;
struct AppState;

class TfrmSetup : public QWidget, public Ui::TfrmSetup {
    Q_OBJECT
  public:
    // The meter is reached through the session; `state` tells whether it is connected, and
    // the window is its setupWindow while open.
    TfrmSetup(QWidget* parent, SetupSession& session, DialogService& dialogs, AppState& state);
    ~TfrmSetup() override;

    // The controls are the form's (Usetup.ui), under their names there: the group boxes, the
    // edit boxes (edtInt1 ... Edit5), the lists ComboBox1 and ComboBox2, the buttons Button1 ...
    // Button16, the result labels (lblOK1 ... Label38), the unit signs imgC, imgF, unitC, unitF
    // and the information fields txtVer ... txtCol0.
    QTimer* Timer1 = nullptr;

    // Event handlers.
    void Button1Click();  // clock
    void Button2Click();  // recording interval
    void Button3Click();  // erase, after confirmation
    void Button4Click();  // "Read  "
    void Button6Click();  // "Setup All"
    void Button7Click();  // %RH offset
    void Button11Click(); // CO2 alarm
    void Button12Click(); // temperature offset
    void Button13Click(); // CO2 offset
    void Button14Click(); // altitude
    void Button16Click(); // auto power off
    void Timer1Timer();
    void ComboBox1Change();
    void FormShow();

    // The operations behind them. Each takes the exchange interlock for its own run.
    void ReadMeterInfo();
    void AdjustMeterClock();
    void EraseMeterMemory();
    void SetRecordingInterval();
    // Writes one byte of meter memory: 0, or 9000..9004 after five failed attempts.
    uint16_t WriteMeterByte(int32_t address, uint8_t value);

    // True while one of the dialog's commands runs or waits to run.
    bool commandActive() const { return m_phase != Phase::Idle; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class Phase { Idle, Waiting, Running };

    void finishControls(); // what the form cannot say: drawn signs, room kept, handlers
    // Runs one command: buttons disabled, interlock held, deferred while a poll tick pauses.
    void runCommand(std::function<void()> body);
    void startCommand(std::function<void()> body);
    void finishCommand();
    void setButtonsEnabled(bool enabled);
    bool connected(bool tell);
    void delay(uint32_t ms);
    void hourglass(bool on);

    // Command bodies, also run in turn by "Setup All".
    void recordingInterval();
    void rhOffset();
    void tempOffset();
    void co2Offset();
    void altitude();
    void alarm();
    void powerOff();
    void clockAdjust();

    void showUnit(bool fahrenheit);
    void emptyInfoFields();
    void reportOk(QLabel* label);
    void reportFail(QLabel* label, int code = 0);
    void resetLabel(QLabel* label, bool hide);
    void message(const QString& text);
    // The "Erase Meter Memory" confirmation; the button pressed.
    QMessageBox::StandardButton askErase(QMessageBox::StandardButton defaultButton);
    // Writes one setting byte, reporting in its result label.
    void writeSetting(QLabel* result, int32_t address, uint8_t value);

    SetupSession& m_session;
    DialogService& m_dialogs;
    AppState& m_state;
    Phase m_phase = Phase::Idle;
    bool m_closePending = false;
    bool m_hourglass = false;
    // Data sets in the meter as the last information read found them; none before a read
    // has told (or after one failed).
    std::optional<int> m_dataSetsInMemory;
    // The button a running command was started from; it gets the focus back at the end.
    QPointer<QWidget> m_focusReturn;
    std::deque<std::function<void()>> m_queued;
};
