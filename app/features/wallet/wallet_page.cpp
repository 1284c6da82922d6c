/*
 * Builds the wallet screen and keeps it in step with the balance cell, while the bills, chain
 * wallet and footer sections get the container and look after their own content. Balance states
 * pass through one method that switches between skeleton and card and fills the refund line. A
 * wheel pull at the top and F5 both end in the same refresh coroutine, which invalidates three
 * cells and waits for the balance alone. The pull counter and the refreshing flag are shared
 * between the event filter and that coroutine.
 */
#include "features/wallet/wallet_page.h"

#include "core/widgets/app_bar.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/wallet/wallet_providers.h"
#include "features/wallet/wallet_sections.h"
#include "features/wallet/wallet_sheets.h"
#include "features/wallet/wallet_transactions.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zuno {

namespace {
// Wheel steps further apart than this start a new pull.
constexpr qint64 kPullPauseMs = 800;
} // namespace

WalletPage::WalletPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("WalletPage"));
    // Without a focus policy the page could not take keyboard focus itself, which F5 handling
    // relies on.
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    bar_ = new AppBar(theme_, this, QStringLiteral("钱包"), QStringLiteral("walletTitle"));
    outer->addWidget(bar_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("walletScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area gets its wheel events through the viewport, so the filter has to sit there to
    // see them before the area scrolls.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_, 1);

    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("walletCanvas"));
    auto *canvasCol = new QVBoxLayout(canvas_);
    canvasCol->setContentsMargins(16, 8, 16, 28);
    canvasCol->setSpacing(0);
    indicator_ = new ProgressSpinner(22);
    indicator_->setObjectName(QStringLiteral("refreshIndicator"));
    indicator_->hide();
    canvasCol->addWidget(indicator_, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("walletColumn"));
    column_->setMaximumWidth(kMaxColumnWidth);
    row->addStretch(1);
    // The weight of 100 against 1 on each side gives the column nearly the whole width of a narrow
    // window. Once it reaches its maximum, the two stretches share the rest and centre it.
    row->addWidget(column_, 100);
    row->addStretch(1);
    canvasCol->addLayout(row);
    canvasCol->addStretch(1);
    scroll_->setWidget(canvas_);

    auto *col = new QVBoxLayout(column_);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(16);

    skeleton_ = new BalanceCardSkeleton(theme_);
    // Both sheet callbacks start coroutines that nobody awaits; detaching them with a label lets
    // the button handler return at once.
    card_ = new BalanceCard(
        theme_, [this] { detach(_showRechargeSheet(this), QStringLiteral("[wallet] recharge sheet:")); },
        [this](WalletBalance b) { detach(_showWithdrawSheet(this, b), QStringLiteral("[wallet] withdraw sheet:")); });
    refund_ = plainLabel();
    refund_->setObjectName(QStringLiteral("refundLine"));
    refund_->setWordWrap(true);
    quick_ = new QuickActions(
        theme_, [this] { detach(_showRechargeSheet(this), QStringLiteral("[wallet] recharge sheet:")); },
        [this] { detach(_showWithdrawSheet(this, balanceOrZero()), QStringLiteral("[wallet] withdraw sheet:")); });
    transactions_ = new TransactionsSection(container_);
    chain_ = new ChainWalletSection(container_);
    footer_ = new FooterNote(container_);
    col->addWidget(skeleton_);
    col->addWidget(card_);
    col->addWidget(refund_);
    col->addWidget(quick_);
    col->addWidget(transactions_);
    col->addWidget(chain_);
    col->addWidget(footer_);

    auto &balance = container_.get(walletBalanceProvider);
    bindTo(this, balance.watch([this](const AsyncValue<WalletBalance> &v) { showBalance(v); }));
    // Shows the state the cell holds now, so a balance kept from an earlier visit appears without
    // waiting for the next change.
    showBalance(balance.peek());
    theme_.bind(this, [this] { applyTheme(); });
}

WalletPage::~WalletPage() = default;

void WalletPage::showBalance(const AsyncValue<WalletBalance> &state)
{
    // A value may be present while a reload runs or after one failed; the card then stays up, and
    // the skeleton appears only when there is no value at all.
    const bool loaded = state.hasValue();
    if (state.hasError() && !state.isLoading())
        qDebug().noquote() << "[wallet] balance:" << describeAsyncError(state.error);
    skeleton_->setVisible(!loaded);
    // The failed look needs an error with no load in progress, so a retry returns the skeleton to
    // its waiting look.
    skeleton_->setFailed(!loaded && state.hasError() && !state.isLoading());
    card_->setVisible(loaded);
    if (loaded)
        card_->setBalance(*state.value);
    // Without a loaded balance the debt counts as 0, which hides the line and clears its text.
    const qint64 debt = loaded ? state.value->refundDebtCoins : 0;
    refund_->setVisible(debt > 0);
    refund_->setText(debt > 0 ? QStringLiteral("退款待抵扣 ") + QString::number(debt) +
                                    QStringLiteral(" 云栖币，后续充值将优先抵扣。")
                              : QString());
}

