// What the permission editors edit: the offered bits and their labels, the
// three-way state of one bit in an override and the editable form of an
// override, and which roles a user may edit.
#pragma once

#include "app_export.h"
#include "core/models/stoat_permission_override.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_server.h"
#include "core/permissions/permission_bits.h"
#include "state/ready_records.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace zuno {

enum class Tri { inherit, allow, deny };

struct PermissionItem {
    int bit;
    QString label;
    QString hint;
};

struct PermissionGroup {
    QString title;
    QList<PermissionItem> items;
};

// The bits the channel page offers, by kind of channel, in order.
ZUNO_APP_EXPORT const QList<PermissionItem> &textChannelPermissions();
ZUNO_APP_EXPORT const QList<PermissionItem> &voiceChannelPermissions();
// The role page's four groups.
ZUNO_APP_EXPORT const QList<PermissionGroup> &rolePermissionGroups();

class ZUNO_APP_EXPORT OverrideDraft {
public:
    OverrideDraft() = default;
    OverrideDraft(PermissionBits allow, PermissionBits deny) : allow_(allow), deny_(deny) {}
    // A missing override, or a missing side, gives 0.
    static OverrideDraft from(const std::optional<StoatPermissionOverride> &o);

    PermissionBits allow() const { return allow_; }
    PermissionBits deny() const { return deny_; }
    bool isAllow(int bit) const { return (allow_ >> bit) & 1u; }
    bool isDeny(int bit) const { return (deny_ >> bit) & 1u; }
    // The segment shown: allow wins over deny, as the resolver applies them.
    Tri state(int bit) const;
    // Clears the bit on both sides, then sets it on the chosen one.
    void set(int bit, Tri tri);
    // "全部继承", or "允许 a · 拒绝 d", counting only the offered bits.
    QString summary(const QList<PermissionItem> &offered) const;
    StoatPermissionOverride toOverride() const { return StoatPermissionOverride(allow_, deny_); }

    bool operator==(const OverrideDraft &) const = default;

private:
    PermissionBits allow_ = 0;
    PermissionBits deny_ = 0;
};

// The roles `selfId` may edit in `server`, highest first: every role for the
// owner, else those ranked below the user's top role (none without a role).
ZUNO_APP_EXPORT QList<StoatRole> _editableRoles(const StoatServer &server, const std::optional<QString> &selfId,
                                                const MemberMap &members);

// "#RRGGBB..." -> the opaque colour of its six digits; none for anything else.
ZUNO_APP_EXPORT std::optional<QColor> _parseColour(const QString &text);

} // namespace zuno
