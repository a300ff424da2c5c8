// The "Setup" dialog against the virtual meter: the information read, every setup command with
// its checks, retries and codes, "Setup All", and keeping the dialog's commands apart from the
// poll timer and from each other.
#include "FakeTransport.h"
#include "LayoutCheck.h"
#include "TestMain.h"
#include "link/Exchange.h"
#include "link/virtual/MeterMemory.h"
#include "link/virtual/VirtualMeter.h"
#include "setup/SetupFrames.h"
#include "ui/setup/MeterSetup.h"
#include "ui/setup/Usetup.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {
using Op = VirtualMeter::Operation;
using Fault = VirtualMeter::ReplyFault;

// Reads the label's text colour as a lower-case "#rrggbb" name, the form Green and Red below are
// written in, so a result label can be checked for success or failure by colour alone.
QString colorOf(const QLabel* l) {
    return l->palette().color(QPalette::WindowText).name();
}
const QString Green = QStringLiteral("#008000");
const QString Red = QStringLiteral("#ff0000");

// Each test gets a fresh spy, a test main window built on that spy, a virtual meter on the main
// window's clock, and an open Setup dialog. Members are built in declaration order, so spy must
// come before tm, which takes it by reference, and tm before meter, which uses tm.clock. Because
// the meter pauses on that clock, tests can measure elapsed time with tm.clock.tickMs().
class SetupDialog : public testing::Test {
  protected:
    FakeTransport spy; // passes every call to the meter, lets a test see each command
    TestMain tm{spy};
    VirtualMeter meter{tm.clock};
    // Not owned here: it is the window the main form records in state().setupWindow when the
    // dialog opens.
    TfrmSetup* dlg = nullptr;

    // The order matters. The spy is routed to the meter before anything talks to the transport.
    // Connected is set before opening, so the handlers don't stop at NoConnection. The log is
    // cleared last, so whatever opening sent is not counted.
    void SetUp() override {
        spy.through = &meter;
        // The poll timer is started and stopped as in the program, but polls nothing here.
        QObject::disconnect(tm.main->MainTimer, &QTimer::timeout, nullptr, nullptr);
        tm.main->state().connected = true;
        tm.main->meterSetup().Setup1Click();
        dlg = tm.main->state().setupWindow;
        // An ASSERT in SetUp ends the test before any body runs against a null dialog.
        ASSERT_NE(dlg, nullptr);
        // From here letters() starts empty, so every test counts only the commands it caused.
        meter.clearLog();
    }

    // The scripted service records every message shown in messages and answers each question from
    // messageAnswers, taken in order.
    ScriptedDialogs& dialogs() { return tm.dialogs; }
    // One command letter per frame the meter received, in the order sent; "" means nothing reached
    // the meter.
    std::string letters() const { return meter.lettersReceived(); }
    // Pressing Read: the same handler the button runs, called directly.
    void read() { dlg->Button4Click(); }
};

// ---- The window ----------------------------------------------------------------------------

TEST_F(SetupDialog, OpensOnceWithItsGroupsAndInitialContents) {
    // The contents checked before any read are the dialog's own defaults, not values from the
    // meter.
    EXPECT_EQ(dlg->windowTitle(), "Setup");
    EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dlg->pos(), QPoint(120, 66));
    QStringList captions;
    // The trailing spaces in "Meter Recording Interval " and "offset " are part of the expected
    // titles and must match exactly.
    for (auto* g : dlg->findChildren<QGroupBox*>())
        captions << g->title();
    for (const char* c :
         {"Meter Recording Interval ", "offset ", "altitude compensation", "CO2 Alarm",
          "auto power off", "Meter Clock", "Erase Meter Memory", "Meter DataLogger Information"})
        EXPECT_TRUE(captions.contains(QString::fromLatin1(c))) << c;
    EXPECT_EQ(dlg->edtInt1->text(), "00");
    EXPECT_EQ(dlg->edtInt2->text(), "02");
    EXPECT_EQ(dlg->ComboBox1->currentText(), "Off");
    EXPECT_TRUE(dlg->Edit4->isHidden());
    // The eighth item, index 7, has empty text. PowerOffEmptyItem below sends 7 from it, and a
    // read of 7 shows nothing.
    EXPECT_EQ(dlg->ComboBox2->count(), 8);
    EXPECT_EQ(dlg->ComboBox2->currentText(), "10 minutes");
    EXPECT_EQ(dlg->ComboBox2->itemText(7), "");
    // The Read caption carries two trailing spaces, compared exactly.
    EXPECT_EQ(dlg->Button4->text(), "Read  ");
    EXPECT_EQ(dlg->Button6->text(), "Setup All");
    EXPECT_TRUE(dlg->lblOK5->isHidden());
    EXPECT_TRUE(dlg->imgC->isHidden());
    // Timer1 is the dialog's automatic read; Timer1Timer is called directly in later tests instead
    // of waiting 1000 ms.
    EXPECT_TRUE(dlg->Timer1->isActive());
    EXPECT_EQ(dlg->Timer1->interval(), 1000);

    // "&Setup" again brings back the same dialog.
    dlg->showMinimized();
    // Triggering the Setup1 action again must reuse the recorded window and restore it from
    // minimized, not open a second one.
    tm.main->Setup1->trigger();
    EXPECT_EQ(tm.main->state().setupWindow, dlg);
    EXPECT_FALSE(dlg->isMinimized());
}

