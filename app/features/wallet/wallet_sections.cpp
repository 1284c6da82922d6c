/*
 * Builds the widgets of the wallet page around the bill list and keeps them in step with the theme
 * and the wallet data. The constructors lay out the children first and then register a theme
 * callback, which is where fonts, colours and icons are set. The balance card is fed from outside
 * through setBalance, while the chain wallet section watches its provider itself. Taps either go
 * to callbacks passed in by the owner or are handled here, as with copying the address or opening
 * the agreement. Widgets added to a layout belong to the widget that carries it, so the raw
 * pointers kept as members are not deleted by hand.
 */
#include "features/wallet/wallet_sections.h"

#include "core/async/task_util.h"
#include "core/widgets/open_link.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/wallet/wallet_format.h"
#include "features/wallet/wallet_providers.h"
#include "config/instance_config_provider.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// Comes without a pixmap; the theme callbacks put one in, so that the icon colour follows the
// theme. The fixed square keeps the row from shifting when that happens.
QLabel *iconLabel(int side)
{
    auto *l = new QLabel;
    l->setFixedSize(side, side);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QWidget *hairline(bool vertical)
{
    auto *line = new QWidget;
    // Lets the plain widget draw the background that the theme code gives it by style sheet.
    line->setAttribute(Qt::WA_StyledBackground);
    // Only the thickness is fixed; the length is left to the layout the line is put in.
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// Must be called from the paint event of w, since it opens a painter on that widget. With no pen
// the fill reaches the edge without an outline.
void paintBox(QWidget *w, const QColor &fill, double radius)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(w->rect()), radius, radius);
}

} // namespace

QLabel *sectionTitle(Theme &theme, const QString &text)
{
    auto *label = plainLabel(text);
    label->setObjectName(QStringLiteral("sectionTitle"));
    // The callback holds the theme by reference, so the theme must outlive the label. The label is
    // also the object the binding is made for, which ties the captured pointer to it.
    theme.bind(label, [label, &theme] {
        label->setFont(theme.font(17, QFont::Bold));
        setTextColor(label, theme.colors().onSurface);
    });
    return label;
}

// ---- BalanceCardSkeleton -------------------------------------------------------------

BalanceCardSkeleton::BalanceCardSkeleton(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("balanceSkeleton"));
    setFixedHeight(196);
    auto *col = new QVBoxLayout(this);
    spinner_ = new ProgressSpinner(24);
    spinner_->setObjectName(QStringLiteral("balanceSpinner"));
    // The spinner and the error text share one column and only one of them is visible at a time,
    // so whichever is shown gets the room.
    col->addWidget(spinner_, 0, Qt::AlignCenter);
    error_ = plainLabel(kErrorText);
    error_->setObjectName(QStringLiteral("balanceError"));
    error_->setAlignment(Qt::AlignCenter);
    // Matches the initial failed_ of false: until setFailed is called the box shows the spinner.
    error_->hide();
    col->addWidget(error_, 0, Qt::AlignCenter);
    theme_.bind(this, [this] {
        spinner_->setColor(theme_.colors().primary);
        error_->setFont(theme_.font(14));
        setTextColor(error_, theme_.colors().onSurfaceVariant);
        // The box colour is read in paintEvent, so a theme change needs a repaint besides the new
        // label colours.
        update();
    });
}

// Works in both directions: false brings the spinner back for a retry after a failure. Repeating
// the same value changes nothing.
void BalanceCardSkeleton::setFailed(bool failed)
{
    failed_ = failed;
    spinner_->setVisible(!failed);
    error_->setVisible(failed);
}

void BalanceCardSkeleton::paintEvent(QPaintEvent *)
{
    paintBox(this, theme_.colors().surfaceContainerHigh, 20);
}

// ---- StatCell ------------------------------------------------------------------------

StatCell::StatCell(const QString &caption, QWidget *parent) : QWidget(parent)
{
    // No font or colour is set here. The owner styles the two labels through captionLabel() and
    // valueLabel(), as BalanceCard::applyTheme does, because the cell knows no theme.
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    caption_ = plainLabel(caption);
    caption_->setObjectName(QStringLiteral("statCaption"));
    value_ = plainLabel();
    value_->setObjectName(QStringLiteral("statValue"));
    col->addWidget(caption_);
    col->addWidget(value_);
}

