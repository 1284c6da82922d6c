// One outgoing message waiting in the persisted send queue: a send that failed
// and is sent again, with the same nonce, by PendingMessagesController::flush.
#pragma once

#include "state/ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace zuno {

struct PendingMessage {
    QString channelId;
    QString content;
    QString nonce;
    QStringList replies;       // ids of the messages replied to
    QStringList attachmentIds; // files already uploaded
    // The account that wrote it; only that account sees and sends it. Empty in
    // entries stored before accounts were recorded: those are kept, never sent.
    QString userId;
    // The server refused it for good (no permission, unknown channel, too
    // large): kept for the user to retry or delete, skipped by `flush`.
    bool refused = false;

    // Every list element is taken as text. Throws JsonTypeError when "channelId",
    // "content", "nonce" or "userId" is present but not text, or a list is not a list.
    static PendingMessage fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The stored form's keys in their fixed order ("userId", then "refused",
    // each only when set, so unmarked entries keep the older form).
    OrderedJsonFields toJsonFields() const;

    bool operator==(const PendingMessage &) const = default;
};

} // namespace zuno
