#include "state/typing_controller.h"

#include "state/chat_events.h"
#include "state/ready_sync.h"
#include "state/signed_in_account.h"

namespace zuno {

std::unique_ptr<TypingController> makeTypingController(ProviderContainer &c)
{
    // The patcher subscribes to the events first, so it sees each one before us.
    c.get(readySyncProvider);
    return std::make_unique<TypingController>(c.get(lastEventProvider), c.get(authProvider).stateCell(), c.clock());
}

TypingController::TypingController(EventSignal<SocketEvent> &events, Cell<AuthState> &auth, Clock &clock)
    : clock_(clock), account_(signedInAccountId(auth.peek()))
{
    subs_ += auth.watch([this](const AuthState &a) {
        const std::optional<QString> account = signedInAccountId(a);
        if (!account || account == account_)
            return;
        const bool switched = account_.has_value();
        account_ = account;
        if (switched)
            setState({});
    });
    subs_ += events.subscribe([this](const SocketEvent &event) { _onEvent(event); });
}

QStringList TypingController::activeTypers(const QString &channelId) const
{
    QStringList out;
    const auto &typing = state();
    const auto it = typing.constFind(channelId);
    if (it == typing.cend())
        return out;
    const QDateTime now = clock_.now();
    for (const auto &[user, expiry] : *it)
        if (expiry > now)
            out.append(user);
    return out;
}

void TypingController::_onEvent(const SocketEvent &event)
{
    const QString &type = event.type();
    const bool start = type == QLatin1String("ChannelStartTyping");
    const bool stop = type == QLatin1String("ChannelStopTyping");
    const bool message = type == QLatin1String("Message");
    if (!start && !stop && !message)
        return;
    const TypingMap &typing = stateCell().peek();
    // A stop or a message only removes: with nobody stored there is nothing to read.
    if (!start && typing.isEmpty())
        return;
    std::optional<QString> channel;
    std::optional<QString> user;
    if (message) {
        if (!event.isMessage())
            return;
        channel = event.channel();
        if (!event.author().isEmpty())
            user = event.author();
    } else {
        channel = chat_events::typingChannel(event);
    }
    if (!channel)
        return;
    const auto current = typing.constFind(*channel);
    if (!start && (current == typing.cend() || current->isEmpty()))
        return;
    if (!message)
        user = chat_events::text(event, "user");
    if (!user)
        return;

    if (start) {
        const QDateTime expiry = clock_.now().addMSecs(std::chrono::milliseconds(kTypingLifetime).count());
        // The same expiry again changes nothing: nobody hears of it.
        if (current != typing.cend())
            if (const QDateTime *held = current->find(*user); held && *held == expiry)
                return;
        stateCell().mutate([&](TypingMap &map) {
            map[*channel].insert(*user, expiry);
            return true;
        });
        return;
    }
    if (!current->contains(*user))
        return; // nothing stored for that user: no change
    // In place: the maps are copied only while somebody else holds the old ones.
    stateCell().mutate([&](TypingMap &map) { return map[*channel].remove(*user); });
}

} // namespace zuno
