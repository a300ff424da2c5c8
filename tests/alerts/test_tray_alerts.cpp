// The CO2 alerts in the window: off until turned on, said so where there is no tray, and
// following the live CO2 of the poll tick.
#include "live/LiveFixture.h"
#include "ui/alerts/TrayAlerts.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>

namespace {

// The dialog's answer: the switch and the two thresholds, then OK.
std::function<int(QDialog&)> answer(bool on, int raised, int high) {
    return [=](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "CO2 Alerts");
        d.findChild<QCheckBox*>(QStringLiteral("chkCo2AlertOn"))->setChecked(on);
        d.findChild<QSpinBox*>(QStringLiteral("spnCo2Raised"))->setValue(raised);
        d.findChild<QSpinBox*>(QStringLiteral("spnCo2High"))->setValue(high);
        return int(QDialog::Accepted);
    };
}

class Alerts : public LiveFixture {
  protected:
    TrayAlerts& alerts() { return main().trayAlerts(); }
    // One poll tick as the timer runs it: the live side, then the alerts.
    void tick() {
        t->clock.advance(500);
        ASSERT_TRUE(QMetaObject::invokeMethod(main().MainTimer, "timeout"));
    }
};

TEST_F(Alerts, OffUntilTurnedOnAndANewItemAfterTheViewMenusOwn) {
    QStringList view;
    for (QAction* a : main().menuView->actions())
        view << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(view.mid(0, 4),
              (QStringList{"&Control Panel", "Real Time &Graph", "-", "CO2 &Alerts..."}));
    EXPECT_EQ(main().Co2Alerts1, main().menuView->actions().at(3));

    tick();
    tick();
    ASSERT_EQ(live().reading().co2Ppm, 612);
    EXPECT_FALSE(alerts().enabled());
    EXPECT_EQ(alerts().toolTip(), ""); // not even looked at
    EXPECT_EQ(alerts().thresholds().raisedPpm, 1000);
    EXPECT_EQ(alerts().thresholds().highPpm, 1400);
}

TEST_F(Alerts, WithoutATrayTheCommandSaysSoAndKeepsThemOff) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen: no tray
    t->dialogs.dialogAnswers.push_back(answer(true, 900, 1200));
    main().Co2Alerts1->trigger();
    ASSERT_EQ(t->dialogs.messages.size(), 1u);
    EXPECT_EQ(t->dialogs.lastMessage(), "This desktop has no system tray: the CO2 alerts cannot "
                                        "be shown here, and stay off.");
    EXPECT_EQ(t->dialogs.messages[0].caption, "CO2 Alerts");
    EXPECT_FALSE(alerts().enabled());
    // The thresholds are kept beside the window's values.
    Settings s(t->settingsFile());
    EXPECT_EQ(s.readInt(QStringLiteral("Co2AlertRaised"), 0), 900);
    EXPECT_EQ(s.readInt(QStringLiteral("Co2AlertHigh"), 0), 1200);
    EXPECT_EQ(s.readInt(QStringLiteral("Co2AlertOn"), -1), 0);
}

TEST_F(Alerts, FollowTheLiveCo2AndTellOncePerRise) {
    alerts().trayAvailable = [] { return true; };
    t->dialogs.dialogAnswers.push_back(answer(true, 1000, 1400));
    main().Co2Alerts1->trigger();
    EXPECT_TRUE(t->dialogs.messages.empty());
    ASSERT_TRUE(alerts().enabled());
    QSignalSpy told(&alerts(), &TrayAlerts::notified);

    tick(); // connects
    tick();
    EXPECT_EQ(alerts().toolTip(), "CO2 612 ppm");
    EXPECT_EQ(alerts().level(), AlertLevel::Good);
    meter.setLiveValues({1234.0, 41.8, 23.4});
    tick();
    tick();
    EXPECT_EQ(alerts().toolTip(), "CO2 1234 ppm");
    EXPECT_EQ(alerts().level(), AlertLevel::Raised);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].toString(), "CO2 above 1000 ppm");
    EXPECT_EQ(told[0][1].toString(), "CO2 1234 ppm: time to let fresh air in.");
    meter.setLiveValues({1510.0, 41.8, 23.4});
    tick();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1][0].toString(), "CO2 above 1400 ppm");
    tick();
    EXPECT_EQ(told.size(), 2);

    // Unplugged: no reading, and the level stands until one comes.
    meter.unplug();
    for (int i = 0; i < 4; ++i)
        tick();
    ASSERT_FALSE(state().connected);
    EXPECT_EQ(alerts().toolTip(), "CO2: no reading");
    EXPECT_EQ(alerts().level(), AlertLevel::High);
    EXPECT_EQ(told.size(), 2);

    // Kept for the next start.
    Settings s(t->settingsFile());
    EXPECT_EQ(s.readInt(QStringLiteral("Co2AlertOn"), 0), 1);
}

