#include "service/HttpServer.h"

#include "service/Passwords.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <utility>
#include <zlib.h>

struct HttpServer::Connection {
    QByteArray address; // the client's, as the limits count it
    QByteArray buffer;
    qint64 bodyLeft = 0; // bytes of a request body still to pass over
    bool closing = false;
    bool waiting = false; // for a page that answers later
    bool waitingHead = false;
    bool gzip = false; // the client accepts gzip (for the answer that waits)
    QByteArray path;   // of the request being answered
    // Times on the server's clock, looked at by its sweep (no timer a request).
    qint64 activeMs = 0;     // the last thing the client did
    qint64 headSinceMs = -1; // a head's first byte, until the head is whole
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
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 429:
        return "Too Many Requests";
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

// Whether Accept-Encoding takes gzip: named (or "*") without "q=0".
bool acceptsGzip(const QByteArray& acceptEncoding) {
    for (const QByteArray& part : acceptEncoding.split(',')) {
        const QList<QByteArray> fields = part.split(';');
        const QByteArray coding = fields[0].trimmed().toLower();
        if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
        bool refused = false;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QByteArray f = fields[i].trimmed().toLower();
            if (f.startsWith("q=")) refused = f.mid(2).toDouble() <= 0;
        }
        return !refused;
    }
    return false;
}

// Text gets smaller gzipped; pictures and gzip files do not, nor a body of a packet or less.
bool worthGzip(const HttpServer::Response& r) {
    const QByteArray& type = r.contentType;
    return r.body.size() >= 1024 &&
           (type.startsWith("text/") || type.startsWith("application/json") ||
            type.startsWith("application/javascript") || type.startsWith("image/svg"));
}

// A client's address as the limits count it: an IPv6 client by its /64 network, since one
// computer holds a whole one.
QByteArray addressKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) return QHostAddress(ip4).toString().toLatin1();
    Q_IPV6ADDR ip6 = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        ip6[i] = 0;
    return QHostAddress(ip6).toString().toLatin1() + "/64";
}
} // namespace

QByteArray HttpServer::gzip(const QByteArray& body) {
    z_stream z{};
    // 31: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(body.size())) + 32), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    z.avail_in = uInt(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : QByteArray();
}

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
    connect(&m_sweep, &QTimer::timeout, this, &HttpServer::sweep);
    m_clock.start();
    m_grantedKey.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_grantedKey.data()), 8);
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

bool HttpServer::authorized(const QByteArray& authorization) {
    const QList<QByteArray> parts = authorization.trimmed().split(' ');
    if (parts.size() != 2 || parts[0].compare("basic", Qt::CaseInsensitive) != 0) return false;
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(m_grantedKey);
    key.addData(parts[1]);
    const QByteArray granted = key.result();
    if (m_granted.contains(granted)) return true;
    const auto decoded =
        QByteArray::fromBase64Encoding(parts[1].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    const QByteArray& text = decoded.decoded;
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) return false;
    const QByteArray user = text.left(colon), password = text.mid(colon + 1);
    bool known = false;
    for (const QByteArray& line : m_credentials) {
        const qsizetype split = line.indexOf(':');
        if (split <= 0 || line.left(split) != user) continue;
        known = true;
        if (!passwordMatches(line.mid(split + 1), password)) continue;
        if (m_granted.size() >= 256) m_granted.clear(); // a few users, a few clients
        m_granted.insert(granted);
        return true;
    }
    // An unknown user takes as long as a known one, so the time does not tell who exists.
    const QByteArray& first = m_credentials.first();
    if (!known) passwordMatches(first.mid(first.indexOf(':') + 1), password);
    return false;
}

