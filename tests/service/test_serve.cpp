// `q7320 serve` and `q7320 list` as whole processes: what systemd hears on its notify socket,
// the end on SIGTERM, bad usage, several virtual meters and --serial.
#include "ServiceProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace service_test;

namespace {

// exit stays -1 when the process did not start or did not finish in time, and is -2 when it did
// not exit normally, as in a crash.
struct Ran {
    int exit = -1;
    QString out, err;
};

// Runs the built q7320 to completion and collects its exit code and both outputs. It is meant for
// commands that end by themselves, since it waits at most 20 s for one to finish.
Ran q7320(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(Q7320_EXECUTABLE), args);
    Ran r;
    // A run that hangs or never starts is killed and waited for, so no process outlives the test.
    // The Ran then keeps exit -1 and empty outputs.
    if (!p.waitForStarted(5000) || !p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // -2 keeps a crash apart from every exit code the program can return itself.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// systemd's side of sd_notify: a datagram socket that gathers what it is told.
class NotifySocket {
  public:
    // Binds the Unix datagram socket before the service starts, so even its first notification has
    // a receiver. The bound field tells whether this worked. SOCK_CLOEXEC keeps the descriptor out
    // of the child process.
    explicit NotifySocket(const QString& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        // The copy leaves room for a terminating zero, which a{} has already written.
        std::memcpy(a.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof a.sun_path - 1));
        bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Every message received so far, in order.
    QStringList messages() {
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT takes only what is already queued, and the loop ends at the first empty
            // or failed read, so this never blocks. Each datagram is one notification, which may
            // hold several newline-separated assignments.
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            // Messages build up across calls, so has() and count() see everything received since
            // the socket was made.
            m_messages << QString::fromUtf8(buf, int(n));
        }
        return m_messages;
    }
    // Matches by prefix, because one datagram can carry more assignments after the first.
    bool has(const QString& start) {
        for (const QString& m : messages())
            if (m.startsWith(start)) return true;
        return false;
    }
    // Counts only datagrams that consist of exactly this text.
    int count(const QString& exact) { return int(messages().count(exact)); }
    bool bound = false;

  private:
    QString m_path;
    int m_fd = -1;
    QStringList m_messages;
};

TEST(Serve, TellsSystemdItIsReadyKeepsTheWatchdogAndStopsCleanlyOnSigterm) {
    QTemporaryDir dir;
    NotifySocket systemd(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(systemd.bound);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000")); // keep-alive: 200 ms
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual:2"),
                             QStringLiteral("--interval"), QStringLiteral("1")},
                            env))
        << serve.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return systemd.has(QStringLiteral("READY=1")); }, 5000));
    // READY=1 must be the first datagram, and the same datagram must carry the meter count in
    // STATUS.
    EXPECT_TRUE(systemd.messages().first().startsWith(QStringLiteral("READY=1\nSTATUS=2 meters")))
        << systemd.messages().first().toStdString();
    // At least three keep-alives must arrive within 3 s.
    ASSERT_TRUE(waitFor([&] { return systemd.count(QStringLiteral("WATCHDOG=1")) >= 3; }, 3000));
    // A later status reports both virtual meters as connected, once they have been read.
    ASSERT_TRUE(
        waitFor([&] { return systemd.has(QStringLiteral("STATUS=2 meters, 2 connected")); }, 5000));

    // After SIGTERM the service must exit with 0, must have sent STOPPING=1 and must end stderr
    // with the stop message.
    EXPECT_EQ(serve.terminate(), 0);
    EXPECT_TRUE(systemd.has(QStringLiteral("STOPPING=1")));
    EXPECT_TRUE(serve.err.endsWith("q7320: stopped\n")) << serve.err.toStdString();
}

