#include "core/models/stoat_user.h"

#include "core/models/json_read.h"

namespace zuno {

namespace {

// Presence and relationship take a handful of values, held by tens of thousands
// of users: a known value shares one static copy instead of a copy per user.
QString shared(QString value, std::initializer_list<QStringView> known)
{
    for (const QStringView k : known)
        if (value == k)
            return QString::fromRawData(reinterpret_cast<const QChar *>(k.utf16()), k.size()); // literals: static
    return value;
}

std::optional<QString> sharedPresence(std::optional<QString> value)
{
    if (!value)
        return value;
    return shared(std::move(*value), {u"Online", u"Idle", u"Focus", u"Busy", u"Invisible"});
}

QString sharedRelationship(QString value)
{
    return shared(std::move(value),
                  {u"None", u"User", u"Friend", u"Outgoing", u"Incoming", u"Blocked", u"BlockedOther"});
}

} // namespace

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
        d.presence = sharedPresence(status->optionalAsText("presence"));
    }
    d.relationship = sharedRelationship(r.asText("relationship", d.relationship));
    for (const QJsonValue &item : r.list("relations")) {
        if (!item.isObject())
            continue;
        const JsonReader rel(item.toObject(), "StoatUser", QStringLiteral("relations[]."));
        d.relations.insert(rel.asText("_id", QString()), sharedRelationship(rel.asText("status", QStringLiteral("None"))));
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