// Readings of 10,000 ppm and more are readings like any other; only the meter's own flag
// (above 40,000 ppm) says over range, and it counts as past every threshold.
TEST_F(Alerts, OverRangeIsTheMetersFlagOnly) {
    alerts().trayAvailable = [] { return true; };
    t->dialogs.dialogAnswers.push_back(answer(true, 12000, 30000));
    main().Co2Alerts1->trigger();
    ASSERT_TRUE(alerts().enabled());
    EXPECT_EQ(alerts().thresholds().raisedPpm, 12000);
    EXPECT_EQ(alerts().thresholds().highPpm, 30000);
    tick(); // connects
    struct Step {
        double ppm;
        const char* toolTip;
        AlertLevel level;
    };
    const Step steps[] = {
        {9999, "CO2 9999 ppm", AlertLevel::Good},     {10000, "CO2 10000 ppm", AlertLevel::Good},
        {12500, "CO2 12500 ppm", AlertLevel::Raised}, {29999, "CO2 29999 ppm", AlertLevel::Raised},
        {40000, "CO2 40000 ppm", AlertLevel::High},   {45000, "CO2 over range", AlertLevel::High},
        {800, "CO2 800 ppm", AlertLevel::Good},       {45000, "CO2 over range", AlertLevel::High},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ppm);
        meter.setLiveValues({s.ppm, 41.8, 23.4});
        tick();
        tick();
        // What the meter said: its flag above its range, the value below it.
        const LiveReading& r = live().reading();
        ASSERT_EQ((r.OverRangeFlags & OverCo2) != 0, s.ppm > 40000);
        if (s.ppm <= 40000) ASSERT_EQ(r.co2Ppm, s.ppm);
        EXPECT_EQ(alerts().toolTip(), s.toolTip);
        EXPECT_EQ(alerts().level(), s.level);
    }
}

// Thresholds that cannot work are said so and asked again, never changed behind the user's
// back; the meter's whole range can be used.
TEST_F(Alerts, ThresholdsAreCheckedWithAMessage) {
    t->dialogs.dialogAnswers.push_back(answer(false, 2000, 1500));
    t->dialogs.dialogAnswers.push_back(answer(false, 2000, 2000));
    t->dialogs.dialogAnswers.push_back(answer(false, 2000, 39000));
    main().Co2Alerts1->trigger();
    EXPECT_EQ(t->dialogs.dialogsShown.size(), 3u);
    ASSERT_EQ(t->dialogs.messages.size(), 2u);
    EXPECT_EQ(t->dialogs.messages[0].text,
              "The high threshold (1500 ppm) must be above the raised one (2000 ppm).");
    EXPECT_EQ(t->dialogs.messages[1].text,
              "The high threshold (2000 ppm) must be above the raised one (2000 ppm).");
    EXPECT_EQ(t->dialogs.messages[0].caption, "CO2 Alerts");
    EXPECT_EQ(alerts().thresholds().raisedPpm, 2000);
    EXPECT_EQ(alerts().thresholds().highPpm, 39000);
    EXPECT_EQ(Settings(t->settingsFile()).readInt(QStringLiteral("Co2AlertHigh"), 0), 39000);

    // Cancel after a refusal keeps what was there.
    t->dialogs.messages.clear();
    t->dialogs.dialogAnswers.push_back(answer(false, 900, 800));
    main().Co2Alerts1->trigger(); // the second showing is cancelled (no answer)
    EXPECT_EQ(t->dialogs.messages.size(), 1u);
    EXPECT_EQ(alerts().thresholds().raisedPpm, 2000);
    EXPECT_EQ(alerts().thresholds().highPpm, 39000);
}

// The settings dialog itself, run modally and answered as a user would.
TEST(AlertsRealDialog, TheThresholdsAreSetInTheRealDialog) {
    ClockRef meterClock;
    VirtualMeter meter{meterClock};
    WidgetDialogService real;
    TestMain t(meter, real);
    QString title;
    int polls = 0;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) {
            if (++polls > 250) press.stop(); // never shown: the expectations below fail
            return;
        }
        title = d->windowTitle();
        d->findChild<QSpinBox*>(QStringLiteral("spnCo2Raised"))->setValue(800);
        d->findChild<QSpinBox*>(QStringLiteral("spnCo2High"))->setValue(1100);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        press.stop();
    });
    press.start();
    t.main->Co2Alerts1->trigger();
    press.stop();
    EXPECT_EQ(title, "CO2 Alerts");
    EXPECT_EQ(t.main->trayAlerts().thresholds().raisedPpm, 800);
    EXPECT_EQ(t.main->trayAlerts().thresholds().highPpm, 1100);
    EXPECT_FALSE(t.main->trayAlerts().enabled());
}

} // namespace
