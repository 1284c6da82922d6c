/*
 * Applies one live event to a snapshot of users, servers, channels and members. The event's type
 * selects a rule, the rule edits a working copy that shares its lists with the input, and the copy
 * is returned unless the rule declines or meets a bad shape. The caller's snapshot is not written
 * to, so a rule may give up half way. Entries are found by id, through hints from the caller that
 * are checked before use, or else by a scan. The functions at the end offer the same lookups to
 * other code.
 */
#include "state/ready_patch.h"

#include "core/models/json_read.h"
#include "state/ready_records.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <type_traits>

namespace zuno {

namespace {

const QLatin1String kId("_id");
const QLatin1String kType("type");

// A map of the snapshot has the wrong shape for the rule reading it: the whole
// event is dropped and the snapshot stays as it was.
struct BadShape {};

// The text form of an id; none when absent, null or empty.
std::optional<QString> idOf(const QJsonValue &v)
{
    if (jsonIsAbsent(v))
        return std::nullopt;
    QString text = jsonAsText(v);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> idOf(const QJsonObject &o, QLatin1String key)
{
    return idOf(o.value(key));
}

// Compares text forms, so an id must already have been turned into text by the same conversion.
bool hasId(const QJsonObject &o, const QString &id)
{
    return jsonAsText(o.value(kId)) == id;
}

// The first match wins when an id occurs twice; -1 means not found.
qsizetype indexById(const QList<QJsonObject> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (hasId(list.at(i), id))
            return i;
    return -1;
}

// Entries kept as text are parsed only when they may hold the id.
qsizetype indexById(const JsonObjectList &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.mayHold(i, id) && hasId(list.at(i), id))
            return i;
    return -1;
}

// (space, user) of a membership map; none unless "_id" is an object.
bool membershipIs(const QJsonObject &member, const QString &serverId, const QString &userId)
{
    const QJsonValue id = member.value(kId);
    if (!id.isObject())
        return false;
    const QJsonObject pair = id.toObject();
    return jsonAsText(pair.value(QLatin1String("server"))) == serverId &&
           jsonAsText(pair.value(QLatin1String("user"))) == userId;
}

qsizetype indexOfMembership(const JsonObjectList &members, const QString &serverId, const QString &userId)
{
    for (qsizetype i = 0; i < members.size(); ++i)
        if (members.mayHold(i, userId) && membershipIs(members.at(i), serverId, userId))
            return i;
    return -1;
}

// Gives an empty text when "_id" is not an object. That matches no space being removed, since an
// empty id is turned away before the removal starts.
QString membershipServer(const QJsonObject &member)
{
    const QJsonValue id = member.value(kId);
    return id.isObject() ? jsonAsText(id.toObject().value(QLatin1String("server"))) : QString();
}

// Returns a whole membership map, {"_id": {"server": ..., "user": ...}}, which can be appended as
// it stands or have its "_id" lifted into another map.
QJsonObject membershipId(const QString &serverId, const QString &userId)
{
    return QJsonObject{{QStringLiteral("_id"),
                        QJsonObject{{QStringLiteral("server"), serverId}, {QStringLiteral("user"), userId}}}};
}

// A space's "channels": absent gives an empty list, any other kind is a bad shape.
QJsonArray channelListOf(const QJsonObject &server)
{
    const QJsonValue v = server.value(QLatin1String("channels"));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw BadShape();
    return v.toArray();
}

// Same rule as for the channel list: absent or null counts as no roles, another kind drops the
// event.
QJsonObject rolesOf(const QJsonObject &server)
{
    const QJsonValue v = server.value(QLatin1String("roles"));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isObject())
        throw BadShape();
    return v.toObject();
}

// Puts an underscore between a lower-case letter or digit and the capital after it, then lowers
// the whole: "DisplayName" becomes "Display_Name" and then "display_name". A run of capitals is
// not split, so "RoleID" gives "role_id".
QString pascalToSnake(const QString &text)
{
    static const QRegularExpression upper(QStringLiteral("([a-z0-9])([A-Z])"));
    QString out = text;
    out.replace(upper, QStringLiteral("\\1_\\2"));
    return out.toLower();
}

// Sets every key of data (a nested object replaces the old value whole), then
// removes the keys named by clear in upper camel case ("StatusText" -> "status_text").
void applyPatch(QJsonObject &target, const QJsonValue &data, const QJsonValue &clear)
{
    if (data.isObject()) {
        const QJsonObject d = data.toObject();
        for (auto it = d.begin(); it != d.end(); ++it)
            target.insert(it.key(), it.value());
    }
    // Runs after the data is set, so a key that appears in both ends up removed. Naming a key the
    // target lacks does nothing.
    if (clear.isArray())
        for (const QJsonValue &entry : clear.toArray())
            target.remove(pascalToSnake(jsonAsText(entry)));
}

// Working state for one event. Each event rule returns true when the copy should be handed back
// and false to decline. It keeps references to the user id and the locator, so it must not outlive
// the call that made it.
class Patcher {
public:
    Patcher(const ReadyData &ready, const std::optional<QString> &self, const SnapshotLocator &locate)
        : d(ready), self(self), locate(locate)
    {
    }

