// The ready snapshot and the selection cells beside it.
//
// `readyProvider` holds the server's last "Ready" (from the socket or the per-user
// cache file), replaced whole by every writer; none while signed out. The session
// controller writes it; the patcher that keeps it current from events reads
// `lastEventProvider` (session_providers.h).
#pragma once

#include "core/ws/ready_data.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QString>

#include <optional>

namespace zuno {

using ReadyCell = Cell<std::optional<ReadyData>>;

inline const Provider<ReadyCell> readyProvider{
    "readyProvider", [](ProviderContainer &) { return std::make_unique<ReadyCell>(std::nullopt); }};

// The space and the channel the home screens show; none at start.
inline const Provider<Cell<std::optional<QString>>> selectedServerIdProvider{
    "selectedServerIdProvider",
    [](ProviderContainer &) { return std::make_unique<Cell<std::optional<QString>>>(std::nullopt); }};

inline const Provider<Cell<std::optional<QString>>> selectedChannelIdProvider{
    "selectedChannelIdProvider",
    [](ProviderContainer &) { return std::make_unique<Cell<std::optional<QString>>>(std::nullopt); }};

} // namespace zuno
