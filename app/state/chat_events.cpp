#include "state/chat_events.h"

#include "core/models/json_read.h"

namespace zuno::chat_events {

namespace {

QString decodeType(const QJsonObject &event)
{
    const QJsonValue v = event.value(QLatin1String("type"));
    return v.isString() ? v.toString() : QString();
}

// Every consumer of the event stream is handed the same event object in turn,
// and each reads its type and, for a message, its channel and author: decode
// them once per event. Keyed by the event itself (equal events decode equally;
// the same object compares equal at the cost of a pointer test).
struct Decoded {
    QJsonObject event;
    QString type;
    bool messageRead = false;
    std::optional<MessageFields> message;
};

Decoded &decoded(const QJsonObject &event)
{
    thread_local Decoded last;
    if (!(last.event == event)) {
        last.event = event;
        last.type = decodeType(event);
        last.messageRead = false;
        last.message.reset();
    }
    return last;
}

} // namespace

QString type(const QJsonObject &event)
{
    return decoded(event).type;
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

std::optional<MessageFields> message(const QJsonObject &event)
{
    Decoded &d = decoded(event);
    if (!d.messageRead) {
        d.messageRead = true;
        if (d.type == QLatin1String("Message"))
            if (auto c = channel(event))
                d.message = MessageFields{std::move(*c), jsonAsText(event.value(QLatin1String("author")))};
    }
    return d.message;
}

} // namespace zuno::chat_events
