/*
 * Turns absent, null and empty values alike into none, so typingChannel can try its keys in order
 * and an empty "channel" still lets "channel_id" answer.
 */
#include "state/chat_events.h"

#include "core/models/json_read.h"

namespace zuno::chat_events {

std::optional<QString> text(const QJsonObject &event, const char *key)
{
    QString out = jsonFieldAsText(event, QLatin1String(key));
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> typingChannel(const QJsonObject &event)
{
    for (const char *key : {"channel", "channel_id", "id"})
        if (auto c = text(event, key))
            return c;
    return std::nullopt;
}

} // namespace zuno::chat_events
