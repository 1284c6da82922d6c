#include "features/home/home_badges.h"

#include <QSet>

namespace zuno {

HomeBadges homeBadges(const QMap<QString, int> &unread, const QList<StoatServer> &servers,
                      const OrderedMap<QString, QString> &friends)
{
    QSet<QString> spaceChannels;
    for (const StoatServer &s : servers)
        for (const QString &id : s.channels())
            spaceChannels.insert(id);
    HomeBadges b;
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        (spaceChannels.contains(it.key()) ? b.spaces : b.direct) += it.value();
    for (const auto &[id, status] : friends)
        if (status == QLatin1String("Incoming"))
            ++b.requests;
    return b;
}

int serverUnread(const StoatServer &server, const QMap<QString, int> &unread)
{
    int sum = 0;
    for (const QString &id : server.channels())
        sum += unread.value(id, 0);
    return sum;
}

QString countBadgeText(int count)
{
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

} // namespace zuno