void StatCell::setValue(const QString &value)
{
    value_->setText(value);
}

QString StatCell::caption() const
{
    return caption_->text();
}

QString StatCell::value() const
{
    return value_->text();
}

// ---- BalanceCard ---------------------------------------------------------------------

BalanceCard::BalanceCard(Theme &theme, std::function<void()> onRecharge,
                         std::function<void(WalletBalance)> onWithdraw, QWidget *parent)
    : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("balanceCard"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    icon_ = iconLabel(18);
    caption_ = plainLabel(QStringLiteral("可用余额（元）"));
    coins_ = plainLabel();
    coins_->setObjectName(QStringLiteral("zcoinLabel"));
    header->addWidget(icon_);
    header->addWidget(caption_);
    // The stretch pushes the coin count to the right edge and keeps the icon and caption together
    // on the left.
    header->addStretch(1);
    header->addWidget(coins_);
    col->addLayout(header);

    available_ = plainLabel();
    available_->setObjectName(QStringLiteral("availableLabel"));
    col->addWidget(available_);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(16);
    frozen_ = new StatCell(QStringLiteral("冻结中"));
    frozen_->setObjectName(QStringLiteral("frozenCell"));
    income_ = new StatCell(QStringLiteral("累计收益"));
    income_->setObjectName(QStringLiteral("incomeCell"));
    divider_ = hairline(true);
    // Both cells have stretch 1 and the divider has none, so they share the remaining width evenly
    // around the one-pixel line.
    stats->addWidget(frozen_, 1);
    stats->addWidget(divider_);
    stats->addWidget(income_, 1);
    col->addLayout(stats);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    recharge_ = new QPushButton(QStringLiteral("充值"));
    recharge_->setObjectName(QStringLiteral("cardRecharge"));
    withdraw_ = new QPushButton(QStringLiteral("提现"));
    withdraw_->setObjectName(QStringLiteral("cardWithdraw"));
    for (QPushButton *b : {recharge_, withdraw_}) {
        b->setFixedHeight(44);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    col->addLayout(buttons);
    // The callback is copied into the connection, so it lives as long as the button's signal is
    // connected. An empty one makes the tap do nothing.
    connect(recharge_, &QPushButton::clicked, this, [onRecharge] {
        if (onRecharge)
            onRecharge();
    });
    // Hands over balance_ as it is at the moment of the click, not as it was when the card was
    // built, so the receiver gets the same figures the card shows.
    connect(withdraw_, &QPushButton::clicked, this, [this, onWithdraw] {
        if (onWithdraw)
            onWithdraw(balance_);
    });

    // Fills the labels before any data arrives. It must come after the labels and cells above are
    // created, because setBalance writes to them directly.
    setBalance(WalletBalance::zero());
    theme_.bind(this, [this] { applyTheme(); });
}

// The one place where the figures change: the stored balance and the texts are set together, so
// what the withdraw button passes on cannot differ from what is shown.
void BalanceCard::setBalance(const WalletBalance &balance)
{
    balance_ = balance;
    coins_->setText(QStringLiteral("云栖币 ") + QString::number(balance.zcoin));
    // The caption above this figure already names the unit; only this call passes false as the
    // second argument.
    available_->setText(formatYuan(balance.availableCents, false));
    frozen_->setValue(formatYuan(balance.frozenCents));
    income_->setValue(formatYuan(balance.totalIncomeCents));
}

QString BalanceCard::availableText() const
{
    return available_->text();
}

QString BalanceCard::coinText() const
{
    return coins_->text();
}

// The card is painted in shades of the primary colour, so the texts and lines on it use onPrimary,
// with lower opacity for the less important ones: full for figures, 0.85 and 0.75 for captions,
// 0.3 for the divider.
void BalanceCard::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    const QColor on = c.onPrimary;
    icon_->setPixmap(iconPixmap(Icon::Wallet, on, 18));
    caption_->setFont(theme_.font(13));
    setTextColor(caption_, withAlpha(on, 0.85));
    coins_->setFont(theme_.font(13, QFont::DemiBold));
    setTextColor(coins_, on);
    available_->setFont(theme_.font(34, QFont::Bold));
    setTextColor(available_, on);
    for (StatCell *cell : {frozen_, income_}) {
        cell->captionLabel()->setFont(theme_.font(12));
        setTextColor(cell->captionLabel(), withAlpha(on, 0.75));
        cell->valueLabel()->setFont(theme_.font(15, QFont::DemiBold));
        setTextColor(cell->valueLabel(), on);
    }
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(withAlpha(on, 0.3))));
    const QFont buttonFont = theme_.font(15, QFont::DemiBold);
    recharge_->setFont(buttonFont);
    withdraw_->setFont(buttonFont);
    // The recharge button inverts the card's colours, with an onPrimary fill and primary text.
    // Pressing it lets 15% of the card show through.
    recharge_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; }"
                                            "QPushButton:pressed { background: %3; }")
                                 .arg(cssColor(on), cssColor(c.primary), cssColor(withAlpha(on, 0.85))));
    // The withdraw button is only an outline, so the gradient stays visible behind it; pressing
    // adds a 12% tint.
    withdraw_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %2;"
                                            " border-radius: 12px; } QPushButton:pressed { background: %3; }")
                                 .arg(cssColor(on), cssColor(withAlpha(on, 0.8)), cssColor(withAlpha(on, 0.12))));
    // The gradient takes its colour from the theme while painting, so it changes only with a
    // repaint.
    update();
}

