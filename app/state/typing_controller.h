// Who is typing in each channel, from the socket's typing events. An entry
// expires 6 seconds after its last start; expired entries stay stored until a
// stop or a message of that user and are only filtered out when read.
#pragma once

#include "core/platform/clock.h"
#include "core/util/ordered_map.h"
#include "core/ws/socket_event.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <chrono>

namespace zuno {

// Channel id -> (user id -> expiry), users in the order they started typing.
using TypingMap = QMap<QString, OrderedMap<QString, QDateTime>>;

class TypingController : public StateController<TypingMap> {
public:
    static constexpr std::chrono::seconds kTypingLifetime{6};

    TypingController(EventSignal<SocketEvent> &events, Cell<AuthState> &auth, Clock &clock);

    // The channel's users whose expiry lies after now, in the order they started.
    QStringList activeTypers(const QString &channelId) const;

private:
    void _onEvent(const SocketEvent &event);

    Clock &clock_;
    std::optional<QString> account_;
    SubscriptionBag subs_;
};

std::unique_ptr<TypingController> makeTypingController(ProviderContainer &c);

inline const Provider<TypingController> typingProvider{"typingProvider", &makeTypingController};

} // namespace zuno
