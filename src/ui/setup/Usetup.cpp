/*
 * Runs the meter's setup window: it reads the meter's information into its fields and writes the
 * settings typed into it through the setup session, marking each with an OK or Fail label. Each
 * button checks the connection and passes its work to runCommand, which runs one command at a time
 * through the exchange's interlock, disables the buttons meanwhile and then starts the next queued
 * one. A one-shot timer reads the meter a second after the window is made; Setup All runs every
 * setting step, then an optional erase and a fresh read. Closing waits out a running command and
 * drops queued ones.
 */
#include "ui/setup/Usetup.h"

#include "core/NumberText.h"
#include "setup/MeterInfo.h"
#include "setup/SetupFrames.h"
#include "setup/SetupSession.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {
const QColor OkColor(0x00, 0x80, 0x00);   // 0x008000
const QColor FailColor(0xFF, 0x00, 0x00); // 0x0000FF as 0xBBGGRR

// The separator NumberText uses, given both to the formatting of read values and to the parsing of
// typed ones so the two agree.
QChar decimalPoint() {
    return QLatin1Char(NumberText::decimalSeparator());
}

// A hidden widget keeps its place in the layout, so showing it later does not shift its
// neighbours.
void keepRoomWhenHidden(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

// A small picture of a temperature unit sign, drawn here.
QPixmap unitSign(const QString& unit) {
    // 26 x 18 pixels on transparency: a 5-pixel ring at the top left and the unit letter, bold at
    // 15 pixels, centred in the 17 pixels to its right.
    QPixmap pm(26, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.4));
    p.drawEllipse(QRectF(2, 2, 5, 5));
    QFont f = p.font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(9, 0, 17, 18), Qt::AlignCenter, unit);
    p.end();
    return pm;
}
} // namespace

// A separate window kept above the others, still owned by its parent.
TfrmSetup::TfrmSetup(QWidget* parent, SetupSession& session, DialogService& dialogs,
                     AppState& state)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_session(session),
      m_dialogs(dialogs), m_state(state) {
    setupUi(this);
    // An accepted close deletes the window, which is why closeEvent clears the shared pointer to
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    finishControls();
    move(120, 66);

    // Fires a second after the window is made; Timer1Timer stops it at once, so the automatic read
    // happens only once.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmSetup::Timer1Timer);
    Timer1->start();
}

// Releases a wait cursor still set, so QApplication's override cursors stay balanced.
TfrmSetup::~TfrmSetup() {
    hourglass(false);
}

