/*
 * Keeps a map from channel id to a preview of its newest message, fed by socket events as they
 * arrive and by a page fetched on request when a channel has no entry. New text from either side
 * goes through _record, which drops writes that change nothing. A fetch can be overtaken while
 * suspended, so fetching_ marks channels in flight, stale_ marks pages outdated by an edit or
 * deletion, and generation_ tells a resumed fetch that its session has ended.
 */
#include "state/last_message_controller.h"

#include "core/async/task_util.h"
#include "core/models/json_read.h"
#include "core/models/ulid.h"
#include "state/chat_events.h"
#include "state/ready_sync.h"
#include "state/signed_in_account.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>

namespace zuno {

PreviewTime PreviewTime::ofId(QStringView id)
{
    PreviewTime t;
    t.instant_ = ulidToMSecs(id);
    return t;
}

const std::optional<QDateTime> &PreviewTime::value() const
{
    // The instant is emptied as it is converted, so the conversion runs once and later reads
    // return time_. Both members are mutable because this happens inside a const read.
    if (instant_)
        time_ = QDateTime::fromMSecsSinceEpoch(*std::exchange(instant_, std::nullopt), Qt::LocalTime);
    return time_;
}

bool PreviewTime::operator==(const PreviewTime &other) const
{
    // Both still instants: the same instant reads as the same local time.
    if (instant_ && other.instant_)
        return *instant_ == *other.instant_;
    return value() == other.value();
}

std::unique_ptr<LastMessageController> makeLastMessageController(ProviderContainer &c)
{
    // The patcher subscribes to the events first, so it sees each one before us.
    c.get(readySyncProvider);
    // The lambda peeks at the provider on each call, so a fetch uses the client of that moment,
    // not the one present when the controller was built.
    auto *clients = &c.get(stoatClientProvider);
    return std::make_unique<LastMessageController>(c.get(lastEventProvider), c.get(authProvider).stateCell(),
                                                   [clients] { return clients->peek(); });
}

LastMessageController::LastMessageController(EventSignal<SocketEvent> &events, Cell<AuthState> &auth,
                                             std::function<std::shared_ptr<StoatClient>()> currentClient)
    : currentClient_(std::move(currentClient)), account_(signedInAccountId(auth.peek()))
{
    subs_ += auth.watch([this](const AuthState &a) {
        const std::optional<QString> account = signedInAccountId(a);
        if (account == account_)
            return;
        // Only leaving an account empties the map: A to none and A to B both reset, while none to
        // A just records the new id.
        const bool switched = account_.has_value();
        account_ = account;
        if (!switched)
            return;
        // Moving the generation on makes suspended fetches of the old session return before they
        // touch fetching_, so they cannot lift the mark of a newer fetch for the same channel.
        ++generation_;
        fetching_.clear();
        stale_.clear();
        setState({});
    });
    subs_ += events.subscribe([this](const SocketEvent &event) { _onEvent(event); });
}

void LastMessageController::_record(const QString &channelId, LastMessagePreview preview)
{
    // In place, one lookup: the map is copied only while somebody else still
    // holds the old one; an equal preview notifies nobody.
    previews_.write([&](QMap<QString, LastMessagePreview> &previews, EntryIndex<QString, LastMessagePreview> &index) {
        const auto it = index.find(previews, channelId);
        if (it == previews.end()) {
            index.insert(previews, channelId, std::move(preview));
            return true;
        }
        if (*it == preview)
            return false;
        *it = std::move(preview);
        return true;
    });
}

void LastMessageController::_onEvent(const SocketEvent &event)
{
    if (!event.isMessage()) {
        const QString &type = event.type();
        if (type == QLatin1String("MessageDelete")) {
            if (const auto id = chat_events::text(event, "id"))
                _onDelete(event.channel(), {*id});
        } else if (type == QLatin1String("BulkMessageDelete")) {
            QStringList ids;
            for (const QJsonValue &id : event.json().value(QStringLiteral("ids")).toArray())
                ids << jsonAsText(id);
            _onDelete(event.channel(), ids);
        } else if (type == QLatin1String("MessageUpdate")) {
            _onUpdate(event);
        }
        return;
    }
    LastMessagePreview preview;
    preview.authorId = event.author();
    preview.content = event.text(SocketEvent::Field::content);
    const QString &id = event.text(SocketEvent::Field::id);
    preview.time = PreviewTime::ofId(id);
    preview.messageId = id;
    _record(event.channel(), std::move(preview));
}

void LastMessageController::_onUpdate(const SocketEvent &event)
{
    const QString &channelId = event.channel();
    const auto id = chat_events::text(event, "id");
    const QJsonValue content = event.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("content"));
    // A pin or a reaction leaves the text as it was.
    if (channelId.isEmpty() || !id || content.isUndefined() || content.isNull())
        return;
    // A page already on its way may hold the text from before the edit.
    if (fetching_.contains(channelId))
        stale_.insert(channelId);
    const auto it = state().constFind(channelId);
    if (it == state().cend() || it->messageId != *id)
        return;
    LastMessagePreview preview = *it;
    preview.content = jsonAsText(content);
    _record(channelId, std::move(preview));
}

void LastMessageController::_onDelete(const QString &channelId, const QStringList &ids)
{
    if (channelId.isEmpty() || ids.isEmpty())
        return;
    // A page already on its way may still hold a deleted message.
    const bool fetching = fetching_.contains(channelId);
    // Marked before the preview is looked up, because a channel being fetched often has no entry
    // yet and would return below.
    if (fetching)
        stale_.insert(channelId);
    const auto it = state().constFind(channelId);
    if (it == state().cend() || it->messageId.isEmpty() || !ids.contains(it->messageId))
        return;
    // The entry must be gone before ensure is called, since ensure returns at once for a channel
    // that has one. With a fetch in flight none is started here; the stale mark makes that fetch
    // repeat itself.
    QMap<QString, LastMessagePreview> previews = state();
    previews.remove(channelId);
    setState(std::move(previews));
    if (!fetching)
        detach(ensure(channelId), QStringLiteral("[last message]"));
}

QCoro::Task<> LastMessageController::ensure(QString channelId)
{
    if (state().contains(channelId) || fetching_.contains(channelId))
        co_return;
    std::shared_ptr<StoatClient> client = currentClient_();
    if (!client)
        co_return;
    // The controller can be destroyed during the await, so the guarded pointer and the copied
    // generation live in the coroutine's frame. Afterwards self is tested first, as generation_ is
    // a member.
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
    // The mark in fetching_ has to be lifted first, or the repeated ensure would return
    // immediately. If a live message has filled the entry meanwhile, the repeat ends without a
    // request.
    if (stale_.remove(channelId)) {
        detach(ensure(channelId), QStringLiteral("[last message]"));
        co_return;
    }
    // A live message that arrived meanwhile is newer than the page.
    if (page.isEmpty() || state().contains(channelId))
        co_return;
    // The page is taken as newest first. A failed request leaves the page empty and returns above,
    // so a later call can try again.
    const StoatMessage &newest = page.first();
    _record(channelId, LastMessagePreview{newest.author(), newest.content(), newest.sentAt(), newest.id()});
}

} // namespace zuno
