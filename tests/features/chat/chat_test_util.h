// Small helpers of the chat tests: messages with ids made at a given time, and a
// fixed local time zone so day boundaries do not depend on the machine.
#pragma once

#include "core/models/stoat_message.h"

#include <QDateTime>
#include <QString>

#include <ctime>

namespace zuno::test {

// UTC+8 without daylight saving, set before any local time is read.
inline void useFixedTimeZone()
{
    qputenv("TZ", "CST-8");
    tzset();
}

// A ULID whose time is `ms`; `salt` makes the random part distinct.
inline QString ulidAt(qint64 ms, int salt = 0)
{
    static const char *alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    QString out(26, QLatin1Char('0'));
    qint64 t = ms;
    for (int i = 9; i >= 0; --i) {
        out[i] = QLatin1Char(alphabet[t & 31]);
        t >>= 5;
    }
    quint64 r = quint64(salt) * 2654435761u + 12345;
    for (int i = 25; i >= 10; --i) {
        out[i] = QLatin1Char(alphabet[r & 31]);
        r >>= 5;
    }
    return out;
}

inline qint64 localMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

inline StoatMessage msgAt(qint64 ms, const QString &author, int salt = 0, StoatMessage::Data extra = {})
{
    extra.id = ulidAt(ms, salt);
    extra.author = author;
    if (extra.channel.isEmpty())
        extra.channel = QStringLiteral("CH");
    return StoatMessage(extra);
}

inline StoatMessage localRow(const QString &nonce, const QString &author, bool failed = false)
{
    StoatMessage::Data d;
    d.id = QStringLiteral("local-") + nonce;
    d.nonce = nonce;
    d.author = author;
    d.channel = QStringLiteral("CH");
    d.content = QStringLiteral("sending");
    d.pending = !failed;
    d.failed = failed;
    return StoatMessage(d);
}

} // namespace zuno::test