    ReadyData d; // shares every list until a rule changes it
    // Empty when the own user is not known: then no own membership is added for a new space, and a
    // leave event does not remove the space.
    const std::optional<QString> &self;
    const SnapshotLocator &locate;

    // The locator's answer when it holds for the list, else the list read in full.
    qsizetype userIndex(const QString &id) const
    {
        // Three answers are possible: no value means the locator cannot tell and the list is
        // scanned, a negative index means the user is absent, and another index is a position
        // still to be checked.
        if (locate.user)
            if (const std::optional<qsizetype> at = locate.user(id)) {
                if (*at < 0)
                    return -1;
                // The locator may describe an older list, so the position counts only if it is in
                // range and holds this id. Otherwise the scan below decides.
                if (*at < d.users.size() && hasId(d.users.at(*at), id))
                    return *at;
            }
        return indexById(d.users, id);
    }

    // `list` (still the snapshot's) moved into the spare the views hand over,
    // when there is one, so changing an entry does not copy the whole list.
    static void adoptSpare(JsonObjectList &list,
                           const std::function<std::optional<SnapshotLocator::Spare>(const JsonObjectList &)> &spare)
    {
        if (!spare)
            return;
        std::optional<SnapshotLocator::Spare> s = spare(list);
        // A spare with another length or another way of holding its entries cannot be matched
        // index by index, so the list is left alone.
        if (!s || s->first.size() != list.size() || s->first.holdsText() != list.holdsText())
            return;
        // Worked on as a local, so that leaving the loop early keeps the list unchanged.
        JsonObjectList next = std::move(s->first);
        // The second part names the positions where the spare differs from the list. If it names 3
        // and 8, those two entries are brought up to date and the rest are taken as equal.
        for (qsizetype i : std::as_const(s->second)) {
            if (i < 0 || i >= list.size())
                return; // not the list it claims to be: keep copying
            next.replace(i, list.at(i));
        }
        list = std::move(next);
    }

    // Records prepared from a users or members list this patch replaced describe
    // a list the snapshot no longer has: they would only keep that list and its
    // map alive, and with them the ones the next patch would reuse.
    void dropStaleRecords()
    {
        if (!d.records)
            return;
        // Records without a source list have nothing to drop. Otherwise they are stale once the
        // working list no longer shares storage with the list they were prepared from.
        const bool users = !d.records->usersFrom.isEmpty() && !d.records->usersFrom.isSharedWith(d.users);
        const bool members = !d.records->membersFrom.isEmpty() && !d.records->membersFrom.isSharedWith(d.members);
        if (!users && !members)
            return;
        // The records object is shared with the old snapshot, so it is copied and the copy is
        // trimmed.
        auto kept = std::make_shared<ReadyRecords>(*d.records);
        if (users) {
            kept->usersFrom = {};
            kept->users = {};
        }
        if (members) {
            kept->membersFrom = {};
            kept->members = {};
        }
        d.records = std::move(kept);
    }

