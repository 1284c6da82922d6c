/*
 * Draws the small card of message actions and its icon buttons. The toolbar builds its buttons
 * from one table and passes each click on as its own signal, so it knows nothing of the message it
 * stands over. A button runs its own tooltip timer from the given Clock: `event()` starts and
 * stops it, and the timeout checks the pointer again before showing. Colours are read from the
 * theme at paint time, so a theme change needs only a repaint.
 */
#include "features/chat/message_hover_toolbar.h"

#include "core/platform/clock.h"
#include "core/widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace zuno {

namespace {

// The hover highlight: a circle in the button's middle, like every icon button.
QPainterPath roundHighlight(const QRect &r)
{
    QPainterPath path;
    // The shorter side less 2 px, so a 28 px button gets a circle 26 px across.
    const qreal side = std::min(r.width(), r.height()) - 2;
    path.addEllipse(QRectF(QPointF(r.center()) + QPointF(0.5, 0.5) - QPointF(side / 2, side / 2), QSizeF(side, side)));
    return path;
}

} // namespace

ToolbarIconButton::ToolbarIconButton(Theme &theme, Clock &clock, Icon icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon), tipTimer_(clock.createTimer())
{
    setToolTip(tooltip);
    timesOwnToolTip(this);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // A click leaves the keyboard focus where it was, so typing can go on.
    setFocusPolicy(Qt::NoFocus);
    tipTimer_->setSingleShot(true);
    connect(tipTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (underMouse())
            showToolTipUnder(this, rect(), toolTip());
    });
}

// Defined here because destroying `tipTimer_` needs the complete ClockTimer, which the header only
// declares.
ToolbarIconButton::~ToolbarIconButton() = default;

bool ToolbarIconButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // The tooltip waits 500 ms from when the pointer comes, and only while it stays.
        tipTimer_->start(std::chrono::milliseconds(MessageHoverToolbar::kTooltipDelayMs));
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        // After a press the tooltip stays away until the pointer enters again, since only Enter
        // starts the timer.
        tipTimer_->stop();
        break;
    case QEvent::ToolTip:
        // Qt's own delay is not this one.
        return true;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void ToolbarIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    if (underMouse() || isDown())
        p.fillPath(roundHighlight(rect()), withAlpha(c.onSurface, isDown() ? 0.12 : 0.08));
    // 5 px off each side leaves an 18 px icon in the 28 px button.
    paintIcon(p, icon_, QRectF(rect()).adjusted(5, 5, -5, -5), c.onSurfaceVariant);
}

MessageHoverToolbar::MessageHoverToolbar(Theme &theme, Clock &clock, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("MessageHoverToolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    const struct {
        Icon icon;
        QString tip;
        void (MessageHoverToolbar::*signal)();
    } entries[] = {
        {Icon::Reply, QStringLiteral("回复"), &MessageHoverToolbar::replyClicked},
        {Icon::ThumbUp, QStringLiteral("点赞"), &MessageHoverToolbar::likeClicked},
        {Icon::Copy, QStringLiteral("复制"), &MessageHoverToolbar::copyClicked},
        {Icon::MoreHoriz, QStringLiteral("更多"), &MessageHoverToolbar::moreClicked},
    };
    for (const auto &e : entries) {
        auto *b = new ToolbarIconButton(theme, clock, e.icon, e.tip, this);
        // Signal to signal: the member pointer in the table names the toolbar signal that the
        // click emits.
        connect(b, &QAbstractButton::clicked, this, e.signal);
        row->addWidget(b);
        buttons_.append(b);
    }
    // Four 28 px buttons and the margins give 120 by 32 px.
    adjustSize();
    theme.bind(this, [this] { update(); });
}

ToolbarIconButton *MessageHoverToolbar::button(Icon icon) const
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
    // The extra pixel at the bottom is room for the shadow: in a height of 32 the card ends at 30
    // and its shadow, 1.5 px lower, at 31.5.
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
