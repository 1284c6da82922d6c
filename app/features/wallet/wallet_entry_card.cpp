/*
 * Draws a tappable card that shows the wallet balance and opens the wallet page. Balance changes,
 * theme changes and resizes all end in arrange(), which measures the texts against the card's
 * width and picks one of three grids for the same five child widgets. The children only display;
 * the card itself takes mouse and keyboard input, and a click or key press ends in open().
 */
#include "features/wallet/wallet_entry_card.h"

#include "core/async/task_util.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/wallet/wallet_format.h"
#include "core/widgets/icon_font.h"
#include "features/wallet/wallet_page.h"
#include "features/wallet/wallet_providers.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zuno {

WalletEntryCard::WalletEntryCard(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("WalletEntryCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("钱包"));
    tile_ = new QLabel(this);
    tile_->setFixedSize(40, 40);
    title_ = plainLabel(QStringLiteral("钱包"), this);
    title_->setObjectName(QStringLiteral("entryTitle"));
    // Wrapped, never cut: at the largest text sizes or in a narrow column the
    // line goes under the title row and takes more lines.
    summary_ = new ElidedText(3, this);
    summary_->setText(kLoading);
    summary_->setObjectName(QStringLiteral("entrySummary"));
    action_ = plainLabel(QStringLiteral("充值"), this);
    action_->setObjectName(QStringLiteral("entryAction"));
    chevron_ = new QLabel(this);
    chevron_->setFixedSize(16, 16);
    // Clicks on the texts and icons pass through to the card, so its own press and release
    // handlers see them wherever they land.
    for (QWidget *w : {static_cast<QWidget *>(tile_), static_cast<QWidget *>(title_), static_cast<QWidget *>(summary_),
                       static_cast<QWidget *>(action_), static_cast<QWidget *>(chevron_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto &balance = container_.get(walletBalanceProvider);
    bindTo(this, balance.watch([this](const AsyncValue<WalletBalance> &v) { showBalance(v.value); }));
    // Shows whatever value is already held rather than waiting for the next change. All five
    // children must exist by now, because this reaches arrange(), which reads their sizes.
    showBalance(balance.peek().value);
    theme_.bind(this, [this] { applyTheme(); });
}

QString WalletEntryCard::summaryText() const
{
    return summary_->text();
}

// Without a value the line reads kLoading. The new text can be wider or narrower than the old one,
// so the arrangement is chosen again.
void WalletEntryCard::showBalance(const std::optional<WalletBalance> &balance)
{
    summary_->setText(balance ? QStringLiteral("余额 ") + formatYuan(balance->availableCents) + QStringLiteral(" · ") +
                                    QString::number(balance->zcoin) + QStringLiteral(" 云栖币")
                              : kLoading);
    arrange();
}

void WalletEntryCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

namespace {
// The size checks in arrange() and the grids it builds share these values; a gap changed in only
// one of the two would make the choice disagree with the real layout.
constexpr int kMarginLeft = 14, kMargin = 12, kSpacing = 12, kNarrowSpacing = 8;
} // namespace

QSize WalletEntryCard::minimumSizeHint() const
{
    // As narrow as the title row alone.
    const int w = kMarginLeft + kMargin + title_->sizeHint().width() + action_->sizeHint().width() + chevron_->width() +
                  2 * kNarrowSpacing;
    return {w, QWidget::minimumSizeHint().height()};
}

// Tries the roomiest arrangement first. For a width of 360 and an action of 40, room is 360 - 14 -
// 12 - 40 - 16 = 278, so one row is used while the summary needs at most 278 - 40 - 36 = 202. At a
// width of 170 room is 88, and a title of 32 no longer fits the 24 left beside the tile, so the
// tile goes.
void WalletEntryCard::arrange()
{
    const int room = widthBesideScrollBar(this) - kMarginLeft - kMargin - action_->sizeHint().width() - chevron_->width();
    Arrangement next = Arrangement::TitleRowOnly;
    // Four columns have three gaps between them, hence the factor 3 here and in the next check.
    if (summary_->sizeHint().width() <= room - tile_->width() - 3 * kSpacing)
        next = Arrangement::OneRow;
    else if (title_->sizeHint().width() <= room - tile_->width() - 3 * kNarrowSpacing)
        next = Arrangement::TitleRow;
    // An unchanged choice keeps the current grid, which avoids rebuilding it on each step of a
    // resize.
    if (arrangement_ == next)
        return;
    arrangement_ = next;
    // A widget accepts a new layout only once the old one is gone. Deleting the layout leaves the
    // child widgets alive, since the card is their parent.
    delete layout();
    auto *grid = new QGridLayout(this);
    // The card may be narrower than this arrangement: it then takes another.
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    grid->setContentsMargins(kMarginLeft, kMargin, kMargin, kMargin);
    grid->setVerticalSpacing(2);
    // In the narrowest form the tile is in no grid cell, so if left visible it would stay at its
    // old place over the texts.
    tile_->setVisible(next != Arrangement::TitleRowOnly);
    switch (next) {
    case Arrangement::OneRow:
        grid->setHorizontalSpacing(kSpacing);
        // The text column takes all spare width, which pushes the action and chevron to the right
        // edge.
        grid->setColumnStretch(1, 1);
        grid->addWidget(tile_, 0, 0, 2, 1);
        grid->addWidget(title_, 0, 1);
        grid->addWidget(summary_, 1, 1);
        grid->addWidget(action_, 0, 2, 2, 1, Qt::AlignVCenter);
        grid->addWidget(chevron_, 0, 3, 2, 1);
        break;
    case Arrangement::TitleRow:
        // The balance line under the title row, as wide as the title and what follows it.
        grid->setHorizontalSpacing(kNarrowSpacing);
        grid->setColumnStretch(1, 1);
        grid->addWidget(tile_, 0, 0);
        grid->addWidget(title_, 0, 1);
        grid->addWidget(action_, 0, 2, Qt::AlignVCenter);
        grid->addWidget(chevron_, 0, 3);
        grid->addWidget(summary_, 1, 1, 1, 3);
        break;
    case Arrangement::TitleRowOnly:
        // Too narrow for the tile beside the title: the texts keep the room.
        grid->setHorizontalSpacing(kNarrowSpacing);
        grid->setColumnStretch(0, 1);
        grid->addWidget(title_, 0, 0);
        grid->addWidget(action_, 0, 1, Qt::AlignVCenter);
        grid->addWidget(chevron_, 0, 2);
        grid->addWidget(summary_, 1, 0, 1, 3);
        break;
    }
}

void WalletEntryCard::open()
{
    // The page is built only once a navigator is found; without one the call does nothing.
    if (Navigator *nav = Navigator::of(this))
        detach(nav->push(new WalletPage(container_)), QStringLiteral("[wallet] page:"));
}

void WalletEntryCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(hasFocus() ? QPen(withAlpha(c.primary, 0.6), 1.5) : Qt::NoPen);
    p.setBrush(pressed_ ? c.surfaceContainerHighest : c.surfaceContainerHigh);
    // The inset is half the 1.5 pen width, so the focus outline is not clipped at the card's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
}

void WalletEntryCard::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which ignores the event and so lets the parent have it.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    QWidget::update();
}

void WalletEntryCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    // Cleared even when the pointer has left the card, so dragging off before letting go cancels
    // the tap without leaving the card drawn as pressed.
    pressed_ = false;
    QWidget::update();
    if (rect().contains(event->position().toPoint()))
        open();
}

void WalletEntryCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    // Keys not used here go on to the base class, so that parents can still handle them.
    QWidget::keyPressEvent(event);
}

