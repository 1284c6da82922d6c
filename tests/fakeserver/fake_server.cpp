/*
 * Serves HTTPS, an HTTP proxy and WebSockets on one loopback port, with replies and faults that
 * tests can script. An accepted socket gets a Connection, which tells TLS from a plain proxy
 * request by the first byte; after a CONNECT the same socket starts over as the tunnelled service.
 * Inside TLS, requests are parsed from a buffer and given to dispatch, which picks a script, finds
 * the route, logs the request and returns the response for the Connection to deliver. WebSocket
 * upgrades leave this path unread and go to a QWebSocketServer. Routes, scripts, host modes and
 * the log belong to the server and are shared by its connections.
 */
#include "fake_server.h"

#include "fake_modules.h"
#include "test_cert.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace fake {

// ---- request and response helpers -------------------------------------------------

QByteArray FakeRequest::header(const QByteArray &name) const
{
    // The first of several equal names wins. A missing header and one with an empty value both
    // give an empty result; hasHeader tells them apart.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool FakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString FakeRequest::queryValue(const QString &key) const
{
    // Takes the first value of a repeated key; queryValues returns them all in the order sent.
    for (const auto &q : query)
        if (q.first == key)
            return q.second;
    return {};
}

QStringList FakeRequest::queryValues(const QString &key) const
{
    QStringList out;
    for (const auto &q : query)
        if (q.first == key)
            out << q.second;
    return out;
}

bool FakeRequest::hasQuery(const QString &key) const
{
    for (const auto &q : query)
        if (q.first == key)
            return true;
    return false;
}

QJsonValue FakeRequest::json() const
{
    // Undefined stands for any body that is not a JSON object or array, an empty one included. The
    // body was capped while it was read (appendBody), so a longer document is cut off and fails to
    // parse here too.
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

FakeResponse FakeResponse::json(const QJsonValue &value, int status)
{
    FakeResponse r;
    r.status = status;
    r.headers.push_back({"Content-Type", "application/json"});
    if (value.isObject())
        r.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        r.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // Scalars: wrap and strip, QJsonDocument only holds containers.
        QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // Drops the brackets of the one-element array: true becomes "[true]" and then "true".
        r.body = wrapped.mid(1, wrapped.size() - 2);
    }
    return r;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse r;
    r.status = status;
    return r;
}

FakeResponse FakeResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.push_back({"Content-Type", contentType});
    return r;
}

FakeResponse FakeResponse::error(int status, const QString &type)
{
    return json(QJsonObject{{QStringLiteral("type"), type}}, status);
}

namespace {

QByteArray reasonPhrase(int status)
{
    // Scripts may use any status, so unlisted codes still get a filler word and the status line
    // stays well formed.
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Splits before decoding, so an encoded "&" or "=" stays inside its key or value. Order and
// repeated keys are kept: "a=1&b&c=x=y" gives a="1", b="" and c="x=y".
QList<QPair<QString, QString>> parseQuery(const QByteArray &raw)
{
    QList<QPair<QString, QString>> out;
    if (raw.isEmpty())
        return out;
    for (const QByteArray &part : raw.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        QByteArray k = eq < 0 ? part : part.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Must come before the percent-decoding: "+" means a space, while "%2B" has to end up as a
        // real plus sign.
        k.replace('+', ' ');
        v.replace('+', ' ');
        out.append({QUrl::fromPercentEncoding(k), QUrl::fromPercentEncoding(v)});
    }
    return out;
}

} // namespace

// ---- one client connection --------------------------------------------------------

namespace {
// How an answer's body travels: whole, cut off, or a byte at a time.
struct Delivery {
    // Number of body bytes sent before the connection closes. Negative sends the whole body; 0
    // closes right after the headers.
    int cutAfter = -1;
    // Pause in milliseconds before each single body byte; 0 sends the body in one write.
    int trickleMs = 0;
};
} // namespace

// Handles one client socket. It is a child of that socket and so is deleted with it, except on a
// WebSocket hand-over, where the socket lives on and the Connection deletes itself.
class FakeServer::Connection : public QObject {
public:
    Connection(FakeServer *server, QSslSocket *socket) : QObject(socket), server_(server), socket_(socket)
    {
        connect(socket_, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket_, &QSslSocket::disconnected, socket_, &QObject::deleteLater);
        connect(socket_, &QSslSocket::sslErrors, this, [](const QList<QSslError> &) {});
        // Request bytes can be waiting once the handshake ends, so the same handler runs then as
        // well.
        connect(socket_, &QSslSocket::encrypted, this, &Connection::onReadyRead);
    }

private:
    // A direct client goes from Sniff to Tls. A proxied one goes from Sniff to ProxyPlain, back to
    // Sniff after its CONNECT, and then to Tls. Held is final: nothing more is read or answered.
    enum class Mode { Sniff, ProxyPlain, Tls, Held };

