// The service's HTTP server in this process, against real sockets on the loopback interface:
// slow and hostile clients beside a normal one, the request heads it refuses, basic
// authentication in the forms htpasswd writes and the wait after repeated failures, gzip.
#include "WaitFor.h"
#include "service/HttpServer.h"
#include "service/Passwords.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

using service_test::waitFor;

// One reply as the client read it: the head without its closing blank line, and the body cut to
// the head's Content-Length.
struct Answer {
    int status = 0; // 0: none came
    QByteArray head, body;
    // Matches case-insensitively on "name:" at the start of a head line and returns the rest after
    // the colon, trimmed. Splitting on '\n' leaves a '\r' on each line, and trimmed() removes it,
    // so "Content-Length: 3\r" gives "3". The first matching line wins. A missing header gives an
    // empty array, which is why tests compare against "" for "absent".
    QByteArray header(const char* name) const {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(QByteArray(name).toLower() + ':'))
                return line.mid(qsizetype(qstrlen(name)) + 1).trimmed();
        return {};
    }
};

// A client from a loopback address of its own choice (the whole of 127/8 is this computer).
class Client {
  public:
    // Binding before connecting fixes the source address, so the server sees each chosen 127.x.y.z
    // as a separate client address for its per-address limits.
    explicit Client(quint16 port, const char* from = "127.0.0.1") {
        socket.bind(QHostAddress(QString::fromLatin1(from)));
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Sends the request and waits (at most 2 s) for one whole answer (its head alone for HEAD).
    Answer ask(const QByteArray& request) {
        socket.write(request);
        // A HEAD answer carries the headers GET would send, Content-Length included, but no body,
        // so its body length is taken as zero.
        return answer(request.startsWith("HEAD "));
    }
    // Bytes are gathered in the member buffer across calls, so anything read past one answer, such
    // as the next reply on a kept connection, waits there for the next call.
    Answer answer(bool headOnly = false) {
        Answer a;
        waitFor(
            [&] {
                buffer += socket.readAll();
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                // Until the blank line arrives, the wait ends early only if the server has closed
                // the connection.
                if (end < 0) return socket.state() == QAbstractSocket::UnconnectedState;
                a.head = buffer.left(end);
                // The wait ends once the whole body is in. For example, a head ending at offset
                // 100 with Content-Length 3 needs 100 + 4 + 3 = 107 bytes in the buffer.
                const qsizetype length = headOnly ? 0 : a.header("Content-Length").toLongLong();
                return buffer.size() >= end + 4 + length;
            },
            2000);
        // This is worked out again after the wait, because the wait may have ended on the 2 s
        // timeout or on a close rather than on a full answer.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // Without a complete head, the default Answer is returned, with status 0.
        if (end < 0) return {};
        a.head = buffer.left(end);
        // In "HTTP/1.1 200 OK", the three status digits start at offset 9.
        a.status = a.head.mid(9, 3).toInt();
        const qsizetype length = headOnly ? 0 : a.header("Content-Length").toLongLong();
        // mid() clips to what arrived if the body fell short. Removing exactly this answer's bytes
        // leaves the buffer starting at the next reply.
        a.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        return a;
    }
    QTcpSocket socket;
    QByteArray buffer;
};

// Each extra header must already end in CRLF. The final CRLF is the empty line that ends the head.
QByteArray get(const char* target, const QByteArray& headers = {}) {
    return "GET " + QByteArray(target) + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
}

// The whole "user:password" string is base64-encoded, as Basic authentication expects.
QByteArray basic(const char* userPassword) {
    return "Authorization: Basic " + QByteArray(userPassword).toBase64() + "\r\n";
}

// A window-bits value of 31 (15 plus 16) makes zlib expect a gzip wrapper rather than raw zlib
// data. One inflate call with Z_FINISH writes into a single 1 MiB buffer. Data that is not gzip,
// is cut short or inflates past 1 MiB never reaches Z_STREAM_END and comes back as "not gzip",
// which fails the comparison that uses it.
QByteArray gunzip(const QByteArray& data) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int done = inflate(&z, Z_FINISH);
    // Only the bytes inflate actually produced are kept.
    out.truncate(qsizetype(z.total_out));
    inflateEnd(&z);
    return done == Z_STREAM_END ? out : QByteArray("not gzip");
}