TEST_F(SetupDialog, ClosingStartsPollingAndForgetsTheDialog) {
    // The poll timer is stopped first, so isActive afterwards proves that closing restarted it.
    tm.main->MainTimer->stop();
    // The QPointer goes null only once the dialog object is really deleted. The deletion comes
    // through a DeferredDelete event, so it is delivered explicitly below, because no event loop
    // runs here.
    QPointer<TfrmSetup> old(dlg);
    ASSERT_TRUE(dlg->close());
    EXPECT_TRUE(tm.main->MainTimer->isActive());
    EXPECT_EQ(tm.main->state().setupWindow, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // The reopened dialog shows the default "02" again, so nothing carries over from the closed
    // one.
    tm.main->meterSetup().Setup1Click();
    EXPECT_NE(tm.main->state().setupWindow, nullptr);
    EXPECT_EQ(tm.main->state().setupWindow->edtInt2->text(), "02"); // fresh contents
}

TEST_F(SetupDialog, AlarmLimitsShownOnlyWhenTheAlarmIsOn) {
    // Index 1 is the alarm-on choice. ComboBox1Change is called directly because the test does not
    // rely on setCurrentIndex running the handler.
    dlg->ComboBox1->setCurrentIndex(1);
    dlg->ComboBox1Change();
    EXPECT_FALSE(dlg->Edit4->isHidden());
    EXPECT_FALSE(dlg->Edit5->isHidden());
    dlg->ComboBox1->setCurrentIndex(0);
    dlg->ComboBox1Change();
    EXPECT_TRUE(dlg->Edit4->isHidden());
    EXPECT_TRUE(dlg->Edit5->isHidden());
}

// ---- Without a meter -----------------------------------------------------------------------

TEST_F(SetupDialog, WithoutConnectionNothingIsSent) {
    // Dropped after SetUp. A timer read without a connection stops Timer1 and shows no message,
    // unlike the buttons.
    tm.main->state().connected = false;
    dlg->Timer1Timer();
    EXPECT_FALSE(dlg->Timer1->isActive());
    EXPECT_TRUE(dialogs().messages.empty()); // the automatic read says nothing
    // Every command button's handler. Each must show exactly one NoConnection message and send
    // nothing.
    const std::vector<std::function<void()>> handlers = {
        [&] { dlg->Button1Click(); },  [&] { dlg->Button2Click(); },  [&] { dlg->Button3Click(); },
        [&] { dlg->Button4Click(); },  [&] { dlg->Button6Click(); },  [&] { dlg->Button7Click(); },
        [&] { dlg->Button11Click(); }, [&] { dlg->Button12Click(); }, [&] { dlg->Button13Click(); },
        [&] { dlg->Button14Click(); }, [&] { dlg->Button16Click(); }};
    for (const auto& h : handlers) {
        // Cleared before each handler, so size() 1 counts only that handler's message.
        dialogs().messages.clear();
        h();
        ASSERT_EQ(dialogs().messages.size(), 1u);
        EXPECT_EQ(dialogs().lastMessage(), SetupText::NoConnection);
    }
    EXPECT_EQ(letters(), "");
    // The display fields stay empty because no read ever reached the meter.
    EXPECT_TRUE(dlg->txtVer->text().isEmpty());
    EXPECT_TRUE(dlg->txtDataSets->text().isEmpty());
}

TEST_F(SetupDialog, KeepsItsSizeAndPlaceAsResultsAppear) {
    // Pending layout events are handled before the geometry is taken, so "before" is the settled
    // size.
    QCoreApplication::processEvents();
    const QRect before = dlg->geometry();
    // layoutFaults returns one description per layout problem it finds. The list must be empty
    // both before and after every result label appears.
    auto faults = layoutFaults(dlg);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    read();
    dlg->ComboBox1->setCurrentIndex(1); // the alarm limits show
    dlg->ComboBox1Change();
    // Three failed reply reads for 't' use up all of the clock command's attempts, so lblOK1 gets
    // "Fail code=405", the longest result text.
    meter.failNext(Op::ReadReply, 3, 't');
    dlg->Button1Click(); // the longest result text
    dlg->Button2Click();
    dlg->Button7Click();
    dlg->Button12Click();
    dlg->Button13Click();
    dlg->Button14Click();
    dlg->Button11Click();
    dlg->Button16Click();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->lblOK1->text(), "Fail code=405");
    // With every result label shown at once, the dialog must keep exactly the geometry it had
    // before.
    for (QLabel* l : {dlg->lblOK1, dlg->lblOK2, dlg->lblOK5, dlg->lblOK6, dlg->Label24,
                      dlg->Label28, dlg->Label29, dlg->Label12, dlg->Label38})
        EXPECT_TRUE(l->isVisible()) << l->objectName().toStdString();
    EXPECT_FALSE(dlg->unitC->isHidden());
    EXPECT_EQ(dlg->geometry(), before);
    faults = layoutFaults(dlg);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// ---- Information read ----------------------------------------------------------------------

TEST_F(SetupDialog, ReadFillsEveryFieldFromTheMeter) {
    // The meter's own clock is set, so the time read back starts with the date in MM/dd/yyyy form.
    meter.setMeterTime(QDateTime(QDate(2026, 9, 21), QTime(14, 30, 5)));
    // The automatic read sends a single 'X' frame and nothing else.
    dlg->Timer1Timer();
    EXPECT_EQ(letters(), "X");
    // Every command is seven bytes: 0x02, the command letter, four data bytes (all zero for a
    // read), and 0x03.
    EXPECT_EQ(meter.framesReceived().front(),
              (std::array<uint8_t, 7>{0x02, 'X', 0x00, 0x00, 0x00, 0x00, 0x03}));
    // The config is taken after the read, so the counts shown can be compared with what the meter
    // holds.
    const auto c = meter.config();
    EXPECT_EQ(dlg->txtVer->text(), "1.23");
    EXPECT_EQ(dlg->txtSN->text(), "Q7320-2611-0042");
    EXPECT_EQ(dlg->txtUnit->text(), "C");
    EXPECT_FALSE(dlg->unitC->isHidden());
    EXPECT_TRUE(dlg->unitF->isHidden());
    EXPECT_FALSE(dlg->imgC->isHidden());
    // The interval shows as mm:ss, and both edit fields are loaded with the same two values, so
    // the next Setup sends them back unchanged.
    EXPECT_EQ(dlg->txtInt->text(), "00:10");
    EXPECT_EQ(dlg->edtInt1->text(), "00");
    EXPECT_EQ(dlg->edtInt2->text(), "10");
    EXPECT_EQ(dlg->txtRHoffset->text(), "0.0");
    EXPECT_EQ(dlg->txtT1offset->text(), "0.0");
    EXPECT_EQ(dlg->txtppmoffset->text(), "0");
    EXPECT_EQ(dlg->txtaltoffset->text(), "0");
    EXPECT_EQ(dlg->txtAlarm->text(), "OFF");
    EXPECT_EQ(dlg->txtHi->text(), "1000");
    EXPECT_EQ(dlg->Edit5->text(), "800");
    EXPECT_EQ(dlg->txtSleepTime->text(), "10 minutes");
    EXPECT_EQ(dlg->txtMeterTime->text().left(10), "09/21/2026");
    EXPECT_EQ(dlg->txtDataSets->text(), QString::number(c.dataSetCount));
    // Free memory is the distance from lastUsed to LoggerEnd divided by 8; for example, a gap of
    // 800 would show as 100.
    EXPECT_EQ(dlg->txtMemoryAvailable->text(),
              QString::number((MeterMemory::LoggerEnd - c.lastUsed) / 8));
    EXPECT_EQ(dlg->txtCol2000->text(), "2874");
    EXPECT_EQ(dlg->txtCol400->text(), "1213");
    EXPECT_EQ(dlg->txtCol0->text(), "311");
    EXPECT_EQ(dlg->lblOK5->text(), "OK");
    EXPECT_EQ(colorOf(dlg->lblOK5), Green);
    EXPECT_FALSE(dlg->lblOK5->isHidden());
    // A read holds polling only while it runs; afterwards the main timer must be running again.
    EXPECT_TRUE(tm.main->MainTimer->isActive()); // polling again after the read
}

TEST_F(SetupDialog, ReadInFahrenheitLoadsTheEditFields) {
    // The meter's memory is copied, patched byte by byte, and written back whole with setMemory.
    std::vector<uint8_t> m(meter.memory().begin(), meter.memory().end());
    m[MeterMemory::TemperatureUnit] = 1;
    // As a signed byte 0xF6 is -10, which the dialog shows in tenths as "-1.0".
    m[MeterMemory::TemperatureOffset] = 0xF6;
    m[MeterMemory::AlarmSwitch] = 1;
    // Power-off 7 is the empty-text item. The read shows "" and, as checked below, does not move
    // ComboBox2.
    m[MeterMemory::PowerOff] = 7;
    meter.setMemory(m);
    // Index 4 is set before the read, so the test can see that the read leaves it there.
    dlg->ComboBox2->setCurrentIndex(4);
    read();
    EXPECT_EQ(dlg->txtUnit->text(), "F");
    EXPECT_FALSE(dlg->imgF->isHidden());
    EXPECT_TRUE(dlg->imgC->isHidden());
    EXPECT_EQ(dlg->edtT1_offset->text(), "-1.0");
    EXPECT_EQ(dlg->txtAlarm->text(), "ON");
    EXPECT_EQ(dlg->ComboBox1->currentIndex(), 1);
    EXPECT_FALSE(dlg->Edit4->isHidden());
    EXPECT_EQ(dlg->txtSleepTime->text(), "");
    EXPECT_EQ(dlg->ComboBox2->currentIndex(), 4); // unknown setting leaves the choice
}

// Each unit sign shows in the same place as the other: the information's beside "Unit Type:",
// and the offset's beside its range, as the unit the meter reports changes.
TEST_F(SetupDialog, TheUnitSignsOfBothUnitsShowInOnePlace) {
    // Both windows are shown so that isVisible is true and mapTo gives laid-out positions.
    tm.main->show();
    dlg->show();
    read();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->unitC->isVisible());
    // Positions are taken in dialog coordinates after a Celsius read. For the offset sign only x
    // is compared.
    const QPoint infoC = dlg->unitC->mapTo(dlg, QPoint(0, 0));
    const int offsetC = dlg->imgC->mapTo(dlg, QPoint(0, 0)).x();
    std::vector<uint8_t> m(meter.memory().begin(), meter.memory().end());
    m[MeterMemory::TemperatureUnit] = 1;
    meter.setMemory(m);
    read();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg->unitF->isVisible());
    ASSERT_FALSE(dlg->unitC->isVisible());
    // After a Fahrenheit read, the F sign must sit exactly where the C sign was.
    EXPECT_EQ(dlg->unitF->mapTo(dlg, QPoint(0, 0)), infoC);
    EXPECT_EQ(dlg->imgF->mapTo(dlg, QPoint(0, 0)).x(), offsetC);
    const auto faults = layoutFaults(dlg);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(SetupDialog, ReadTakesTheReplyWhateverItsFirstFourBytesHold) {
    // The meter's own memory there holds ordinary contents, not an acknowledgement.
    const std::vector<uint8_t> own(meter.memory().begin(), meter.memory().end());
    // The baseline: in the meter's own memory, bytes 32 to 35 are all zero.
    EXPECT_EQ((std::vector<uint8_t>(own.begin() + 32, own.begin() + 36)),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00}));
    const std::array<uint8_t, 4> openings[] = {{0x00, 0x00, 0x00, 0x00},
                                               {0x02, 'X', 'O', 'K'},
                                               {0x02, 'X', 'E', 'R'},
                                               {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const auto& opening : openings) {
        std::vector<uint8_t> m = own;
        // Each opening is written into a fresh copy of the original memory, so the cases don't
        // affect each other.
        std::copy(opening.begin(), opening.end(), m.begin() + 32);
        // Col2000 is read as two bytes, high byte first: 0x01 and 0x02 give 0x0102 = 258. That
        // proves the rest of the reply was parsed whatever the opening held.
        m[MeterMemory::Col2000] = 0x01;
        m[MeterMemory::Col2000 + 1] = 0x02;
        meter.setMemory(m);
        read();
        // Streaming opening[2] tags a failure with the case it came from.
        EXPECT_EQ(dlg->lblOK5->text(), "OK") << int(opening[2]);
        EXPECT_EQ(dlg->txtCol2000->text(), "258") << int(opening[2]);
        EXPECT_EQ(dlg->txtVer->text(), "1.23") << int(opening[2]);
    }
}

