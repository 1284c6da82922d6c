/*
 * Owns the signed-in session: it restores or obtains one, gives its token to the REST client, and
 * keeps the event socket connected while the session lasts. A connect yields a snapshot for the
 * ready cell and the cache file, and later frames go to the event cell. Restore, sign-in and
 * sign-out each move generation_ on, and a coroutine compares its own number after a wait to learn
 * whether it has been overtaken. Sign-out stops the reconnecting first, then clears the token, the
 * stored keys and the cache.
 */
#include "state/auth_controller.h"

#include "config/app_settings.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/async/next_turn.h"
#include "core/async/task_util.h"
#include "core/models/json_read.h"
#include "core/platform/clock.h"
#include "core/storage/safe_storage.h"
#include "core/base/async_cell.h"
#include "state/ready_records.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace zuno {

// Lets a REST client reach the session controller without keeping it, or the
// container, alive: the controller fills `expire` while it lives.
struct SessionExpiryRelay {
    // Empty while no controller is alive, so a caller tests it before the call.
    std::function<void()> expire;
};

namespace {

// Lets the container own the relay while the controller shares it and the clients refer to it
// weakly.
struct RelayHolder {
    std::shared_ptr<SessionExpiryRelay> relay = std::make_shared<SessionExpiryRelay>();
};

const Provider<RelayHolder> expiryRelayProvider{
    "sessionExpiryRelay", [](ProviderContainer &) { return std::make_unique<RelayHolder>(); }};

// Clients may be released from inside one of their own callbacks (the last
// coroutine holding them ends there), so they are deleted on a later turn.
template<class T>
std::shared_ptr<T> adoptQObject(T *object)
{
    return std::shared_ptr<T>(object, [](T *o) { o->deleteLater(); });
}

const QString kType = QStringLiteral("type");

bool containsInvite(const QString &text)
{
    return text.contains(QLatin1String("invite")) || text.contains(QLatin1String("Invite"));
}

// A session moved on (sign-out, expiry) while a sign-in waited.
class SessionSuperseded : public std::runtime_error {
public:
    // This text can reach the user through friendlyError() as "登录失败：登录已被取消" when no newer sign-in
    // has begun.
    SessionSuperseded() : std::runtime_error("登录已被取消") {}
};

// The cache file's lists: users, servers and channels must be lists of objects;
// members must be a list, of which only the objects are kept. Anything else is
// a file of the wrong shape and is not used.
std::optional<ReadyData> readyFromCache(const QJsonObject &o)
{
    // A missing list is accepted, a wrong one is not: {} passes, {"users":[1]} is refused, and
    // {"members":[1]} passes because members need only be a list.
    static const char *const strict[] = {"users", "servers", "channels"};
    for (const char *key : strict) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (!v.isArray())
            return std::nullopt;
        const QJsonArray list = v.toArray();
        if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &e) { return e.isObject(); }))
            return std::nullopt;
    }
    const QJsonValue members = o.value(QLatin1String("members"));
    if (!members.isUndefined() && !members.isArray())
        return std::nullopt;
    return ReadyData::fromJson(o);
}

} // namespace

// ---- the client cells ---------------------------------------------------------------

std::shared_ptr<StoatClient> makeStoatClient(ProviderContainer &c, const InstanceConfig &config)
{
    auto client = adoptQObject(new StoatClient(config, c.settings(), c.clock()));
    // A coroutine can keep a client alive longer than the controller, so the client holds the
    // relay weakly and tests both the relay and its function before calling.
    std::weak_ptr<SessionExpiryRelay> relay = c.get(expiryRelayProvider).relay;
    client->onUnauthorized = [relay] {
        if (auto r = relay.lock(); r && r->expire)
            r->expire();
    };
    return client;
}

std::shared_ptr<EventClient> makeEventClient(ProviderContainer &c, const InstanceConfig &config)
{
    return adoptQObject(new EventClient(config, c.settings(), c.clock()));
}

// ---- AuthState ------------------------------------------------------------------------

AuthState AuthState::copyWith(std::optional<bool> busy_, std::optional<bool> justLoggedInByPhone_,
                              std::optional<StoatUser> user_) const
{
    // An empty argument keeps the present value, so a user cannot be removed this way. The session
    // is carried over, and the error is dropped on every copy, which clears an old message as soon
    // as something else changes.
    AuthState s;
    s.session = session;
    s.user = user_ ? std::move(user_) : user;
    s.busy = busy_.value_or(busy);
    s.error.reset();
    s.justLoggedInByPhone = justLoggedInByPhone_.value_or(justLoggedInByPhone);
    return s;
}

// ---- AuthController -------------------------------------------------------------------

