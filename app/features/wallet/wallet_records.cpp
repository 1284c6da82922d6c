/*
 * Turns wallet JSON into records and shortens the chain address for display. Number fields go
 * through two helpers that differ only in whether a missing value stays none or becomes 0; a wrong
 * type throws with the record and key named. Text fields are lenient: other JSON types are
 * converted, and missing ones keep a default.
 */
#include "features/wallet/wallet_records.h"

#include "core/models/json_read.h"

namespace zuno {

namespace {

// A number truncated to an integer; none when absent or null.
std::optional<qint64> optionalWhole(const QJsonObject &json, const char *record, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    if (jsonIsAbsent(v))
        return std::nullopt;
    if (!v.isDouble())
        throw JsonTypeError(QString::fromLatin1(record), QString::fromLatin1(key), QStringLiteral("a number"));
    // Tried first because a double cannot hold every integer beyond 2^53: 9007199254740993 would
    // come out as 9007199254740992.
    if (const std::optional<qint64> exact = jsonExactInteger(v))
        return exact;
    // The fraction is cut, not rounded, so 12.9 gives 12.
    return truncateToInt64(v.toDouble());
}

qint64 whole(const QJsonObject &json, const char *record, const char *key)
{
    return optionalWhole(json, record, key).value_or(0);
}

} // namespace

WalletBalance WalletBalance::fromJson(const QJsonObject &json)
{
    const char *r = "WalletBalance";
    WalletBalance b;
    b.availableCents = whole(json, r, "available_cents");
    b.frozenCents = whole(json, r, "frozen_cents");
    b.zcoin = whole(json, r, "zcoin");
    b.totalIncomeCents = whole(json, r, "total_income_cents");
    b.refundDebtCoins = whole(json, r, "refund_debt_coins");
    return b;
}

WalletTxType::Value WalletTxType::parse(const QJsonValue &value)
{
    const QString text = jsonAsText(value);
    if (text == QLatin1String("recharge"))
        return recharge;
    if (text == QLatin1String("gift_spend"))
        return giftSpend;
    if (text == QLatin1String("voice_income"))
        return voiceIncome;
    if (text == QLatin1String("withdraw"))
        return withdraw;
    if (text == QLatin1String("refund"))
        return refund;
    // Matching is exact, so "Recharge" or a type added later lands here instead of failing the
    // bill.
    return unknown;
}

WalletTransaction WalletTransaction::fromJson(const QJsonObject &json, const QDateTime &parsedAt)
{
    const char *r = "WalletTransaction";
    WalletTransaction t;
    t.type = WalletTxType::parse(json.value(QLatin1String("type")));
    t.title = jsonAsText(json.value(QLatin1String("title")));
    const QJsonValue subtitle = json.value(QLatin1String("subtitle"));
    if (!jsonIsAbsent(subtitle))
        t.subtitle = jsonAsText(subtitle);
    t.amountCents = whole(json, r, "amount_cents");
    // Kept optional, so a bill without a coin change differs from one whose change is 0.
    t.coinDelta = optionalWhole(json, r, "coin_delta");
    const QJsonValue status = json.value(QLatin1String("status"));
    // When the field is absent, the record's default of "success" stands, so such a bill is not
    // pending.
    if (!jsonIsAbsent(status))
        t.status = jsonAsText(status);
    const QJsonValue created = json.value(QLatin1String("created_at"));
    // Missing and unreadable dates both end as none here, and the next line then falls back to the
    // parse time.
    const std::optional<QDateTime> at = jsonIsAbsent(created) ? std::nullopt : parseIsoDateTimeUtc(jsonAsText(created));
    t.createdAt = at ? at->toLocalTime() : parsedAt.toLocalTime();
    return t;
}

QString ChainWallet::shortAddress() const
{
    if (!hasAddress())
        return QStringLiteral("—");
    // Twelve units are shown whole; 13 become 6 + 1 + 4 = 11, so shortening never lengthens the
    // text.
    if (address->size() > 12)
        return address->left(6) + QStringLiteral("…") + address->right(4);
    return *address;
}

} // namespace zuno
