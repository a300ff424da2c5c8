// The monitoring service under load and over time:
//  1. /metrics of 16 virtual meters hammered by wrk over loopback for 30 s while the meters are
//     read every second on the same event loop: requests per second (goal: 30,000), latency
//     percentiles, and how late the polls started against their one-second grid (the cadence
//     must not slip); then the same with Accept-Encoding: gzip, and a plain server sending the
//     same body for comparison (what this machine's loopback allows).
//  2. A simulated day of polling at 1 s on the test clock, /metrics built every 15 s as a
//     Prometheus scrape would: the resident memory at the start, after an hour and after the day.
//  3. The history API over an archive with a year of one meter's minute samples, while 16
//     virtual meters are read every second and written into the same archive: /api/series of
//     the year decimated to 2,000 points (time of an answer over loopback), then /api/series
//     under wrk (bounded, 20 s) with the poll cadence and the resident memory before and after.
//   bench_service [wrk seconds] [simulated hours] [metrics: part 1 alone]
#include "archive/Archive.h"
#include "link/Clock.h"
#include "service/MeterPoller.h"
#include "service/MonitorService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {
long residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

ServiceOptions virtualMeters(int n) {
    ServiceOptions o;
    o.meter = QStringLiteral("virtual:%1").arg(n);
    o.intervalMs = 1000;
    o.port = 0;
    return o;
}

// A plain server to compare with: one thread, epoll, every request on a kept connection answered
// with the same head and body by one writev. No parsing beyond the end of each head.
class PlainServer {
  public:
    explicit PlainServer(const QByteArray& body)
        : m_head("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                 "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n"),
          m_body(body) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(m_listen, 128) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PlainServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    quint16 port = 0;

  private:
    void serve() {
        const int ep = ::epoll_create1(0);
        epoll_event e{EPOLLIN, {}};
        e.data.fd = m_listen;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_listen, &e);
        std::map<int, QByteArray> pending; // what came of a head not yet whole
        epoll_event events[64];
        while (!m_stop) {
            const int n = ::epoll_wait(ep, events, 64, 100);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_listen) {
                    const int c = ::accept(m_listen, nullptr, nullptr);
                    epoll_event ce{EPOLLIN, {}};
                    ce.data.fd = c;
                    if (c >= 0) ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                    continue;
                }
                char buf[16384];
                const ssize_t got = ::read(fd, buf, sizeof buf);
                if (got <= 0) {
                    ::close(fd);
                    pending.erase(fd);
                    continue;
                }
                QByteArray& in = pending[fd];
                in.append(buf, got);
                for (qsizetype end; (end = in.indexOf("\r\n\r\n")) >= 0;) {
                    in.remove(0, end + 4);
                    iovec parts[2] = {
                        {const_cast<char*>(m_head.constData()), size_t(m_head.size())},
                        {const_cast<char*>(m_body.constData()), size_t(m_body.size())}};
                    if (::writev(fd, parts, 2) < 0) break;
                }
            }
        }
        for (const auto& [fd, in] : pending)
            ::close(fd);
        ::close(ep);
    }
    QByteArray m_head, m_body;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "Requests/sec:" of a wrk output.
double requestsPerSecond(const QByteArray& wrkOutput) {
    const qsizetype at = wrkOutput.indexOf("Requests/sec:");
    return at < 0 ? 0 : wrkOutput.mid(at + 13).trimmed().split('\n').value(0).toDouble();
}

