#pragma once
// The service's tests wait on the event loop, never longer than they say.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace service_test {

// Runs the event loop until the condition holds, at most `ms`.
inline bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(25, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace service_test
