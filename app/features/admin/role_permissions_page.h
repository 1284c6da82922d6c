// Stand-in until the page lands: a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT RolePermissionsPage : public QWidget {
    Q_OBJECT
public:
    RolePermissionsPage(ProviderContainer &container, const QString &serverId, const QString &roleId, QWidget *parent = nullptr);
};

} // namespace zuno