void WalletEntryCard::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    const QColor gold = QColor::fromRgba(kGold);
    // The icon is centred by its offset: (40 - 22) / 2 = 9. The inner block ends the painter
    // before the pixmap is handed to the label.
    QPixmap square = blankPixmap(40);
    {
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(gold, 0.18));
        p.drawRoundedRect(QRectF(0, 0, 40, 40), 11, 11);
        p.drawPixmap(QRectF(9, 9, 22, 22), iconPixmap(Icon::Wallet, gold, 22), QRectF());
    }
    tile_->setPixmap(square);
    title_->setFont(theme_.font(16, QFont::DemiBold));
    setTextColor(title_, c.onSurface);
    summary_->setFont(theme_.font(13));
    summary_->setColor(c.onSurfaceVariant);
    action_->setFont(theme_.font(12, QFont::DemiBold));
    action_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                               .arg(cssColor(gold.darker(115)), cssColor(withAlpha(gold, 0.16))));
    chevron_->setPixmap(iconPixmap(Icon::ChevronRight, c.onSurfaceVariant, 16));
    // The new fonts and the action's padding change the size hints that the arrangement is chosen
    // from, so this must come after they are set.
    arrange();
    QWidget::update();
}

} // namespace zuno

#include "moc_wallet_entry_card.cpp"