// Every test gets a server answering "ok\n" on /metrics. Port 0 lets the system pick a free port,
// read back through server.port(). Listening on Any also covers the 127/8 addresses that clients
// bind.
class Http : public ::testing::Test {
  protected:
    void SetUp() override {
        server.route("/metrics", [](const HttpServer::Request&) {
            return HttpServer::Response{200, "text/plain; charset=utf-8", "ok\n", {}};
        });
        ASSERT_TRUE(server.listen(QHostAddress::Any, 0));
    }
    HttpServer server;
};

TEST_F(Http, SlowClientsOfOneAddressLeaveRoomAndTimeForOthers) {
    HttpServer::Limits limits;
    // Each head must be complete within 600 ms.
    limits.headMs = 600;
    server.setLimits(limits);
    // As many clients as the server takes at all, each sending a byte of its head now and then.
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < HttpServer::MaxConnections; ++i)
        slow.push_back(std::make_unique<Client>(server.port(), "127.0.0.2"));
    const QByteArray head = get("/metrics");
    int sent = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (const auto& c : slow)
            if (c->socket.state() == QAbstractSocket::ConnectedState)
                c->socket.write(head.mid(sent % (head.size() - 4), 1));
        ++sent;
    });
    drip.start(100);
    // This gives the slow connections 300 ms to be accepted and to start dripping.
    waitFor([] { return false; }, 300);
    // Another client keeps being answered, on new connections, while they drip.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Client normal(server.port());
        const Answer a = normal.ask(get("/metrics"));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, "ok\n");
        waitFor([] { return false; }, 100);
    }
    // Those past the address's share were turned away at once, the others were closed when
    // their time was up (the network may hold some back a while: they come in later).
    int tooMany = 0, timedOut = 0;
    // Whatever each slow socket receives is collected before it closes, so the refusal or timeout
    // reply can be read afterwards. The wait allows up to 8 s.
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& c : slow)
                c->buffer += c->socket.readAll();
            return std::all_of(slow.begin(), slow.end(), [](const auto& c) {
                return c->socket.state() == QAbstractSocket::UnconnectedState;
            });
        },
        8000));
    for (const auto& c : slow) {
        tooMany += c->buffer.startsWith("HTTP/1.1 429 ") ? 1 : 0;
        timedOut += c->buffer.startsWith("HTTP/1.1 408 ") ? 1 : 0;
    }
    // Every slow client got one of the two replies and nothing else.
    EXPECT_EQ(tooMany + timedOut, HttpServer::MaxConnections);
    // At least perAddress slow clients were admitted and then timed out. At least a quarter of all
    // connections were refused at once.
    EXPECT_GE(timedOut, limits.perAddress);
    EXPECT_GE(tooMany, HttpServer::MaxConnections / 4);
}

TEST_F(Http, AKeptConnectionWaitsIdleButAHeadHasItsDeadline) {
    HttpServer::Limits limits;
    // Here the head limit is 300 ms.
    limits.headMs = 300;
    server.setLimits(limits);
    Client c(server.port());
    EXPECT_EQ(c.ask(get("/metrics")).status, 200);
    // Idle between requests is no head: the connection stays.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(c.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(c.ask(get("/metrics")).status, 200);
    // A request line with no blank line after it starts a head that never finishes, so once the
    // limit passes the server sends 408 and says it will close.
    c.socket.write("GET /metrics HTTP/1.1\r\n");
    const Answer late = c.answer();
    EXPECT_EQ(late.status, 408);
    EXPECT_EQ(late.header("Connection"), "close");
    // The start of a head behind a whole request, and a body that trickles, have their time too.
    for (const QByteArray& after : {QByteArray("G"), QByteArray("")}) {
        SCOPED_TRACE(after.toStdString());
        Client d(server.port());
        const QByteArray body = after.isEmpty() ? "Content-Length: 100\r\n" : "";
        EXPECT_EQ(d.ask(get("/metrics", body) + after + (after.isEmpty() ? "abc" : "")).status,
                  200);
        EXPECT_EQ(d.answer().status, 408);
    }
}

