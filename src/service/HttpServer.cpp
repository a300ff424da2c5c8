#include "service/HttpServer.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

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

bool HttpServer::answerOne(QTcpSocket* socket, Connection& c) {
    qsizetype end = c.buffer.indexOf("\r\n\r\n");
    qsizetype after = end + 4;
    if (const qsizetype bare = c.buffer.indexOf("\n\n"); bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        after = bare + 2;
    }
    if (end < 0) {
        if (c.buffer.size() > MaxHeadBytes) {
            c.closing = true;
            respond(socket, c, plain(431), false);
        }
        return false;
    }
    QList<QByteArray> lines = c.buffer.left(end).split('\n');
    c.buffer.remove(0, after);
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    const QList<QByteArray> start = lines.value(0).split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) {
        c.closing = true;
        respond(socket, c, plain(400), false);
        return false;
    }
    const QByteArray& method = start[0];
    const bool http10 = start[2] == "HTTP/1.0";
    QByteArray connection, length, encoding, authorization;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "connection") connection += ',' + value;
        if (name == "content-length") length = value;
        if (name == "transfer-encoding") encoding = value;
        if (name == "authorization") authorization = value;
    }
    c.closing = http10 ? !hasToken(connection, "keep-alive") : hasToken(connection, "close");
    if (!encoding.isEmpty()) {
        // A body of unknown length cannot be passed over: answer and close.
        c.closing = true;
        respond(socket, c, plain(411), false);
        return false;
    }
    if (!length.isEmpty()) {
        bool ok = false;
        c.bodyLeft = length.toLongLong(&ok);
        if (!ok || c.bodyLeft < 0) {
            c.closing = true;
            respond(socket, c, plain(400), false);
            return false;
        }
    }
    const bool head = method == "HEAD";
    if (method != "GET" && !head) {
        respond(socket, c, plain(405), false);
        return !c.closing;
    }
    Request request;
    request.path = start[1];
    if (const qsizetype query = request.path.indexOf('?'); query >= 0) {
        request.query = request.path.mid(query + 1);
        request.path.truncate(query);
    }
    if (!authorized(authorization)) {
        Response denied = plain(401);
        denied.headers = "WWW-Authenticate: Basic realm=\"q7320\", charset=\"UTF-8\"\r\n";
        respond(socket, c, denied, head);
        return !c.closing;
    }
    if (const auto later = m_laterRoutes.find(request.path); later != m_laterRoutes.end()) {
        c.waiting = true;
        c.waitingHead = head;
        c.idle.stop(); // the client waits for the answer, not the other way round
        QPointer<HttpServer> self(this);
        QPointer<QTcpSocket> guard(socket);
        later->second(request, [self, guard](const Response& r) {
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
        return false;
    }
    const auto route = m_routes.find(request.path);
    respond(socket, c, route == m_routes.end() ? plain(404) : route->second(request), head);
    return !c.closing;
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
