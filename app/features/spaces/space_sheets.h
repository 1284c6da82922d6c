// Space management from the home: the channel menu and notification sheets,
// channel and category dialogs, the phone space menu and its sheets, the role
// sheet, invites and the ban list. Each is a function of the widget that asks
// (its window shows the sheet; messages show only while it exists), the
// container and the space as the caller holds it. Writes of spaces, channels,
// categories and roles end in AuthController::refreshReady; nothing is patched
// locally.
#pragma once

#include "app_export.h"
#include "core/models/stoat_category.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_server.h"
#include "core/widgets/ios_context_menu.h"

#include <QPoint>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace zuno {

class FormDialog;
class ProviderContainer;

// What the phone space menu offers, computed once when it opens.
struct ServerMenuGrants {
    bool owner = false;
    bool roles = false;
    bool bans = false;
    bool auditLog = false;
    bool operator==(const ServerMenuGrants &) const = default;
};

struct ZUNO_APP_EXPORT SpaceSheets {
    using CategoryTransform = std::function<QList<StoatCategory>(QList<StoatCategory>)>;

    // ---- channels and categories (the phone channel panel) --------------------------
    static QList<IosContextAction> channelManageActions(QWidget *context, ProviderContainer &c,
                                                        const StoatServer &space, const StoatChannel &channel);
    static void showChannelManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                       const StoatChannel &channel, QPoint globalPos);
    static void showChannelNotifySheet(QWidget *context, ProviderContainer &c, const StoatChannel &channel);
    // Any channel's notification sheet: of a space or a conversation.
    static void showNotifySheet(QWidget *context, ProviderContainer &c, const StoatChannel &channel);
    static FormDialog *showRenameChannelDialog(QWidget *context, ProviderContainer &c, const StoatChannel &channel);
    static FormDialog *renameDialog(QWidget *context, const QString &initial,
                                    std::function<QCoro::Task<bool>(QString)> submit);
    static FormDialog *showEditChannelDescription(QWidget *context, ProviderContainer &c, const StoatChannel &channel);
    static void confirmDeleteChannel(QWidget *context, ProviderContainer &c, const StoatChannel &channel);
    static void showCategoryManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                        const QString &categoryId, const QString &title);
    static FormDialog *renameCategory(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                      const QString &categoryId, const QString &title);
    static void deleteCategory(QWidget *context, ProviderContainer &c, const StoatServer &space,
                               const QString &categoryId);
    static FormDialog *showCreateCategoryDialog(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static FormDialog *showCreateChannelDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                               const QString &categoryId, bool voice);
    static void showInviteDialog(QWidget *context, ProviderContainer &c, const StoatServer &space);
    // Applies `transform` to the categories of the space as the latest snapshot
    // holds it, writes the list whole, then refreshes. Errors reach the caller.
    static QCoro::Task<> saveCategories(ProviderContainer &c, QString spaceId, CategoryTransform transform);
    static QString genId(ProviderContainer &c);

    // ---- the phone space menu -----------------------------------------------------
    static ServerMenuGrants serverMenuGrants(ProviderContainer &c, const StoatServer &space);
    static void showServerMenu(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static FormDialog *renameServer(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static QCoro::Task<> changeServerIcon(QWidget *context, ProviderContainer &c, StoatServer space);
    static QCoro::Task<> changeServerBanner(QWidget *context, ProviderContainer &c, StoatServer space);
    static void showSpacePublicIdSheet(QWidget *context, const StoatServer &space);
    static void showServerNotifySheet(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static void createChannelSheet(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static FormDialog *createCategoryFromMenu(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static QCoro::Task<> confirmLeaveOrDelete(QWidget *context, ProviderContainer &c, StoatServer space,
                                              bool remove);
    static void snack(QWidget *context, const QString &text);

    // ---- roles ---------------------------------------------------------------------
    static void showRoleManagementSheet(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static FormDialog *showCreateRoleDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                            qint64 offeredRank, std::function<void()> onChanged);
    static FormDialog *showEditRoleDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                          const StoatRole &role, std::function<void()> onChanged);
    static QCoro::Task<> confirmDeleteRole(QWidget *context, ProviderContainer &c, StoatServer space,
                                           StoatRole role, std::function<void()> onChanged);

    // ---- invites and bans ----------------------------------------------------------
    static void inviteToServer(QWidget *context, ProviderContainer &c, const StoatServer &space);
    static void showInviteManageSheet(QWidget *context, ProviderContainer &c, const StoatServer &space);
    // True to revoke, false for "取消", none when dismissed.
    static QCoro::Task<std::optional<bool>> confirmDeleteInvite(QWidget *context, QString code);
    static void showBanListSheet(QWidget *context, ProviderContainer &c, const StoatServer &space);
};

} // namespace zuno
