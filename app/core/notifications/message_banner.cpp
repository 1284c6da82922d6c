/*
 * Shows a message as a card that slides in from the right while fading in, and reports clicks on
 * the card and on its close button as separate signals. setContent fills the labels with shortened
 * texts and keeps the full ones, which applyTheme feeds back through setContent whenever fonts or
 * colours change. present starts the entrance, whose ticks compute the position from parentSize_,
 * so place can change the target in mid-slide. The widget is larger than the visible card by
 * kShadow on each side, which the margins, the resting position and the painting all take into
 * account.
 */
#include "core/notifications/message_banner.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "core/base/provider_container.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zuno {

namespace {
constexpr int kShadow = 6; // room for the elevation's shadow around the card
// How far right of its resting place, in pixels, the card starts its entrance.
constexpr int kSlide = 380;
constexpr int kEntranceMs = 260;

// How much of `text` the first of its lines `width` wide holds, as the label
// draws it (emoji runs in the colour faces). The layout breaks between whole
// characters, an emoji sequence being one; it goes over a piece of the text
// that grows until the line ends well inside it.
qsizetype firstLineLength(const QString &text, const QFont &font, int width)
{
    // A line that ends this close to the cut could break elsewhere once more text follows, so such
    // a result is not accepted.
    constexpr qsizetype kSlack = 32;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    // With a piece of 64, a line ending at 40 is tried again with 128, since 40 > 64 - 32. The
    // loop ends at the latest when the piece is the whole text.
    for (qsizetype size = firstPieceSize(font, 1, width);; size *= 2) {
        qsizetype n = std::min(size, text.size());
        // A cut between the two halves of a surrogate pair would lay out a broken character.
        if (n < text.size() && text.at(n - 1).isHighSurrogate())
            --n;
        const QString piece = text.left(n);
        QTextLayout layout(emojiLayoutText(piece), font);
        layout.setFormats(emojiFormats(piece));
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        // At least one, so that a width too narrow for any character still consumes text.
        const qsizetype fit = std::max(1, line.textLength());
        if (n < text.size() && fit > n - kSlack)
            continue;
        return fit;
    }
}

// Elides to at most `lines` lines of `width` pixels, broken between whole
// characters; the last one ends in "…" when text is left.
QString elideLines(const QString &text, const QFont &font, int width, int lines)
{
    QString rest = text;
    // Line breaks become spaces, so the only breaks in the result are the ones joined in at the
    // end.
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList out;
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        // The last permitted line receives everything that is left and does the eliding; earlier
        // lines are cut without an ellipsis.
        if (i == lines - 1) {
            out << elidedLastLine(rest, font, width);
            break;
        }
        const qsizetype n = firstLineLength(rest, font, width);
        out << rest.left(n);
        rest = rest.mid(n);
    }
    return out.join(QLatin1Char('\n'));
}
} // namespace

MessageBanner::MessageBanner(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("messageBanner"));
    setFixedWidth(kWidth + 2 * kShadow);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kShadow + 14, kShadow + 12, kShadow + 8, kShadow + 12);
    row->setSpacing(10);
    avatar_ = new UserAvatar(container, QString(), QString(), std::nullopt, 18);
    avatar_->setObjectName(QStringLiteral("bannerAvatar"));
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar_, 0, Qt::AlignTop);

    auto *col = new QVBoxLayout;
    col->setSpacing(3);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("bannerTitle"));
    title_->setTextFormat(Qt::PlainText);
    head->addWidget(title_, 0);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("bannerLabel"));
    label_->setTextFormat(Qt::PlainText);
    head->addWidget(label_, 0);
    head->addStretch(1);
    col->addLayout(head);
    body_ = new QLabel;
    body_->setObjectName(QStringLiteral("bannerBody"));
    body_->setTextFormat(Qt::PlainText);
    col->addWidget(body_);
    row->addLayout(col, 1);
    // Clicks on the texts fall through to the banner, as they do for the avatar, so a release
    // there reaches mouseReleaseEvent; the close button keeps its own.
    for (QLabel *l : {title_, label_, body_})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("bannerClose"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setAutoRaise(true);
    close_->setFixedSize(24, 24);
    close_->setIconSize(QSize(16, 16));
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, &MessageBanner::closeClicked);
    row->addWidget(close_, 0, Qt::AlignTop);

    // Visual only, on the toolkit's animation clock; nothing waits for it.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(1.0);
    // The effect is enabled only for the entrance, because Qt draws a widget with an active effect
    // through an off-screen pixmap.
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    entrance_ = new QVariantAnimation(this);
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    entrance_->setDuration(kEntranceMs);
    entrance_->setEasingCurve(QEasingCurve::OutCubic);
    connect(entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        fade_->setOpacity(t);
        const QPoint rest = restingPos(parentSize_);
        // At t = 0.25 the card is still int(0.75 * 380) = 285 pixels right of its resting place.
        move(rest.x() + int((1.0 - t) * kSlide), rest.y());
    });
    connect(entrance_, &QVariantAnimation::finished, this, [this] {
        fade_->setEnabled(false);
        move(restingPos(parentSize_));
    });

    theme_.bind(this, [this] { applyTheme(); });
    hide();
}

