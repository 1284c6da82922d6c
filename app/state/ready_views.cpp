#include "state/ready_views.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <memory>

namespace zuno {

namespace {

const StoatServer *findServer(const QList<StoatServer> &servers, const QString &id)
{
    for (const StoatServer &s : servers)
        if (s.id() == id)
            return &s;
    return nullptr;
}

// More changed entries than this and the view is built whole again: patching
// entry by entry would cost more.
qsizetype patchLimit(qsizetype size)
{
    return std::max<qsizetype>(64, size / 16);
}

bool sameListData(const QList<QJsonObject> &a, const QList<QJsonObject> &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

bool sameListData(const JsonObjectList &a, const JsonObjectList &b)
{
    return a.isSharedWith(b);
}

// The list a view was last built from and what it gave. A snapshot that keeps
// the list (only another list changed) gives the same value back; one that
// changed a few entries in place (a presence, a nickname) has only those built
// again, so one user's presence does not rebuild 20,000 records.
template<class V, class List = QList<QJsonObject>>
struct ListMemo {
    List from;
    V built;
    bool valid = false;

    void keep(const List &list, const V &value)
    {
        from = list;
        built = value;
        valid = true;
    }
};

// Two maps sharing their data (one is a copy of the other, unchanged).
template<class K, class V>
bool sameMapData(const OrderedMap<K, V> &a, const OrderedMap<K, V> &b)
{
    return a.size() == b.size() && (a.isEmpty() || &a.at(0) == &b.at(0));
}

// The last in-place patch of a view: its value before (`from`) and after (`to`)
// and the positions it changed. Tells a watcher holding `from` which entries to
// read, and gives the next patch a map to reuse: `from`, brought up to date at
// those positions, becomes the next value without a whole map copied or freed.
template<class Map>
struct PatchStep {
    Map from, to;
    QList<qsizetype> at;
};

// A map equal to `current`, to be changed: the step's earlier map brought up to
// date when the step ends at `current` (its buffer is reused when nobody else
// holds it), else a copy of `current`. The step is used up either way.
template<class K, class V>
OrderedMap<K, V> reuseEarlier(std::optional<PatchStep<OrderedMap<K, V>>> &step, const OrderedMap<K, V> &current)
{
    if (!step || !sameMapData(step->to, current) || step->from.size() != current.size()) {
        step.reset();
        return current;
    }
    OrderedMap<K, V> earlier = std::move(step->from);
    const QList<qsizetype> at = std::move(step->at);
    step.reset();
    for (qsizetype i : at)
        if (i < 0 || i >= current.size() || earlier.at(i).first != current.at(i).first)
            return current;
    for (qsizetype i : at)
        earlier.insert(current.at(i).first, current.at(i).second);
    return earlier;
}

// A keyed view's last in-place patch, of its map and of the list it read.
template<class Map>
struct ViewSteps {
    std::optional<PatchStep<Map>> map;
    std::optional<PatchStep<JsonObjectList>> list;

    void reset()
    {
        map.reset();
        list.reset();
    }
};

// For keyed views: record(entry, before) gives the entry's key and record, or
// none when it refuses its JSON (`before`: the record it replaces, or null for a
// new entry). Entry i is at position i of the built map only when every entry
// gave a record of a key of its own (the map is as long as the list). So a few
// entries changed in place, a few added at the end (a join) or one removed (a
// leave) patch the last map; anything else, or an entry whose key changed or
// repeats another's, builds the view whole.
// `prebuilt`: the records of this very list came with the snapshot (a "Ready"),
// so taking them beats comparing every entry.
// `steps`: the view's last in-place patch; a new one replaces it, any other
// build clears it.
template<class V, class Record, class Build>
OrderedMap<QString, V> keyedView(ListMemo<OrderedMap<QString, V>, JsonObjectList> &memo, const JsonObjectList &list,
                                 bool prebuilt, Record &&record, Build &&build, ViewSteps<OrderedMap<QString, V>> &steps)
{
    if (memo.valid && sameListData(memo.from, list))
        return memo.built;
    const qsizetype before = memo.from.size();
    const bool aligned = !prebuilt && memo.valid && memo.built.size() == before;
    // Entries the patch left alone share their data, so they compare at once.
    const auto samePrefix = [&](qsizetype n) {
        for (qsizetype i = 0; i < n; ++i)
            if (!list.sameEntry(i, memo.from, i))
                return false;
        return true;
    };
    if (aligned && list.size() > before && list.size() - before <= patchLimit(list.size()) && samePrefix(before)) {
        OrderedMap<QString, V> out = memo.built;
        bool patched = true;
        for (qsizetype i = before; i < list.size() && patched; ++i) {
            std::optional<std::pair<QString, V>> next = record(list.at(i), nullptr);
            patched = next && !out.contains(next->first);
            if (patched)
                out.insert(next->first, std::move(next->second));
        }
        if (patched) {
            steps.reset();
            memo.keep(list, out);
            return out;
        }
    }
    if (aligned && list.size() == before - 1) {
        qsizetype gone = 0;
        while (gone < list.size() && list.sameEntry(gone, memo.from, gone))
            ++gone;
        bool shifted = true;
        for (qsizetype i = gone; i < list.size() && shifted; ++i)
            shifted = list.sameEntry(i, memo.from, i + 1);
        if (shifted) {
            OrderedMap<QString, V> out = memo.built;
            out.remove(memo.built.at(gone).first);
            steps.reset();
            memo.keep(list, out);
            return out;
        }
    }
    if (aligned && memo.from.size() == list.size()) {
        QList<qsizetype> changed;
        const qsizetype limit = patchLimit(list.size());
        for (qsizetype i = 0; i < list.size() && changed.size() <= limit; ++i)
            if (!list.sameEntry(i, memo.from, i))
                changed.append(i);
        if (changed.size() <= limit) {
            OrderedMap<QString, V> out = changed.isEmpty() ? memo.built : reuseEarlier(steps.map, memo.built);
            bool patched = true;
            for (qsizetype i : std::as_const(changed)) {
                std::optional<std::pair<QString, V>> next = record(list.at(i), &memo.built.at(i).second);
                if (!next || next->first != memo.built.at(i).first) {
                    patched = false;
                    break;
                }
                out.insert(next->first, std::move(next->second));
            }
            if (patched) {
                if (!changed.isEmpty()) {
                    steps.list = PatchStep<JsonObjectList>{std::move(memo.from), list, changed};
                    steps.map = PatchStep<OrderedMap<QString, V>>{memo.built, out, std::move(changed)};
                } else {
                    steps.list.reset(); // the list's step would not end at this list
                }
                memo.keep(list, out);
                return out;
            }
        }
    }
    steps.reset();
    OrderedMap<QString, V> out = build();
    memo.keep(list, out);
    return out;
}

template<class V, class Build>
V wholeView(ListMemo<V> &memo, const QList<QJsonObject> &list, Build &&build)
{
    if (memo.valid && sameListData(memo.from, list))
        return memo.built;
    V out = build();
    memo.keep(list, out);
    return out;
}

// The last in-place patch of each users view (see PatchStep).
using UserPatchStep = PatchStep<UserMap>;

// The steps of the users and member views, where the drawer and the patcher
// find them.
struct ViewPatchLog {
    ViewSteps<UserMap> users;
    ViewSteps<MemberMap> members;
    std::optional<UserPatchStep> all;
};

// The spare of a list step that ends at `current`, taken out of the step.
std::optional<SnapshotLocator::Spare> takeSpare(std::optional<PatchStep<JsonObjectList>> &step,
                                                const JsonObjectList &current)
{
    if (!step || !step->to.isSharedWith(current))
        return std::nullopt;
    SnapshotLocator::Spare out{std::move(step->from), std::move(step->at)};
    step.reset();
    return out;
}

std::optional<QList<qsizetype>> stepBetween(const std::optional<UserPatchStep> &step, const UserMap &before,
                                            const UserMap &after)
{
    if (step && !before.isEmpty() && sameMapData(step->from, before) && sameMapData(step->to, after))
        return step->at;
    return std::nullopt;
}

const Provider<ViewPatchLog> viewPatchLogProvider{
    "viewPatchLogProvider", [](ProviderContainer &) { return std::make_unique<ViewPatchLog>(); }};

} // namespace

std::optional<QString> selfIdOf(const AuthState &auth)
{
    if (auth.user && !auth.user->id().isEmpty())
        return auth.user->id();
    if (auth.session && !auth.session->userId.isEmpty())
        return auth.session->userId;
    return std::nullopt;
}

namespace {

// The position of key's entry: -1 when the map lacks it, none when the entry
// cannot be placed.
template<class V>
std::optional<qsizetype> positionOf(const OrderedMap<QString, V> &map, const QString &key)
{
    const V *value = map.find(key);
    if (!value)
        return -1;
    // find() points into the map's list of entries: the entry's offset from the
    // first one gives its position.
    const auto *first = &map.at(0);
    const auto offset = reinterpret_cast<const char *>(value) - reinterpret_cast<const char *>(&first->second);
    const qsizetype at = qsizetype(offset / qsizetype(sizeof(*first)));
    if (at < 0 || at >= map.size() || &map.at(at).second != value)
        return std::nullopt;
    return at;
}

} // namespace

SnapshotLocator snapshotLocator(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    auto &users = c.get(usersProvider);
    auto &members = c.get(membersProvider);
    SnapshotLocator out;
    out.user = [&ready, &users](const QString &id) -> std::optional<qsizetype> {
        const std::optional<ReadyData> &r = ready.peek();
        if (!r)
            return std::nullopt;
        const UserMap &map = users.peek();
        if (map.size() != r->users.size())
            return std::nullopt;
        return positionOf(map, id);
    };
    out.member = [&ready, &members](const QString &serverId, const QString &userId) -> std::optional<qsizetype> {
        const std::optional<ReadyData> &r = ready.peek();
        if (!r)
            return std::nullopt;
        const MemberMap &map = members.peek();
        if (map.size() != r->members.size())
            return std::nullopt;
        return positionOf(map, memberKey(serverId, userId));
    };
    auto &log = c.get(viewPatchLogProvider);
    out.spareUsers = [&log](const JsonObjectList &current) { return takeSpare(log.users.list, current); };
    out.spareMembers = [&log](const JsonObjectList &current) { return takeSpare(log.members.list, current); };
    return out;
}

std::optional<QList<qsizetype>> patchedUserPositions(ProviderContainer &c, const UserMap &before, const UserMap &after)
{
    const ViewPatchLog &log = c.get(viewPatchLogProvider);
    if (auto at = stepBetween(log.users.map, before, after))
        return at;
    return stepBetween(log.all, before, after);
}

std::unique_ptr<Derived<UserMap>> makeUsersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    auto &log = c.get(viewPatchLogProvider);
    auto memo = std::make_shared<ListMemo<UserMap, JsonObjectList>>();
    return std::make_unique<Derived<UserMap>>([&ready, &log, memo] {
        const std::optional<ReadyData> &r = ready.get();
        if (!r) {
            *memo = {};
            log.users.reset();
            return UserMap();
        }
        const auto record = [](const QJsonObject &json, const StoatUser *) -> std::optional<std::pair<QString, StoatUser>> {
            try {
                StoatUser u = StoatUser::fromJson(json);
                QString id = u.id();
                return std::pair{std::move(id), std::move(u)};
            } catch (const std::exception &) {
                return std::nullopt;
            }
        };
        const bool prebuilt = r->records && sameListData(r->records->usersFrom, r->users);
        return keyedView(*memo, r->users, prebuilt, record, [&r] { return usersOf(r); }, log.users);
    });
}

std::unique_ptr<Derived<UserMap>> makeAllUsersCell(ProviderContainer &c)
{
    auto &cache = c.get(userCacheProvider);
    auto &users = c.get(usersProvider);
    auto &log = c.get(viewPatchLogProvider);
    // The last inputs and result: with the same cache and the same snapshot ids
    // in the same order, only the snapshot users that changed are put over it.
    struct Memo {
        UserMap fetched, snapshot, all;
        bool valid = false;
    };
    auto memo = std::make_shared<Memo>();
    return std::make_unique<Derived<UserMap>>([&cache, &users, &log, memo] {
        const UserMap &fetched = cache.get();
        const UserMap &snapshot = users.get();
        if (fetched.isEmpty()) {
            *memo = {};
            log.all.reset(); // the users view's own steps name this map
            return snapshot; // shares the snapshot's map
        }
        if (memo->valid && sameMapData(memo->fetched, fetched) && memo->snapshot.size() == snapshot.size()) {
            // The users view's last patch names the changed users; else compare.
            std::optional<QList<qsizetype>> changed = stepBetween(log.users.map, memo->snapshot, snapshot);
            const qsizetype limit = patchLimit(snapshot.size());
            if (!changed) {
                changed.emplace();
                for (qsizetype i = 0; i < snapshot.size() && changed->size() <= limit; ++i) {
                    const auto &before = memo->snapshot.at(i);
                    const auto &now = snapshot.at(i);
                    if (before.first != now.first) {
                        changed.reset();
                        break;
                    }
                    if (!(before.second == now.second))
                        changed->append(i);
                }
            }
            if (changed && changed->size() <= limit) {
                if (changed->isEmpty()) {
                    memo->snapshot = snapshot;
                    return memo->all;
                }
                UserMap all = reuseEarlier(log.all, memo->all);
                for (qsizetype i : std::as_const(*changed))
                    all.insert(snapshot.at(i).first, snapshot.at(i).second);
                std::optional<QList<qsizetype>> at = QList<qsizetype>();
                at->reserve(changed->size());
                for (qsizetype i : std::as_const(*changed)) {
                    const std::optional<qsizetype> place = positionOf(all, snapshot.at(i).first);
                    if (!place || *place < 0) {
                        at.reset();
                        break;
                    }
                    at->append(*place);
                }
                if (at)
                    log.all = UserPatchStep{memo->all, all, std::move(*at)};
                memo->snapshot = snapshot;
                memo->all = all;
                return all;
            }
        }
        log.all.reset();
        UserMap all = fetched;
        all.reserve(fetched.size() + snapshot.size());
        for (const auto &[id, user] : snapshot)
            all.insert(id, user);
        *memo = Memo{fetched, snapshot, all, true};
        return all;
    });
}

std::unique_ptr<Derived<QList<StoatServer>>> makeServersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    auto memo = std::make_shared<ListMemo<QList<StoatServer>>>();
    return std::make_unique<Derived<QList<StoatServer>>>([&ready, memo] {
        const std::optional<ReadyData> &r = ready.get();
        if (!r) {
            *memo = {};
            return QList<StoatServer>();
        }
        return wholeView(*memo, r->servers, [&r] { return serversOf(r); });
    });
}