// Each case is a set of Content-Length headers plus the body sent right behind them, with the
// status it must get.
TEST_F(Http, ContentLengthsThatDisagreeAreRefused) {
    const struct {
        const char* what;
        QByteArray headers;
        QByteArray body;
        int status;
    } cases[] = {
        {"two that differ", "Content-Length: 5\r\nContent-Length: 6\r\n", "abcde", 400},
        {"a list that differs", "Content-Length: 5, 6\r\n", "abcde", 400},
        {"the last one empty", "Content-Length: 5\r\nContent-Length:\r\n", "abcde", 400},
        {"two that agree", "Content-Length: 3\r\nContent-Length: 3\r\n", "abc", 200},
        {"a list that agrees", "Content-Length: 3, 3\r\n", "abc", 200},
        {"one", "Content-Length: 3\r\n", "abc", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(server.port());
        // The body bytes go out in the same write as the head.
        const Answer a = client.ask(get("/metrics", c.headers) + c.body);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200) { // the body was passed over: the next request is read
            EXPECT_EQ(client.ask(get("/metrics")).status, 200);
        } else {
            // A refused request also ends its connection.
            EXPECT_EQ(a.header("Connection"), "close");
        }
    }
}

TEST_F(Http, APlusInAQueryIsASpace) {
    QByteArray query;
    // The handler only records the query exactly as the server hands it over.
    server.route("/api/series", [&](const HttpServer::Request& r) {
        query = r.query;
        return HttpServer::Response{200, "application/json", "{}", {}};
    });
    Client client(server.port());
    // The query mixes a literal '+', an encoded plus (%2B), and a '+' inside a time offset.
    ASSERT_EQ(
        client.ask(get("/api/series?room=Room+4B&meter=A%2BB&to=2026-03-14T09:30+01:00")).status,
        200);
    // QUrlQuery leaves a literal '+' as '+'. So the spaces expected below show that the server
    // turned each '+' into a space before passing the query on, while %2B still decodes to '+'.
    const QUrlQuery decoded(QString::fromUtf8(query));
    EXPECT_EQ(decoded.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded),
              QStringLiteral("Room 4B"));
    EXPECT_EQ(decoded.queryItemValue(QStringLiteral("meter"), QUrl::FullyDecoded),
              QStringLiteral("A+B"));
    EXPECT_EQ(decoded.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded),
              QStringLiteral("2026-03-14T09:30 01:00"));
}

// Made once by htpasswd -B / -nbB -C 4, mkpasswd-like yescrypt and SHA-512 crypt, MD5 crypt,
// and htpasswd's default (apr1), which crypt(3) does not read.
const char* const Users[] = {
    "ann:$2y$05$TVushL5.CTduNGokmq55Ce15ISbnPc3YQEP1BOQG34S.Lj5GZvT4W",
    "carl:$2y$04$sV111xfXb/7zb3SxU5XIxucEn752cn9MFW9dMPpbiQ4QLi7ECwy0e",
    "yves:$y$j9T$FCUTuEAX7fPgLwmt1IcpN0$dgJXF0slFZ6Wewub0zefHe8VODZT/Rdzv4SIY0SJ464",
    "sia:$6$Z6//6Gwz6FUxpAsV$LnB4CVAlztYSBeaGNI4EXHqJHzt.fAw8Qe.rHgumWA5I1k4lf2Z0u5dKQwWIUDC."
    "F4QulmTfG5d0Ntb/pR9Up1",
    "mo:$1$fDk9elEX$hX4K24TFKDAJJNGPQa82D0",
    "pat:plain secret",
    "dora:$apr1$Rqr17BJy$fhnZ00umlHc3W8VJbRlvq1",
};

