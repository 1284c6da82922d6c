#include "core/ws/event_client.h"
#include "core/ws/ready_frame.h"

#include "core/async/task_util.h"
#include "core/platform/clock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QWebSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zuno {

QString wsStatusText(WsStatus status)
{
    switch (status) {
    case WsStatus::disconnected: return QStringLiteral("WsStatus.disconnected");
    case WsStatus::connecting: return QStringLiteral("WsStatus.connecting");
    case WsStatus::connected: return QStringLiteral("WsStatus.connected");
    }
    return QStringLiteral("WsStatus.disconnected");
}

QDebug operator<<(QDebug debug, WsStatus status)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << wsStatusText(status);
    return debug;
}

WsError::WsError(Kind kind, const QString &text) : std::runtime_error(text.toStdString()), kind_(kind) {}

namespace detail {

// The one-shot result of a connect: a snapshot or an error, settled once.
// It lives in a shared_ptr so that the waiting connect can outlive the client.
class ReadyCompleter : public QObject {
    Q_OBJECT
public:
    bool done() const { return data.has_value() || error.has_value(); }
    void complete(ReadyData ready)
    {
        if (done())
            return;
        data.emplace(std::move(ready));
        Q_EMIT settled();
    }
    void fail(const WsError &e)
    {
        if (done())
            return;
        error.emplace(e);
        Q_EMIT settled();
    }

    std::optional<ReadyData> data;
    std::optional<WsError> error;
    bool opened = false; // the socket's handshake completed

Q_SIGNALS:
    void settled();
};

} // namespace detail

namespace {
// Fires when the socket is gone or the wait for it is over.
class CloseWait : public QObject {
    Q_OBJECT
public:
    void fire() { Q_EMIT fired(); }
Q_SIGNALS:
    void fired();
};
} // namespace

namespace {

const QString kType = QStringLiteral("type");

WsError closedBeforeReady()
{
    return WsError(WsError::Kind::ClosedBeforeReady, QStringLiteral("连接在 Ready 前关闭"));
}

// A timer may be dropped from inside its own timeout; delete it later.
void dropTimer(std::unique_ptr<ClockTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer.release()->deleteLater();
}

QString countOf(const QJsonObject &ready, QLatin1String key)
{
    const QJsonValue v = ready.value(key);
    return v.isArray() ? QString::number(v.toArray().size()) : QStringLiteral("null");
}

QJsonArray arrayOf(const JsonObjectList &list)
{
    QJsonArray out;
    for (const QJsonObject &o : list)
        out.append(o);
    return out;
}

// Freed memory goes back to the system: a large frame's buffers are often carved
// from one thread's heap while the next step allocates on another, which could
// not reuse them, and the peak would count both.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QJsonObject> decodeUtf8Json(const QByteArray &utf8, QString *error, EventFields *fields = nullptr)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("JSON: %1 (offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    if (fields)
        *fields = EventFields::scan(utf8);
    return doc.object();
}

} // namespace

// ---- construction ---------------------------------------------------------------

EventClient::EventClient(InstanceConfig config, const AppSettings &settings, Clock &clock, QObject *parent)
    : QObject(parent), config_(std::move(config)), clock_(clock), proxy_(settings.proxy)
{
    tls_.pinnedSha256 = settings.pinnedDigest();
    const QString host = QUrl(config_.wsUrl()).host().toLower();
    if (!host.isEmpty())
        tls_.hosts = {host};
    // The program ends without waiting for a decode nobody will read.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { dropInbox(); });
    // The clock is the environment's, which may end while this client waits for
    // its deferred deletion: from then on no frame or timer may reach it.
    QObject::connect(&clock_, &QObject::destroyed, this, [this] {
        closing_ = true;
        for (QObject *source : {static_cast<QObject *>(socket_), static_cast<QObject *>(heartbeat_.get()),
                                static_cast<QObject *>(pongTimer_.get())})
            if (source)
                source->disconnect(this);
        if (socket_)
            socket_->abort();
    });
}

