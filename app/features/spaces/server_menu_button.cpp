#include "features/spaces/server_menu_button.h"

#include <QMenu>

namespace zuno {

ServerMenuButton::ServerMenuButton(ProviderContainer &container, const StoatServer &space, bool isOwner,
                                   std::function<void()> onInvite, QWidget *parent)
    : QToolButton(parent), container_(container), space_(space), isOwner_(isOwner), onInvite_(std::move(onInvite))
{
    setObjectName(QStringLiteral("serverMenuButton"));
    setText(QStringLiteral("⋯"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ServerMenuButton::openMenu);
}

void ServerMenuButton::setSpace(const StoatServer &space, bool isOwner)
{
    space_ = space;
    isOwner_ = isOwner;
}

void ServerMenuButton::openMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("邀请成员"), this, [this] {
        if (onInvite_)
            onInvite_();
    });
    menu->popup(mapToGlobal(QPoint(1, 40)));
}

} // namespace zuno

#include "moc_server_menu_button.cpp"
