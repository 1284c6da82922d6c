#include "state/ready_sync.h"

#include "core/models/json_read.h"
#include "state/chat_events.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>

// Order of consumers: lastEventProvider delivers to its subscribers in the order
// they subscribed, and ReadySync subscribes in its constructor. So every store
// that listens to events reads readySyncProvider in its provider before it
// subscribes (the friends store does), and the program reads it before it builds
// any store: the patcher is then first whichever store is built first.

namespace zuno {

using namespace snapshot_json;

// ---- ReadySync ----------------------------------------------------------------

ReadySync::ReadySync(ProviderContainer &c)
    : ready_(c.get(readyProvider)), auth_(c.get(authProvider)), clients_(c.get(stoatClientProvider)),
      userCache_(c.get(userCacheProvider)), selectedServer_(c.get(selectedServerIdProvider)),
      selectedChannel_(c.get(selectedChannelIdProvider)), locate_(snapshotLocator(c))
{
    subs_ += c.get(lastEventProvider).subscribe([this](const SocketEvent &event) { _onEvent(event); });
    subs_ += ready_.watch([this](const std::optional<ReadyData> &ready) { _onReady(ready); });
    subs_ += selectedServer_.watch([this](const std::optional<QString> &id) {
        if (id)
            hydrateServerMembers(*id);
    });
    subs_ += selectedChannel_.watch([this](const std::optional<QString> &id) {
        const auto &ready = ready_.peek();
        if (!id || !ready)
            return;
        if (const auto server = channels_.serverOfChannel(*ready, *id))
            hydrateServerMembers(*server);
    });
    if (const auto current = currentServerId())
        hydrateServerMembers(*current);
}

ReadySync::~ReadySync() = default;

void ReadySync::_onEvent(const SocketEvent &event)
{
    if (!isReadyPatchType(event.type()))
        return;
    const std::optional<ReadyData> &ready = ready_.peek();
    if (!ready)
        return;
    std::optional<ReadyData> patched = patchReady(*ready, event, selfIdOf(auth_.stateCell().peek()), locate_);
    if (!patched)
        return;
    _write(std::move(*patched));
    if (event.type() == QLatin1String("ServerMemberJoin")) {
        const QString userId = *idText(event.json().value(QLatin1String("user")));
        if (!_knowsUser(userId))
            (void)_fetchJoinedUser(userId, clients_.peek());
    }
}

bool ReadySync::_knowsUser(const QString &userId) const
{
    if (userCache_.peek().contains(userId))
        return true;
    const auto &ready = ready_.peek();
    return ready && indexOfId(ready->users, userId) >= 0;
}

QCoro::Task<> ReadySync::_fetchJoinedUser(QString userId, std::shared_ptr<StoatClient> client)
{
    QPointer<ReadySync> self(this);
    std::optional<StoatUser> user;
    try {
        user = co_await client->fetchUser(userId);
    } catch (const std::exception &) {
        // The member shows by id until the user is known some other way.
    }
    if (!self || !user || _knowsUser(user->id()))
        co_return;
    userCache_.set(userCache_.peek().inserted(user->id(), *user));
}

std::optional<QString> ReadySync::currentServerId() const
{
    const auto &selected = selectedServer_.peek();
    const auto &ready = ready_.peek();
    if (!ready)
        return selected;
    // A space left or deleted stays selected; the home then shows the first
    // space, and that is the one whose members must load.
    if (selected) {
        if (indexOfId(ready->servers, *selected) >= 0)
            return selected;
    } else if (const auto &channel = selectedChannel_.peek()) {
        if (auto server = channels_.serverOfChannel(*ready, *channel))
            return server;
    }
    for (const QJsonObject &space : ready->servers)
        return idText(space.value(QLatin1String("_id")));
    return std::nullopt;
}

void ReadySync::_write(ReadyData next)
{
    ownWrite_ = true;
    ready_.set(std::move(next));
    ownWrite_ = false;
}

void ReadySync::_onReady(const std::optional<ReadyData> &ready)
{
    const bool own = std::exchange(ownWrite_, false);
    if (!ready) {
        hydrated_.clear();
        return;
    }
    QSet<QString> unproven;
    for (auto it = hydrated_.cbegin(); it != hydrated_.cend(); ++it)
        if (!it->running)
            unproven.insert(it.key());
    if (own) {
        // A patch or a merged member list keeps what was loaded, also for a space
        // whose list held nobody but the user; only a space that is gone (left,
        // deleted) must load again should it come back.
        for (const QJsonObject &space : ready->servers) {
            if (const auto id = idText(space.value(QLatin1String("_id"))))
                unproven.remove(*id);
            if (unproven.isEmpty())
                break;
        }
        for (const QString &id : std::as_const(unproven))
            hydrated_.remove(id);
    } else if (!unproven.isEmpty()) {
        // Another writer (a new "Ready", the cache file) may have replaced the
        // loaded lists: a space stays loaded while the snapshot holds somebody
        // else's membership of it (a "Ready" holds only the user's own).
        const std::optional<QString> self = selfIdOf(auth_.stateCell().peek());
        const JsonObjectList &members = ready->members;
        for (qsizetype i = 0; i < members.size(); ++i) {
            // Only an entry that may name one of those spaces is read.
            if (!std::any_of(unproven.cbegin(), unproven.cend(), [&](const QString &s) { return members.mayHold(i, s); }))
                continue;
            const auto id = membershipId(members.at(i));
            if (!id || !unproven.contains(id->server) || (self && id->user == *self))
                continue;
            unproven.remove(id->server);
            if (unproven.isEmpty())
                break;
        }
        for (const QString &id : std::as_const(unproven))
            hydrated_.remove(id);
    }
    if (const auto current = currentServerId())
        hydrateServerMembers(*current);
}

void ReadySync::hydrateServerMembers(const QString &serverId)
{
    if (serverId.isEmpty() || hydrated_.contains(serverId))
        return;
    const quint64 loadId = ++nextLoad_;
    hydrated_.insert(serverId, Load{loadId, true});
    (void)_loadMembers(serverId, loadId, auth_.sessionGeneration(), clients_.peek());
}

void ReadySync::_release(const QString &serverId, quint64 loadId)
{
    const auto it = hydrated_.constFind(serverId);
    if (it != hydrated_.cend() && it->id == loadId)
        hydrated_.remove(serverId);
}

QCoro::Task<> ReadySync::_loadMembers(QString serverId, quint64 loadId, quint64 generation,
                                      std::shared_ptr<StoatClient> client)
{
    QPointer<ReadySync> self(this);
    QJsonObject answer;
    try {
        answer = co_await client->fetchServerMembersRaw(serverId);
    } catch (const std::exception &) {
        if (self)
            _release(serverId, loadId);
        co_return;
    }
    if (!self)
        co_return;
    // Signed out, or another sign-in began, while the list was on its way: it
    // belongs to a session that is gone.
    if (generation != auth_.sessionGeneration()) {
        _release(serverId, loadId);
        co_return;
    }
    try {
        const std::optional<ReadyData> &ready = ready_.peek();
        if (!ready || indexOfId(ready->servers, serverId) < 0) {
            _release(serverId, loadId);
            co_return;
        }

        QSet<QString> held; // users with a membership of this space
        for (qsizetype i = 0; i < ready->members.size(); ++i)
            if (ready->members.mayHold(i, serverId))
                if (const auto id = membershipId(ready->members.at(i)); id && id->server == serverId)
                    held.insert(id->user);
        JsonObjectList members = ready->members;
        bool appended = false;
        for (const QJsonValue &entry : answer.value(QLatin1String("members")).toArray()) {
            const auto id = membershipId(entry.toObject());
            // An entry of another space would never match this one, so it would
            // be appended again after every new snapshot.
            if (!id || id->user.isEmpty() || id->server != serverId || held.contains(id->user))
                continue;
            held.insert(id->user);
            members.append(entry.toObject());
            appended = true;
        }
        if (appended) {
            ReadyData next = *ready;
            next.members = std::move(members);
            _write(std::move(next));
        }

        UserMap cache = userCache_.peek();
        bool added = false;
        for (const QJsonValue &entry : answer.value(QLatin1String("users")).toArray()) {
            if (!entry.isObject())
                continue;
            const StoatUser user = StoatUser::fromJson(entry.toObject());
            if (!cache.contains(user.id())) {
                cache.insert(user.id(), user);
                added = true;
            }
        }
        if (added)
            userCache_.set(std::move(cache));
    } catch (const std::exception &) {
        _release(serverId, loadId);
        co_return;
    }
    const auto it = hydrated_.find(serverId);
    if (it != hydrated_.end() && it->id == loadId)
        it->running = false;
}

} // namespace zuno