EventClient::~EventClient()
{
    closing_ = true;
    dropInbox();
    failPending(WsError(WsError::Kind::Destroyed, QStringLiteral("事件连接已释放")));
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

// ---- frame decoding ---------------------------------------------------------------

std::optional<QJsonObject> EventClient::decodeTextFrame(const QString &text, QString *error, EventFields *fields)
{
    return decodeUtf8Json(text.toUtf8(), error, fields);
}

std::optional<QJsonObject> EventClient::decodeBinaryFrame(const QByteArray &bytes, QString *error, EventFields *fields)
{
    // The JSON parser would read a malformed sequence as U+FFFD; refuse it instead.
    if (!isValidUtf8(bytes)) {
        if (error)
            *error = QStringLiteral("invalid UTF-8");
        return std::nullopt;
    }
    return decodeUtf8Json(bytes, error, fields);
}

DecodedFrame EventClient::decodeFrameBytes(QByteArray utf8, bool checkUtf8, const SnapshotPreparer &prepare)
{
    DecodedFrame out;
    // A "Ready" is parsed in parts side by side; anything else, or a frame the
    // parts do not fit, whole (which also names what is wrong with it).
    std::optional<ReadyFrame> parts;
    if (!checkUtf8 || isValidUtf8(utf8))
        parts = parseReadyFrame(utf8, bool(prepare));
    // Dropped meanwhile: the parts skipped are not parsed again whole.
    if (stopRequested())
        return out;
    if (parts) {
        out.frame = std::move(parts->frame);
        out.ready = std::move(parts->ready);
    } else {
        out.frame = checkUtf8 ? decodeBinaryFrame(utf8, &out.error, &out.fields)
                              : decodeUtf8Json(utf8, &out.error, &out.fields);
        if (out.frame && out.frame->value(QLatin1String("type")) == QLatin1String("Ready")) {
            out.ready = ReadyData::fromJson(*out.frame);
            // As a Ready parsed in parts: the snapshot alone holds these lists.
            for (const QLatin1String key : {QLatin1String("users"), QLatin1String("members")})
                if (out.frame->value(key).isArray())
                    out.frame->remove(key);
        }
    }
    utf8 = QByteArray();
    if (out.ready) {
        // The bytes and the parser's scratch memory go back before the records
        // take more, and what building them left over after.
        releaseFreedMemory();
        if (prepare && !stopRequested())
            prepare(*out.ready);
        out.ready->entryRecords.reset();
        releaseFreedMemory();
    }
    return out;
}

// Any small frame holding the text "Ready" goes too: a false hit only costs the
// frame a trip to the pool.
bool EventClient::decodesOnPool(const QString &text)
{
    return text.size() >= largeFrame || text.contains(u"\"Ready\"");
}

// ---- the ordered inbox ----------------------------------------------------------------

void EventClient::onText(const QString &text)
{
    lastFrameMs_ = clock_.nowMs();
    if (decodesOnPool(text)) {
        holdDecoding(text);
        return;
    }
    QString error;
    EventFields fields;
    auto frame = decodeTextFrame(text, &error, &fields);
    if (inbox_.empty())
        onFrame(std::move(frame), error, std::nullopt, std::move(fields));
    else
        inbox_.push_back(
            Inbound{{}, {}, DecodedFrame{std::move(frame), error, std::nullopt, std::move(fields)}, std::nullopt});
}

void EventClient::onBinary(const QByteArray &bytes)
{
    lastFrameMs_ = clock_.nowMs();
    if (bytes.size() >= largeFrame || bytes.contains("\"Ready\"")) {
        // A copy of its own: the socket's buffer stays with the socket.
        holdDecoding(QByteArray(bytes.constData(), bytes.size()));
        return;
    }
    QString error;
    EventFields fields;
    auto frame = decodeBinaryFrame(bytes, &error, &fields);
    if (inbox_.empty())
        onFrame(std::move(frame), error, std::nullopt, std::move(fields));
    else
        inbox_.push_back(
            Inbound{{}, {}, DecodedFrame{std::move(frame), error, std::nullopt, std::move(fields)}, std::nullopt});
}

void EventClient::holdDecoding(std::variant<QString, QByteArray> input)
{
    // The worker alone holds its input and what it builds: the frame is moved in
    // (a text shares the socket's, which nobody writes), the result is written to
    // a slot nobody reads until the future is finished.
    auto slot = std::make_shared<DecodedFrame>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // On a pool of its own: the decode waits for its parts, which run on the global pool.
    QFuture<void> future = QtConcurrent::run(&decodePool(), [input = std::move(input), prepare = preparer_, slot,
                                                             stop]() mutable {
        // Dropped before it began: not even a copy of the frame is made.
        if (stop->load(std::memory_order_relaxed))
            return;
        StopScope scope(stop);
        // Text turns to UTF-8 here rather than on the UI thread, and lets go of its UTF-16.
        if (auto *text = std::get_if<QString>(&input)) {
            QByteArray utf8 = text->toUtf8();
            input = QByteArray();
            if (utf8.size() >= largeFrame)
                releaseFreedMemory();
            *slot = decodeFrameBytes(std::move(utf8), false, prepare);
        } else {
            *slot = decodeFrameBytes(std::move(std::get<QByteArray>(input)), true, prepare);
        }
    });
    inbox_.push_back(Inbound{std::move(future), std::move(slot), {}, std::nullopt, std::move(stop)});
    if (!draining_)
        detach(drainInbox(), QStringLiteral("[WS]"));
}

void EventClient::socketEnded(const WsError &reason)
{
    // Frames received before the end are still this connection's: it waits behind them.
    if (inbox_.empty())
        onSocketEnded(reason);
    else
        inbox_.push_back(Inbound{{}, {}, {}, reason});
}

void EventClient::dropInbox()
{
    // A decode still running ends on the pool, skipping what it has left; its
    // result is never read.
    for (const Inbound &item : inbox_)
        if (item.stop)
            item.stop->store(true);
    inbox_.clear();
    ++inboxEpoch_;
    draining_ = false;
}

QCoro::Task<> EventClient::drainInbox()
{
    QPointer<EventClient> self(this);
    // The clock is the environment's: a decode that ends after that environment
    // (and its clock) went away delivers nothing.
    QPointer<Clock> clockAlive(&clock_);
    const quint64 epoch = inboxEpoch_;
    draining_ = true;
    while (!inbox_.empty()) {
        if (inbox_.front().slot) {
            const QFuture<void> future = inbox_.front().decoding;
            co_await future;
            if (!self || !clockAlive || inboxEpoch_ != epoch)
                co_return; // dropped by a disconnect meanwhile
            Inbound &front = inbox_.front();
            front.decoded = std::move(*front.slot);
            front.slot.reset();
            front.decoding = {};
        }
        Inbound item = std::move(inbox_.front());
        inbox_.pop_front();
        if (item.ended)
            onSocketEnded(*item.ended);
        else
            onFrame(std::move(item.decoded.frame), item.decoded.error, std::move(item.decoded.ready),
                    std::move(item.decoded.fields));
        if (!self || inboxEpoch_ != epoch)
            co_return;
    }
    draining_ = false;
}

// ---- connect and disconnect ---------------------------------------------------------

QCoro::Task<ReadyData> EventClient::connect(QString token)
{
    QPointer<EventClient> self(this);
    co_await disconnect();
    if (!self)
        throw WsError(WsError::Kind::Destroyed, QStringLiteral("事件连接已释放"));

    ++generation_;
    closing_ = false;
    _emit(WsStatus::connecting);

    auto pending = std::make_shared<detail::ReadyCompleter>();
    pending_ = pending;

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    if (proxy_)
        socket->setProxy(*proxy_);
    QObject::connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError> &errors) {
        if (tls_.admits(socket->requestUrl().host(), errors, socket->sslConfiguration().peerCertificate()))
            socket->ignoreSslErrors();
    });
    // The frame goes out as soon as the socket stands; it is never logged.
    const QByteArray authFrame = QJsonDocument(QJsonObject{{kType, QStringLiteral("Authenticate")},
                                                           {QStringLiteral("token"), token}})
                                     .toJson(QJsonDocument::Compact);
    QObject::connect(socket, &QWebSocket::connected, this, [socket, authFrame, p = pending.get()] {
        p->opened = true;
        socket->sendTextMessage(QString::fromUtf8(authFrame));
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &EventClient::onText);
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, &EventClient::onBinary);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) {
                         socketEnded(WsError(WsError::Kind::Socket,
                                             QStringLiteral("SocketException: ") + socket->errorString()));
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, pending] {
        // A socket that never opened (a refused proxy, say) reports its close
        // before its error; let the error, which says why, settle the connect.
        if (pending->opened) {
            socketEnded(closedBeforeReady());
            return;
        }
        _stopHeartbeat();
        QMetaObject::invokeMethod(pending.get(), [pending] { pending->fail(closedBeforeReady()); },
                                  Qt::QueuedConnection);
        if (!closing_)
            _emit(WsStatus::disconnected);
    });

    auto timer = clock_.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, pending.get(), [p = pending.get()] {
        p->fail(WsError(WsError::Kind::ReadyTimeout, QStringLiteral("TimeoutException: 15 秒内未收到 Ready")));
    });
    timer->start(readyTimeout);

    socket->open(QUrl(config_.wsUrl()));

    if (!pending->done())
        co_await qCoro(pending.get(), &detail::ReadyCompleter::settled);
    timer->stop();
    if (self && pending_ == pending)
        pending_.reset();

    if (pending->error) {
        if (pending->error->kind() == WsError::Kind::ReadyTimeout && self)
            co_await disconnect();
        throw WsError(*pending->error);
    }
    co_return std::move(*pending->data);
}