AuthController::AuthController(ProviderContainer &c)
    : c_(c), storage_(c.get(safeStorageProvider)), config_(c.get(instanceConfigProvider)),
      restCell_(c.get(stoatClientProvider)), wsCell_(c.get(eventClientProvider)),
      connection_(c.get(connectionStateProvider)), events_(c.get(lastEventProvider)), ready_(c.get(readyProvider))
{
    relay_ = c.get(expiryRelayProvider).relay;
    // The client's callback cannot wait for the sign-out, so the task is detached. The captured
    // pointer stays valid because the destructor empties this function.
    relay_->expire = [this] { detach(handleSessionExpired(), QStringLiteral("[Auth] session expiry failed:")); };
    retryTimer_ = c.clock().createTimer();
    retryTimer_->setSingleShot(true);
    QObject::connect(retryTimer_.get(), &ClockTimer::timeout, this, [this] { _onRetryTimer(); });
}

AuthController::~AuthController()
{
    // The relay can outlive the controller, and a late 401 would otherwise call into a destroyed
    // object.
    if (relay_)
        relay_->expire = nullptr;
    statusSub_.reset();
    eventSub_.reset();
}

std::shared_ptr<StoatClient> AuthController::client() const
{
    return restCell_.peek();
}

std::shared_ptr<EventClient> AuthController::eventClient() const
{
    return wsCell_.peek();
}

void AuthController::_holdToken(const std::shared_ptr<StoatClient> &client, const QString &token)
{
    // The client needs the token for its requests, heldToken_ tells handleSessionExpired() that
    // there is a session to end, and tokenClient_ remembers which client got it, because the cell
    // may hold another one by the time the token is dropped.
    client->sessionToken = token;
    heldToken_ = token;
    tokenClient_ = client;
}

void AuthController::_dropToken()
{
    // Clears the token on the client that received it and on the current one. They can differ
    // after a change of host, and an old client may still be in use by a running request.
    heldToken_.reset();
    if (auto held = tokenClient_.lock())
        held->sessionToken.reset();
    tokenClient_.reset();
    if (auto current = client())
        current->sessionToken.reset();
}

// ---- restore and sign-in --------------------------------------------------------------

QCoro::Task<> AuthController::restore()
{
    QPointer<AuthController> self(this);
    // Taking a new number overtakes a restore or sign-in that is still waiting; it will find a
    // different generation_ when it resumes.
    const quint64 gen = ++generation_;

    std::optional<QString> stored;
    try {
        stored = co_await storage_.read(kSessionKey);
    } catch (const std::exception &e) {
        // A read failure leaves the stored session in place for the next start; only one that was
        // read but cannot be parsed is removed below.
        qWarning().noquote() << "[QA] restore: session unreadable:" << e.what();
    }
    if (!self || gen != generation_ || !stored)
        co_return;

    std::optional<Session> session;
    {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
        // Text that is not a JSON object and an object that Session refuses both leave the session
        // empty, and so share the clean-up that follows.
        try {
            if (doc.isObject())
                session = Session::fromJson(doc.object());
        } catch (const std::exception &) {
        }
    }
    if (!session) {
        try {
            co_await storage_.remove(kSessionKey);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[QA] restore: cannot delete the session:" << e.what();
        }
        co_return;
    }

    auto rest = client();
    // The token has to be in place before _fetchSelf(), whose request is made with it.
    _holdToken(rest, session->token);

    std::optional<StoatUser> user;
    bool refused = false;
    try {
        user = co_await _fetchSelf(rest);
    } catch (const HttpError &e) {
        // A 401 or 403 means the server rejects the session. Other failures, such as a 500 or no
        // network, count as being offline, and the restore goes on with cached data.
        refused = e.status() == 401 || e.status() == 403;
        if (!refused)
            qDebug().noquote() << "[QA] restore offline:" << e.message();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[QA] restore offline:" << e.what();
    }
    // A 401 has also run the expiry, which moved the generation on.
    if (!self || gen != generation_)
        co_return;
    if (refused) {
        _dropToken();
        try {
            co_await storage_.remove(kSessionKey);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[QA] restore: cannot delete the session:" << e.what();
        }
        co_return;
    }

    // Loaded before the fallback below, since _selfFromReadyCache() searches the snapshot that
    // this call puts into ready_.
    _loadReadyCache(session->userId);
    if (!user)
        user = _selfFromReadyCache(session->userId);
    // _fetchSelf() has already applied the stored presence to a fetched user; this does the same
    // for one taken from the cache.
    if (user && !user->presence()) {
        std::optional<QString> presence;
        try {
            presence = co_await storage_.read(kPresenceKey);
        } catch (const std::exception &) {
        }
        if (!self || gen != generation_)
            co_return;
        if (presence == QStringLiteral("Invisible"))
            user = user->copyWith(QStringLiteral("Invisible"));
    }

    AuthState s;
    s.session = session;
    s.user = user;
    // The session must be in the state before the events start, because _connect() returns at once
    // without one.
    setState(s);
    _startEvents();
}

