// The session: restoring it at start-up, the three sign-ins, sign-out, account
// deletion, the local end of a session answered 401, and the event socket kept
// connected with a back-off after every drop. Each connect replaces
// `readyProvider` with the server's "Ready" and writes the per-user cache file;
// every later socket event goes to `lastEventProvider`.
//
// Operations report failure in their result and never throw, except
// `deleteAccount` (the server's error) and `logout` (a failed socket close).
#pragma once

#include "core/api/session.h"
#include "core/models/stoat_user.h"
#include "core/ws/event_client.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/session_providers.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace zuno {

class ClockTimer;
class SafeStorage;
struct SessionExpiryRelay;

struct AuthState {
    std::optional<Session> session; // none: signed out
    std::optional<StoatUser> user;  // may be none while signed in (offline start without a cache)
    bool busy = false;              // a sign-in runs
    std::optional<QString> error;   // the text of the last failed sign-in
    bool justLoggedInByPhone = false;

    // Keeps the session, drops the error; an omitted argument keeps its value.
    AuthState copyWith(std::optional<bool> busy = std::nullopt, std::optional<bool> justLoggedInByPhone = std::nullopt,
                       std::optional<StoatUser> user = std::nullopt) const;

    bool operator==(const AuthState &) const = default;
};

class AuthController : public StateController<AuthState> {
public:
    // Keys in SafeStorage.
    static inline const QString kSessionKey = QStringLiteral("session_json");
    static inline const QString kHostKey = QStringLiteral("instance_host");
    static inline const QString kPhoneKey = QStringLiteral("user_phone");
    static inline const QString kPresenceKey = QStringLiteral("self_presence");

    // Reconnect delays, indexed by a count that every scheduling advances.
    static constexpr std::chrono::seconds kRetryDelays[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                            std::chrono::seconds(4), std::chrono::seconds(8),
                                                            std::chrono::seconds(16), std::chrono::seconds(30)};

    explicit AuthController(ProviderContainer &container);
    ~AuthController() override;

    QCoro::Task<> restore();
    QCoro::Task<bool> login(QString host, QString account, QString password);
    QCoro::Task<bool> loginByPhone(QString host, QString phone, QString code);
    QCoro::Task<bool> loginByQrSession(QString host, QJsonObject session);
    // None when the code was sent, else the text to show.
    QCoro::Task<std::optional<QString>> sendSmsCode(QString phone);

    QCoro::Task<> logout();
    // The server's error reaches the caller, and then nothing is signed out.
    QCoro::Task<> deleteAccount();
    // Ends the held session locally, once; does nothing while no session is held.
    QCoro::Task<> handleSessionExpired();

    // The app resumed or the network came back: a ping when the socket looks alive,
    // else a reconnect at once.
    QCoro::Task<> reconnectIfDown();
    // Reconnects to get a fresh snapshot after a structural change on the server.
    // Completes when that connect has ended (either way). Called while a connect
    // runs, it waits for one more connect after that one (calls meanwhile share it).
    QCoro::Task<> refreshReady();

    // None when saved, else the text to show.
    QCoro::Task<std::optional<QString>> updateProfile(std::optional<QString> avatarId,
                                                      std::optional<QString> username);
    QCoro::Task<std::optional<QString>> setPresence(QString presence);
    QCoro::Task<bool> setStatus(QString text);
    void clearJustLoggedInByPhone();

    // Moves on at every sign-in, restore, sign-out and expiry: work that started
    // for one session checks it after each wait and drops its result when it moved.
    quint64 sessionGeneration() const { return generation_; }

    // The per-user cache file of the last "Ready"; none for an id that is not
    // plain letters and digits (nothing is cached for it).
    std::optional<QString> readyCacheFile(const QString &userId) const;

    // The user-facing text of a failed sign-in.
    static QString friendlyError(std::exception_ptr error);

private:
    enum class LoginKind { Password, Phone, Qr };

    std::shared_ptr<StoatClient> client() const;
    std::shared_ptr<EventClient> eventClient() const;

    QCoro::Task<bool> _signIn(LoginKind kind, QString host, QString account, QString secret, QJsonObject qrSession);
    QCoro::Task<Session> _obtainSession(LoginKind kind, std::shared_ptr<StoatClient> client, QString account,
                                        QString secret, QJsonObject qrSession);
    QCoro::Task<StoatUser> _fetchSelf(std::shared_ptr<StoatClient> client);
    void _holdToken(const std::shared_ptr<StoatClient> &client, const QString &token);
    void _dropToken();

    void _loadReadyCache(const QString &userId);
    QCoro::Task<> _saveReadyCache(QString userId, ReadyData snapshot);
    void _deleteReadyCache(const QString &userId);
    std::optional<StoatUser> _selfFromReadyCache(const QString &userId) const;

    void _startEvents();
    QCoro::Task<> _connect();
    QCoro::Task<> _connectOnce();
    void _listen(const std::shared_ptr<EventClient> &socket);
    void _onSocketDown();
    void _scheduleRetry();
    void _onRetryTimer();
    void _cancelRetry();
    void _onEvent(std::uint64_t seq, const SocketEvent &event);
    QCoro::Task<> _signOut(bool serverLogout);

    ProviderContainer &c_;
    SafeStorage &storage_;
    Cell<InstanceConfig> &config_;
    StoatClientCell &restCell_;
    EventClientCell &wsCell_;
    Cell<WsStatus> &connection_;
    EventSignal<SocketEvent> &events_;
    ReadyCell &ready_;

    bool stopped_ = false;
    bool connecting_ = false;
    int attempts_ = 0;
    std::unique_ptr<ClockTimer> retryTimer_;
    std::shared_ptr<EventClient> socket_; // the event client the events run on
    Subscription statusSub_;
    Subscription eventSub_;
    // The token this controller put into a REST client; none while no session is
    // held (and from the first step of a sign-out on).
    std::optional<QString> heldToken_;
    std::weak_ptr<StoatClient> tokenClient_;
    std::shared_ptr<SessionExpiryRelay> relay_;
    quint64 generation_ = 0;
    quint64 cacheWrite_ = 0; // the newest write of the ready cache file
    quint64 signInSeq_ = 0; // the newest sign-in owns the busy state

    // Refreshes that met a running connect wait here for the one that follows it.
    std::shared_ptr<Gate> refreshAgain_;

    // Events of the connection being made wait here until its snapshot is in place.
    std::weak_ptr<EventClient> listened_; // the socket eventSub_ follows
    std::uint64_t connectFrom_ = 0;       // number of the first frame of the current connect
    quint64 connectId_ = 0;
    bool buffering_ = false;
    bool readySeen_ = false;
    QList<SocketEvent> buffered_;
};

inline const Provider<AuthController> authProvider{
    "authProvider", [](ProviderContainer &c) { return std::make_unique<AuthController>(c); }};

} // namespace zuno
