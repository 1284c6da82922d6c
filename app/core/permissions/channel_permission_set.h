// The signed-in user's resolved permissions in one space or channel, and how
// they are resolved from the space's defaults, the member's roles and the
// channel's overrides.
#pragma once

#include "core/models/stoat_channel.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_server.h"
#include "core/permissions/permission_bits.h"

#include <optional>

namespace zuno {

class ChannelPermissionSet {
public:
    constexpr ChannelPermissionSet() = default;
    constexpr ChannelPermissionSet(PermissionBits bits, bool known) : bits_(bits), known_(known) {}

    // Bits 0 and not known: every query answers false.
    static constexpr ChannelPermissionSet unknown() { return ChannelPermissionSet(0, false); }

    constexpr PermissionBits bits() const { return bits_; }
    constexpr bool known() const { return known_; }

    constexpr bool allows(int bit) const
    {
        return known_ && bit >= 0 && bit < 64 && ((bits_ >> bit) & 1u) != 0;
    }
    constexpr bool allows(Permission p) const { return allows(static_cast<int>(p)); }

    constexpr bool canManageChannel() const { return allows(Permission::ManageChannel); }
    constexpr bool canManageServer() const { return allows(Permission::ManageServer); }
    // Managing roles or managing the permissions of roles and channels.
    constexpr bool canManageRoles() const
    {
        return allows(Permission::ManageRole) || allows(Permission::ManagePermissions);
    }
    constexpr bool canKickMembers() const { return allows(Permission::KickMembers); }
    constexpr bool canBanMembers() const { return allows(Permission::BanMembers); }
    constexpr bool canTimeoutMembers() const { return allows(Permission::TimeoutMembers); }
    constexpr bool canAssignRoles() const { return allows(Permission::AssignRoles); }
    constexpr bool canManageNicknames() const { return allows(Permission::ManageNicknames); }
    constexpr bool canViewChannel() const { return allows(Permission::ViewChannel); }
    constexpr bool canSendMessage() const { return allows(Permission::SendMessage); }
    constexpr bool canManageMessages() const { return allows(Permission::ManageMessages); }
    constexpr bool canConnectVoice() const { return allows(Permission::Connect); }
    constexpr bool canSpeak() const { return allows(Permission::Speak); }
    constexpr bool canMuteMembers() const { return allows(Permission::MuteMembers); }
    constexpr bool canDeafenMembers() const { return allows(Permission::DeafenMembers); }
    constexpr bool canViewAuditLogs() const { return allows(Permission::ViewAuditLog); }

    bool operator==(const ChannelPermissionSet &) const = default;

private:
    PermissionBits bits_ = 0;
    bool known_ = false;
};

// The owner holds every bit; otherwise the space's default permissions OR the
// permissions of each of the member's roles the space has. Unknown when the
// space's defaults are not known. member may be null.
ChannelPermissionSet resolveServerPermissions(const QString &userId, const StoatMember *member,
                                              const StoatServer &server);

// The space's permissions, then the channel's default override, then the
// overrides of the member's roles from the lowest role to the highest (the
// highest role decides). The owner's set passes through the overrides too.
ChannelPermissionSet resolveChannelPermissions(const StoatChannel &channel, const QString &userId,
                                               const StoatMember *member, const StoatServer &server);

// The smallest rank among the member's roles that the space has (the member's
// highest role); none without a member or without such a role.
std::optional<qint64> topRoleRank(const StoatServer &server, const StoatMember *member);

// Forms for callers that hold the member as an optional.
inline ChannelPermissionSet resolveServerPermissions(const QString &userId, const std::optional<StoatMember> &member,
                                                     const StoatServer &server)
{
    return resolveServerPermissions(userId, member ? &*member : nullptr, server);
}
inline ChannelPermissionSet resolveChannelPermissions(const StoatChannel &channel, const QString &userId,
                                                      const std::optional<StoatMember> &member,
                                                      const StoatServer &server)
{
    return resolveChannelPermissions(channel, userId, member ? &*member : nullptr, server);
}
inline std::optional<qint64> topRoleRank(const StoatServer &server, const std::optional<StoatMember> &member)
{
    return topRoleRank(server, member ? &*member : nullptr);
}

} // namespace zuno
