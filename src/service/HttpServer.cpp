#include "service/HttpServer.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

struct HttpServer::Connection {
    QByteArray buffer;
    qint64 bodyLeft = 0; // bytes of a request body still to pass over
    bool closing = false;
    bool waiting = false; // for a page that answers later
    bool waitingHead = false;
    QTimer idle;
};

namespace {
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    }
    return "Error";
}

HttpServer::Response plain(int status) {
    return {status, "text/plain; charset=utf-8", reason(status) + '\n', {}};
}

// Whether a comma-separated header value holds this token (any case).
bool hasToken(const QByteArray& value, const char* token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}
} // namespace

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer() {
    for (auto& [socket, c] : m_connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void HttpServer::route(const QByteArray& path, Handler handler) {
    m_routes[path] = std::move(handler);
}

void HttpServer::routeLater(const QByteArray& path, LaterHandler handler) {
    m_laterRoutes[path] = std::move(handler);
}

bool HttpServer::authorized(const QByteArray& authorization) const {
    if (m_credentials.isEmpty()) return true;
    const QList<QByteArray> parts = authorization.trimmed().split(' ');
    if (parts.size() != 2 || parts[0].compare("basic", Qt::CaseInsensitive) != 0) return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(parts[1].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    const QByteArray& text = decoded.decoded;
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) return false;
    const QByteArray user = text.left(colon), password = text.mid(colon + 1);
    const QByteArray hash = QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex();
    // Compared byte by byte to the end, so the time taken does not tell how much was right.
    const auto same = [](const QByteArray& a, const QByteArray& b) {
        if (a.size() != b.size()) return false;
        unsigned char diff = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            diff |= (unsigned char)(a[i] ^ b[i]);
        return diff == 0;
    };
    bool found = false;
    for (const QByteArray& line : m_credentials) {
        const qsizetype split = line.indexOf(':');
        if (split <= 0) continue;
        const QByteArray secret = line.mid(split + 1);
        const bool hashed = secret.startsWith("{SHA256}") && secret.size() == 8 + 64;
        const bool match = same(line.left(split), user) &
                           (hashed ? same(secret.mid(8).toLower(), hash) : same(secret, password));
        found |= match;
    }
    return found;
}

qint64 HttpServer::unsentBytes() const {
    qint64 total = 0;
    for (const auto& [socket, c] : m_connections)
        total += socket->bytesToWrite();
    return total;
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (int(m_connections.size()) >= MaxConnections) {
            const Response busy = plain(503);
            socket->write("HTTP/1.1 503 " + reason(503) + "\r\nContent-Type: " + busy.contentType +
                          "\r\nContent-Length: " + QByteArray::number(busy.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + busy.body);
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->idle.setSingleShot(true);
        c->idle.setInterval(IdleMs);
        connect(&c->idle, &QTimer::timeout, socket, [this, socket] { drop(socket); });
        c->idle.start();
        m_connections.emplace(socket, std::move(c));
        socket->setReadBufferSize(4 * MaxHeadBytes); // the rest waits in the network
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void HttpServer::drop(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    m_connections.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpServer::read(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    Connection& c = *it->second;
    c.idle.start();
    // Answers wait while a client does not take them (bytesWritten comes back here).
    while (!c.closing && !c.waiting && socket->bytesToWrite() <= MaxPendingBytes) {
        if (c.bodyLeft > 0) {
            const qint64 inBuffer = std::min<qint64>(c.bodyLeft, c.buffer.size());
            c.buffer.remove(0, inBuffer);
            c.bodyLeft -= inBuffer;
            if (c.bodyLeft > 0) {
                const qint64 n = socket->skip(std::min(c.bodyLeft, socket->bytesAvailable()));
                if (n <= 0) break;
                c.bodyLeft -= n;
                continue;
            }
        }
        if (answerOne(socket, c)) continue;
        const qint64 room = MaxHeadBytes + 1 - c.buffer.size();
        const qint64 available = socket->bytesAvailable();
        if (c.closing || room <= 0 || available <= 0) break;
        c.buffer += socket->read(std::min(room, available));
    }
}

namespace {
// A request's head: its start line's words (method, target, version) and the headers the server
// heeds.
struct RequestHead {
    QList<QByteArray> start;
    QByteArray connection, length, encoding, authorization;

    bool wellFormed() const { return start.size() == 3 && start[2].startsWith("HTTP/1."); }
};

// The lines of the first whole head in the buffer, taken out of it (a bare "\n" ends a line as
// well as "\r\n"); null while the head is not whole.
std::optional<QList<QByteArray>> takeHeadLines(QByteArray& buffer) {
    qsizetype end = buffer.indexOf("\r\n\r\n");
    qsizetype after = end + 4;
    if (const qsizetype bare = buffer.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        after = bare + 2;
    }
    if (end < 0) return std::nullopt;
    QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, after);
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

RequestHead readHead(const QList<QByteArray>& lines) {
    RequestHead head;
    head.start = lines.value(0).split(' ');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "connection") head.connection += ',' + value;
        if (name == "content-length") head.length = value;
        if (name == "transfer-encoding") head.encoding = value;
        if (name == "authorization") head.authorization = value;
    }
    return head;
}

// The path and query of a request's target.
HttpServer::Request requestOf(const QByteArray& target) {
    HttpServer::Request request;
    request.path = target;
    if (const qsizetype query = request.path.indexOf('?'); query >= 0) {
        request.query = request.path.mid(query + 1);
        request.path.truncate(query);
    }
    return request;
}
} // namespace

bool HttpServer::answerOne(QTcpSocket* socket, Connection& c) {
    const std::optional<QList<QByteArray>> lines = takeHeadLines(c.buffer);
    if (!lines) {
        if (c.buffer.size() > MaxHeadBytes) refuse(socket, c, 431);
        return false;
    }
    const RequestHead head = readHead(*lines);
    if (!head.wellFormed()) {
        refuse(socket, c, 400);
        return false;
    }
    const QByteArray& method = head.start[0];
    const bool http10 = head.start[2] == "HTTP/1.0";
    c.closing =
        http10 ? !hasToken(head.connection, "keep-alive") : hasToken(head.connection, "close");
    if (!head.encoding.isEmpty()) {
        // A body of unknown length cannot be passed over: answer and close.
        refuse(socket, c, 411);
        return false;
    }
    if (!head.length.isEmpty()) {
        bool ok = false;
        c.bodyLeft = head.length.toLongLong(&ok);
        if (!ok || c.bodyLeft < 0) {
            refuse(socket, c, 400);
            return false;
        }
    }
    const bool headOnly = method == "HEAD";
    if (method != "GET" && !headOnly) {
        respond(socket, c, plain(405), false);
        return !c.closing;
    }
    const Request request = requestOf(head.start[1]);
    if (!authorized(head.authorization)) {
        Response denied = plain(401);
        denied.headers = "WWW-Authenticate: Basic realm=\"q7320\", charset=\"UTF-8\"\r\n";
        respond(socket, c, denied, headOnly);
        return !c.closing;
    }
    if (const auto later = m_laterRoutes.find(request.path); later != m_laterRoutes.end()) {
        answerLater(socket, c, later->second, request, headOnly);
        return false;
    }
    const auto route = m_routes.find(request.path);
    respond(socket, c, route == m_routes.end() ? plain(404) : route->second(request), headOnly);
    return !c.closing;
}

void HttpServer::refuse(QTcpSocket* socket, Connection& c, int status) {
    c.closing = true;
    respond(socket, c, plain(status), false);
}

void HttpServer::answerLater(QTcpSocket* socket, Connection& c, const LaterHandler& handler,
                             const Request& request, bool headOnly) {
    c.waiting = true;
    c.waitingHead = headOnly;
    c.idle.stop(); // the client waits for the answer, not the other way round
    QPointer<HttpServer> self(this);
    QPointer<QTcpSocket> guard(socket);
    handler(request, [self, guard](const Response& r) {
        if (!self || !guard) return;
        const auto it = self->m_connections.find(guard.data());
        if (it == self->m_connections.end() || !it->second->waiting) return;
        Connection& waiting = *it->second;
        waiting.waiting = false;
        waiting.idle.start();
        self->respond(guard.data(), waiting, r, waiting.waitingHead);
        // The requests that came meanwhile.
        QTimer::singleShot(0, self.data(), [self, guard] {
            if (self && guard) self->read(guard.data());
        });
    });
}

void HttpServer::respond(QTcpSocket* socket, Connection& c, const Response& given, bool head) {
    const bool tooMuch = !head && unsentBytes() + given.body.size() > MaxUnsentBytes;
    Response busy;
    if (tooMuch) busy = plain(503);
    const Response& r = tooMuch ? busy : given;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    if (r.status == 405) out += "Allow: GET, HEAD\r\n";
    out += r.headers;
    out += c.closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!head) out += r.body;
    socket->write(out);
    if (c.closing) socket->disconnectFromHost(); // once what is written has gone out
}
