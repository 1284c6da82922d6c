#include "core/api/http_client.h"

#include "config/instance_config.h"
#include "core/async/next_turn.h"
#include "core/platform/clock.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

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

// One request waiting for a place among the host's connections.
struct HttpClient::SlotWaiter {
    bool granted = false;
    bool cancelled = false;
    QPointer<QObject> anchor; // lives in the waiting task; the resumption is queued on it
    std::function<void()> resume;

    void wake()
    {
        if (anchor && resume)
            QMetaObject::invokeMethod(anchor, resume, Qt::QueuedConnection);
    }
};

// Held by a request for its whole life: gives its place back, or leaves the
// queue, however the request ends.
struct HttpClient::SlotHold {
    QPointer<HttpClient> client;
    QString key;
    std::shared_ptr<SlotWaiter> waiter;
    ~SlotHold()
    {
        if (!client || waiter->cancelled)
            return;
        if (waiter->granted)
            client->leaveHost(key);
        else
            client->dropWaiter(key, waiter);
    }
};

std::shared_ptr<HttpClient::SlotWaiter> HttpClient::enterHost(const QString &key)
{
    auto waiter = std::make_shared<SlotWaiter>();
    HostSlots &host = hosts_[key];
    if (host.running < kConnectionsPerHost) {
        ++host.running;
        waiter->granted = true;
    } else {
        host.waiting.append(waiter);
    }
    return waiter;
}

void HttpClient::leaveHost(const QString &key)
{
    auto it = hosts_.find(key);
    if (it == hosts_.end())
        return;
    if (!it->waiting.isEmpty()) {
        // The place passes on as it is: the count stays.
        std::shared_ptr<SlotWaiter> next = it->waiting.takeFirst();
        next->granted = true;
        next->wake();
        return;
    }
    if (--it->running <= 0)
        hosts_.erase(it);
}

void HttpClient::dropWaiter(const QString &key, const std::shared_ptr<SlotWaiter> &waiter)
{
    auto it = hosts_.find(key);
    if (it != hosts_.end())
        it->waiting.removeAll(waiter);
}

void HttpClient::abortAll()
{
    // Waiting requests end first, so a place freed by an abort goes to nobody;
    // running ones give their places back as they end.
    for (HostSlots &host : hosts_)
        for (const auto &waiter : std::exchange(host.waiting, {})) {
            waiter->cancelled = true;
            waiter->wake();
        }
    const auto replies = nam_.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies)
        if (reply->isRunning())
            reply->abort();
}

QString HttpClient::pathSegment(const QString &raw)
{
    return encodePathSegment(raw);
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

// Room made at once for a body of announced length, at most.
constexpr qint64 kReserveLimit = 64LL * 1024 * 1024;

// Bytes taken out of replies in one turn of the event loop, across all
// requests. Pictures arriving together were copied out in one go (tens of
// megabytes, over 100 ms); the rest now waits in Qt's buffer for a later turn.
// A quarter megabyte: the copy lands on fresh pages, and their first touch
// made a 1 MB slice cost several milliseconds on a virtual machine.
class TurnBudget {
public:
    static constexpr qint64 kBytes = 256 * 1024;
    // How much of `wanted` may be copied now.
    qint64 take(qint64 wanted)
    {
        const qint64 n = std::min(wanted, std::max<qint64>(0, kBytes - used_));
        if (n <= 0)
            return 0;
        used_ += n;
        if (!resetPosted_) {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app) {
                used_ = 0;
                return n;
            }
            // Posted now, so it runs on the next turn, before the readers it lets go on.
            resetPosted_ = true;
            QMetaObject::invokeMethod(
                app,
                [this] {
                    used_ = 0;
                    resetPosted_ = false;
                },
                Qt::QueuedConnection);
        }
        return n;
    }

private:
    qint64 used_ = 0;
    bool resetPosted_ = false;
};

TurnBudget &turnBudget()
{
    static TurnBudget budget;
    return budget;
}

