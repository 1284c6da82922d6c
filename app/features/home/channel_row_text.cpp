/*
 * Counts a space's members for the header line and starts the fetches of last messages; the
 * overload that takes a space's id looks up its channels and leaves the rest to the list overload.
 */
#include "features/home/channel_row_text.h"

#include "core/async/task_util.h"
#include "state/last_message_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

namespace zuno {

QString memberCountLine(ProviderContainer &container, const QString &serverId)
{
    const UserMap &users = container.get(allUsersProvider).get();
    const QStringList memberIds = container.get(serverMemberIdsProvider)(serverId).get();
    int online = 0;
    // Three ids, one online, one offline and one without a user, give "1 人在线 · 3 位成员".
    for (const QString &id : memberIds)
        if (const StoatUser *u = users.find(id); u && u->online())
            ++online;
    return QString::number(online) + QStringLiteral(" 人在线 · ") + QString::number(memberIds.size()) +
           QStringLiteral(" 位成员");
}

void primeLastMessages(ProviderContainer &container, const QString &serverId, QSet<QString> &ensured)
{
    primeLastMessages(container, container.get(serverChannelsProvider)(serverId).get(), ensured);
}

void primeLastMessages(ProviderContainer &container, const QList<StoatChannel> &channels, QSet<QString> &ensured)
{
    auto &last = container.get(lastMessageProvider);
    for (const StoatChannel &ch : channels) {
        if (ch.isVoice() || ensured.contains(ch.id()))
            continue;
        // Entered before the fetch starts, so a call made while it is still running doesn't ask
        // again.
        ensured.insert(ch.id());
        detach(last.ensure(ch.id()), QStringLiteral("[last message]"));
    }
}

} // namespace zuno