HttpServer::Access HttpServer::access(const QByteArray& authorization, const QByteArray& address) {
    if (m_credentials.isEmpty()) return Access::Granted;
    // A client asks without credentials first: that is no failure.
    if (authorization.isEmpty()) return Access::Denied;
    const qint64 now = m_clock.elapsed();
    const auto known = m_failures.find(address);
    if (known != m_failures.end() && now < known->second.waitUntilMs) return Access::Waiting;
    if (authorized(authorization)) {
        if (known != m_failures.end()) m_failures.erase(known);
        return Access::Granted;
    }
    if (m_failures.size() >= 10'000) {
        // Many addresses failing: forget the ones that stopped a quarter of an hour ago.
        std::erase_if(m_failures, [&](const auto& f) { return now - f.second.lastMs > 900'000; });
    }
    Failures& f = m_failures[address];
    f.count += 1;
    f.lastMs = now;
    if (const int over = f.count - m_limits.freeFailures; over > 0) {
        const qint64 wait = qint64(m_limits.lockMs) << std::min(over - 1, 20);
        f.waitUntilMs = now + std::min<qint64>(wait, m_limits.maxLockMs);
    }
    return Access::Denied;
}

HttpServer::Response HttpServer::refusal(Access access, const QByteArray& address) const {
    if (access == Access::Waiting) {
        Response busy = plain(429);
        const auto f = m_failures.find(address);
        const qint64 left = f == m_failures.end() ? 0 : f->second.waitUntilMs - m_clock.elapsed();
        busy.headers =
            "Retry-After: " + QByteArray::number(std::max<qint64>(1, (left + 999) / 1000)) + "\r\n";
        return busy;
    }
    Response denied = plain(401);
    denied.headers = "WWW-Authenticate: Basic realm=\"q7320\", charset=\"UTF-8\"\r\n";
    return denied;
}

QByteArray HttpServer::gzipOf(const QByteArray& path, const QByteArray& body) {
    Gzipped& last = m_gzipped[path];
    const bool shared =
        last.body.constData() == body.constData() && last.body.size() == body.size();
    if (!shared && last.body != body) last = {body, gzip(body)};
    return last.gzipped;
}

int HttpServer::connectionsFrom(const QByteArray& address) const {
    int n = 0;
    for (const auto& [socket, c] : m_connections)
        n += c->address == address ? 1 : 0;
    return n;
}

qint64 HttpServer::unsentBytes() const {
    qint64 total = 0;
    for (const auto& [socket, c] : m_connections)
        total += socket->bytesToWrite();
    return total;
}

void HttpServer::setLimits(const Limits& limits) {
    m_limits = limits;
    if (m_sweep.isActive()) m_sweep.start(sweepMs());
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    m_sweep.start(sweepMs());
    return m_server.listen(address, port);
}

// A deadline is seen at most a quarter late (and a second).
int HttpServer::sweepMs() const {
    return std::clamp(std::min(m_limits.headMs, IdleMs) / 4, 20, 1000);
}

void HttpServer::sweep() {
    const qint64 now = m_clock.elapsed();
    std::vector<QTcpSocket*> late, idle;
    for (const auto& [socket, c] : m_connections) {
        if (c->closing) continue;
        if (c->headSinceMs >= 0 && now - c->headSinceMs >= m_limits.headMs)
            late.push_back(socket);
        else if (!c->waiting &&
                 now - c->activeMs >= IdleMs) // a client waiting for a page is not idle
            idle.push_back(socket);
    }
    for (QTcpSocket* socket : late)
        refuse(socket, *m_connections.at(socket), 408);
    for (QTcpSocket* socket : idle)
        drop(socket);
}

void HttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const QByteArray address = addressKey(socket->peerAddress());
        const bool full = int(m_connections.size()) >= MaxConnections;
        if (full || connectionsFrom(address) >= m_limits.perAddress) {
            const int status = full ? 503 : 429;
            const Response busy = plain(status);
            socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                          "\r\nContent-Type: " + busy.contentType +
                          "\r\nContent-Length: " + QByteArray::number(busy.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + busy.body);
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->address = address;
        c->activeMs = m_clock.elapsed();
        m_connections.emplace(socket, std::move(c));
        socket->setReadBufferSize(4 * MaxHeadBytes); // the rest waits in the network
        // Head and body go out as two writes: the body must not wait for the head's ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    c.activeMs = m_clock.elapsed();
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
            c.headSinceMs = -1; // the request is whole
        }
        // A request's first byte: its head (and a body after it) must be whole within the time,
        // or a client that sends a byte now and then would hold its connection for ever.
        if (!c.buffer.isEmpty() && c.headSinceMs < 0) c.headSinceMs = m_clock.elapsed();
        if (answerOne(socket, c)) continue;
        const qint64 room = MaxHeadBytes + 1 - c.buffer.size();
        const qint64 available = socket->bytesAvailable();
        if (c.closing || room <= 0 || available <= 0) break;
        if (c.headSinceMs < 0) c.headSinceMs = m_clock.elapsed();
        c.buffer += socket->read(std::min(room, available));
    }
}

