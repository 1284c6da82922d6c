#include "features/spaces/space_sheets.h"

#include "core/widgets/snack_bar.h"

namespace zuno {

namespace {
void notYet(QWidget *context)
{
    showSnackBar(context, QStringLiteral("该功能即将开放"));
}
} // namespace

void SpaceSheets::showServerMenu(QWidget *context, ProviderContainer &, const StoatServer &) { notYet(context); }
void SpaceSheets::showInviteDialog(QWidget *context, const StoatServer &) { notYet(context); }
void SpaceSheets::showCreateCategoryDialog(QWidget *context, const StoatServer &) { notYet(context); }
void SpaceSheets::showCreateChannelDialog(QWidget *context, const StoatServer &, const QString &, bool)
{
    notYet(context);
}
void SpaceSheets::showCategoryManageSheet(QWidget *context, const StoatServer &, const QString &, const QString &)
{
    notYet(context);
}
void SpaceSheets::showNotifySheet(QWidget *context, const StoatChannel &) { notYet(context); }
void SpaceSheets::showChannelManageSheet(QWidget *context, const StoatChannel &, QPoint) { notYet(context); }

} // namespace zuno
