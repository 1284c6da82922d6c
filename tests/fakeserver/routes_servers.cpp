// The chat server's routes that administer spaces: the spaces themselves,
// channels, invites, members, bans, roles and the audit log.
#include "routes_rest.h"

#include <QDateTime>

using namespace Qt::Literals::StringLiterals;

namespace fake::rest {

namespace {

// A bit position handed to hasServerPermission. The member PATCH route asks for this one before it
// changes "can_publish".
constexpr int kMuteMembers = 33;
// The counterpart for "can_receive". Both constants are plain ints, so they sit in the same key
// and bit pairs and go through the same check as the perm:: values.
constexpr int kDeafenMembers = 34;

// The space exists and the user belongs to it; and holds the bit when one is asked for.
std::optional<FakeResponse> serverGuard(FakeState &s, const QString &serverId, const QString &me, int bit = -1)
{
    // An unknown space and a space the user is not in give the same 404, so the reply does not
    // tell an outsider that the id exists. Membership comes first, which means an outsider gets
    // NotFound even where a permission is missing too.
    if (!s.servers.contains(serverId) || !s.isMember(serverId, me))
        return notFound();
    // The default of -1 skips this test, so a plain member passes. Bit 0 would still be checked,
    // because the comparison is >= 0 and not > 0.
    if (bit >= 0 && !s.hasServerPermission(serverId, me, bit))
        return missingPermission(bit);
    // An empty optional means "go on"; a filled one is the finished reply that the caller must
    // return as it is.
    return std::nullopt;
}

// For a member of the space, holding `bit` when one is asked for.
FakeServer::Handler inSpace(FakeServer &server, int bit, IdHandler fn)
{
    // The checks run in a fixed order: authed settles the admin host (404) and the session (401),
    // then serverGuard settles membership (404) and the bit (403), and fn runs last. The wrapper
    // is kept as a handler and called later, so it owns fn by move, but it holds the server by
    // reference: the server has to outlive its routes.
    return authed(server, [&server, bit, fn = std::move(fn)](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString id = r.param(u"id"_s);
        // Handlers behind this guard can take it that the space is in s.servers and that `me` is a
        // member, which is why they read s.servers.value(id) without testing it again.
        if (auto bad = serverGuard(s, id, me, bit))
            return *bad;
        return fn(r, s, id, me);
    });
}
FakeServer::Handler inSpace(FakeServer &server, IdHandler fn)
{
    // -1 is serverGuard's "no bit" value. Routes registered this way either need membership alone
    // or check permissions themselves, because the bit depends on the body.
    return inSpace(server, -1, std::move(fn));
}

// For a channel the user can see; any other is not found.
FakeServer::Handler inVisibleChannel(FakeServer &server, IdHandler fn)
{
    // Works like inSpace but for a channel id, and asks for no permission beyond seeing the
    // channel. Direct messages and groups come through here as well, so the handlers have to sort
    // out the channel type before they ask for a permission bit.
    return authed(server, [&server, fn = std::move(fn)](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString id = r.param(u"id"_s);
        // The existence test runs first, so canSee is not asked about an id that has no channel.
        // Both failures give 404, which keeps hidden channels from being told apart from missing
        // ones.
        if (!s.channels.contains(id) || !s.canSee(me, id))
            return notFound();
        return fn(r, s, id, me);
    });
}

// Accepts a name that is not blank and has at most 32 UTF-16 units. Trimming serves the blank test
// alone: the length is taken from the untrimmed text and callers store the name untrimmed, so 30
// letters and 3 trailing spaces (33) are refused. A missing key is no string and fails too.
bool validName(const QJsonValue &v)
{
    return v.isString() && !v.toString().trimmed().isEmpty() && v.toString().size() <= 32;
}

// {"a": allow, "d": deny} with integer numbers; null clears.
bool validOverride(const QJsonValue &v)
{
    // Null has to pass here, because callers read it as "remove this override" and test for it
    // again afterwards.
    if (v.isNull())
        return true;
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    for (const QString &key : {u"a"_s, u"d"_s}) {
        const QJsonValue x = o.value(key);
        // A missing key yields an undefined value, which is not a double, so both "a" and "d" are
        // required. The round trip through qint64 finds fractions: 3.0 comes back as 3 and passes,
        // 0.5 comes back as 0 and fails. Other keys in the object are not looked at.
        if (!x.isDouble() || x.toDouble() != double(qint64(x.toDouble())))
            return false;
    }
    return true;
}

// Permissions arrive as decimal text or a number; stored as a number.
std::optional<double> readPermissions(const QJsonValue &v)
{
    // A negative number matches neither branch and ends as nullopt, which callers turn into a 400.
    if (v.isDouble() && v.toDouble() >= 0)
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        // The whole text must be a decimal number: "1024" gives 1024.0, while "abc" or "10x" leave
        // ok false. A double holds integers exactly up to 2^53, so bits up to position 52 survive
        // in any combination.
        const qulonglong n = v.toString().toULongLong(&ok);
        if (ok)
            return double(n);
    }
    return std::nullopt;
}

// The common start of the space events, with the space's id at the top level. Callers insert
// further fields before they publish.
QJsonObject serverEvent(const QString &type, const QString &serverId)
{
    return QJsonObject{{u"type"_s, type}, {u"id"_s, serverId}};
}

// Shared by the three ways out of a space, told apart by reason: "Leave", "Kick" or "Ban". Callers
// must take the audience before they remove the member, or the person leaving may no longer be in
// it.
QJsonObject memberLeave(const QString &serverId, const QString &userId, const QString &reason)
{
    QJsonObject event = serverEvent(u"ServerMemberLeave"_s, serverId);
    event.insert(u"user"_s, userId);
    event.insert(u"reason"_s, reason);
    return event;
}

// The space as it reaches a user who joined or made it.
QJsonObject serverCreate(const QString &serverId, const QJsonObject &server, const QJsonArray &channels)
{
    // Sent to the one user concerned, both by the create route and by the join route. The channels
    // travel as full objects next to the server, and the emoji list is sent empty.
    return QJsonObject{{u"type"_s, u"ServerCreate"_s}, {u"id"_s, serverId}, {u"server"_s, server},
                       {u"channels"_s, channels}, {u"emojis"_s, QJsonArray{}}};
}

QJsonObject publicUser(const QJsonObject &u)
{
    // Builds a new object from named fields instead of copying the record and deleting from it, so
    // a field added to the stored user later does not reach the ban list by itself.
    QJsonObject out{{u"_id"_s, u.value(u"_id"_s)},
                    {u"username"_s, u.value(u"username"_s)},
                    {u"discriminator"_s, u.value(u"discriminator"_s)}};
    // The key is left out for a user with no avatar, rather than being sent as null.
    if (u.contains(u"avatar"_s))
        out.insert(u"avatar"_s, u.value(u"avatar"_s));
    return out;
}

// Creating, reading, editing and leaving or deleting a space. Values taken from s.servers are
// copies, so a change takes effect only when the object is inserted again.
void installSpaces(FakeServer &server)
{
    // Uses authed rather than inSpace, since there is no space yet whose membership could be
    // checked.
    server.route("POST", u"/api/servers/create"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        // bodyObject turns a body that is not an object into an empty one, so the missing name
        // rejects it here without a separate test.
        if (!validName(body.value(u"name"_s)))
            return invalid();
        const QString id = s.addServer(me, body.value(u"name"_s).toString());
        // addServer takes just the owner and the name, so the description is patched into the
        // stored object afterwards. One that is not a string is ignored and does not fail the
        // request.
        if (body.value(u"description"_s).isString()) {
            QJsonObject sv = s.servers.value(id);
            sv.insert(u"description"_s, body.value(u"description"_s));
            s.servers.insert(id, sv);
        }
        const QString general = s.addChannel(id, u"General"_s);
        // Read again after addChannel, so that the event and the reply both carry the space as it
        // is stored once the first channel exists.
        const QJsonObject sv = s.servers.value(id);
        const QJsonArray channels{s.channels.value(general)};
        s.publish(serverCreate(id, sv, channels),
                  {me});
        return FakeResponse::json(QJsonObject{{u"server"_s, sv}, {u"channels"_s, channels}});
    }));

    server.route("GET", u"/api/servers/:id"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        return FakeResponse::json(s.servers.value(id));
    }));

    server.route("PATCH", u"/api/servers/:id"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        QJsonObject sv = s.servers.value(id);
        QJsonObject data;
        // Different fields need different permissions: these need ManageServer, while "categories"
        // needs ManageChannel. A body with only "categories" therefore works for someone who
        // manages channels but not the space, and a body with "name" and "categories" needs both
        // bits. Clearing through "remove" counts as a general edit, even for "Categories".
        const bool general = body.contains(u"name"_s) || body.contains(u"description"_s) ||
                             body.contains(u"icon"_s) || body.contains(u"banner"_s) ||
                             body.contains(u"discoverable"_s) || body.contains(u"remove"_s);
        if (general && !s.hasServerPermission(id, me, perm::ManageServer))
            return missingPermission(perm::ManageServer);
        if (body.contains(u"categories"_s) && !s.hasServerPermission(id, me, perm::ManageChannel))
            return missingPermission(perm::ManageChannel);
        // From here on each field is validated into `data`, while `sv` stays a local copy. A
        // failure in any later field returns before the insert into s.servers, so a request is
        // stored whole or not at all.
        if (body.contains(u"name"_s)) {
            if (!validName(body.value(u"name"_s)))
                return invalid();
            data.insert(u"name"_s, body.value(u"name"_s));
        }
        if (body.contains(u"description"_s)) {
            if (!body.value(u"description"_s).isString())
                return invalid();
            data.insert(u"description"_s, body.value(u"description"_s));
        }
        // The body names an uploaded file by id, and what gets stored is that file's JSON. The tag
        // must fit the field: a file uploaded under "icons" is found when given as "banner", but
        // is still answered with 404.
        for (const auto &[key, tag] : {std::pair{u"icon"_s, u"icons"_s}, std::pair{u"banner"_s, u"banners"_s}}) {
            if (!body.contains(key))
                continue;
            const auto file = s.files.constFind(body.value(key).toString());
            if (file == s.files.constEnd() || file->tag != tag)
                return invalid(u"NotFound"_s, 404);
            data.insert(key, file->toJson());
        }
        if (body.contains(u"categories"_s)) {
            if (!body.value(u"categories"_s).isArray())
                return invalid();
            QJsonArray cats;
            // Each category is rebuilt from its three known keys, so anything else the client sent
            // is dropped. The channel ids are checked to be strings, not to exist in the space.
            // The new list replaces the old one as a whole.
            for (const auto &c : body.value(u"categories"_s).toArray()) {
                const QJsonObject cat = c.toObject();
                if (!cat.value(u"id"_s).isString() || !cat.value(u"title"_s).isString() ||
                    !cat.value(u"channels"_s).isArray())
                    return invalid();
                for (const auto &ch : cat.value(u"channels"_s).toArray())
                    if (!ch.isString())
                        return invalid();
                cats.append(QJsonObject{{u"id"_s, cat.value(u"id"_s)},
                                        {u"title"_s, cat.value(u"title"_s)},
                                        {u"channels"_s, cat.value(u"channels"_s)}});
            }
            data.insert(u"categories"_s, cats);
        }
        if (body.contains(u"discoverable"_s))
            data.insert(u"discoverable"_s, body.value(u"discoverable"_s).toBool());
        QJsonArray clear;
        for (const auto &f : body.value(u"remove"_s).toArray()) {
            const QString field = f.toString();
            // "remove" uses capitalised field names, while the stored keys are lower case. An
            // unknown name maps to an empty key and rejects the request; "Name" is among those, so
            // a space cannot lose its name this way.
            const QString key = field == u"Icon"_s ? u"icon"_s
                                : field == u"Banner"_s ? u"banner"_s
                                : field == u"Description"_s ? u"description"_s
                                : field == u"Categories"_s ? u"categories"_s
                                                           : QString();
            if (key.isEmpty())
                return invalid();
            sv.remove(key);
            // The event repeats the client's capitalised name, not the storage key.
            clear.append(field);
        }
        // Applied after the removals, so a field that is both removed and set ends up set: remove
        // ["Icon"] together with a new "icon" leaves the new icon in place.
        for (auto it = data.begin(); it != data.end(); ++it)
            sv.insert(it.key(), it.value());
        // The first write of this request. The audit entry and the event follow it, so neither is
        // made for an edit that was refused.
        s.servers.insert(id, sv);
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"ServerEdit"_s}});
        QJsonObject event = serverEvent(u"ServerUpdate"_s, id);
        event.insert(u"data"_s, data);
        event.insert(u"clear"_s, clear);
        s.publish(event, s.serverAudience(id));
        return FakeResponse::json(sv);
    }));

    server.route("DELETE", u"/api/servers/:id"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        // Taken while the space and the member still exist; after removeServer or removeMember the
        // people who must hear of it could not be looked up.
        const QStringList audience = s.serverAudience(id);
        // One route has two meanings: the owner deletes the space for everybody, and any other
        // member just leaves it. Neither branch needs a permission bit.
        if (s.servers.value(id).value(u"owner"_s).toString() == me) {
            s.removeServer(id);
            s.publish(serverEvent(u"ServerDelete"_s, id), audience);
        } else {
            s.removeMember(id, me);
            s.publish(memberLeave(id, me, u"Leave"_s), audience);
        }
        return FakeResponse::empty(204);
    }));
}