    qsizetype membershipIndex(const QString &serverId, const QString &userId) const
    {
        if (locate.member)
            if (const std::optional<qsizetype> at = locate.member(serverId, userId)) {
                // The answers mean the same as for users: negative ends the search, a position is
                // checked first, no value leads to the scan.
                if (*at < 0)
                    return -1;
                if (*at < d.members.size() && membershipIs(d.members.at(*at), serverId, userId))
                    return *at;
            }
        return indexOfMembership(d.members, serverId, userId);
    }

    // Changes one entry named by the event's "id". A JsonObjectList is taken to be the users list,
    // because it is searched with the user locator and refilled from the user spare, so members
    // must not be passed here. Servers and channels are plain lists and are scanned.
    template<class List>
    bool patchEntry(List &list, const QJsonObject &event)
    {
        const auto id = idOf(event, QLatin1String("id"));
        if (!id)
            return false;
        qsizetype at = -1;
        if constexpr (std::is_same_v<List, JsonObjectList>)
            at = userIndex(*id);
        else
            at = indexById(list, *id);
        if (at < 0)
            return false;
        QJsonObject target = list.at(at);
        applyPatch(target, event.value(QLatin1String("data")), event.value(QLatin1String("clear")));
        // Comes after the entry was read and before it is put back: the replacement then lands in
        // the spare instead of forcing a copy of storage shared with the snapshot. The index stays
        // valid because the spare has the same length and order.
        if constexpr (std::is_same_v<List, JsonObjectList>)
            adoptSpare(list, locate.spareUsers);
        list.replace(at, target);
        return true;
    }

    // Removes a space together with its channels and memberships. An unknown id leaves the copy as
    // it is.
    void removeServerCascade(const QString &id)
    {
        if (indexById(d.servers, id) < 0)
            return;
        // Collected before the space goes, since its own "channels" list is what tells which
        // channels to remove. A list of the wrong kind throws here, with nothing changed yet.
        QSet<QString> channelIds;
        for (const QJsonObject &space : std::as_const(d.servers))
            if (hasId(space, id))
                for (const QJsonValue &c : channelListOf(space))
                    channelIds.insert(jsonAsText(c));
        d.servers.removeIf([&](const QJsonObject &space) { return hasId(space, id); });
        if (!channelIds.isEmpty())
            d.channels.removeIf([&](const QJsonObject &ch) { return channelIds.contains(jsonAsText(ch.value(kId))); });
        d.members.removeIf([&](const QJsonObject &m) { return membershipServer(m) == id; }, id);
    }

    // Takes in a new or resent space: its map replaces the old one whole, unknown channels are
    // added, and the own user gets a membership if there was none. The event is declined when none
    // of these three changed anything.
    bool server(const QJsonObject &event)
    {
        bool changed = false;
        std::optional<QString> serverId;
        const QJsonValue sv = event.value(QLatin1String("server"));
        if (sv.isObject()) {
            const QJsonObject space = sv.toObject();
            if ((serverId = idOf(space, kId))) {
                const qsizetype at = indexById(d.servers, *serverId);
                if (at >= 0)
                    d.servers[at] = space;
                else
                    d.servers.append(space);
                changed = true;
            }
        }
        const QJsonValue channels = event.value(QLatin1String("channels"));
        if (channels.isArray()) {
            for (const QJsonValue &c : channels.toArray()) {
                if (!c.isObject())
                    continue;
                const QJsonObject ch = c.toObject();
                const auto id = idOf(ch, kId);
                // A channel already in the snapshot keeps its current map here, whereas a channel
                // creation event replaces it.
                if (id && indexById(d.channels, *id) < 0) {
                    d.channels.append(ch);
                    changed = true;
                }
            }
        }
        if (self) {
            // Without a usable space map the event's own "id" can still name the space for the
            // membership.
            if (!serverId)
                serverId = idOf(event, QLatin1String("id"));
            // The check keeps a repeated event from adding the membership twice.
            if (serverId && membershipIndex(*serverId, *self) < 0) {
                d.members.append(membershipId(*serverId, *self));
                changed = true;
            }
        }
        return changed;
    }

