// The records the screens read, derived from the raw ready snapshot: users,
// spaces, channels and memberships, a space's channels and member ids, and the
// signed-in user's permissions in a channel or a space. All of them are lazy:
// nothing is built until a screen reads it, and a snapshot change only marks
// them dirty unless somebody watches them.
//
// An entry of the snapshot whose record cannot be built (a key of the wrong
// type) is left out of the views; it never fails a view.
#pragma once

#include "core/models/stoat_channel.h"
#include "core/models/stoat_member.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/permissions/channel_permission_set.h"
#include "core/util/ordered_map.h"
#include "state/auth_controller.h"
#include "state/cell.h"
#include "state/provider_container.h"
#include "state/ready_store.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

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

// The signed-in user's id: the user record's, else the session's; none while
// signed out.
std::optional<QString> selfIdOf(const AuthState &auth);

// The same views as plain functions of a snapshot (the cells below use them).
UserMap usersOf(const std::optional<ReadyData> &ready);
QList<StoatServer> serversOf(const std::optional<ReadyData> &ready);
ChannelMap channelsOf(const std::optional<ReadyData> &ready);
MemberMap membersOf(const std::optional<ReadyData> &ready);

// ---- cells -------------------------------------------------------------------

// Users fetched outside the snapshot (member lists, joins, friends, profiles,
// message authors). Never cleared, not even at sign-out.
inline const Provider<Cell<UserMap>> userCacheProvider{
    "userCacheProvider", [](ProviderContainer &) { return std::make_unique<Cell<UserMap>>(); }};

std::unique_ptr<Derived<UserMap>> makeUsersCell(ProviderContainer &c);
std::unique_ptr<Derived<UserMap>> makeAllUsersCell(ProviderContainer &c);
std::unique_ptr<Derived<QList<StoatServer>>> makeServersCell(ProviderContainer &c);
std::unique_ptr<Derived<ChannelMap>> makeChannelsCell(ProviderContainer &c);
std::unique_ptr<Derived<MemberMap>> makeMembersCell(ProviderContainer &c);

// The snapshot's users; a later duplicate replaces an earlier one.
inline const Provider<Derived<UserMap>> usersProvider{"usersProvider", &makeUsersCell};
// The cache with every snapshot user put over it: the snapshot wins.
inline const Provider<Derived<UserMap>> allUsersProvider{"allUsersProvider", &makeAllUsersCell};
// The snapshot's spaces, in its order.
inline const Provider<Derived<QList<StoatServer>>> serversProvider{"serversProvider", &makeServersCell};
inline const Provider<Derived<ChannelMap>> channelsProvider{"channelsProvider", &makeChannelsCell};
inline const Provider<Derived<MemberMap>> membersProvider{"membersProvider", &makeMembersCell};

// Keyed views: `c.get(serverChannelsProvider)(spaceId).get()`.
using ServerChannelsFamily = Family<QString, QList<StoatChannel>>;
using ServerMemberIdsFamily = Family<QString, QStringList>;
using PermissionsFamily = Family<QString, ChannelPermissionSet>;

std::unique_ptr<ServerChannelsFamily> makeServerChannelsFamily(ProviderContainer &c);
std::unique_ptr<ServerMemberIdsFamily> makeServerMemberIdsFamily(ProviderContainer &c);
std::unique_ptr<PermissionsFamily> makeChannelPermissionsFamily(ProviderContainer &c);
std::unique_ptr<PermissionsFamily> makeServerPermissionsFamily(ProviderContainer &c);

// A space's channels in the space's own order; ids without a channel are left out.
inline const Provider<ServerChannelsFamily> serverChannelsProvider{"serverChannelsProvider",
                                                                   &makeServerChannelsFamily};
// The user ids of a space's memberships, distinct and in snapshot order, with the
// space's owner last when the owner has no membership in the snapshot.
inline const Provider<ServerMemberIdsFamily> serverMemberIdsProvider{"serverMemberIdsProvider",
                                                                     &makeServerMemberIdsFamily};
// The signed-in user's permissions in a channel of a space; no bits and not
// known for a conversation, an unknown channel or space, or nobody signed in.
inline const Provider<PermissionsFamily> channelPermissionsProvider{"channelPermissionsProvider",
                                                                    &makeChannelPermissionsFamily};
// The signed-in user's permissions in a space; not known when the space is not.
inline const Provider<PermissionsFamily> serverPermissionsProvider{"serverPermissionsProvider",
                                                                   &makeServerPermissionsFamily};

// ---- lookups -----------------------------------------------------------------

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
