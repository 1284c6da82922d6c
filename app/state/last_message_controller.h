// A preview of each channel's last message: kept from the socket's "Message"
// events, or fetched once for a channel that has none. Starts empty when
// another account signs in.
#pragma once

#include "state/session_providers.h"
#include "state/auth_controller.h"
#include "state/cell.h"
#include "state/provider_container.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zuno {

struct LastMessagePreview {
    QString authorId;              // empty when the message has none
    QString content;               // empty when none
    std::optional<QDateTime> time; // from the message id; none when it does not decode
    bool operator==(const LastMessagePreview &) const = default;
};

class LastMessageController : public StateController<QMap<QString, LastMessagePreview>> {
public:
    LastMessageController(EventSignal<QJsonObject> &events, Cell<AuthState> &auth,
                          std::function<std::shared_ptr<StoatClient>()> currentClient);

    // Fetches the newest message of a channel without a preview. An empty
    // channel records nothing (the next call asks again); errors leave no trace.
    QCoro::Task<> ensure(QString channelId);

private:
    void _onEvent(const QJsonObject &event);
    void _record(const QString &channelId, LastMessagePreview preview);

    std::function<std::shared_ptr<StoatClient>()> currentClient_;
    std::optional<QString> account_;
    quint64 generation_ = 0; // moves on with each account switch
    QSet<QString> fetching_;
    SubscriptionBag subs_;
};

std::unique_ptr<LastMessageController> makeLastMessageController(ProviderContainer &c);

inline const Provider<LastMessageController> lastMessageProvider{"lastMessageProvider", &makeLastMessageController};

} // namespace zuno