void BalanceCard::paintEvent(QPaintEvent *)
{
    const QColor primary = theme_.colors().primary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs corner to corner and is rebuilt from the current size on each paint, so it
    // fits after a resize.
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    // The factors are percentages of brightness: a primary colour with an HSV value of 200 goes
    // from 224 at the top left (times 1.12) to 160 at the bottom right (divided by 1.25).
    g.setColorAt(0, primary.lighter(112));
    g.setColorAt(1, primary.darker(125));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}

// ---- QuickActions --------------------------------------------------------------------

QuickActions::QuickActions(Theme &theme, std::function<void()> onRecharge, std::function<void()> onWithdraw,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quickActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    recharge_ = entry(theme, Icon::CardPlus, QStringLiteral("充值"), QStringLiteral("quickRecharge"),
                      std::move(onRecharge));
    withdraw_ = entry(theme, Icon::Bank, QStringLiteral("提现"), QStringLiteral("quickWithdraw"),
                      std::move(onWithdraw));
    // Equal stretch gives the two entries the same width.
    row->addWidget(recharge_, 1);
    row->addWidget(withdraw_, 1);
}

// Builds one entry from the inside out: a themed box with icon and text, wrapped in a pressable
// that carries the object name and the tap. The pressable is returned, and the constructor's row
// takes ownership of it.
IosPressable *QuickActions::entry(Theme &theme, Icon icon, const QString &label, const QString &name,
                                  std::function<void()> tap)
{
    auto *box = new RoundedBox(theme, 16, &ColorScheme::surfaceContainerHigh);
    box->setFixedHeight(64);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto *glyph = iconLabel(24);
    auto *text = plainLabel(label);
    // Together with the stretch after the text, this centres icon and text as a group.
    row->addStretch(1);
    row->addWidget(glyph);
    row->addWidget(text);
    row->addStretch(1);
    // Icon and text are children of the box, so their pointers stay valid as long as the box the
    // callback is bound to. The theme is held by reference and must outlive it.
    theme.bind(box, [&theme, glyph, text, icon, box] {
        glyph->setPixmap(iconPixmap(icon, theme.colors().primary, 24));
        text->setFont(theme.font(15, QFont::DemiBold));
        setTextColor(text, theme.colors().onSurface);
        box->update();
    });
    // An empty callback is accepted; the entry can then be pressed without effect.
    auto *pressable = new IosPressable(box, [tap] {
        if (tap)
            tap();
    }, 16);
    pressable->setObjectName(name);
    pressable->setCursor(Qt::PointingHandCursor);
    return pressable;
}

