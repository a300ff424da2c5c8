/*
 * Wraps sd_notify: the constructor reads the watchdog interval and sets up a keep-alive timer,
 * ready sends READY and starts that timer, and stopping halts it before sending STOPPING.
 */
#include "service/SystemdNotify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace {
void notify(const QString& text) {
    sd_notify(0, text.toUtf8().constData());
}
} // namespace

SystemdNotify::SystemdNotify(QObject* parent) : QObject(parent) {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // usec / 2000 is half the interval in milliseconds: a 20 s WatchdogSec gives 10000 ms.
        m_watchdog.setInterval(int(std::clamp<uint64_t>(usec / 2000, 50, 3'600'000)));
        connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
    }
}

void SystemdNotify::ready(const QString& text) {
    notify(QStringLiteral("READY=1\nSTATUS=") + text);
    if (m_watchdog.interval() > 0 && !m_watchdog.isActive()) {
        sd_notify(0, "WATCHDOG=1");
        m_watchdog.start();
    }
}

void SystemdNotify::status(const QString& text) {
    notify(QStringLiteral("STATUS=") + text);
}

void SystemdNotify::stopping() {
    m_watchdog.stop();
    sd_notify(0, "STOPPING=1");
}
