// The one HTTP layer: a base address, connect and receive time-outs on the
// injectable clock, default headers, same-origin redirects and certificate pinning.
//
// The connect limit runs while a request is getting its connection; the receive
// limit is the longest silence once it has one (any byte sent or received
// restarts it). A host gets at most six requests at a time, as many as Qt has
// connections for it; the rest wait here, with no limit running, so a request
// queued behind slow answers never times out before it was sent.
#pragma once

#include "core/api/http_error.h"
#include "core/api/tls_policy.h"

#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QHttpMultiPart;
class QIODevice;

namespace zuno {

class Clock;

using QueryList = QList<QPair<QString, QString>>; // keys may repeat

struct HttpRequest {
    QByteArray method = "GET";
    QString path;      // appended to the base; segments already encoded (see pathSegment)
    QueryList query;
    HeaderList headers;
    QByteArray body;   // sent when hasBody or non-empty
    bool hasBody = false;
    QIODevice *device = nullptr;        // streamed body; the client takes ownership
    QHttpMultiPart *multipart = nullptr; // multipart body; the client takes ownership
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;

    static HttpRequest get(QString path, QueryList query = {});
    static HttpRequest json(QByteArray method, QString path, const QJsonDocument &doc);
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;
    // The body as JSON; a null document when it is not JSON.
    QJsonDocument json() const;
};

struct HttpClientOptions {
    QString baseUrl; // e.g. "https://host/api"; may be empty for absolute paths
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{20000};
    HeaderList defaultHeaders;
    TlsPolicy tls;
    std::optional<QNetworkProxy> proxy;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    HttpClient(HttpClientOptions options, Clock &clock, QObject *parent = nullptr);
    ~HttpClient() override;

    // Requests to one host (scheme, host and port) running at once.
    static constexpr int kConnectionsPerHost = 6;

    // Sends the request; a whole 2xx answer is returned, anything else throws
    // HttpError (an answer cut off before its end too, whatever its status).
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Ends every request still running or waiting with a Cancelled error, so no
    // caller waits forever for a client that is going away (the destructor does it too).
    void abortAll();

    const HttpClientOptions &options() const { return options_; }
    QNetworkAccessManager &network() { return nam_; }
    int inFlight() const { return inFlight_; }

    // One path segment, percent-encoded so that no text can add segments or dots.
    static QString pathSegment(const QString &raw);
    static QString encodeQuery(const QueryList &query);
    QUrl urlFor(const QString &path, const QueryList &query) const;

private:
    struct SlotWaiter;
    struct SlotHold;
    struct HostSlots {
        int running = 0;
        QList<std::shared_ptr<SlotWaiter>> waiting; // in the order they came
    };

    // A free place for the host, or a waiter that is handed one later.
    std::shared_ptr<SlotWaiter> enterHost(const QString &key);
    // A request that held a place is done: the next waiter gets it.
    void leaveHost(const QString &key);
    // A waiter that never got its place goes away.
    void dropWaiter(const QString &key, const std::shared_ptr<SlotWaiter> &waiter);

    HttpClientOptions options_;
    Clock &clock_;
    QNetworkAccessManager nam_;
    QHash<QString, HostSlots> hosts_;
    int inFlight_ = 0;
};

} // namespace zuno