// Creating, editing and deleting channels. Creation is checked against the space, while the other
// two start from a channel id and have to deal with direct messages, saved messages and groups as
// well as the channels of a space.
void installChannels(FakeServer &server)
{
    server.route("POST", u"/api/servers/:id/channels"_s,
                 inSpace(server, perm::ManageChannel,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QJsonObject body = bodyObject(r);
        // A missing type, or one that is not a string, counts as "Text". A string other than
        // "Text" or "Voice" is rejected on the next line.
        const QString type = body.value(u"type"_s).toString(u"Text"_s);
        if (!validName(body.value(u"name"_s)) || (type != u"Text"_s && type != u"Voice"_s))
            return invalid();
        const QString channelId = s.addChannel(id, body.value(u"name"_s).toString(), type == u"Voice"_s,
                                               body.value(u"description"_s).toString());
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"ChannelCreate"_s}, {u"name"_s, body.value(u"name"_s)}}, channelId);
        QJsonObject channel = s.channels.value(channelId);
        // The event is the channel object itself with an event type added. A channel keeps its own
        // kind under "channel_type", so "type" is free for this. The reply uses the untouched
        // copy, without the event type.
        QJsonObject event = channel;
        event.insert(u"type"_s, u"ChannelCreate"_s);
        s.publish(event, s.serverAudience(id));
        return FakeResponse::json(channel);
    }));

    server.route("PATCH", u"/api/channels/:id"_s,
                 inVisibleChannel(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        QJsonObject ch = s.channels.value(id);
        const QString type = ch.value(u"channel_type"_s).toString();
        const QString serverId = ch.value(u"server"_s).toString();
        // These two kinds have nothing to edit here, and they are turned away before any
        // permission is asked for.
        if (type == u"DirectMessage"_s || type == u"SavedMessages"_s)
            return invalid(u"InvalidOperation"_s);
        // Overrides belong to a space's default and roles, so a channel without a "server", such
        // as a group, cannot take them. Where they are allowed, the caller needs ManagePermissions
        // on top of ManageChannel.
        const bool overrides = body.contains(u"default_permissions"_s) || body.contains(u"role_permissions"_s);
        if (overrides && serverId.isEmpty())
            return invalid(u"InvalidOperation"_s);
        if (!s.hasChannelPermission(id, me, perm::ManageChannel))
            return missingPermission(perm::ManageChannel);
        if (overrides && !s.hasChannelPermission(id, me, perm::ManagePermissions))
            return missingPermission(perm::ManagePermissions);
        QJsonObject data;
        if (body.contains(u"name"_s)) {
            if (!validName(body.value(u"name"_s)))
                return invalid();
            data.insert(u"name"_s, body.value(u"name"_s));
        }
        if (body.contains(u"description"_s)) {
            if (!body.value(u"description"_s).isString() || body.value(u"description"_s).toString().size() > 1024)
                return invalid();
            data.insert(u"description"_s, body.value(u"description"_s));
        }
        QJsonArray clear;
        if (body.contains(u"default_permissions"_s)) {
            const QJsonValue d = body.value(u"default_permissions"_s);
            if (!validOverride(d))
                return invalid();
            // Null removes the default override and is reported in `clear`; an object goes through
            // `data` like the other fields. The two must stay apart, or the later merge would
            // store a null.
            if (d.isNull()) {
                ch.remove(u"default_permissions"_s);
                clear.append(u"DefaultPermissions"_s);
            } else {
                data.insert(u"default_permissions"_s, d);
            }
        }
        if (body.contains(u"role_permissions"_s)) {
            if (!body.value(u"role_permissions"_s).isObject())
                return invalid();
            const QJsonObject roles = s.servers.value(serverId).value(u"roles"_s).toObject();
            // The given roles are merged into the present map, and roles not named keep their
            // overrides. With r1 and r2 stored, a body of r1: null and r3: {"a": 1, "d": 0} leaves
            // r2 and r3.
            QJsonObject current = ch.value(u"role_permissions"_s).toObject();
            const QJsonObject given = body.value(u"role_permissions"_s).toObject();
            for (auto it = given.begin(); it != given.end(); ++it) {
                // An override for a role the space does not have is a 404 for the whole request,
                // so the map does not collect ids without a role.
                if (!roles.contains(it.key()))
                    return notFound();
                if (!validOverride(it.value()))
                    return invalid();
                if (it.value().isNull())
                    current.remove(it.key());
                else
                    current.insert(it.key(), it.value());
            }
            // `data` carries the whole merged map and not just the changes, so a receiver can
            // replace its own map with it.
            data.insert(u"role_permissions"_s, current);
        }
        for (const auto &f : body.value(u"remove"_s).toArray()) {
            if (f.toString() == u"Description"_s)
                ch.remove(u"description"_s);
            else if (f.toString() == u"Icon"_s)
                ch.remove(u"icon"_s);
            else
                return invalid();
            clear.append(f);
        }
        for (auto it = data.begin(); it != data.end(); ++it)
            ch.insert(it.key(), it.value());
        // An empty map is not kept, so a channel whose last override was removed looks like one
        // that never had any. Role deletion keeps to the same rule.
        if (ch.value(u"role_permissions"_s).toObject().isEmpty())
            ch.remove(u"role_permissions"_s);
        s.channels.insert(id, ch);
        // The audit log belongs to a space, so an edit to a group leaves no entry.
        if (!serverId.isEmpty())
            s.addAudit(serverId, me,
                       QJsonObject{{u"type"_s, overrides ? u"ChannelRolePermissionsEdit"_s : u"ChannelEdit"_s}}, id);
        s.publish(QJsonObject{{u"type"_s, u"ChannelUpdate"_s}, {u"id"_s, id}, {u"data"_s, data}, {u"clear"_s, clear}},
                  s.audienceOf(id));
        // The reply is built by channelFor for this caller, after the insert, so it shows the
        // stored state and not the local copy.
        return FakeResponse::json(s.channelFor(me, id));
    }));

    server.route("DELETE", u"/api/channels/:id"_s,
                 inVisibleChannel(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        QJsonObject ch = s.channels.value(id);
        const QString type = ch.value(u"channel_type"_s).toString();
        // Must come before any change below: once a channel is removed or a recipient dropped, the
        // people concerned can no longer be worked out from it.
        const QStringList audience = s.audienceOf(id);
        if (type == u"SavedMessages"_s)
            return invalid(u"InvalidOperation"_s);
        // Closing a direct message just marks it inactive. The channel and its recipients stay
        // stored, and no event is sent.
        if (type == u"DirectMessage"_s) {
            ch.insert(u"active"_s, false);
            s.channels.insert(id, ch);
            return FakeResponse::empty(204);
        }
        if (type == u"Group"_s) {
            QJsonArray rec = ch.value(u"recipients"_s).toArray();
            // Runs backwards because removeAt shifts the later entries down; going forwards, the
            // entry after a removed one would be skipped.
            for (int i = int(rec.size()) - 1; i >= 0; --i)
                if (rec[i].toString() == me)
                    rec.removeAt(i);
            ch.insert(u"recipients"_s, rec);
            s.channels.insert(id, ch);
            // Goes to the audience from before the removal, so the user who left is told along
            // with the rest.
            s.publish(QJsonObject{{u"type"_s, u"ChannelGroupLeave"_s}, {u"id"_s, id}, {u"user"_s, me}}, audience);
            return FakeResponse::empty(204);
        }
        // Only now does a permission matter: leaving a group or closing a direct message, handled
        // above, needs none.
        if (!s.hasChannelPermission(id, me, perm::ManageChannel))
            return missingPermission(perm::ManageChannel);
        const QString serverId = ch.value(u"server"_s).toString();
        s.removeChannel(id);
        // `ch` is a copy made at the start, so the name can still be logged although the channel
        // is gone from the store.
        s.addAudit(serverId, me, QJsonObject{{u"type"_s, u"ChannelDelete"_s}, {u"name"_s, ch.value(u"name"_s)}}, id);
        s.publish(QJsonObject{{u"type"_s, u"ChannelDelete"_s}, {u"id"_s, id}}, audience);
        return FakeResponse::empty(204);
    }));
}