// ---- ChainWalletSection --------------------------------------------------------------

ChainWalletSection::ChainWalletSection(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("chainWalletSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(sectionTitle(theme_, QStringLiteral("链上钱包")));

    box_ = new RoundedBox(theme_, 16, &ColorScheme::surfaceContainerHigh);
    box_->setObjectName(QStringLiteral("chainBox"));
    auto *boxCol = new QVBoxLayout(box_);
    boxCol->setContentsMargins(16, 12, 12, 12);
    boxCol->setSpacing(10);

    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    linkIcon_ = iconLabel(22);
    addressRow->addWidget(linkIcon_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    address_ = plainLabel(kNoAddress);
    address_->setObjectName(QStringLiteral("chainAddress"));
    chain_ = plainLabel();
    chain_->setObjectName(QStringLiteral("chainName"));
    // The line holds the chain's name plus a sentence on custody, so it wraps on narrow screens
    // instead of widening the section.
    chain_->setWordWrap(true);
    texts->addWidget(address_);
    texts->addWidget(chain_);
    // The texts take all spare width, which keeps the copy button at the right edge.
    addressRow->addLayout(texts, 1);
    copy_ = new QToolButton;
    copy_->setObjectName(QStringLiteral("copyAddress"));
    copy_->setToolTip(QStringLiteral("复制地址"));
    copy_->setAutoRaise(true);
    copy_->setFixedSize(36, 36);
    copy_->setIconSize(QSize(20, 20));
    connect(copy_, &QToolButton::clicked, this, [this] { copyAddress(); });
    addressRow->addWidget(copy_);
    boxCol->addLayout(addressRow);

    divider_ = hairline(false);
    boxCol->addWidget(divider_);

    auto *nftRow = new QHBoxLayout;
    nftRow->setSpacing(12);
    gemIcon_ = iconLabel(22);
    nftTitle_ = plainLabel(QStringLiteral("NFT 收藏"));
    nftCount_ = plainLabel();
    nftCount_->setObjectName(QStringLiteral("nftCount"));
    details_ = new QPushButton(QStringLiteral("查看详情"));
    details_->setObjectName(QStringLiteral("nftDetails"));
    details_->setFlat(true);
    details_->setCursor(Qt::PointingHandCursor);
    // Only shows a notice; no page is opened from here.
    connect(details_, &QPushButton::clicked, this, [this] { showSnackBar(this, kAssetsSoon); });
    nftRow->addWidget(gemIcon_);
    nftRow->addWidget(nftTitle_);
    nftRow->addStretch(1);
    nftRow->addWidget(nftCount_);
    nftRow->addWidget(details_);
    boxCol->addLayout(nftRow);
    col->addWidget(box_);

    auto &cell = container_.get(chainWalletProvider);
    // Loading and error states are shown as no wallet even if the value still holds an earlier
    // one, so the placeholder comes back during a reload. The callback captures this widget, so
    // the subscription must end with it; bindTo is given the widget for that.
    bindTo(this, cell.watch([this](const AsyncValue<ChainWallet> &v) {
        show(v.isLoading() || v.hasError() ? std::nullopt : v.value);
    }));
    // The current state is shown once by hand, through the same rule as in the callback.
    // Subscribing first means that no change can fall between the two steps.
    const AsyncValue<ChainWallet> &now = cell.peek();
    show(now.isLoading() || now.hasError() ? std::nullopt : now.value);
    theme_.bind(this, [this] { applyTheme(); });
}

// Handles three cases. With no wallet it shows the placeholder, the default chain name and a count
// of 0; with a wallet but no address it keeps the placeholder but shows the wallet's own chain and
// count; with an address everything is real and copying is enabled. The name hides QWidget::show()
// within this class.
void ChainWalletSection::show(const std::optional<ChainWallet> &wallet)
{
    wallet_ = wallet;
    // True only when a wallet is present, so the dereference in the next line is valid.
    const bool has = wallet && wallet->hasAddress();
    address_->setText(has ? wallet->shortAddress() : kNoAddress);
    chain_->setText((wallet ? wallet->chain : ChainWallet::kChain) + QStringLiteral(" 托管钱包 · 私钥由服务端加密保管"));
    copy_->setEnabled(has);
    nftCount_->setText(QString::number(wallet ? wallet->nftCount : 0) + QStringLiteral(" 个"));
}

void ChainWalletSection::copyAddress()
{
    // Checked again although the button is disabled without an address, because the method is
    // public and can be called directly.
    if (!wallet_ || !wallet_->hasAddress())
        return;
    // Copies the full address, not the shortened form on the label.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(*wallet_->address);
    showSnackBar(this, kCopied);
}

void ChainWalletSection::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    linkIcon_->setPixmap(iconPixmap(Icon::Link, c.primary, 22));
    gemIcon_->setPixmap(iconPixmap(Icon::Gem, c.primary, 22));
    // Takes size and weight from the theme font and then replaces its families with the system's
    // fixed-width one, with "monospace" and the style hint as fallbacks, so the characters of the
    // address have equal width.
    QFont mono = theme_.font(15, QFont::DemiBold);
    mono.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    address_->setFont(mono);
    setTextColor(address_, c.onSurface);
    chain_->setFont(theme_.font(12));
    setTextColor(chain_, c.onSurfaceVariant);
    copy_->setIcon(makeIcon(Icon::Copy, c.primary, 20));
    divider_->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(c.outlineVariant)));
    nftTitle_->setFont(theme_.font(15));
    setTextColor(nftTitle_, c.onSurface);
    nftCount_->setFont(theme_.font(15, QFont::DemiBold));
    setTextColor(nftCount_, c.onSurface);
    details_->setFont(theme_.font(14));
    details_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                                .arg(cssColor(c.primary)));
    box_->update();
}

