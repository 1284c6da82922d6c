#include "features/home/text_tab_bar.h"

#include "core/widgets/theme.h"
#include "features/home/home_badges.h"

#include <QMouseEvent>
#include <QPainter>

namespace zuno {

TextTabBar::TextTabBar(Theme &theme, std::function<void(int)> onTap, QWidget *parent)
    : QWidget(parent), theme_(theme), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("TextTabBar"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    theme_.bind(this, [this] { update(); });
}

void TextTabBar::setIndex(int index)
{
    if (index == index_)
        return;
    index_ = index;
    update();
}

void TextTabBar::setBadges(std::array<int, 4> badges)
{
    if (badges == badges_)
        return;
    badges_ = badges;
    update();
}

QString TextTabBar::badgeText(int tab) const
{
    return tab >= 0 && tab < 4 ? countBadgeText(badges_[std::size_t(tab)]) : QString();
}

QRect TextTabBar::cellRect(int tab) const
{
    const int w = width() / 4;
    return QRect(tab * w, 0, tab == 3 ? width() - 3 * w : w, height());
}

void TextTabBar::paintEvent(QPaintEvent *)
{
    const auto &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surface);
    p.setPen(c.outlineVariant);
    p.drawLine(0, 0, width(), 0);
    const QFont label = theme_.font(15);
    const QFont bold = theme_.font(15, QFont::DemiBold);
    const QFont small = theme_.font(11, QFont::Bold);
    for (int i = 0; i < 4; ++i) {
        const QRect cell = cellRect(i);
        const bool selected = i == index_;
        const QFont &font = selected ? bold : label;
        p.setPen(selected ? c.primary : c.onSurfaceVariant);
        const QString text = kLabels.at(i);
        const int textW = text_.width(text, font);
        const QString badge = badgeText(i);
        int pillW = 0;
        if (!badge.isEmpty())
            pillW = std::max(18, text_.width(badge, small) + 10);
        const int total = textW + (pillW ? pillW + 4 : 0);
        const int x = cell.center().x() - total / 2;
        text_.draw(p, QRect(x, cell.top(), textW + 2, cell.height()), Qt::AlignVCenter | Qt::AlignLeft, text, font, false);
        if (pillW) {
            const QRect pill(x + textW + 4, cell.center().y() - 9, pillW, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(c.error);
            p.drawRoundedRect(pill, 9, 9);
            p.setPen(Qt::white);
            text_.draw(p, pill, Qt::AlignCenter, badge, small, false);
        }
    }
}

void TextTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    for (int tab = 0; tab < 4; ++tab)
        if (cellRect(tab).contains(event->position().toPoint()) && onTap_)
            return onTap_(tab);
}

} // namespace zuno

#include "moc_text_tab_bar.cpp"
