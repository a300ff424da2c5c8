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

  private:
    QTimer m_watchdog;
};