QCoro::Task<bool> AuthController::login(QString host, QString account, QString password)
{
    return _signIn(LoginKind::Password, std::move(host), std::move(account), std::move(password), {});
}

QCoro::Task<bool> AuthController::loginByPhone(QString host, QString phone, QString code)
{
    return _signIn(LoginKind::Phone, std::move(host), std::move(phone), std::move(code), {});
}

QCoro::Task<bool> AuthController::loginByQrSession(QString host, QJsonObject session)
{
    return _signIn(LoginKind::Qr, std::move(host), {}, {}, std::move(session));
}

QCoro::Task<Session> AuthController::_obtainSession(LoginKind kind, std::shared_ptr<StoatClient> rest,
                                                    QString account, QString secret, QJsonObject qrSession)
{
    switch (kind) {
    case LoginKind::Password:
        co_return co_await rest->login(account, secret);
    case LoginKind::Phone:
        co_return co_await rest->loginByPhone(account, secret);
    case LoginKind::Qr:
        break;
    }
    // A QR sign-in brings its session along, so no request is made here. An empty token is refused
    // before it can be stored or held.
    Session session = Session::fromJson(qrSession);
    if (session.token.isEmpty())
        throw std::runtime_error("扫码登录响应缺少 token");
    co_return session;
}

QCoro::Task<bool> AuthController::_signIn(LoginKind kind, QString host, QString account, QString secret,
                                          QJsonObject qrSession)
{
    QPointer<AuthController> self(this);
    const quint64 gen = ++generation_;
    // generation_ also moves on a restore or a sign-out, while signInSeq_ moves on sign-ins alone.
    // The failure path uses the pair to tell a newer sign-in, which owns the state, from a
    // sign-out, after which this one still reports its result.
    const quint64 seq = ++signInSeq_;
    setState(state().copyWith(true));

    std::exception_ptr failure;
    try {
        // Nothing of an earlier session travels with this one: no token on the
        // sign-in's requests, and no phone number that a later profile edit could
        // send with this account's token (only the SMS sign-in writes one).
        _dropToken();
        if (kind != LoginKind::Phone) {
            co_await storage_.remove(kPhoneKey);
            if (!self)
                co_return false;
            // Thrown rather than returned, so that being overtaken ends in the same failure
            // handling as a refused sign-in.
            if (gen != generation_)
                throw SessionSuperseded();
        }

        // Set before the client is read from its cell, so that the sign-in is sent to the chosen
        // instance.
        config_.set(InstanceConfig::parse(host, c_.settings()));
        auto rest = client();
        const Session session = co_await _obtainSession(kind, rest, account, secret, qrSession);
        if (!self)
            co_return false;
        if (gen != generation_)
            throw SessionSuperseded();

        co_await storage_.write(kSessionKey, QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
        if (!self)
            co_return false;
        co_await storage_.write(kHostKey, config_.peek().host());
        if (!self)
            co_return false;
        // The phone number is kept because updateProfile() has to send it along with a new
        // username.
        if (kind == LoginKind::Phone) {
            co_await storage_.write(kPhoneKey, account);
            if (!self)
                co_return false;
        }
        if (gen != generation_)
            throw SessionSuperseded();

        // From here a 401 counts as the expiry of a held session. Before this point heldToken_ is
        // empty, so a wrong password does not set off a sign-out.
        _holdToken(rest, session.token);
        const StoatUser user = co_await _fetchSelf(rest);
        if (!self)
            co_return false;
        if (gen != generation_)
            throw SessionSuperseded();

        // Built afresh rather than copied, which also ends the busy mark and clears an earlier
        // error.
        AuthState s;
        s.session = session;
        s.user = user;
        s.justLoggedInByPhone = kind == LoginKind::Phone;
        setState(s);
        // Gives the screens the last known lists until the connect started below delivers a new
        // snapshot.
        _loadReadyCache(session.userId);
        _startEvents();
        co_return true;
    } catch (...) {
        // The exception is kept and handled after the block, where the controller's existence is
        // tested before members are touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    const char *label = kind == LoginKind::Password ? "[QA] login error: "
                        : kind == LoginKind::Phone  ? "[QA] phone login error: "
                                                    : "[QA] qr login error: ";
    qDebug().noquote() << QString::fromLatin1(label) + describeAsyncError(failure);
    // A newer sign-in owns the state now.
    if (seq != signInSeq_)
        co_return false;
    // Signed out: no later request may carry this sign-in's token. The stored
    // session stays (the next start restores it).
    if (gen == generation_)
        _dropToken();
    // A failed sign-in leaves a state without a session, even if there was one before, because its
    // token was dropped at the start.
    AuthState s;
    s.error = friendlyError(failure);
    setState(s);
    co_return false;
}

QString AuthController::friendlyError(std::exception_ptr error)
{
    try {
        // Rethrowing lets the handlers sort the error by type, with the special types ahead of
        // std::exception. Within HttpError the order matters too: a 401 is reported as a wrong
        // phone number or code before the invite text is looked for, and a plain 500 ends as
        // "登录失败：HTTP 500".
        std::rethrow_exception(error);
    } catch (const ApiNotOpenException &e) {
        return e.message();
    } catch (const HttpError &e) {
        if (e.status() == 401)
            return QStringLiteral("手机号或验证码错误");
        // The full text (with the server's answer) only decides; it is never shown.
        if (containsInvite(e.message()))
            return QStringLiteral("该实例已开启邀请制");
        if (e.kind() == HttpError::Kind::BadResponse)
            return QStringLiteral("登录失败：") + e.detail();
        if (!e.hasResponse())
            return QStringLiteral("无法连接服务器，请检查实例地址");
        return QStringLiteral("登录失败：HTTP %1").arg(e.status());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (containsInvite(text))
            return QStringLiteral("该实例已开启邀请制");
        return QStringLiteral("登录失败：") + text;
    } catch (...) {
    }
    // Reached for a thrown object that is not a std::exception.
    return QStringLiteral("登录失败：unknown error");
}

QCoro::Task<std::optional<QString>> AuthController::sendSmsCode(QString phone)
{
    auto rest = client();
    try {
        co_await rest->sendSmsCode(phone);
        // An empty result means the code was sent; a text is the message to show.
        co_return std::nullopt;
    } catch (const ApiNotOpenException &e) {
        co_return e.message();
    } catch (const HttpError &e) {
        const QJsonDocument doc = QJsonDocument::fromJson(e.body());
        // The server's own explanation is preferred when the body is an object with a text under
        // "detail". A body of another shape falls through to the general message.
        const QJsonValue detail = doc.isObject() ? doc.object().value(QLatin1String("detail")) : QJsonValue();
        if (detail.isString())
            co_return detail.toString();
    } catch (const std::exception &) {
    }
    co_return QStringLiteral("发送失败，请稍后重试");
}

QCoro::Task<StoatUser> AuthController::_fetchSelf(std::shared_ptr<StoatClient> rest)
{
    QPointer<AuthController> self(this);
    StoatUser user = co_await rest->fetchSelf();
    // A presence from the server wins over the stored one. If the controller is gone, the user is
    // returned as it is, since storage_ must not be touched any more.
    if (!self || user.presence())
        co_return user;
    std::optional<QString> presence;
    try {
        presence = co_await storage_.read(kPresenceKey);
    } catch (const std::exception &) {
    }
    // Only "Invisible" is taken from storage; another stored value leaves the presence unset.
    if (presence == QStringLiteral("Invisible"))
        user = user.copyWith(QStringLiteral("Invisible"));
    co_return user;
}

// ---- the ready cache ------------------------------------------------------------------

std::optional<QString> AuthController::readyCacheFile(const QString &userId) const
{
    // The id becomes part of a file name: plain letters and digits only.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]+$"));
    const QString dir = c_.settings().resolvedDataDir();
    // An id such as "01AB" gives "ready_cache_01AB.json" in the data directory, while "../x" gives
    // no path, and then nothing is loaded, saved or deleted.
    if (dir.isEmpty() || !plain.match(userId).hasMatch())
        return std::nullopt;
    return dir + QStringLiteral("/ready_cache_") + userId + QStringLiteral(".json");
}

void AuthController::_loadReadyCache(const QString &userId)
{
    const auto path = readyCacheFile(userId);
    if (!path)
        return;
    QFile file(*path);
    // A missing, unreadable or malformed cache leaves ready_ as it was.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return;
    if (auto snapshot = readyFromCache(doc.object()))
        ready_.set(std::move(*snapshot));
}

QCoro::Task<> AuthController::_saveReadyCache(QString userId, ReadyData snapshot)
{
    const auto path = readyCacheFile(userId);
    if (!path)
        co_return;
    const QString dir = QFileInfo(*path).absolutePath();
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir))
            co_return;
        // Applies to a directory created here; the permissions of one that exists are not changed.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A newer snapshot's write or the cache's removal supersedes this one.
    const quint64 write = ++cacheWrite_;
    QPointer<AuthController> self(this);
    // Written whole or not at all, readable by the user only.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        co_return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The text of a large account takes long to build: a slice of entries per
    // turn of the event loop keeps the window responsive while it is written.
    constexpr qsizetype slice = 2000;
    // Counts across the lists: with 1500 users and 700 servers, the first pause comes after server
    // 500.
    qsizetype sinceTurn = 0;
    // Users and memberships kept as text are written as they are kept.
    const auto objectText = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    struct List {
        const char *key;
        qsizetype size;
        std::function<QByteArray(qsizetype)> text;
    };
    // These functions refer to the snapshot parameter, which lives in the coroutine's frame and so
    // stays valid across the pauses.
    const List lists[] = {
        {"users", snapshot.users.size(), [&](qsizetype i) { return snapshot.users.jsonAt(i); }},
        {"servers", snapshot.servers.size(), [&](qsizetype i) { return objectText(snapshot.servers.at(i)); }},
        {"channels", snapshot.channels.size(), [&](qsizetype i) { return objectText(snapshot.channels.at(i)); }},
        {"members", snapshot.members.size(), [&](qsizetype i) { return snapshot.members.jsonAt(i); }}};
    // The outer object is put together by hand so that the writing can pause between entries; a
    // single QJsonDocument would have to be turned into text in one go.
    file.write("{");
    for (const List &list : lists) {
        if (&list != &lists[0])
            file.write(",");
        file.write(QByteArray("\"") + list.key + "\":[");
        for (qsizetype i = 0; i < list.size; ++i) {
            if (i > 0)
                file.write(",");
            file.write(list.text(i));
            if (++sinceTurn == slice) {
                sinceTurn = 0;
                co_await nextTurn();
                // The controller is tested first, because cacheWrite_ is its member. Leaving
                // without commit() keeps the previous cache file.
                if (!self || cacheWrite_ != write)
                    co_return; // the unfinished file is discarded
            }
        }
        file.write("]");
    }
    file.write("}");
    // Until this succeeds the data sits in a temporary file, so a reader does not meet a
    // half-written cache.
    if (!file.commit())
        qDebug().noquote() << "[QA] ready cache not written:" << file.errorString();
}

