// The cells the screens read, derived from the raw ready snapshot: users,
// spaces, channels and memberships (built as in ready_records.h), a space's
// channels and member ids, and the signed-in user's permissions in a channel or
// a space. All of them are lazy: nothing is built until a screen reads it, and a
// snapshot change only marks them dirty unless somebody watches them.
#pragma once

#include "core/permissions/channel_permission_set.h"
#include "state/auth_controller.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "state/ready_patch.h"
#include "state/ready_records.h"
#include "state/ready_store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zuno {

// The signed-in user's id: the user record's, else the session's; none while
// signed out.
std::optional<QString> selfIdOf(const AuthState &auth);

// Positions in the snapshot's "users" and "members" lists, read from the users
// and members views: known while a view holds one record per entry (nothing
// refused or repeated), so each position is the entry's only one.
SnapshotLocator snapshotLocator(ProviderContainer &c);

// The positions whose users may differ between two values of usersProvider or
// allUsersProvider, when `after` is the value the view gave right after `before`
// by patching those entries in place (a presence, a profile); none when not
// known, and the caller compares the maps. Lets a watcher holding the previous
// value look at the few users that changed instead of all of them.
std::optional<QList<qsizetype>> patchedUserPositions(ProviderContainer &c, const UserMap &before,
                                                     const UserMap &after);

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

std::unique_ptr<Derived<std::optional<StoatUser>>> makeSignedInUserCell(ProviderContainer &c);

// The signed-in user as the screens show it: the session's own record (name,
// picture, chosen presence, status text) with `online` read where every other
// user's is, from allUsersProvider. The own record is fetched before the socket
// connects, so its `online` says nothing about now. None while signed out.
inline const Provider<Derived<std::optional<StoatUser>>> signedInUserProvider{"signedInUserProvider",
                                                                             &makeSignedInUserCell};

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

} // namespace zuno
