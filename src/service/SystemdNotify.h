#pragma once
// Telling systemd how the service is (sd_notify, libsystemd): READY once it serves, a watchdog
// keep-alive from the event loop at half the unit's WatchdogSec (a stuck loop gets restarted),
// STOPPING on the way out. Outside systemd (no NOTIFY_SOCKET) every call does nothing.
#include <QObject>
#include <QString>
#include <QTimer>

class SystemdNotify : public QObject {
    Q_OBJECT
  public:
    explicit SystemdNotify(QObject* parent = nullptr);

    void ready(const QString& status);
    void status(const QString& status);
    void stopping();
    // The keep-alive period systemd asked for, in milliseconds; 0 without a watchdog.
    int watchdogIntervalMs() const { return m_watchdog.isActive() ? m_watchdog.interval() : 0; }

  private:
    QTimer m_watchdog;
};
