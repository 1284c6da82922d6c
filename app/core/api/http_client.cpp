#include "core/api/http_client.h"

#include "core/platform/clock.h"

#include <QHttpMultiPart>
#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <coroutine>
#include <memory>

namespace zuno {

HttpRequest HttpRequest::get(QString path, QueryList query)
{
    HttpRequest r;
    r.path = std::move(path);
    r.query = std::move(query);
    return r;
}

HttpRequest HttpRequest::json(QByteArray method, QString path, const QJsonDocument &doc)
{
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = doc.toJson(QJsonDocument::Compact);
    r.hasBody = true;
    r.headers.push_back({"Content-Type", "application/json"});
    return r;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QJsonDocument HttpResponse::json() const
{
    QJsonParseError err{};
    auto doc = QJsonDocument::fromJson(body, &err);
    return err.error == QJsonParseError::NoError ? doc : QJsonDocument();
}

HttpClient::HttpClient(HttpClientOptions options, Clock &clock, QObject *parent)
    : QObject(parent), options_(std::move(options)), clock_(clock)
{
    if (options_.proxy)
        nam_.setProxy(*options_.proxy);
    nam_.setCookieJar(nullptr);
}

HttpClient::~HttpClient()
{
    // The manager deletes its replies without a finished signal; waiting tasks
    // must still end.
    abortAll();
}

void HttpClient::abortAll()
{
    const auto replies = nam_.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies)
        if (reply->isRunning())
            reply->abort();
}

QString HttpClient::pathSegment(const QString &raw)
{
    // Dots are encoded too, so "." and ".." can never act as path steps.
    return QString::fromLatin1(QUrl::toPercentEncoding(raw, QByteArray(), QByteArray(".")));
}

QString HttpClient::encodeQuery(const QueryList &query)
{
    QStringList parts;
    for (const auto &[k, v] : query)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(k)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(v));
    return parts.join(QLatin1Char('&'));
}

QUrl HttpClient::urlFor(const QString &path, const QueryList &query) const
{
    QString s = options_.baseUrl + path;
    if (!query.isEmpty())
        s += QLatin1Char('?') + encodeQuery(query);
    return QUrl::fromEncoded(s.toUtf8(), QUrl::StrictMode);
}

namespace {

// Resumes the task when the reply finishes or is deleted: a reply deleted while
// running (its manager went away) never sends finished. The resumption is queued
// on an object of the waiting task, so it survives the reply.
struct ReplyEnd {
    QNetworkReply *reply;
    QObject *anchor;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [waiting, resumed] {
            if (!*resumed) {
                *resumed = true;
                waiting.resume();
            }
        };
        QObject::connect(reply, &QNetworkReply::finished, anchor, resume, Qt::QueuedConnection);
        QObject::connect(reply, &QObject::destroyed, anchor, resume, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

QString errorName(QNetworkReply::NetworkError e)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e));
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const QUrl url = urlFor(request.path, request.query);
    const QString shownPath = url.path(QUrl::FullyEncoded);
    const QByteArray method = request.method.toUpper();
    // A request that is never sent still owns its body.
    auto refuse = [&](const QString &why) {
        delete request.multipart;
        delete request.device;
        return HttpError(HttpError::Kind::Network, method, shownPath, 0, {}, {}, why);
    };
    if (!url.isValid() || url.host().isEmpty())
        throw refuse(QStringLiteral("invalid address"));
    // QUrl turns an encoded "." back into a dot, so an id that is exactly "." or ".."
    // would step out of its place in the path; such a request is never sent.
    for (const QStringView seg : QStringView(shownPath).split(QLatin1Char('/')))
        if (seg == QLatin1String(".") || seg == QLatin1String(".."))
            throw refuse(QStringLiteral("invalid path"));

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &h : options_.defaultHeaders)
        req.setRawHeader(h.first, h.second);
    for (const auto &h : request.headers)
        req.setRawHeader(h.first, h.second);

    QNetworkReply *reply = nullptr;
    if (request.multipart) {
        reply = nam_.sendCustomRequest(req, method, request.multipart);
        request.multipart->setParent(reply);
    } else if (request.device) {
        reply = nam_.sendCustomRequest(req, method, request.device);
        request.device->setParent(reply);
    } else if (request.hasBody || !request.body.isEmpty()) {
        reply = nam_.sendCustomRequest(req, method, request.body);
    } else {
        reply = nam_.sendCustomRequest(req, method);
    }

    QPointer<QNetworkReply> guard(reply);
    ++inFlight_;
    bool connectTimedOut = false;
    bool receiveTimedOut = false;
    bool redirectRefused = false;
    int redirectStatus = 0;

    auto connectTimer = clock_.createTimer();
    auto receiveTimer = clock_.createTimer();
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    const auto connectLimit = request.connectTimeout.value_or(options_.connectTimeout);
    const auto receiveLimit = request.receiveTimeout.value_or(options_.receiveTimeout);

    // Abort from the event loop, not from inside the timer's own signal: the
    // coroutine resumes on abort and destroys the timers.
    QObject::connect(connectTimer.get(), &ClockTimer::timeout, reply, [&connectTimedOut, reply] {
        connectTimedOut = true;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(receiveTimer.get(), &ClockTimer::timeout, reply, [&receiveTimedOut, reply] {
        receiveTimedOut = true;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    auto *ct = connectTimer.get();
    auto *rt = receiveTimer.get();
    // The connection stands once TLS is up or anything has gone through it.
    auto connected = [ct] { ct->stop(); };
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [ct](qint64 sent, qint64) {
        if (sent > 0)
            ct->stop();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [ct, rt, receiveLimit] {
        ct->stop();
        if (!rt->isActive())
            rt->start(receiveLimit);
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, url, &redirectRefused, &redirectStatus](const QUrl &target) {
                         // The token must never leave the origin it was meant for.
                         if (sameOrigin(url, url.resolved(target))) {
                             emit reply->redirectAllowed();
                         } else {
                             redirectRefused = true;
                             redirectStatus =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             reply->abort();
                         }
                     });
    const TlsPolicy tls = options_.tls;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, tls](const QList<QSslError> &errors) {
        if (tls.admits(reply->url().host(), errors, reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors(errors);
    });
    connectTimer->start(connectLimit);

    QPointer<HttpClient> self(this);
    QObject anchor;
    ReplyEnd end{reply, &anchor};
    co_await end;
    if (self)
        --inFlight_;
    if (!guard)
        throw HttpError(HttpError::Kind::Cancelled, method, shownPath);
    connectTimer->stop();
    receiveTimer->stop();
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpResponse response;
    response.headers = reply->rawHeaderPairs();
    if (redirectRefused)
        throw HttpError(HttpError::Kind::Status, method, shownPath, redirectStatus ? redirectStatus : 302,
                        response.headers, {}, QStringLiteral("cross-origin redirect refused"));
    if (connectTimedOut)
        throw HttpError(HttpError::Kind::ConnectTimeout, method, shownPath);
    if (receiveTimedOut)
        throw HttpError(HttpError::Kind::ReceiveTimeout, method, shownPath);
    if (!statusAttr.isValid()) {
        const auto kind = reply->error() == QNetworkReply::OperationCanceledError ? HttpError::Kind::Cancelled
                                                                                  : HttpError::Kind::Network;
        throw HttpError(kind, method, shownPath, 0, {}, {}, errorName(reply->error()));
    }
    response.status = statusAttr.toInt();
    response.body = reply->readAll();
    if (response.status < 200 || response.status >= 300)
        throw HttpError(HttpError::Kind::Status, method, shownPath, response.status, response.headers, response.body);
    co_return response;
}

} // namespace zuno
