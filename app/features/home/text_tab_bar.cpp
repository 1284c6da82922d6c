/*
 * Paints a bar of four tabs and reports taps on them. Painting, the indicator and hit testing
 * share cellRect, so a tap lands on the cell that is drawn there. Setters store the new state and
 * schedule a repaint only when it differs. Label and badge widths come from the same text cache
 * that draws them.
 */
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

// The last cell takes the rounding remainder: a width of 322 gives three cells of 80 and one of
// 82, leaving no dead strip at the right.
QRect TextTabBar::cellRect(int tab) const
{
    const int w = width() / 4;
    return QRect(tab * w, 0, tab == 3 ? width() - 3 * w : w, height());
}

namespace {

QFont labelFont(Theme &theme, bool selected)
{
    return theme.font(11, selected ? QFont::Bold : QFont::Medium);
}

QFont badgeFont(Theme &theme)
{
    return theme.font(10, QFont::Bold);
}

constexpr int kBadgeGap = 4;

// The label and its badge, as wide as they are drawn.
int contentWidth(TextLineCache &text, Theme &theme, const QString &label, bool selected, const QString &badge,
                 int *labelWidth, int *badgeWidth)
{
    *labelWidth = text.width(label, labelFont(theme, selected));
    *badgeWidth = badge.isEmpty() ? 0 : std::max(16, text.width(badge, badgeFont(theme)) + 8);
    // The gap counts only beside a badge: a label of 30 with a badge of 16 takes 50, without one
    // just 30.
    return *labelWidth + (*badgeWidth ? *badgeWidth + kBadgeGap : 0);
}

} // namespace

QRect TextTabBar::indicatorRect(int tab) const
{
    const QRect cell = cellRect(tab);
    int labelW = 0, badgeW = 0;
    const int content = contentWidth(text_, theme_, kLabels.at(tab), tab == index_,
                                     badgeText(tab), &labelW, &badgeW);
    // At least 64 wide, yet 8 narrower than the cell, which wins when both apply. Content of 30
    // asks for 54 and gets 64; in a cell of 80, content of 60 asks for 84 and gets 72.
    const int w = std::min(cell.width() - 8, std::max(64, content + 24));
    // QRect::center rounds down for even sizes (39 for a cell 0 to 79), so the 1 restores the true
    // middle.
    return QRect(cell.center().x() + 1 - w / 2, cell.center().y() + 1 - kIndicatorHeight / 2, w, kIndicatorHeight);
}

void TextTabBar::paintEvent(QPaintEvent *)
{
    const auto &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), c.surfaceContainerLowest);
    for (int i = 0; i < 4; ++i) {
        const QRect cell = cellRect(i);
        const bool selected = i == index_;
        const QString text = kLabels.at(i);
        const QString badge = badgeText(i);
        int textW = 0, pillW = 0;
        const int total = contentWidth(text_, theme_, text, selected, badge, &textW, &pillW);
        // Painted before the label and the badge so that it lies beneath them.
        if (selected) {
            const QRect indicator = indicatorRect(i);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(c.primary, 0.25));
            p.drawRoundedRect(indicator, kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
        }
        // Label and badge are centred as one group, so a badge that appears shifts the label to
        // the left.
        const int x = cell.center().x() + 1 - total / 2;
        p.setPen(selected ? c.onSurface : c.onSurfaceVariant);
        text_.draw(p, QRect(x, cell.top(), textW + 2, cell.height()), Qt::AlignVCenter | Qt::AlignLeft, text,
                   labelFont(theme_, selected), false);
        if (pillW) {
            const QRect pill(x + textW + kBadgeGap, cell.center().y() - 8, pillW, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(c.error);
            p.drawRoundedRect(pill, 8, 8);
            p.setPen(Qt::white);
            text_.draw(p, pill, Qt::AlignCenter, badge, badgeFont(theme_), false);
        }
    }
}

// The cell under the release decides, wherever the press began. The selection is not changed here;
// it moves when setIndex is called.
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