void MessageBanner::applyTheme()
{
    const auto &c = theme_.colors();
    title_->setFont(theme_.font(14, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurface.name(QColor::HexArgb)));
    label_->setFont(theme_.font(11.5, QFont::DemiBold));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(c.primary.name(QColor::HexArgb)));
    body_->setFont(theme_.font(13));
    body_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
    close_->setIcon(makeIcon(Icon::Close, c.onSurfaceVariant, 16));
    // The new fonts change what fits, so the texts are shortened again from the full title in the
    // tooltip and from fullBody_; starting from the displayed texts would lose more at each theme
    // change.
    setContent(avatar_->userId(), title_->toolTip(), label_->text(), fullBody_);
    update();
}

// The text width is kWidth less 102 pixels: margins of 14 and 8, the avatar's 36, the close
// button's 24 and two gaps of 10. These repeat the constructor's layout, so both must change
// together.
void MessageBanner::setContent(const QString &authorId, const QString &title, const QString &label,
                               const QString &body)
{
    avatar_->setUser(authorId, title, std::nullopt);
    label_->setText(label);
    // One line for the title beside the label, two for the body, cut with an ellipsis.
    const int textWidth = kWidth - 14 - 8 - 36 - 10 - 24 - 10;
    // The 6 is the gap between title and label in the head row.
    const int labelWidth = QFontMetrics(label_->font()).horizontalAdvance(label) + 6;
    title_->setToolTip(title);
    // The title keeps at least 40 pixels, however long the label is.
    title_->setText(QFontMetrics(title_->font()).elidedText(title, Qt::ElideRight, std::max(40, textWidth - labelWidth)));
    fullBody_ = body;
    body_->setText(elideLines(body, body_->font(), textWidth, 2));
    fitHeight();
}

void MessageBanner::fitHeight()
{
    // The labels changed while the card may be hidden: measure now, not on the
    // next layout pass, so the card is never drawn at its old height.
    layout()->invalidate();
    layout()->activate();
    resize(kWidth + 2 * kShadow, layout()->sizeHint().height());
}

QString MessageBanner::titleText() const
{
    // The title label may hold a shortened text; the tooltip has the whole one.
    return title_->toolTip();
}
QString MessageBanner::labelText() const
{
    return label_->text();
}
QString MessageBanner::bodyText() const
{
    return fullBody_;
}
QString MessageBanner::authorId() const
{
    return avatar_->userId();
}

QPoint MessageBanner::restingPos(QSize parentSize) const
{
    // Places the visible card, not the widget, kRight from the right edge and kTop from the top;
    // the widget itself reaches kShadow further.
    return {parentSize.width() - kRight - kWidth - kShadow, kTop - kShadow};
}

void MessageBanner::place(QSize parentSize)
{
    parentSize_ = parentSize;
    // During the entrance the next tick reads the new parentSize_, and a move here would make the
    // card jump.
    if (entrance_->state() != QAbstractAnimation::Running)
        move(restingPos(parentSize));
}

void MessageBanner::present(QSize parentSize)
{
    parentSize_ = parentSize;
    raise();
    // A card already on screen is only raised, so a new message does not replay the entrance.
    if (isVisible())
        return;
    // Opacity and position are set before show(), so the card never flashes at its resting place
    // first.
    fade_->setEnabled(true);
    fade_->setOpacity(0.0);
    move(restingPos(parentSize).x() + kSlide, restingPos(parentSize).y());
    show();
    fitHeight();
    entrance_->stop();
    entrance_->start();
}

void MessageBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stopping an animation early does not emit finished, so the effect has to be switched off
    // here as well.
    entrance_->stop();
    fade_->setEnabled(false);
}

void MessageBanner::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget, after dragging away from it, does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void MessageBanner::paintEvent(QPaintEvent *)
{
    const auto &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow for the card's elevation.
    for (int i = kShadow; i > 0; --i) {
        QPainterPath shadow;
        // Rings are drawn from the widest inwards; their faint fills add up, so the shadow darkens
        // towards the card. The 2 shifts it downwards.
        shadow.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 14 + i, 14 + i);
        p.fillPath(shadow, QColor(0, 0, 0, c.dark ? 14 : 7));
    }
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    // Filled last, to cover the shadow layers that also lie beneath the card.
    p.fillPath(path, c.surfaceContainerHighest);
}

} // namespace zuno
