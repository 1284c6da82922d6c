// Reading the raw socket events that the chat stores follow. The chat server
// spells some keys differently from event to event ("channel" or "channel_id";
// typing events name the channel "id"), so both spellings are accepted.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno::chat_events {

// Starts reading a new event for all of its consumers: the first consumer of
// the event stream (the patcher) calls it, so the others find the event's
// decoded type and message fields without comparing events. Gives its "type".
QString begin(const QJsonObject &event);
// The event's "type", or empty.
QString type(const QJsonObject &event);
// The text form of a key (jsonAsText of its value): empty when absent or null.
QString asText(const QJsonObject &event, QLatin1String key);
// The text form of a key that is present, not null and not empty.
std::optional<QString> text(const QJsonObject &event, const char *key);
// "channel", else "channel_id".
std::optional<QString> channel(const QJsonObject &event);
// A typing event's channel: "channel", "channel_id", else "id".
std::optional<QString> typingChannel(const QJsonObject &event);

// What every chat store reads of a "Message" event.
struct MessageFields {
    QString channel; // channel(event): never empty
    QString author;  // the text form of "author"; empty when absent
};
// The fields of a "Message" event that names its channel; null for any other
// event. Held for the event being read: valid until another event is read.
const MessageFields *message(const QJsonObject &event);

} // namespace zuno::chat_events
