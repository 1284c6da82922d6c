// The bills section: its title, the three filter chips and the list of bills,
// from walletTxFilterProvider and walletTransactionsProvider.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"
#include "features/wallet/wallet_records.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace zuno {

class Clock;
class ElidedText;
class ProgressSpinner;
class ProviderContainer;
class Theme;
struct ColorScheme;

// One of "全部", "收入", "支出": selected when the filter holds its value.
class ZUNO_APP_EXPORT FilterChip : public QPushButton {
    Q_OBJECT
public:
    FilterChip(Theme &theme, const QString &label, std::optional<bool> value, QWidget *parent = nullptr);
    // An empty optional is a real value here, the one of the "全部" chip, and does not mean that the
    // chip lacks one.
    std::optional<bool> value() const { return value_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

private:
    void applyTheme();

    Theme &theme_;
    std::optional<bool> value_;
    bool selected_ = false;
};

// One bill.
class ZUNO_APP_EXPORT TxTile : public QWidget {
    Q_OBJECT
public:
    // The QRgb layout is 0xAARRGGBB: here alpha FF, red 34, green C7, blue 59. The colours are
    // read with QColor::fromRgba(), which keeps the alpha, so the top byte must stay FF for an
    // opaque colour.
    static constexpr QRgb kGreen = 0xFF34C759;
    static constexpr QRgb kRed = 0xFFFF453A;
    static constexpr QRgb kOrange = 0xFFFF9F0A;

    struct Style {
        Icon icon;
        QColor color;
        // Compares icon and colour member by member, so two styles can be checked with one ==.
        bool operator==(const Style &) const = default;
    };
    static Style _styleFor(WalletTxType::Value type, const ColorScheme &colors);
    // "+¥12.00", "-50 云栖币", "+0 云栖币", ...
    static QString amountTextFor(const WalletTransaction &tx);
    // Green when the number shown is above 0.
    static bool isGain(const WalletTransaction &tx);

    TxTile(Theme &theme, const WalletTransaction &tx, const QDateTime &now, QWidget *parent = nullptr);

    // Refers to the tile's own copy and is valid only as long as the tile, which the section's
    // next rebuild() deletes.
    const WalletTransaction &transaction() const { return tx_; }
    Style style() const;
    QString amountText() const;
    QColor amountColor() const;
    bool showsPendingBadge() const;
    QString titleText() const;
    QString subtitleText() const; // empty when none
    QString timeText() const;

private:
    void applyTheme();

    Theme &theme_;
    // A copy, because applyTheme() reads the type and amount again long after construction, when
    // the provider may already hold another list.
    WalletTransaction tx_;
    QLabel *icon_ = nullptr;
    ElidedText *title_ = nullptr;
    QLabel *badge_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *time_ = nullptr;
    QLabel *amount_ = nullptr;
};

// Owns the box and its contents. The chips live as long as the section, while the tiles are
// replaced on each rebuild(), so callers should fetch tiles again after a change and not keep
// them.
class ZUNO_APP_EXPORT TransactionsSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRetry = QStringLiteral("加载失败，点击重试");
    static inline const QString kEmpty = QStringLiteral("暂无账单记录");

    explicit TransactionsSection(ProviderContainer &container, QWidget *parent = nullptr);

    const QList<FilterChip *> &chips() const { return chips_; }
    // Returns null when no chip carries the value.
    FilterChip *chip(std::optional<bool> value) const;
    // What the box shows now.
    enum class Shown { Loading, Error, Empty, List };
    Shown shown() const { return shown_; }
    QPushButton *retryButton() const { return retry_; }
    QLabel *emptyLabel() const { return empty_; }
    QList<TxTile *> tiles() const;

private:
    void rebuild();
    void applyTheme();

    ProviderContainer &container_;
    Theme &theme_;
    Clock &clock_;
    // Filled once in the constructor, in display order.
    QList<FilterChip *> chips_;
    QWidget *box_ = nullptr;
    QVBoxLayout *boxCol_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    QPushButton *retry_ = nullptr;
    QLabel *empty_ = nullptr;
    // Null unless shown_ is List.
    QWidget *list_ = nullptr;
    // Loading until the first rebuild(), so a theme callback that runs during construction does
    // not try to rebuild a list.
    Shown shown_ = Shown::Loading;
};

} // namespace zuno
