/*
 * Maintains the relationship map from three sources: the session's user record, socket events and
 * the answers to the user's own requests. _onAuth rebuilds the map when the account or its
 * relations change; _onEvent and _applyAnswer edit a copy of the current map and publish it with
 * setState. User records that come along go to the user cache, so that related users can be shown.
 * Each request notes the session generation before it waits, and its answer is applied only if
 * that generation still stands.
 */
#include "state/friends_store.h"

#include "core/models/json_read.h"
#include "state/chat_events.h"
#include "state/ready_sync.h"
#include "state/session_providers.h"

#include <QJsonArray>
#include <QPointer>

#include <exception>

namespace zuno {

namespace {

// Absent and empty both read as none, so a "relationship" of "" in an event falls through to the
// status beside the user just as a missing one does.
std::optional<QString> textOf(const QJsonValue &v)
{
    if (jsonIsAbsent(v))
        return std::nullopt;
    QString text = jsonAsText(v);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::unique_ptr<FriendsController> makeFriendsController(ProviderContainer &c)
{
    // The patcher subscribes to the events first, so it sees each one before us.
    c.get(readySyncProvider);
    return std::make_unique<FriendsController>(c);
}

std::unique_ptr<Derived<QSet<QString>>> makeBlockedUsersCell(ProviderContainer &c)
{
    auto &friends = c.get(friendsProvider).stateCell();
    // Both directions land in one set; a reader who needs to know who blocked whom must look at
    // the friends map itself.
    return std::make_unique<Derived<QSet<QString>>>([&friends] {
        QSet<QString> blocked;
        for (const auto &[id, status] : friends.get())
            if (status == QLatin1String("Blocked") || status == QLatin1String("BlockedOther"))
                blocked.insert(id);
        return blocked;
    });
}

// auth_ is taken from session_, so session_ has to stay declared before it in the class. The first
// _onAuth call builds the map from the session as it stands; the watcher then takes care of later
// changes.
FriendsController::FriendsController(ProviderContainer &c)
    : c_(c), session_(c.get(authProvider)), auth_(session_.stateCell()), userCache_(c.get(userCacheProvider)),
      users_(c.get(usersProvider))
{
    _onAuth(auth_.peek());
    subs_ += auth_.watch([this](const AuthState &auth) { _onAuth(auth); });
    subs_ += c.get(lastEventProvider).subscribe([this](const SocketEvent &event) { _onEvent(event); });
}

bool FriendsController::isRelationship(const QString &status)
{
    return status == QLatin1String("Friend") || status == QLatin1String("Incoming") ||
           status == QLatin1String("Outgoing") || status == QLatin1String("Blocked") ||
           status == QLatin1String("BlockedOther");
}

void FriendsController::_onAuth(const AuthState &auth)
{
    std::optional<QString> self;
    StoatUser::Relations relations;
    if (auth.user) {
        self = auth.user->id();
        relations = auth.user->relations();
    }
    // The id is part of the basis because two accounts can have equal relations: if both records
    // list none, entries that events added for the first account are still dropped when the second
    // signs in. Signing out gives no id and no relations, which empties the map.
    auto basis = std::make_pair(self, relations);
    // A busy flag, an error text or a presence change replaces the session state
    // too; rebuilding then would throw away what events have told us since.
    if (basis_ && *basis_ == basis)
        return;
    basis_ = std::move(basis);
    FriendsMap map;
    for (const auto &[id, status] : relations)
        if (isRelationship(status))
            map.insert(id, status);
    setState(std::move(map));
}

bool FriendsController::_known(const QString &userId) const
{
    return users_.peek().contains(userId) || userCache_.peek().contains(userId);
}

std::shared_ptr<StoatClient> FriendsController::_client() const
{
    return c_.get(stoatClientProvider).peek();
}

void FriendsController::_onEvent(const SocketEvent &event)
{
    const QString &type = event.type();
    if (type == QLatin1String("UserRelationship")) {
        const QJsonValue userValue = event.json().value(QLatin1String("user"));
        if (!userValue.isObject())
            return;
        const QJsonObject user = userValue.toObject();
        const auto id = textOf(user.value(QLatin1String("_id")));
        // Older servers put the status beside the user rather than in it.
        auto status = textOf(user.value(QLatin1String("relationship")));
        if (!status)
            status = textOf(event.json().value(QLatin1String("status")));
        if (!id || !status)
            return;
        FriendsMap map = state();
        if (isRelationship(*status)) {
            // The relationship is recorded whether or not the user is known. The event's record is
            // cached only for an unknown user, so it does not replace a record already held.
            map.insert(*id, *status);
            if (!_known(*id)) {
                try {
                    const StoatUser record = StoatUser::fromJson(user);
                    userCache_.set(userCache_.peek().inserted(*id, record));
                } catch (const std::exception &) {
                    // A user record of the wrong shape is not cached; the relationship still counts.
                }
            }
        } else {
            // A status outside the five, such as "None", ends the relationship, and the entry goes
            // with it.
            map.remove(*id);
        }
        setState(std::move(map));
    } else if (type == QLatin1String("UserPlatformWipe")) {
        // The chat server names one user; a list is read as well.
        const QJsonValue named = event.json().value(QLatin1String("user_id"));
        QStringList ids;
        if (named.isArray()) {
            for (const QJsonValue &v : named.toArray())
                ids << jsonAsText(v);
        } else if (named.isString()) {
            ids << named.toString();
        }
        FriendsMap map = state();
        bool removed = false;
        // remove stands on the left so that it runs for each id. With a and b both in the map, the
        // reverse order would stop evaluating after a and leave b in place.
        for (const QString &id : std::as_const(ids))
            removed = map.remove(id) || removed;
        if (removed)
            setState(std::move(map));
    }
}

void FriendsController::_applyAnswer(const StoatUser &user, quint64 generation)
{
    // The answer speaks of the account that asked: after a sign-out (and maybe
    // another account's sign-in) it belongs to neither the map nor the cache,
    // whose record carries that account's relationship.
    if (generation != session_.sessionGeneration())
        return;
    // The status comes from the answer, not from the operation asked for: if the user still has a
    // kept relationship after an unblock, the entry stays with that status.
    FriendsMap map = state();
    if (isRelationship(user.relationship()))
        map.insert(user.id(), user.relationship());
    else
        map.remove(user.id());
    setState(std::move(map));
    // Unlike _known, this looks at users_ alone, so a record that is merely cached is replaced by
    // the newer answer.
    if (!users_.peek().contains(user.id()))
        userCache_.set(userCache_.peek().inserted(user.id(), user));
}

QCoro::Task<bool> FriendsController::accept(QString userId)
{
    QPointer<FriendsController> self(this);
    // Taken before the request goes out; read after the wait, it would be the generation of
    // whoever is signed in by then, and the check in _applyAnswer would always pass.
    const quint64 gen = session_.sessionGeneration();
    try {
        const StoatUser user = co_await _client()->acceptFriend(userId);
        // The controller may be gone when the request returns, so self is checked before a member
        // is touched. The caller then hears false even though the server answered.
        if (!self)
            co_return false;
        _applyAnswer(user, gen);
        co_return true;
    } catch (const std::exception &) {
    }
    co_return false;
}

// The result reads the other way round from the operations that return bool: none is success and a
// text is failure. kBlockFailed is static, so it can still be returned after the controller has
// gone.
QCoro::Task<std::optional<QString>> FriendsController::block(QString userId)
{
    QPointer<FriendsController> self(this);
    const quint64 gen = session_.sessionGeneration();
    try {
        const StoatUser user = co_await _client()->blockUser(userId);
        if (!self)
            co_return std::optional<QString>(kBlockFailed);
        _applyAnswer(user, gen);
        co_return std::nullopt;
    } catch (const std::exception &) {
    }
    co_return std::optional<QString>(kBlockFailed);
}

QCoro::Task<bool> FriendsController::unblock(QString userId)
{
    QPointer<FriendsController> self(this);
    const quint64 gen = session_.sessionGeneration();
    try {
        const StoatUser user = co_await _client()->unblockUser(userId);
        if (!self)
            co_return false;
        _applyAnswer(user, gen);
        co_return true;
    } catch (const std::exception &) {
    }
    co_return false;
}

// The request's result is not used, so there is no record for _applyAnswer; the entry is dropped
// directly, under the same generation rule. If the session has changed, the map stays as it is and
// the result is still true.
QCoro::Task<bool> FriendsController::remove(QString userId)
{
    QPointer<FriendsController> self(this);
    const quint64 gen = session_.sessionGeneration();
    try {
        co_await _client()->removeFriend(userId);
    } catch (const std::exception &) {
        co_return false;
    }
    if (!self)
        co_return false;
    if (gen == session_.sessionGeneration() && state().contains(userId))
        setState(state().removed(userId));
    co_return true;
}

QCoro::Task<> FriendsController::ensureProfiles()
{
    QPointer<FriendsController> self(this);
    // A copy of the ids, because events may change the map during the waits below. Someone added
    // meanwhile is picked up by the next call.
    const QList<QString> ids = state().keys();
    for (const QString &id : ids) {
        if (_known(id) || requested_.contains(id))
            continue;
        // Marked before the wait, so a second call running at the same time skips this id instead
        // of fetching it again.
        requested_.insert(id);
        try {
            const StoatUser user = co_await _client()->fetchUser(id);
            if (!self)
                co_return;
            userCache_.set(userCache_.peek().inserted(user.id(), user));
        } catch (const std::exception &) {
            // Not asked again while the program runs.
        }
        // Also reached after a failed fetch, where the check inside the try was skipped; the next
        // round reads members again.
        if (!self)
            co_return;
    }
}

} // namespace zuno
