// How the wallet writes money and bill times.
#pragma once

#include "app_export.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace zuno {

// "-" for a negative amount, "¥" when withSymbol, the whole yuan grouped by
// three with ",", then "." and two digits of cents. Every 64-bit amount works.
ZUNO_APP_EXPORT QString formatYuan(qint64 cents, bool withSymbol = true);
// Digits with "," between groups of three, counted from the right.
ZUNO_APP_EXPORT QString _groupThousands(const QString &digits);
// "+" before formatYuan for 0 and more; a negative amount already starts with "-".
ZUNO_APP_EXPORT QString formatSignedYuan(qint64 cents);
// "今天 HH:mm", "昨天 HH:mm", else "MM-dd HH:mm", by calendar days before `now`.
ZUNO_APP_EXPORT QString formatTxTime(const QDateTime &time, const QDateTime &now);

// An argument outside its allowed range.
class ZUNO_APP_EXPORT ArgumentRangeError : public std::out_of_range {
public:
    ArgumentRangeError(QString argument, QString message);
    const QString &argument() const { return argument_; }
    const QString &message() const { return message_; }

private:
    QString argument_;
    QString message_;
};

// The coins an amount buys: one per cent. A negative amount is an ArgumentRangeError.
ZUNO_APP_EXPORT qint64 coinsForCents(qint64 amountCents);

} // namespace zuno
