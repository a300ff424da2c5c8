// The monitoring service under load and over time, both on two virtual meters:
//  1. /metrics hammered by wrk over loopback for 30 s while the meters are read every second
//     on the same event loop: requests per second, latency percentiles, and how late the polls
//     started against their one-second grid (the cadence must not slip).
//  2. A simulated day of polling at 1 s on the test clock, /metrics built every 15 s as a
//     Prometheus scrape would: the resident memory at the start, after an hour and after the day.
//   bench_service [wrk seconds] [simulated hours]
#include "link/Clock.h"
#include "service/MeterPoller.h"
#include "service/MonitorService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

ServiceOptions twoVirtualMeters() {
    ServiceOptions o;
    o.meter = QStringLiteral("virtual:2");
    o.intervalMs = 1000;
    o.port = 0;
    return o;
}

void underLoad(int seconds) {
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("load: wrk is not installed (apt-get install wrk); skipped\n");
        return;
    }
    MonitorService service(twoVirtualMeters(), Clock::system());
    QString why;
    if (!service.start(&why)) {
        std::printf("load: the service did not start: %s\n", qPrintable(why));
        return;
    }
    // Let the meters connect before the polls are counted.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    std::vector<MeterPoller::Cadence> before;
    for (const auto& p : service.pollers())
        before.push_back(p->cadence());

    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop done;
    QObject::connect(&load, &QProcess::finished, &done, &QEventLoop::quit);
    load.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c16"),
                     QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                     QStringLiteral("http://127.0.0.1:%1/metrics").arg(service.httpPort())});
    done.exec();
    std::printf("load: wrk -t2 -c16 -d%ds --latency /metrics (%d bytes a response)\n", seconds,
                int(service.metrics().size()));
    std::fputs(load.readAll().constData(), stdout);
    for (size_t i = 0; i < service.pollers().size(); ++i) {
        const MeterPoller& p = *service.pollers()[i];
        const MeterPoller::Cadence& c = p.cadence();
        const uint64_t polls = c.polls - before[i].polls;
        const MeterStatus s = p.status();
        std::printf("poll cadence %s: %llu polls in %d s at 1 s, late on average %.1f ms, "
                    "at most %lld ms (whole run); %llu reads, %llu failed\n",
                    qPrintable(p.label()), (unsigned long long)polls, seconds,
                    polls ? double(c.totalLateMs - before[i].totalLateMs) / double(polls) : 0.0,
                    (long long)c.maxLateMs, (unsigned long long)s.reads,
                    (unsigned long long)s.readFailures);
    }
    service.stop();
}

void simulatedDay(int hours) {
    TestClock clock;
    ServiceOptions o = twoVirtualMeters();
    o.http = false;
    MonitorService service(o, clock);
    QString why;
    if (!service.start(&why)) {
        std::printf("day: the service did not start: %s\n", qPrintable(why));
        return;
    }
    QElapsedTimer wall;
    wall.start();
    const long start = residentKiB();
    long hour = 0;
    QStringList marks; // every 6 h
    qsizetype bytes = 0;
    const int seconds = hours * 3600;
    for (int s = 1; s <= seconds; ++s) {
        for (const auto& p : service.pollers())
            p->poll();
        clock.advance(1000);
        if (s % 15 == 0) bytes += service.metrics().size();
        if (s == 3600) hour = residentKiB();
        if (s % (6 * 3600) == 0)
            marks << QStringLiteral("%1 h %2").arg(s / 3600).arg(residentKiB());
        if (s % 600 == 0) QCoreApplication::processEvents(); // deferred deletes, queued calls
    }
    const long end = residentKiB();
    uint64_t reads = 0;
    for (const MeterStatus& st : service.statuses())
        reads += st.reads;
    std::printf("day: %d h of polling at 1 s on the test clock, 2 meters: %llu reads, %lld "
                "metrics bytes built, %.1f s of wall time\n",
                hours, (unsigned long long)reads, (long long)bytes, wall.elapsed() / 1000.0);
    std::printf("day: resident memory %ld KiB at the start, %ld KiB after 1 h, %ld KiB after "
                "%d h\n",
                start, hour, end, hours);
    std::printf("day: resident memory every 6 h (KiB): %s\n", qPrintable(marks.join(", ")));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int hours = argc > 2 ? std::max(1, atoi(argv[2])) : 24;
    underLoad(seconds);
    simulatedDay(hours);
    return 0;
}