// Invites live in s.invites under their code. An invite to a space has a "server" key and a group
// invite has none, and the routes below use that difference to choose between the two.
void installInvites(FakeServer &server)
{
    server.route("POST", u"/api/channels/:id/invites"_s,
                 inVisibleChannel(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QJsonObject ch = s.channels.value(id);
        const QString type = ch.value(u"channel_type"_s).toString();
        if (type == u"DirectMessage"_s || type == u"SavedMessages"_s)
            return invalid(u"InvalidOperation"_s);
        if (!s.hasChannelPermission(id, me, perm::InviteOthers))
            return missingPermission(perm::InviteOthers);
        // The code serves both as the key in s.invites and as the invite's "_id", so an invite
        // object alone is enough to find it again.
        const QString code = FakeState::randomCode(8);
        QJsonObject invite{{u"type"_s, type == u"Group"_s ? u"Group"_s : u"Server"_s},
                           {u"_id"_s, code},
                           {u"creator"_s, me},
                           {u"channel"_s, id}};
        // A group has no space and no audit log, so both steps are skipped for it.
        if (type != u"Group"_s) {
            invite.insert(u"server"_s, ch.value(u"server"_s));
            s.addAudit(ch.value(u"server"_s).toString(), me, QJsonObject{{u"type"_s, u"InviteCreate"_s}}, code);
        }
        s.invites.insert(code, invite);
        return FakeResponse::json(invite);
    }));

    server.route("GET", u"/api/servers/:id/invites"_s,
                 inSpace(server, perm::ManageServer,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        QJsonArray out;
        // Goes through the invites of all spaces and keeps those of this one. A group invite has
        // no "server", reads as empty text and so does not match.
        for (const auto &inv : s.invites.values())
            if (inv.value(u"server"_s).toString() == id)
                out.append(inv);
        return FakeResponse::json(out);
    }));

    // Reading an invite needs no session: it is what a join page shows first.
    server.route("GET", u"/api/invites/:code"_s, [&server](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        auto &s = state(server);
        const QJsonObject inv = s.invites.value(r.param(u"code"_s));
        // value() gives an empty object for an unknown code. A stored invite has at least its type
        // and code, so an empty one can only mean "not found".
        if (inv.isEmpty())
            return notFound();
        const QString serverId = inv.value(u"server"_s).toString();
        const QJsonObject sv = s.servers.value(serverId);
        const QJsonObject ch = s.channels.value(inv.value(u"channel"_s).toString());
        const QJsonObject creator = s.users.value(inv.value(u"creator"_s).toString());
        // The details are looked up at each request and not kept in the invite, so a renamed space
        // or channel shows its present name and the member count is current.
        QJsonObject out{{u"type"_s, inv.value(u"type"_s)},
                        {u"code"_s, inv.value(u"_id"_s)},
                        {u"channel_id"_s, ch.value(u"_id"_s)},
                        {u"channel_name"_s, ch.value(u"name"_s)},
                        {u"user_name"_s, creator.value(u"username"_s)}};
        if (!serverId.isEmpty()) {
            out.insert(u"server_id"_s, serverId);
            out.insert(u"server_name"_s, sv.value(u"name"_s));
            out.insert(u"member_count"_s, int(s.memberIds(serverId).size()));
            if (sv.contains(u"icon"_s))
                out.insert(u"server_icon"_s, sv.value(u"icon"_s));
            if (sv.contains(u"banner"_s))
                out.insert(u"server_banner"_s, sv.value(u"banner"_s));
        }
        return FakeResponse::json(out);
    });

    server.route("DELETE", u"/api/invites/:code"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString code = r.param(u"code"_s);
        const QJsonObject inv = s.invites.value(code);
        if (inv.isEmpty())
            return notFound();
        const QString serverId = inv.value(u"server"_s).toString();
        // The creator may withdraw an invite without any permission; others need ManageServer in
        // its space. A group invite has no space to hold that bit in, so only its creator gets
        // through.
        if (inv.value(u"creator"_s).toString() != me &&
            (serverId.isEmpty() || !s.hasServerPermission(serverId, me, perm::ManageServer)))
            return missingPermission(perm::ManageServer);
        s.invites.remove(code);
        if (!serverId.isEmpty())
            s.addAudit(serverId, me, QJsonObject{{u"type"_s, u"InviteDelete"_s}}, code);
        return FakeResponse::empty(204);
    }));

    server.route("POST", u"/api/invites/:code"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        QJsonObject inv = s.invites.value(r.param(u"code"_s));
        if (inv.isEmpty()) {
            // A discoverable space is joined by its id as well.
            const QString id = r.param(u"code"_s);
            // An unknown id gives an empty object, whose "discoverable" reads as false, so a wrong
            // code and a space that is not discoverable both end as 404.
            if (!s.servers.value(id).value(u"discoverable"_s).toBool())
                return notFound();
            // A stand-alone invite that is not stored, with just the two fields the rest of the
            // handler reads. Joining by id thus passes the same ban and membership checks as
            // joining by code.
            inv = QJsonObject{{u"type"_s, u"Server"_s}, {u"server"_s, id}};
        }
        if (inv.value(u"type"_s).toString() == u"Group"_s) {
            const QString channelId = inv.value(u"channel"_s).toString();
            QJsonObject ch = s.channels.value(channelId);
            QJsonArray rec = ch.value(u"recipients"_s).toArray();
            // Without this test a second use of the invite would list the same user twice.
            if (rec.contains(me))
                return invalid(u"AlreadyInGroup"_s, 409);
            rec.append(me);
            ch.insert(u"recipients"_s, rec);
            s.channels.insert(channelId, ch);
            QJsonArray users;
            // Built from the list after the append, so the joining user is among the users
            // returned.
            for (const auto &u : rec)
                users.append(s.userFor(me, u.toString()));
            return FakeResponse::json(QJsonObject{{u"type"_s, u"Group"_s}, {u"channel"_s, ch}, {u"users"_s, users}});
        }
        const QString serverId = inv.value(u"server"_s).toString();
        // Checked before membership, so a banned user is told of the ban. A ban alone blocks
        // joining, by code and by id alike.
        if (s.bans.value(serverId).contains(me))
            return invalid(u"Banned"_s, 403);
        if (s.isMember(serverId, me))
            return invalid(u"AlreadyInServer"_s, 409);
        s.addMember(serverId, me);
        const QJsonObject sv = s.servers.value(serverId);
        QJsonArray channels;
        // The space lists its channels by id. An id with no stored channel is skipped, so the
        // client gets no empty objects.
        for (const auto &c : sv.value(u"channels"_s).toArray())
            if (s.channels.contains(c.toString()))
                channels.append(s.channels.value(c.toString()));
        QJsonObject join = serverEvent(u"ServerMemberJoin"_s, serverId);
        join.insert(u"user"_s, me);
        join.insert(u"member"_s, s.member(serverId, me));
        // Here the audience is taken after the change, the reverse of the removal routes, so it
        // reflects the space with its new member. The joining user is then sent the space itself,
        // which the others already have.
        s.publish(join, s.serverAudience(serverId));
        s.publish(serverCreate(serverId, sv, channels),
                  {me});
        return FakeResponse::json(QJsonObject{{u"type"_s, u"Server"_s}, {u"channels"_s, channels}, {u"server"_s, sv}});
    }));
}

