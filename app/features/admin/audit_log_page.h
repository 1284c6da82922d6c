// Stand-in until the page lands: a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT AuditLogPage : public QWidget {
    Q_OBJECT
public:
    AuditLogPage(ProviderContainer &container, const QString &serverId, QWidget *parent = nullptr);
};

} // namespace zuno
