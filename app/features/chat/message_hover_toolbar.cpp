#include "features/chat/message_hover_toolbar.h"

#include "core/widgets/theme.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

namespace zuno {

ToolbarIconButton::ToolbarIconButton(Theme &theme, Icon icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon)
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

bool ToolbarIconButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The tooltip waits 500 ms, and only while the pointer stays.
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint global = help->globalPos();
        QPointer<ToolbarIconButton> self(this);
        QTimer::singleShot(MessageHoverToolbar::kTooltipDelayMs, this, [self, global] {
            if (self && self->underMouse())
                QToolTip::showText(global, self->toolTip(), self);
        });
        return true;
    }
    return QAbstractButton::event(event);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    if (underMouse() || isDown()) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        p.fillPath(bg, withAlpha(c.onSurface, 0.08));
    }
    p.setPen(QPen(c.onSurfaceVariant, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(rect()).adjusted(7, 7, -7, -7);
    switch (icon_) {
    case Icon::Reply: {
        QPainterPath path;
        path.moveTo(r.right(), r.bottom());
        path.cubicTo(r.right(), r.center().y(), r.center().x(), r.center().y() - 2, r.left(), r.center().y() - 2);
        p.drawPath(path);
        p.drawLine(QPointF(r.left(), r.center().y() - 2), QPointF(r.left() + 5, r.top()));
        p.drawLine(QPointF(r.left(), r.center().y() - 2), QPointF(r.left() + 5, r.center().y() + 3));
        break;
    }
    case Icon::ThumbUp: {
        p.drawRect(QRectF(r.left(), r.center().y() - 1, 3, r.height() / 2 + 1));
        QPainterPath hand;
        hand.moveTo(r.left() + 5, r.center().y() - 1);
        hand.lineTo(r.center().x(), r.top());
        hand.lineTo(r.center().x() + 2, r.top() + 1);
        hand.lineTo(r.center().x() + 1, r.center().y() - 2);
        hand.lineTo(r.right(), r.center().y() - 2);
        hand.lineTo(r.right() - 1, r.bottom());
        hand.lineTo(r.left() + 5, r.bottom());
        hand.closeSubpath();
        p.drawPath(hand);
        break;
    }
    case Icon::Copy:
        p.drawRoundedRect(QRectF(r.left() + 4, r.top() + 4, r.width() - 4, r.height() - 4), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(r.left(), r.bottom() - 5), QPointF(r.left(), r.top()),
                                  QPointF(r.right() - 5, r.top())}));
        break;
    case Icon::More:
        p.setBrush(c.onSurfaceVariant);
        p.setPen(Qt::NoPen);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(r.center().x() + i * 5, r.center().y()), 1.6, 1.6);
        break;
    }
}

MessageHoverToolbar::MessageHoverToolbar(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("MessageHoverToolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    using I = ToolbarIconButton::Icon;
    const struct {
        I icon;
        QString tip;
        void (MessageHoverToolbar::*signal)();
    } entries[] = {
        {I::Reply, QStringLiteral("回复"), &MessageHoverToolbar::replyClicked},
        {I::ThumbUp, QStringLiteral("点赞"), &MessageHoverToolbar::likeClicked},
        {I::Copy, QStringLiteral("复制"), &MessageHoverToolbar::copyClicked},
        {I::More, QStringLiteral("更多"), &MessageHoverToolbar::moreClicked},
    };
    for (const auto &e : entries) {
        auto *b = new ToolbarIconButton(theme, e.icon, e.tip, this);
        connect(b, &QAbstractButton::clicked, this, e.signal);
        row->addWidget(b);
        buttons_.append(b);
    }
    adjustSize();
    theme.bind(this, [this] { update(); });
}

ToolbarIconButton *MessageHoverToolbar::button(ToolbarIconButton::Icon icon) const
{
    for (auto *b : buttons_)
        if (b->icon() == icon)
            return b;
    return nullptr;
}

void MessageHoverToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    QPainterPath shadow;
    shadow.addRoundedRect(box.translated(0, 1.5), 8, 8);
    p.fillPath(shadow, QColor(0, 0, 0, c.dark ? 90 : 30));
    QPainterPath card;
    card.addRoundedRect(box, 8, 8);
    p.fillPath(card, c.surface);
    p.setPen(QPen(c.outlineVariant, 1));
    p.drawPath(card);
}

} // namespace zuno

#include "moc_message_hover_toolbar.cpp"
