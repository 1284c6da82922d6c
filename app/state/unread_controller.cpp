#include "state/unread_controller.h"

#include "core/models/json_read.h"
#include "core/models/stoat_message.h"
#include "core/ws/ready_data.h"
#include "state/chat_events.h"
#include "state/friends_store.h"
#include "state/signed_in_account.h"

#include <QJsonArray>

namespace zuno {

std::unique_ptr<UnreadController> makeUnreadController(ProviderContainer &c)
{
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
    subs_ += in_.events.subscribe([this](const QJsonObject &event) { _onEvent(event); });
}

void UnreadController::markRead(const QString &channelId)
{
    if (state().contains(channelId)) {
        auto counts = state();
        counts.remove(channelId);
        setState(counts);
    }
    if (in_.boundary.peek().contains(channelId)) {
        auto boundary = in_.boundary.peek();
        boundary.remove(channelId);
        in_.boundary.set(boundary);
    }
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
    if (!ready)
        return std::nullopt;
    for (const QJsonObject &channel : ready->channels) {
        if (jsonAsText(channel.value(QLatin1String("_id"))) != channelId)
            continue;
        return chat_events::text(channel, "server");
    }
    return std::nullopt;
}

void UnreadController::_onEvent(const QJsonObject &event)
{
    if (chat_events::type(event) != QLatin1String("Message"))
        return;
    const std::optional<QString> channel = chat_events::channel(event);
    if (!channel)
        return;
    if (in_.selectedChannel.peek() == channel)
        return;

    const std::optional<QString> self = signedInUserId(in_.auth.peek());
    const QString author = jsonAsText(event.value(QLatin1String("author")));
    if (self && author == *self)
        return;

    bool mentioned = false;
    const QJsonValue mentions = event.value(QLatin1String("mentions"));
    if (self && mentions.isArray()) {
        for (const QJsonValue &m : mentions.toArray())
            if (jsonAsText(m) == *self)
                mentioned = true;
    }
    if (!in_.settings.countUnread(*channel, mentioned, _serverOf(*channel)))
        return;
    if (isBlocked_ && !author.isEmpty() && isBlocked_(author))
        return;

    const bool first = !state().contains(*channel);
    auto counts = state();
    counts.insert(*channel, counts.value(*channel, 0) + 1);
    setState(counts);
    if (!first)
        return;

    // The boundary is the first counted message's time; later ones leave it.
    std::optional<QDateTime> sentAt;
    try {
        sentAt = StoatMessage::fromJson(event).sentAt();
    } catch (const std::exception &) {
        // A message the records refuse counts, but gives no time.
    }
    if (sentAt) {
        auto boundary = in_.boundary.peek();
        boundary.insert(*channel, *sentAt);
        in_.boundary.set(boundary);
    }
}

} // namespace zuno