// Moves up to `limit` buffered bytes of `reply` to the end of `body`.
void takeInto(QNetworkReply *reply, QByteArray &body, qint64 limit)
{
    if (limit <= 0)
        return;
    const qsizetype at = body.size();
    body.resize(at + qsizetype(limit));
    const qint64 got = reply->read(body.data() + at, limit);
    body.resize(at + qsizetype(std::max<qint64>(0, got)));
}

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
    auto dropBody = [&] {
        delete request.multipart;
        delete request.device;
        request.multipart = nullptr;
        request.device = nullptr;
    };
    auto refuse = [&](const QString &why) {
        dropBody();
        return HttpError(HttpError::Kind::Network, method, shownPath, 0, {}, {}, why);
    };
    if (!url.isValid() || url.host().isEmpty())
        throw refuse(QStringLiteral("invalid address"));
    // QUrl turns an encoded "." back into a dot, so an id that is exactly "." or ".."
    // would step out of its place in the path; such a request is never sent.
    for (const QStringView seg : QStringView(shownPath).split(QLatin1Char('/')))
        if (seg == QLatin1String(".") || seg == QLatin1String(".."))
            throw refuse(QStringLiteral("invalid path"));

    QPointer<HttpClient> self(this);
    ++inFlight_;
    struct Counted {
        QPointer<HttpClient> client;
        ~Counted()
        {
            if (client)
                --client->inFlight_;
        }
    } counted{self};

    // Wait for a place among the host's connections; no time limit runs meanwhile.
    const QString hostKey = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
                            QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    SlotHold hold{self, hostKey, enterHost(hostKey)};
    if (!hold.waiter->granted) {
        QObject anchor;
        struct PlaceGiven {
            SlotWaiter &waiter;
            QObject *anchor;
            bool await_ready() const noexcept { return waiter.granted || waiter.cancelled; }
            void await_suspend(std::coroutine_handle<> waiting)
            {
                waiter.anchor = anchor;
                waiter.resume = [waiting] { waiting.resume(); };
            }
            void await_resume() const noexcept {}
        };
        // The clock is the environment's: a request still queued when that
        // environment ends must not reach it.
        QPointer<Clock> clockAlive(&clock_);
        co_await PlaceGiven{*hold.waiter, &anchor};
        hold.waiter->anchor = nullptr;
        if (!self || !clockAlive || hold.waiter->cancelled) {
            dropBody();
            throw HttpError(HttpError::Kind::Cancelled, method, shownPath);
        }
    }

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
    bool connectTimedOut = false;
    bool receiveTimedOut = false;
    bool redirectRefused = false;
    int redirectStatus = 0;

    // Context of every handler that reads this frame: a signal the reply gives
    // after the request has ended (a late queued one, before its deferred
    // delete) must reach none of them.
    QObject anchor;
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
    // The connection stands once TLS is up or anything has gone through it;
    // from then on the receive limit counts the silence, restarted by every
    // byte that moves either way.
    auto alive = [ct, rt, receiveLimit] {
        ct->stop();
        rt->start(receiveLimit);
    };
    QObject::connect(reply, &QNetworkReply::encrypted, &anchor, alive);
    QObject::connect(reply, &QNetworkReply::requestSent, &anchor, alive);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &anchor, alive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &anchor, [alive](qint64 sent, qint64) {
        if (sent > 0)
            alive();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &anchor, [alive](qint64 received, qint64) {
        if (received > 0)
            alive();
    });
    QObject::connect(reply, &QNetworkReply::redirected, &anchor,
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
    // The body is taken as it arrives: copying a picture of megabytes out of
    // the reply in one piece at the end held the UI thread for tens of ms.
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &anchor, [reply, &received] {
        // The announced length is only a hint, and a bounded one.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > received.capacity() && announced <= kReserveLimit)
            received.reserve(qsizetype(announced));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &anchor, [reply, &received] {
        takeInto(reply, received, turnBudget().take(reply->bytesAvailable()));
    });
    const TlsPolicy tls = options_.tls;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, tls](const QList<QSslError> &errors) {
        if (tls.admits(reply->url().host(), errors, reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors(errors);
    });
    // The request has its place, so Qt starts on its connection now (or sends it
    // on one already open, which stops this at once).
    connectTimer->start(connectLimit);

    ReplyEnd end{reply, &anchor};
    co_await end;
    if (!guard)
        throw HttpError(HttpError::Kind::Cancelled, method, shownPath);
    connectTimer->stop();
    receiveTimer->stop();
    // What the budget held back, a slice a turn.
    while (guard && guard->bytesAvailable() > 0) {
        const qint64 n = turnBudget().take(guard->bytesAvailable());
        if (n > 0)
            takeInto(guard, received, n);
        else
            co_await nextTurn();
    }
    if (!guard)
        throw HttpError(HttpError::Kind::Cancelled, method, shownPath);
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError failure = reply->error();
    HttpResponse response;
    response.headers = reply->rawHeaderPairs();
    if (redirectRefused)
        throw HttpError(HttpError::Kind::Status, method, shownPath, redirectStatus ? redirectStatus : 302,
                        response.headers, {}, QStringLiteral("cross-origin redirect refused"));
    if (connectTimedOut)
        throw HttpError(HttpError::Kind::ConnectTimeout, method, shownPath);
    if (receiveTimedOut)
        throw HttpError(HttpError::Kind::ReceiveTimeout, method, shownPath);
    const auto noAnswer = [&](const QString &detail) {
        const auto kind = failure == QNetworkReply::OperationCanceledError ? HttpError::Kind::Cancelled
                                                                           : HttpError::Kind::Network;
        return HttpError(kind, method, shownPath, 0, {}, {}, detail);
    };
    if (!statusAttr.isValid())
        throw noAnswer(errorName(failure));
    response.status = statusAttr.toInt();
    const bool success = response.status >= 200 && response.status < 300;
    // Qt reports statuses of 400 and above as errors of its own; any other error
    // (the connection closed before the announced length, a body that did not
    // decode) means the body is not whole, whatever the status said.
    const bool bodyBroken =
        failure != QNetworkReply::NoError &&
        (success || failure < QNetworkReply::ProxyConnectionRefusedError || failure == QNetworkReply::ProtocolFailure);
    if (success) {
        if (bodyBroken)
            throw noAnswer(errorName(failure) + QStringLiteral(" after HTTP %1").arg(response.status));
        response.body = std::move(received);
        co_return response;
    }
    if (!bodyBroken)
        response.body = std::move(received);
    throw HttpError(HttpError::Kind::Status, method, shownPath, response.status, response.headers, response.body);
}

} // namespace zuno