WalletBalance WalletPage::balanceOrZero() const
{
    // Peeks at the cell, so a withdraw sheet opened from the quick actions before loading starts
    // from zeros instead of waiting.
    const AsyncValue<WalletBalance> &state = container_.get(walletBalanceProvider).peek();
    return state.value.value_or(WalletBalance::zero());
}

QCoro::Task<> WalletPage::refresh()
{
    auto &balance = container_.get(walletBalanceProvider);
    // Only the first caller starts a refresh and raises the counter. Later ones skip to the wait
    // below and finish with the same balance.
    if (!refreshing_) {
        refreshing_ = true;
        ++refreshes_;
        indicator_->show();
        balance.invalidate();
        container_.get(walletTransactionsProvider).invalidate();
        container_.get(chainWalletProvider).invalidate();
    }
    // The page can be destroyed while the coroutine is suspended, so a guarded pointer is checked
    // before a member is touched again.
    QPointer<WalletPage> self(this);
    // Bills and chain wallet may still be loading when this returns; the indicator follows the
    // balance only.
    co_await balance.settled();
    if (!self)
        co_return;
    refreshing_ = false;
    pull_ = 0;
    indicator_->hide();
}

QCoro::Task<> WalletPage::_showRechargeSheet(QWidget *context)
{
    co_await showIosSheet(context, new RechargeSheet(theme_), RechargeSheet::kHeight);
}

// The balance is passed by value, so the coroutine owns its copy while suspended and does not
// depend on the caller's object.
QCoro::Task<> WalletPage::_showWithdrawSheet(QWidget *context, WalletBalance balance)
{
    co_await showIosSheet(context, new WithdrawSheet(container_, balance), WithdrawSheet::kHeight);
}

bool WalletPage::addressLoaded() const
{
    const AsyncValue<ChainWallet> &state = container_.get(chainWalletProvider).peek();
    // A failed load counts as loaded too; only a running load or a cell with neither value nor
    // error does not.
    return !state.isLoading() && (state.hasValue() || state.hasError());
}

std::optional<QString> WalletPage::address() const
{
    // Asks the section rather than the cell, so the answer matches what is on screen. An empty
    // address is reported as none.
    const std::optional<ChainWallet> &wallet = chain_->wallet();
    return wallet && wallet->hasAddress() ? wallet->address : std::nullopt;
}

bool WalletPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Pixel deltas, where the device sends them, are doubled to weigh against angle deltas:
        // 120 pixels or two notches of 120 both reach the threshold of 240.
        const int dy = wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() * 2 : wheel->angleDelta().y();
        QScrollBar *bar = scroll_->verticalScrollBar();
        // Scrolling down, or up with content still above, drops the pull collected so far and
        // leaves the event to the scroll area.
        if (dy <= 0 || bar->value() > bar->minimum()) {
            pull_ = 0;
            return false;
        }
        // Scrolling up with nothing above: the column is being pulled down.
        const qint64 now = container_.clock().monotonicMs();
        // A notch at 0 ms and another at 900 ms do not add up: the gap exceeds 800, so the second
        // starts again from 0 and leaves 120.
        if (now - lastPullMs_ > kPullPauseMs)
            pull_ = 0;
        lastPullMs_ = now;
        // Steps during a refresh are swallowed but not counted, so they cannot build up towards
        // another one.
        if (!refreshing_) {
            pull_ += dy;
            if (pull_ >= kPullThreshold) {
                // Cleared before starting, so the next step has to build a new pull from zero.
                pull_ = 0;
                detach(refresh(), QStringLiteral("[wallet] refresh:"));
            }
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WalletPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        detach(refresh(), QStringLiteral("[wallet] refresh:"));
        // Accepting keeps the key from travelling on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WalletPage::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.background);
    setPalette(pal);
    // The selector depends on the object name given to the canvas in the constructor; renaming it
    // there would lose this background.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, #walletCanvas { background: %1; }").arg(cssColor(c.background)));
    indicator_->setColor(c.primary);
    refund_->setFont(theme_.font(13));
    // The orange is a fixed constant rather than a theme colour, at full strength for the text and
    // 12 percent for the fill.
    refund_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 8px 12px;")
                               .arg(cssColor(QColor::fromRgba(TxTile::kOrange)),
                                    cssColor(withAlpha(QColor::fromRgba(TxTile::kOrange), 0.12))));
}

} // namespace zuno

#include "moc_wallet_page.cpp"
