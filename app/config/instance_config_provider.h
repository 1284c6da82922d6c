// The current service host. Seeded from the build's default host; the program
// entry and sign-in replace it.
#pragma once

#include "config/app_settings.h"
#include "config/instance_config.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

namespace zuno {

inline const Provider<Cell<InstanceConfig>> instanceConfigProvider{
    "instanceConfig", [](ProviderContainer &c) {
        return std::make_unique<Cell<InstanceConfig>>(InstanceConfig::parse(c.settings().defaultHost, c.settings()));
    }};

} // namespace zuno
