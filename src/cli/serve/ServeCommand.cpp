// serve: the monitoring service, headless and long-running (QCoreApplication only).
#include "cli/CliSupport.h"
#include "cli/Subcommands.h"
#include "core/Notes.h"

#include "archive/ArchiveRange.h"
#include "link/Clock.h"
#include "service/MonitorService.h"
#include "service/Passwords.h"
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
// Runs inside the signal handler, so it only writes one byte to the socket pair; the quit itself
// happens later, in the event loop, when the notifier sees that byte. The write's result is
// dropped, and a failed write only loses that one request to quit.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Installs the quit handlers when constructed and removes them when destroyed, so its lifetime
// sets the span in which SIGTERM and SIGINT end the event loop. It keeps its descriptors in the
// global g_signalPipe, so only one instance may exist at a time.
class QuitOnSignals {
  public:
    QuitOnSignals() {
        // If the pair cannot be made, nothing is installed: SIGTERM and SIGINT keep their default
        // action, and SIGPIPE is not ignored either. SOCK_CLOEXEC keeps the pair out of any
        // program started with exec.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char byte;
            // Reading the byte clears the pending data, so the notifier does not fire again for
            // the same signal; several signals at once only call quit several times.
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction sa {};
        sa.sa_handler = onQuitSignal;
        sigemptyset(&sa.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
        // EINTR elsewhere in the service.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        // A closed stdout or stderr (the terminal went away) must not end the service.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Order matters here. The default handlers come back first, so a late signal no longer writes
    // to a descriptor about to close. The notifier goes before the descriptor it watches. Each end
    // is then reset to -1. SIGPIPE stays ignored.
    ~QuitOnSignals() {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        m_notifier.reset();
        for (int& fd : g_signalPipe)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }

  private:
    // Null when the socket pair could not be made.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace

namespace {
// The options of serve, each as its --help shows it (--meter is the parser's own).
struct ServeOptions {
    // Repeatable; serviceOptions collects every value and drops duplicates.
    const QCommandLineOption serial{
        QStringLiteral("serial"),
        QStringLiteral("Read only the meter with this serial string (q7320 list shows them); "
                       "may be given more than once. Without it, every meter found, and USB "
                       "meters plugged in later too."),
        QStringLiteral("SN")};
    // The default is text; readMeterOptions converts it and checks the range.
    const QCommandLineOption interval{
        QStringLiteral("interval"),
        QStringLiteral("Seconds between readings (default 10; at least 1, the meter's display "
                       "rate)."),
        QStringLiteral("S"), QStringLiteral("10")};
    // The default is parsed by parseListenAddress just as a given value would be.
    const QCommandLineOption listen{
        QStringLiteral("listen"),
        QStringLiteral("The HTTP address (default 127.0.0.1:9320; port 0 takes a free one). "
                       "Another address than the loopback one serves every network it reaches: "
                       "say so only when meant."),
        QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:9320")};
    const QCommandLineOption mqtt{QStringLiteral("mqtt"),
                                  QStringLiteral("Publish to this MQTT broker (port 1883, 8883 "
                                                 "with TLS, unless given)."),
                                  QStringLiteral("HOST[:PORT]")};
    const QCommandLineOption credentials{
        QStringLiteral("mqtt-credentials"),
        QStringLiteral("A file with the broker's user name on its first line and the password "
                       "on its second (kept off the command line, where others could read it)."),
        QStringLiteral("FILE")};
    const QCommandLineOption tls{QStringLiteral("mqtt-tls"),
                                 QStringLiteral("Talk to the broker over TLS, checked against "
                                                "the system's certificate authorities.")};
    const QCommandLineOption caFile{QStringLiteral("mqtt-cafile"),
                                    QStringLiteral("Check the broker's TLS certificate against "
                                                   "this certificate authority (implies "
                                                   "--mqtt-tls)."),
                                    QStringLiteral("FILE")};
    // Declared without a value name, so the parser treats it as a flag. A file after it arrives as
    // a positional argument, which archiveFileArgument claims.
    const QCommandLineOption archive{
        QStringLiteral("archive"),
        QStringLiteral("Put every reading into the archive FILE (default: $Q7320_ARCHIVE, else "
                       "archive.sqlite in $STATE_DIRECTORY, which systemd sets for the shipped "
                       "unit, else ~/.local/share/Q7320/archive.sqlite) and serve /history and "
                       "/api/.")};
    const QCommandLineOption auth{
        QStringLiteral("auth"),
        QStringLiteral("Ask every HTTP client for a user name and password (basic "
                       "authentication) from FILE: user:hash lines as htpasswd -B writes them "
                       "(bcrypt, or yescrypt and SHA-512 crypt). Offered for a --listen "
                       "address other than the loopback one; use TLS through a reverse proxy "
                       "there."),
        QStringLiteral("FILE")};

    // The order given to addOptions, after --meter.
    QList<QCommandLineOption> list() const {
        return {serial, interval, listen, auth, archive, mqtt, credentials, tls, caFile};
    }
};

// The arguments with "--archive=FILE" given as "--archive FILE": --archive takes its file when
// one follows it.
QStringList archiveFileApart(const QStringList& args) {
    QStringList given;
    for (const QString& a : args) {
        // "--archive=x.db" becomes "--archive", "x.db"; 10 is the length of "--archive=".
        // "--archive=" alone yields an empty positional argument, which archiveFileArgument then
        // rejects as a stray argument.
        if (a.startsWith(QLatin1String("--archive=")))
            given << QStringLiteral("--archive") << a.mid(10);
        else
            given << a;
    }
    return given;
}

// The archive file that follows --archive, if one does (empty: the default). Any other
// argument is bad usage.
core::Result<QString> archiveFileArgument(const CommandParser& p, const ServeOptions& o,
                                          const QStringList& given) {
    QString archiveFile;
    const QStringList positional = p.parser.positionalArguments();
    // A file is looked for only when --archive is set and there is exactly one positional
    // argument.
    if (positional.size() == 1 && p.parser.isSet(o.archive)) {
        // The positional argument counts as the archive file only when the word before it in the
        // split arguments is "--archive". Example: ["--archive", "a.db"] gives at = 1, and
        // given[0] is "--archive", so the file is "a.db".
        const qsizetype at = given.indexOf(positional[0]);
        if (at > 0 && given[at - 1] == QLatin1String("--archive")) archiveFile = positional[0];
    }
    // One positional argument is allowed if it was taken as the file, otherwise none. Example:
    // "serve x" with no --archive has one positional and an empty file, so 1 > 0 and this is a
    // usage error.
    if (positional.size() > (archiveFile.isEmpty() ? 0 : 1))
        return core::Error(QStringLiteral("serve takes no arguments"), ExitUsage);
    return archiveFile;
}

// The archive of a bare --archive: $Q7320_ARCHIVE, else the unit's state directory (systemd
// sets $STATE_DIRECTORY for it, where the unit's throw-away user may write), else the user's.
QString defaultArchive() {
    // $STATE_DIRECTORY may list several colon-separated directories; only the first is used, e.g.
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    // A non-empty archive::PathVariable wins: it skips the state directory and falls through to
    // archive::defaultPath().
    if (qEnvironmentVariableIsEmpty(archive::PathVariable) && !state.isEmpty())
        return state + QStringLiteral("/archive.sqlite");
    return archive::defaultPath();
}

// The broker from --mqtt and its options; null without --mqtt.
core::Result<std::optional<MqttOptions>> mqttOptions(const CommandParser& p,
                                                     const ServeOptions& o) {
    const bool mqttSet = p.parser.isSet(o.mqtt);
    // The --mqtt-... options without --mqtt are a usage error, not silently ignored.
    if (!mqttSet &&
        (p.parser.isSet(o.credentials) || p.parser.isSet(o.tls) || p.parser.isSet(o.caFile)))
        return core::Error(QStringLiteral("the --mqtt-... options go with --mqtt HOST[:PORT]"),
                           ExitUsage);
    // An empty optional means no MQTT at all, which is not an error.
    if (!mqttSet) return std::optional<MqttOptions>();
    // --mqtt-cafile turns TLS on by itself, and the flag is passed along with the address.
    const bool useTls = p.parser.isSet(o.tls) || p.parser.isSet(o.caFile);
    core::Result<MqttOptions> mqtt = parseMqttAddress(p.parser.value(o.mqtt), useTls);
    if (!mqtt) return core::Error(mqtt.message(), ExitUsage);
    mqtt->caFile = p.parser.value(o.caFile);
    // A credentials file that cannot be read fails with ExitFailure rather than ExitUsage, because
    // the command line itself was well formed.
    if (p.parser.isSet(o.credentials)) {
        if (const core::Result<void> read =
                readMqttCredentials(p.parser.value(o.credentials), *mqtt);
            !read)
            return core::Error(read.message(), ExitFailure);
    }
    return std::optional<MqttOptions>(std::move(*mqtt));
}

// The user:password lines of an --auth file. A hash that cannot be checked is refused; a
// password stored in a weak form, and a file that others can read, are warned of.
core::Result<QList<QByteArray>> readCredentials(const QString& authFile) {
    QFile f(authFile);
    // The size check runs only after a successful open; the limit 1 << 20 is 1048576 bytes. isOpen
    // then tells which of the two failures to report.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20)
        return core::Error(
            QStringLiteral("%1: %2").arg(authFile, f.isOpen() ? QStringLiteral("larger than 1 MB")
                                                              : f.errorString()),
            ExitFailure);
    QList<QByteArray> credentials;
    QStringList weak;
    // trimmed() also strips the '\r' of CRLF line ends and any whitespace around the hash.
    for (QByteArray line : f.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype colon = line.indexOf(':');
        // A colon at 0 (empty user, e.g. ":hash") and no colon at all (-1) are both rejected. Only
        // the first colon splits the line, so a user name cannot hold a colon but a password can.
        if (colon <= 0)
            return core::Error(
                QStringLiteral("%1: every line is user:password (as htpasswd -B writes it)")
                    .arg(authFile),
                ExitFailure);
        const QString user = QString::fromUtf8(line.left(colon));
        const PasswordForm form = passwordForm(line.mid(colon + 1));
        if (form == PasswordForm::Unreadable)
            return core::Error(QStringLiteral("%1: the password of %2 is a hash that cannot be "
                                              "checked here; write it again with htpasswd -B %1 %2")
                                   .arg(authFile, user),
                               ExitFailure);
        // Weaker forms are accepted, but their users are gathered so that one warning names them
        // all.
        if (form != PasswordForm::Crypt) weak << user;
        // The whole trimmed line is kept, user name included.
        credentials << line;
    }
    // A file holding only blank or # lines counts as having no credentials.
    if (credentials.isEmpty())
        return core::Error(QStringLiteral("%1: no user:password line").arg(authFile), ExitFailure);
    if (!weak.isEmpty())
        notes::warning(QStringLiteral("%1: the password of %2 is stored in plain text, unsalted "
                                      "or in a fast hash, which a copy of the file gives away; "
                                      "write it again with htpasswd -B %1 USER")
                           .arg(authFile, weak.join(QStringLiteral(", "))));
    // Readable permissions only draw a warning; the file is still used.
    if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        notes::warning(
            QStringLiteral("%1 can be read by other users (chmod 600 %1)").arg(authFile));
    return credentials;
}

// The meters and how often they are read, from --meter, --serial and --interval.
core::Result<void> readMeterOptions(const CommandParser& p, const ServeOptions& o,
                                    ServiceOptions& options) {
    options.meter = p.parser.value(p.meter);
    if (const QString problem = meterNameProblem(options.meter); !problem.isEmpty())
        return core::Error(problem, ExitUsage);
    // Recordings are refused here even when meterNameProblem accepted the name.
    if (options.meter.startsWith(QLatin1String("replay:")))
        return core::Error(QStringLiteral("serve reads meters, not a replayed recording"),
                           ExitUsage);
    options.serials = p.parser.values(o.serial);
    options.serials.removeDuplicates();
    bool ok = false;
    const double seconds = p.parser.value(o.interval).toDouble(&ok);
    // isfinite is needed because "nan" converts with ok true, and NaN fails both range
    // comparisons, so without it NaN would pass.
    if (!ok || !std::isfinite(seconds) || seconds < 1 || seconds > 3600)
        return core::Error(QStringLiteral("--interval is a number of seconds from 1 to 3600"),
                           ExitUsage);
    // Milliseconds rounded to nearest, e.g. 2.5 gives 2500 and 1.0004 gives 1000. The maximum is
    // 3600000, which fits an int.
    options.intervalMs = int(std::lround(seconds * 1000));
    return {};
}

// The service's options from the command's, checked in the order the options are told.
core::Result<ServiceOptions> serviceOptions(const CommandParser& p, const ServeOptions& o,
                                            const QStringList& given) {
    // Checked first, so a stray argument is reported before any option error.
    const core::Result<QString> archiveFile = archiveFileArgument(p, o, given);
    if (!archiveFile) return archiveFile.error();
    ServiceOptions options;
    if (const core::Result<void> meters = readMeterOptions(p, o, options); !meters)
        return meters.error();
    // The pair holds the host address first and the port second.
    const auto address = parseListenAddress(p.parser.value(o.listen));
    if (!address) return core::Error(address.message(), ExitUsage);
    options.listenAddress = address->first;
    options.port = address->second;
    core::Result<std::optional<MqttOptions>> mqtt = mqttOptions(p, o);
    if (!mqtt) return mqtt.error();
    options.mqtt = std::move(mqtt).value();
    // archivePath stays at its default unless --archive is given; a bare --archive uses
    // defaultArchive().
    if (p.parser.isSet(o.archive))
        options.archivePath = archiveFile->isEmpty() ? defaultArchive() : *archiveFile;
    // A variable that is set but empty still sets an empty directory.
    if (qEnvironmentVariableIsSet("Q7320_JAVASCRIPT_DIR"))
        options.javascriptDir = qEnvironmentVariable("Q7320_JAVASCRIPT_DIR");
    // The auth file is read last, so it is opened only when every other option is valid.
    if (p.parser.isSet(o.auth)) {
        core::Result<QList<QByteArray>> credentials = readCredentials(p.parser.value(o.auth));
        if (!credentials) return credentials.error();
        options.credentials = std::move(credentials).value();
    }
    return options;
}

// Runs the service until a signal stops it; the exit code.
int runService(const ServiceOptions& options) {
    // Constructed before the service, so the handlers are in place before start; locals are
    // destroyed in reverse order, so they are removed only after the service and the notifier have
    // gone.
    QuitOnSignals quitOnSignals;
    SystemdNotify systemd;
    MonitorService service(options, Clock::system());
    // On a failed start the function returns before systemd is told the service is ready.
    if (const core::Result<void> started = service.start(); !started) {
        error(started.message());
        return ExitFailure;
    }
    // systemd is the context object, so the connection ends when systemd is destroyed.
    QObject::connect(&service, &MonitorService::summaryChanged, &systemd,
                     [&] { systemd.status(service.summary()); });
    notes::info(
        QStringLiteral("serving http://%1:%2/ (%3)")
            .arg(options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                     ? QLatin1Char('[') + options.listenAddress.toString() + QLatin1Char(']')
                     : options.listenAddress.toString())
            .arg(service.httpPort())
            .arg(service.summary()));
    systemd.ready(service.summary());
    // Returns once the QuitOnSignals notifier calls quit.
    QCoreApplication::exec();
    // Stopping is reported to systemd before the service is shut down.
    systemd.stopping();
    service.stop();
    notes::info(QStringLiteral("stopped"));
    return ExitOk;
}
} // namespace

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
            "a month, a year (each ending at the newest reading of what is chosen), all of it or "
            "any "
            "range, with their statistics and the range as CSV or as the "
            "PDF report, and the JSON API under it: /api/meters, /api/rooms, "
            "/api/extent?meter=SN&room=NAME (the oldest and newest reading of the chosen), "
            "/api/series?meter=SN&from=T&to=T&points=N (each of N buckets with its minimum and "
            "maximum; room=NAME in place of meter), /api/stats (meter or room), /api/csv and "
            "/api/report with meter, from and to (see the README). The page "
            "draws with the packaged dygraphs library (/usr/share/javascript/dygraphs)."));
    // --meter is the parser's own option and is added ahead of serve's.
    p.parser.addOption(p.meter);
    const ServeOptions o;
    p.parser.addOptions(o.list());
    // The split form is used both for parsing and for archiveFileArgument's lookup, so the indexes
    // it compares match what the parser saw.
    const QStringList given = archiveFileApart(args);
    // A failed parse ends the command with the code the parser chose.
    if (const core::Result<void> parsed = p.parse(given); !parsed) return parsed.code();
    const core::Result<ServiceOptions> options = serviceOptions(p, o, given);
    if (!options) return p.fail(options.error());
    // This is only a warning; serving goes on without authentication.
    if (!p.parser.isSet(o.auth) && !options->listenAddress.isLoopback())
        notes::warning(QStringLiteral("serving %1 without --auth: anyone on the network can read "
                                      "the readings")
                           .arg(options->listenAddress.toString()));
    return runService(*options);
}

} // namespace cli
