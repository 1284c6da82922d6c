#include "core/models/stoat_user.h"

#include "core/models/json_read.h"

namespace zuno {

StoatUser StoatUser::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatUser");
    Data d;
    d.id = r.text("_id", d.id);
    d.username = r.text("username", d.username);
    if (const auto avatar = r.object("avatar"))
        d.avatarId = avatar->optionalText("_id");
    d.online = r.boolean("online", d.online);
    d.discriminator = r.optionalAsText("discriminator");
    // "status" has no type rule of its own: anything but an object holds neither part.
    if (const auto status = r.objectIfAny("status")) {
        d.statusText = status->optionalAsText("text");
        d.presence = status->optionalAsText("presence");
    }
    d.relationship = r.asText("relationship", d.relationship);
    for (const QJsonValue &item : r.list("relations")) {
        if (!item.isObject())
            continue;
        const JsonReader rel(item.toObject(), "StoatUser", QStringLiteral("relations[]."));
        d.relations.insert(rel.asText("_id", QString()), rel.asText("status", QStringLiteral("None")));
    }
    return StoatUser(std::move(d));
}

StoatUser StoatUser::copyWith(std::optional<QString> presence) const
{
    Data d = d_;
    d.presence = std::move(presence);
    return StoatUser(std::move(d));
}

} // namespace zuno