    bool channelCreate(const QJsonObject &event)
    {
        QJsonObject channel = event;
        // The event is itself the channel map with the event type mixed in, so that key is taken
        // out before the map is stored.
        channel.remove(kType);
        const auto id = idOf(channel, kId);
        if (!id)
            return false;
        // The space is read first: a bad one drops the event before anything changes.
        qsizetype serverAt = -1;
        QJsonArray serverChannels;
        if (const auto serverId = idOf(channel, QLatin1String("server"))) {
            serverAt = indexById(d.servers, *serverId);
            // Stays empty when the channel names no space or an unknown one; the channel is then
            // stored without being listed anywhere.
            if (serverAt >= 0)
                serverChannels = channelListOf(d.servers.at(serverAt));
        }
        const qsizetype at = indexById(d.channels, *id);
        if (at >= 0)
            d.channels[at] = channel;
        else
            d.channels.append(channel);
        if (serverAt >= 0) {
            bool listed = false;
            for (const QJsonValue &c : serverChannels)
                listed = listed || jsonAsText(c) == *id;
            // A repeated creation event finds its id already listed and does not add it again.
            if (!listed) {
                serverChannels.append(*id);
                QJsonObject space = d.servers.at(serverAt);
                space.insert(QLatin1String("channels"), serverChannels);
                d.servers[serverAt] = space;
            }
        }
        return true;
    }

    // Removes the channel from the channel list, from the "channels" of the spaces and from their
    // categories. It looks through all spaces because the event gives only the channel id, and it
    // declines when the id was found nowhere.
    bool channelDelete(const QJsonObject &event)
    {
        const auto id = idOf(event, QLatin1String("id"));
        if (!id)
            return false;
        bool found = d.channels.removeIf([&](const QJsonObject &ch) { return hasId(ch, *id); }) > 0;
        for (qsizetype s = 0; s < d.servers.size(); ++s) {
            QJsonObject space = d.servers.at(s);
            bool spaceChanged = false;
            // Can throw after the channel itself was removed above. Nothing leaks out, because the
            // whole working copy is then discarded.
            QJsonArray list = channelListOf(space);
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (jsonAsText(list.at(i)) == *id) {
                    // Only the first occurrence is removed, and the loop ends at once since the
                    // removal shifts the positions after it.
                    list.removeAt(i);
                    space.insert(QLatin1String("channels"), list);
                    spaceChanged = true;
                    break;
                }
            }
            const QJsonValue categories = space.value(QLatin1String("categories"));
            if (categories.isArray()) {
                // Categories are rebuilt beside the old ones and stored only if one of them held
                // the id. Deleting b from [a, b] and [c] stores [a] and [c]. Entries that are not
                // objects are left out of the rebuilt list.
                QJsonArray rebuilt;
                bool held = false;
                for (const QJsonValue &entry : categories.toArray()) {
                    if (!entry.isObject())
                        continue;
                    QJsonObject category = entry.toObject();
                    const QJsonValue channels = category.value(QLatin1String("channels"));
                    if (channels.isArray()) {
                        QJsonArray kept;
                        for (const QJsonValue &c : channels.toArray()) {
                            const QString text = jsonAsText(c);
                            if (text == *id)
                                held = true;
                            else
                                kept.append(text);
                        }
                        category.insert(QLatin1String("channels"), kept);
                    }
                    rebuilt.append(category);
                }
                if (held) {
                    space.insert(QLatin1String("categories"), rebuilt);
                    spaceChanged = true;
                }
            }
            // Spaces that did not mention the channel are not written back.
            if (spaceChanged) {
                d.servers[s] = space;
                found = true;
            }
        }
        return found;
    }