namespace {
// A request's head: its start line's words (method, target, version) and the headers the server
// heeds.
struct RequestHead {
    QList<QByteArray> start;
    QByteArray connection, length, encoding, authorization, acceptEncoding;
    bool lengthsDiffer = false; // two Content-Length headers that do not agree

    bool wellFormed() const {
        return start.size() == 3 && start[2].startsWith("HTTP/1.") && !lengthsDiffer;
    }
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
        if (name == "content-length") {
            // A length twice ("5, 5" too) is one length only if every copy says the same: a
            // proxy in front may have read the other one (request smuggling).
            for (const QByteArray& one : value.split(',')) {
                const QByteArray length = one.trimmed();
                if (!head.length.isEmpty() && head.length != length) head.lengthsDiffer = true;
                head.length = length;
            }
        }
        if (name == "accept-encoding") head.acceptEncoding += ',' + value;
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
        // In a form's query "+" is a space; "%2B" is the plus.
        request.query = request.path.mid(query + 1).replace("+", "%20");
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
    const qint64 since = std::exchange(c.headSinceMs, -1);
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
        if (c.bodyLeft > 0) c.headSinceMs = since; // its body is held to the same time
    }
    const bool headOnly = method == "HEAD";
    c.gzip = acceptsGzip(head.acceptEncoding);
    if (method != "GET" && !headOnly) {
        respond(socket, c, plain(405), false);
        return !c.closing;
    }
    const Request request = requestOf(head.start[1]);
    c.path = m_routes.count(request.path) || m_laterRoutes.count(request.path) ? request.path
                                                                               : QByteArray();
    if (const Access a = access(head.authorization, c.address); a != Access::Granted) {
        respond(socket, c, refusal(a, c.address), headOnly);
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
    QPointer<HttpServer> self(this);
    QPointer<QTcpSocket> guard(socket);
    handler(request, [self, guard](const Response& r) {
        if (!self || !guard) return;
        const auto it = self->m_connections.find(guard.data());
        if (it == self->m_connections.end() || !it->second->waiting) return;
        Connection& waiting = *it->second;
        waiting.waiting = false;
        waiting.activeMs = self->m_clock.elapsed();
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
    const bool varies = worthGzip(r);
    QByteArray gzipped;
    if (varies && c.gzip) gzipped = gzipOf(c.path, r.body);
    const QByteArray& body = gzipped.isEmpty() ? r.body : gzipped;
    QByteArray out;
    out.reserve(256 + r.headers.size());
    out += "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!gzipped.isEmpty()) out += "Content-Encoding: gzip\r\n";
    if (varies) out += "Vary: Accept-Encoding\r\n";
    if (r.status == 405) out += "Allow: GET, HEAD\r\n";
    out += r.headers;
    out += c.closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    socket->write(out);
    // The body as it is: a body of 4 KB or more is queued shared, not copied.
    if (!head) socket->write(body);
    if (c.closing) socket->disconnectFromHost(); // once what is written has gone out
}