    void onReadyRead()
    {
        if (mode_ == Mode::Held)
            return;
        if (mode_ == Mode::Sniff) {
            if (socket_->bytesAvailable() < 1)
                return;
            char first = 0;
            socket_->peek(&first, 1);
            // 0x16 is the record type that opens a TLS handshake, and no HTTP method starts with
            // it. The byte is peeked, not read, because startServerEncryption needs the handshake
            // from its very first byte.
            if (first == 0x16) {
                mode_ = Mode::Tls;
                const auto &cert = TestCertificate::shared();
                socket_->setLocalCertificate(cert.certificate);
                socket_->setPrivateKey(cert.key);
                socket_->setPeerVerifyMode(QSslSocket::VerifyNone);
                socket_->startServerEncryption();
                return;
            }
            mode_ = Mode::ProxyPlain;
        }
        if (mode_ == Mode::Tls && !socket_->isEncrypted())
            return;
        if (mode_ == Mode::Tls && buffer_.isEmpty() && !busy_ && !headerDone_) {
            // A WebSocket upgrade is handed over before we read any of it (only
            // at the start of a request: the middle of a body is never one).
            const QByteArray peeked = socket_->peek(64 * 1024);
            // With no complete head yet, nothing is consumed and the next readyRead peeks again. A
            // head that fills the whole 64 KB without ending is no longer waited for and is read
            // as an ordinary request.
            const int end = peeked.indexOf("\r\n\r\n");
            if (end < 0) {
                if (peeked.size() < 64 * 1024)
                    return;
            } else if (isUpgrade(peeked.left(end))) {
                server_->handOverWebSocket(socket_);
                deleteLater();
                return;
            }
        }
        buffer_.append(socket_->readAll());
        processBuffer();
    }

    static bool isUpgrade(const QByteArray &head)
    {
        // Lower-casing makes header names match in any case, and the leading line break ties the
        // match to the start of a header line.
        const QByteArray lower = head.toLower();
        return lower.startsWith("get ") && lower.contains("\r\nupgrade: websocket");
    }

    void processBuffer()
    {
        // Runs until the buffer holds no complete request, so several requests sent back to back
        // are answered in order. While an answer is delayed or trickling, busy_ stops the loop,
        // and whoever clears busy_ must call this again or the buffered requests stay unanswered.
        while (!busy_ && mode_ != Mode::Held) {
            if (!parseOne())
                return;
        }
    }

