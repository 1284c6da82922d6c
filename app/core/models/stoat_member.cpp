/*
 * Builds a membership from JSON and answers whether its timeout still runs at a time the caller
 * supplies.
 */
#include "core/models/stoat_member.h"

#include "core/models/json_read.h"

namespace zuno {

StoatMember StoatMember::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatMember");
    Data d;
    // When "_id" is not an object, server and user both stay empty and no error is raised.
    if (const auto id = r.objectIfAny("_id")) {
        d.server = id->asText("server", d.server);
        d.user = id->asText("user", d.user);
    }
    d.nickname = r.optionalAsText("nickname");
    d.roles = r.textList("roles");
    if (const auto timeout = r.optionalAsText("timeout"))
        d.timeout = parseIsoDateTimeUtc(*timeout);
    d.canPublish = r.boolean("can_publish", d.canPublish);
    d.canReceive = r.boolean("can_receive", d.canReceive);
    return StoatMember(std::move(d));
}

bool StoatMember::isTimedOut(const QDateTime &now) const
{
    // The comparison is strict, so a timeout equal to now has already ended.
    return d_.timeout && *d_.timeout > now;
}

} // namespace zuno
