#pragma once
// CO2 alerts on the desktop, off until the user turns them on (View > CO2 Alerts...): a tray
// icon coloured by the live CO2 against two thresholds, the reading as its tooltip, and a
// notification when the CO2 rises over a threshold (see Co2Alert.h). Kept in the settings store
// beside the window's values.
#include "alerts/Co2Alert.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;
struct AppContext;
struct LiveReading;
class Shell;

class TrayAlerts : public QObject {
    Q_OBJECT
  public:
    TrayAlerts(const AppContext& context, Shell& shell, const LiveReading& reading,
               QObject* parent);
    ~TrayAlerts() override;

    // The item's command: the settings dialog; turning the alerts on where the desktop has no
    // tray says so and leaves them off.
    void openSettings();

    bool enabled() const { return m_enabled; }
    AlertThresholds thresholds() const { return m_thresholds; }
    AlertLevel level() const { return m_level; }
    QString toolTip() const { return m_toolTip; }
    // The reading shown (null: none), as each poll tick hands it over. Over range is the
    // meter's own flag; such a reading counts as past every threshold.
    void showReading(std::optional<int> co2Ppm, bool overRange = false);

    // Whether the desktop has a tray (tests replace it).
    std::function<bool()> trayAvailable;

  signals:
    void notified(const QString& title, const QString& text);

  private:
    void apply();

    const AppContext& m_ctx;
    Shell& m_shell;
    const LiveReading& m_reading;
    bool m_enabled = false;
    AlertThresholds m_thresholds;
    AlertLevel m_level = AlertLevel::Good;
    QString m_toolTip;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};
