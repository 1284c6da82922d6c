// A channel's permission override: bits it grants ("a") and bits it takes away ("d").
#pragma once

#include "core/permissions/permission_bits.h"

#include <QJsonValue>

#include <optional>

namespace zuno {

class StoatPermissionOverride {
public:
    constexpr StoatPermissionOverride() = default;
    constexpr StoatPermissionOverride(PermissionBits allow, PermissionBits deny) : allow_(allow), deny_(deny) {}

    // None unless the value is an object with "a" or "d" readable as a permission
    // value; a missing side is 0. A deny beyond the 64-bit range denies everything.
    static std::optional<StoatPermissionOverride> fromJson(const QJsonValue &value);

    constexpr PermissionBits allow() const { return allow_; }
    constexpr PermissionBits deny() const { return deny_; }

    // (bits AND NOT deny) OR allow: an allowed bit wins over a denied one.
    constexpr PermissionBits applyTo(PermissionBits bits) const { return (bits & ~deny_) | allow_; }

    bool operator==(const StoatPermissionOverride &) const = default;

private:
    PermissionBits allow_ = 0;
    PermissionBits deny_ = 0;
};

} // namespace zuno
