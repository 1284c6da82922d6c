#include "state/chat_events.h"

#include "core/models/json_read.h"

namespace zuno::chat_events {

namespace {

// Reading through the object's own entry spares a QJsonValue and its hold on
// the object's data, a fair part of each read on the event stream's hot path.
QString decodeType(const QJsonObject &event)
{
    const auto it = event.constFind(QLatin1String("type"));
    return it != event.constEnd() && it->isString() ? it->toString() : QString();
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

Decoded &last()
{
    thread_local Decoded last;
    return last;
}

Decoded &restart(const QJsonObject &event)
{
    Decoded &d = last();
    d.event = event;
    d.type = decodeType(event);
    d.messageRead = false;
    d.message.reset();
    return d;
}

Decoded &decoded(const QJsonObject &event)
{
    Decoded &d = last();
    return d.event == event ? d : restart(event);
}

} // namespace

QString begin(const QJsonObject &event)
{
    return restart(event).type;
}

QString type(const QJsonObject &event)
{
    return decoded(event).type;
}

QString asText(const QJsonObject &event, QLatin1String key)
{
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

const MessageFields *message(const QJsonObject &event)
{
    Decoded &d = decoded(event);
    if (!d.messageRead) {
        d.messageRead = true;
        if (d.type == QLatin1String("Message"))
            if (auto c = channel(event))
                d.message = MessageFields{std::move(*c), asText(event, QLatin1String("author"))};
    }
    return d.message ? &*d.message : nullptr;
}

} // namespace zuno::chat_events
