/*
 * Keeps a tray lamp and desktop notices tied to the live CO2. The constructor loads the saved
 * switch and thresholds and hooks the poll timer. While alerts are on, each tick turns the live
 * reading into a ppm value or none and hands it to showReading. showReading steps the alert level
 * with nextAlert, refreshes the icon and tooltip when a tray icon exists, and emits a notice when
 * nextAlert asks for one. openSettings edits and stores the switch and thresholds, then apply
 * creates or drops the tray icon according to the switch and the tray's presence.
 */
#include "ui/alerts/TrayAlerts.h"

#include "live/LiveReading.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Shell.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPainter>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

namespace {
// The switch is stored as 1 or 0.
const QString OnKey = QStringLiteral("Co2AlertOn");
const QString RaisedKey = QStringLiteral("Co2AlertRaised");
const QString HighKey = QStringLiteral("Co2AlertHigh");

// A round lamp in the level's colour; grey while there is no reading.
QIcon lampIcon(std::optional<AlertLevel> level) {
    const QColor colour = !level                         ? QColor(0x90, 0x90, 0x90)
                          : *level == AlertLevel::High   ? QColor(0xd0, 0x20, 0x20)
                          : *level == AlertLevel::Raised ? QColor(0xe8, 0xa0, 0x00)
                                                         : QColor(0x2e, 0x9d, 0x44);
    QIcon icon;
    // One pixmap per common tray size, so the desktop can pick the nearest. Pen and inset scale
    // with size: at 32 px the pen is 2 px and the inset 3, giving a 26 px circle; at 16 px both
    // are 1.
    for (const int size : {16, 22, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour.darker(150), std::max(1, size / 16)));
        p.setBrush(colour);
        const int inset = std::max(1, size / 10);
        p.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The CO2 of the live reading while connected, and whether the meter flags it over range.
struct LiveCo2 {
    std::optional<int> ppm;
    bool overRange = false;
};
// The over-range flag wins over dashes and the value and reports MeterRangePpm. Dashes or a ppm of
// zero or less count as no reading, as does being disconnected.
LiveCo2 liveCo2(const AppState& state, const LiveReading& r) {
    if (!state.connected) return {};
    if (r.OverRangeFlags & OverCo2) return {MeterRangePpm, true};
    if (r.co2Dashes || r.co2Ppm <= 0) return {};
    return {int(r.co2Ppm), false};
}
} // namespace

TrayAlerts::TrayAlerts(const AppContext& context, Shell& shell, const LiveReading& reading,
                       QObject* parent)
    : QObject(parent), trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      m_ctx(context), m_shell(shell), m_reading(reading) {
    Settings& s = m_ctx.settings;
    // With nothing stored, the thresholds are 1000 and 1400 ppm and the alerts stay off.
    m_thresholds = sanitized({s.readInt(RaisedKey, 1000), s.readInt(HighKey, 1400)});
    m_enabled = s.readInt(OnKey, 0) != 0;
    // After the live side's own handler: the reading of this tick.
    connect(&shell.pollTimer(), &QTimer::timeout, this, [this] {
        // While off, a tick changes neither the level nor the tooltip.
        if (!m_enabled) return;
        const LiveCo2 co2 = liveCo2(m_ctx.state, m_reading);
        showReading(co2.ppm, co2.overRange);
    });
    // Turned on earlier, on a desktop that has a tray now.
    if (m_enabled) QTimer::singleShot(0, this, [this] { apply(); });
}

TrayAlerts::~TrayAlerts() = default;

// The icon is made once and kept across calls, so its activation handler is connected only once.
// Alerts off, or no tray, destroys the icon, which takes it off the tray.
void TrayAlerts::apply() {
    if (m_enabled && trayAvailable()) {
        if (!m_tray) {
            m_tray = std::make_unique<QSystemTrayIcon>();
            m_tray->setIcon(lampIcon(std::nullopt));
            m_tray->setToolTip(QStringLiteral("CO2: no reading"));
            // Any activation brings the main window back to normal size and to the front.
            connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this] {
                QWidget* window = m_shell.shellWidget();
                window->showNormal();
                window->raise();
                window->activateWindow();
            });
        }
        m_tray->show();
    } else {
        m_tray.reset();
    }
}

