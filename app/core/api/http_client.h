// The one HTTP layer: a base address, connect and receive time-outs on the
// injectable clock, default headers, same-origin redirects and certificate pinning.
#pragma once

#include "core/api/http_error.h"
#include "core/api/tls_policy.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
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

    // Sends the request; a 2xx answer is returned, anything else throws HttpError.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Ends every request still running with a Cancelled error, so no caller
    // waits forever for a client that is going away (the destructor does it too).
    void abortAll();

    const HttpClientOptions &options() const { return options_; }
    QNetworkAccessManager &network() { return nam_; }
    int inFlight() const { return inFlight_; }

    // One path segment, percent-encoded so that no text can add segments or dots.
    static QString pathSegment(const QString &raw);
    static QString encodeQuery(const QueryList &query);
    QUrl urlFor(const QString &path, const QueryList &query) const;

private:
    HttpClientOptions options_;
    Clock &clock_;
    QNetworkAccessManager nam_;
    int inFlight_ = 0;
};

} // namespace zuno
