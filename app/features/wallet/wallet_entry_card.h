// The wallet's summary card for the home: the balance in one line; a tap
// anywhere on it opens the wallet page.
#pragma once

#include "app_export.h"
#include "features/wallet/wallet_records.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace zuno {

class ElidedText;
class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT WalletEntryCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLoading = QStringLiteral("余额加载中…");
    static constexpr QRgb kGold = 0xFFE0A526;

    explicit WalletEntryCard(ProviderContainer &container, QWidget *parent = nullptr);

    QString summaryText() const;
    // Pushes the wallet page on the window's navigator.
    void open();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showBalance(const std::optional<WalletBalance> &balance);
    void applyTheme();

    ProviderContainer &container_;
    Theme &theme_;
    QLabel *tile_ = nullptr;
    QLabel *title_ = nullptr;
    ElidedText *summary_ = nullptr;
    QLabel *action_ = nullptr;
    QLabel *chevron_ = nullptr;
    bool pressed_ = false;
};

} // namespace zuno
