// The wallet's summary card for the home: the balance in one line beside the
// title when the card is wide enough, else under it, wrapped; a tap anywhere
// on it opens the wallet page.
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
    QSize minimumSizeHint() const override;
    // Pushes the wallet page on the window's navigator.
    void open();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showBalance(const std::optional<WalletBalance> &balance);
    void applyTheme();
    // Lays the card out in one row when the balance line fits there, else with
    // the line under the title row, which drops the tile when even the title
    // does not fit beside it.
    enum class Arrangement { OneRow, TitleRow, TitleRowOnly };
    void arrange();

    ProviderContainer &container_;
    Theme &theme_;
    QLabel *tile_ = nullptr;
    QLabel *title_ = nullptr;
    ElidedText *summary_ = nullptr;
    QLabel *action_ = nullptr;
    QLabel *chevron_ = nullptr;
    bool pressed_ = false;
    std::optional<Arrangement> arrangement_;
};

} // namespace zuno