// name names the generated test, inject arranges the faults on the meter, and label is the
// expected lblOK5 text.
struct ReadFault {
    const char* name;
    std::function<void(VirtualMeter&)> inject;
    QString label;
};
// Lets gtest print a case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ReadFault& f) {
    return os << f.name;
}

class ReadFaults : public SetupDialog, public testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, ReportTheLastAttemptsCode) {
    // A first good read opens the device and fills txtUnit. The edit field is changed afterwards,
    // to show that a failed read does not overwrite edits.
    read();
    ASSERT_EQ(dlg->lblOK5->text(), "OK");
    dlg->edtRH_offset->setText("3.3");
    GetParam().inject(meter);
    read();
    EXPECT_EQ(dlg->lblOK5->text(), GetParam().label);
    // Cases expected to succeed need no further checks.
    if (GetParam().label == "OK") return;
    EXPECT_EQ(colorOf(dlg->lblOK5), Red);
    // The display fields stay empty, the edit fields as they were.
    EXPECT_TRUE(dlg->txtVer->text().isEmpty());
    EXPECT_TRUE(dlg->txtMeterTime->text().isEmpty());
    EXPECT_TRUE(dlg->txtSN->text().isEmpty());
    EXPECT_EQ(dlg->txtUnit->text(), "C"); // kept from the earlier read
    EXPECT_EQ(dlg->edtRH_offset->text(), "3.3");
}

// Three failures give a code and two give OK, so the read makes three attempts. The code names the
// failing step: 201 open, 202 timeouts, 204 write or reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFaults,
    testing::Values(
        ReadFault{"ReadFailsThrice", [](VirtualMeter& m) { m.failNext(Op::ReadReply, 3, 'X'); },
                  "Fail code=204"},
        ReadFault{"ReadFailsTwice", [](VirtualMeter& m) { m.failNext(Op::ReadReply, 2, 'X'); },
                  "OK"},
        // The device stays open from the earlier read, so only the open step fails.
        ReadFault{"OpenFailsThrice", [](VirtualMeter& m) { m.failNext(Op::Open, 3); },
                  "Fail code=201"},
        // A later failing step of an attempt replaces the code of an earlier one.
        ReadFault{"OpenAndReadFailThrice",
                  [](VirtualMeter& m) {
                      // Both steps fail on every attempt. The reply read comes later in an
                      // attempt, so its 204 replaces the open's 201.
                      m.failNext(Op::Open, 3);
                      m.failNext(Op::ReadReply, 3, 'X');
                  },
                  "Fail code=204"},
        ReadFault{"TimeoutsFailThrice", [](VirtualMeter& m) { m.failNext(Op::SetTimeouts, 3); },
                  "Fail code=202"},
        ReadFault{"WriteFailsThrice", [](VirtualMeter& m) { m.failNext(Op::WriteCommand, 3, 'X'); },
                  "Fail code=204"},
        // Nothing in the reply tells a garbled one apart (205 stays reserved for a test that
        // could): its transport steps succeeded, so the read does.
        ReadFault{"GarbledThrice",
                  [](VirtualMeter& m) { m.faultNextReply(Fault::Corrupt, 3, 'X'); }, "OK"},
        ReadFault{"UnpluggedThrice", [](VirtualMeter& m) { m.unplug(); }, "Fail code=204"}),
    [](const testing::TestParamInfo<ReadFault>& i) { return std::string(i.param.name); });

// ---- Commands: write, then read back what the meter now holds -------------------------------