TEST(Passwords, TheFormsHtpasswdAndMkpasswdWriteAndTheOldOnes) {
    // mid() drops the "name:" prefix from a Users entry, leaving only the stored field. A null
    // right password marks forms that can never match.
    const struct {
        QByteArray stored;
        PasswordForm form;
        const char* right;
        const char* wrong;
    } cases[] = {
        {QByteArray(Users[0]).mid(4), PasswordForm::Crypt, "correct horse", "correct hors"},
        {QByteArray(Users[1]).mid(5), PasswordForm::Crypt, "ba ttery", "battery"},
        {QByteArray(Users[2]).mid(5), PasswordForm::Crypt, "yes script", "yes script "},
        {QByteArray(Users[3]).mid(4), PasswordForm::Crypt, "sha five12", "sha five13"},
        {QByteArray(Users[4]).mid(3), PasswordForm::WeakCrypt, "old md5", "old md"},
        {"{SHA256}" + QCryptographicHash::hash("hashed", QCryptographicHash::Sha256).toHex(),
         PasswordForm::Sha256, "hashed", "hashe"},
        {"plain secret", PasswordForm::Plain, "plain secret", "plain"},
        // DES crypt is not read as a hash: it is taken for the password it looks like.
        {"abJnggxhB/yWI", PasswordForm::Plain, "abJnggxhB/yWI", "x"},
        {QByteArray(Users[6]).mid(5), PasswordForm::Unreadable, nullptr, "apr one"},
        {"{SHA}W6ph5Mm5Pz8GgiULbPgzG37mj9g=", PasswordForm::Unreadable, nullptr, "password"},
        {"{SHA256}not hex", PasswordForm::Unreadable, nullptr, "not hex"},
        {"$2y$05$short", PasswordForm::Unreadable, nullptr, "$2y$05$short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // The stored field alone decides its form.
        EXPECT_EQ(passwordForm(c.stored), c.form);
        if (c.right) {
            EXPECT_TRUE(passwordMatches(c.stored, c.right));
        }
        EXPECT_FALSE(passwordMatches(c.stored, c.wrong));
        // The right password with a NUL byte appended must fail, so a comparison that stopped at
        // the first NUL would be caught. Forms with no right password try "x" plus NUL instead.
        EXPECT_FALSE(passwordMatches(c.stored, QByteArray(c.right ? c.right : "x") + '\0'));
    }
}

// bcrypt of cost 12 (htpasswd -nbB -C 12): a third of a second or more to check, so that what
// happens meanwhile can be seen.
const char* const SlowUser = "slow:$2y$12$77BC51i1LG6Pd8hijw/TTeKy5k3to1KftkOi2tYx4KdfGswlqR8Va";

// The fixture adds the credential lines and a /health route to the plain server.
class HttpAuth : public Http {
  protected:
    void SetUp() override {
        Http::SetUp();
        QList<QByteArray> users;
        for (const char* u : Users)
            users << u;
        // The SHA-256 entry is written in upper-case hex, while Passwords stores lower case, so
        // both cases of hex are exercised.
        users
            << "bob:{SHA256}" +
                   QCryptographicHash::hash("hashed", QCryptographicHash::Sha256).toHex().toUpper();
        users << SlowUser;
        server.setCredentials(users);
        server.route("/health", [](const HttpServer::Request&) {
            return HttpServer::Response{200, "text/plain; charset=utf-8", "up\n", {}};
        });
    }
    // Sends a request and waits until the server has read it (the socket's buffer is empty).
    static void send(Client& client, const QByteArray& request) {
        client.socket.write(request);
        waitFor([&] { return client.socket.bytesToWrite() == 0; }, 2000);
        waitFor([] { return false; }, 30);
    }
};

// The wrong passwords include another user's password, an empty one, the stored hash itself, a
// changed case and a trailing space.
TEST_F(HttpAuth, EveryReadableFormLetsItsUserIn) {
    const struct {
        const char* right;
        const char* wrong;
    } cases[] = {
        {"ann:correct horse", "ann:ba ttery"},
        {"carl:ba ttery", "ann:yes script"},
        {"yves:yes script", "yves:sha five12"},
        {"sia:sha five12", "sia:"},
        {"mo:old md5", "mo:$1$fDk9elEX$hX4K24TFKDAJJNGPQa82D0"},
        {"bob:hashed", "bob:Hashed"},
        {"pat:plain secret", "pat:plain secret "},
    };
    Client client(server.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        EXPECT_EQ(client.ask(get("/metrics", basic(c.right))).status, 200);
        // Again: the right answer is kept, not worked out a second time.
        EXPECT_EQ(client.ask(get("/metrics", basic(c.right))).status, 200);
        const Answer wrong = client.ask(get("/metrics", basic(c.wrong)));
        EXPECT_EQ(wrong.status, 401);
        // Each 401 carries a Basic challenge, so a browser asks the user again.
        EXPECT_TRUE(wrong.header("WWW-Authenticate").startsWith("Basic realm="));
    }
    // Its hash is no password, and a hash that cannot be checked lets nobody in.
    EXPECT_EQ(client.ask(get("/metrics", basic(Users[0]))).status, 401);
    EXPECT_EQ(client.ask(get("/metrics", basic("dora:apr one"))).status, 401);
}

TEST_F(HttpAuth, AnAddressThatKeepsFailingWaitsLongerEachTime) {
    HttpServer::Limits limits;
    // Three failures are free, and the first wait after them lasts 400 ms.
    limits.freeFailures = 3;
    limits.lockMs = 400;
    server.setLimits(limits);
    Client guesser(server.port(), "127.0.0.2");
    // Asking without credentials is how a browser starts: not a failure.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(guesser.ask(get("/metrics")).status, 401);
    // Four failures: the three free ones plus the one that starts the wait.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:guess"))).status, 401) << i;
    // Now it waits, whatever it sends; another address does not.
    const Answer waiting = guesser.ask(get("/metrics", basic("ann:correct horse")));
    EXPECT_EQ(waiting.status, 429);
    // The 400 ms wait is reported as 1 second.
    EXPECT_EQ(waiting.header("Retry-After"), "1");
    // During the wait even a wrong guess gets 429, so it spends no try.
    EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:guess 2"))).status, 429);
    Client other(server.port(), "127.0.0.3");
    EXPECT_EQ(other.ask(get("/metrics", basic("ann:correct horse"))).status, 200);
    // After the wait one more try, then twice as long.
    waitFor([] { return false; }, 450);
    EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:guess 3"))).status, 401);
    // The failure just made doubles the wait to 800 ms, so at 450 ms the address still waits, and
    // at about 850 ms it is let in.
    waitFor([] { return false; }, 450);
    EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:correct horse"))).status, 429);
    waitFor([] { return false; }, 400);
    EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:correct horse"))).status, 200);
    // The right password starts the count again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:guess"))).status, 401) << i;
    EXPECT_EQ(guesser.ask(get("/metrics", basic("ann:correct horse"))).status, 200);
}

TEST_F(HttpAuth, OthersAreAnsweredWhileAPasswordIsChecked) {
    Client other(server.port(), "127.0.0.3");
    ASSERT_EQ(other.ask(get("/health", basic("carl:ba ttery"))).status, 200);
    const struct {
        const char* password;
        int status;
    } cases[] = {{"slow:slow but right", 200}, {"slow:slow but wrong", 401}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Each case uses a fresh connection from its own address, checking the cost-12 bcrypt
        // entry.
        Client slow(server.port(), "127.0.0.2");
        send(slow, get("/metrics", basic(c.password)));
        // Answered while the check goes on: the right password remembered, and no password.
        EXPECT_EQ(other.ask(get("/health", basic("carl:ba ttery"))).status, 200);
        // With no credentials, a 401 comes back without any hash check.
        EXPECT_EQ(other.ask(get("/health")).status, 401);
        // Had the slow answer arrived before these two, the check would not have overlapped with
        // them.
        EXPECT_EQ(slow.socket.bytesAvailable(), 0) << "the check was over first";
        waitFor([&] { return slow.socket.bytesAvailable() > 0; }, 5000);
        EXPECT_EQ(slow.answer().status, c.status);
    }
}

TEST_F(HttpAuth, AClientThatLeavesDuringTheCheckStillSpentItsGuess) {
    HttpServer::Limits limits;
    // No free failures and a 10 s lock: a single failure locks the address.
    limits.freeFailures = 0;
    limits.lockMs = 10'000;
    server.setLimits(limits);
    {
        Client leaving(server.port(), "127.0.0.2");
        // A wrong guess with a /health request pipelined behind it, then the connection is dropped
        // before any answer arrives.
        send(leaving, get("/metrics", basic("slow:guess")) + get("/health"));
        leaving.socket.abort();
    }
    Client other(server.port(), "127.0.0.3");
    EXPECT_EQ(other.ask(get("/health", basic("carl:ba ttery"))).status, 200);
    // While the check goes on the address waits a second; then it waits the lock out.
    Answer waiting;
    // New connections from the same address are opened until the reply is no longer a 429 with
    // Retry-After "1", which the existing comment ties to the check still running. The wait allows
    // up to 8 s.
    waitFor(
        [&] {
            Client back(server.port(), "127.0.0.2");
            waiting = back.ask(get("/health", basic("ann:correct horse")));
            return waiting.status != 429 || waiting.header("Retry-After") != "1";
        },
        8000);
    EXPECT_EQ(waiting.status, 429);
    // A 429 with five or more seconds of the 10 s lock left shows the abandoned guess was still
    // counted.
    EXPECT_GE(waiting.header("Retry-After").toInt(), 5);
}

TEST_F(HttpAuth, GuessesSentAtOnceGetNoMoreTriesThanOneAfterAnother) {
    HttpServer::Limits limits;
    limits.freeFailures = 3;
    limits.lockMs = 10'000;
    server.setLimits(limits);
    std::vector<std::unique_ptr<Client>> guessers;
    // Eight connections from one address send a wrong password without waiting for one another.
    for (int i = 0; i < 8; ++i) {
        guessers.push_back(std::make_unique<Client>(server.port(), "127.0.0.2"));
        guessers.back()->socket.write(get("/metrics", basic("carl:guess")));
    }
    std::map<int, int> statuses;
    for (const auto& g : guessers)
        statuses[g->answer().status] += 1;
    // As with guesses sent one by one, four get 401 (the three free failures plus the one that
    // locks) and the other four get 429. Checks running at the same time do not each get a free
    // try.
    EXPECT_EQ(statuses, (std::map<int, int>{{401, limits.freeFailures + 1}, {429, 4}}));
}

TEST_F(HttpAuth, PastTheChecksAtOnceA503TellsWhenToComeBack) {
    HttpServer::Limits limits;
    // Only two password checks may run at once.
    limits.checks = 2;
    server.setLimits(limits);
    Client known(server.port(), "127.0.0.9");
    // This user's right password is verified and remembered before the slots fill.
    ASSERT_EQ(known.ask(get("/health", basic("carl:ba ttery"))).status, 200);
    std::vector<std::unique_ptr<Client>> slow;
    // The two slow checks come from different addresses, so per-address failure counts play no
    // part and both slots are taken.
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        slow.push_back(std::make_unique<Client>(server.port(), from));
        send(*slow.back(), get("/metrics", basic("slow:slow but right")));
    }
    Client third(server.port(), "127.0.0.4");
    // A password needing a third check is turned away with 503 and a one-second Retry-After.
    const Answer busy = third.ask(get("/metrics", basic("ann:correct horse")));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("Retry-After"), "1");
    // A password already found right needs no check.
    EXPECT_EQ(known.ask(get("/health", basic("carl:ba ttery"))).status, 200);
    for (const auto& c : slow) {
        waitFor([&] { return c->socket.bytesAvailable() > 0; }, 5000);
        EXPECT_EQ(c->answer().status, 200);
    }
    // With both checks finished, a check slot is free again and the same request succeeds.
    EXPECT_EQ(third.ask(get("/metrics", basic("ann:correct horse"))).status, 200);
}