    // Parses one complete request from the buffer; false when more bytes are needed.
    bool parseOne()
    {
        // headerDone_, received_ and current_ survive between calls, so a body may arrive in any
        // number of pieces; the head is taken out of the buffer once and not parsed again.
        if (!headerDone_) {
            const int end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QByteArray head = buffer_.left(end);
            buffer_.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            current_ = FakeRequest{};
            current_.method = requestLine.value(0);
            current_.target = requestLine.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const int colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                current_.headers.push_back({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // Without the header this is 0, and the request is complete as soon as its head is.
            contentLength_ = current_.header("Content-Length").toLongLong();
            chunked_ = current_.header("Transfer-Encoding").toLower().contains("chunked");
            headerDone_ = true;
            received_ = 0;
        }
        // A chunked body ignores Content-Length, since its end is marked in the data itself.
        if (chunked_) {
            // Each chunk: size line, data, CRLF; a zero-size chunk ends the body.
            for (;;) {
                const int lineEnd = buffer_.indexOf("\r\n");
                if (lineEnd < 0)
                    return false;
                bool ok = false;
                // The size is hexadecimal, and anything after ";" is a chunk extension to skip:
                // "1a;x=y" means 26 bytes.
                const qint64 size = buffer_.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok) {
                    socket_->abort();
                    return false;
                }
                if (size == 0) {
                    const int trailerEnd = buffer_.indexOf("\r\n\r\n", lineEnd);
                    if (trailerEnd < 0 && buffer_.size() < lineEnd + 4)
                        return false;
                    buffer_.remove(0, trailerEnd >= 0 ? trailerEnd + 4 : lineEnd + 4);
                    break;
                }
                // A chunk is taken only when its data and closing line break are both there. Until
                // then its size line stays in the buffer and is read again on the next call.
                if (buffer_.size() < lineEnd + 2 + size + 2)
                    return false;
                appendBody(buffer_.mid(lineEnd + 2, size));
                buffer_.remove(0, lineEnd + 2 + size + 2);
            }
        } else {
            const qint64 need = contentLength_ - received_;
            const qint64 take = std::min<qint64>(need, buffer_.size());
            if (take > 0) {
                appendBody(buffer_.left(take));
                buffer_.remove(0, take);
            }
            if (received_ < contentLength_)
                return false;
        }
        // Reset before the request is handled, so that the next bytes in the buffer are read as a
        // new head.
        headerDone_ = false;
        finishRequest();
        return true;
    }

    void appendBody(const QByteArray &chunk)
    {
        // Counts every byte but stores only up to the limit. Content-Length is checked against
        // received_, so the stored part must not be used to tell when the body ends; bodySize
        // gives handlers the true size.
        received_ += chunk.size();
        current_.bodySize = received_;
        const qint64 room = FakeServer::bodyLogLimit - current_.body.size();
        if (room > 0)
            current_.body.append(chunk.left(room));
    }

    void finishRequest()
    {
        FakeRequest req = std::move(current_);
        // A proxy request ends here, before dispatch, so CONNECTs match no routes or scripts and
        // do not show up in the request log.
        if (mode_ == Mode::ProxyPlain) {
            handleProxyRequest(req);
            return;
        }
        const int q = req.target.indexOf('?');
        // The raw path is kept for route matching, which must split on "/" before decoding; path
        // is the decoded form.
        req.rawPath = q < 0 ? req.target : req.target.left(q);
        req.rawQuery = q < 0 ? QByteArray() : req.target.mid(q + 1);
        req.path = QUrl::fromPercentEncoding(req.rawPath);
        req.query = parseQuery(req.rawQuery);
        QByteArray host = req.header("Host");
        // Strips the port, and the brackets of an IPv6 address: "zuno.test:4433" gives "zuno.test"
        // and "[::1]:4433" gives "::1".
        if (host.startsWith('[')) {
            host = host.mid(1, host.indexOf(']') - 1);
        } else if (const int colon = host.lastIndexOf(':'); colon >= 0) {
            host = host.left(colon);
        }
        req.host = QString::fromLatin1(host).toLower();
        req.receivedAtMs = server_->elapsedMs();

        // Points into the server's script list, so the values needed later are copied out below
        // before a timer starts; the list may change while it runs.
        const RouteScript *script = nullptr;
        FakeResponse response = server_->dispatch(req, &script);
        if (script && script->drop) {
            socket_->abort();
            return;
        }
        const int delay = script ? script->delayMs : 0;
        if (delay < 0) {
            mode_ = Mode::Held; // never answers; the client must give up
            return;
        }
        const Delivery how{script ? script->cutAfter : -1, script ? script->trickleMs : 0};
        if (delay > 0) {
            busy_ = true;
            QPointer<Connection> self(this);
            QTimer::singleShot(delay, this, [this, self, response, method = req.method, how] {
                if (!self)
                    return;
                // Cleared before write, because write sets it again for a trickled body. Clearing
                // it afterwards would let processBuffer send the next answer into the middle of
                // this one.
                busy_ = false;
                write(response, method, how);
                processBuffer();
            });
            return;
        }
        write(response, req.method, how);
    }

    void handleProxyRequest(const FakeRequest &req)
    {
        // Other methods get a 405 and the mode stays ProxyPlain, so the client may still send a
        // CONNECT on this connection.
        if (req.method != "CONNECT") {
            writeRaw("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        QByteArray target = req.target;
        const int colon = target.lastIndexOf(':');
        // The port is dropped and no outgoing connection is made: whatever name is asked for, the
        // tunnel ends at this same server. Hosts with no mode set count as Normal.
        const QString host = QString::fromLatin1(colon >= 0 ? target.left(colon) : target).toLower();
        switch (server_->hostModes_.value(host, HostMode::Normal)) {
        case HostMode::Refuse:
            writeRaw("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket_->disconnectFromHost();
            return;
        case HostMode::Blackhole:
            mode_ = Mode::Held;
            return;
        case HostMode::Normal:
            break;
        }
        writeRaw("HTTP/1.1 200 Connection established\r\n\r\n");
        // The tunnel's next bytes are the TLS handshake for the service itself.
        mode_ = Mode::Sniff;
        if (!buffer_.isEmpty()) {
            // Bytes already read belong to the tunnel; they cannot be pushed back.
            socket_->abort();
        }
    }

    void write(const FakeResponse &r, const QByteArray &method, Delivery how = {})
    {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        bool hasLength = false;
        for (const auto &h : r.headers) {
            out += h.first + ": " + h.second + "\r\n";
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                hasLength = true;
        }
        // A route or script that sets its own Content-Length keeps it, even when it differs from
        // the body. For HEAD the length of the full body is announced though none is sent.
        if (!hasLength)
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "\r\n";
        const QByteArray body = method != "HEAD" ? r.body : QByteArray();
        // With a 10-byte body and cutAfter 4, the header announces 10, four bytes go out and the
        // connection closes. disconnectFromHost lets the pending bytes leave first, where abort
        // would discard them.
        if (how.cutAfter >= 0) {
            // The announced length never arrives: the connection ends mid-body.
            writeRaw(out + body.left(how.cutAfter));
            mode_ = Mode::Held;
            socket_->disconnectFromHost();
            return;
        }
        if (how.trickleMs > 0 && !body.isEmpty()) {
            writeRaw(out);
            busy_ = true;
            trickle(body, 0, how.trickleMs);
            return;
        }
        writeRaw(out + body);
    }

    void trickle(const QByteArray &body, qsizetype at, int everyMs)
    {
        // Each timer sends one byte and starts the next, so the first byte also waits: 3 bytes at
        // 20 ms take about 60 ms. busy_ stays set until the last byte is out, then requests that
        // came in meanwhile are handled.
        QTimer::singleShot(everyMs, this, [this, body, at, everyMs] {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                return;
            writeRaw(body.mid(at, 1));
            if (at + 1 < body.size()) {
                trickle(body, at + 1, everyMs);
                return;
            }
            busy_ = false;
            processBuffer();
        });
    }

    void writeRaw(const QByteArray &bytes) { socket_->write(bytes); }

    FakeServer *server_;
    QSslSocket *socket_;
    Mode mode_ = Mode::Sniff;
    QByteArray buffer_;
    FakeRequest current_;
    bool headerDone_ = false;
    bool chunked_ = false;
    bool busy_ = false;
    qint64 contentLength_ = 0;
    qint64 received_ = 0;
};

// ---- the server ---------------------------------------------------------------------

namespace {
// Hands each new socket to onSocket still unencrypted, which is what allows the first byte to be
// examined. Sockets are not queued as pending connections, so nextPendingConnection does not
// return them. onSocket must be set before listening starts.
class SslTcpServer : public QTcpServer {
public:
    std::function<void(QSslSocket *)> onSocket;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        onSocket(socket);
    }
};

// One monotonic clock for the whole process, started on first use; each server subtracts its own
// start time from it.
QElapsedTimer &processClock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
} // namespace

FakeServer::FakeServer(QObject *parent) : QObject(parent)
{
    startMs_ = processClock().elapsed();
    (void)TestCertificate::shared();
    auto *tcp = new SslTcpServer;
    tcp->setParent(this);
    tcp->onSocket = [this](QSslSocket *s) { incoming(s); };
    tcp_ = tcp;
    // Never listens itself: it receives sockets through handOverWebSocket. Non-secure mode is
    // right because those sockets already do the TLS.
    ws_ = new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this);
    connect(ws_, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting clients, so the queue is emptied.
        while (auto *client = ws_->nextPendingConnection()) {
            client->setParent(this);
            // One frame per message, as the chat server sends them: Qt's socket
            // cuts a long message every 512 KB, inside a character if it falls
            // there, and Qt's own reader refuses such a frame.
            client->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
            // Listed before wsConnected is emitted and removed before wsDisconnected, so a
            // listener calling wsClients sees the list already up to date.
            wsClients_.append(client);
            connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString &text) {
                if (wsText_)
                    wsText_(client, text);
            });
            connect(client, &QWebSocket::disconnected, this, [this, client] {
                wsClients_.removeAll(client);
                emit wsDisconnected(client);
                // Deleted later because the client is still emitting its own signal here.
                client->deleteLater();
            });
            emit wsConnected(client);
        }
    });