// Listing, reading, kicking and editing members. The listing and the read need membership alone,
// kicking needs one fixed bit, and editing picks its bits field by field from the body.
void installMembers(FakeServer &server)
{
    server.route("GET", u"/api/servers/:id/members"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        // Only the exact text "true" turns the filter on; a missing parameter or "1" lists
        // everybody.
        const bool onlineOnly = r.queryValue(u"exclude_offline"_s) == u"true"_s;
        QJsonArray members, users;
        for (const auto &uid : s.memberIds(id)) {
            const QJsonObject user = s.userFor(me, uid);
            if (onlineOnly && !user.value(u"online"_s).toBool())
                continue;
            // Both arrays grow in the same step, so members[i] and users[i] describe the same
            // person. Skipping an offline user has to happen before either append to keep that so.
            members.append(s.member(id, uid));
            users.append(user);
        }
        return FakeResponse::json(QJsonObject{{u"members"_s, members}, {u"users"_s, users}});
    }));

    server.route("GET", u"/api/servers/:id/members/:uid"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        // "@me" stands for the caller, so the real id must be settled before the member is looked
        // up.
        const QString uid = r.param(u"uid"_s) == u"@me"_s ? me : r.param(u"uid"_s);
        if (!s.isMember(id, uid))
            return notFound();
        return FakeResponse::json(s.member(id, uid));
    }));

    server.route("DELETE", u"/api/servers/:id/members/:uid"_s,
                 inSpace(server, perm::KickMembers,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
                     const QString uid = r.param(u"uid"_s);
                     if (!s.isMember(id, uid))
                         return notFound();
                     if (uid == me)
                         return invalid(u"CannotRemoveYourself"_s);
                     // The bit to kick is not enough against the owner, who would otherwise be out
                     // of a space that still names them as owner.
                     if (s.servers.value(id).value(u"owner"_s).toString() == uid)
                         return invalid(u"InvalidOperation"_s, 403);
                     // Read before removeMember, so that the kicked user is still in the list and
                     // hears of it.
                     const QStringList audience = s.serverAudience(id);
                     s.removeMember(id, uid);
                     s.addAudit(id, me, QJsonObject{{u"type"_s, u"MemberKick"_s}, {u"user"_s, uid}}, uid);
                     s.publish(memberLeave(id, uid, u"Kick"_s), audience);
                     return FakeResponse::empty(204);
                 }));

    server.route("PATCH", u"/api/servers/:id/members/:uid"_s,
                 inSpace(server, [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
                     const QString uid = r.param(u"uid"_s) == u"@me"_s ? me : r.param(u"uid"_s);
                     if (!s.isMember(id, uid))
                         return notFound();
                     QJsonObject body;
                     if (!readObject(r, body))
                         return invalid();
                     const bool targetIsOwner = s.servers.value(id).value(u"owner"_s).toString() == uid;
                     // Gives the finished 403 reply when the caller lacks the bit, and nothing
                     // when the caller holds it. It looks at the caller's rights in the space, not
                     // at those of the member being edited.
                     auto need = [&](int bit) -> std::optional<FakeResponse> {
                         if (!s.hasServerPermission(id, me, bit))
                             return missingPermission(bit);
                         return std::nullopt;
                     };
                     QJsonObject m = s.member(id, uid);
                     QJsonObject data;
                     if (body.contains(u"nickname"_s)) {
                         // Changing one's own nickname and changing someone else's are separate
                         // permissions, chosen by comparing the target with the caller.
                         if (auto bad = need(uid == me ? perm::ChangeNickname : perm::ManageNicknames))
                             return *bad;
                         const QJsonValue n = body.value(u"nickname"_s);
                         // Text of up to 32 units, and unlike validName this also lets an empty or
                         // blank one through.
                         if (!n.isString() || n.toString().size() > 32)
                             return invalid();
                         data.insert(u"nickname"_s, n);
                     }
                     if (body.contains(u"roles"_s)) {
                         if (auto bad = need(perm::AssignRoles))
                             return *bad;
                         const QJsonObject roles = s.servers.value(id).value(u"roles"_s).toObject();
                         if (!body.value(u"roles"_s).isArray())
                             return invalid();
                         // The list replaces the member's roles as a whole, so each entry must be
                         // a role of this space. One unknown id rejects the request before
                         // anything is stored.
                         for (const auto &role : body.value(u"roles"_s).toArray())
                             if (!roles.contains(role.toString()))
                                 return notFound();
                         data.insert(u"roles"_s, body.value(u"roles"_s));
                     }
                     if (body.contains(u"timeout"_s)) {
                         if (auto bad = need(perm::TimeoutMembers))
                             return *bad;
                         if (targetIsOwner)
                             return invalid(u"InvalidOperation"_s, 403);
                         const QDateTime until =
                             QDateTime::fromString(body.value(u"timeout"_s).toString(), Qt::ISODateWithMs);
                         // A value that is missing, null or not an ISO date and time parses to an
                         // invalid QDateTime and is refused. A timeout is lifted through "remove",
                         // not with a null.
                         if (!until.isValid())
                             return invalid();
                         // Stored in UTC so that all timeouts have one form: 02:00 at offset
                         // +02:00 becomes 00:00 with a "Z".
                         data.insert(u"timeout"_s, until.toUTC().toString(Qt::ISODateWithMs));
                     }
                     // The two voice switches follow the same steps, so a key and its permission
                     // bit are paired here. Another switch of this kind needs just one more pair.
                     for (const auto &[key, bit] :
                          {std::pair{u"can_publish"_s, kMuteMembers}, std::pair{u"can_receive"_s, kDeafenMembers}}) {
                         if (!body.contains(key))
                             continue;
                         if (auto bad = need(bit))
                             return *bad;
                         if (!body.value(key).isBool())
                             return invalid();
                         data.insert(key, body.value(key));
                     }
                     QJsonArray clear;
                     for (const auto &f : body.value(u"remove"_s).toArray()) {
                         const QString field = f.toString();
                         if (field == u"Nickname"_s)
                             m.remove(u"nickname"_s);
                         else if (field == u"Avatar"_s)
                             m.remove(u"avatar"_s);
                         else if (field == u"Roles"_s)
                             m.insert(u"roles"_s, QJsonArray{});
                         else if (field == u"Timeout"_s) {
                             // Lifting a timeout takes the same bit as setting one.
                             if (auto bad = need(perm::TimeoutMembers))
                                 return *bad;
                             m.remove(u"timeout"_s);
                         } else if (field == u"CanPublish"_s)
                             m.insert(u"can_publish"_s, true);
                         else if (field == u"CanReceive"_s)
                             m.insert(u"can_receive"_s, true);
                         else
                             return invalid();
                         clear.append(field);
                     }
                     // Values that were set are written after the removals and win over them. Up
                     // to this point `m` is a local copy, so the error returns above leave the
                     // stored member as it was.
                     for (auto it = data.begin(); it != data.end(); ++it)
                         m.insert(it.key(), it.value());
                     s.setMember(id, uid, m);
                     s.addAudit(id, me, QJsonObject{{u"type"_s, u"MemberEdit"_s}, {u"user"_s, uid}}, uid);
                     s.publish(QJsonObject{{u"type"_s, u"ServerMemberUpdate"_s},
                                           {u"id"_s, QJsonObject{{u"server"_s, id}, {u"user"_s, uid}}},
                                           {u"data"_s, data},
                                           {u"clear"_s, clear}},
                               s.serverAudience(id));
                     return FakeResponse::json(m);
                 }));
}