void TfrmSetup::finishControls() {
    const QPixmap celsius = unitSign(QStringLiteral("C"));
    const QPixmap fahrenheit = unitSign(QStringLiteral("F"));
    for (QLabel* sign : {imgC, imgF, unitC, unitF}) {
        // imgC and unitC get the Celsius sign, imgF and unitF the Fahrenheit one; showUnit picks
        // the visible pair after a read.
        sign->setPixmap(sign == imgC || sign == unitC ? celsius : fahrenheit);
        keepRoomWhenHidden(sign); // shown after a read; the window keeps its size
        sign->hide();
    }
    // Each result label gets the sample text's width plus 6 pixels, and never less than 90.
    for (QLabel* result :
         {lblOK2, lblOK6, Label24, Label28, Label29, Label12, Label38, lblOK1, lblOK3, lblOK5}) {
        // Room for the longest result from the start, so the window does not grow and move
        // as results appear.
        result->setMinimumWidth(std::max(
            90, result->fontMetrics().horizontalAdvance(QStringLiteral("Fail code=9004")) + 6));
        keepRoomWhenHidden(result);
        result->hide();
    }
    keepRoomWhenHidden(Edit4); // shown and hidden with the alarm switch
    keepRoomWhenHidden(Edit5);
    // Shows or hides the alarm limit edits to match the combo box's starting item.
    ComboBox1Change();

    // One row per command button, each connected to its click handler; setButtonsEnabled covers
    // the same eleven buttons.
    const std::pair<QPushButton*, void (TfrmSetup::*)()> handlers[] = {
        {Button1, &TfrmSetup::Button1Click},   {Button2, &TfrmSetup::Button2Click},
        {Button3, &TfrmSetup::Button3Click},   {Button4, &TfrmSetup::Button4Click},
        {Button6, &TfrmSetup::Button6Click},   {Button7, &TfrmSetup::Button7Click},
        {Button11, &TfrmSetup::Button11Click}, {Button12, &TfrmSetup::Button12Click},
        {Button13, &TfrmSetup::Button13Click}, {Button14, &TfrmSetup::Button14Click},
        {Button16, &TfrmSetup::Button16Click},
    };
    for (const auto& [button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, handler);
    // activated fires only on the user's choice, not on setCurrentIndex, so ReadMeterInfo calls
    // ComboBox1Change itself after setting the item.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
}

// ---- helpers ---------------------------------------------------------------------------

void TfrmSetup::delay(uint32_t ms) {
    m_session.delay(ms);
}

void TfrmSetup::hourglass(bool on) {
    // The flag keeps set and restore paired: a second hourglass(true) pushes no second cursor, and
    // hourglass(false) with none set restores nothing.
    if (on == m_hourglass) return;
    m_hourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// `tell` false keeps the check silent, as for the timer's automatic read.
bool TfrmSetup::connected(bool tell) {
    if (m_state.connected) return true;
    if (tell) message(SetupText::NoConnection);
    return false;
}

void TfrmSetup::message(const QString& text) {
    m_dialogs.message(this, text);
}

void TfrmSetup::resetLabel(QLabel* l, bool hide) {
    // Back to an empty label in the OK colour, kept visible unless `hide` is set.
    l->setText(QString());
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, OkColor);
    l->setPalette(p);
    if (hide) l->hide();
}

void TfrmSetup::reportOk(QLabel* l) {
    l->setText(QStringLiteral("OK"));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, OkColor);
    l->setPalette(p);
    l->show();
}

void TfrmSetup::reportFail(QLabel* l, int code) {
    // A zero code gives a plain "Fail"; a code of 5 gives "Fail code=5".
    l->setText(code ? QStringLiteral("Fail code=%1").arg(code) : QStringLiteral("Fail"));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, FailColor);
    l->setPalette(p);
    l->show();
}

void TfrmSetup::setButtonsEnabled(bool enabled) {
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button6, Button7, Button11, Button12,
                           Button13, Button14, Button16})
        b->setEnabled(enabled);
}

// ---- one command at a time -------------------------------------------------------------

void TfrmSetup::runCommand(std::function<void()> body) {
    // Queued commands start in the order asked for: pushed at the back here, taken from the front
    // in finishCommand.
    if (m_phase != Phase::Idle) {
        // Another command of this dialog is running or waiting: this one follows it.
        m_queued.push_back(std::move(body));
        return;
    }
    startCommand(std::move(body));
}

void TfrmSetup::startCommand(std::function<void()> body) {
    // Waiting until the exchange runs the body, Running while it runs, Idle again in
    // finishCommand.
    m_phase = Phase::Waiting;
    // A focused button that is disabled hands the focus on to the next control, an edit box
    // whose text it selects, and the next key typed would replace that text. The window
    // holds the focus meanwhile, and the button gets it back at the end.
    QWidget* focus = QApplication::focusWidget();
    if (auto* b = qobject_cast<QPushButton*>(focus); b && isAncestorOf(b)) {
        m_focusReturn = b;
        setFocus(Qt::OtherFocusReason);
    }
    setButtonsEnabled(false);
    // Lets the deferred body see whether the dialog has been deleted before it runs and after it
    // returns.
    QPointer<TfrmSetup> self(this);
    // Deferred by the exchange while a poll tick pauses further up the call chain; runs as
    // soon as the tick is over (or not at all if the dialog has gone by then).
    m_session.exchange().runExclusive([self, body = std::move(body)] {
        // A dialog deleted while its command waited has gone, and the command is dropped.
        if (!self) return;
        self->m_phase = Phase::Running;
        body();
        // The body may have led to the dialog's deletion, so it is checked again before finishing.
        if (self) self->finishCommand();
    });
}