    // The chat server's root answers with its configuration; the resolver probes it.
    route("GET", QStringLiteral("/api"), [](FakeRequest &) {
        return FakeResponse::json(QJsonObject{
            {QStringLiteral("revolt"), QStringLiteral("0.8.0")},
            {QStringLiteral("features"), QJsonObject{}},
            {QStringLiteral("ws"), QStringLiteral("wss://zuno.test/ws")},
            {QStringLiteral("app"), QStringLiteral("https://zuno.test")},
            {QStringLiteral("vapid"), QString()},
        });
    });
    // Runs after the "/api" route is added, so a module that registers the same method and pattern
    // replaces it.
    installModules(*this);
}

FakeServer::~FakeServer()
{
    close();
}

bool FakeServer::listen(quint16 port)
{
    // A second call succeeds without changing the port. Port 0 lets the system choose a free one,
    // which port() then reports.
    if (tcp_->isListening())
        return true;
    return tcp_->listen(QHostAddress::LocalHost, port);
}

void FakeServer::close()
{
    // Stops accepting first, so no new connection arrives while the open ones are aborted. Sockets
    // handed over as WebSockets have left sockets_ and are reached through the two lists further
    // down.
    tcp_->close();
    for (auto &s : sockets_)
        if (s)
            s->abort();
    sockets_.clear();
    for (auto &c : wsClients_)
        if (c)
            c->abort();
    // Also the ones still in their WebSocket handshake.
    for (auto &s : wsTransports_)
        if (s)
            s->abort();
}

