#include "state/last_message_controller.h"

#include "core/models/json_read.h"
#include "core/models/ulid.h"
#include "state/chat_events.h"
#include "state/signed_in_account.h"

#include <QDebug>
#include <QPointer>

namespace zuno {

std::unique_ptr<LastMessageController> makeLastMessageController(ProviderContainer &c)
{
    auto *clients = &c.get(stoatClientProvider);
    return std::make_unique<LastMessageController>(c.get(lastEventProvider), c.get(authProvider).stateCell(),
                                                   [clients] { return clients->peek(); });
}

LastMessageController::LastMessageController(EventSignal<QJsonObject> &events, Cell<AuthState> &auth,
                                             std::function<std::shared_ptr<StoatClient>()> currentClient)
    : currentClient_(std::move(currentClient)), account_(signedInAccountId(auth.peek()))
{
    subs_ += auth.watch([this](const AuthState &a) {
        const std::optional<QString> account = signedInAccountId(a);
        if (!account || account == account_)
            return;
        const bool switched = account_.has_value();
        account_ = account;
        if (!switched)
            return;
        ++generation_;
        fetching_.clear();
        setState({});
    });
    subs_ += events.subscribe([this](const QJsonObject &event) { _onEvent(event); });
}

void LastMessageController::_record(const QString &channelId, LastMessagePreview preview)
{
    auto previews = state();
    previews.insert(channelId, std::move(preview));
    setState(previews);
}

void LastMessageController::_onEvent(const QJsonObject &event)
{
    if (chat_events::type(event) != QLatin1String("Message"))
        return;
    const std::optional<QString> channel = chat_events::channel(event);
    if (!channel)
        return;
    LastMessagePreview preview;
    preview.authorId = jsonAsText(event.value(QLatin1String("author")));
    preview.content = jsonAsText(event.value(QLatin1String("content")));
    preview.time = ulidToDate(jsonAsText(event.value(QLatin1String("_id"))));
    _record(*channel, std::move(preview));
}

QCoro::Task<> LastMessageController::ensure(QString channelId)
{
    if (state().contains(channelId) || fetching_.contains(channelId))
        co_return;
    std::shared_ptr<StoatClient> client = currentClient_();
    if (!client)
        co_return;
    QPointer<LastMessageController> self(this);
    const quint64 generation = generation_;
    fetching_.insert(channelId);
    QList<StoatMessage> page;
    try {
        page = co_await client->fetchMessages(channelId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[last message] fetch failed:" << e.what();
    }
    if (!self || generation != generation_)
        co_return;
    fetching_.remove(channelId);
    // A live message that arrived meanwhile is newer than the page.
    if (page.isEmpty() || state().contains(channelId))
        co_return;
    const StoatMessage &newest = page.first();
    _record(channelId, LastMessagePreview{newest.author(), newest.content(), newest.sentAt()});
}

} // namespace zuno
