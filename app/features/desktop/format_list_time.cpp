/*
 * Turns a timestamp into a short label by counting local calendar days back from now and taking
 * the first range that fits.
 */
#include "features/desktop/format_list_time.h"

#include <array>

namespace zuno {

QString formatListTime(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time || !time->isValid())
        return {};
    const QDateTime local = time->toLocalTime();
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    // 23:50 seen at 00:10 the next day gives 1; a later day gives a negative count.
    const qint64 diff = day.daysTo(today);
    if (diff < 1)
        return local.toString(QStringLiteral("HH:mm"));
    if (diff == 1)
        return QStringLiteral("昨天");
    // Stops at 6 because day 7 would carry today's own weekday name.
    if (diff <= 6) {
        static const std::array<QString, 7> names = {QStringLiteral("周一"), QStringLiteral("周二"),
                                                     QStringLiteral("周三"), QStringLiteral("周四"),
                                                     QStringLiteral("周五"), QStringLiteral("周六"),
                                                     QStringLiteral("周日")};
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday.
        return names.at(std::size_t(day.dayOfWeek() - 1));
    }
    if (day.year() == today.year())
        return QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
    return QStringLiteral("%1/%2/%3").arg(day.year()).arg(day.month()).arg(day.day());
}

} // namespace zuno
