// Unread counts per channel and the time of each channel's first unread message,
// kept from the "Message" events of the socket. They belong to the signed-in
// account: both start empty when another account signs in.
#pragma once

#include "core/ws/socket_event.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "state/entry_index.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {



// Channel id -> time of the first message counted since the channel was last read.
inline const Provider<Cell<QMap<QString, QDateTime>>> unreadBoundaryProvider{
    "unreadBoundaryProvider", [](ProviderContainer &) { return std::make_unique<Cell<QMap<QString, QDateTime>>>(); }};

// Channel id -> count (at least 1; a read channel has no entry).
class UnreadController : public StateController<QMap<QString, int>> {
public:
    struct Inputs {
        EventSignal<SocketEvent> &events;
        Cell<AuthState> &auth;
        const ReadyCell &ready;
        const Cell<std::optional<QString>> &selectedChannel;
        const NotificationSettingsController &settings;
        Cell<QMap<QString, QDateTime>> &boundary;
    };
    explicit UnreadController(Inputs inputs);

    // Forgets the channel's count and boundary; notifies nobody when it had neither.
    void markRead(const QString &channelId);

    // Whether a user is blocked; the provider reads the friends store's
    // blockedUsersProvider (tests may give their own).
    void setBlockedLookup(std::function<bool(const QString &userId)> isBlocked)
    {
        isBlocked_ = std::move(isBlocked);
    }

private:
    void _onEvent(const SocketEvent &event);
    void _onAuth(const AuthState &auth);
    std::optional<QString> _serverOf(const QString &channelId) const;

    Inputs in_;
    // Channel id -> its space, built from the snapshot's channel list it holds
    // (the first map of an id wins); rebuilt once that list is replaced.
    mutable QList<QJsonObject> indexedChannels_;
    mutable QHash<QString, std::optional<QString>> channelServers_;
    std::function<bool(const QString &)> isBlocked_;
    std::optional<QString> account_; // the last account signed in
    WatchedEntryIndex<QString, int> counts_{stateCell()};
    SubscriptionBag subs_;
};

// Builds the controller on the session's cells and the friends store's blocked users.
std::unique_ptr<UnreadController> makeUnreadController(ProviderContainer &c);

inline const Provider<UnreadController> unreadProvider{"unreadProvider", &makeUnreadController};

} // namespace zuno