void TrayAlerts::showReading(std::optional<int> co2Ppm, bool overRange) {
    // Over range lifts the value to at least MeterRangePpm, so even a missing value counts as a
    // reading.
    if (overRange) co2Ppm = std::max(co2Ppm.value_or(0), MeterRangePpm);
    // The level follows every reading, even without a tray icon, so level() and later notices stay
    // in step.
    const AlertStep step = nextAlert(m_level, co2Ppm, m_thresholds);
    m_level = step.level;
    m_toolTip = overRange ? QStringLiteral("CO2 over range")
                : co2Ppm  ? QStringLiteral("CO2 %1 ppm").arg(*co2Ppm)
                          : QStringLiteral("CO2: no reading");
    if (m_tray) {
        // Grey while there is no reading, otherwise the level's colour.
        m_tray->setIcon(lampIcon(co2Ppm ? std::optional(m_level) : std::nullopt));
        m_tray->setToolTip(m_toolTip);
    }
    if (!step.notify) return;
    // The title names the threshold of the level reached: with 1000 and 1400, a notice at Raised
    // reads "CO2 above 1000 ppm".
    const int over = m_level == AlertLevel::High ? m_thresholds.highPpm : m_thresholds.raisedPpm;
    const QString title = QStringLiteral("CO2 above %1 ppm").arg(over);
    const QString text = QStringLiteral("%1: time to let fresh air in.").arg(m_toolTip);
    if (m_tray)
        m_tray->showMessage(title, text,
                            m_level == AlertLevel::High ? QSystemTrayIcon::Critical
                                                        : QSystemTrayIcon::Warning);
    // Emitted even when no tray icon shows the message.
    emit notified(title, text);
}

void TrayAlerts::openSettings() {
    QDialog dialog(m_shell.shellWidget());
    dialog.setObjectName(QStringLiteral("frmCo2Alerts"));
    dialog.setWindowTitle(QStringLiteral("CO2 Alerts"));
    auto* form = new QFormLayout(&dialog);
    auto* on =
        new QCheckBox(QStringLiteral("&Show the CO2 in the tray and tell when it rises"), &dialog);
    on->setObjectName(QStringLiteral("chkCo2AlertOn"));
    on->setChecked(m_enabled);
    form->addRow(on);
    // Both boxes are limited to 1..MeterRangePpm ppm.
    auto spin = [&](const char* name, int value) {
        auto* box = new QSpinBox(&dialog);
        box->setObjectName(QLatin1String(name));
        box->setRange(1, MeterRangePpm);
        box->setSuffix(QStringLiteral(" ppm"));
        box->setValue(value);
        return box;
    };
    QSpinBox* raised = spin("spnCo2Raised", m_thresholds.raisedPpm);
    QSpinBox* high = spin("spnCo2High", m_thresholds.highPpm);
    form->addRow(QStringLiteral("&Raised above:"), raised);
    form->addRow(QStringLiteral("&High above:"), high);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Thresholds that cannot work are said so, and the dialog comes back with them as typed.
    for (;;) {
        if (m_ctx.dialogs.exec(dialog) != QDialog::Accepted) return;
        // High must be strictly above raised: equal values bring the warning and the dialog back.
        // Cancel at any turn returns with nothing changed.
        if (high->value() > raised->value()) break;
        m_ctx.dialogs.message(&dialog,
                              QStringLiteral("The high threshold (%1 ppm) must be above the "
                                             "raised one (%2 ppm).")
                                  .arg(high->value())
                                  .arg(raised->value()),
                              QStringLiteral("CO2 Alerts"), QMessageBox::Warning);
    }

    // Thresholds are kept and stored even when the switch then ends up off.
    m_thresholds = sanitized({raised->value(), high->value()});
    m_enabled = on->isChecked();
    // The tray is checked only after the dialog is accepted; without one, the switch is stored as
    // off.
    if (m_enabled && !trayAvailable()) {
        m_enabled = false;
        m_ctx.dialogs.message(m_shell.shellWidget(),
                              QStringLiteral("This desktop has no system tray: the CO2 "
                                             "alerts cannot be shown here, and stay off."),
                              QStringLiteral("CO2 Alerts"), QMessageBox::Information);
    }
    Settings& s = m_ctx.settings;
    s.writeInt(RaisedKey, m_thresholds.raisedPpm);
    s.writeInt(HighKey, m_thresholds.highPpm);
    s.writeInt(OnKey, m_enabled ? 1 : 0);
    m_level = AlertLevel::Good; // the new thresholds start from good air
    apply();
}