    // Adds a membership unless the pair is already known, so a repeated join is declined.
    bool memberJoin(const QJsonObject &event)
    {
        const auto serverId = idOf(event, QLatin1String("id"));
        const auto userId = idOf(event, QLatin1String("user"));
        if (!serverId || !userId || membershipIndex(*serverId, *userId) >= 0)
            return false;
        const QJsonValue member = event.value(QLatin1String("member"));
        QJsonObject entry = member.isObject() ? member.toObject() : QJsonObject();
        // The event's ids name the membership; a member map without them (or with
        // others) would never be found again, and every join would add it anew.
        if (!membershipIs(entry, *serverId, *userId))
            entry.insert(kId, membershipId(*serverId, *userId).value(kId));
        d.members.append(entry);
        return true;
    }

    // When the own user leaves, the whole space goes with its channels and memberships; when
    // another user leaves, only that membership goes. With both ids present the answer is true
    // even if no entry was found.
    bool memberLeave(const QJsonObject &event)
    {
        const auto serverId = idOf(event, QLatin1String("id"));
        const auto userId = idOf(event, QLatin1String("user"));
        if (!serverId || !userId)
            return false;
        if (self && *userId == *self) {
            removeServerCascade(*serverId);
        } else {
            const qsizetype at = membershipIndex(*serverId, *userId);
            if (at >= 0)
                d.members.removeAt(at);
        }
        return true;
    }

    // Here "id" is an object holding "server" and "user", unlike join and leave events, where "id"
    // is the space alone. An unknown membership is declined rather than created.
    bool memberUpdate(const QJsonObject &event)
    {
        const QJsonValue id = event.value(QLatin1String("id"));
        if (!id.isObject())
            return false;
        const auto serverId = idOf(id.toObject(), QLatin1String("server"));
        const auto userId = idOf(id.toObject(), QLatin1String("user"));
        if (!serverId || !userId)
            return false;
        const qsizetype at = membershipIndex(*serverId, *userId);
        if (at < 0)
            return false;
        QJsonObject member = d.members.at(at);
        applyPatch(member, event.value(QLatin1String("data")), event.value(QLatin1String("clear")));
        // The member was copied out first, so exchanging the list underneath does not affect it,
        // and its index still fits.
        adoptSpare(d.members, locate.spareMembers);
        d.members.replace(at, member);
        return true;
    }

    // The chat server names the role "role_id"; "roleId" is accepted too.
    static std::optional<QString> roleIdOf(const QJsonObject &event)
    {
        if (auto id = idOf(event, QLatin1String("roleId")))
            return id;
        return idOf(event, QLatin1String("role_id"));
    }

    // Handles both update and delete, since they find the space and role in the same way. Roles
    // are a map inside the space, so the changed map has to be put back into the space and the
    // space into the list.
    bool roleUpdate(const QJsonObject &event, bool remove)
    {
        const auto serverId = idOf(event, QLatin1String("id"));
        const qsizetype at = serverId ? indexById(d.servers, *serverId) : -1;
        const auto roleId = roleIdOf(event);
        if (at < 0 || !roleId)
            return false;
        QJsonObject space = d.servers.at(at);
        QJsonObject roles = rolesOf(space);
        if (remove) {
            roles.remove(*roleId);
        } else {
            // An unknown role is not an error: the missing value becomes an empty object, and the
            // patch then creates the role from the event's data. A value of another kind drops the
            // event.
            const QJsonValue old = roles.value(*roleId);
            if (!old.isUndefined() && !old.isNull() && !old.isObject())
                throw BadShape();
            QJsonObject role = old.toObject();
            applyPatch(role, event.value(QLatin1String("data")), event.value(QLatin1String("clear")));
            roles.insert(*roleId, role);
        }
        space.insert(QLatin1String("roles"), roles);
        d.servers[at] = space;
        return true;
    }
};

