// The wallet's two sheets. Neither moves money: the recharge sheet confirms the
// chosen amount with a notice, the withdraw sheet states the rules and leads to
// real-name verification.
#pragma once

#include "app_export.h"
#include "features/wallet/wallet_records.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

// Only pointers and references to these classes appear below, so forward declarations are enough
// here; code that calls into them needs the full headers.
class QLabel;
class QPushButton;

namespace zuno {

class ProviderContainer;
class Theme;

// One fixed amount of the recharge grid.
class ZUNO_APP_EXPORT RechargeTile : public QAbstractButton {
    Q_OBJECT
public:
    RechargeTile(Theme &theme, qint64 cents, QWidget *parent = nullptr);
    qint64 cents() const { return cents_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString amountText() const;
    QString coinText() const;

    // Tells layouts that the height depends on the width given, so they ask heightForWidth() and
    // do not rely on sizeHint() alone.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Held by reference and never copied, so the theme must outlive the tile.
    Theme &theme_;
    qint64 cents_;
    bool selected_ = false;
};

class ZUNO_APP_EXPORT RechargeSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 420;
    // Amounts are whole cents, so 6800 is ¥68.00; it is also the third entry of kAmounts.
    static constexpr qint64 kDefaultCents = 6800;
    static constexpr qint64 kAmounts[] = {600, 3000, 6800, 12800, 32800, 64800};
    static constexpr double kTileAspect = 1.55;

    explicit RechargeSheet(Theme &theme, QWidget *parent = nullptr);

    qint64 selectedCents() const { return selected_; }
    void select(qint64 cents);
    const QList<RechargeTile *> &tiles() const { return tiles_; }
    QPushButton *confirmButton() const { return confirm_; }
    // "已选择 ¥68.00，支付渠道接入中，敬请期待"
    static QString noticeFor(qint64 cents);
    void confirm();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();

    Theme &theme_;
    // Starts at the default, so selectedCents() returns 6800 before the first select().
    qint64 selected_ = kDefaultCents;
    QLabel *title_ = nullptr;
    QLabel *line_ = nullptr;
    // A list of plain pointers: dropping an entry does not delete its tile.
    QList<RechargeTile *> tiles_;
    QPushButton *confirm_ = nullptr;
};

class ZUNO_APP_EXPORT WithdrawSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 360;

    // The balance comes in by reference and no member keeps a WalletBalance, so what the sheet
    // needs from it has to be taken during construction.
    WithdrawSheet(ProviderContainer &container, const WalletBalance &balance, QWidget *parent = nullptr);
    QString availableText() const;
    QPushButton *verifyButton() const { return verify_; }
    void goVerify();

private:
    void applyTheme();

    ProviderContainer &container_;
    // The constructor has no Theme parameter, yet a reference member must be bound in the
    // initialiser list; container_ is declared first and is therefore bound first.
    Theme &theme_;
    QLabel *title_ = nullptr;
    QLabel *available_ = nullptr;
    QWidget *notice_ = nullptr;
    QLabel *shield_ = nullptr;
    QLabel *noticeText_ = nullptr;
    QList<QLabel *> rules_;
    QPushButton *verify_ = nullptr;
};

} // namespace zuno
