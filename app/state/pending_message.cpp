/*
 * Converts a queue entry to and from its stored JSON. The choice of keys to write is made once, in
 * the ordered field list, and the QJsonObject form is filled from that list, so the two can differ
 * in key order but not in content.
 */
#include "state/pending_message.h"

#include "core/models/json_read.h"

#include <QJsonArray>

namespace zuno {

PendingMessage PendingMessage::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "PendingMessage");
    PendingMessage out;
    out.channelId = r.text("channelId", QString());
    out.content = r.text("content", QString());
    out.nonce = r.text("nonce", QString());
    out.replies = r.textList("replies");
    out.attachmentIds = r.textList("attachmentIds");
    out.userId = r.text("userId", QString());
    out.refused = r.isTrue("refused"); // lenient: a stray value must not drop the whole queue
    return out;
}

QJsonObject PendingMessage::toJson() const
{
    QJsonObject out;
    for (const auto &[key, value] : toJsonFields())
        out.insert(key, value);
    return out;
}

OrderedJsonFields PendingMessage::toJsonFields() const
{
    OrderedJsonFields fields{
        {QStringLiteral("channelId"), channelId},
        {QStringLiteral("content"), content},
        {QStringLiteral("nonce"), nonce},
        {QStringLiteral("replies"), QJsonArray::fromStringList(replies)},
        {QStringLiteral("attachmentIds"), QJsonArray::fromStringList(attachmentIds)},
    };
    // Leaving the key out loses nothing: reading an absent "userId" gives the empty string again,
    // just as an absent "refused" gives false.
    if (!userId.isEmpty())
        fields.append({QStringLiteral("userId"), userId});
    if (refused)
        fields.append({QStringLiteral("refused"), true});
    return fields;
}

} // namespace zuno