bool FakeServer::isListening() const
{
    return tcp_->isListening();
}

quint16 FakeServer::port() const
{
    return tcp_->serverPort();
}

QString FakeServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString FakeServer::namedHost() const
{
    return QStringLiteral("zuno.test:%1").arg(port());
}

QNetworkProxy FakeServer::proxy() const
{
    // The same port as the service itself, since each connection finds out for itself whether it
    // carries proxy or TLS traffic.
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

QByteArray FakeServer::certSha256() const
{
    return TestCertificate::shared().sha256;
}

QByteArray FakeServer::certSha256Hex() const
{
    return TestCertificate::shared().sha256Hex;
}

qint64 FakeServer::elapsedMs() const
{
    return processClock().elapsed() - startMs_;
}

void FakeServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    const QStringList segs = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The same method and pattern replace the earlier handler in its old place. Parameter names
    // count, so "/a/:id" and "/a/:x" are two routes; dispatch takes the first that matches, which
    // makes registration order matter.
    for (auto &r : routes_)
        if (r.method == method && r.segments == segs) {
            r.handler = std::move(handler);
            return;
        }
    routes_.append({method, segs, std::move(handler)});
}

void FakeServer::script(const QByteArray &method, const QString &pattern, RouteScript s)
{
    // Unlike routes, scripts with equal patterns pile up. The last field counts the uses, so a
    // later script takes over once an earlier one is used up.
    scripts_.append({method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(s), 0});
}

