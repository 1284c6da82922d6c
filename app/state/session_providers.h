// The cells of the session that everything else reads: the REST client and the
// event client of the chosen host, the socket's connection state and the stream
// of socket events. The session itself is `authProvider` (auth_controller.h).
//
// The two clients are derived from `instanceConfigProvider`: a new host builds new
// clients, an equal one keeps them (a Cell notifies only on a real change). Hold
// the shared_ptr while a call runs: a host change drops the cell's reference.
#pragma once

#include "core/api/stoat_client.h"
#include "core/ws/event_client.h"
#include "core/base/cell.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"

#include "core/ws/socket_event.h"

#include <QJsonObject>

#include <memory>

namespace zuno {

using StoatClientCell = Derived<std::shared_ptr<StoatClient>>;
using EventClientCell = Derived<std::shared_ptr<EventClient>>;

// A REST client for the host, without a session token. Its onUnauthorized hook
// starts AuthController::handleSessionExpired without waiting for it.
std::shared_ptr<StoatClient> makeStoatClient(ProviderContainer &c, const InstanceConfig &config);
std::shared_ptr<EventClient> makeEventClient(ProviderContainer &c, const InstanceConfig &config);

inline const Provider<StoatClientCell> stoatClientProvider{
    "stoatClientProvider", [](ProviderContainer &c) {
        auto &config = c.get(instanceConfigProvider);
        return std::make_unique<StoatClientCell>([&c, &config] { return makeStoatClient(c, config.get()); });
    }};

inline const Provider<EventClientCell> eventClientProvider{
    "eventClientProvider", [](ProviderContainer &c) {
        auto &config = c.get(instanceConfigProvider);
        return std::make_unique<EventClientCell>([&c, &config] { return makeEventClient(c, config.get()); });
    }};

// The event socket's state as the session controller sees it; the connection bar shows it.
inline const Provider<Cell<WsStatus>> connectionStateProvider{
    "connectionStateProvider",
    [](ProviderContainer &) { return std::make_unique<Cell<WsStatus>>(WsStatus::disconnected); }};

// Every socket event from the first "Ready" of a connection on (that "Ready" itself
// excluded), once, synchronously and in order, equal ones included. The ready
// patcher subscribes first, so it sees each event before the other consumers.
inline const Provider<EventSignal<SocketEvent>> lastEventProvider{
    "lastEventProvider", [](ProviderContainer &) { return std::make_unique<EventSignal<SocketEvent>>(); }};

} // namespace zuno