QCoro::Task<> EventClient::disconnect()
{
    QPointer<EventClient> self(this);
    const quint64 generation = generation_;
    closing_ = true;
    _stopHeartbeat();
    // Cancel the frame subscription first: nothing of the old socket reaches us.
    QWebSocket *socket = std::exchange(socket_, nullptr);
    if (socket)
        socket->disconnect(this);
    dropInbox();
    // A connect still waiting for "Ready" ends now rather than at its time-out,
    // which could otherwise close a later connection.
    failPending(closedBeforeReady());
    if (socket)
        co_await closeSocket(socket);
    // A connect that started meanwhile owns the status now.
    if (!self || generation_ != generation)
        co_return;
    _emit(WsStatus::disconnected);
}

QCoro::Task<> EventClient::closeSocket(QWebSocket *socket)
{
    QPointer<QWebSocket> guard(socket);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        CloseWait latch;
        QObject::connect(socket, &QWebSocket::disconnected, &latch, &CloseWait::fire);
        QObject::connect(socket, &QObject::destroyed, &latch, &CloseWait::fire);
        // A dead peer never answers the close frame; give it a bounded time.
        auto timer = clock_.createTimer();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &ClockTimer::timeout, &latch, &CloseWait::fire);
        timer->start(closeWait);
        socket->close();
        if (guard && guard->state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(&latch, &CloseWait::fired);
        timer->stop();
    }
    if (guard) {
        if (guard->state() != QAbstractSocket::UnconnectedState)
            guard->abort();
        guard->deleteLater();
    }
}

