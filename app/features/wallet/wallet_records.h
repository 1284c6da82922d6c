// The records the wallet shows: balances, one bill, the custodial chain wallet.
// Money is in cents, coins are a count; every record is immutable.
#pragma once

#include "app_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

struct ZUNO_APP_EXPORT WalletBalance {
    qint64 availableCents = 0;
    qint64 frozenCents = 0;
    qint64 zcoin = 0;
    qint64 totalIncomeCents = 0;
    qint64 refundDebtCoins = 0;

    // Numbers are truncated; absent or null gives 0; any other type is a JsonTypeError.
    static WalletBalance fromJson(const QJsonObject &json);
    // What the screens use before a balance has loaded.
    static WalletBalance zero() { return {}; }

    bool operator==(const WalletBalance &) const = default;
};

struct ZUNO_APP_EXPORT WalletTxType {
    enum Value { recharge, giftSpend, voiceIncome, withdraw, refund, unknown };
    // The wire's text (any other value first turned into its text form); the
    // letters' case counts.
    static Value parse(const QJsonValue &value);
};

struct ZUNO_APP_EXPORT WalletTransaction {
    WalletTxType::Value type = WalletTxType::unknown;
    QString title;
    std::optional<QString> subtitle;
    qint64 amountCents = 0;
    std::optional<qint64> coinDelta;
    QString status = QStringLiteral("success");
    QDateTime createdAt; // local time

    bool isPending() const { return status == QLatin1String("pending"); }

    // `parsedAt`: the time given to a bill whose "created_at" is missing or not a date.
    static WalletTransaction fromJson(const QJsonObject &json, const QDateTime &parsedAt);

    bool operator==(const WalletTransaction &) const = default;
};

struct ZUNO_APP_EXPORT ChainWallet {
    static inline const QString kChain = QStringLiteral("Quorvel");

    std::optional<QString> address;
    QString chain = kChain;
    qint64 nftCount = 0;

    bool hasAddress() const { return address && !address->isEmpty(); }
    // "—" without an address; longer than 12 units: the first 6, "…", the last 4.
    QString shortAddress() const;

    // The chain wallet while nobody is signed in.
    static ChainWallet withoutUser() { return {}; }

    bool operator==(const ChainWallet &) const = default;
};

} // namespace zuno
