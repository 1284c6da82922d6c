#include "state/chat_events.h"

#include "core/models/json_read.h"

namespace zuno::chat_events {

QString asText(const QJsonObject &event, QLatin1String key)
{
    // Through the object's own entry: no QJsonValue, no hold on the object's data.
    const auto it = event.constFind(key);
    if (it == event.constEnd())
        return QString();
    return it->isString() ? it->toString() : jsonAsText(*it);
}

std::optional<QString> text(const QJsonObject &event, const char *key)
{
    QString out = asText(event, QLatin1String(key));
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> channel(const QJsonObject &event)
{
    if (auto c = text(event, "channel"))
        return c;
    return text(event, "channel_id");
}

std::optional<QString> typingChannel(const QJsonObject &event)
{
    if (auto c = channel(event))
        return c;
    return text(event, "id");
}

} // namespace zuno::chat_events
