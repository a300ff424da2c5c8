#pragma once
// The service's HTTP/1.1 server: GET and HEAD of a few fixed pages, on the event loop the meters
// are polled on. Small on purpose, and strict about what a client may hold: a connection is
// closed when the client asks for it (Connection: close, or HTTP/1.0 without keep-alive), HEAD
// gets the headers of the GET alone, a request to upgrade (a WebSocket) is answered as the plain
// GET it also is, and every buffer, the number of connections (of all, and of one address) and
// the time to send a request head are bounded. Anything else is answered with its status (400,
// 401, 404, 405, 408, 429, 431, 503) and never logged. A body worth it is sent gzipped to a
// client that accepts it.
//
// With credentials set, every request needs HTTP basic authentication with one of them (401
// otherwise); an address that keeps failing waits longer and longer (429 meanwhile). A page may
// answer later (routeLater): the connection waits for it, in order.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

class HttpServer : public QObject {
    Q_OBJECT
  public:
    struct Response {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray headers; // more header lines, each ending in "\r\n"
    };
    struct Request {
        QByteArray path;  // without the query
        QByteArray query; // after '?', still percent-encoded ("+" is "%20" already)
    };
    using Handler = std::function<Response(const Request&)>;
    // Takes the request and a function to call, once, with the answer.
    using Reply = std::function<void(const Response&)>;
    using LaterHandler = std::function<void(const Request&, const Reply&)>;

    // A request head larger than this is refused (431); so many connections at once at most; a
    // connection that says nothing for so long is closed.
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr int MaxConnections = 128;
    static constexpr int IdleMs = 60'000;
    // Requests are read on while the client takes the answers: at most this much waits unsent.
    static constexpr qint64 MaxPendingBytes = 1 << 20;
    // All connections together hold at most about this much unsent: past it, an answer is a 503.
    static constexpr qint64 MaxUnsentBytes = qint64(256) << 20;
    // What a client is given time and room for.
    struct Limits {
        int headMs = 10'000; // a request head is whole this long after its first byte, or 408
        int perAddress = 32; // connections from one address (an IPv6 /64) at once, else 429
        // Wrong passwords an address may try freely; then it waits lockMs before the next try,
        // twice as long after each further failure, up to maxLockMs (429 meanwhile).
        int freeFailures = 10;
        int lockMs = 1000;
        int maxLockMs = 60'000;
    };

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // The page at this path (the query, if any, is not part of it).
    void route(const QByteArray& path, Handler handler);
    void routeLater(const QByteArray& path, LaterHandler handler);
    // "user:password" lines, the password in one of the forms of passwordForm. Empty: no
    // authentication.
    void setCredentials(const QList<QByteArray>& lines) { m_credentials = lines; }
    void setLimits(const Limits& limits);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // The body as a gzip file (RFC 1952).
    static QByteArray gzip(const QByteArray& body);

  private:
    struct Connection;
    void accept();
    void read(QTcpSocket* socket);
    // Answers the first request in the connection's buffer; false when there is no whole head
    // yet or the connection is closing. A body after the head is passed over.
    bool answerOne(QTcpSocket* socket, Connection& c);
    // Answers with this status and closes the connection.
    void refuse(QTcpSocket* socket, Connection& c, int status);
    // Hands the request to a page that answers later; the connection waits for it.
    void answerLater(QTcpSocket* socket, Connection& c, const LaterHandler& handler,
                     const Request& request, bool headOnly);
    void respond(QTcpSocket* socket, Connection& c, const Response& r, bool head);
    void drop(QTcpSocket* socket);
    // Closes the connections whose head is late (408) or that have been idle too long.
    void sweep();
    int sweepMs() const;
    enum class Access { Granted, Denied, Waiting };
    // Whether the request may be answered; the failures of its address are counted here.
    Access access(const QByteArray& authorization, const QByteArray& address);
    bool authorized(const QByteArray& authorization);
    // An answer of 401, or 429 while the address waits.
    Response refusal(Access access, const QByteArray& address) const;
    // The body gzipped; a page that answers with the same body again (the very same bytes,
    // shared, or equal ones, as a file read again) gets the gzip of last time.
    QByteArray gzipOf(const QByteArray& path, const QByteArray& body);
    qint64 unsentBytes() const;
    int connectionsFrom(const QByteArray& address) const;

    QTcpServer m_server;
    std::map<QByteArray, Handler> m_routes;
    std::map<QByteArray, LaterHandler> m_laterRoutes;
    QList<QByteArray> m_credentials;
    Limits m_limits;
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
        qint64 waitUntilMs = 0;
    };
    std::map<QByteArray, Failures> m_failures; // by address
    // Authorization headers found right, so a slow hash is worked out once (keyed by a hash).
    QSet<QByteArray> m_granted;
    QByteArray m_grantedKey; // random, so the set tells nothing outside this process
    QElapsedTimer m_clock;
    QTimer m_sweep;
    struct Gzipped {
        QByteArray body; // held, so that its bytes are not freed and their address reused
        QByteArray gzipped;
    };
    std::map<QByteArray, Gzipped> m_gzipped; // by path
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
};