// Bans are kept per space in s.bans, keyed by user id. They are separate from membership: a ban
// can exist for someone who was never a member, and it is what the join route looks at.
void installBans(FakeServer &server)
{
    server.route("PUT", u"/api/servers/:id/bans/:uid"_s,
                 inSpace(server, perm::BanMembers,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QString uid = r.param(u"uid"_s);
        // The user has to exist but need not be in the space, so someone can be banned before they
        // ever join.
        if (!s.users.contains(uid))
            return notFound();
        if (uid == me)
            return invalid(u"CannotRemoveYourself"_s);
        if (s.servers.value(id).value(u"owner"_s).toString() == uid)
            return invalid(u"InvalidOperation"_s, 403);
        const QJsonObject body = bodyObject(r);
        QJsonObject ban{{u"_id"_s, QJsonObject{{u"server"_s, id}, {u"user"_s, uid}}}};
        if (body.value(u"reason"_s).isString())
            ban.insert(u"reason"_s, body.value(u"reason"_s));
        const QStringList audience = s.serverAudience(id);
        // operator[] creates the space's table on its first ban. Banning the same user again
        // replaces the entry, along with its reason.
        s.bans[id].insert(uid, ban);
        // The leave event is sent only if somebody really leaves. Banning an outsider records the
        // ban without telling the members.
        if (s.isMember(id, uid)) {
            s.removeMember(id, uid);
            s.publish(memberLeave(id, uid, u"Ban"_s), audience);
        }
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"BanCreate"_s}, {u"user"_s, uid}}, uid,
                   body.value(u"reason"_s).toString());
        return FakeResponse::json(ban);
    }));

    server.route("DELETE", u"/api/servers/:id/bans/:uid"_s,
                 inSpace(server, perm::BanMembers,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QString uid = r.param(u"uid"_s);
        // remove reports whether there was an entry, so the lookup and the deletion are one step.
        // Lifting a ban does not make the user a member again.
        if (!s.bans[id].remove(uid))
            return notFound();
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"BanDelete"_s}, {u"user"_s, uid}}, uid);
        return FakeResponse::empty(204);
    }));

    server.route("GET", u"/api/servers/:id/bans"_s,
                 inSpace(server, perm::BanMembers,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        QJsonArray bans, users;
        for (const auto &b : s.bans.value(id).values()) {
            bans.append(b);
            const QString uid = b.value(u"_id"_s).toObject().value(u"user"_s).toString();
            // A ban whose user is not in the store is still listed, but without a user entry. The
            // two arrays can therefore differ in length and must be matched by id, not by
            // position.
            if (s.users.contains(uid))
                users.append(publicUser(s.users.value(uid)));
        }
        return FakeResponse::json(QJsonObject{{u"users"_s, users}, {u"bans"_s, bans}});
    }));
}

