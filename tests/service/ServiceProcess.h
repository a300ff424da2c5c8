#pragma once
// Real processes on the loopback interface for the service's tests: `q7320 serve` itself and
// the servers it talks to. Every wait is bounded; every process is killed when its object goes.
#include "WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

namespace service_test {

// A port nobody listens on right now.
inline quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The path of a program from Debian's packages, or an empty string with a test failure.
inline QString program(const char* name, const char* package) {
    const QString path = QStandardPaths::findExecutable(
        QString::fromLatin1(name),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    if (path.isEmpty())
        ADD_FAILURE() << name << " (package " << package
                      << ") is missing: scripts/install-deps.sh installs it";
    return path;
}

// A GET, waiting at most two seconds. Null body when nothing came.
inline QByteArray httpGet(const QString& url, int* status = nullptr) {
    QNetworkAccessManager manager;
    QNetworkReply* r = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status) *status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = r->isFinished() ? r->readAll() : QByteArray();
    r->abort();
    r->deleteLater();
    return body;
}

// A child process whose output is gathered as it comes.
class Child {
  public:
    Child() {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
    }
    ~Child() { kill(); }
    bool start(const QString& path, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        out.clear();
        err.clear();
        process.setProcessEnvironment(env);
        process.start(path, args);
        return process.waitForStarted(5000);
    }
    // SIGKILL: no last word.
    void kill() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    // SIGTERM, then the exit code (-1: did not end within the time).
    int terminate(int ms = 5000) {
        if (process.state() == QProcess::NotRunning) return process.exitCode();
        process.terminate();
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, ms)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    bool running() const { return process.state() != QProcess::NotRunning; }

    QProcess process;
    QByteArray out, err;
};

// `q7320 serve` with the given options (a free HTTP port unless --listen is among them).
class Serve : public Child {
  public:
    bool start(QStringList args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        if (!args.contains(QStringLiteral("--listen")))
            args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
        if (!Child::start(QStringLiteral(Q7320_EXECUTABLE),
                          QStringList{QStringLiteral("serve")} + args, env))
            return false;
        // "q7320: serving http://127.0.0.1:PORT/ (...)"
        static const QRegularExpression serving(QStringLiteral("serving http://[^ ]+:(\\d+)/"));
        if (!waitFor([&] { return serving.match(QString::fromUtf8(err)).hasMatch() || !running(); },
                     10000))
            return false;
        const auto m = serving.match(QString::fromUtf8(err));
        if (!m.hasMatch()) return false;
        port = m.captured(1).toUShort();
        return true;
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }
    quint16 port = 0;
};

} // namespace service_test
