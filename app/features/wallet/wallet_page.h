// The read-only wallet page: balances, bills and the chain wallet in one
// scrolling column (at most 720 wide, centred). Scrolling up past the column's
// top, or F5, refreshes all three cells and waits for the new balance.
#pragma once

#include "app_export.h"
#include "features/wallet/wallet_records.h"
#include "core/base/async_cell.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zuno {

class AppBar;

class BalanceCard;
class BalanceCardSkeleton;
class ChainWalletSection;
class FooterNote;
class ProgressSpinner;
class ProviderContainer;
class QuickActions;
class Theme;
class TransactionsSection;

class ZUNO_APP_EXPORT WalletPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 720;
    // Wheel travel past the top (in eighths of a degree, 120 a notch) that refreshes.
    static constexpr int kPullThreshold = 240;

    explicit WalletPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~WalletPage() override;

    // Refreshes the balance, the bills and the chain wallet; completes with the new
    // balance. A refresh asked for while one runs joins it.
    QCoro::Task<> refresh();
    bool refreshing() const { return refreshing_; }
    int refreshesStarted() const { return refreshes_; }

    QCoro::Task<> _showRechargeSheet(QWidget *context);
    QCoro::Task<> _showWithdrawSheet(QWidget *context, WalletBalance balance);

    // What the chain wallet section shows (tests).
    bool addressLoaded() const;
    std::optional<QString> address() const;

    QScrollArea *scrollArea() const { return scroll_; }
    QWidget *column() const { return column_; }
    BalanceCardSkeleton *balanceSkeleton() const { return skeleton_; }
    BalanceCard *balanceCard() const { return card_; }
    QLabel *refundLine() const { return refund_; }
    QuickActions *quickActions() const { return quick_; }
    TransactionsSection *transactionsSection() const { return transactions_; }
    ChainWalletSection *chainWalletSection() const { return chain_; }
    FooterNote *footerNote() const { return footer_; }
    ProgressSpinner *refreshIndicator() const { return indicator_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showBalance(const AsyncValue<WalletBalance> &state);
    WalletBalance balanceOrZero() const;
    void applyTheme();

    ProviderContainer &container_;
    Theme &theme_;
    AppBar *bar_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *canvas_ = nullptr;
    QWidget *column_ = nullptr;
    ProgressSpinner *indicator_ = nullptr;
    BalanceCardSkeleton *skeleton_ = nullptr;
    BalanceCard *card_ = nullptr;
    QLabel *refund_ = nullptr;
    QuickActions *quick_ = nullptr;
    TransactionsSection *transactions_ = nullptr;
    ChainWalletSection *chain_ = nullptr;
    FooterNote *footer_ = nullptr;
    bool refreshing_ = false;
    int refreshes_ = 0;
    int pull_ = 0;
    qint64 lastPullMs_ = 0;
};

} // namespace zuno
