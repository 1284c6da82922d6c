#include "features/admin/role_permissions_page.h"

#include "core/widgets/navigator.h"

#include <QVBoxLayout>

namespace zuno {

RolePermissionsPage::RolePermissionsPage(ProviderContainer &, const QString &, const QString &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RolePermissionsPage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("角色权限"), QStringLiteral("rolePermissionsTitle")));
    col->addStretch(1);
}

} // namespace zuno

#include "moc_role_permissions_page.cpp"