// ---- FooterNote ----------------------------------------------------------------------

FooterNote::FooterNote(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("footerNote"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(4, 0, 4, 0);
    col->setSpacing(4);
    auto *first = plainLabel(QStringLiteral("· 充值即视为同意《用户充值协议》，充值后云栖币不可提现。"));
    link_ = new QPushButton(QStringLiteral("  查看《用户充值协议》"));
    link_->setObjectName(QStringLiteral("agreementLink"));
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    auto *last = plainLabel(QStringLiteral("· 主播收益、提现需完成实名认证；未成年人禁止充值。"));
    for (QLabel *l : {first, last})
        l->setWordWrap(true);
    // Collects the two paragraphs so that applyTheme can style them in one loop; the link between
    // them is a button and is styled separately.
    lines_ = {first, last};
    col->addWidget(first);
    // Left alignment keeps the button at its own width; otherwise the whole row would react to
    // clicks.
    col->addWidget(link_, 0, Qt::AlignLeft);
    col->addWidget(last);
    // The address is worked out at the click, so a host changed since construction is used.
    // Opening is a task that is not awaited here, so it is handed to detach.
    connect(link_, &QPushButton::clicked, this, [this] {
        detach(openLinkOutside(this, container_.plugins(), agreementUrl()), QStringLiteral("[wallet] agreement link:"));
    });
    theme_.bind(this, [this] { applyTheme(); });
}

// Reads the host from the instance configuration at each call and stores nothing.
QUrl FooterNote::agreementUrl() const
{
    return QUrl(QStringLiteral("https://") + container_.get(instanceConfigProvider).peek().host() +
                QStringLiteral("/recharge/"));
}

void FooterNote::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    for (QLabel *l : lines_) {
        l->setFont(theme_.font(12));
        setTextColor(l, c.onSurfaceVariant);
    }
    link_->setFont(theme_.font(12));
    // Dropping the border and padding makes the flat button look like a line of text among the
    // notes.
    link_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left;"
                                        " text-decoration: underline; }")
                             .arg(cssColor(c.primary)));
}

} // namespace zuno

#include "moc_wallet_sections.cpp"