void FakeServer::clearScripts()
{
    scripts_.clear();
}

void FakeServer::setHostMode(const QString &host, HostMode mode)
{
    // Lower-cased to match the lookup in handleProxyRequest. The mode is read on CONNECT, so a
    // change leaves open tunnels and direct connections alone.
    hostModes_[host.toLower()] = mode;
}

bool FakeServer::match(const QStringList &pattern, const QByteArray &rawPath, QHash<QString, QString> *params)
{
    // Splits the still encoded path, so "%2F" does not separate: "/a/x%2Fy" matches "/a/:id" with
    // id "x/y". Empty segments are dropped, so "//a/" equals "/a". Fixed segments are compared
    // with the encoded text.
    const QList<QByteArray> segs = rawPath.split('/');
    QList<QByteArray> parts;
    for (const auto &s : segs)
        if (!s.isEmpty())
            parts << s;
    QHash<QString, QString> found;
    int i = 0;
    for (; i < pattern.size(); ++i) {
        const QString &p = pattern[i];
        if (p.startsWith(QLatin1Char('*'))) {
            QByteArrayList rest;
            for (int j = i; j < parts.size(); ++j)
                rest << parts[j];
            found.insert(p.mid(1), QUrl::fromPercentEncoding(rest.join('/')));
            if (params)
                *params = found;
            return true;
        }
        if (i >= parts.size())
            return false;
        if (p.startsWith(QLatin1Char(':'))) {
            found.insert(p.mid(1), QUrl::fromPercentEncoding(parts[i]));
        } else if (QString::fromLatin1(parts[i]) != p) {
            return false;
        }
    }
    // Path segments left over mean no match. params is written on success alone, so a failed try
    // leaves the caller's map untouched.
    if (i != parts.size())
        return false;
    if (params)
        *params = found;
    return true;
}

QList<FakeRequest> FakeServer::requestsTo(const QByteArray &method, const QString &pattern) const
{
    const QStringList segs = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QList<FakeRequest> out;
    // An empty method matches any. The log also holds requests that were answered by a script,
    // dropped or met with a 404, since dispatch records them before the answer is sent.
    for (const auto &r : log_)
        if ((method.isEmpty() || r.method == method) && match(segs, r.rawPath, nullptr))
            out << r;
    return out;
}

void FakeServer::remember(const FakeRequest &request)
{
    log_.append(request);
    // Shortens the logged copy alone; the handler still gets the body as it was read.
    if (log_.last().body.size() > loggedBodyLimit_)
        log_.last().body.truncate(loggedBodyLimit_);
}

int FakeServer::count(const QByteArray &method, const QString &pattern) const
{
    return int(requestsTo(method, pattern).size());
}