struct RoundTrip {
    // name names the test, command edits the fields and presses one button, letters is what it
    // must send, and check compares the meter and the refreshed display.
    const char* name;
    std::function<void(TfrmSetup&)> command;
    std::string letters; // sent by the command
    // Runs after a second read, so the display fields show what the meter now holds.
    std::function<void(const VirtualMeter&, TfrmSetup&)> check;
};
std::ostream& operator<<(std::ostream& os, const RoundTrip& r) {
    return os << r.name;
}

class RoundTrips : public SetupDialog, public testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTrips, TheMeterChangesAndReadShowsIt) {
    // The first read tells the dialog the meter's unit, which the temperature offset depends on.
    // The log is then cleared so letters() counts only the command.
    read();
    meter.clearLog();
    GetParam().command(*dlg);
    // Any message means the command was refused; the last one is printed on failure.
    EXPECT_TRUE(dialogs().messages.empty()) << dialogs().lastMessage().toStdString();
    EXPECT_EQ(letters(), GetParam().letters);
    read();
    GetParam().check(meter, *dlg);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrips,
    testing::Values(RoundTrip{"Interval",
                              [](TfrmSetup& d) {
                                  // The interval goes as BCD, so the text "05" and "30" become the
                                  // bytes 0x05 and 0x30 and read back as "05:30".
                                  d.edtInt1->setText("05");
                                  d.edtInt2->setText("30");
                                  d.Button2Click();
                                  EXPECT_EQ(d.lblOK2->text(), "OK");
                              },
                              "I",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().intervalMinutesBcd, 0x05);
                                  EXPECT_EQ(m.config().intervalSecondsBcd, 0x30);
                                  EXPECT_EQ(d.txtInt->text(), "05:30");
                              }},
                    RoundTrip{"RhOffset",
                              [](TfrmSetup& d) {
                                  // Kept in tenths: -0.35 arrives as -3, so the hundredths are
                                  // dropped and it reads back as "-0.3".
                                  d.edtRH_offset->setText("-0.35");
                                  d.Button7Click();
                                  EXPECT_EQ(d.lblOK6->text(), "OK");
                              },
                              "W",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().rhOffset, -3);
                                  EXPECT_EQ(d.txtRHoffset->text(), "-0.3");
                              }},
                    RoundTrip{"TempOffsetCelsius",
                              [](TfrmSetup& d) {
                                  // With Celsius read last, -5 arrives as -90, while 9 °F gives 90
                                  // in TempOffsetInFahrenheit. That is a factor of 1.8 between the
                                  // two units; the value reads back as "-5.0".
                                  d.edtT1_offset->setText("-5");
                                  d.Button12Click();
                                  EXPECT_EQ(d.Label24->text(), "OK");
                              },
                              "W",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().temperatureOffset, -90);
                                  EXPECT_EQ(d.txtT1offset->text(), "-5.0");
                              }},
                    RoundTrip{"Co2Offset",
                              [](TfrmSetup& d) {
                                  // -400 is accepted, while 401 is refused in Refusals, so the
                                  // limit itself is allowed.
                                  d.edtppm_offset->setText("-400");
                                  d.Button13Click();
                                  EXPECT_EQ(d.Label28->text(), "OK");
                              },
                              "D",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().co2Offset, -400);
                                  EXPECT_EQ(d.txtppmoffset->text(), "-400");
                              }},
                    RoundTrip{"Altitude",
                              [](TfrmSetup& d) {
                                  // 3000 is accepted, while 3001 is refused in Refusals.
                                  d.edtalt_offset->setText("3000");
                                  d.Button14Click();
                                  EXPECT_EQ(d.Label29->text(), "OK");
                              },
                              "L",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().altitude, 3000);
                                  EXPECT_EQ(d.txtaltoffset->text(), "3000");
                              }},
                    RoundTrip{"AlarmOnSwapsLimits",
                              [](TfrmSetup& d) {
                                  // The limits are typed low-high in the wrong fields. The command
                                  // swaps them, so Edit4 holds the higher one and the meter's
                                  // alarmHigh is 1000.
                                  d.ComboBox1->setCurrentIndex(1);
                                  d.Edit4->setText("500");
                                  d.Edit5->setText("1000");
                                  d.Button11Click();
                                  EXPECT_EQ(d.Edit4->text(), "1000");
                                  EXPECT_EQ(d.Edit5->text(), "500");
                                  EXPECT_EQ(d.Label12->text(), "OK");
                              },
                              "F",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_TRUE(m.config().alarmOn);
                                  EXPECT_EQ(m.config().alarmHigh, 1000);
                                  EXPECT_EQ(m.config().alarmLow, 500);
                                  EXPECT_EQ(d.txtAlarm->text(), "ON");
                                  EXPECT_EQ(d.txtHi->text(), "1000");
                                  EXPECT_EQ(d.txtLo->text(), "500");
                              }},
                    RoundTrip{"PowerOffEmptyItem",
                              [](TfrmSetup& d) {
                                  // The empty item sends 7. A read of 7 shows "" and is not mapped
                                  // back to a choice.
                                  d.ComboBox2->setCurrentIndex(7);
                                  d.Button16Click();
                                  EXPECT_EQ(d.Label38->text(), "OK");
                              },
                              "W",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().powerOff, 7);
                                  EXPECT_EQ(d.txtSleepTime->text(), "");
                              }},
                    RoundTrip{"PowerOffEightHours",
                              [](TfrmSetup& d) {
                                  // No label is checked here; the read-back "8 hours" alone proves
                                  // index 6 arrived as 6.
                                  d.ComboBox2->setCurrentIndex(6);
                                  d.Button16Click();
                              },
                              "W",
                              [](const VirtualMeter& m, TfrmSetup& d) {
                                  EXPECT_EQ(m.config().powerOff, 6);
                                  EXPECT_EQ(d.txtSleepTime->text(), "8 hours");
                              }}),
    [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST_F(SetupDialog, TempOffsetInFahrenheitFollowsTheLastRead) {
    // After a Fahrenheit read the offset is taken as °F: 9 arrives as 90 tenths, and -9.5 is
    // refused with the Fahrenheit range message instead of the Celsius one.
    std::vector<uint8_t> m(meter.memory().begin(), meter.memory().end());
    m[MeterMemory::TemperatureUnit] = 1;
    meter.setMemory(m);
    read();
    dlg->edtT1_offset->setText("9");
    dlg->Button12Click();
    EXPECT_EQ(meter.config().temperatureOffset, 90);
    dlg->edtT1_offset->setText("-9.5");
    dlg->Button12Click();
    EXPECT_EQ(dialogs().lastMessage(), SetupText::TempRangeF);
}

TEST_F(SetupDialog, ClockIsSetToTheComputersTime) {
    // The test clock stands for the computer's time. The meter's clock is left alone, so only the
    // command can bring them together.
    tm.clock.setNow(QDateTime(QDate(2026, 9, 21), QTime(14, 30, 5)));
    dlg->Button1Click();
    EXPECT_EQ(dlg->lblOK1->text(), "OK");
    EXPECT_EQ(colorOf(dlg->lblOK1), Green);
    // The clock command sends exactly one block besides its frames.
    ASSERT_EQ(meter.blocksReceived().size(), 1u);
    const auto& b = meter.blocksReceived()[0];
    // The block is taken after the first second of pauses have passed on the clock.
    const QDateTime sent = tm.clock.now();
    // Bytes 2, 3, 4 and 6 carry 14, 21, 09 and 26 as BCD: the hour, day, month and two-digit year
    // of the set time. Bytes 0, 1 and 5 are not checked.
    EXPECT_EQ(b[2], 0x14);
    EXPECT_EQ(b[3], 0x21);
    EXPECT_EQ(b[4], 0x09);
    EXPECT_EQ(b[6], 0x26);
    EXPECT_EQ(b[7], 0x00);
    // Bytes 8 to 10 of the block hold the text "rtc".
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 11), "rtc");
    // After the command the meter's time is within 2 s of the clock, allowing for the pauses.
    EXPECT_LE(std::abs(meter.meterTime().secsTo(sent)), 2);
    read();
    EXPECT_EQ(dlg->txtMeterTime->text().left(10), "09/21/2026");
}

