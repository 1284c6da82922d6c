// The wallet's outline icons, drawn rather than shipped.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace zuno {

enum class WalletIcon {
    CardPlus,    // recharge
    GiftCard,    // gift spending
    ExternalMic, // voice income
    Bank,        // withdrawal
    Undo,        // refund
    Receipt,     // anything else
    Wallet,
    Link,
    Copy,
    Shield,
    Chevron,
    Gem,         // NFTs
};

// The icon at `size` logical pixels in one colour, sharp on high-density screens.
QPixmap walletIconPixmap(WalletIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon walletIcon(WalletIcon icon, const QColor &color, int size);

} // namespace zuno