FakeResponse FakeServer::dispatch(FakeRequest &request, const RouteScript **scriptOut)
{
    *scriptOut = nullptr;
    // The first script that fits and has uses left is taken, and just that one is counted. A
    // negative times never runs out; with times 2, the third request goes on to later scripts or
    // the plain route.
    for (auto &s : scripts_) {
        if (s.method != request.method || !match(s.segments, request.rawPath, nullptr))
            continue;
        if (!s.script.host.isEmpty() && s.script.host.toLower() != request.host)
            continue;
        if (s.script.times >= 0 && s.used >= s.script.times)
            continue;
        ++s.used;
        *scriptOut = &s.script;
        break;
    }
    FakeResponse response;
    bool answered = false;
    // A script without a status does not replace the answer: the route still replies, and the
    // script adds its delay, drop, cut or headers.
    if (*scriptOut && (*scriptOut)->status) {
        response.status = *(*scriptOut)->status;
        response.body = (*scriptOut)->body;
        if (!response.body.isEmpty())
            response.headers.push_back({"Content-Type", (*scriptOut)->contentType});
        response.headers += (*scriptOut)->headers;
        answered = true;
    }
    // The route still runs for logging purposes of params; scripted answers win.
    for (const auto &r : routes_) {
        QHash<QString, QString> params;
        if (r.method == request.method && match(r.segments, request.rawPath, &params)) {
            request.params = params;
            // With a scripted status the handler is not called; the match serves to fill params
            // for the log.
            if (!answered) {
                // Logged and announced before the handler runs, so a request is on record even if
                // its handler throws.
                remember(request);
                emit requestReceived(request);
                // Turns a handler's exception into a 500 answer, so it does not unwind through
                // Qt's event loop.
                try {
                    response = r.handler(request);
                } catch (const std::exception &e) {
                    response = FakeResponse::json(QJsonObject{{QStringLiteral("type"), QStringLiteral("InternalError")},
                                                              {QStringLiteral("error"), QString::fromUtf8(e.what())}},
                                                  500);
                }
                if (*scriptOut)
                    response.headers += (*scriptOut)->headers;
                return response;
            }
            break;
        }
    }
    remember(request);
    emit requestReceived(request);
    if (!answered)
        response = FakeResponse::error(404, QStringLiteral("NotFound"));
    return response;
}

void FakeServer::incoming(QSslSocket *socket)
{
    sockets_.append(socket);
    new Connection(this, socket);
}

void FakeServer::handOverWebSocket(QSslSocket *socket)
{
    // Upgrades do not pass through dispatch, so this counter records them instead of the request
    // log.
    ++wsHandshakes_;
    sockets_.removeAll(socket);
    wsTransports_.removeAll(nullptr);
    wsTransports_.append(socket);
    // Removes every receiver, the Connection's reader and the delete on disconnect among them, so
    // nothing else consumes the handshake bytes. This must come before handleConnection, which
    // attaches the WebSocket server's own receivers.
    socket->disconnect();
    socket->setParent(nullptr);
    ws_->handleConnection(socket);
    // The handshake bytes arrived before the hand-over; make sure they are seen.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
}

QList<QWebSocket *> FakeServer::wsClients() const
{
    // Returns a fresh list, so callers such as broadcastWsText can loop over it even if a client
    // drops out of wsClients_ meanwhile.
    QList<QWebSocket *> out;
    for (const auto &c : wsClients_)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            out << c;
    return out;
}

QSslSocket *FakeServer::wsTransport(const QWebSocket *client) const
{
    if (!client)
        return nullptr;
    // QWebSocket does not expose its underlying socket, so the pair of ports identifies it; on
    // loopback the peer port differs for each open client.
    for (const auto &t : wsTransports_)
        if (t && t->localPort() == client->localPort() && t->peerPort() == client->peerPort())
            return t;
    return nullptr;
}

void FakeServer::sendWsText(QWebSocket *client, const QString &text)
{
    if (client)
        client->sendTextMessage(text);
}

void FakeServer::broadcastWsText(const QString &text)
{
    for (auto *c : wsClients())
        c->sendTextMessage(text);
}

void FakeServer::freezeWs(QWebSocket *client)
{
    if (!client)
        return;
    // Makes a client look stalled rather than closed: the connection stays open, but what the
    // other side sends is no longer read.
    for (auto &s : wsTransports_) {
        if (!s || s->peerPort() != client->peerPort() || s->localPort() != client->localPort())
            continue;
        // A full read buffer makes the TLS socket stop reading from the network.
        s->setReadBufferSize(1);
        // Cuts off the WebSocket's reader as well, otherwise it would keep emptying the buffer and
        // reading would go on.
        QObject::disconnect(s.data(), &QIODevice::readyRead, nullptr, nullptr);
    }
}

} // namespace fake
