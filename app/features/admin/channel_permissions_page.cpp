#include "features/admin/channel_permissions_page.h"

#include "core/widgets/navigator.h"

#include <QVBoxLayout>

namespace zuno {

ChannelPermissionsPage::ChannelPermissionsPage(ProviderContainer &, const QString &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChannelPermissionsPage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("频道权限"), QStringLiteral("channelPermissionsTitle")));
    col->addStretch(1);
}

} // namespace zuno

#include "moc_channel_permissions_page.cpp"
