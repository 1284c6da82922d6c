// Permission values of the chat server: bit n stands for permission n. Every bit
// the server uses fits in 64; all bits the client names are below 53.
#pragma once

#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace zuno {

using PermissionBits = quint64; // quint64 rather than uint64_t: one type for Qt's variants and tests

// Bits 0 to 52: what a space's owner holds.
inline constexpr PermissionBits permissionBitsAll = (PermissionBits(1) << 53) - 1;

// The bits the client names (queries of ChannelPermissionSet and the permission editors).
enum class Permission : int {
    ManageChannel = 0,
    ManageServer = 1,
    ManagePermissions = 2,
    ManageRole = 3,
    KickMembers = 6,
    BanMembers = 7,
    TimeoutMembers = 8,
    AssignRoles = 9,
    ChangeNickname = 10,
    ManageNicknames = 11,
    ViewChannel = 20,
    ReadMessageHistory = 21,
    SendMessage = 22,
    ManageMessages = 23,
    ManageWebhooks = 24,
    InviteOthers = 25,
    SendEmbeds = 26,
    UploadFiles = 27,
    React = 29,
    Connect = 30,
    Speak = 31,
    Video = 32,
    MuteMembers = 33,
    DeafenMembers = 34,
    Listen = 36,
    MentionEveryone = 37,
    BypassSlowmode = 39,
    ViewAuditLog = 40,
    UseExternalEmoji = 41,
};

constexpr PermissionBits permissionMask(Permission p)
{
    return PermissionBits(1) << static_cast<int>(p);
}

// Reads a permission value as the server sends it; none when there is none.
// - null or missing: none
// - a JSON number: truncated towards zero
// - anything else by its text: blanks around it, an optional sign, decimal digits
//   or "0x" and hexadecimal digits; anything else (and the empty text) is none
// A value outside the signed 64-bit range (or NaN, infinity) is none: clamping it
// would set or clear every lower bit. Negative values keep their two's-complement bits.
std::optional<PermissionBits> parsePermissionBits(const QJsonValue &value);
std::optional<PermissionBits> parsePermissionBits(const QString &text);

// A deny value: as parsePermissionBits, but an integer outside the signed 64-bit
// range denies every bit. Reading it as none would deny nothing, which fails open.
std::optional<PermissionBits> parsePermissionDeny(const QJsonValue &value);

// The decimal text written to the server; parsePermissionBits reads it back to
// the same bits (a value with bit 63 set is written negative, as it was read).
QString formatPermissionBits(PermissionBits bits);

} // namespace zuno