std::unique_ptr<Derived<ChannelMap>> makeChannelsCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    auto memo = std::make_shared<ListMemo<ChannelMap>>();
    return std::make_unique<Derived<ChannelMap>>([&ready, memo] {
        const std::optional<ReadyData> &r = ready.get();
        if (!r) {
            *memo = {};
            return ChannelMap();
        }
        return wholeView(*memo, r->channels, [&r] { return channelsOf(r); });
    });
}

std::unique_ptr<Derived<std::optional<StoatUser>>> makeSignedInUserCell(ProviderContainer &c)
{
    auto &auth = c.get(authProvider).stateCell();
    auto &users = c.get(allUsersProvider);
    return std::make_unique<Derived<std::optional<StoatUser>>>([&auth, &users]() -> std::optional<StoatUser> {
        const std::optional<StoatUser> &own = auth.get().user;
        if (!own)
            return std::nullopt;
        const StoatUser *known = users.get().find(own->id());
        if (!known || known->online() == own->online())
            return own;
        StoatUser::Data data = own->data();
        data.online = known->online();
        return StoatUser(std::move(data));
    });
}

std::unique_ptr<Derived<MemberMap>> makeMembersCell(ProviderContainer &c)
{
    auto &ready = c.get(readyProvider);
    auto &log = c.get(viewPatchLogProvider);
    auto memo = std::make_shared<ListMemo<MemberMap, JsonObjectList>>();
    return std::make_unique<Derived<MemberMap>>([&ready, &log, memo] {
        const std::optional<ReadyData> &r = ready.get();
        if (!r) {
            *memo = {};
            log.members.reset();
            return MemberMap();
        }
        const auto record = [](const QJsonObject &json,
                               const StoatMember *before) -> std::optional<std::pair<QString, StoatMember>> {
            try {
                const StoatMember m = StoatMember::fromJson(json);
                QString key = memberKey(m.server(), m.user());
                if (!before)
                    return std::pair{std::move(key), m};
                StoatMember::Data data = m.data();
                data.server = before->server(); // one copy of each space id, as membersOf keeps it
                if (data.server != m.server())
                    return std::nullopt;
                return std::pair{std::move(key), StoatMember(std::move(data))};
            } catch (const std::exception &) {
                return std::nullopt;
            }
        };
        const bool prebuilt = r->records && sameListData(r->records->membersFrom, r->members);
        return keyedView(*memo, r->members, prebuilt, record, [&r] { return membersOf(r); }, log.members);
    });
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

namespace {

// Every space's member ids, distinct and in snapshot order, from one pass over
// the memberships (the map's keys are distinct, so its users are per space).
using MemberIdIndex = QHash<QString, QStringList>;

void indexMembers(MemberIdIndex &index, const MemberMap &members, qsizetype from)
{
    for (qsizetype i = from; i < members.size(); ++i) {
        const StoatMember &member = members.at(i).second;
        index[member.server()].append(member.user());
    }
}

// The index follows the memberships: unchanged ids (a nickname, roles) keep it,
// memberships added at the end extend it; anything else builds it anew.
std::unique_ptr<Derived<MemberIdIndex>> makeMemberIdIndex(Derived<MemberMap> &members)
{
    struct Memo {
        MemberMap from;
        MemberIdIndex index;
    };
    auto memo = std::make_shared<Memo>();
    return std::make_unique<Derived<MemberIdIndex>>([&members, memo] {
        const MemberMap &now = members.get();
        const qsizetype kept = std::min(now.size(), memo->from.size());
        bool prefix = now.size() >= memo->from.size() && !memo->from.isEmpty();
        for (qsizetype i = 0; i < kept && prefix; ++i)
            prefix = now.at(i).first == memo->from.at(i).first;
        if (!prefix)
            memo->index.clear();
        indexMembers(memo->index, now, prefix ? kept : 0);
        memo->from = now;
        return memo->index;
    });
}

} // namespace

std::unique_ptr<ServerMemberIdsFamily> makeServerMemberIdsFamily(ProviderContainer &c)
{
    auto index = std::shared_ptr<Derived<MemberIdIndex>>(makeMemberIdIndex(c.get(membersProvider)));
    auto &servers = c.get(serversProvider);
    return std::make_unique<ServerMemberIdsFamily>([index, &servers](const QString &serverId) {
        QStringList out = index->get().value(serverId);
        if (const StoatServer *server = findServer(servers.get(), serverId))
            if (!server->owner().isEmpty() && !out.contains(server->owner()))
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