// Roles are stored inside their space's object under "roles", keyed by role id. Members and
// channels refer to them by that id, which is why deleting a role has to touch all three places.
void installRoles(FakeServer &server)
{
    server.route("POST", u"/api/servers/:id/roles"_s,
                 inSpace(server, perm::ManageRole,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QJsonObject body = bodyObject(r);
        if (!validName(body.value(u"name"_s)))
            return invalid();
        // Counted before the new role is added, so it serves as the next free rank when none is
        // given: with two roles present, the third gets rank 2.
        const int roleCount = int(s.servers.value(id).value(u"roles"_s).toObject().size());
        const QJsonValue rankValue = body.value(u"rank"_s);
        // A missing or null rank is fine and takes the default; text or another type is an error.
        if (!rankValue.isUndefined() && !rankValue.isNull() && !rankValue.isDouble())
            return invalid();
        // A missing key means no permissions at all, 0. A key that is present must be readable, so
        // null or bad text is refused and not taken as 0.
        std::optional<double> permissions = body.contains(u"permissions"_s)
                                                ? readPermissions(body.value(u"permissions"_s))
                                                : std::optional<double>(0);
        if (!permissions)
            return invalid();
        const QString roleId = s.addRole(id, body.value(u"name"_s).toString(), qint64(*permissions),
                                         rankValue.isDouble() ? rankValue.toInt() : roleCount);
        // Read back from the store, so the event and the reply show the role as addRole wrote it.
        const QJsonObject role = s.servers.value(id).value(u"roles"_s).toObject().value(roleId).toObject();
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"RoleCreate"_s}, {u"name"_s, body.value(u"name"_s)}}, roleId);
        // A new role is announced with the same event as an edited one. Here `data` holds the
        // complete role, while an edit sends just the fields that were set.
        s.publish(QJsonObject{{u"type"_s, u"ServerRoleUpdate"_s}, {u"id"_s, id}, {u"role_id"_s, roleId},
                              {u"data"_s, role}, {u"clear"_s, QJsonArray{}}},
                  s.serverAudience(id));
        return FakeResponse::json(QJsonObject{{u"id"_s, roleId}, {u"role"_s, role}});
    }));

    server.route("PATCH", u"/api/servers/:id/roles/:rid"_s,
                 inSpace(server, perm::ManageRole,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QString roleId = r.param(u"rid"_s);
        QJsonObject sv = s.servers.value(id);
        QJsonObject roles = sv.value(u"roles"_s).toObject();
        if (!roles.contains(roleId))
            return notFound();
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        QJsonObject role = roles.value(roleId).toObject();
        QJsonObject data;
        if (body.contains(u"name"_s)) {
            if (!validName(body.value(u"name"_s)))
                return invalid();
            data.insert(u"name"_s, body.value(u"name"_s));
        }
        if (body.contains(u"colour"_s)) {
            const QJsonValue c = body.value(u"colour"_s);
            if (!c.isString() && !c.isNull())
                return invalid();
            if (c.isNull())
                role.remove(u"colour"_s);
            else
                data.insert(u"colour"_s, c);
        }
        if (body.contains(u"hoist"_s))
            data.insert(u"hoist"_s, body.value(u"hoist"_s).toBool());
        if (body.contains(u"rank"_s)) {
            if (!body.value(u"rank"_s).isDouble())
                return invalid();
            data.insert(u"rank"_s, body.value(u"rank"_s).toInt());
        }
        if (body.contains(u"permissions"_s)) {
            // ManageRole, which the guard has checked, covers the name, colour and order. Changing
            // what an existing role allows needs this second bit.
            if (!s.hasServerPermission(id, me, perm::ManagePermissions))
                return missingPermission(perm::ManagePermissions);
            const auto p = readPermissions(body.value(u"permissions"_s));
            if (!p)
                return invalid();
            data.insert(u"permissions"_s, *p);
        }
        // The role sits three levels deep and each level is a copy: the role goes back into
        // `roles`, `roles` into the space, and the space into s.servers. Leaving out one of these
        // steps would lose the edit without an error.
        for (auto it = data.begin(); it != data.end(); ++it)
            role.insert(it.key(), it.value());
        roles.insert(roleId, role);
        sv.insert(u"roles"_s, roles);
        s.servers.insert(id, sv);
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"RoleEdit"_s}, {u"name"_s, role.value(u"name"_s)}}, roleId);
        s.publish(QJsonObject{{u"type"_s, u"ServerRoleUpdate"_s}, {u"id"_s, id}, {u"role_id"_s, roleId},
                              {u"data"_s, data}, {u"clear"_s, QJsonArray{}}},
                  s.serverAudience(id));
        return FakeResponse::json(role);
    }));

    server.route("DELETE", u"/api/servers/:id/roles/:rid"_s,
                 inSpace(server, perm::ManageRole,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        const QString roleId = r.param(u"rid"_s);
        QJsonObject sv = s.servers.value(id);
        QJsonObject roles = sv.value(u"roles"_s).toObject();
        if (!roles.contains(roleId))
            return notFound();
        // Taken before the role is removed, because the audit entry below still needs the name.
        const QString name = roles.value(roleId).toObject().value(u"name"_s).toString();
        roles.remove(roleId);
        sv.insert(u"roles"_s, roles);
        s.servers.insert(id, sv);
        // Members hold roles by id, so the id is taken out of each member's list; otherwise they
        // would go on holding a role that does not exist.
        for (const auto &uid : s.memberIds(id)) {
            QJsonObject m = s.member(id, uid);
            QJsonArray held = m.value(u"roles"_s).toArray();
            // Backwards, so that removeAt does not move an entry that has yet to be looked at.
            for (int i = int(held.size()) - 1; i >= 0; --i)
                if (held[i].toString() == roleId)
                    held.removeAt(i);
            m.insert(u"roles"_s, held);
            s.setMember(id, uid, m);
        }
        for (const auto &c : sv.value(u"channels"_s).toArray()) {
            QJsonObject ch = s.channels.value(c.toString());
            QJsonObject overrides = ch.value(u"role_permissions"_s).toObject();
            // Skips ids that have no stored channel, which must not be written back as empty
            // objects, and channels without an override for this role.
            if (ch.isEmpty() || !overrides.contains(roleId))
                continue;
            overrides.remove(roleId);
            // Drops the map once it is empty, as the channel edit does, so "no overrides" has a
            // single stored form.
            if (overrides.isEmpty())
                ch.remove(u"role_permissions"_s);
            else
                ch.insert(u"role_permissions"_s, overrides);
            s.channels.insert(c.toString(), ch);
        }
        s.addAudit(id, me, QJsonObject{{u"type"_s, u"RoleDelete"_s}, {u"name"_s, name}}, roleId);
        s.publish(QJsonObject{{u"type"_s, u"ServerRoleDelete"_s}, {u"id"_s, id}, {u"role_id"_s, roleId}},
                  s.serverAudience(id));
        return FakeResponse::empty(204);
    }));
}

