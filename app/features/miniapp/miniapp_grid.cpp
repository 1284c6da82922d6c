/*
 * Draws the mini-app cards and places them by its own arithmetic instead of a layout. columnsFor
 * picks the column count, sideFor derives the card side from it, and both heightForWidth and place
 * use the two, so the height asked of the parent matches where the cards land. A click travels
 * from a card's clicked() to the grid's chosen(), which carries the entry.
 */
#include "features/miniapp/miniapp_grid.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/elided_text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace zuno {

// Keeps its own copy of the entry, so the list it came from need not last.
MiniappCard::MiniappCard(const MiniappEntry &entry, Theme &theme, QWidget *parent)
    : QWidget(parent), entry_(entry), theme_(theme)
{
    setObjectName(QStringLiteral("miniappCard"));
    setCursor(Qt::PointingHandCursor);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    col->addStretch(1);
    emoji_ = plainLabel(entry.emoji);
    emoji_->setObjectName(QStringLiteral("miniappEmoji"));
    emoji_->setAlignment(Qt::AlignCenter);
    col->addWidget(emoji_);
    name_ = plainLabel(entry.name);
    name_->setObjectName(QStringLiteral("miniappName"));
    name_->setAlignment(Qt::AlignCenter);
    col->addWidget(name_);
    description_ = new ElidedText(2);
    description_->setObjectName(QStringLiteral("miniappDescription"));
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setText(entry.description);
    col->addWidget(description_);
    col->addStretch(1);
    theme_.bind(this, [this] { applyTheme(); });
}

void MiniappCard::applyTheme()
{
    const auto &c = theme_.colors();
    emoji_->setFont(theme_.font(36));
    name_->setFont(theme_.font(16, QFont::DemiBold));
    setTextColor(name_, c.onSurface);
    description_->setFont(theme_.font(12.5));
    description_->setColor(c.onSurfaceVariant);
    // The background is painted by hand from the theme's colours, so the new fonts and text
    // colours alone would not redraw it.
    update();
}

void MiniappCard::paintEvent(QPaintEvent *)
{
    const auto &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The one-pixel outline is centred on the path. Half a pixel of inset keeps it inside the
    // widget: 200 wide, it runs from 0.5 to 199.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, hovered_ ? c.surfaceContainerHighest : c.surfaceContainerHigh);
    p.setPen(QPen(c.outlineVariant, 1));
    p.drawPath(path);
}

void MiniappCard::mousePressEvent(QMouseEvent *event)
{
    // Taken, so the release comes here too.
    event->accept();
}

void MiniappCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the card and released outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void MiniappCard::enterEvent(QEnterEvent *)
{
    hovered_ = true;
    update();
}

void MiniappCard::leaveEvent(QEvent *)
{
    hovered_ = false;
    update();
}

MiniappGrid::MiniappGrid(const QList<MiniappEntry> &entries, Theme &theme, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("miniappGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a parent layout ask heightForWidth, as the height depends on how many columns fit.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (const MiniappEntry &entry : entries) {
        auto *card = new MiniappCard(entry, theme, this);
        connect(card, &MiniappCard::clicked, this, [this, card] { emit chosen(card->entry()); });
        cards_ << card;
    }
}

int MiniappGrid::columnsFor(int width)
{
    // As many columns as keep every card at most kMaxCardWidth wide.
    const int inner = std::max(0, width - 2 * kMargin);
    // n columns need n * 212 - 12 pixels, hence the added spacing. At a width of 656 the inner
    // width is 624 and 636 / 212 gives exactly 3; one pixel more gives 4, so cards shrink rather
    // than pass 200.
    return std::max(1, int(std::ceil(double(inner + kSpacing) / (kMaxCardWidth + kSpacing))));
}

int MiniappGrid::sideFor(int width)
{
    const int columns = columnsFor(width);
    const int inner = std::max(0, width - 2 * kMargin);
    // Whole pixels only: at 657 the inner width is 625, less 36 for three gaps, over 4 gives 147,
    // and the last pixel stays free at the right. The floor of 1 keeps a very narrow grid from
    // getting empty or negative sizes.
    return std::max(1, (inner - (columns - 1) * kSpacing) / columns);
}

int MiniappGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    // Rounded up, so a last row that is only partly filled still gets its height: 4 cards in 3
    // columns take 2 rows.
    const int rows = (int(cards_.size()) + columns - 1) / columns;
    const int side = sideFor(width);
    return 2 * kMargin + rows * side + std::max(0, rows - 1) * kSpacing;
}

QSize MiniappGrid::sizeHint() const
{
    // The width at which three columns are exactly kMaxCardWidth wide, 656.
    const int width = 3 * kMaxCardWidth + 2 * kSpacing + 2 * kMargin;
    return {width, heightForWidth(width)};
}

void MiniappGrid::resizeEvent(QResizeEvent *)
{
    place();
}

void MiniappGrid::place()
{
    const int columns = columnsFor(width());
    const int side = sideFor(width());
    for (int i = 0; i < cards_.size(); ++i) {
        // Cards fill row by row in list order: with 3 columns, card 4 goes to row 1, column 1.
        const int row = i / columns, column = i % columns;
        cards_[i]->setGeometry(kMargin + column * (side + kSpacing), kMargin + row * (side + kSpacing), side, side);
    }
}

} // namespace zuno

#include "moc_miniapp_grid.cpp"
