// The fake chat service: HTTPS and WSS on loopback with a certificate made at
// test time, an HTTP proxy on the same port that maps every host to itself (so
// "admin." sub-domains reach it), a request log and scriptable routes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;
class QSslSocket;

namespace fake {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FakeRequest {
    QByteArray method;
    QByteArray target;   // the request target exactly as sent
    QByteArray rawPath;  // the target without its query, still percent-encoded
    QByteArray rawQuery; // after '?', still encoded
    QString path;        // rawPath decoded (for reading; "%2F" turns into "/")
    QList<QPair<QString, QString>> query; // decoded, in order, keys may repeat
    HeaderList headers;
    QByteArray body;     // kept whole up to bodyLogLimit, else the start only
    qint64 bodySize = 0;
    QString host;        // from the Host header, without port, lower-case
    QHash<QString, QString> params; // route parameters, each decoded from one raw segment
    qint64 receivedAtMs = 0;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &key) const;
    QStringList queryValues(const QString &key) const;
    bool hasQuery(const QString &key) const;
    QJsonValue json() const; // undefined when the body is not JSON
    QString param(const QString &name) const { return params.value(name); }
};

struct FakeResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    static FakeResponse json(const QJsonValue &value, int status = 200);
    static FakeResponse empty(int status = 204);
    static FakeResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    // The chat server's error shape: {"type": type}.
    static FakeResponse error(int status, const QString &type);
};

// Overrides what a route answers, for a number of requests.
struct RouteScript {
    std::optional<int> status; // with body: answer this instead of the route
    QByteArray body;
    QByteArray contentType = "application/json";
    HeaderList headers;
    int delayMs = 0;     // answer after this long; -1 never answers
    bool drop = false;   // close the connection instead of answering
    int cutAfter = -1;   // send this many bytes of the body (its whole length announced), then close
    int trickleMs = 0;   // send the body one byte every this many ms
    int times = -1;      // requests it applies to; -1 for all
    QString host;        // only requests for this host; empty for any
};

class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(FakeRequest &)>;

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Listens on 127.0.0.1 (a free port when 0). Returns false when it cannot.
    bool listen(quint16 port = 0);
    // Stops listening and drops every connection (a server that went away).
    void close();
    bool isListening() const;
    quint16 port() const;

    // "127.0.0.1:<port>": reached directly, no proxy needed.
    QString host() const;
    // "zuno.test:<port>": reached through proxy(); "admin.zuno.test:<port>" works too.
    QString namedHost() const;
    QNetworkProxy proxy() const;
    QByteArray certSha256() const;    // raw digest of the certificate
    QByteArray certSha256Hex() const;

    // Routes: ":name" matches one segment, "*name" the rest of the path.
    // A later route with the same method and pattern replaces the earlier one.
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void script(const QByteArray &method, const QString &pattern, RouteScript script);
    void clearScripts();

    // Hosts reached through the proxy can refuse or swallow connections.
    enum class HostMode { Normal, Refuse, Blackhole };
    void setHostMode(const QString &host, HostMode mode);

    // Request log.
    QList<FakeRequest> requests() const { return log_; }
    QList<FakeRequest> requestsTo(const QByteArray &method, const QString &pattern) const;
    int count(const QByteArray &method, const QString &pattern) const;
    void clearRequests() { log_.clear(); }
    // A request body is kept whole for its route up to this size.
    static constexpr qint64 bodyLogLimit = 4 * 1024 * 1024;
    // How much of each body the log keeps: by default what the route saw.
    // Memory measurements keep none, so the log holds no copies of uploads.
    void setLoggedBodyLimit(qint64 bytes) { loggedBodyLimit_ = bytes; }

    // WebSocket connections under "/ws".
    QWebSocketServer &webSockets() { return *ws_; }
    QList<QWebSocket *> wsClients() const;
    int wsHandshakes() const { return wsHandshakes_; }
    // The TLS connection under a client, to see when what was sent has left
    // (encryptedBytesWritten); null once it is gone.
    QSslSocket *wsTransport(const QWebSocket *client) const;
    // Called for every text frame a client sends.
    void onWsText(std::function<void(QWebSocket *, const QString &)> fn) { wsText_ = std::move(fn); }
    void sendWsText(QWebSocket *client, const QString &text);
    void broadcastWsText(const QString &text);
    // The connection stops reading: nothing the client sends is seen or answered
    // (close frames included) and, once the buffers fill, its writes stall.
    void freezeWs(QWebSocket *client);

    // State of route modules, one object per type, made on first use.
    template<class T>
    T &ext()
    {
        auto key = std::type_index(typeid(T));
        auto it = exts_.find(key);
        if (it == exts_.end())
            it = exts_.emplace(key, std::shared_ptr<void>(std::make_shared<T>())).first;
        return *static_cast<T *>(it->second.get());
    }

    // Time since the server started, for request timestamps.
    qint64 elapsedMs() const;

signals:
    void requestReceived(const fake::FakeRequest &request);
    void wsConnected(QWebSocket *client);
    void wsDisconnected(QWebSocket *client);

private:
    class Connection;
    friend class Connection;

    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    struct Script {
        QByteArray method;
        QStringList segments;
        RouteScript script;
        int used = 0;
    };

    void incoming(QSslSocket *socket);
    // Finds the answer for a complete request; `script` is set when one applies.
    FakeResponse dispatch(FakeRequest &request, const RouteScript **script);
    static bool match(const QStringList &pattern, const QByteArray &rawPath, QHash<QString, QString> *params);
    void handOverWebSocket(QSslSocket *socket);

    QTcpServer *tcp_ = nullptr;
    QWebSocketServer *ws_ = nullptr;
    QList<Route> routes_;
    QList<Script> scripts_;
    QList<FakeRequest> log_;
    qint64 loggedBodyLimit_ = bodyLogLimit;
    void remember(const FakeRequest &request);
    QHash<QString, HostMode> hostModes_;
    QList<QPointer<QWebSocket>> wsClients_;
    QList<QPointer<QSslSocket>> sockets_;
    QList<QPointer<QSslSocket>> wsTransports_; // handed over to ws_, aborted by close()
    std::function<void(QWebSocket *, const QString &)> wsText_;
    int wsHandshakes_ = 0;
    qint64 startMs_ = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> exts_;
};

} // namespace fake
