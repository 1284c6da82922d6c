/*
 * Works out what surrounds each message of the list and paints those parts, and draws the typing
 * line. `buildItem()` compares a message with its older neighbour, which sits at index + 1 because
 * index 0 is the newest, and sets the flags for dividers, grouping and blocking. The divider and
 * bar painters keep no state: they draw into the given rect and restore the painter. The typing
 * line paints the names itself and leaves the dots to a child widget whose animation exists only
 * while it is shown.
 */
#include "features/chat/message_items.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "features/chat/message_list_model.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace zuno {

// A missing time matches nothing, not even another missing time. `date()` reads each value in its
// own time zone, so both should be given in the same one.
bool sameDay(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    return a && b && a->date() == b->date();
}

// Whether the message continues the block of the one above it and can be drawn compact. A reply
// never does, nor does a row next to a pending one.
bool groupedWithPrev(const MessageListModel &messages, int index)
{
    // The oldest loaded message has nothing above it to join.
    if (index + 1 >= messages.size())
        return false;
    const StoatMessage &m = messages.at(index);
    const StoatMessage &prev = messages.at(index + 1);
    if (!m.replies().isEmpty())
        return false;
    if (m.author() != prev.author() || m.pending() || prev.pending())
        return false;
    const auto a = m.sentAt();
    const auto b = prev.sentAt();
    if (!a || !b)
        return false;
    // Strictly under five minutes: 10:00:00 and 10:04:59 group, 10:00:00 and 10:05:00 do not, nor
    // do 23:59 and 00:01. The absolute value covers neighbours whose times run backwards.
    return sameDay(a, b) && std::llabs(a->msecsTo(*b)) < 5 * 60 * 1000;
}

// `index` must be a loaded row; it is not checked here.
MessageItem buildItem(const ItemContext &ctx, int index)
{
    MessageItem item;
    const StoatMessage &m = ctx.messages.at(index);
    const bool hasOlder = index + 1 < ctx.messages.size();
    item.time = m.sentAt();
    const std::optional<QDateTime> olderTime = hasOlder ? ctx.messages.at(index + 1).sentAt() : std::nullopt;
    // The oldest loaded row opens a day even if older messages of that day are yet to load, so its
    // flag can change when they arrive.
    item.newDay = !hasOlder || !sameDay(item.time, olderTime);
    item.compact = !item.newDay && groupedWithPrev(ctx.messages, index);
    // Marks the step from read to unread. With `unreadSince` at 10:00 and messages at 9:58, 10:00
    // and 10:03, only the 10:00 one gets the divider; if all loaded messages are unread, the
    // oldest gets it.
    if (ctx.unreadSince && item.time && *item.time >= *ctx.unreadSince)
        item.unreadDivider = !hasOlder || !olderTime || *olderTime < *ctx.unreadSince;
    // The user's own messages and system messages are never hidden. Revealing goes by message id,
    // so other messages of the same author stay hidden.
    item.blocked = !m.author().isEmpty() && m.author() != ctx.selfId && !m.systemType() &&
                   ctx.blockedUsers.contains(m.author()) && !ctx.revealedBlocked.contains(m.id());
    // Only the first reply is quoted. The pointer leads into the model, so it must not be kept
    // across a change of the model.
    if (!m.replies().isEmpty())
        item.replyTo = ctx.messages.find(m.replies().first());
    item.highlighted = ctx.highlightedId && *ctx.highlightedId == m.id();
    return item;
}

