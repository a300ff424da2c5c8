#pragma once
// Runs a program to its end (killed after the time-out) and keeps what it wrote.
#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramResult {
    int exit = -1; // -2: crashed; -1: did not finish
    QString out, err;
};

inline ProgramResult runProgram(const QString& program, const QStringList& args,
                                int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    ProgramResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A poppler tool (pdftotext, pdfinfo, ...); a failure, not a skip, when it is missing: the
// project's setup installs poppler-utils.
ProgramResult runPoppler(const char* tool, const QStringList& args);
