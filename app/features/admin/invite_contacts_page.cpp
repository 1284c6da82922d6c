#include "features/admin/invite_contacts_page.h"

#include "core/widgets/navigator.h"

#include <QVBoxLayout>

namespace zuno {

InviteContactsPage::InviteContactsPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InviteContactsPage"));
    auto *col = new QVBoxLayout(this);
    col->addLayout(backTitleBar(this, QStringLiteral("邀请通讯录好友"), QStringLiteral("inviteContactsTitle")));
    col->addStretch(1);
}

} // namespace zuno

#include "moc_invite_contacts_page.cpp"