// One value per rule. None stands for event types that do not touch the snapshot.
enum class Kind {
    None,
    ServerUpdate,
    ServerDelete,
    Server,
    ChannelCreate,
    ChannelUpdate,
    ChannelDelete,
    MemberJoin,
    MemberLeave,
    MemberUpdate,
    RoleUpdate,
    RoleDelete,
    UserUpdate,
};

Kind kindOf(QStringView type)
{
    // Most events are messages and typing: a length test turns them away cheaply.
    static const struct {
        QLatin1String name;
        Kind kind;
    } table[] = {
        {QLatin1String("ServerUpdate"), Kind::ServerUpdate},
        {QLatin1String("ServerDelete"), Kind::ServerDelete},
        {QLatin1String("Server"), Kind::Server},
        {QLatin1String("ServerCreate"), Kind::Server},
        {QLatin1String("ChannelCreate"), Kind::ChannelCreate},
        {QLatin1String("ChannelUpdate"), Kind::ChannelUpdate},
        {QLatin1String("ChannelDelete"), Kind::ChannelDelete},
        {QLatin1String("ServerMemberJoin"), Kind::MemberJoin},
        {QLatin1String("ServerMemberLeave"), Kind::MemberLeave},
        {QLatin1String("ServerMemberUpdate"), Kind::MemberUpdate},
        {QLatin1String("ServerRoleUpdate"), Kind::RoleUpdate},
        {QLatin1String("ServerRoleDelete"), Kind::RoleDelete},
        {QLatin1String("UserUpdate"), Kind::UserUpdate},
    };
    // "Message" has 7 characters and no name in the table does, so it is turned away without
    // comparing text. Names are compared whole, so "Server" cannot match "ServerUpdate" and the
    // order of the table does not matter.
    for (const auto &entry : table)
        if (entry.name.size() == type.size() && entry.name == type)
            return entry.kind;
    return Kind::None;
}

Kind kindOf(const QJsonObject &event)
{
    const QJsonValue type = event.value(kType);
    // An event whose type is missing or not text is treated like one of an unrelated type.
    if (!type.isString())
        return Kind::None;
    // The temporary string lives until the call returns, which is as long as the view is needed.
    return kindOf(QStringView(type.toString()));
}

// Runs the rule for the kind on a fresh working copy. Nothing is returned when the kind is None,
// the rule declines or a shape is bad, and the caller then keeps its old snapshot.
std::optional<ReadyData> patchWith(Kind kind, const ReadyData &ready, const QJsonObject &event,
                                   const std::optional<QString> &selfId, const SnapshotLocator &locate)
{
    Patcher p(ready, selfId, locate);
    bool store = true;
    try {
        switch (kind) {
        case Kind::None:
            return std::nullopt;
        case Kind::ServerUpdate:
            store = p.patchEntry(p.d.servers, event);
            break;
        case Kind::ServerDelete:
            // Only a missing id declines the event; an id that is not in the snapshot returns a
            // copy with the same content.
            if (const auto id = idOf(event, QLatin1String("id")))
                p.removeServerCascade(*id);
            else
                store = false;
            break;
        case Kind::Server:
            store = p.server(event);
            break;
        case Kind::ChannelCreate:
            store = p.channelCreate(event);
            break;
        case Kind::ChannelUpdate:
            store = p.patchEntry(p.d.channels, event);
            break;
        case Kind::ChannelDelete:
            store = p.channelDelete(event);
            break;
        case Kind::MemberJoin:
            store = p.memberJoin(event);
            break;
        case Kind::MemberLeave:
            store = p.memberLeave(event);
            break;
        case Kind::MemberUpdate:
            store = p.memberUpdate(event);
            break;
        case Kind::RoleUpdate:
            store = p.roleUpdate(event, false);
            break;
        case Kind::RoleDelete:
            store = p.roleUpdate(event, true);
            break;
        case Kind::UserUpdate:
            store = p.patchEntry(p.d.users, event);
            break;
        }
    } catch (const BadShape &) {
        // Edits made before the throw disappear with the working copy.
        return std::nullopt;
    }
    if (!store)
        return std::nullopt;
    // Must follow the rule, because it compares the lists as they are after the change.
    p.dropStaleRecords();
    // A member of a local object is not moved on return by itself, so the move is spelled out to
    // avoid a copy.
    return std::move(p.d);
}

} // namespace

