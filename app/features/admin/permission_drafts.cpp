/*
 * Holds the permission tables offered for editing and the rules for changing an override. A table
 * entry's bit is a position, which the draft turns into a mask over an allow and a deny set. The
 * role filter and the colour parser stand apart and work only on their arguments.
 */
#include "features/admin/permission_drafts.h"

#include "core/permissions/channel_permission_set.h"

#include <algorithm>

namespace zuno {

namespace {
PermissionItem item(int bit, const char *label, const char *hint = "")
{
    return {bit, QString::fromUtf8(label), QString::fromUtf8(hint)};
}
} // namespace

const QList<PermissionItem> &textChannelPermissions()
{
    // Built on the first call and shared by reference afterwards. The numbers are the bit
    // positions that a draft sets, so changing one changes which permission is edited.
    static const QList<PermissionItem> items{item(20, "查看频道"), item(21, "查看历史消息"), item(22, "发送消息"),
                                             item(23, "管理消息"), item(27, "上传文件"),     item(29, "添加回应"),
                                             item(25, "邀请成员"), item(0, "管理频道")};
    return items;
}

const QList<PermissionItem> &voiceChannelPermissions()
{
    static const QList<PermissionItem> items{item(20, "查看频道"), item(30, "连接语音"), item(31, "语音发言"),
                                             item(32, "视频"),     item(33, "静音他人"), item(0, "管理频道")};
    return items;
}

const QList<PermissionGroup> &rolePermissionGroups()
{
    static const QList<PermissionGroup> groups{
        {QStringLiteral("常规"),
         {item(20, "查看频道", "关闭后该角色看不到任何频道"), item(21, "查看历史消息"), item(22, "发送消息"),
          item(0, "管理频道", "创建、修改、删除频道与分组"), item(1, "管理服务器", "修改空间名称、图标、横幅等"),
          item(3, "管理角色", "创建、修改、删除角色"), item(2, "管理权限", "修改其他角色与频道权限")}},
        {QStringLiteral("成员"),
         {item(6, "踢出成员"), item(7, "封禁成员"), item(8, "禁言成员"), item(9, "分配角色"), item(10, "修改自己昵称"),
          item(11, "管理成员昵称")}},
        {QStringLiteral("消息与互动"),
         {item(23, "管理消息", "删除他人消息、置顶"), item(24, "管理 Webhook"), item(25, "邀请成员"),
          item(26, "发送嵌入内容"), item(27, "上传文件"), item(29, "添加回应"), item(37, "@全体成员"),
          item(39, "绕过慢速模式"), item(41, "使用外部表情")}},
        {QStringLiteral("语音"),
         {item(30, "连接语音频道"), item(31, "语音发言"), item(32, "视频"), item(33, "静音他人"), item(34, "耳聋他人"),
          item(36, "监听")}},
    };
    return groups;
}

OverrideDraft OverrideDraft::from(const std::optional<StoatPermissionOverride> &o)
{
    return o ? OverrideDraft(o->allow(), o->deny()) : OverrideDraft();
}

Tri OverrideDraft::state(int bit) const
{
    // Allow is tested first and would win if a loaded override had the bit in both sets.
    if (isAllow(bit))
        return Tri::allow;
    if (isDeny(bit))
        return Tri::deny;
    return Tri::inherit;
}

void OverrideDraft::set(int bit, Tri tri)
{
    // Both sets are cleared first, so a bit never ends up in both, and inherit needs no further
    // step. The shift is done in PermissionBits because positions such as 41 do not fit a 32-bit
    // int.
    const PermissionBits mask = PermissionBits(1) << bit;
    allow_ &= ~mask;
    deny_ &= ~mask;
    if (tri == Tri::allow)
        allow_ |= mask;
    else if (tri == Tri::deny)
        deny_ |= mask;
}

QString OverrideDraft::summary(const QList<PermissionItem> &offered) const
{
    int allowed = 0, denied = 0;
    // Only offered items count, so a draft whose set bits all lie outside the list still reads as
    // fully inherited.
    for (const PermissionItem &i : offered) {
        allowed += isAllow(i.bit) ? 1 : 0;
        denied += isDeny(i.bit) ? 1 : 0;
    }
    if (allowed == 0 && denied == 0)
        return QStringLiteral("全部继承");
    return QStringLiteral("允许 %1 · 拒绝 %2").arg(allowed).arg(denied);
}

QList<StoatRole> _editableRoles(const StoatServer &server, const std::optional<QString> &selfId,
                                const MemberMap &members)
{
    QList<StoatRole> out;
    const bool owner = selfId && server.owner() == *selfId;
    std::optional<qint64> top;
    if (!owner && selfId)
        top = topRoleRank(server, members.find(memberKey(server.id(), *selfId)));
    // A lower rank number stands higher. With a top rank of 2, roles of rank 3 and 5 are editable
    // but another of rank 2 is not. Without a user or a top rank the list stays empty, unless the
    // user is the owner.
    for (const auto &[id, role] : server.roles())
        if (owner || (top && role.rank() > *top))
            out.append(role);
    // The stable sort keeps roles of equal rank in the order the server's map gave them.
    std::stable_sort(out.begin(), out.end(), [](const StoatRole &a, const StoatRole &b) { return a.rank() < b.rank(); });
    return out;
}

std::optional<QColor> _parseColour(const QString &text)
{
    if (text.size() < 7 || !text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    // Only the six digits after "#" are used, and further text is ignored: "#3366ffcc" gives the
    // same colour as "#3366ff".
    const QString hex = text.mid(1, 6);
    // The ASCII test must come first, as isxdigit is undefined for values beyond an unsigned char.
    if (!std::all_of(hex.begin(), hex.end(), [](QChar c) { return c.unicode() < 128 && isxdigit(c.unicode()); }))
        return std::nullopt;
    return QColor::fromRgb(QRgb(0xFF000000u | hex.toUInt(nullptr, 16)));
}

} // namespace zuno
