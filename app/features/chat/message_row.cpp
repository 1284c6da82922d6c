/*
 * Measures and paints one message row in two passes that must agree. Layout walks a y cursor down
 * the row and records a rectangle for each part that is present; paint later draws into those
 * rectangles and treats a null one as an absent part. Nothing is kept between the passes, so the
 * geometry has to come from the same message, item and width that paint is given. Texts and fonts
 * used by both passes come mostly from shared helpers, since a width measured one way and drawn
 * another would clip or overlap.
 */
#include "features/chat/message_row.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "features/chat/mention_text.h"
#include "features/chat/message_content.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zuno {

namespace {

constexpr int kTopGap = 10;     // above an ordinary row
constexpr int kCompactGap = 2;  // above a continuation
constexpr int kBottomGap = 2;
constexpr int kSystemHeight = 30;
constexpr int kChipGap = 6;

QFont nameFont(const Theme &t) { return t.font(14, QFont::DemiBold); }
// Layout reserves the time group's width with this font and paint draws with it, so a size change
// has to be made here for both.
QFont timeFont(const Theme &t) { return t.font(11); }
QFont smallFont(const Theme &t) { return t.font(12); }
QFont chipFont(const Theme &t, bool mine) { return t.font(12, mine ? QFont::DemiBold : QFont::Normal); }

const QString kEdited = QStringLiteral("(已编辑)");

void paintSpinner(QPainter &p, const QRectF &r, const QColor &c, SpinnerTicker *ticker)
{
    // The 18 px mark is inset by 3 on each side, leaving a 12 px ring.
    const QRectF ring = r.adjusted(3, 3, -3, -3);
    if (ticker)
        ticker->paint(p, ring, c);
    else
        paintSpinnerRing(p, ring, c, 0);
}

} // namespace

// The table is built once, on the first call. A type it lacks gives nullopt rather than an empty
// string, which lets systemLine put its general wording in place.
std::optional<QString> MessageRow::systemText(const QString &type)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("message_pinned"), QStringLiteral("置顶了一条消息")},
        {QStringLiteral("message_unpinned"), QStringLiteral("取消了一条置顶")},
        {QStringLiteral("user_joined"), QStringLiteral("加入了空间")},
        {QStringLiteral("user_left"), QStringLiteral("离开了空间")},
        {QStringLiteral("user_kicked"), QStringLiteral("被移出了空间")},
        {QStringLiteral("user_banned"), QStringLiteral("被封禁了")},
        {QStringLiteral("channel_renamed"), QStringLiteral("重命名了频道")},
        {QStringLiteral("channel_description_changed"), QStringLiteral("修改了频道简介")},
        {QStringLiteral("channel_icon_changed"), QStringLiteral("更换了频道图标")},
        {QStringLiteral("channel_ownership_changed"), QStringLiteral("转让了频道所有权")},
    };
    const auto it = texts.constFind(type);
    if (it == texts.cend())
        return std::nullopt;
    return *it;
}

// A type that the table lacks still yields a full sentence through the second value_or, so a
// system row is not left with only its subject.
QString MessageRow::systemLine(const StoatMessage &m, const RowPeople &people)
{
    const QString subject = people.authorKnown ? people.authorUsername : QStringLiteral("系统");
    return subject + systemText(m.systemType().value_or(QString())).value_or(QStringLiteral("进行了一项操作"));
}

// No zone conversion is done here: the hour shown is that of the zone the QDateTime already
// carries.
QString MessageRow::time(const std::optional<QDateTime> &t)
{
    if (!t)
        return {};
    return t->toString(QStringLiteral("HH:mm"));
}

// Written content wins over attachments: a message with both is quoted by its text, and the
// placeholder appears only when the content is empty.
QString MessageRow::quoteText(const StoatMessage *quoted, const UserMap &users)
{
    if (!quoted)
        return {};
    if (!quoted->content().isEmpty())
        return mentionsAsNames(quoted->content(), users);
    return quoted->attachments().isEmpty() ? QString() : QStringLiteral("[附件]");
}

// Used by layout to size the chip and by paint to fill it, so any change of format stays in step.
QString MessageRow::chipText(const QString &emoji, int count)
{
    return emoji + QLatin1Char(' ') + QString::number(count);
}