void EventClient::failPending(const WsError &reason)
{
    if (auto pending = std::exchange(pending_, nullptr))
        pending->fail(reason);
}

// ---- socket callbacks ---------------------------------------------------------------

void EventClient::onFrame(std::optional<QJsonObject> frame, const QString &error, std::optional<ReadyData> ready,
                          EventFields fields)
{
    if (!frame) {
        qDebug().noquote() << QStringLiteral("[WS] 丢弃无法解析的帧: ") + error;
        return;
    }
    const QJsonValue type = frame->value(kType);
    if (type == QLatin1String("Pong")) {
        dropTimer(pongTimer_);
        return;
    }
    if (type == QLatin1String("Ready") && pending_ && !pending_->done()) {
        _emit(WsStatus::connected);
        _startHeartbeat();
        qDebug().noquote() << QStringLiteral("[WS] Ready: servers=") + countOf(*frame, QLatin1String("servers")) +
                                  QStringLiteral(" channels=") + countOf(*frame, QLatin1String("channels")) +
                                  QStringLiteral(" users=") +
                                  (ready ? QString::number(ready->users.size()) : countOf(*frame, QLatin1String("users")));
        std::exchange(pending_, nullptr)->complete(ready ? std::move(*ready) : ReadyData::fromJson(*frame));
    } else if (type == QLatin1String("Ready") && ready) {
        // Only the snapshot that completes a connect lives apart from its frame;
        // any later "Ready" is an event like the others, published whole.
        for (const auto &[key, list] : {std::pair{QLatin1String("users"), &ready->users},
                                        std::pair{QLatin1String("members"), &ready->members}})
            if (!frame->contains(key))
                frame->insert(key, arrayOf(*list));
    }
    if (status_ == WsStatus::connected)
        events_.add(SocketEvent(std::move(*frame), std::move(fields)));
}