QString dateDividerLabel(const std::optional<QDateTime> &time)
{
    if (!time)
        return {};
    const QDate d = time->date();
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

QString typingText(const QStringList &names)
{
    static const QString suffix = QStringLiteral(" 正在输入...");
    static const QString sep = QStringLiteral("、");
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return names[0] + suffix;
    if (names.size() == 2)
        return names[0] + sep + names[1] + suffix;
    return names[0] + sep + names[1] + QStringLiteral(" 等") + suffix;
}

void DateDivider::paint(QPainter &p, const Theme &theme, const QRect &rect, const std::optional<QDateTime> &time)
{
    const ColorScheme &c = theme.colors();
    const QString label = dateDividerLabel(time);
    p.save();
    p.setFont(theme.font(11));
    // 8 px of space on each side of the label. Without a label the width is 0 and the two lines
    // meet in the middle as one.
    const int textW = label.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(label) + 16;
    const int midY = rect.center().y();
    const int left = rect.left() + 16;
    const int right = rect.right() - 16;
    const int textLeft = rect.center().x() - textW / 2;
    p.setPen(QPen(c.outlineVariant, 1));
    // The clamps here and below keep a label wider than the row from pushing the lines past the 16
    // px margins.
    p.drawLine(left, midY, std::max(left, textLeft), midY);
    p.drawLine(std::min(right, textLeft + textW), midY, right, midY);
    if (!label.isEmpty()) {
        p.setPen(c.onSurfaceVariant);
        p.drawText(QRect(textLeft, rect.top(), textW, rect.height()), Qt::AlignCenter, label);
    }
    p.restore();
}

void UnreadDivider::paint(QPainter &p, const Theme &theme, const QRect &rect)
{
    const ColorScheme &c = theme.colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = theme.font(10, QFont::DemiBold);
    p.setFont(f);
    // Measured after `setFont()`, so the pill fits the text in the font it is drawn with.
    const int pillW = p.fontMetrics().horizontalAdvance(kText) + 12;
    const int pillH = 16;
    const QRect pill(rect.right() - 12 - pillW, rect.center().y() - pillH / 2, pillW, pillH);
    p.setPen(QPen(c.primary, 1));
    p.drawLine(rect.left() + 16, rect.center().y(), pill.left(), rect.center().y());
    QPainterPath path;
    path.addRoundedRect(pill, pillH / 2.0, pillH / 2.0);
    p.fillPath(path, c.primary);
    p.setPen(c.onPrimary);
    p.drawText(pill, Qt::AlignCenter, kText);
    p.restore();
}

void BlockedMessageBar::paint(QPainter &p, const Theme &theme, const QRect &rect)
{
    const ColorScheme &c = theme.colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = rect.adjusted(16, 4, -16, -4);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, withAlpha(c.surfaceContainerHigh, 0.6));
    const QRectF icon(box.left() + 10, box.center().y() - 8, 16, 16);
    paintIcon(p, Icon::Block, icon, c.onSurfaceVariant);
    p.setFont(theme.font(13));
    const int showW = p.fontMetrics().horizontalAdvance(kShow);
    // The text starts 34 px into the box, after the icon, and ends 5 px before the "显示" label; 50
    // is those 34 px plus 16 on the right.
    const QRect text(int(icon.right()) + 8, box.top(), box.width() - 50 - showW, box.height());
    p.setPen(c.onSurfaceVariant);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(kText, Qt::ElideRight, text.width()));
    p.setPen(c.primary);
    p.drawText(QRect(box.right() - 10 - showW, box.top(), showW, box.height()), Qt::AlignCenter, kShow);
    p.restore();
}

// ---- typing line ---------------------------------------------------------------

TypingDots::TypingDots(QColor color, QWidget *parent) : QWidget(parent), color_(color)
{
    setObjectName(QStringLiteral("TypingDots"));
    // Three 5 px dots with 1.5 px on each side, and room for the 2.5 px rise.
    setFixedSize(24, 12);
}

TypingDots::~TypingDots() = default;

// Each dot owns a third of the period: 3v - k runs from 0 to 1 in its turn and is clamped outside
// it. At v = 0.5 dot 1 has t = 0.5 and stands at its top, 2.5 px, while dots 0 and 2 rest. All are
// down at v = 0 and v = 1, so the loop has no jump.
double TypingDots::lift(int k, double v)
{
    const double t = std::clamp(3 * v - k, 0.0, 1.0);
    return t < 0.5 ? 5 * t : 5 * (1 - t);
}

bool TypingDots::running() const
{
    return controller_ && controller_->state() == QAbstractAnimation::Running;
}

void TypingDots::setColor(QColor c)
{
    color_ = c;
    update();
}

void TypingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!controller_) {
        controller_ = new QVariantAnimation(this);
        controller_->setStartValue(0.0);
        controller_->setEndValue(1.0);
        controller_->setDuration(kPeriodMs);
        // Loops until the controller is deleted on hiding.
        controller_->setLoopCount(-1);
        connect(controller_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    controller_->start();
}

void TypingDots::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The controller goes with the line.
    delete controller_;
    // `running()` and `paintEvent()` test this pointer, and the next show makes a new controller
    // that starts from 0.
    controller_ = nullptr;
}

void TypingDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const double v = controller_ ? controller_->currentValue().toDouble() : 0.0;
    for (int k = 0; k < 3; ++k) {
        const double x = 1.5 + k * 8.0;
        // At rest a dot spans 6 to 11 of the 12 px height; fully raised its top is at 3.5.
        const double y = height() - 6.0 - lift(k, v);
        p.drawEllipse(QRectF(x, y, 5, 5));
    }
}

TypingIndicator::TypingIndicator(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("TypingIndicator"));
    setFixedHeight(22);
    dots_ = new TypingDots(theme.colors().primary, this);
    dots_->move(14, 5);
    theme.bind(this, [this] {
        // The dots hold a copy of the colour, so a new theme must be handed to them; the text
        // reads its colour when painted.
        dots_->setColor(theme_.colors().primary);
        update();
    });
}

// Changes the text only. An empty list leaves the line and its dots as visible as they were.
void TypingIndicator::setNames(const QStringList &names)
{
    if (names == names_)
        return;
    names_ = names;
    update();
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont font = theme_.font(12);
    p.setFont(font);
    p.setPen(theme_.colors().onSurfaceVariant);
    // The dots end at 38 (14 + 24), so the text starts 6 px after them.
    const QRect text = rect().adjusted(44, 0, -12, 0);
    drawPlainText(p, text, Qt::AlignVCenter | Qt::AlignLeft, elidedPlainText(typingText(names_), font, text.width()));
}

} // namespace zuno

#include "moc_message_items.cpp"
