#include "state/ready_views.h"

#include <QSet>

#include <exception>

namespace zuno {

namespace {

// Builds one record per snapshot entry; an entry whose record refuses its JSON
// is left out, so one bad map never takes a whole view down.
template<class R, class Add>
void eachRecord(const QList<QJsonObject> &list, Add &&add)
{
    for (const QJsonObject &json : list) {
        try {
            add(R::fromJson(json));
        } catch (const std::exception &) {
        }
    }
}

const StoatServer *findServer(const QList<StoatServer> &servers, const QString &id)
{
    for (const StoatServer &s : servers)
        if (s.id() == id)
            return &s;
    return nullptr;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "#" and six hex digits at the start; what follows (an alpha pair) is ignored.
std::optional<QColor> colourOf(const QString &text)
{
    if (text.size() < 7 || text.at(0) != QLatin1Char('#'))
        return std::nullopt;
    int rgb = 0;
    for (int i = 1; i <= 6; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0)
            return std::nullopt;
        rgb = rgb * 16 + d;
    }
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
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

UserMap usersOf(const std::optional<ReadyData> &ready)
{
    UserMap out;
    if (ready)
        out.reserve(ready->users.size());
    if (ready)
        eachRecord<StoatUser>(ready->users, [&](StoatUser u) {
            const QString id = u.id(); // read before the record moves
            out.insert(id, std::move(u));
        });
    return out;
}

QList<StoatServer> serversOf(const std::optional<ReadyData> &ready)
{
    QList<StoatServer> out;
    if (ready) {
        out.reserve(ready->servers.size());
        eachRecord<StoatServer>(ready->servers, [&](StoatServer s) { out.append(std::move(s)); });
    }
    return out;
}

ChannelMap channelsOf(const std::optional<ReadyData> &ready)
{
    ChannelMap out;
    if (ready)
        out.reserve(ready->channels.size());
    if (ready)
        eachRecord<StoatChannel>(ready->channels, [&](StoatChannel ch) {
            const QString id = ch.id();
            out.insert(id, std::move(ch));
        });
    return out;
}

MemberMap membersOf(const std::optional<ReadyData> &ready)
{
    MemberMap out;
    if (ready)
        out.reserve(ready->members.size());
    if (ready)
        eachRecord<StoatMember>(ready->members, [&](StoatMember m) {
            const QString key = memberKey(m.server(), m.user());
            out.insert(key, std::move(m));
        });
    return out;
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

QString memberDisplayName(const MemberMap &members, const UserMap &users, const std::optional<QString> &serverId,
                          const QString &userId)
{
    if (serverId)
        if (const StoatMember *m = members.find(memberKey(*serverId, userId)); m && m->nickname())
            return *m->nickname();
    if (const StoatUser *u = users.find(userId))
        return u->username();
    return userId;
}

std::optional<QColor> memberRoleColor(const QList<StoatServer> &servers, const MemberMap &members,
                                      const std::optional<QString> &serverId, const QString &userId)
{
    if (!serverId)
        return std::nullopt;
    const StoatMember *member = members.find(memberKey(*serverId, userId));
    if (!member || member->roles().isEmpty())
        return std::nullopt;
    const StoatServer *server = findServer(servers, *serverId);
    if (!server)
        return std::nullopt;
    for (const QString &roleId : member->roles()) {
        const StoatRole *role = server->roles().find(roleId);
        if (!role || !role->colour())
            continue;
        if (const auto colour = colourOf(*role->colour()))
            return colour;
    }
    return std::nullopt;
}

} // namespace zuno
