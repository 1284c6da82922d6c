#include "state/ready_views.h"

#include <QSet>

namespace zuno {

namespace {

const StoatServer *findServer(const QList<StoatServer> &servers, const QString &id)
{
    for (const StoatServer &s : servers)
        if (s.id() == id)
            return &s;
    return nullptr;
}

} // namespace

std::optional<QString> selfIdOf(const AuthState &auth)
{
    if (auth.user && !auth.user->id().isEmpty())
        return auth.user->id();
    if (auth.session && !auth.session->userId.isEmpty())
        return auth.session->userId;
    return std::nullopt;
}

std::unique_ptr<Derived<UserMap>> makeUsersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    return std::make_unique<Derived<UserMap>>([&ready] { return usersOf(ready.get()); });
}

std::unique_ptr<Derived<UserMap>> makeAllUsersCell(ProviderContainer &c)
{
    auto &cache = c.get(userCacheProvider);
    auto &users = c.get(usersProvider);
    return std::make_unique<Derived<UserMap>>([&cache, &users] {
        const UserMap &fetched = cache.get();
        const UserMap &snapshot = users.get();
        if (fetched.isEmpty())
            return snapshot; // shares the snapshot's map
        UserMap all = fetched;
        all.reserve(fetched.size() + snapshot.size());
        for (const auto &[id, user] : snapshot)
            all.insert(id, user);
        return all;
    });
}

std::unique_ptr<Derived<QList<StoatServer>>> makeServersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    return std::make_unique<Derived<QList<StoatServer>>>([&ready] { return serversOf(ready.get()); });
}

std::unique_ptr<Derived<ChannelMap>> makeChannelsCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    return std::make_unique<Derived<ChannelMap>>([&ready] { return channelsOf(ready.get()); });
}

std::unique_ptr<Derived<MemberMap>> makeMembersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    return std::make_unique<Derived<MemberMap>>([&ready] { return membersOf(ready.get()); });
}

std::unique_ptr<ServerChannelsFamily> makeServerChannelsFamily(ProviderContainer &c)
{
    auto &servers = c.get(serversProvider);
    auto &channels = c.get(channelsProvider);
    return std::make_unique<ServerChannelsFamily>([&servers, &channels](const QString &serverId) {
        QList<StoatChannel> out;
        const StoatServer *server = findServer(servers.get(), serverId);
        if (!server)
            return out;
        const ChannelMap &all = channels.get();
        for (const QString &id : server->channels())
            if (const StoatChannel *ch = all.find(id))
                out.append(*ch);
        return out;
    });
}

std::unique_ptr<ServerMemberIdsFamily> makeServerMemberIdsFamily(ProviderContainer &c)
{
    auto &members = c.get(membersProvider);
    auto &servers = c.get(serversProvider);
    return std::make_unique<ServerMemberIdsFamily>([&members, &servers](const QString &serverId) {
        QStringList out;
        QSet<QString> seen;
        const QString prefix = serverId + QLatin1Char(':');
        for (const auto &[key, member] : members.get()) {
            if (key.startsWith(prefix) && !seen.contains(member.user())) {
                seen.insert(member.user());
                out.append(member.user());
            }
        }
        if (const StoatServer *server = findServer(servers.get(), serverId))
            if (!server->owner().isEmpty() && !seen.contains(server->owner()))
                out.append(server->owner());
        return out;
    });
}

std::unique_ptr<PermissionsFamily> makeChannelPermissionsFamily(ProviderContainer &c)
{
    auto &channels = c.get(channelsProvider);
    auto &servers = c.get(serversProvider);
    auto &auth = c.get(authProvider).stateCell();
    auto &members = c.get(membersProvider);
    return std::make_unique<PermissionsFamily>([&channels, &servers, &auth, &members](const QString &channelId) {
        const StoatChannel *channel = channels.get().find(channelId);
        const StoatServer *server =
            channel && channel->server() ? findServer(servers.get(), *channel->server()) : nullptr;
        const std::optional<QString> self = selfIdOf(auth.get());
        if (!channel || !server || !self)
            return ChannelPermissionSet(0, false);
        return resolveChannelPermissions(*channel, *self, members.get().find(memberKey(server->id(), *self)),
                                         *server);
    });
}

std::unique_ptr<PermissionsFamily> makeServerPermissionsFamily(ProviderContainer &c)
{
    auto &servers = c.get(serversProvider);
    auto &auth = c.get(authProvider).stateCell();
    auto &members = c.get(membersProvider);
    return std::make_unique<PermissionsFamily>([&servers, &auth, &members](const QString &serverId) {
        const StoatServer *server = findServer(servers.get(), serverId);
        if (!server)
            return ChannelPermissionSet(0, false);
        const std::optional<QString> self = selfIdOf(auth.get());
        if (!self)
            return ChannelPermissionSet::unknown();
        return resolveServerPermissions(*self, members.get().find(memberKey(serverId, *self)), *server);
    });
}

} // namespace zuno
