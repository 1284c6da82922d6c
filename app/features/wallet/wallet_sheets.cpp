/*
 * Builds the contents of the recharge and withdraw sheets. In the recharge sheet a tap on an
 * amount tile goes through select, which marks the tile and updates the button, and confirm then
 * reads the selected amount back for its notice. The withdraw sheet shows the available balance
 * and the rules as text and leads on to identity verification. No money is moved by either: one
 * ends in a notice, the other in a page change. Both register their theme callback last, once the
 * widgets it styles exist.
 */
#include "features/wallet/wallet_sheets.h"

#include "core/async/task_util.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/auth/realname_page.h"
#include "features/wallet/wallet_format.h"
#include "core/widgets/icon_font.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The colours are written into the style sheet as fixed values, so this has to run again after
// each theme change; both sheets call it from applyTheme.
void styleFilledButton(QPushButton *b, Theme &theme)
{
    const ColorScheme &c = theme.colors();
    b->setFont(theme.font(16, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; }"
                                    "QPushButton:pressed { background: %3; }")
                         .arg(cssColor(c.primary), cssColor(c.onPrimary), cssColor(c.primary.darker(115))));
}

} // namespace

// ---- RechargeTile --------------------------------------------------------------------

RechargeTile::RechargeTile(Theme &theme, qint64 cents, QWidget *parent)
    : QAbstractButton(parent), theme_(theme), cents_(cents)
{
    setObjectName(QStringLiteral("rechargeTile"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // sizePolicy() returns a copy, so the flag is set on that copy and written back. Without the
    // flag, layouts would not ask heightForWidth.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The tile paints its text itself and sets no button text, so assistive tools get the amount
    // from here.
    setAccessibleName(amountText());
}

// Selection is kept apart from the button's own checked state: clicking a tile does not select it
// until the sheet calls this. The dynamic property mirrors the flag for readers outside, while
// paintEvent uses selected_ and needs the update.
void RechargeTile::setSelected(bool selected)
{
    selected_ = selected;
    setProperty("selected", selected);
    update();
}

QString RechargeTile::amountText() const
{
    return formatYuan(cents_);
}

QString RechargeTile::coinText() const
{
    return QString::number(coinsForCents(cents_)) + QStringLiteral(" 币");
}

// Keeps the tile's proportions: at 1.55 times as wide as high, a width of 124 gives a height of
// 80.
int RechargeTile::heightForWidth(int width) const
{
    return qRound(width / RechargeSheet::kTileAspect);
}

QSize RechargeTile::sizeHint() const
{
    return QSize(124, heightForWidth(124));
}

void RechargeTile::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.75 is half of the 1.5 pen used when selected, so the border stays inside the
    // widget and is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setBrush(selected_ ? withAlpha(c.primary, 0.12) : c.surfaceContainerHigh);
    p.setPen(selected_ ? QPen(c.primary, 1.5) : QPen(withAlpha(c.outlineVariant, 0.6), 1));
    p.drawRoundedRect(box, 12, 12);
    const QFont amountFont = theme_.font(17, QFont::Bold);
    const QFont coinFont = theme_.font(12);
    const int amountH = QFontMetrics(amountFont).height();
    const int coinH = QFontMetrics(coinFont).height();
    // Centres the two text lines and the gap of 2 between them as one block. With a height of 80
    // and lines of 24 and 16, top is 19, the coin line starts at 45 and ends at 61, which leaves
    // 19 below.
    const int top = (height() - amountH - coinH - 2) / 2;
    p.setFont(amountFont);
    p.setPen(selected_ ? c.primary : c.onSurface);
    p.drawText(QRect(0, top, width(), amountH), Qt::AlignCenter, amountText());
    p.setFont(coinFont);
    p.setPen(c.onSurfaceVariant);
    p.drawText(QRect(0, top + amountH + 2, width(), coinH), Qt::AlignCenter, coinText());
}

// ---- RechargeSheet -------------------------------------------------------------------

RechargeSheet::RechargeSheet(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("RechargeSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 4, 20, 12);
    col->setSpacing(6);
    title_ = plainLabel(QStringLiteral("充值云栖币"));
    title_->setObjectName(QStringLiteral("rechargeTitle"));
    line_ = plainLabel(QStringLiteral("1 元 = 100 云栖币，用于应用内支持云栖币支付的商品或服务"));
    line_->setObjectName(QStringLiteral("rechargeLine"));
    line_->setWordWrap(true);
    col->addWidget(title_);
    col->addWidget(line_);
    col->addSpacing(4);

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // Counts tiles to fill the grid row by row, three to a row: index 4 lands in row 1, column 1.
    // The order is that of kAmounts.
    int i = 0;
    for (qint64 cents : kAmounts) {
        auto *tile = new RechargeTile(theme_, cents);
        // The amount is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(tile, &QAbstractButton::clicked, this, [this, cents] { select(cents); });
        grid->addWidget(tile, i / 3, i % 3);
        tiles_.append(tile);
        ++i;
    }
    col->addLayout(grid);
    col->addStretch(1);

    confirm_ = new QPushButton;
    confirm_->setObjectName(QStringLiteral("rechargeConfirm"));
    confirm_->setFixedHeight(48);
    confirm_->setCursor(Qt::PointingHandCursor);
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    col->addWidget(confirm_);

    // Needs both the tiles and the confirm button, so it comes after they are created. It also
    // gives the button its first text.
    select(kDefaultCents);
    theme_.bind(this, [this] { applyTheme(); });
}

// Marks every tile by comparing amounts, so the earlier choice is cleared in the same pass. An
// amount that matches no tile would leave none marked, yet still appear on the button and be used
// by confirm.
void RechargeSheet::select(qint64 cents)
{
    selected_ = cents;
    for (RechargeTile *t : tiles_)
        t->setSelected(t->cents() == cents);
    confirm_->setText(QStringLiteral("确认充值 ") + formatYuan(cents));
}

QString RechargeSheet::noticeFor(qint64 cents)
{
    return QStringLiteral("已选择 ") + formatYuan(cents) + QStringLiteral("，支付渠道接入中，敬请期待");
}

void RechargeSheet::confirm()
{
    // Nothing is paid: the sheet closes and says what was chosen.
    showSnackBar(this, noticeFor(selected_));
    // Closing comes last, because the notice above is raised from this widget.
    IosSheet::close(this);
}

void RechargeSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Three tiles and two gaps of 10 across the content width, each 1.55 times as wide as high.
    const QMargins m = layout()->contentsMargins();
    // The 3 and the 10 repeat the column count and spacing of the grid in the constructor and must
    // change with them. A sheet 390 wide with margins of 20 leaves 330 for the tiles, so each is
    // 110 wide and 71 high.
    const int tileWidth = (width() - m.left() - m.right() - 2 * 10) / 3;
    for (RechargeTile *t : tiles_)
        t->setFixedHeight(qMax(1, qRound(tileWidth / kTileAspect)));
}

void RechargeSheet::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    title_->setFont(theme_.font(19, QFont::Bold));
    setTextColor(title_, c.onSurface);
    line_->setFont(theme_.font(13));
    setTextColor(line_, c.onSurfaceVariant);
    styleFilledButton(confirm_, theme_);
    // Tiles read their colours and fonts while painting, so a repaint is all they need.
    for (RechargeTile *t : tiles_)
        t->update();
}