// Judges by type alone. A true answer does not promise a patch, since the rule may still decline
// the event.
bool isReadyPatchType(QStringView type)
{
    return kindOf(type) != Kind::None;
}

std::optional<ReadyData> patchReady(const ReadyData &ready, const QJsonObject &event,
                                    const std::optional<QString> &selfId, const SnapshotLocator &locate)
{
    return patchWith(kindOf(event), ready, event, selfId, locate);
}

bool isReadyPatchEvent(const QJsonObject &event)
{
    return kindOf(event) != Kind::None;
}

namespace snapshot_json {

std::optional<QString> idText(const QJsonValue &value)
{
    return idOf(value);
}

qsizetype indexOfId(const QList<QJsonObject> &list, const QString &id)
{
    return indexById(list, id);
}

qsizetype indexOfId(const JsonObjectList &list, const QString &id)
{
    return indexById(list, id);
}

// None both when the channel is unknown and when it names no space.
std::optional<QString> serverOfChannel(const ReadyData &ready, const QString &channelId)
{
    const qsizetype at = indexById(ready.channels, channelId);
    return at < 0 ? std::nullopt : idOf(ready.channels.at(at), QLatin1String("server"));
}

// Gives the answer of the plain search, but through a map from channel id to position, built at
// the first call and reused while the snapshot keeps the same channel list.
std::optional<QString> ChannelIndex::serverOfChannel(const ReadyData &ready, const QString &channelId)
{
    const QList<QJsonObject> &channels = ready.channels;
    // Channels without an id are not entered in the map, so an empty id is left to the plain
    // search.
    if (channelId.isEmpty())
        return snapshot_json::serverOfChannel(ready, channelId);
    // The same address and length mean the same list. This holds because the kept copy shares the
    // storage: the address cannot be reused by another list, and a change made elsewhere moves to
    // new storage first.
    if (from_.size() != channels.size() || from_.constData() != channels.constData() || from_.isEmpty()) {
        first_.clear();
        first_.reserve(channels.size());
        for (qsizetype i = 0; i < channels.size(); ++i)
            if (const auto id = idOf(channels.at(i), kId); id && !first_.contains(*id))
                first_.insert(*id, i); // the first map of an id counts, as a search finds it
        from_ = channels;
    }
    const auto it = first_.constFind(channelId);
    // The stored position fits this list, since the map was either just built from it or found to
    // belong to the same storage.
    return it == first_.cend() ? std::nullopt : idOf(channels.at(*it), QLatin1String("server"));
}

// Takes both parts as text without turning away empty ones, unlike the single id lookup above.
std::optional<MembershipId> membershipId(const QJsonObject &member)
{
    const QJsonValue id = member.value(kId);
    if (!id.isObject())
        return std::nullopt;
    const QJsonObject pair = id.toObject();
    return MembershipId{jsonAsText(pair.value(QLatin1String("server"))), jsonAsText(pair.value(QLatin1String("user")))};
}

} // namespace snapshot_json

} // namespace zuno