void EventClient::onSocketEnded(const WsError &reason)
{
    _stopHeartbeat();
    failPending(reason);
    if (!closing_)
        _emit(WsStatus::disconnected);
}

// ---- status and heartbeat -----------------------------------------------------------

void EventClient::_emit(WsStatus status)
{
    if (status == status_)
        return;
    status_ = status;
    statusStream_.add(status);
}

void EventClient::_startHeartbeat()
{
    _stopHeartbeat();
    heartbeat_ = clock_.createTimer();
    heartbeat_->setSingleShot(false);
    QObject::connect(heartbeat_.get(), &ClockTimer::timeout, this, [this] { _sendPing(); });
    heartbeat_->start(pingInterval);
}

void EventClient::_stopHeartbeat()
{
    dropTimer(heartbeat_);
    dropTimer(pongTimer_);
}

void EventClient::_sendPing()
{
    if (status_ != WsStatus::connected || !socket_)
        return;
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        detach(disconnect(), QStringLiteral("[WS]"));
        return;
    }
    const QJsonObject ping{{kType, QStringLiteral("Ping")}, {QStringLiteral("data"), clock_.nowMs()}};
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(ping).toJson(QJsonDocument::Compact)));

    dropTimer(pongTimer_);
    pongTimer_ = clock_.createTimer();
    pongTimer_->setSingleShot(true);
    QObject::connect(pongTimer_.get(), &ClockTimer::timeout, this, [this] {
        // Any frame since the ping proves the peer alive, not only a "Pong".
        if (lastFrameMs_ && clock_.nowMs() - *lastFrameMs_ < pongTimeout.count())
            return;
        qDebug().noquote() << QStringLiteral("[WS] Pong 超时，判定连接已失效，主动断开以触发重连");
        detach(disconnect(), QStringLiteral("[WS]"));
    });
    pongTimer_->start(pongTimeout);
}

void EventClient::pingNow()
{
    if (status_ == WsStatus::connected)
        _sendPing();
}

bool EventClient::isStale() const
{
    if (status_ != WsStatus::connected)
        return false;
    return !lastFrameMs_ || clock_.nowMs() - *lastFrameMs_ > staleAfter.count();
}

void EventClient::send(const QJsonObject &event)
{
    if (status_ != WsStatus::connected || !socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

} // namespace zuno

#include "event_client.moc"
