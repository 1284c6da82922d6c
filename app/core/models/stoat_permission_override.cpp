/*
 * Parses the two sides of an override independently, each with its own parser, so an unreadable
 * "d" beside a readable "a" takes nothing away instead of voiding the override.
 */
#include "core/models/stoat_permission_override.h"

#include <QJsonObject>

namespace zuno {

std::optional<StoatPermissionOverride> StoatPermissionOverride::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto allow = parsePermissionBits(o.value(QLatin1String("a")));
    const auto deny = parsePermissionDeny(o.value(QLatin1String("d")));
    if (!allow && !deny)
        return std::nullopt;
    return StoatPermissionOverride(allow.value_or(0), deny.value_or(0));
}

} // namespace zuno