void AuthController::_deleteReadyCache(const QString &userId)
{
    ++cacheWrite_; // a write still running must not bring the file back
    if (const auto path = readyCacheFile(userId))
        QFile::remove(*path);
}

std::optional<StoatUser> AuthController::_selfFromReadyCache(const QString &userId) const
{
    const auto &snapshot = ready_.peek();
    if (!snapshot)
        return std::nullopt;
    for (qsizetype i = 0; i < snapshot->users.size(); ++i) {
        // A quick test that spares decoding entries that cannot match; the id of a decoded entry
        // is still compared exactly below.
        if (!snapshot->users.mayHold(i, userId))
            continue;
        const QJsonObject u = snapshot->users.at(i);
        if (jsonAsText(u.value(QLatin1String("_id"))) != userId)
            continue;
        try {
            return StoatUser::fromJson(u);
        } catch (const std::exception &) {
            // The matching entry has been found but cannot be read, so the search ends.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- events and reconnection ------------------------------------------------------------

void AuthController::_startEvents()
{
    // Undoes the stop set by _signOut(); without it _connect() and _scheduleRetry() would return
    // at once.
    stopped_ = false;
    attempts_ = 0;
    _cancelRetry();
    // Dropped before the socket is replaced, so the old socket's closing does not schedule a retry
    // for the new session.
    statusSub_.reset();
    socket_ = eventClient();
    // Only a loss is handled here. The connecting and connected states are announced by
    // _connectOnce(), which publishes the snapshot before "connected".
    statusSub_ = socket_->status().subscribe([this](const WsStatus &s) {
        if (s == WsStatus::disconnected)
            _onSocketDown();
    });
    _listen(socket_);
    detach(_connect(), QStringLiteral("[WS] connect failed:"));
}

void AuthController::_listen(const std::shared_ptr<EventClient> &socket)
{
    // Comparing with listened_ tells the same socket from a new one after a change of instance;
    // the weak reference does not keep an old socket alive.
    if (eventSub_.active() && listened_.lock() == socket)
        return;
    // One subscription for the socket's whole life, across its reconnects: a
    // frame received but not yet delivered when a reconnect starts must still
    // reach the stores (replacing the subscription would drop it).
    listened_ = socket;
    // A snapshot decoded on the thread pool comes with its records built there too.
    socket->setSnapshotPreparer([](ReadyData &ready) { ready.records = prepareReadyRecords(ready); });
    eventSub_ = socket->events().subscribeNumbered(
        [this](std::uint64_t seq, const SocketEvent &e) { _onEvent(seq, e); });
}

QCoro::Task<> AuthController::_connect()
{
    // A call made while a connect runs does nothing. For a new session this is made good in
    // _connectOnce(), which starts another connect when it sees that the generation moved.
    if (stopped_ || connecting_ || !state().session)
        co_return;
    QPointer<AuthController> self(this);
    co_await _connectOnce();
    // A refresh asked for while that connect ran wants a snapshot taken after its
    // call: one more connect serves every such call.
    while (self && refreshAgain_) {
        // Taking the gate out first separates the callers: a refresh asked for during the next
        // connect creates a new gate, and the loop runs once more for it.
        const std::shared_ptr<Gate> waiters = std::exchange(refreshAgain_, nullptr);
        if (!stopped_ && state().session && connecting_) {
            // Another connect (a new session's) runs now: its loop serves them.
            refreshAgain_ = waiters;
            break;
        }
        if (!stopped_ && state().session) {
            _cancelRetry();
            attempts_ = 0;
            co_await _connectOnce();
        }
        // Opened even if the connect failed or the controller stopped, so that callers of
        // refreshReady() do not wait for ever. The gate is held locally and outlives the
        // controller if need be.
        waiters->open();
    }
}

QCoro::Task<> AuthController::_connectOnce()
{
    QPointer<AuthController> self(this);
    // Set before the first wait, which is what keeps two connects from running side by side.
    connecting_ = true;
    connection_.set(WsStatus::connecting);

    const quint64 gen = generation_;
    // A copy, since the state may change or lose its session during the wait.
    const Session session = *state().session;
    std::shared_ptr<EventClient> socket = socket_ ? socket_ : eventClient();
    _listen(socket);

    // Frames numbered from here on are this connection's: its "Ready" first, then
    // the frames that follow, held until the snapshot is in place. Earlier ones
    // are the previous connection's and are delivered as they come.
    const quint64 id = ++connectId_;
    connectFrom_ = socket->events().position();
    buffering_ = true;
    readySeen_ = false;
    buffered_.clear();

    std::optional<ReadyData> snapshot;
    try {
        snapshot = co_await socket->connect(session.token);
    } catch (const std::exception &e) {
        // The failure is only logged here; the empty snapshot leads to the retry below, as it does
        // when connect() returns none.
        qDebug().noquote() << "[WS] 连接失败:" << e.what();
    }
    if (!self)
        co_return;

    if (gen != generation_) {
        // The session ended (or another began) while this one connected.
        connecting_ = false;
        // If a newer connect has taken over, the buffer holds its frames and must be left alone.
        if (id == connectId_) {
            buffering_ = false;
            buffered_.clear();
        }
        // The new session's own call to _connect() returned early because this connect was still
        // running, so it is made again here, after connecting_ was cleared.
        if (!stopped_ && state().session)
            detach(_connect(), QStringLiteral("[WS] connect failed:"));
        co_return;
    }

    if (!snapshot) {
        if (id == connectId_) {
            buffering_ = false;
            buffered_.clear();
        }
        connection_.set(WsStatus::disconnected);
        _scheduleRetry();
        // Cleared last, so a consumer that answers the "disconnected" above with reconnectIfDown()
        // does not start a connect while the retry is being set up.
        connecting_ = false;
        co_return;
    }

    attempts_ = 0;
    // Set before the status becomes "connected", so whoever reacts to the status finds the new
    // snapshot.
    ready_.set(*snapshot);
    detach(_saveReadyCache(session.userId, *snapshot), QStringLiteral("[QA] ready cache:"));
    connection_.set(WsStatus::connected);
    connecting_ = false;

    // A consumer of the snapshot or the status may have signed out or reconnected just now, in
    // which case the buffer is no longer this connect's.
    if (id != connectId_)
        co_return;
    buffering_ = false;
    // Moved out before delivery, because a consumer may start a reconnect that clears buffered_
    // while the list is being walked.
    const QList<SocketEvent> early = std::exchange(buffered_, {});
    for (const SocketEvent &e : early) {
        // A consumer may have signed out meanwhile; a reconnect it started does
        // not make these any less delivered by this connection.
        if (!self || gen != generation_)
            co_return;
        events_.publish(e);
    }
}

void AuthController::_onEvent(std::uint64_t seq, const SocketEvent &event)
{
    // With connectFrom_ at 41, frame 40 is published straight away, while frame 41 is looked at as
    // the first of the new connection.
    if (seq < connectFrom_) {
        // Received on the previous connection before it closed.
        events_.publish(event);
        return;
    }
    // The first frame published on a connection is the "Ready" that completed it:
    // that is the snapshot itself, not an event.
    if (!readySeen_) {
        // Set by the first frame whatever its type, so a later "Ready" on the same connection is
        // passed on like another event.
        readySeen_ = true;
        if (event.type() == QLatin1String("Ready"))
            return;
    }
    if (buffering_) {
        // Held back because an event may refer to entries of a snapshot that is not in ready_ yet;
        // _connectOnce() publishes the list in order of arrival.
        buffered_.append(event);
        return;
    }
    events_.publish(event);
}

void AuthController::_onSocketDown()
{
    // After a sign-out the closing of the socket is expected and must not start a retry.
    if (stopped_)
        return;
    connection_.set(WsStatus::disconnected);
    _scheduleRetry();
}

void AuthController::_scheduleRetry()
{
    if (stopped_)
        return;
    _cancelRetry();
    constexpr int last = int(std::size(kRetryDelays)) - 1;
    // The first failure uses entry 0, the next entry 1, and so on; once attempts_ passes the last
    // index, the last delay is used again. A successful connect sets the count back to 0.
    const auto delay = kRetryDelays[std::min(attempts_, last)];
    ++attempts_;
    retryTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
}

void AuthController::_cancelRetry()
{
    retryTimer_->stop();
}

void AuthController::_onRetryTimer()
{
    if (stopped_ || connecting_)
        return;
    // The socket may have come back while the timer ran, and then no connect is needed.
    if (!socket_ || socket_->currentStatus() != WsStatus::connected)
        detach(_connect(), QStringLiteral("[WS] connect failed:"));
}

QCoro::Task<> AuthController::reconnectIfDown()
{
    if (stopped_ || !state().session || connecting_)
        co_return;
    // A connected socket that is not stale is kept and merely pinged. Otherwise the waiting time
    // is skipped and the delays start from the beginning.
    if (socket_ && socket_->currentStatus() == WsStatus::connected && !socket_->isStale()) {
        socket_->pingNow();
        co_return;
    }
    _cancelRetry();
    attempts_ = 0;
    co_await _connect();
}

QCoro::Task<> AuthController::refreshReady()
{
    if (!state().session)
        co_return;
    _cancelRetry();
    attempts_ = 0;
    if (connecting_ && !stopped_) {
        // The running connect may have taken its snapshot before the change this
        // refresh is for: wait for the one more connect that follows it.
        if (!refreshAgain_)
            refreshAgain_ = std::make_shared<Gate>();
        // A copy of its own, since _connect() takes the gate out of the member before it opens it.
        const std::shared_ptr<Gate> waiters = refreshAgain_;
        co_await waiters->wait();
        co_return;
    }
    // Connects even if the socket is up, because a fresh snapshot comes only with a new
    // connection.
    co_await _connect();
}

// ---- sign-out ---------------------------------------------------------------------------

QCoro::Task<> AuthController::logout()
{
    return _signOut(true);
}

QCoro::Task<> AuthController::handleSessionExpired()
{
    // Once per held session; nothing while none is held (a failed sign-in's 401).
    if (!heldToken_)
        return []() -> QCoro::Task<> { co_return; }();
    return _signOut(false);
}

QCoro::Task<> AuthController::_signOut(bool serverLogout)
{
    QPointer<AuthController> self(this);
    const bool expiry = !serverLogout;
    // These steps come before the first wait, so that from here on no retry fires, no frame is
    // delivered, and a running connect or sign-in finds itself overtaken when it resumes.
    stopped_ = true;
    heldToken_.reset();
    ++generation_;
    _cancelRetry();
    statusSub_.reset();
    eventSub_.reset();
    ++connectId_;
    buffering_ = false;
    buffered_.clear();

    std::shared_ptr<EventClient> socket = socket_ ? socket_ : eventClient();
    co_await socket->disconnect();
    if (!self)
        co_return;

    // The session is ended through the client that holds its token; the current one may belong to
    // another host.
    auto rest = tokenClient_.lock();
    if (!rest)
        rest = client();
    if (serverLogout) {
        try {
            co_await rest->logout();
        } catch (const std::exception &) {
            // Ending it on the server is a courtesy; locally it ends anyway.
        }
        if (!self)
            co_return;
    }
    // Comes after the request above, which needs the token to name the session.
    _dropToken();

    // One try block for each key, so a failure to delete one does not keep the others. The host
    // stays stored.
    for (const QString &key : {kSessionKey, kPhoneKey, kPresenceKey}) {
        try {
            co_await storage_.remove(key);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[QA] sign-out: cannot delete" << key << e.what();
        }
        if (!self)
            co_return;
    }

    ready_.set(std::nullopt);
    connection_.set(WsStatus::disconnected);
    // Read before the state is cleared, because the user's id is part of the cache file's name.
    const AuthState current = state();
    if (current.session)
        _deleteReadyCache(current.session->userId);
    // An expiry during a sign-in leaves that sign-in's own outcome (its error text) alone.
    if (!expiry || current.session)
        setState(AuthState{});
}

QCoro::Task<> AuthController::deleteAccount()
{
    auto rest = client();
    // If this throws, the error goes to the caller and the user stays signed in. The sign-out that
    // follows ignores errors from ending a session on the server.
    co_await rest->deleteAccount();
    co_await logout();
}

// ---- profile edits ----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AuthController::updateProfile(std::optional<QString> avatarId,
                                                                  std::optional<QString> username)
{
    QPointer<AuthController> self(this);
    const quint64 gen = generation_;
    // The order matters: generation_ is read only once the controller is known to exist.
    const auto stale = [&] { return !self || gen != generation_; };
    auto rest = client();
    try {
        if (avatarId) {
            co_await rest->editSelfAvatar(*avatarId);
            // An empty result also stands for an edit that was overtaken, since its outcome no
            // longer concerns the session on show.
            if (stale())
                co_return std::nullopt;
        }
        if (username) {
            // Only the SMS sign-in stores this number, so after a sign-in by password or QR code a
            // new username ends with the message below.
            const std::optional<QString> phone = co_await storage_.read(kPhoneKey);
            if (stale())
                co_return std::nullopt;
            if (!phone || phone->isEmpty())
                co_return QStringLiteral("本地账号信息丢失，请退出登录后重新登录再试");
            co_await rest->editUsername(*phone, *username);
            if (stale())
                co_return std::nullopt;
        }
        // The user is fetched again so that the state shows what the server kept, not what was
        // asked for.
        const StoatUser user = co_await _fetchSelf(rest);
        if (stale())
            co_return std::nullopt;
        setState(state().copyWith(std::nullopt, std::nullopt, user));
        co_return std::nullopt;
    } catch (const HttpError &e) {
        // The kind of failure is looked at before the status, which means something only when the
        // server gave a usable answer.
        if (e.kind() == HttpError::Kind::BadResponse)
            co_return QStringLiteral("保存失败，请重试");
        if (!e.hasResponse())
            co_return QStringLiteral("网络连接失败，请检查网络后重试");
        switch (e.status()) {
        case 400:
        case 422: co_return QStringLiteral("用户名格式不合规或已被占用");
        case 401: co_return QStringLiteral("登录已失效，请重新登录");
        case 429: co_return QStringLiteral("操作太频繁，请等几秒再试");
        default: co_return QStringLiteral("保存失败（%1），请重试").arg(e.status());
        }
    } catch (const std::exception &) {
    }
    co_return QStringLiteral("保存失败，请重试");
}

QCoro::Task<std::optional<QString>> AuthController::setPresence(QString presence)
{
    QPointer<AuthController> self(this);
    const quint64 gen = generation_;
    const auto stale = [&] { return !self || gen != generation_; };
    auto rest = client();
    // Remembered so that the change, shown at once below, can be taken back if the server refuses
    // it.
    const std::optional<QString> before = state().user ? state().user->presence() : std::nullopt;
    if (state().user)
        setState(state().copyWith(std::nullopt, std::nullopt, state().user->copyWith(presence)));

    bool tooOften = false;
    try {
        co_await rest->setPresence(presence);
        if (stale())
            co_return std::nullopt;
        // Stored after the server has accepted it, since _fetchSelf() and restore() read it back.
        co_await storage_.write(kPresenceKey, presence);
        co_return std::nullopt;
    } catch (const HttpError &e) {
        tooOften = e.status() == 429;
    } catch (const std::exception &) {
    }
    if (stale())
        co_return std::nullopt;
    // After a failure the earlier presence is shown again, unless there was none to return to.
    if (before && state().user)
        setState(state().copyWith(std::nullopt, std::nullopt, state().user->copyWith(before)));
    co_return tooOften ? QStringLiteral("切换太频繁，请等几秒再试") : QStringLiteral("切换失败，请重试");
}

QCoro::Task<bool> AuthController::setStatus(QString text)
{
    QPointer<AuthController> self(this);
    const quint64 gen = generation_;
    const auto stale = [&] { return !self || gen != generation_; };
    auto rest = client();
    // The request carries presence and text together, so the present one is sent along; "Online"
    // stands in when it is unknown.
    const QString presence =
        state().user && state().user->presence() ? *state().user->presence() : QStringLiteral("Online");
    try {
        co_await rest->editSelfStatus(presence, text.trimmed());
        if (stale())
            co_return false;
        const StoatUser user = co_await _fetchSelf(rest);
        if (stale())
            co_return false;
        setState(state().copyWith(std::nullopt, std::nullopt, user));
        co_return true;
    } catch (const std::exception &) {
    }
    co_return false;
}

void AuthController::clearJustLoggedInByPhone()
{
    // The empty first argument keeps the busy mark; the copy also drops a shown error.
    setState(state().copyWith(std::nullopt, false));
}

} // namespace zuno
