#include "features/chat/member_drawer.h"

#include "core/widgets/theme.h"
#include "state/provider_container.h"

#include <QPainter>

namespace zuno {

MemberDrawer::MemberDrawer(ProviderContainer &container, QString serverId, QWidget *parent)
    : QWidget(parent), container_(container), serverId_(std::move(serverId))
{
    setObjectName(QStringLiteral("MemberDrawer"));
    setFixedWidth(kWidth);
}

void MemberDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Theme &theme = container_.get(themeProvider);
    p.fillRect(rect(), theme.colors().surfaceContainer);
    p.setPen(theme.colors().onSurface);
    p.setFont(theme.font(15, QFont::DemiBold));
    p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignTop | Qt::AlignLeft, QStringLiteral("成员"));
}

} // namespace zuno

#include "moc_member_drawer.cpp"