// wrk against the URL for so long, with the extra arguments; its output, and a last line with
// this process's processor time a request (steadier than requests/s on a loaded machine). Runs
// this event loop meanwhile (the service answers on it).
QByteArray runWrk(const QString& wrk, const QString& url, int seconds, const QStringList& more) {
    const double cpuBefore = cpuSeconds();
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop done;
    QObject::connect(&load, &QProcess::finished, &done, &QEventLoop::quit);
    load.start(wrk, QStringList{QStringLiteral("-t2"), QStringLiteral("-c16"),
                                QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency")} +
                        more + QStringList{url});
    done.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    QByteArray out = load.readAll();
    const double requests = requestsPerSecond(out) * seconds;
    out += "Server processor time a request: " +
           QByteArray::number(requests > 0 ? cpu / requests * 1e6 : 0, 'f', 1) + " us\n";
    return out;
}

void underLoad(int seconds) {
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("load: wrk is not installed (apt-get install wrk); skipped\n");
        return;
    }
    const int meters = 16;
    MonitorService service(virtualMeters(meters), Clock::system());
    if (const core::Result<void> started = service.start(); !started) {
        std::printf("load: the service did not start: %s\n", qPrintable(started.message()));
        return;
    }
    // Let the meters connect before the polls are counted.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    std::vector<MeterPoller::Cadence> before;
    for (const auto& p : service.pollers())
        before.push_back(p->cadence());

    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(service.httpPort());
    const QByteArray plainText = runWrk(wrk, url, seconds, {});
    const QByteArray gzipText =
        runWrk(wrk, url, seconds, {QStringLiteral("-H"), QStringLiteral("Accept-Encoding: gzip")});
    const QByteArray body = service.metrics();
    std::printf("load: wrk -t2 -c16 -d%ds --latency /metrics, %d meters (%d bytes a response)\n",
                seconds, meters, int(body.size()));
    std::fputs(plainText.constData(), stdout);
    std::printf("load: the same with Accept-Encoding: gzip\n");
    std::fputs(gzipText.constData(), stdout);
    for (size_t i = 0; i < service.pollers().size(); ++i) {
        const MeterPoller& p = *service.pollers()[i];
        const MeterPoller::Cadence& c = p.cadence();
        const uint64_t polls = c.polls - before[i].polls;
        const MeterStatus s = p.status();
        std::printf("poll cadence %s: %llu polls in %d s at 1 s, late on average %.1f ms, "
                    "at most %lld ms (whole run); %llu reads, %llu failed\n",
                    qPrintable(p.label()), (unsigned long long)polls, 2 * seconds,
                    polls ? double(c.totalLateMs - before[i].totalLateMs) / double(polls) : 0.0,
                    (long long)c.maxLateMs, (unsigned long long)s.reads,
                    (unsigned long long)s.readFailures);
    }
    service.stop();
    PlainServer plain(body);
    const QByteArray reference =
        runWrk(wrk, QStringLiteral("http://127.0.0.1:%1/metrics").arg(plain.port), seconds, {});
    std::printf("load: a plain server (one thread, epoll, writev) sending the same body\n");
    std::fputs(reference.constData(), stdout);
    std::printf("load: /metrics of %d meters: %.0f requests/s, %.0f gzipped, a plain server %.0f "
                "(goal: 30,000)\n",
                meters, requestsPerSecond(plainText), requestsPerSecond(gzipText),
                requestsPerSecond(reference));
}