TEST(Serve, RunsWithoutAnyGuiLibrary) {
    // q7320 hands the service to q7320-serve, which is made without widgets: none of the GUI
    // libraries is even loaded.
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual")}))
        << serve.err.toStdString();
    // /proc/PID/exe shows which binary is actually running, so the handoff to q7320-serve is seen.
    // maps lists every shared object loaded into that process.
    const QString proc = QStringLiteral("/proc/%1/").arg(serve.process.processId());
    EXPECT_TRUE(QFileInfo(proc + QStringLiteral("exe")).symLinkTarget().endsWith("/q7320-serve"));
    QFile maps(proc + QStringLiteral("maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    // QtCore has to be there, which also shows that maps was read properly. Each GUI library has
    // to be absent.
    EXPECT_TRUE(loaded.contains("libQt6Core.so"));
    for (const char* gui : {"libQt6Gui.so", "libQt6Widgets.so", "libQt6PrintSupport.so",
                            "libQt6Svg.so", "libqcustomplot"})
        EXPECT_FALSE(loaded.contains(gui)) << gui;
    EXPECT_EQ(serve.terminate(), 0);
}

// htpasswd -nbB ann 'correct horse'
constexpr const char* BcryptAnn = "$2y$05$TVushL5.CTduNGokmq55Ce15ISbnPc3YQEP1BOQG34S.Lj5GZvT4W";

// One exchange on a connection of its own: what came back, and whether the service closed the
// connection after it (within a second) or kept it open for the next request.
struct Exchanged {
    // Everything received within the second, both head and body.
    QByteArray reply;
    bool closed = false;
};
// Opens a fresh connection, sends the request in one write, and reads until the service closes the
// connection or a second has passed. A connection that is kept open therefore always costs a full
// second.
Exchanged exchange(quint16 port, const QByteArray& request) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    Exchanged e;
    // If the connection is not made within 2 s, the result has an empty reply and closed false.
    if (!s.waitForConnected(2000)) return e;
    s.write(request);
    QElapsedTimer t;
    t.start();
    // Waits in 100 ms steps, so a close by the service ends the loop early.
    while (t.elapsed() < 1000 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        e.reply += s.readAll();
    }
    // Collects bytes that arrived together with the close.
    e.reply += s.readAll();
    e.closed = s.state() != QAbstractSocket::ConnectedState;
    return e;
}

TEST(Serve, HttpClosesWhenAskedAnswersHeadAndLogsNoRequest) {
    Serve serve;
    ASSERT_TRUE(serve.start({QStringLiteral("--meter"), QStringLiteral("virtual")}))
        << serve.err.toStdString();
    // Waiting for the meter to connect lets the log settle before it is snapshotted. A later
    // connect line would otherwise change stderr and look as if requests were being logged.
    ASSERT_TRUE(waitFor([&] { return serve.err.contains("connected\n"); }, 5000));
    const QByteArray logBefore = serve.err;
    const QByteArray metrics = httpGet(serve.url("/metrics"));
    ASSERT_FALSE(metrics.isEmpty());
    // Each raw request comes with the start of the status line it should get, whether the service
    // should close the connection within a second, and whether a body should follow the head.
    // HTTP/1.1 keeps the connection unless asked to close, and HTTP/1.0 closes unless keep-alive
    // is asked for. The 20000-byte header line never ends its head.
    const struct {
        const char* what;
        QByteArray request;
        const char* status;
        bool closes;
        bool body;
    } cases[] = {
        {"HTTP/1.1 keeps the connection", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK",
         false, true},
        {"Connection: close", "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "200 OK", true, true},
        {"HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", "200 OK", true, true},
        {"HTTP/1.0 with keep-alive", "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "200 OK", false, true},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", false, false},
        {"a WebSocket upgrade is a GET",
         "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "200 OK", false, true},
        {"no such page", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "404 Not Found", false, true},
        {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
         "405 Method Not Allowed", false, true},
        {"not HTTP", "HELLO\r\n\r\n", "400 Bad Request", true, true},
        {"a head without end", "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'x'),
         "431 Request Header Fields Too Large", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchanged e = exchange(serve.port, c.request);
        EXPECT_TRUE(e.reply.startsWith(QByteArray("HTTP/1.1 ") + c.status))
            << e.reply.left(200).toStdString();
        EXPECT_EQ(e.closed, c.closes);
        // Every reply must have a complete head. Any byte after the blank line counts as a body.
        const qsizetype end = e.reply.indexOf("\r\n\r\n");
        ASSERT_GE(end, 0);
        EXPECT_EQ(e.reply.size() > end + 4, c.body) << e.reply.left(200).toStdString();
    }
    // HEAD tells the length of what GET gives.
    const Exchanged head = exchange(serve.port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    // The length is announced even though HEAD sends no body.
    EXPECT_TRUE(head.reply.contains("\r\nContent-Length: "));
    // Two requests at once on one connection: two answers, in order.
    const Exchanged two = exchange(serve.port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                               "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(two.reply.count("HTTP/1.1 "), 2);
    EXPECT_LT(two.reply.indexOf("200 OK"), two.reply.indexOf("404 Not Found"));
    // Requests are not the log's business.
    EXPECT_EQ(serve.err, logBefore);
    EXPECT_EQ(serve.terminate(), 0);
}

// Exit 2 marks usage refused before anything runs. Exit 1 marks a failure found while running,
// such as an unknown serial or an unreadable credentials file.
TEST(Serve, BadUsageIsRefusedWithItsReason) {
    const struct {
        QStringList args;
        int exit;
        const char* message;
    } cases[] = {
        {{"serve", "--interval", "0.5"}, 2, "--interval is a number of seconds from 1 to 3600"},
        {{"serve", "--interval", "nan"}, 2, "--interval is a number of seconds from 1 to 3600"},
        {{"serve", "--listen", "127.0.0.1:99999"}, 2, "--listen is HOST:PORT"},
        {{"serve", "--listen", "example.org:80"}, 2, "is no IP address"},
        {{"serve", "--mqtt-tls"}, 2, "the --mqtt-... options go with --mqtt HOST[:PORT]"},
        {{"serve", "--mqtt", "broker:0"}, 2, "--mqtt: the port is a number from 1 to 65535"},
        {{"serve", "--meter", "replay:x.rec"}, 2, "serve reads meters, not a replayed recording"},
        {{"serve", "--meter", "virtual:17"}, 2, "virtual:N takes N from 1 to 16"},
        {{"serve", "extra"}, 2, "serve takes no arguments"},
        {{"serve", "--meter", "virtual:2", "--serial", "NOPE", "--listen", "127.0.0.1:0"},
         1,
         "no meter with the serial \"NOPE\""},
        {{"serve", "--mqtt", "localhost", "--mqtt-credentials", "/nonexistent/creds"},
         1,
         "/nonexistent/creds: "},
        {{"list", "--meter", "replay:x.rec"}, 2, "a replayed recording is one meter"},
        {{"list", "--format", "csv"}, 2, "--format is text or json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Ran r = q7320(c.args);
        EXPECT_EQ(r.exit, c.exit);
        // Checks that the message is contained, not that it is the whole output, so text around
        // it, such as a reason after the file name, is allowed.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

// --auth FILE in the forms htpasswd writes: read; the old forms read with one warning at
// start; a hash that cannot be checked refused at start, never taken for a password.
TEST(Serve, AuthFilesAreCheckedAtStart) {
    QTemporaryDir dir;
    // Writes the lines into a file that only its owner can read and write, and returns the file's
    // path.
    const auto authFile = [&](const char* name, const QByteArray& lines) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(lines);
        return f.fileName();
    };
    // htpasswd -nbm dora 'apr one' (its default), and htpasswd -s.
    for (const QByteArray& line : {QByteArray("dora:$apr1$Rqr17BJy$fhnZ00umlHc3W8VJbRlvq1\n"),
                                   QByteArray("sam:{SHA}W6ph5Mm5Pz8GgiULbPgzG37mj9g=\n")}) {
        SCOPED_TRACE(line.toStdString());
        // Each file starts with a usable bcrypt line, so a refusal can only come from the second
        // line. The message must name that line's user.
        const QString file = authFile("unreadable", "ann:" + QByteArray(BcryptAnn) + "\n" + line);
        // Port 0 lets the system pick any free port, so a failure here comes from the file, not
        // from the address. The run is expected to end by itself with exit 1.
        const Ran r = q7320({QStringLiteral("serve"), QStringLiteral("--meter"),
                             QStringLiteral("virtual"), QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1:0"), QStringLiteral("--auth"), file});
        EXPECT_EQ(r.exit, 1);
        // The user is the part of the line before its first colon.
        const QString user = QString::fromUtf8(line.left(line.indexOf(':')));
        EXPECT_TRUE(r.err.contains(QStringLiteral("the password of %1 is a hash that cannot be "
                                                  "checked here; write it again with htpasswd -B")
                                       .arg(user)))
            << r.err.toStdString();
    }
    // Holds a bcrypt hash, a plain-text password and an unsalted SHA-256 hex digest. All three are
    // accepted at start.
    const QString file = authFile(
        "mixed", "ann:" + QByteArray(BcryptAnn) + "\npat:plain secret\nbob:{SHA256}" +
                     QCryptographicHash::hash("hashed", QCryptographicHash::Sha256).toHex() + "\n");
    Serve serve;
    ASSERT_TRUE(serve.start(
        {QStringLiteral("--meter"), QStringLiteral("virtual"), QStringLiteral("--auth"), file}))
        << serve.err.toStdString();
    // Exactly one warning is given, and it names both the plain-text user and the SHA-256 user on
    // one line.
    EXPECT_EQ(serve.err.count("htpasswd -B"), 1) << serve.err.data();
    EXPECT_TRUE(serve.err.contains(": the password of pat, bob is stored in plain text"))
        << serve.err.data();
    // Each user must get 200 from /health with their own password sent as Basic credentials.
    for (const char* userPassword : {"ann:correct horse", "pat:plain secret", "bob:hashed"}) {
        SCOPED_TRACE(userPassword);
        const Exchanged e =
            exchange(serve.port, "GET /health HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " +
                                     QByteArray(userPassword).toBase64() + "\r\n\r\n");
        EXPECT_TRUE(e.reply.startsWith("HTTP/1.1 200 ")) << e.reply.left(100).toStdString();
    }
    EXPECT_EQ(serve.terminate(), 0);
}

TEST(Serve, ABusyPortIsAFailureWithItsReason) {
    QTcpServer busy;
    // Port 0 takes a free port, which is then held busy when the service tries to listen on it.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const Ran r =
        q7320({QStringLiteral("serve"), QStringLiteral("--meter"), QStringLiteral("virtual"),
               QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(busy.serverPort())});
    EXPECT_EQ(r.exit, 1);
    // The whole of stderr is compared, so this message must be the only output.
    EXPECT_EQ(r.err, QStringLiteral("q7320: cannot listen on 127.0.0.1 port %1 (in use, or not an "
                                    "address of this computer)\n")
                         .arg(busy.serverPort()));
}

TEST(List, SeveralVirtualMetersWithSerialsOfTheirOwn) {
    // Virtual meters numbered from 1 get consecutive serials, 0042 upward. Each line holds the
    // serial and the path, separated by a tab.
    Ran r = q7320({QStringLiteral("list"), QStringLiteral("--meter"), QStringLiteral("virtual:3")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, QStringLiteral("Q7320-2611-0042\tvirtual/1\n"
                                    "Q7320-2611-0043\tvirtual/2\n"
                                    "Q7320-2611-0044\tvirtual/3\n"));
    r = q7320({QStringLiteral("list"), QStringLiteral("--meter"), QStringLiteral("virtual:2"),
               QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(r.exit, 0);
    // The JSON is a single line with each object's keys in alphabetical order.
    EXPECT_EQ(r.out, QStringLiteral(
                         "[{\"accessible\":true,\"path\":\"virtual/1\",\"serial\":\"Q7320-2611-"
                         "0042\"},{\"accessible\":true,\"path\":\"virtual/2\",\"serial\":\"Q7320-"
                         "2611-0043\"}]\n"));
}

TEST(List, SerialPicksOneMeterForTheMeterCommands) {
    // --serial chooses the second of two virtual meters for info.
    Ran r = q7320({QStringLiteral("info"), QStringLiteral("--meter"), QStringLiteral("virtual:2"),
                   QStringLiteral("--serial"), QStringLiteral("Q7320-2611-0043"),
                   QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"serial\":\"Q7320-2611-0043\"")))
        << r.out.toStdString();
    // An unknown serial fails with exit 1, and the message lists the serials of the meters that do
    // exist.
    r = q7320({QStringLiteral("live"), QStringLiteral("--meter"), QStringLiteral("virtual:2"),
               QStringLiteral("--serial"), QStringLiteral("Q7320-2611-0099"),
               QStringLiteral("--count"), QStringLiteral("1")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, QStringLiteral("q7320: no meter with the serial \"Q7320-2611-0099\" (the "
                                    "meters: Q7320-2611-0042, Q7320-2611-0043)\n"));
}

} // namespace