void TfrmSetup::finishCommand() {
    m_phase = Phase::Idle;
    // Clears any wait cursor a body left set.
    hourglass(false);
    setButtonsEnabled(true);
    // Unless the user has put the focus somewhere else meanwhile.
    if (m_focusReturn && (!focusWidget() || focusWidget() == this))
        m_focusReturn->setFocus(Qt::OtherFocusReason);
    m_focusReturn = nullptr;
    if (m_closePending) {
        // A close was asked for during the command: queued commands are dropped and the close runs
        // on the next turn of the event loop, after the exclusive call has returned.
        m_closePending = false;
        m_queued.clear();
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (!m_queued.empty()) {
        // After the interlock of the finished command is released.
        QTimer::singleShot(0, this, [this] {
            // Another command may have started since this was scheduled, or a close may have
            // emptied the queue; then nothing is taken.
            if (m_phase != Phase::Idle || m_queued.empty()) return;
            auto next = std::move(m_queued.front());
            m_queued.pop_front();
            startCommand(std::move(next));
        });
    }
}

// ---- window life -----------------------------------------------------------------------

void TfrmSetup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmSetup::FormShow() {
    ComboBox1Change();
}

void TfrmSetup::ComboBox1Change() {
    // Item 1 shows the two alarm limit edits; any other item hides them.
    const bool on = ComboBox1->currentIndex() == 1;
    Edit4->setVisible(on);
    Edit5->setVisible(on);
}

void TfrmSetup::closeEvent(QCloseEvent* event) {
    if (m_phase == Phase::Running) {
        // Freeing the window under a running command would pull its controls from under it;
        // the close happens as soon as the command ends.
        m_closePending = true;
        event->ignore();
        return;
    }
    // A command still waiting for the poll tick is dropped with the window.
    m_queued.clear();
    Timer1->stop();
    hourglass(false);
    // The poll timer runs again, unless another exchange holds the interlock.
    Exchange& ex = m_session.exchange();
    // mainTimer can be null, so it is checked before the restart.
    if (!ex.exclusive() && ex.mainTimer()) ex.mainTimer()->start();
    // Cleared only while it still points here, so a newer dialog stays registered.
    if (m_state.setupWindow == this) m_state.setupWindow = nullptr;
    event->accept();
}

void TfrmSetup::Timer1Timer() {
    // Stopped first so it fires once; without a connection there is no read and no message.
    Timer1->stop();
    if (connected(false)) runCommand([this] { ReadMeterInfo(); });
}

// ---- information read ------------------------------------------------------------------

void TfrmSetup::Button4Click() {
    if (!connected(true)) return;
    runCommand([this] { ReadMeterInfo(); });
}

void TfrmSetup::emptyInfoFields() {
    for (QLineEdit* e :
         {txtMemoryAvailable, txtMeterTime, txtInt, txtDataSets, txtVer, txtSN, txtAlarm, txtHi,
          txtLo, txtSleepTime, txtT1offset, txtppmoffset, txtRHoffset, txtaltoffset})
        e->clear();
}

void TfrmSetup::showUnit(bool fahrenheit) {
    imgF->setVisible(fahrenheit);
    unitF->setVisible(fahrenheit);
    imgC->setVisible(!fahrenheit);
    unitC->setVisible(!fahrenheit);
}

void TfrmSetup::ReadMeterInfo() {
    // The result label and the fields are emptied and repainted before the read blocks, so old
    // values do not stay on screen during it.
    resetLabel(lblOK5, false);
    emptyInfoFields();
    repaint();
    hourglass(true);
    // Code 0 is a good read; any other code is shown beside lblOK5.
    const SetupSession::InfoRead r = m_session.readInfo();
    if (r.code == 0) {
        const MeterInfoTexts x = meterInfoTexts(r.info, decimalPoint());
        txtDataSets->setText(x.dataSets);
        // Kept for Setup All, which asks before its erase unless the last read found no data sets.
        m_dataSetsInMemory = r.info.dataSets;
        txtMemoryAvailable->setText(x.memoryAvailable);
        // Each value read goes to its display field and to the edit box beside it, so the edits
        // start from what the meter holds.
        txtInt->setText(x.interval);
        edtInt1->setText(x.intervalMinutes);
        edtInt2->setText(x.intervalSeconds);
        txtVer->setText(x.version);
        txtCol2000->setText(x.col2000);
        txtCol400->setText(x.col400);
        txtCol0->setText(x.col0);
        txtAlarm->setText(x.alarm);
        // setCurrentIndex does not emit activated, so the next line sets the limit edits'
        // visibility.
        ComboBox1->setCurrentIndex(x.alarmItem);
        ComboBox1Change();
        txtHi->setText(x.alarmHigh);
        txtLo->setText(x.alarmLow);
        Edit4->setText(x.alarmHigh);
        Edit5->setText(x.alarmLow);
        txtaltoffset->setText(x.altitude);
        edtalt_offset->setText(x.altitude);
        txtUnit->setText(x.unit);
        showUnit(x.fahrenheit);
        txtRHoffset->setText(x.rhOffset);
        edtRH_offset->setText(x.rhOffset);
        txtT1offset->setText(x.tempOffset);
        edtT1_offset->setText(x.tempOffset);
        txtppmoffset->setText(x.co2Offset);
        edtppm_offset->setText(x.co2Offset);
        txtSleepTime->setText(x.sleepTime);
        // Without a power-off item the combo box keeps its current choice.
        if (x.powerOffItem) ComboBox2->setCurrentIndex(*x.powerOffItem);
        txtMeterTime->setText(x.meterTime);
        txtSN->setText(serialText(r.serial));
        reportOk(lblOK5);
    } else {
        // The count is unknown again, so Setup All will ask before erasing.
        m_dataSetsInMemory.reset();
        reportFail(lblOK5, r.code);
    }
    hourglass(false);
}

// ---- clock -----------------------------------------------------------------------------

void TfrmSetup::Button1Click() {
    if (!connected(true)) return;
    runCommand([this] { AdjustMeterClock(); });
}

// Runs the adjustment directly, without queueing, because Setup All calls it from inside its own
// command.
void TfrmSetup::clockAdjust() {
    if (!connected(true)) return;
    AdjustMeterClock();
}

void TfrmSetup::AdjustMeterClock() {
    resetLabel(lblOK1, true);
    repaint();
    hourglass(true);
    const int code = m_session.adjustClock();
    if (code == 0)
        reportOk(lblOK1);
    else
        reportFail(lblOK1, code);
    hourglass(false);
}

// ---- erase -----------------------------------------------------------------------------

QMessageBox::StandardButton TfrmSetup::askErase(QMessageBox::StandardButton defaultButton) {
    return m_dialogs.message(this, SetupText::EraseConfirm, QString(), QMessageBox::Question,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                             defaultButton);
}

void TfrmSetup::Button3Click() {
    if (!connected(true)) return;
    // The erase button's question defaults to Yes; Setup All's defaults to No.
    if (askErase(QMessageBox::Yes) != QMessageBox::Yes) return;
    runCommand([this] { EraseMeterMemory(); });
}

void TfrmSetup::EraseMeterMemory() {
    resetLabel(lblOK3, true);
    repaint();
    hourglass(true);
    const int code = m_session.eraseMemory();
    if (code == 0) {
        // Nothing is left, so a following Setup All erases without asking.
        m_dataSetsInMemory = 0;
        reportOk(lblOK3);
    } else {
        reportFail(lblOK3, code);
    }
    hourglass(false);
}

// ---- recording interval ----------------------------------------------------------------

void TfrmSetup::Button2Click() {
    if (!connected(true)) return;
    runCommand([this] { SetRecordingInterval(); });
}

// Called inside Setup All's command, so it runs at once instead of being queued.
void TfrmSetup::recordingInterval() {
    if (!connected(true)) return;
    SetRecordingInterval();
}

void TfrmSetup::SetRecordingInterval() {
    // A refused input only shows the message; lblOK2 keeps its previous result.
    const core::Result<IntervalBcd> in = checkInterval(edtInt1->text(), edtInt2->text());
    if (!in) {
        message(in.message());
        return;
    }
    resetLabel(lblOK2, false);
    repaint();
    // Shown empty during the write, where the other result labels are hidden first.
    lblOK2->show();
    hourglass(true);
    const int code = m_session.setInterval(*in);
    hourglass(false);
    if (code == 0)
        reportOk(lblOK2);
    else
        reportFail(lblOK2);
}

// ---- bytes of meter memory: %RH, temperature, power-off --------------------------------

uint16_t TfrmSetup::WriteMeterByte(int32_t address, uint8_t value) {
    hourglass(true);
    const int code = m_session.writeMeterByte(address, value);
    hourglass(false);
    // Narrowed to 16 bits: a code of -1 comes back as 65535.
    return static_cast<uint16_t>(code);
}

// Shared by the single-byte settings: the label is hidden during the write, then shows OK for code
// 0 or a plain Fail otherwise.
void TfrmSetup::writeSetting(QLabel* result, int32_t address, uint8_t value) {
    result->hide();
    hourglass(true);
    if (m_session.writeSetting(address, value) == 0)
        reportOk(result);
    else
        reportFail(result);
    hourglass(false);
}

void TfrmSetup::Button7Click() {
    if (!connected(true)) return;
    runCommand([this] { rhOffset(); });
}

// The connection is checked again because Setup All calls this directly, without the button's
// check.
void TfrmSetup::rhOffset() {
    if (!connected(true)) return;
    const core::Result<uint8_t> in = checkRhOffset(edtRH_offset->text(), decimalPoint());
    if (!in) {
        message(in.message());
        return;
    }
    writeSetting(lblOK6, RhOffsetAddress, *in);
}

void TfrmSetup::Button12Click() {
    if (!connected(true)) return;
    runCommand([this] { tempOffset(); });
}

void TfrmSetup::tempOffset() {
    if (!connected(true)) return;
    const core::Result<uint8_t> in =
        checkTempOffset(edtT1_offset->text(), m_session.unit().fahrenheit, decimalPoint());
    if (!in) {
        message(in.message());
        return;
    }
    writeSetting(Label24, TempOffsetAddress, *in);
}

void TfrmSetup::Button16Click() {
    if (!connected(true)) return;
    runCommand([this] { powerOff(); });
}

void TfrmSetup::powerOff() {
    if (!connected(true)) return;
    // The combo box's index is the byte written: item 3 sends 3, and no selection (-1) sends 0xFF.
    writeSetting(Label38, PowerOffAddress, static_cast<uint8_t>(ComboBox2->currentIndex() & 0xFF));
}

// ---- CO2 offset ------------------------------------------------------------------------

void TfrmSetup::Button13Click() {
    // co2Guard sits in the session's unit state, which outlives the dialog, and blocks a second
    // CO2 offset write while one is under way.
    if (m_session.unit().co2Guard) return;
    if (!connected(true)) return;
    runCommand([this] { co2Offset(); });
}

void TfrmSetup::co2Offset() {
    SetupUnitState& unit = m_session.unit();
    if (unit.co2Guard) return;
    if (!connected(true)) return;
    // Set before validation and cleared at the end on every path, as nothing returns early after
    // this point.
    unit.co2Guard = true;
    Label28->hide();
    hourglass(true);
    const core::Result<int16_t> in = checkCo2Offset(edtppm_offset->text());
    if (!in) {
        // A refused input shows its message; only a non-integer one also marks the label Fail.
        message(in.message());
        if (in.code() == Co2NotInteger) reportFail(Label28);
    } else if (m_session.setCo2Offset(*in) == 0) {
        reportOk(Label28);
    } else {
        reportFail(Label28);
    }
    hourglass(false);
    unit.co2Guard = false;
}

// ---- altitude --------------------------------------------------------------------------

void TfrmSetup::Button14Click() {
    if (!connected(true)) return;
    runCommand([this] { altitude(); });
}

void TfrmSetup::altitude() {
    if (!connected(true)) return;
    const core::Result<uint16_t> in = checkAltitude(edtalt_offset->text());
    if (!in) {
        message(in.message());
        return;
    }
    hourglass(true);
    Label29->hide();
    if (m_session.setAltitude(*in) == 0)
        reportOk(Label29);
    else
        reportFail(Label29);
    hourglass(false);
}

// ---- CO2 alarm -------------------------------------------------------------------------

void TfrmSetup::Button11Click() {
    if (!connected(true)) return;
    runCommand([this] { alarm(); });
}

void TfrmSetup::alarm() {
    if (!connected(true)) return;
    Label12->hide();
    hourglass(true);
    // Stays empty when item 0 is chosen, and that empty value is what setAlarm receives.
    std::optional<AlarmLimits> limits;
    if (ComboBox1->currentIndex() == 1) {
        const core::Result<AlarmLimits> in = checkAlarm(Edit4->text(), Edit5->text());
        // The two limit edits trade texts when alarmLimitsSwap says so; this comes before the
        // validity check, so it happens even when the input is refused.
        if (alarmLimitsSwap(Edit4->text(), Edit5->text())) {
            const QString high = Edit4->text();
            Edit4->setText(Edit5->text());
            Edit5->setText(high);
        }
        if (!in) {
            message(in.message());
            // The wait cursor is already on here, so it is released before returning.
            hourglass(false);
            return;
        }
        limits = *in;
    }
    if (m_session.setAlarm(limits) == 0)
        reportOk(Label12);
    else
        reportFail(Label12);
    hourglass(false);
}

// ---- Setup All -------------------------------------------------------------------------

void TfrmSetup::Button6Click() {
    if (!connected(true)) return;
    // The erase at the end would take every data set not yet downloaded. When the meter holds
    // some, or no read has said it holds none, the user decides first: Yes sends everything,
    // No everything but the erase, Cancel nothing. The safe answer is the default.
    bool erase = true;
    // An unknown count is treated as some, through value_or(1), so the user is asked; after a read
    // of 0 data sets the erase goes ahead without asking.
    if (m_dataSetsInMemory.value_or(1) > 0) {
        const auto answer = askErase(QMessageBox::No);
        if (answer == QMessageBox::Cancel) return;
        erase = answer == QMessageBox::Yes;
    }
    runCommand([this, erase] {
        // lblOK5 stays as it is; the final read resets it.
        for (QLabel* l :
             {lblOK2, lblOK6, Label24, Label28, Label29, Label12, Label38, lblOK1, lblOK3})
            l->hide();
        // Each step reports in its own label; a failure or a refused input does not stop the
        // sequence. The poll timer runs in the pauses between the steps.
        QPointer<TfrmSetup> self(this);
        // Each step calls the direct form of a setting, not its button handler, so none is queued
        // behind this command. The QPointer above tells setupAll and the code after it whether the
        // dialog still exists.
        m_session.setupAll(
            [this](SetupStep step) {
                switch (step) {
                case SetupStep::Interval:
                    recordingInterval();
                    break;
                case SetupStep::RhOffset:
                    rhOffset();
                    break;
                case SetupStep::TempOffset:
                    tempOffset();
                    break;
                case SetupStep::Co2Offset:
                    co2Offset();
                    break;
                case SetupStep::Altitude:
                    altitude();
                    break;
                case SetupStep::Alarm:
                    alarm();
                    break;
                case SetupStep::PowerOff:
                    powerOff();
                    break;
                case SetupStep::Clock:
                    clockAdjust();
                    break;
                }
                return true; // every step runs, and its pause follows
            },
            [self] { return !self.isNull(); });
        // Once the dialog is gone, its labels can no longer be used, so the erase and the read are
        // skipped.
        if (!self) return;
        // The erase comes after every setting, then a read refreshes the fields and the stored
        // data set count.
        if (erase) EraseMeterMemory();
        ReadMeterInfo();
    });
}
