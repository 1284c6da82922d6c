/*
 * Computes permission bits in layers: the space level yields a base set, and the channel level
 * changes it with overrides in a fixed order. An unknown base ends the calculation, so missing
 * defaults are not mistaken for having no permissions.
 */
#include "core/permissions/channel_permission_set.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zuno {

ChannelPermissionSet resolveServerPermissions(const QString &userId, const StoatMember *member,
                                              const StoatServer &server)
{
    // The empty test keeps a missing user id from matching an empty owner and gaining every bit.
    if (!userId.isEmpty() && userId == server.owner())
        return ChannelPermissionSet(permissionBitsAll, true);
    if (!server.defaultPermissions())
        return ChannelPermissionSet::unknown();
    PermissionBits bits = *server.defaultPermissions();
    if (member) {
        for (const QString &roleId : member->roles()) {
            // Role ids the space does not have are skipped, and permissions that cannot be parsed
            // add nothing. Roles can only add bits here: defaults 0b001 and a role with 0b100 give
            // 0b101.
            if (const StoatRole *role = server.roles().find(roleId))
                bits |= parsePermissionBits(role->permissions()).value_or(0);
        }
    }
    return ChannelPermissionSet(bits, true);
}

ChannelPermissionSet resolveChannelPermissions(const StoatChannel &channel, const QString &userId,
                                               const StoatMember *member, const StoatServer &server)
{
    const ChannelPermissionSet base = resolveServerPermissions(userId, member, server);
    if (!base.known())
        return base;
    PermissionBits bits = base.bits();
    // Applied before the role overrides, so those have the later word.
    if (const auto &o = channel.defaultOverride())
        bits = o->applyTo(bits);
    if (member && !channel.roleOverrides().isEmpty()) {
        std::vector<std::pair<qint64, const StoatPermissionOverride *>> ordered;
        for (const QString &roleId : member->roles()) {
            if (const StoatPermissionOverride *o = channel.roleOverrides().find(roleId)) {
                // An override whose role is missing from the space still applies, with rank 0.
                // Ranks 1, 5 and 3 are applied as 5, 3, 1.
                const StoatRole *role = server.roles().find(roleId);
                ordered.emplace_back(role ? role->rank() : 0, o);
            }
        }
        // Highest rank number first, so the highest role (smallest rank) applies last;
        // equal ranks keep the member's order.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &entry : ordered)
            bits = entry.second->applyTo(bits);
    }
    return ChannelPermissionSet(bits, true);
}

std::optional<qint64> topRoleRank(const StoatServer &server, const StoatMember *member)
{
    if (!member)
        return std::nullopt;
    std::optional<qint64> top;
    for (const QString &roleId : member->roles()) {
        if (const StoatRole *role = server.roles().find(roleId)) {
            // Ranks 4, 2 and 7 give 2. The empty optional keeps "no role" apart from a real rank
            // of 0.
            if (!top || role->rank() < *top)
                top = role->rank();
        }
    }
    return top;
}

} // namespace zuno
