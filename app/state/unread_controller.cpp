#include "state/unread_controller.h"

#include "core/models/json_read.h"
#include "core/models/stoat_message.h"
#include "core/ws/ready_data.h"
#include "state/chat_events.h"
#include "state/friends_store.h"
#include "state/ready_sync.h"
#include "state/signed_in_account.h"

#include <QJsonArray>

namespace zuno {

std::unique_ptr<UnreadController> makeUnreadController(ProviderContainer &c)
{
    // The patcher subscribes to the events first, so it sees each one before us.
    c.get(readySyncProvider);
    auto controller = std::make_unique<UnreadController>(UnreadController::Inputs{
        c.get(lastEventProvider),
        c.get(authProvider).stateCell(),
        c.get(readyProvider),
        c.get(selectedChannelIdProvider),
        c.get(notificationSettingsProvider),
        c.get(unreadBoundaryProvider),
    });
    auto *blocked = &c.get(blockedUsersProvider);
    controller->setBlockedLookup([blocked](const QString &userId) { return blocked->peek().contains(userId); });
    return controller;
}

UnreadController::UnreadController(Inputs inputs) : in_(inputs)
{
    account_ = signedInAccountId(in_.auth.peek());
    subs_ += in_.auth.watch([this](const AuthState &auth) { _onAuth(auth); });
    subs_ += in_.events.subscribe([this](const SocketEvent &event) { _onEvent(event); });
}

void UnreadController::markRead(const QString &channelId)
{
    if (state().contains(channelId))
        stateCell().mutate([&](QMap<QString, int> &counts) { return counts.remove(channelId) > 0; });
    if (in_.boundary.peek().contains(channelId))
        in_.boundary.mutate([&](QMap<QString, QDateTime> &boundary) { return boundary.remove(channelId) > 0; });
}

void UnreadController::_onAuth(const AuthState &auth)
{
    const std::optional<QString> account = signedInAccountId(auth);
    if (!account || account == account_)
        return;
    // Another account: what was counted for the previous one does not apply.
    const bool switched = account_.has_value();
    account_ = account;
    if (!switched)
        return;
    setState({});
    in_.boundary.set({});
}

std::optional<QString> UnreadController::_serverOf(const QString &channelId) const
{
    const std::optional<ReadyData> &ready = in_.ready.peek();
    if (!ready) {
        indexedChannels_.clear();
        channelServers_.clear();
        return std::nullopt;
    }
    // Every writer replaces the snapshot's lists whole, and the copy held here
    // keeps the indexed one alive: sharing its data means the very same list.
    if (!ready->channels.isSharedWith(indexedChannels_)) {
        channelServers_.clear();
        channelServers_.reserve(ready->channels.size());
        for (const QJsonObject &channel : ready->channels) {
            const QString id = jsonAsText(channel.value(QLatin1String("_id")));
            if (!channelServers_.contains(id))
                channelServers_.insert(id, chat_events::text(channel, "server"));
        }
        indexedChannels_ = ready->channels;
    }
    const auto it = channelServers_.constFind(channelId);
    return it == channelServers_.cend() ? std::nullopt : *it;
}

void UnreadController::_onEvent(const SocketEvent &event)
{
    if (!event.isMessage())
        return;
    const QString &channel = event.channel();
    if (const auto &selected = in_.selectedChannel.peek(); selected && *selected == channel)
        return;

    const std::optional<QString> self = signedInUserId(in_.auth.peek());
    const QString &author = event.author();
    if (self && author == *self)
        return;

    // The level decides whether the message counts; its space is looked up
    // only when a space has a level of its own, its mentions only when the
    // level asks for them.
    const NotificationSettings &settings = in_.settings.state();
    const auto channelLevel = settings.channelLevel.constFind(channel);
    const QString level = channelLevel != settings.channelLevel.cend() ? *channelLevel
                          : settings.serverLevel.isEmpty()             ? NotificationLevel::all
                                                                       : in_.settings.effectiveLevel(channel, _serverOf(channel));
    if (level == NotificationLevel::none)
        return;
    if (level == NotificationLevel::mentions) {
        bool mentioned = false;
        const QJsonValue mentions = event.json().value(QLatin1String("mentions"));
        if (self && mentions.isArray()) {
            for (const QJsonValue &m : mentions.toArray())
                if (jsonAsText(m) == *self)
                    mentioned = true;
        }
        if (!mentioned)
            return;
    }
    if (isBlocked_ && !author.isEmpty() && isBlocked_(author))
        return;

    // In place: the map is copied only while somebody else holds the old one.
    bool first = false;
    counts_.write([&](QMap<QString, int> &counts, EntryIndex<QString, int> &index) {
        auto it = index.find(counts, channel);
        first = it == counts.end();
        if (first)
            index.insert(counts, channel, 1);
        else
            ++*it;
        return true;
    });
    if (!first)
        return;

    // The boundary is the first counted message's time; later ones leave it.
    std::optional<QDateTime> sentAt;
    try {
        sentAt = StoatMessage::fromJson(event).sentAt();
    } catch (const std::exception &) {
        // A message the records refuse counts, but gives no time.
    }
    if (!sentAt)
        return;
    const auto &boundary = in_.boundary.peek();
    if (const auto it = boundary.constFind(channel); it != boundary.cend() && *it == *sentAt)
        return;
    in_.boundary.mutate([&](QMap<QString, QDateTime> &map) {
        map.insert(channel, *sentAt);
        return true;
    });
}

} // namespace zuno
