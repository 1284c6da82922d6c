#include "state/chat_events.h"

#include "core/models/json_read.h"

namespace zuno::chat_events {

QString type(const QJsonObject &event)
{
    const QJsonValue v = event.value(QLatin1String("type"));
    return v.isString() ? v.toString() : QString();
}

std::optional<QString> text(const QJsonObject &event, const char *key)
{
    const QJsonValue v = event.value(QLatin1String(key));
    if (jsonIsAbsent(v))
        return std::nullopt;
    QString out = jsonAsText(v);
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
