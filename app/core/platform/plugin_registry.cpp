/*
 * Keeps a map for lookup by name and a separate list for registration order, changed together.
 */
#include "core/platform/plugin_registry.h"

namespace zuno {

void PluginRegistry::addNamed(const QString &name, std::shared_ptr<PlatformPlugin> impl)
{
    // Tested before the map is written, as afterwards the name would look registered already.
    if (!plugins_.count(name))
        order_.append(name);
    plugins_[name] = std::move(impl);
}

std::shared_ptr<PlatformPlugin> PluginRegistry::findNamed(const QString &name) const
{
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second;
}

void PluginRegistry::removeNamed(const QString &name)
{
    plugins_.erase(name);
    order_.removeAll(name);
}

} // namespace zuno