TEST_F(SetupDialog, EraseAsksFirstAndEmptiesTheLogger) {
    // The read first confirms that the meter holds data sets, so the erase has something to
    // remove.
    read();
    ASSERT_NE(dlg->txtDataSets->text(), "0");
    // Both No and Cancel must abort without sending anything.
    for (auto answer : {QMessageBox::No, QMessageBox::Cancel}) {
        meter.clearLog();
        dialogs().messageAnswers.push_back(answer);
        dlg->Button3Click();
        EXPECT_EQ(dialogs().lastMessage(), SetupText::EraseConfirm);
        EXPECT_EQ(dialogs().messages.back().buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(letters(), "");
    }
    dialogs().messageAnswers.push_back(QMessageBox::Yes);
    dlg->Button3Click();
    // Only Yes sends, and then a single 'e' frame.
    EXPECT_EQ(letters(), "e");
    EXPECT_EQ(dlg->lblOK3->text(), "OK");
    read();
    EXPECT_EQ(dlg->txtDataSets->text(), "0");
    // After the erase, lastUsed is back to EmptyLastUsed, so the free memory reported is the whole
    // logger.
    EXPECT_EQ(dlg->txtMemoryAvailable->text(),
              QString::number((MeterMemory::LoggerEnd - MeterMemory::EmptyLastUsed) / 8));
}

// ---- Validation: the message, and nothing sent ----------------------------------------------

struct Refusal {
    // name names the test, command fills the fields and presses the button, and message is the one
    // message it must show.
    const char* name;
    std::function<void(TfrmSetup&)> command;
    QString message;
};
std::ostream& operator<<(std::ostream& os, const Refusal& r) {
    return os << r.name;
}

class Refusals : public SetupDialog, public testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ShowTheMessageAndSendNothing) {
    // Nothing is read first, so the fields still hold their defaults apart from what command sets.
    GetParam().command(*dlg);
    ASSERT_EQ(dialogs().messages.size(), 1u);
    EXPECT_EQ(dialogs().lastMessage(), GetParam().message);
    EXPECT_EQ(letters(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(Refusal{"IntervalZero",
                            [](TfrmSetup& d) {
                                // A zero interval (00:00) is refused.
                                d.edtInt1->setText("00");
                                d.edtInt2->setText("00");
                                d.Button2Click();
                            },
                            SetupText::InvalidInput},
                    Refusal{"IntervalMinutes61",
                            [](TfrmSetup& d) {
                                // 61 minutes is refused with the same message as a zero interval.
                                d.edtInt1->setText("61");
                                d.Button2Click();
                            },
                            SetupText::InvalidInput},
                    Refusal{"IntervalBlank",
                            [](TfrmSetup& d) {
                                // A blank seconds field is refused.
                                d.edtInt2->clear();
                                d.Button2Click();
                            },
                            SetupText::InvalidInput},
                    Refusal{"RhAbove",
                            [](TfrmSetup& d) {
                                // 10.1 is outside the %RH offset range.
                                d.edtRH_offset->setText("10.1");
                                d.Button7Click();
                            },
                            SetupText::RhRange},
                    Refusal{"TempCelsiusAbove",
                            [](TfrmSetup& d) {
                                // 5.1 is outside the Celsius range; no read has happened, so the
                                // Celsius check applies.
                                d.edtT1_offset->setText("5.1");
                                d.Button12Click();
                            },
                            SetupText::TempRangeC},
                    Refusal{"Co2Above",
                            [](TfrmSetup& d) {
                                d.edtppm_offset->setText("401");
                                d.Button13Click();
                                EXPECT_TRUE(d.Label28->isHidden()); // out of range: no result shown
                            },
                            SetupText::Co2Range},
                    Refusal{"Co2NotInteger",
                            [](TfrmSetup& d) {
                                // Text that isn't a whole number differs from a number out of
                                // range: Label28 is shown with "Fail" instead of staying hidden.
                                d.edtppm_offset->setText("12a");
                                d.Button13Click();
                                EXPECT_EQ(d.Label28->text(), "Fail");
                                EXPECT_FALSE(d.Label28->isHidden());
                            },
                            SetupText::Co2Range},
                    Refusal{"AltitudeAbove",
                            [](TfrmSetup& d) {
                                d.edtalt_offset->setText("3001");
                                d.Button14Click();
                            },
                            SetupText::AltitudeRange},
                    Refusal{"AlarmLimitAbove",
                            [](TfrmSetup& d) {
                                d.ComboBox1->setCurrentIndex(1);
                                // 40001 is above the range; Label12 stays hidden, as for the
                                // out-of-range CO2 offset.
                                d.Edit4->setText("40001");
                                d.Edit5->setText("0");
                                d.Button11Click();
                                EXPECT_TRUE(d.Label12->isHidden());
                            },
                            SetupText::AlarmRange},
                    Refusal{"AlarmLimitNotInteger",
                            [](TfrmSetup& d) {
                                d.ComboBox1->setCurrentIndex(1);
                                // An empty high limit gives the same AlarmRange message as one out
                                // of range.
                                d.Edit4->setText("");
                                d.Edit5->setText("10");
                                d.Button11Click();
                            },
                            SetupText::AlarmRange}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST_F(SetupDialog, AlarmOffSendsAllOnesWhateverTheFieldsHold) {
    // With the alarm off (index 0, the default), the limit fields are not checked. The frame
    // carries 0xFF in all four data bytes whatever they hold.
    dlg->Edit4->setText("junk");
    dlg->Button11Click();
    ASSERT_EQ(letters(), "F");
    EXPECT_EQ(meter.framesReceived()[0],
              (std::array<uint8_t, 7>{0x02, 'F', 0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
    EXPECT_FALSE(meter.config().alarmOn);
}

// ---- Retries and codes -----------------------------------------------------------------------

TEST_F(SetupDialog, ByteWriteFailingOnceThenSucceedingReportsOk) {
    // One failed reply read for 'W' makes the byte write try again, so two 'W' frames go out and
    // the result is still OK.
    meter.failNext(Op::ReadReply, 1, 'W');
    dlg->ComboBox2->setCurrentIndex(3);
    dlg->Button16Click();
    EXPECT_EQ(dlg->Label38->text(), "OK");
    EXPECT_EQ(colorOf(dlg->Label38), Green);
    EXPECT_EQ(letters(), "WW");
    // The second frame carries address 80 in byte 4 and the chosen index 3 in byte 5.
    EXPECT_EQ(meter.framesReceived()[1],
              (std::array<uint8_t, 7>{0x02, 'W', 0x00, 0x00, 80, 3, 0x03}));
    EXPECT_EQ(meter.config().powerOff, 3);
}

TEST_F(SetupDialog, ByteWriteCodesAfterFiveAttempts) {
    // WriteMeterByte returns 0 on success, or the code of the step that failed on all five
    // attempts: 9000 open, 9001 timeouts, 9002 write, 9003 reply read, 9004 reply not OK. Four
    // failures still end in 0, so it makes five attempts.
    const std::vector<std::pair<std::function<void()>, int>> cases = {
        {[&] { meter.failNext(Op::Open, 5); }, 9000},
        {[&] { meter.failNext(Op::SetTimeouts, 5); }, 9001},
        {[&] { meter.failNext(Op::WriteCommand, 5, 'W'); }, 9002},
        {[&] { meter.failNext(Op::ReadReply, 5, 'W'); }, 9003},
        {[&] { meter.faultNextReply(Fault::NotOk, 5, 'W'); }, 9004},
        {[&] { meter.failNext(Op::ReadReply, 4, 'W'); }, 0},
    };
    for (const auto& [inject, code] : cases) {
        // Cleared so that faults left over from the previous case don't reach this one.
        meter.clearFaults();
        inject();
        EXPECT_EQ(dlg->WriteMeterByte(PowerOffAddress, 2), code);
    }
    // A caller reports any failure as "Fail".
    meter.failNext(Op::ReadReply, 5, 'W');
    dlg->Button16Click();
    EXPECT_EQ(dlg->Label38->text(), "Fail");
    EXPECT_EQ(colorOf(dlg->Label38), Red);
}

TEST_F(SetupDialog, CommandCodesAfterThreeAttempts) {
    // inject arranges the faults, run presses or calls the command, label is where its result
    // appears, and text is the result expected.
    struct Case {
        std::function<void()> inject;
        std::function<void()> run;
        QLabel* label;
        QString text;
    };
    // EraseMeterMemory is called directly, skipping Button3's question.
    auto erase = [&] { dlg->EraseMeterMemory(); };
    auto clock = [&] { dlg->Button1Click(); };
    auto interval = [&] { dlg->Button2Click(); };
    // The clock command makes three attempts, so two failures still give OK. A block that never
    // arrives ends in the reply code 405, and a reply that isn't OK gives 406.
    const std::vector<Case> cases = {
        {[&] { meter.failNext(Op::WriteBlock, 3); }, clock, dlg->lblOK1, "Fail code=405"},
        {[&] { meter.faultNextReply(Fault::NotOk, 3, 't'); }, clock, dlg->lblOK1, "Fail code=406"},
        {[&] { meter.failNext(Op::WriteBlock, 2); }, clock, dlg->lblOK1, "OK"},
        {[&] { meter.failNext(Op::SetTimeouts, 3); }, erase, dlg->lblOK3, "Fail code=502"},
        {[&] {
             // Both steps fail on every attempt, and the later reply read's 505 replaces the 502
             // from the timeouts.
             meter.failNext(Op::SetTimeouts, 3);
             meter.failNext(Op::ReadReply, 3, 'e');
         },
         erase, dlg->lblOK3, "Fail code=505"},
        {[&] { meter.faultNextReply(Fault::NotOk, 3, 'e'); }, erase, dlg->lblOK3, "Fail code=506"},
        {[&] { meter.faultNextReply(Fault::Drop, 3, 'I'); }, interval, dlg->lblOK2, "Fail"},
        {[&] { meter.faultNextReply(Fault::Drop, 2, 'I'); }, interval, dlg->lblOK2, "OK"},
    };
    for (const auto& c : cases) {
        meter.clearFaults();
        c.inject();
        c.run();
        EXPECT_EQ(c.label->text(), c.text);
        // OK must be green and every failure red, whichever code is shown.
        EXPECT_EQ(colorOf(c.label), c.text == "OK" ? Green : Red);
    }
}

TEST_F(SetupDialog, BlockWriteFailureIsCode404WhenTheReplyStillComes) {
    // A block that never reaches the meter leaves no reply: the read fails and replaces 404.
    // With the block refused but a reply still read, the code of the block write stands.
    spy.results["block"] = 1; // the block still reaches the meter
    dlg->Button1Click();
    EXPECT_EQ(dlg->lblOK1->text(), "Fail code=404");
    // Removing the entry ends the override before the fixture is torn down.
    spy.results.erase("block");
}

TEST_F(SetupDialog, SingleShotCommandsFailWithoutRetry) {
    // The CO2 offset, alarm and altitude commands each send one frame with no retry, so a single
    // fault ends in "Fail".
    meter.failNext(Op::ReadReply, 1, 'D');
    dlg->Button13Click();
    EXPECT_EQ(dlg->Label28->text(), "Fail");
    meter.faultNextReply(Fault::NotOk, 1, 'F');
    dlg->Button11Click();
    EXPECT_EQ(dlg->Label12->text(), "Fail");
    meter.failNext(Op::Open, 1);
    dlg->Button14Click();
    EXPECT_EQ(dlg->Label29->text(), "Fail");
    EXPECT_EQ(letters(), "DFL"); // one frame each; the altitude goes on after a failed open
}

// ---- Setup All -------------------------------------------------------------------------------

TEST_F(SetupDialog, SetupAllSendsEverySettingInOrderThenErasesAndReads) {
    // Logger data sets are set right on the meter, ahead of any read.
    meter.setLoggerDataSets({}); // nothing to lose, so nothing is asked
    read();
    dlg->edtInt1->setText("01");
    dlg->edtInt2->setText("00");
    dlg->edtRH_offset->setText("1.5");
    dlg->edtppm_offset->setText("25");
    dlg->edtalt_offset->setText("500");
    dlg->ComboBox2->setCurrentIndex(2);
    meter.clearLog();
    // The pauses are measured on the test clock, which the meter advances.
    const uint32_t t0 = tm.clock.tickMs();
    dlg->Button6Click();
    EXPECT_TRUE(dialogs().messages.empty());
    EXPECT_EQ(letters(), "IWWDLFWteX");
    // Address order of the byte writes: %RH, temperature, power-off.
    const auto& f = meter.framesReceived();
    // Frames 1, 2 and 6 are the byte writes. Their address bytes, 73, 74 and 80, rise in the order
    // sent.
    EXPECT_EQ(f[1][4], 73);
    EXPECT_EQ(f[2][4], 74);
    EXPECT_EQ(f[6][4], 80);
    // The pauses between the steps alone come to 6.5 s.
    EXPECT_GE(tm.clock.tickMs() - t0, 6500u);
    for (QLabel* l : {dlg->lblOK2, dlg->lblOK6, dlg->Label24, dlg->Label28, dlg->Label29,
                      dlg->Label12, dlg->Label38, dlg->lblOK1, dlg->lblOK3, dlg->lblOK5})
        EXPECT_EQ(l->text(), "OK") << l->objectName().toStdString();
    const auto c = meter.config();
    EXPECT_EQ(c.intervalMinutesBcd, 0x01);
    EXPECT_EQ(c.rhOffset, 15);
    EXPECT_EQ(c.co2Offset, 25);
    EXPECT_EQ(c.altitude, 500);
    EXPECT_EQ(c.powerOff, 2);
    // With no data sets there was nothing to lose, so the erase ran without a question and the
    // count stays 0.
    EXPECT_EQ(c.dataSetCount, 0);
    EXPECT_EQ(dlg->txtDataSets->text(), "0");
    EXPECT_EQ(dlg->txtaltoffset->text(), "500");
}

TEST_F(SetupDialog, SetupAllGoesOnPastRefusedInputAndFailures) {
    // 99 minutes is refused, so no 'I' is sent and lblOK2 stays hidden, but Setup All carries on.
    dlg->edtInt1->setText("99");
    // One failed reply ends the single-shot CO2 command in "Fail", and the steps after it still
    // run.
    meter.failNext(Op::ReadReply, 1, 'D');
    dialogs().messageAnswers.push_back(QMessageBox::Yes); // erase as well
    dlg->Button6Click();
    // Two messages: the erase question first, then InvalidInput, which is why lastMessage() is
    // InvalidInput.
    ASSERT_EQ(dialogs().messages.size(), 2u);
    EXPECT_EQ(dialogs().lastMessage(), SetupText::InvalidInput);
    EXPECT_EQ(letters(), "WWDLFWteX");
    EXPECT_EQ(dlg->Label28->text(), "Fail");
    EXPECT_TRUE(dlg->lblOK2->isHidden());
    EXPECT_EQ(dlg->lblOK5->text(), "OK");
}

struct EraseAnswer {
    const char* name;
    // readFirst says whether the information read has run before Setup All.
    bool readFirst; // the information read has told how many data sets the meter holds
    QMessageBox::StandardButton answer;
    std::string letters;
    // -1 means the count must stay as it was before.
    int dataSetsAfter;
};
std::ostream& operator<<(std::ostream& os, const EraseAnswer& a) {
    return os << a.name;
}
class SetupAllWithDataSets : public SetupDialog, public testing::WithParamInterface<EraseAnswer> {};

TEST_P(SetupAllWithDataSets, AsksTheErasesQuestionFirst) {
    // The meter must start with data sets, or there would be no question to ask.
    const int before = meter.config().dataSetCount;
    ASSERT_GT(before, 0);
    if (GetParam().readFirst) read();
    // The marker lets the Cancel case prove that lblOK3 was left untouched.
    dlg->lblOK3->setText("earlier");
    meter.clearLog();
    dialogs().messages.clear();
    dialogs().messageAnswers.push_back(GetParam().answer);
    dlg->Button6Click();
    ASSERT_GE(dialogs().messages.size(), 1u);
    const ShownMessage& asked = dialogs().messages.front();
    EXPECT_EQ(asked.text, "This will delete all data in the meter, are you sure ?");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(dialogs().messages.size(), 1u); // nothing else is asked
    EXPECT_EQ(letters(), GetParam().letters);
    // The -1 cases are mapped to the count found before Setup All.
    const int after = GetParam().dataSetsAfter < 0 ? before : GetParam().dataSetsAfter;
    EXPECT_EQ(meter.config().dataSetCount, after);
    // Cancel sends nothing and changes no label. No skips only the erase and leaves lblOK3 hidden.
    if (GetParam().answer == QMessageBox::Cancel) {
        EXPECT_EQ(dlg->lblOK3->text(), "earlier"); // not even the labels change
    } else {
        EXPECT_EQ(dlg->txtDataSets->text(), QString::number(after));
        EXPECT_EQ(dlg->lblOK3->isHidden(), GetParam().answer == QMessageBox::No);
    }
}

// Yes sends every step; No drops only the 'e'; Cancel sends nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Answers, SetupAllWithDataSets,
    testing::Values(EraseAnswer{"Yes", true, QMessageBox::Yes, "IWWDLFWteX", 0},
                    EraseAnswer{"No", true, QMessageBox::No, "IWWDLFWtX", -1},
                    EraseAnswer{"Cancel", true, QMessageBox::Cancel, "", -1},
                    // Before any read nobody knows what is in the meter: asked as well.
                    EraseAnswer{"NoReadYetNo", false, QMessageBox::No, "IWWDLFWtX", -1}),
    [](const testing::TestParamInfo<EraseAnswer>& i) { return std::string(i.param.name); });

// The same question in the real message box, answered from a timer as a user would.
TEST(SetupAllRealMessageBox, NoSendsEverySettingButTheErase) {
    // The same setup as the fixture, but with a real WidgetDialogService, so the question is shown
    // in a real modal QMessageBox.
    FakeTransport spy; // passes every call to the meter, lets a test see each command
    WidgetDialogService real;
    TestMain tm(spy, real);
    VirtualMeter meter{tm.clock};
    spy.through = &meter;
    TfrmMain& main = *tm.main;
    QObject::disconnect(main.MainTimer, &QTimer::timeout, nullptr, nullptr);
    main.state().connected = true;
    main.meterSetup().Setup1Click();
    TfrmSetup* dlg = main.state().setupWindow;
    ASSERT_NE(dlg, nullptr);
    dlg->Button4Click();
    // The read confirms the meter holds data sets, so Setup All must ask.
    ASSERT_GT(dlg->txtDataSets->text().toInt(), 0);
    const int before = meter.config().dataSetCount;
    meter.clearLog();

    QString text;
    bool noIsDefault = false;
    int polls = 0;
    // Button6Click does not return while the box is open. The timer runs inside the box's own
    // event loop and polls for it every 20 ms.
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // While it is shown, the message box is the active modal widget; at other times the cast
        // gives null.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // After 250 empty polls of 20 ms the timer gives up, so the box never showing cannot
            // hang the test.
            if (++polls > 250) press.stop(); // never shown: the expectations below fail
            return;
        }
        text = box->text();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        // Clicking No closes the box, and Setup All goes on without the erase.
        box->button(QMessageBox::No)->click();
        press.stop();
    });
    press.start();
    dlg->Button6Click();
    press.stop();
    EXPECT_EQ(text, "This will delete all data in the meter, are you sure ?");
    EXPECT_TRUE(noIsDefault); // Enter keeps the data
    // Every setting and the read are sent, but no 'e'.
    EXPECT_EQ(meter.lettersReceived(), "IWWDLFWtX");
    EXPECT_EQ(meter.config().dataSetCount, before);
    EXPECT_EQ(dlg->lblOK5->text(), "OK");
}

TEST_F(SetupDialog, FocusReturnsToThePressedButtonAfterACommand) {
    read();
    // Real mouse clicks need the dialog to be the active window.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
    // Each button is clicked in turn. After each command, none may still be active and the focus
    // must be back on the button pressed.
    for (QPushButton* b : {dlg->Button2, dlg->Button7, dlg->Button16, dlg->Button4}) {
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(dlg->commandActive());
        EXPECT_EQ(QApplication::focusWidget(), b) << b->objectName().toStdString();
        // No edit box was handed the focus with its text selected on the way.
        for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
            EXPECT_FALSE(e->hasSelectedText())
                << b->objectName().toStdString() << " " << e->objectName().toStdString();
    }
    // Read, the last button clicked, has filled lblOK5, and the interval command reported OK.
    EXPECT_NE(dlg->lblOK5->text(), "");
    EXPECT_EQ(dlg->lblOK2->text(), "OK");
}

// ---- One command at a time -------------------------------------------------------------------

TEST_F(SetupDialog, PollingStaysStoppedAndButtonsDisabledWhileACommandRuns) {
    // The poll timer is started, so the checks at each frame prove that the command stopped it.
    tm.main->MainTimer->start();
    int calls = 0;
    // Called for every frame the spy passes on. Each time, polling must be stopped, Read and Setup
    // All disabled, and a command marked active.
    spy.onWrite = [&](std::span<const uint8_t>) {
        ++calls;
        EXPECT_FALSE(tm.main->MainTimer->isActive());
        EXPECT_FALSE(dlg->Button4->isEnabled());
        EXPECT_FALSE(dlg->Button6->isEnabled());
        EXPECT_TRUE(dlg->commandActive());
    };
    dialogs().messageAnswers.push_back(QMessageBox::Yes); // the erase too
    dlg->Button6Click();
    // At least ten frames, one for each letter of a full Setup All with the erase.
    EXPECT_GE(calls, 10);
    // Afterwards polling runs again and the buttons are enabled.
    EXPECT_TRUE(tm.main->MainTimer->isActive());
    EXPECT_TRUE(dlg->Button4->isEnabled());
    EXPECT_FALSE(dlg->commandActive());
}

TEST_F(SetupDialog, SetupAllLetsPollingRunInThePausesBetweenItsSteps) {
    // No data sets, so no question is asked and the sampling is not held up by a dialog.
    meter.setLoggerDataSets({}); // nothing to lose, so nothing is asked
    read();
    tm.main->MainTimer->start();
    meter.clearLog();
    spy.onWrite = [&](std::span<const uint8_t>) {
        EXPECT_FALSE(tm.main->MainTimer->isActive()) << "while sending after " << letters();
    };
    // Sampled at every turn of the event loop: after how many commands the poll timer ran.
    std::set<size_t> pollingAfter;
    // An interval of 0 fires at every turn of the event loop, and those turns happen only in Setup
    // All's pauses.
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // The number of letters sent so far tells after which command the poll timer was seen
        // running.
        if (tm.main->MainTimer->isActive()) pollingAfter.insert(letters().size());
    });
    sampler.start();
    dlg->Button6Click();
    sampler.stop();
    EXPECT_EQ(letters(), "IWWDLFWteX");
    // In the pause after each of the eight settings; not between the erase and the read.
    EXPECT_EQ(pollingAfter, (std::set<size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(tm.main->MainTimer->isActive());
}

TEST_F(SetupDialog, RequestInsideAPollTicksPauseIsDeferredUntilTheTickEnds) {
    // beginTick makes the exchange act as if inside a poll tick.
    Exchange& ex = tm.main->exchange();
    ex.beginTick(); // a poll tick further up the call chain, pausing
    // The press is only queued: nothing is sent yet, but the command already counts as active and
    // Read is disabled.
    dlg->Button4Click();
    EXPECT_EQ(letters(), "");
    EXPECT_TRUE(dlg->commandActive());
    EXPECT_FALSE(dlg->Button4->isEnabled());
    ex.endTick();
    // Once the tick has ended, the queued read runs from the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(letters(), "X");
    EXPECT_EQ(dlg->lblOK5->text(), "OK");
    EXPECT_FALSE(dlg->commandActive());
}

TEST_F(SetupDialog, DeferredCommandIsDroppedWithTheDialog) {
    // The read is queued inside a tick, and the dialog is deleted before the tick ends.
    Exchange& ex = tm.main->exchange();
    ex.beginTick();
    dlg->Button4Click();
    ASSERT_TRUE(dlg->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ex.endTick();
    QCoreApplication::processEvents();
    // The queued read is dropped with the dialog, so nothing is sent.
    EXPECT_EQ(letters(), "");
}

TEST_F(SetupDialog, TimerReadDuringACommandWaitsForIt) {
    bool fired = false;
    // The timer read is started from inside the interval command's first frame.
    spy.onWrite = [&](std::span<const uint8_t> f) {
        if (f[1] == 'I' && !fired) {
            fired = true;
            dlg->Timer1Timer(); // the one-shot read timer fires inside the command's pause
        }
    };
    dlg->Button2Click();
    // The read is not sent inside the command; it runs only after the command ends and events are
    // handled.
    EXPECT_EQ(letters(), "I");
    QCoreApplication::processEvents();
    EXPECT_EQ(letters(), "IX");
    EXPECT_EQ(dlg->lblOK5->text(), "OK");
}

TEST_F(SetupDialog, Co2OffsetIgnoresAReentry) {
    int co2Frames = 0;
    // The first 'D' frame presses the same button again while the command is still running.
    spy.onWrite = [&](std::span<const uint8_t> f) {
        if (f[1] == 'D' && ++co2Frames == 1) dlg->Button13Click();
    };
    dlg->Button13Click();
    QCoreApplication::processEvents();
    // Only one frame went out, and co2Guard on the unit is false again afterwards, so the guard
    // was released.
    EXPECT_EQ(co2Frames, 1);
    EXPECT_FALSE(tm.main->meterSetup().unit().co2Guard);
    EXPECT_EQ(dlg->Label28->text(), "OK");
}

TEST_F(SetupDialog, CloseDuringACommandWaitsForItsEnd) {
    QPointer<TfrmSetup> d(dlg);
    bool asked = false;
    // close() is asked on the first frame of the command. It is refused, yet the close takes
    // effect after the command ends.
    spy.onWrite = [&](std::span<const uint8_t>) {
        if (!asked) {
            asked = true;
            EXPECT_FALSE(d->close());
        }
    };
    dlg->Button14Click();
    EXPECT_EQ(dlg->Label29->text(), "OK"); // the command finished on a live dialog
    QCoreApplication::processEvents();
    // The delayed close and its deletion run here, after which the main form no longer records the
    // dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(tm.main->state().setupWindow, nullptr);
}

TEST_F(SetupDialog, FrameBufferIsTheDialogsOwnAndKeepsUnsetBytes) {
    // Index 5 goes as the 'W' frame's byte 5, with address 80 in byte 4.
    dlg->ComboBox2->setCurrentIndex(5);
    dlg->Button16Click(); // 'W' 00 00 50 05
    dlg->Button2Click();  // 'I' sets bytes 2 and 3 only
    const auto& f = meter.framesReceived();
    ASSERT_EQ(f.size(), 2u);
    // 'I' writes "00" and "02" into bytes 2 and 3 and leaves bytes 4 and 5 from the 'W' frame, so
    // the dialog reuses one buffer of its own. The exchange's mainFrame is still InitialFrame.
    EXPECT_EQ(f[1], (std::array<uint8_t, 7>{0x02, 'I', 0x00, 0x02, 80, 5, 0x03}));
    EXPECT_EQ(tm.main->exchange().mainFrame, InitialFrame);
}
} // namespace
