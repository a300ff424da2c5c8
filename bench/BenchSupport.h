#pragma once
// What the benchmark programs share.
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

// Seconds of each of `runs` whole-process runs, fastest first; empty when the program failed.
inline std::vector<double> runTimes(const QString& program, const QStringList& args, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return {};
        t.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::sort(t.begin(), t.end());
    return t;
}

// Seconds of the best of three runs; negative when the program failed.
inline double timeRuns(const QString& program, const QStringList& args) {
    const std::vector<double> t = runTimes(program, args, 3);
    return t.empty() ? -1 : t.front();
}

// Seconds of the median of `runs` runs; negative when the program failed.
inline double medianRun(const QString& program, const QStringList& args, int runs) {
    const std::vector<double> t = runTimes(program, args, runs);
    return t.empty() ? -1 : t[t.size() / 2];
}