// Coordinates start at 0,0 for this row, so the painter must already be moved to the row's place
// when paint runs. Parts are stacked in drawing order and y ends as the height. A null content is
// accepted and gives a body of height 0.
RowGeometry MessageRow::layout(const Theme &theme, const StoatMessage &m, const MessageItem &item,
                               MessageContent *content, int width)
{
    RowGeometry g;
    int y = 0;
    if (item.newDay) {
        g.dateDivider = QRect(0, y, width, DateDivider::kHeight);
        y += DateDivider::kHeight;
    }
    if (item.unreadDivider) {
        g.unreadDivider = QRect(0, y, width, UnreadDivider::kHeight);
        y += UnreadDivider::kHeight;
    }
    // Tested before the system type, so a blocked system message also shows as the bar. Dividers
    // above it are kept, while row stays null.
    if (item.blocked) {
        g.blockedBar = QRect(0, y, width, BlockedMessageBar::kHeight);
        g.height = y + BlockedMessageBar::kHeight;
        return g;
    }
    if (m.systemType()) {
        g.system = true;
        g.row = QRect(0, y, width, kSystemHeight);
        g.height = y + kSystemHeight;
        return g;
    }
    // The row's own area starts below the dividers, so the hover and highlight tints do not cover
    // them, but it does include the gap above the message.
    const int top = y;
    y += item.compact ? kCompactGap : kTopGap;
    const int left = kContentLeft;
    // With kContentLeft at 16 + 36 + 10 = 62, a 600 px row leaves 600 - 62 - 16 = 522 px for the
    // content. The floor of 40 keeps the width positive in a very narrow view.
    const int contentW = std::max(40, width - left - kSidePadding);
    if (!item.compact)
        g.avatar = QRect(kSidePadding, y, 2 * kAvatarRadius, 2 * kAvatarRadius);
    if (!m.replies().isEmpty()) {
        g.quote = QRect(left, y, std::min(contentW, 480), kQuoteHeight);
        y += kQuoteHeight + 4;
    }
    if (!item.compact) {
        g.header = QRect(left, y, contentW, kHeaderHeight);
        const QFontMetrics timeFm(timeFont(theme));
        QString timeText = time(item.time);
        if (m.editedAt())
            timeText += QStringLiteral("  ") + kEdited;
        const int timeW = timeFm.horizontalAdvance(timeText);
        const int pinW = m.pinned() ? 16 : 0;
        // The name takes what the time group and the pin leave.
        const int nameMax = std::max(20, contentW - timeW - pinW - 16);
        g.name = QRect(left, y, nameMax, kHeaderHeight);
        g.time = QRect(left, y, timeW, kHeaderHeight); // moved beside the name when painted
        if (m.pinned())
            g.pin = QRect(left, y + 2, 14, 16);
        y += kHeaderHeight + 2;
    }
    const bool marked = m.pending() || m.failed();
    // The mark takes 22 px, a 4 px gap and 18 px of its own, so a 522 px column leaves 500 for the
    // body. A message may therefore wrap differently, and change height, once it is no longer
    // pending or failed.
    const int bodyW = std::max(20, contentW - (marked ? kMarkWidth : 0));
    const int bodyH = content && !content->isEmpty() ? content->heightForWidth(bodyW) : 0;
    g.body = QRect(left, y, bodyW, bodyH);
    if (marked)
        g.mark = QRect(left + bodyW + 4, y + std::max(0, std::min(bodyH, 20) / 2 - 9), 18, 18);
    // A marked message without a body still takes 20 px, enough for the mark.
    y += std::max(bodyH, marked ? 20 : 0);
    // A compact row has no header to carry the edit note, so it gets a line of its own.
    if (item.compact && m.editedAt()) {
        g.editedLine = QRect(left, y, contentW, 16);
        y += 16;
    }
    if (!m.reactions().isEmpty()) {
        y += 4;
        int x = left;
        for (const auto &[emoji, users] : m.reactions()) {
            // Measured semi-bold, so marking a chip never moves the others.
            const int w = plainTextAdvance(chipText(emoji, int(users.size())), chipFont(theme, true)) + 18;
            // The x > left test keeps a chip wider than the column on its line instead of leaving
            // an empty line above it. With 522 px and chips of 60, eight fit exactly (8 * 60 + 7 *
            // 6 = 522) and the ninth wraps.
            if (x > left && x + w > left + contentW) {
                x = left;
                y += kChipHeight + 4;
            }
            g.chips.append(QRect(x, y, w, kChipHeight));
            // Kept parallel to chips: the same index in both lists means the same reaction.
            g.chipEmoji.append(emoji);
            x += w + kChipGap;
        }
        y += kChipHeight;
    }
    y += kBottomGap;
    // A short message must still contain its avatar. Without dividers the avatar spans y 10 to 45,
    // so the row is at least 45 + 1 + 2 = 48 px high, where an empty body alone would give 34.
    if (!item.compact)
        y = std::max(y, g.avatar.bottom() + 1 + kBottomGap);
    g.row = QRect(0, top, width, y - top);
    g.height = y;
    return g;
}

