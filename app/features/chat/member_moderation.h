// Moderating one member of a space: who may act on whom, the sheet of allowed
// actions, and the nickname, role, timeout and kick/ban steps. Every call is
// followed by a fresh ready snapshot; nothing is patched locally.
#pragma once

#include "app_export.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/permissions/channel_permission_set.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace zuno {

class ProviderContainer;
struct ColorScheme;

// The user outranks the member: owns the space, or holds a top rank that the
// member lacks or that is strictly smaller (higher) than the member's.
ZUNO_APP_EXPORT bool memberOutranks(const StoatServer &server, const QString &selfId,
                                    const std::optional<StoatMember> &self,
                                    const std::optional<StoatMember> &member);

// Which entries the moderation sheet offers.
struct MemberManageRights {
    bool nickname = false;
    bool roles = false; // the space also needs a role for the entry to show
    bool timeout = false;
    bool kick = false;
    bool ban = false;
    bool any() const { return nickname || roles || timeout || kick || ban; }
    bool operator==(const MemberManageRights &) const = default;
};

ZUNO_APP_EXPORT MemberManageRights memberManageRights(const StoatServer &server, const QString &selfId,
                                                      const ChannelPermissionSet &perms, bool outranks);

// Whether a long press on the member's tile opens the moderation sheet.
ZUNO_APP_EXPORT bool canOpenMemberManage(const StoatServer &server, const QString &selfId,
                                         const ChannelPermissionSet &perms,
                                         const std::optional<StoatMember> &self, const QString &memberId,
                                         const std::optional<StoatMember> &member);

// A role's dot: "#" and six hex digits, opaque; "#" and six other characters:
// black; anything shorter or without "#": the muted text colour at 40 %.
ZUNO_APP_EXPORT QColor roleDotColor(const std::optional<QString> &colour, const ColorScheme &scheme);

// "MM-dd HH:mm" in local time.
ZUNO_APP_EXPORT QString formatTimeout(const QDateTime &time);

// The moderation sheet of `user` in `server`, reading the cells once. `context`
// (the drawer) shows the outcome while it lives.
ZUNO_APP_EXPORT QCoro::Task<> showMemberManageSheet(QWidget *context, ProviderContainer &container,
                                                    StoatServer server, StoatUser user);

using MemberAction = std::function<QCoro::Task<>()>;
using MemberRun = std::function<QCoro::Task<>(MemberAction, QString)>;

ZUNO_APP_EXPORT QCoro::Task<> showNicknameDialog(QWidget *context, ProviderContainer &container,
                                                 StoatServer server, StoatUser user,
                                                 std::optional<QString> current, MemberRun run);
ZUNO_APP_EXPORT QCoro::Task<> showRoleAssignSheet(QWidget *context, ProviderContainer &container,
                                                  StoatServer server, StoatUser user);
// The end time chosen (computed when the picker opened), or none when dismissed.
ZUNO_APP_EXPORT QCoro::Task<std::optional<QDateTime>> showTimeoutPicker(QWidget *context,
                                                                        ProviderContainer &container,
                                                                        QString name);
ZUNO_APP_EXPORT QCoro::Task<bool> confirmMemberAction(QWidget *context, QString question, QString confirmLabel,
                                                      QString title);

} // namespace zuno
