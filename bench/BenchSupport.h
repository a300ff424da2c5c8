#pragma once
// What the benchmark programs share.
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

// Seconds of one whole-process run; negative when the program failed.
inline double runOnce(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The fastest, median and slowest of some figures (the median of an even count: the mean of
// the middle two); all negative when there are none.
struct Spread {
    double min = -1, median = -1, max = -1;
};
inline Spread spreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

// A program and its peer timed in pairs, the one right after the other, so that both meet
// the same load of a busy machine; which goes first alternates from pair to pair, so that
// neither always finds the other's files in the cache. ratio: the peer's time over the
// program's, of the medians and of each pair.
struct Paired {
    Spread mine, theirs, ratio;
    double ratioOfMedians = -1;
    bool ok() const { return ratioOfMedians > 0; }
};
// Each side gives the seconds of one run, negative when it failed; a failure ends the pairs
// (not ok).
inline Paired pairRuns(const std::function<double()>& mine, const std::function<double()>& theirs,
                       int pairs) {
    std::vector<double> m, t, r;
    for (int i = 0; i < pairs; ++i) {
        double a = -1, b = -1;
        if (i % 2 == 0) {
            a = mine();
            if (a > 0) b = theirs();
        } else {
            b = theirs();
            if (b > 0) a = mine();
        }
        if (a <= 0 || b <= 0) return {};
        m.push_back(a);
        t.push_back(b);
        r.push_back(b / a);
    }
    Paired p{spreadOf(m), spreadOf(t), spreadOf(r)};
    if (!m.empty()) p.ratioOfMedians = p.theirs.median / p.mine.median;
    return p;
}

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
