/*
 * Builds messages from JSON and derives changed copies of them. fromJson() fills a fresh Data,
 * using parseReactions() for the reactions, and copyWith() starts from the existing Data, leaving
 * the original message untouched.
 */
#include "core/models/stoat_message.h"

#include "core/models/json_read.h"
#include "core/models/ulid.h"

namespace zuno {

StoatMessage StoatMessage::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatMessage");
    Data d;
    d.id = r.text("_id", d.id);
    d.channel = r.text("channel", d.channel);
    d.author = r.text("author", d.author);
    d.content = r.asText("content", d.content);
    d.editedAt = r.optionalAsText("edited");
    d.nonce = r.optionalAsText("nonce");
    d.replies = r.textList("replies");
    d.mentions = r.textList("mentions");
    d.attachments = r.records<StoatAttachment>("attachments");
    d.reactions = parseReactions(r.value("reactions"));
    d.pinned = r.isTrue("pinned");
    // A "system" object without a "type" leaves systemType none, the same as a user message.
    if (const auto system = r.objectIfAny("system"))
        d.systemType = system->optionalAsText("type");
    return StoatMessage(std::move(d));
}

StoatMessage::Reactions StoatMessage::parseReactions(const QJsonValue &value)
{
    Reactions out;
    if (!value.isObject())
        return out;
    const QJsonObject all = value.toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        QStringList users;
        // An entry that is not a list keeps its emoji, with no users.
        if (it.value().isArray()) {
            const QJsonArray list = it.value().toArray();
            users.reserve(list.size());
            for (const QJsonValue &u : list)
                users.append(jsonAsText(u));
        }
        out.insert(it.key(), users);
    }
    return out;
}

StoatMessage StoatMessage::copyWith(const Changes &c) const
{
    Data d = d_;
    if (c.content)
        d.content = *c.content;
    if (c.editedAt)
        d.editedAt = c.editedAt;
    // Tests whether a value was given, not whether it is true, so passing false does reset the
    // flag.
    if (c.failed)
        d.failed = *c.failed;
    if (c.pending)
        d.pending = *c.pending;
    if (c.pinned)
        d.pinned = *c.pinned;
    // Replaces the whole map rather than merging; an empty map clears the reactions, while none
    // keeps them.
    if (c.reactions)
        d.reactions = *c.reactions;
    return StoatMessage(std::move(d));
}

std::optional<QDateTime> StoatMessage::sentAt() const
{
    return ulidToDate(d_.id);
}

} // namespace zuno
