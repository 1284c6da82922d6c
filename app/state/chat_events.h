// Reading fields of the raw socket events and records that the chat stores
// follow. The chat server spells some keys differently from event to event
// ("channel" or "channel_id"; typing events name the channel "id"), so both
// spellings are accepted. The fields every store reads of each event (its
// type, channel, author) come ready with the SocketEvent itself.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno::chat_events {

// The text form of a key that is present, not null and not empty.
std::optional<QString> text(const QJsonObject &event, const char *key);
// A typing event's channel: "channel", "channel_id", else "id".
std::optional<QString> typingChannel(const QJsonObject &event);

} // namespace zuno::chat_events