// The blocked bar and the system line return early; the latter restores the painter first, and a
// new exit after the save must do the same.
void MessageRow::paint(QPainter &p, const Theme &theme, const RowGeometry &g, const StoatMessage &m,
                       const MessageItem &item, const RowPeople &people, const RowLook &look,
                       MessageContent *content)
{
    const ColorScheme &c = theme.colors();
    if (!g.dateDivider.isNull())
        DateDivider::paint(p, theme, g.dateDivider, item.time);
    if (!g.unreadDivider.isNull())
        UnreadDivider::paint(p, theme, g.unreadDivider);
    if (!g.blockedBar.isNull()) {
        BlockedMessageBar::paint(p, theme, g.blockedBar);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (g.system) {
        const QString text = systemLine(m, people);
        const QFont font = smallFont(theme);
        p.setFont(font);
        // A pixel of slack: the advance is rounded down.
        const int textW = std::min(plainTextAdvance(text, font) + 2, g.row.width() - 120);
        // The 18 px are a 12 px icon and a 6 px gap. In a 600 px row, text of 102 px makes a group
        // of 120 starting at 299 - 60 = 239, with the lines ending at 231 and resuming at 367.
        const int groupW = textW + 18;
        const int x0 = g.row.center().x() - groupW / 2;
        const int midY = g.row.center().y();
        p.setPen(QPen(c.outlineVariant, 1));
        p.drawLine(g.row.left() + 16, midY, x0 - 8, midY);
        p.drawLine(x0 + groupW + 8, midY, g.row.right() - 16, midY);
        paintIcon(p, Icon::Info, QRectF(x0, midY - 6, 12, 12), c.onSurfaceVariant);
        p.setPen(c.onSurfaceVariant);
        drawPlainText(p, QRect(x0 + 18, g.row.top(), textW, g.row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                      elidedPlainText(text, font, textW));
        p.restore();
        return;
    }
    // Background: the jump target's tint wins over the hover.
    QColor bg = Qt::transparent;
    if (look.highlight > 0)
        bg = withAlpha(c.primary, 0.14 * look.highlight);
    else if (look.hover > 0)
        bg = withAlpha(c.surfaceContainer, 0.5 * look.hover);
    if (bg.alpha() > 0)
        p.fillRect(g.row, bg);

    if (!g.avatar.isNull()) {
        QPainterPath circle;
        circle.addEllipse(QRectF(g.avatar));
        // The coloured disc goes down first, so it backs the initial and shows through transparent
        // parts of a picture.
        p.fillPath(circle, avatarColor(m.author()));
        if (!look.avatar.isNull()) {
            p.save();
            p.setClipPath(circle);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Taken as QSizeF so that the divisions below are not integer ones. The larger ratio
            // makes the picture cover the circle: 100 x 50 scales by 0.72 to 72 x 36, and the clip
            // cuts 18 px off each side.
            const QSizeF img = look.avatar.size();
            const double scale = std::max(g.avatar.width() / img.width(), g.avatar.height() / img.height());
            const QSizeF drawn = img * scale;
            p.drawImage(QRectF(g.avatar.center().x() + 0.5 - drawn.width() / 2,
                               g.avatar.center().y() + 0.5 - drawn.height() / 2, drawn.width(), drawn.height()),
                        look.avatar);
            p.restore();
        } else {
            p.setPen(Qt::white);
            p.setFont(theme.font(0.8 * kAvatarRadius));
            drawPlainText(p, g.avatar, Qt::AlignCenter, avatarInitial(people.name));
        }
    }
    if (!g.quote.isNull()) {
        const StoatMessage *quoted = item.replyTo;
        QPainterPath box;
        box.addRoundedRect(QRectF(g.quote), 4, 4);
        p.fillPath(box, withAlpha(c.surfaceContainerHigh, 0.7));
        p.fillRect(QRect(g.quote.left(), g.quote.top(), 3, g.quote.height()), c.primary);
        paintIcon(p, Icon::Reply, QRectF(g.quote.left() + 8, g.quote.top() + 6, 14, 14), c.onSurfaceVariant);
        int x = g.quote.left() + 26;
        const int right = g.quote.right() - 8;
        // Layout reserves the quote box for any reply, even when the quoted message is not at
        // hand; the other branch then fills it with a notice.
        if (quoted) {
            const QFont whoFont = theme.font(12, QFont::DemiBold);
            p.setFont(whoFont);
            const QString who = QStringLiteral("@") + people.replyAuthor;
            // The author gets at most half of the space, so a long name cannot push out the text.
            // In a 480 px box at 62, x is 88 and right is 533, which caps the name at 222 px.
            const int whoW = std::min(plainTextAdvance(who, whoFont) + 2, (right - x) / 2);
            p.setPen(c.primary);
            drawPlainText(p, QRect(x, g.quote.top(), whoW, g.quote.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          elidedPlainText(who, whoFont, whoW));
            x += whoW + 6;
            const QFont textFont = theme.font(12);
            p.setFont(textFont);
            p.setPen(c.onSurfaceVariant);
            QString text = people.replyText;
            // The quote is a single line, so line breaks become spaces.
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            drawPlainText(p, QRect(x, g.quote.top(), std::max(0, right - x), g.quote.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, elidedPlainText(text, textFont, right - x));
        } else {
            p.setFont(theme.font(12));
            p.setPen(c.onSurfaceVariant);
            p.drawText(QRect(x, g.quote.top(), right - x, g.quote.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("原消息不可用"));
        }
    }
    if (!g.header.isNull()) {
        const QFont font = nameFont(theme);
        p.setFont(font);
        const QString name = elidedPlainText(people.name, font, g.name.width());
        const int nameW = plainTextAdvance(name, font);
        p.setPen(people.colour.value_or(c.onSurface));
        drawPlainText(p, QRect(g.name.left(), g.name.top(), nameW + 1, g.name.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, name);
        int x = g.name.left() + nameW + 8;
        // The time group keeps its place while invisible.
        QString timeText = time(item.time);
        // Must match the text measured in layout, or the name's limit would no longer leave room
        // for it.
        if (m.editedAt())
            timeText += QStringLiteral("  ") + kEdited;
        p.setFont(timeFont(theme));
        const int timeW = p.fontMetrics().horizontalAdvance(timeText);
        if (look.hover > 0) {
            p.setPen(withAlpha(c.onSurfaceVariant, look.hover));
            p.drawText(QRect(x, g.header.top(), timeW + 1, g.header.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       timeText);
        }
        x += timeW + 6;
        if (m.pinned())
            paintIcon(p, Icon::Pin, QRectF(x, g.header.top() + 3, 13, 14), c.onSurfaceVariant);
    }
    // A body without height still has a width, so it is not null; isEmpty is the test that skips
    // it.
    if (content && !g.body.isEmpty()) {
        // The content may change pen, font or clip, and the mark and chips below still rely on
        // this painter.
        p.save();
        content->paint(p, g.body.topLeft(), g.body.width());
        p.restore();
    }
    if (!g.mark.isNull()) {
        // Failed wins when a message is both failed and pending.
        if (m.failed())
            paintIcon(p, Icon::Refresh, QRectF(g.mark).adjusted(1, 1, -1, -1), c.error);
        else
            paintSpinner(p, QRectF(g.mark), c.onSurfaceVariant, look.spinner);
    }
    if (!g.editedLine.isNull()) {
        p.setFont(theme.font(11));
        p.setPen(c.onSurfaceVariant);
        p.drawText(g.editedLine, Qt::AlignVCenter | Qt::AlignLeft, kEdited);
    }
    int i = 0;
    for (const auto &[emoji, users] : m.reactions()) {
        // Chips are matched to reactions by position, in the order layout walked them. This stops
        // the loop when the geometry holds fewer chips than the message has reactions.
        if (i >= g.chips.size())
            break;
        const QRect chip = g.chips[i++];
        const bool mine = !people.selfId.isEmpty() && users.contains(people.selfId);
        QPainterPath box;
        // The half-pixel inset puts the 1 px outline on pixel centres, which keeps it crisp under
        // antialiasing.
        box.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), chip.height() / 2.0, chip.height() / 2.0);
        if (mine) {
            p.fillPath(box, withAlpha(c.primary, 0.14));
            p.setPen(QPen(c.primary, 1));
        } else {
            p.fillPath(box, c.surfaceContainerHigh);
            p.setPen(QPen(c.outlineVariant, 1));
        }
        p.drawPath(box);
        p.setFont(chipFont(theme, mine));
        p.setPen(mine ? c.primary : c.onSurfaceVariant);
        drawPlainText(p, chip, Qt::AlignCenter, chipText(emoji, int(users.size())));
    }
    p.restore();
}

} // namespace zuno
