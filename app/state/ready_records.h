// The snapshot's raw maps as records, keyed as the screens read them, and the
// two lookups that name and colour a member. Pure functions: the cells of
// ready_views.h are built on them.
//
// An entry whose record cannot be built (a key of the wrong type) is left out;
// it never fails the whole view.
#pragma once

#include "core/models/stoat_channel.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/util/ordered_map.h"
#include "core/ws/ready_data.h"

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zuno {

using UserMap = OrderedMap<QString, StoatUser>;       // user id -> user, in snapshot order
using ChannelMap = OrderedMap<QString, StoatChannel>; // channel id -> channel
using MemberMap = OrderedMap<QString, StoatMember>;   // memberKey(space, user) -> membership

// The key of a membership in MemberMap.
inline QString memberKey(const QString &serverId, const QString &userId)
{
    return serverId + QLatin1Char(':') + userId;
}

// The four views of one snapshot, built ahead so that the UI thread only swaps
// them in. Each counts only for the very list it was built from: the list is
// kept here, so a list changed since (a patch) no longer matches and is built anew.
struct ReadyRecords {
    JsonObjectList usersFrom, membersFrom;
    QList<QJsonObject> serversFrom, channelsFrom;
    UserMap users;
    QList<StoatServer> servers;
    ChannelMap channels;
    MemberMap members;
};
// Pure: reads only the snapshot's lists and takes the records made as its frame
// was parsed (`entryRecords`, when they stand for these lists); run on the
// thread pool.
std::shared_ptr<const ReadyRecords> prepareReadyRecords(ReadyData &ready);

// A later duplicate id replaces an earlier one in place. Records prepared from
// the same list are taken as they are.
UserMap usersOf(const std::optional<ReadyData> &ready);
QList<StoatServer> serversOf(const std::optional<ReadyData> &ready);
ChannelMap channelsOf(const std::optional<ReadyData> &ready);
MemberMap membersOf(const std::optional<ReadyData> &ready);

// The member's nickname in the space (only when a space is given), else the
// user's name, else the id itself.
QString memberDisplayName(const MemberMap &members, const UserMap &users, const std::optional<QString> &serverId,
                          const QString &userId);

// The colour of the first of the member's roles, in the member's own order,
// whose colour is "#" and six hex digits (anything after them is ignored);
// none without a space, a membership, roles or such a colour.
std::optional<QColor> memberRoleColor(const QList<StoatServer> &servers, const MemberMap &members,
                                      const std::optional<QString> &serverId, const QString &userId);

} // namespace zuno
