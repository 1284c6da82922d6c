// Keeps the ready snapshot current: the patcher applies the socket's structural
// events (spaces, channels, memberships, roles, users) to `readyProvider`, and
// member hydration loads a space's full member list when the space becomes
// current, merging it into the snapshot and the user cache. A space counts as
// loaded after one successful load until a snapshot from elsewhere (a new
// "Ready") drops the lists, or the space leaves the snapshot.
//
// Both start when `readySyncProvider` is first read, and stay for the life of
// the container. The patcher must see each event before every other consumer
// of `lastEventProvider`, so whoever subscribes there reads `readySyncProvider`
// first (the friends store does; see ready_sync.cpp).
#pragma once

#include "core/api/stoat_client.h"
#include "core/ws/ready_data.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "state/ready_patch.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

class ReadySync : public QObject {
public:
    explicit ReadySync(ProviderContainer &c);
    ~ReadySync() override;

    // Loads the space's member list unless it is loaded or loading.
    void hydrateServerMembers(const QString &serverId);
    // The space the home shows: the selected one while the snapshot holds it;
    // with none selected, the selected channel's space; else the first space.
    std::optional<QString> currentServerId() const;
    // The space's members were loaded, or a load runs.
    bool isHydrated(const QString &serverId) const { return hydrated_.contains(serverId); }

private:
    struct Load {
        quint64 id = 0;
        bool running = true;
    };

    void _onEvent(const SocketEvent &event);
    void _onReady(const std::optional<ReadyData> &ready);
    // Writes the snapshot as the patcher or the member merge, which keeps every
    // loaded member list in it.
    void _write(ReadyData next);
    void _release(const QString &serverId, quint64 loadId);
    QCoro::Task<> _loadMembers(QString serverId, quint64 loadId, quint64 generation,
                               std::shared_ptr<StoatClient> client);
    QCoro::Task<> _fetchJoinedUser(QString userId, std::shared_ptr<StoatClient> client);
    bool _knowsUser(const QString &userId) const;

    ReadyCell &ready_;
    AuthController &auth_;
    StoatClientCell &clients_;
    Cell<UserMap> &userCache_;
    Cell<std::optional<QString>> &selectedServer_;
    Cell<std::optional<QString>> &selectedChannel_;
    SnapshotLocator locate_; // spares the patcher a read of every user or member

    QHash<QString, Load> hydrated_; // space id -> the load that owns it
    quint64 nextLoad_ = 0;
    bool ownWrite_ = false;
    mutable snapshot_json::ChannelIndex channels_; // the space of the selected channel
    SubscriptionBag subs_;
};

inline const Provider<ReadySync> readySyncProvider{
    "readySyncProvider", [](ProviderContainer &c) { return std::make_unique<ReadySync>(c); }};

} // namespace zuno
