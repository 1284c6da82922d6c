// Stand-ins for the space and channel management sheets until they land: the
// phone channel panel already opens them by these names.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_server.h"

#include <QPoint>

class QWidget;

namespace zuno {

class ProviderContainer;

struct ZUNO_APP_EXPORT SpaceSheets {
    static void showServerMenu(QWidget *context, ProviderContainer &container, const StoatServer &space);
    static void showInviteDialog(QWidget *context, const StoatServer &space);
    static void showCreateCategoryDialog(QWidget *context, const StoatServer &space);
    static void showCreateChannelDialog(QWidget *context, const StoatServer &space, const QString &categoryId,
                                        bool voice);
    static void showCategoryManageSheet(QWidget *context, const StoatServer &space, const QString &categoryId,
                                        const QString &title);
    static void showNotifySheet(QWidget *context, const StoatChannel &channel);
    static void showChannelManageSheet(QWidget *context, const StoatChannel &channel, QPoint globalPos);
};

} // namespace zuno