void simulatedDay(int hours) {
    TestClock clock;
    ServiceOptions o = virtualMeters(2);
    o.http = false;
    MonitorService service(o, clock);
    if (const core::Result<void> started = service.start(); !started) {
        std::printf("day: the service did not start: %s\n", qPrintable(started.message()));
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
// The time of one GET over loopback, on this event loop (the service answers on it too); -1
// when it failed.
double getMs(QNetworkAccessManager& manager, const QString& url) {
    QElapsedTimer t;
    t.start();
    QNetworkReply* r = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                    r->readAll().size() > 1000;
    r->deleteLater();
    return ok ? t.nsecsElapsed() / 1e6 : -1;
}

// An archive with a year of one meter's ("YEAR-1") minute samples, up to now.
bool writeYearArchive(const QString& path) {
    auto opened = archive::Archive::open(path);
    if (!opened) {
        std::printf("history: no archive: %s\n", qPrintable(opened.message()));
        return false;
    }
    archive::Archive& db = **opened;
    archive::ImportBatch::Info info;
    info.name = QStringLiteral("year.csv");
    info.meterKey = QStringLiteral("YEAR-1");
    auto batch = archive::ImportBatch::begin(db, info);
    if (!batch) {
        std::printf("history: no archive: %s\n", qPrintable(batch.message()));
        return false;
    }
    const int64_t end = QDateTime::currentMSecsSinceEpoch() / 60000 * 60000;
    std::vector<archive::Sample> samples;
    for (int64_t t = end - 365LL * 86'400'000; t < end; t += 60'000) {
        archive::Sample x;
        x.t = t;
        x.co2 = 420 + int32_t((t / 60'000) % 1000);
        x.rh = 400 + int32_t((t / 3'600'000) % 200);
        x.temp = 2000 + int32_t((t / 86'400'000) % 500);
        samples.push_back(x);
    }
    if (!(*batch)->add(samples) || !(*batch)->commit()) {
        std::printf("history: the year was not written\n");
        return false;
    }
    return true;
}

// The year decimated to 2,000 points, asked for 21 times one after the other.
void timeSeriesGets(const QString& url) {
    QNetworkAccessManager manager;
    std::vector<double> times;
    for (int i = 0; i < 21; ++i)
        times.push_back(getMs(manager, url));
    std::sort(times.begin(), times.end());
    std::printf("history: /api/series, 1 meter x 1 year of minutes (525,600) to 2,000 points, "
                "21 GETs over loopback with 16 meters polled at 1 s: median %.1f ms, "
                "fastest %.1f ms, slowest %.1f ms (target < 100 ms)\n",
                times[10], times[0], times[20]);
}

// The same question under wrk: its figures, the poll cadence meanwhile, and resident memory.
void seriesUnderLoad(const MonitorService& service, const QString& url, int wrkSeconds) {
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("history: wrk is not installed (apt-get install wrk); skipped\n");
        return;
    }
    std::vector<MeterPoller::Cadence> before;
    for (const auto& p : service.pollers())
        before.push_back(p->cadence());
    const long rssBefore = residentKiB();
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop done;
    QObject::connect(&load, &QProcess::finished, &done, &QEventLoop::quit);
    load.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c4"),
                     QStringLiteral("-d%1s").arg(wrkSeconds), QStringLiteral("--latency"), url});
    done.exec();
    const long rssAfter = residentKiB();
    std::printf("history: wrk -t2 -c4 -d%ds --latency /api/series (the year at 2,000 points)\n",
                wrkSeconds);
    std::fputs(load.readAll().constData(), stdout);
    int64_t worstLate = 0;
    double lateSum = 0;
    uint64_t polls = 0;
    for (size_t i = 0; i < service.pollers().size(); ++i) {
        const MeterPoller::Cadence& c = service.pollers()[i]->cadence();
        worstLate = std::max<int64_t>(worstLate, c.maxLateMs);
        lateSum += double(c.totalLateMs - before[i].totalLateMs);
        polls += c.polls - before[i].polls;
    }
    std::printf("history: 16 meters at 1 s under that load: %llu polls (%d expected), late on "
                "average %.1f ms, at most %lld ms (whole run; the interval is 1000 ms)\n",
                (unsigned long long)polls, 16 * wrkSeconds, polls ? lateSum / double(polls) : 0.0,
                (long long)worstLate);
    std::printf("history: resident memory %ld KiB before the load, %ld KiB after\n", rssBefore,
                rssAfter);
}

void history(int wrkSeconds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    if (!writeYearArchive(path)) return;
    ServiceOptions o;
    o.meter = QStringLiteral("virtual:16");
    o.intervalMs = 1000;
    o.port = 0;
    o.archivePath = path;
    MonitorService service(o, Clock::system());
    if (const core::Result<void> started = service.start(); !started) {
        std::printf("history: the service did not start: %s\n", qPrintable(started.message()));
        return;
    }
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/api/series?meter=YEAR-1&from=%2&to=%3&points=2000")
            .arg(service.httpPort())
            .arg(now.addDays(-365).toString(Qt::ISODate), now.toString(Qt::ISODate));
    timeSeriesGets(url);
    seriesUnderLoad(service, url, wrkSeconds);
    service.stop();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int hours = argc > 2 ? std::max(1, atoi(argv[2])) : 24;
    underLoad(seconds);
    if (argc > 3 && QByteArray(argv[3]) == "metrics") return 0;
    simulatedDay(hours);
    history(std::min(seconds, 20));
    return 0;
}
