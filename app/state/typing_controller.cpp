#include "state/typing_controller.h"

#include "state/chat_events.h"
#include "state/signed_in_account.h"

namespace zuno {

TypingController::TypingController(EventSignal<QJsonObject> &events, Cell<AuthState> &auth, Clock &clock)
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
    subs_ += events.subscribe([this](const QJsonObject &event) { _onEvent(event); });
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

void TypingController::_onEvent(const QJsonObject &event)
{
    const QString type = chat_events::type(event);
    const bool start = type == QLatin1String("ChannelStartTyping");
    const bool stop = type == QLatin1String("ChannelStopTyping");
    const bool message = type == QLatin1String("Message");
    if (!start && !stop && !message)
        return;
    const std::optional<QString> channel = message ? chat_events::channel(event) : chat_events::typingChannel(event);
    const std::optional<QString> user = chat_events::text(event, message ? "author" : "user");
    if (!channel || !user)
        return;

    OrderedMap<QString, QDateTime> users = state().value(*channel);
    if (start) {
        users.insert(*user, clock_.now().addMSecs(std::chrono::milliseconds(kTypingLifetime).count()));
    } else if (!users.remove(*user)) {
        return; // nothing stored for that user: no change
    }
    auto typing = state();
    typing.insert(*channel, users);
    setState(typing);
}

} // namespace zuno
