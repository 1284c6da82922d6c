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

#include <QHBoxLayout>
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
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    tile_ = new QLabel;
    tile_->setFixedSize(40, 40);
    row->addWidget(tile_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = plainLabel(QStringLiteral("钱包"));
    title_->setObjectName(QStringLiteral("entryTitle"));
    // Cut with an ellipsis: at the largest font sizes the balance line is wider
    // than the column, and "充值" must stay on the card.
    summary_ = new ElidedText(1);
    summary_->setText(kLoading);
    summary_->setObjectName(QStringLiteral("entrySummary"));
    texts->addWidget(title_);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);
    action_ = plainLabel(QStringLiteral("充值"));
    action_->setObjectName(QStringLiteral("entryAction"));
    row->addWidget(action_, 0, Qt::AlignVCenter);
    chevron_ = new QLabel;
    chevron_->setFixedSize(16, 16);
    row->addWidget(chevron_);
    for (QWidget *w : {static_cast<QWidget *>(tile_), static_cast<QWidget *>(title_), static_cast<QWidget *>(summary_),
                       static_cast<QWidget *>(action_), static_cast<QWidget *>(chevron_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto &balance = container_.get(walletBalanceProvider);
    bindTo(this, balance.watch([this](const AsyncValue<WalletBalance> &v) { showBalance(v.value); }));
    showBalance(balance.peek().value);
    theme_.bind(this, [this] { applyTheme(); });
}

QString WalletEntryCard::summaryText() const
{
    return summary_->text();
}

void WalletEntryCard::showBalance(const std::optional<WalletBalance> &balance)
{
    summary_->setText(balance ? QStringLiteral("余额 ") + formatYuan(balance->availableCents) + QStringLiteral(" · ") +
                                    QString::number(balance->zcoin) + QStringLiteral(" 云栖币")
                              : kLoading);
}

void WalletEntryCard::open()
{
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
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
}

void WalletEntryCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    QWidget::update();
}

void WalletEntryCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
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
    QWidget::keyPressEvent(event);
}

void WalletEntryCard::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    const QColor gold = QColor::fromRgba(kGold);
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
    QWidget::update();
}

} // namespace zuno

#include "moc_wallet_entry_card.cpp"