TEST_F(Http, GzipWhenTheClientAcceptsItAndItIsWorthIt) {
    QByteArray text;
    // Four hundred near-identical lines compress well.
    for (int i = 0; i < 400; ++i)
        text += "q7320_co2_ppm{serial=\"Q7320-" + QByteArray::number(i) + "\"} 612\n";
    server.route("/text", [&](const HttpServer::Request&) {
        return HttpServer::Response{200, "text/plain; charset=utf-8", text, {}};
    });
    // The same text served as image/png shows that the content type, not the bytes, decides
    // against compression.
    server.route("/picture", [&](const HttpServer::Request&) {
        return HttpServer::Response{200, "image/png", text, {}};
    });
    const struct {
        const char* what;
        const char* target;
        QByteArray acceptEncoding;
        // Vary appears whenever compression was weighed for the response, even when the client's
        // header ruled it out. It is absent for the small body and the picture.
        bool gzipped, varies;
    } cases[] = {
        {"gzip", "/text", "gzip", true, true},
        {"among others", "/text", "deflate, gzip, br", true, true},
        {"any case, weighed", "/text", "GZIP;q=0.5", true, true},
        {"anything", "/text", "*", true, true},
        {"refused", "/text", "br, gzip;q=0", false, true},
        {"not asked", "/text", "", false, true},
        {"another coding", "/text", "identity, br", false, true},
        {"a small body", "/metrics", "gzip", false, false},
        {"a picture", "/picture", "gzip", false, false},
    };
    Client client(server.port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray header = c.acceptEncoding.isEmpty()
                                      ? QByteArray()
                                      : "Accept-Encoding: " + c.acceptEncoding + "\r\n";
        // GET and HEAD go over one kept connection, and HEAD must report the same Content-Encoding
        // and Vary as GET.
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(method);
            const QByteArray request =
                method + QByteArray(" ") + c.target + " HTTP/1.1\r\nHost: x\r\n" + header + "\r\n";
            const Answer a = client.ask(request);
            ASSERT_EQ(a.status, 200);
            EXPECT_EQ(a.header("Content-Encoding"), c.gzipped ? "gzip" : "");
            EXPECT_EQ(a.header("Vary"), c.varies ? "Accept-Encoding" : "");
            // method is a const char*, so it is wrapped in a QByteArray to compare text rather
            // than pointers.
            if (method == QByteArray("HEAD")) {
                // HEAD gets no body: pass over what GET would have sent.
                continue;
            }
            const QByteArray expected = QByteArray(c.target) == "/metrics" ? "ok\n" : text;
            EXPECT_EQ(c.gzipped ? gunzip(a.body) : a.body, expected);
            if (c.gzipped) {
                // The compressed body must be under a quarter of the text's size.
                EXPECT_LT(a.body.size(), text.size() / 4);
            }
        }
    }
}

} // namespace
