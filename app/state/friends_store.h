// The signed-in user's relationships: who is a friend, who asked, who was asked,
// who is blocked either way. Built from the user's own record, kept current from
// "UserRelationship" and "UserPlatformWipe" events and from the answers of the
// operations below. Users without a relationship have no entry.
//
// Operations never throw: failures come back as false, or as the text to show.
// An answer that lands after its session ended changes nothing here; the result
// still tells whether the server did it.
#pragma once

#include "core/models/stoat_user.h"
#include "core/ws/socket_event.h"
#include "core/util/ordered_map.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

// user id -> "Friend", "Incoming", "Outgoing", "Blocked" or "BlockedOther", in the
// order of the user's relations, later ones appended.
using FriendsMap = OrderedMap<QString, QString>;

class FriendsController : public StateController<FriendsMap> {
public:
    static inline const QString kBlockFailed = QStringLiteral("屏蔽失败，请重试");

    explicit FriendsController(ProviderContainer &c);

    // One of the five relationships that are kept ("None" and the like are not).
    static bool isRelationship(const QString &status);

    QCoro::Task<bool> accept(QString userId);
    // None when done, else kBlockFailed.
    QCoro::Task<std::optional<QString>> block(QString userId);
    QCoro::Task<bool> unblock(QString userId);
    // Removes a friend, declines a request or withdraws one.
    QCoro::Task<bool> remove(QString userId);
    // Fetches, one after the other, the related users that nobody knows yet;
    // each user at most once for the life of the controller.
    QCoro::Task<> ensureProfiles();

private:
    void _onAuth(const AuthState &auth);
    void _onEvent(const SocketEvent &event);
    // The map and the user cache after the server answered with the other user;
    // nothing when the session that asked has ended since.
    void _applyAnswer(const StoatUser &user, quint64 generation);
    bool _known(const QString &userId) const;
    std::shared_ptr<StoatClient> _client() const;

    ProviderContainer &c_;
    AuthController &session_;
    Cell<AuthState> &auth_;
    Cell<UserMap> &userCache_;
    Derived<UserMap> &users_;
    // The signed-in user and relations the map was last built from: the map is
    // rebuilt only when these change, not whenever the session state is replaced.
    std::optional<std::pair<std::optional<QString>, StoatUser::Relations>> basis_;
    QSet<QString> requested_; // profiles asked for by ensureProfiles
    SubscriptionBag subs_;
};

std::unique_ptr<FriendsController> makeFriendsController(ProviderContainer &c);
std::unique_ptr<Derived<QSet<QString>>> makeBlockedUsersCell(ProviderContainer &c);

inline const Provider<FriendsController> friendsProvider{"friendsProvider", &makeFriendsController};

// The users blocked by the signed-in user or blocking the signed-in user.
inline const Provider<Derived<QSet<QString>>> blockedUsersProvider{"blockedUsersProvider", &makeBlockedUsersCell};

} // namespace zuno
