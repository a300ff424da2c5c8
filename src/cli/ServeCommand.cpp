// serve: the monitoring service, headless and long-running (QCoreApplication only).
#include "cli/CliSupport.h"
#include "cli/Subcommands.h"
#include "core/Notes.h"

#include "archive/ArchiveRange.h"
#include "link/Clock.h"
#include "service/MonitorService.h"
#include "service/SystemdNotify.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {
// SIGTERM and SIGINT end the event loop: the handler only writes a byte, the loop reads it.
int g_signalPipe[2] = {-1, -1};
// Does nothing but write one byte, since a signal handler may only make calls that are safe in
// one. The result is dropped because there is nothing to do on failure.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Installs the SIGTERM/SIGINT handlers for as long as it lives. The handler's byte wakes a
// notifier on the other end of a socket pair, and the notifier quits the Qt event loop. The
// descriptors are global so the handler can reach them, which allows only one instance at a time.
class QuitOnSignals {
  public:
    QuitOnSignals() {
        // If the socket pair cannot be made, it returns before any handler is installed, so the
        // signals keep their default action of ending the process.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
        // Each activation reads one byte and quits the loop. A signal that arrives before exec
        // starts leaves its byte waiting, and the loop ends as soon as it runs.
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls that the signal interrupts restart instead of failing with
        // EINTR.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        // A closed stdout or stderr (the terminal went away) must not end the service.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Restores the default handlers first, so a late signal cannot write into a closed socket. The
    // notifier is released before the descriptor it watches is closed. SIGPIPE stays ignored.
    ~QuitOnSignals() {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        m_notifier.reset();
        // std::exchange leaves -1 behind, so no descriptor is closed twice.
        for (int& fd : g_signalPipe)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }

  private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace

// Checks every option into ServiceOptions, starts the service and runs the event loop until a
// signal quits it. It tells systemd when the service is ready and when it is stopping.
int serveCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("serve"),
        QStringLiteral("serve [--interval S] [--listen HOST:PORT] [--auth FILE] "
                       "[--archive [FILE]] [--mqtt HOST[:PORT] [--mqtt-credentials FILE] "
                       "[--mqtt-tls] [--mqtt-cafile FILE]] [--meter M] [--serial SN]..."),
        QStringLiteral(
            "Reads every meter plugged in (or those given with --serial) every S seconds and "
            "serves the readings until stopped (SIGTERM, Ctrl+C): over HTTP, /metrics in "
            "Prometheus's text format (CO2 in ppm, %RH, degrees Celsius, connection, last reading "
            "time, read counters, over range; every series labelled with the meter's serial), "
            "/ a page for people, /health for probes; and with --mqtt, one JSON state message a "
            "reading on q7320/<serial>/state, \"online\" / \"offline\" on "
            "q7320/<serial>/availability (retained, with the broker's last will), and Home "
            "Assistant discovery configs. A meter that fails three reads in a row is marked "
            "disconnected and read again once it is back. Under systemd (Type=notify) it "
            "reports ready and keeps the watchdog.\n"
            "With --archive, every reading also goes into the archive (written every few "
            "seconds; q7320 archive --help tells more), and the same address serves /history, "
            "a page that charts the archived readings of the chosen meters over a day, a week, "
            "a month, a year or any range, with their statistics and the range as CSV or as the "
            "PDF report, and the JSON API under it: /api/meters, /api/series?meter=SN&from=T"
            "&to=T&points=N (each of N buckets with its minimum and maximum), /api/stats, "
            "/api/csv and /api/report with meter, from and to (see the README). The page "
            "draws with the packaged dygraphs library (/usr/share/javascript/dygraphs)."));
    // p.meter is the meter option that CommandParser provides for every command.
    p.parser.addOption(p.meter);
    const QCommandLineOption serial(
        QStringLiteral("serial"),
        QStringLiteral("Read only the meter with this serial string (q7320 list shows them); "
                       "may be given more than once. Without it, every meter found, and USB "
                       "meters plugged in later too."),
        QStringLiteral("SN"));
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("Seconds between readings (default 10; at least 1, the meter's display "
                       "rate)."),
        QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The HTTP address (default 127.0.0.1:9320; port 0 takes a free one). "
                       "Another address than the loopback one serves every network it reaches: "
                       "say so only when meant."),
        QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:9320"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("Publish to this MQTT broker (port 1883, 8883 "
                                                 "with TLS, unless given)."),
                                  QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption credentials(
        QStringLiteral("mqtt-credentials"),
        QStringLiteral("A file with the broker's user name on its first line and the password "
                       "on its second (kept off the command line, where others could read it)."),
        QStringLiteral("FILE"));
    const QCommandLineOption tls(QStringLiteral("mqtt-tls"),
                                 QStringLiteral("Talk to the broker over TLS, checked against "
                                                "the system's certificate authorities."));
    const QCommandLineOption caFile(QStringLiteral("mqtt-cafile"),
                                    QStringLiteral("Check the broker's TLS certificate against "
                                                   "this certificate authority (implies "
                                                   "--mqtt-tls)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("Put every reading into the archive FILE (default: $Q7320_ARCHIVE, else "
                       "~/.local/share/Q7320/archive.sqlite) and serve /history and /api/."));
    const QCommandLineOption auth(
        QStringLiteral("auth"),
        QStringLiteral("Ask every HTTP client for a user name and password (basic "
                       "authentication) from FILE: user:password lines, or "
                       "user:{SHA256}hex with the password's SHA-256. Offered for a --listen "
                       "address other than the loopback one; use TLS through a reverse proxy "
                       "there."),
        QStringLiteral("FILE"));
    p.parser.addOptions(
        {serial, interval, listen, auth, archiveOption, mqtt, credentials, tls, caFile});
    // --archive takes its file when one follows it ("--archive FILE", "--archive=FILE").
    QStringList given;
    // --archive is declared without a value, so its file, if any, is parsed as a positional
    // argument. "--archive=FILE" is first split into "--archive" and "FILE" (mid(10) skips the ten
    // characters of "--archive="), so that both spellings end up alike.
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("--archive=")))
            given << QStringLiteral("--archive") << a.mid(10);
        else
            given << a;
    }
    int exit = ExitOk;
    if (!p.parse(given, &exit)) return exit;
    QString archiveFile;
    const QStringList positional = p.parser.positionalArguments();
    // The positional counts as the archive file only when it comes right after "--archive", e.g.
    // "serve --archive a.sqlite" gives at = 1 and given[0] == "--archive". indexOf finds the first
    // equal string in the list.
    if (positional.size() == 1 && p.parser.isSet(archiveOption)) {
        const qsizetype at = given.indexOf(positional[0]);
        if (at > 0 && given[at - 1] == QLatin1String("--archive")) archiveFile = positional[0];
    }
    // Any positional other than that one archive file is a usage error.
    if (positional.size() > (archiveFile.isEmpty() ? 0 : 1))
        return p.usage(QStringLiteral("serve takes no arguments"));

    ServiceOptions options;
    options.meter = p.parser.value(p.meter);
    if (const QString problem = meterNameProblem(options.meter); !problem.isEmpty())
        return p.usage(problem);
    if (options.meter.startsWith(QLatin1String("replay:")))
        return p.usage(QStringLiteral("serve reads meters, not a replayed recording"));
    options.serials = p.parser.values(serial);
    // A serial given twice is read only once.
    options.serials.removeDuplicates();
    bool ok = false;
    const double seconds = p.parser.value(interval).toDouble(&ok);
    // Fractions are allowed within 1 to 3600 seconds, e.g. 2.5 becomes 2500 ms after rounding. NaN
    // and infinity are refused.
    if (!ok || !std::isfinite(seconds) || seconds < 1 || seconds > 3600)
        return p.usage(QStringLiteral("--interval is a number of seconds from 1 to 3600"));
    options.intervalMs = int(std::lround(seconds * 1000));
    const auto address = parseListenAddress(p.parser.value(listen));
    if (!address) return p.usage(address.message());
    options.listenAddress = address->first;
    options.port = address->second;
    const bool mqttSet = p.parser.isSet(mqtt);
    // Each MQTT sub-option needs --mqtt, so a stray one is refused rather than ignored.
    if (!mqttSet && (p.parser.isSet(credentials) || p.parser.isSet(tls) || p.parser.isSet(caFile)))
        return p.usage(QStringLiteral("the --mqtt-... options go with --mqtt HOST[:PORT]"));
    if (mqttSet) {
        // A CA file implies TLS. TLS is passed on so the broker address can pick its port when
        // none is given.
        const bool useTls = p.parser.isSet(tls) || p.parser.isSet(caFile);
        const auto broker = parseMqttAddress(p.parser.value(mqtt), useTls);
        if (!broker) return p.usage(broker.message());
        options.mqtt = *broker;
        options.mqtt->caFile = p.parser.value(caFile);
        if (p.parser.isSet(credentials)) {
            // A bad credentials file is an error of its own, printed without the usage text.
            if (const auto read = readMqttCredentials(p.parser.value(credentials), *options.mqtt);
                !read) {
                error(read.message());
                return ExitFailure;
            }
        }
    }

    // Only --archive turns on archiving and /history, with its file or the default path.
    if (p.parser.isSet(archiveOption))
        options.archivePath = archiveFile.isEmpty() ? archive::defaultPath() : archiveFile;
    if (qEnvironmentVariableIsSet("Q7320_JAVASCRIPT_DIR"))
        options.javascriptDir = qEnvironmentVariable("Q7320_JAVASCRIPT_DIR");
    if (p.parser.isSet(auth)) {
        const QString authFile = p.parser.value(auth);
        QFile f(authFile);
        // The file may be at most 1 MiB (1 << 20 = 1,048,576 bytes). When it could not be opened,
        // the message is the open error, and otherwise it is the size limit.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20) {
            error(QStringLiteral("%1: %2").arg(
                authFile, f.isOpen() ? QStringLiteral("larger than 1 MB") : f.errorString()));
            return ExitFailure;
        }
        // Each line is trimmed. Blank lines and lines starting with '#' are skipped. Every other
        // line needs a ':' after at least one character, so ":secret" is refused, and the whole
        // line is passed on as it stands.
        for (QByteArray line : f.readAll().split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (line.indexOf(':') <= 0) {
                error(QStringLiteral("%1: every line is user:password (or user:{SHA256}hex)")
                          .arg(authFile));
                return ExitFailure;
            }
            options.credentials << line;
        }
        if (options.credentials.isEmpty()) {
            error(QStringLiteral("%1: no user:password line").arg(authFile));
            return ExitFailure;
        }
        // Readable by group or others only draws a warning. The service still starts.
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            notes::warning(
                QStringLiteral("%1 can be read by other users (chmod 600 %1)").arg(authFile));
    } else if (!options.listenAddress.isLoopback()) {
        notes::warning(QStringLiteral("serving %1 without --auth: anyone on the network can read "
                                      "the readings")
                           .arg(options.listenAddress.toString()));
    }

    // The signal handling is set up before the service starts, so a stop request during startup is
    // kept until the loop runs.
    QuitOnSignals quitOnSignals;
    SystemdNotify systemd;
    MonitorService service(options, Clock::system());
    if (const auto started = service.start(); !started) {
        error(started.message());
        return ExitFailure;
    }
    // systemd's status line follows the service's summary each time it changes.
    QObject::connect(&service, &MonitorService::summaryChanged, &systemd,
                     [&] { systemd.status(service.summary()); });
    // An IPv6 address is put in brackets to form a valid URL. The port comes from the service, so
    // port 0 prints the port actually taken.
    notes::info(
        QStringLiteral("serving http://%1:%2/ (%3)")
            .arg(options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                     ? QLatin1Char('[') + options.listenAddress.toString() + QLatin1Char(']')
                     : options.listenAddress.toString())
            .arg(service.httpPort())
            .arg(service.summary()));
    systemd.ready(service.summary());
    QCoreApplication::exec();
    // systemd is told that the service is stopping before the service shuts down.
    systemd.stopping();
    service.stop();
    notes::info(QStringLiteral("stopped"));
    return ExitOk;
}

} // namespace cli
