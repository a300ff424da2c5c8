#pragma once
// The service's HTTP/1.1 server: GET and HEAD of a few fixed pages, on the event loop the meters
// are polled on. Small on purpose, and strict about what a client may hold: a connection is
// closed when the client asks for it (Connection: close, or HTTP/1.0 without keep-alive), HEAD
// gets the headers of the GET alone, a request to upgrade (a WebSocket) is answered as the plain
// GET it also is, and every buffer and the number of connections are bounded. Anything else is
// answered with its status (400, 401, 404, 405, 431, 503) and never logged.
//
// With credentials set, every request needs HTTP basic authentication with one of them (401
// otherwise). A page may answer later (routeLater): the connection waits for it, in order.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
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
        QByteArray query; // after '?', still percent-encoded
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

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // The page at this path (the query, if any, is not part of it).
    void route(const QByteArray& path, Handler handler);
    void routeLater(const QByteArray& path, LaterHandler handler);
    // "user:password" lines; a password "{SHA256}" and 64 hex digits is compared by its hash.
    // Empty: no authentication.
    void setCredentials(const QList<QByteArray>& lines) { m_credentials = lines; }
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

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
    bool authorized(const QByteArray& authorization) const;
    qint64 unsentBytes() const;

    QTcpServer m_server;
    std::map<QByteArray, Handler> m_routes;
    std::map<QByteArray, LaterHandler> m_laterRoutes;
    QList<QByteArray> m_credentials;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
};
