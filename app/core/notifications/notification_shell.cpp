#include "core/notifications/notification_shell.h"

#include "state/provider_container.h"

namespace zuno {

NotificationShell::NotificationShell(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , container_(container)
{
    setObjectName(QStringLiteral("NotificationShell"));
}

NotificationShell::~NotificationShell() = default;

} // namespace zuno