// ---- WithdrawSheet -------------------------------------------------------------------

WithdrawSheet::WithdrawSheet(ProviderContainer &container, const WalletBalance &balance, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("WithdrawSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 4, 20, 12);
    col->setSpacing(8);
    title_ = plainLabel(QStringLiteral("提现"));
    title_->setObjectName(QStringLiteral("withdrawTitle"));
    // The balance is read once for this text and not kept, so a later change does not show in an
    // open sheet.
    available_ = plainLabel(QStringLiteral("可提现余额 ") + formatYuan(balance.availableCents));
    available_->setObjectName(QStringLiteral("withdrawAvailable"));
    col->addWidget(title_);
    col->addWidget(available_);
    col->addSpacing(6);

    notice_ = new QWidget;
    // The style sheet in applyTheme selects the box by this name; renaming it here alone would
    // lose the background.
    notice_->setObjectName(QStringLiteral("withdrawNotice"));
    notice_->setAttribute(Qt::WA_StyledBackground);
    auto *noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(14, 12, 14, 12);
    noticeRow->setSpacing(10);
    shield_ = new QLabel;
    shield_->setFixedSize(20, 20);
    noticeText_ = plainLabel(QStringLiteral("提现需完成实名认证，且仅支持提现到本人支付宝/银行卡"));
    noticeText_->setWordWrap(true);
    // Aligned to the top so that the icon stays beside the first line when the text wraps.
    noticeRow->addWidget(shield_, 0, Qt::AlignTop);
    noticeRow->addWidget(noticeText_, 1);
    col->addWidget(notice_);
    col->addSpacing(4);

    // These limits and fees are display text only; nothing in this sheet calculates or checks
    // them.
    for (const QString &rule : {QStringLiteral("· 单笔最低 ¥10.00，单日上限 ¥5,000.00"),
                                QStringLiteral("· 平台收取 0.6% 通道费，1-2 个工作日到账")}) {
        auto *l = plainLabel(rule);
        l->setObjectName(QStringLiteral("withdrawRule"));
        rules_.append(l);
        col->addWidget(l);
    }
    // Takes up the spare height, which keeps the button at the bottom of the sheet.
    col->addStretch(1);

    verify_ = new QPushButton(QStringLiteral("去完成实名认证"));
    verify_->setObjectName(QStringLiteral("withdrawVerify"));
    verify_->setFixedHeight(48);
    verify_->setCursor(Qt::PointingHandCursor);
    connect(verify_, &QPushButton::clicked, this, [this] { goVerify(); });
    col->addWidget(verify_);
    theme_.bind(this, [this] { applyTheme(); });
}

// Returns the whole line, with the words in front of the amount.
QString WithdrawSheet::availableText() const
{
    return available_->text();
}

void WithdrawSheet::goVerify()
{
    // The navigator is looked up through this widget's place in the window, so this is done before
    // the sheet closes. If none is found, the sheet still closes and no page opens.
    Navigator *nav = Navigator::of(this);
    IosSheet::close(this);
    if (nav)
        detach(nav->push(new RealnamePage(container_)), QStringLiteral("[wallet] realname page:"));
}

void WithdrawSheet::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    title_->setFont(theme_.font(19, QFont::Bold));
    setTextColor(title_, c.onSurface);
    available_->setFont(theme_.font(14));
    setTextColor(available_, c.onSurfaceVariant);
    // The name selector limits background and radius to the box itself, so the icon and text
    // inside do not inherit them.
    notice_->setStyleSheet(QStringLiteral("#withdrawNotice { background: %1; border-radius: 12px; }")
                               .arg(cssColor(withAlpha(c.primary, 0.10))));
    shield_->setPixmap(iconPixmap(Icon::Shield, c.primary, 20));
    noticeText_->setFont(theme_.font(13));
    setTextColor(noticeText_, c.onSurface);
    for (QLabel *l : rules_) {
        l->setFont(theme_.font(13));
        setTextColor(l, c.onSurfaceVariant);
    }
    styleFilledButton(verify_, theme_);
}

} // namespace zuno

#include "moc_wallet_sheets.cpp"
