// Build settings of the mini-app centre; tests override the provider before
// its first use (a free port, the fake business host).
#pragma once

#include "core/base/provider_container.h"

#include <QString>

#include <memory>

namespace zuno {

struct MiniappSettings {
    // The business service ("https://…/api"); it never gets the session token.
    QString businessApiBase;
    // Loopback port of the local asset server; the web view's origin carries it.
    quint16 port = 8137;

    static MiniappSettings defaults();
};

inline const Provider<MiniappSettings> miniappSettingsProvider{
    "miniappSettingsProvider",
    [](ProviderContainer &) { return std::make_unique<MiniappSettings>(MiniappSettings::defaults()); },
};

} // namespace zuno
