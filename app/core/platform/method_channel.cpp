/*
 * Finds channels by name and reads their replies as text.
 */
#include "core/platform/method_channel.h"

namespace zuno {

std::shared_ptr<MethodChannel> requireMethodChannel(const PluginRegistry &plugins, const QString &name)
{
    // The cast also gives null for a plug-in of another type, which then throws as well.
    auto channel = std::dynamic_pointer_cast<MethodChannel>(plugins.findNamed(name));
    if (!channel)
        throw PluginUnavailable(name);
    return channel;
}

std::optional<QString> channelReplyText(const QVariant &reply)
{
    // Nothing is converted: a reply holding the number 5 gives none.
    if (!reply.isValid() || reply.isNull() || reply.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return reply.toString();
}

} // namespace zuno
