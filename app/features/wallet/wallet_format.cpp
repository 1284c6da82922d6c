/*
 * Turns wallet amounts and bill times into display text with free functions that keep no state.
 * The signed form builds on the plain one, which groups its whole yuan through the digit helper;
 * coin conversion stands apart and throws on a negative amount.
 */
#include "features/wallet/wallet_format.h"

namespace zuno {

QString _groupThousands(const QString &digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // The digits still to come decide the comma: "1234567" gets one at i = 1 (6 left) and at i
        // = 4 (3 left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

QString formatYuan(qint64 cents, bool withSymbol)
{
    // The magnitude in unsigned arithmetic: the smallest 64-bit amount has no positive twin.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    QString out;
    if (cents < 0)
        out += QLatin1Char('-');
    if (withSymbol)
        out += QStringLiteral("¥");
    out += _groupThousands(QString::number(magnitude / 100));
    out += QLatin1Char('.');
    // Padded to two places, so 5 cents end in ".05", not ".5".
    out += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return out;
}

QString formatSignedYuan(qint64 cents)
{
    return cents >= 0 ? QStringLiteral("+") + formatYuan(cents) : formatYuan(cents);
}

QString formatTxTime(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QString clock = local.toString(QStringLiteral("HH:mm"));
    // Dates are compared, not hours: 23:59 seen at 00:01 is one day. A later date gives a negative
    // count and falls through to the month-day form.
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    if (days == 0)
        return QStringLiteral("今天 ") + clock;
    if (days == 1)
        return QStringLiteral("昨天 ") + clock;
    return local.toString(QStringLiteral("MM-dd")) + QLatin1Char(' ') + clock;
}

// The base is built first, so both strings are read before the members move them away.
ArgumentRangeError::ArgumentRangeError(QString argument, QString message)
    : std::out_of_range((argument + QStringLiteral(": ") + message).toStdString()), argument_(std::move(argument)),
      message_(std::move(message))
{
}

qint64 coinsForCents(qint64 amountCents)
{
    if (amountCents < 0)
        throw ArgumentRangeError(QStringLiteral("amountCents"), QStringLiteral("充值金额不能为负数"));
    return amountCents;
}

} // namespace zuno