// Reading the log one page at a time. A client asks for the next page by sending the last id it
// received as "before".
void installAuditLog(FakeServer &server)
{
    server.route("GET", u"/api/servers/:id/audit_logs"_s,
                 inSpace(server, perm::ViewAuditLog,
                         [](FakeRequest &r, FakeState &s, const QString &id, const QString &me) {
        bool ok = true;
        // Without the parameter ok stays true and the limit is 50. Text that is not a number
        // clears ok, and numbers outside 1 to 100 are refused rather than cut to fit.
        const int limit = r.hasQuery(u"limit"_s) ? r.queryValue(u"limit"_s).toInt(&ok) : 50;
        if (!ok || limit < 1 || limit > 100)
            return invalid();
        const QString before = r.queryValue(u"before"_s);
        const QString user = r.queryValue(u"user"_s);
        const QStringList types = r.queryValues(u"type"_s);
        const QList<QJsonObject> all = s.auditLogs.value(id);
        QJsonArray entries, users, members;
        QStringList seen;
        // Walks from the end of the list and stops once the page is full. The limit counts entries
        // that passed the filters, so a filtered page can reach far back into the log.
        for (int i = int(all.size()) - 1; i >= 0 && entries.size() < limit; --i) {
            const QJsonObject e = all[i];
            // Ids are compared as text and the bound itself is left out: with ids A, B, C,
            // before=C and limit=1 the page is B. This relies on later entries having ids that
            // sort higher.
            if (!before.isEmpty() && e.value(u"_id"_s).toString() >= before)
                continue;
            if (!user.isEmpty() && e.value(u"user"_s).toString() != user)
                continue;
            // "type" may be given more than once, and an entry passes if it matches one of them.
            // With no type given, all pass.
            if (!types.isEmpty() && !types.contains(e.value(u"action"_s).toObject().value(u"type"_s).toString()))
                continue;
            entries.append(e);
            const QString actor = e.value(u"user"_s).toString();
            // Each actor is added once, however many entries they have on the page. Someone who
            // has left the space still appears among the users, but not among the members.
            if (!seen.contains(actor) && s.users.contains(actor)) {
                seen << actor;
                users.append(s.userFor(me, actor));
                if (s.isMember(id, actor))
                    members.append(s.member(id, actor));
            }
        }
        return FakeResponse::json(QJsonObject{{u"audit_logs"_s, entries}, {u"users"_s, users}, {u"members"_s, members}});
    }));
}

} // namespace

// Registers the routes one group at a time; the handlers run later, when a request comes in. A
// request passes the session check and a guard, is validated against copies of the stored objects,
// and is then written back, logged and published through FakeState. Reading a single invite is the
// exception, as it needs no session. The groups share the one FakeState, so a ban made in one
// decides a join in another.
void installServerRoutes(FakeServer &server)
{
    installSpaces(server);
    installChannels(server);
    installInvites(server);
    installMembers(server);
    installBans(server);
    installRoles(server);
    installAuditLog(server);
}

} // namespace fake::rest
