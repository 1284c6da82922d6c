// The parts of the wallet page above and below the bills: the balance card (and
// the box that stands in for it while loading or after an error), the quick
// actions, the chain wallet and the footer notes.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"
#include "features/wallet/wallet_records.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace zuno {

class IosPressable;
class ProgressSpinner;
class ProviderContainer;
class Theme;

// A section's title ("账单", "链上钱包").
QLabel *sectionTitle(Theme &theme, const QString &text);

// A rounded box 196 high: a spinner while loading, the error text after a failure.
class ZUNO_APP_EXPORT BalanceCardSkeleton : public QWidget {
    Q_OBJECT
public:
    static inline const QString kErrorText = QStringLiteral("余额加载失败，下拉重试");
    explicit BalanceCardSkeleton(Theme &theme, QWidget *parent = nullptr);
    void setFailed(bool failed);
    bool failed() const { return failed_; }
    QLabel *errorLabel() const { return error_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    ProgressSpinner *spinner_ = nullptr;
    QLabel *error_ = nullptr;
    bool failed_ = false;
};

// A caption over a figure.
class ZUNO_APP_EXPORT StatCell : public QWidget {
    Q_OBJECT
public:
    StatCell(const QString &caption, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString caption() const;
    QString value() const;
    QLabel *captionLabel() const { return caption_; }
    QLabel *valueLabel() const { return value_; }

private:
    QLabel *caption_ = nullptr;
    QLabel *value_ = nullptr;
};

class ZUNO_APP_EXPORT BalanceCard : public QWidget {
    Q_OBJECT
public:
    BalanceCard(Theme &theme, std::function<void()> onRecharge, std::function<void(WalletBalance)> onWithdraw,
                QWidget *parent = nullptr);
    void setBalance(const WalletBalance &balance);
    const WalletBalance &balance() const { return balance_; }

    QString availableText() const;
    QString coinText() const;
    StatCell *frozenCell() const { return frozen_; }
    StatCell *incomeCell() const { return income_; }
    QPushButton *rechargeButton() const { return recharge_; }
    QPushButton *withdrawButton() const { return withdraw_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    Theme &theme_;
    WalletBalance balance_;
    QLabel *icon_ = nullptr;
    QLabel *caption_ = nullptr;
    QLabel *coins_ = nullptr;
    QLabel *available_ = nullptr;
    StatCell *frozen_ = nullptr;
    StatCell *income_ = nullptr;
    QWidget *divider_ = nullptr;
    QPushButton *recharge_ = nullptr;
    QPushButton *withdraw_ = nullptr;
};

// Two equal entries: "充值" and "提现".
class ZUNO_APP_EXPORT QuickActions : public QWidget {
    Q_OBJECT
public:
    QuickActions(Theme &theme, std::function<void()> onRecharge, std::function<void()> onWithdraw,
                 QWidget *parent = nullptr);
    IosPressable *rechargeEntry() const { return recharge_; }
    IosPressable *withdrawEntry() const { return withdraw_; }

private:
    IosPressable *entry(Theme &theme, Icon icon, const QString &label, const QString &name, std::function<void()> tap);

    IosPressable *recharge_ = nullptr;
    IosPressable *withdraw_ = nullptr;
};

// The custodial chain wallet, from chainWalletProvider.
class ZUNO_APP_EXPORT ChainWalletSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoAddress = QStringLiteral("地址生成中…");
    static inline const QString kCopied = QStringLiteral("链上地址已复制");
    static inline const QString kAssetsSoon = QStringLiteral("链上资产页即将上线");

    explicit ChainWalletSection(ProviderContainer &container, QWidget *parent = nullptr);

    // The wallet shown: none while loading or after an error.
    const std::optional<ChainWallet> &wallet() const { return wallet_; }
    QLabel *addressLabel() const { return address_; }
    QLabel *chainLabel() const { return chain_; }
    QLabel *nftCountLabel() const { return nftCount_; }
    QToolButton *copyButton() const { return copy_; }
    QPushButton *detailsButton() const { return details_; }

    void copyAddress();

private:
    void show(const std::optional<ChainWallet> &wallet);
    void applyTheme();

    ProviderContainer &container_;
    Theme &theme_;
    std::optional<ChainWallet> wallet_;
    QWidget *box_ = nullptr;
    QLabel *linkIcon_ = nullptr;
    QLabel *gemIcon_ = nullptr;
    QLabel *address_ = nullptr;
    QLabel *chain_ = nullptr;
    QToolButton *copy_ = nullptr;
    QWidget *divider_ = nullptr;
    QLabel *nftTitle_ = nullptr;
    QLabel *nftCount_ = nullptr;
    QPushButton *details_ = nullptr;
};

// The small print under everything, with the link to the recharge agreement.
class ZUNO_APP_EXPORT FooterNote : public QWidget {
    Q_OBJECT
public:
    explicit FooterNote(ProviderContainer &container, QWidget *parent = nullptr);
    QPushButton *agreementLink() const { return link_; }
    // "https://" + the current host + "/recharge/".
    QUrl agreementUrl() const;

private:
    void applyTheme();

    ProviderContainer &container_;
    Theme &theme_;
    QList<QLabel *> lines_;
    QPushButton *link_ = nullptr;
};

} // namespace zuno
