// The chat server's REST routes for sessions, users, messages and calls.
#include "fake_modules.h"
#include "routes_rest.h"
#include "ws_control.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace fake {

namespace rest {
namespace {

// A channel counts as voice by its type or by carrying a "voice" member that is not null, so a
// channel of another type can be joined too.
bool isVoice(const QJsonObject &ch)
{
    return ch.value(u"channel_type"_s).toString() == u"VoiceChannel"_s ||
           (ch.contains(u"voice"_s) && !ch.value(u"voice"_s).isNull());
}

// Reads "limit": 1 to 100, the default when absent; -1 when it is not a number in range.
int readLimit(const QJsonValue &v, int fallback)
{
    if (v.isUndefined() || v.isNull())
        return fallback;
    // Numbers come from JSON bodies, strings from query values. A fraction such as 2.5 becomes -1
    // through toInt's default, and "abc" fails the ok test; 0 and 101 are turned down by the range
    // at the end.
    int n = 0;
    if (v.isDouble())
        n = v.toInt(-1);
    else if (v.isString()) {
        bool ok = false;
        n = v.toString().toInt(&ok);
        if (!ok)
            return -1;
    } else
        return -1;
    return n >= 1 && n <= 100 ? n : -1;
}

// Wraps a page of messages with its authors, each listed once however many messages they wrote,
// and seen from the viewer's side. Authors who are not among the known users are left out.
// "members" appears only for a channel of a server, and skips authors who are not members of it.
QJsonValue usersAndMembers(FakeState &s, const QString &viewer, const QString &channelId, const QJsonArray &messages)
{
    QJsonArray users, members;
    QStringList seen;
    const QString serverId = s.channels.value(channelId).value(u"server"_s).toString();
    for (const auto &m : messages) {
        const QString author = m.toObject().value(u"author"_s).toString();
        if (seen.contains(author) || !s.users.contains(author))
            continue;
        seen << author;
        users.append(s.userFor(viewer, author));
        if (!serverId.isEmpty() && s.isMember(serverId, author))
            members.append(s.member(serverId, author));
    }
    QJsonObject out{{u"messages"_s, messages}, {u"users"_s, users}};
    if (!serverId.isEmpty())
        out.insert(u"members"_s, members);
    return out;
}

// A page of messages: newest first unless sort is "Oldest"; "before" and "after" exclusive.
QJsonArray page(const QList<QJsonObject> &all, const QString &before, const QString &after, const QString &sort,
                int limit)
{
    // Expects `all` oldest first and compares ids as text, so ids must sort in the order of
    // sending. The filter runs before the limit. With ids 1 to 5, after = 1 and limit 2, "Oldest"
    // gives 2, 3 and any other sort gives 5, 4.
    QList<QJsonObject> kept;
    for (const auto &m : all) {
        const QString id = m.value(u"_id"_s).toString();
        if (!before.isEmpty() && id >= before)
            continue;
        if (!after.isEmpty() && id <= after)
            continue;
        kept.append(m);
    }
    QJsonArray out;
    if (sort == u"Oldest"_s) {
        for (int i = 0; i < kept.size() && out.size() < limit; ++i)
            out.append(kept[i]);
    } else {
        for (int i = int(kept.size()) - 1; i >= 0 && out.size() < limit; --i)
            out.append(kept[i]);
    }
    return out;
}

// Collects the users mentioned as <@id>, in order of first appearance and each once. The pattern
// wants 26 characters of the ULID alphabet, which has no I, L, O or U; an id of no known user is
// dropped.
QStringList mentionsIn(FakeState &s, const QString &content)
{
    static const QRegularExpression mention(u"<@([0-9A-HJKMNP-TV-Z]{26})>"_s);
    QStringList out;
    for (auto it = mention.globalMatch(content); it.hasNext();) {
        const QString uid = it.next().captured(1);
        if (s.users.contains(uid) && !out.contains(uid))
            out << uid;
    }
    return out;
}

// Guards for a channel the user acts in: exists and is visible, plus the bit asked for.
std::optional<FakeResponse> channelGuard(FakeState &s, const QString &channelId, const QString &userId, int bit = -1)
{
    // The order decides the answer: an unknown channel is 404, a hidden one reports ViewChannel,
    // and only then is the requested bit tested. A bit of -1 asks for nothing more than sight of
    // the channel, and an empty result means the request may go on.
    if (!s.channels.contains(channelId))
        return notFound();
    if (!s.canSee(userId, channelId))
        return missingPermission(perm::ViewChannel);
    if (bit >= 0 && !s.hasChannelPermission(channelId, userId, bit))
        return missingPermission(bit);
    return std::nullopt;
}

// For a channel the user can see, holding `bit` when one is asked for.
FakeServer::Handler inChannel(FakeServer &server, int bit, IdHandler fn)
{
    // The guard runs on each request, after authed has supplied the user, so a permission changed
    // between two requests counts at once. Handlers wrapped here need not test the channel or the
    // bit again. The server is held by reference and must outlive the handler.
    return authed(server, [&server, bit, fn = std::move(fn)](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString channelId = r.param(u"id"_s);
        if (auto bad = channelGuard(s, channelId, me, bit))
            return *bad;
        return fn(r, s, channelId, me);
    });
}
FakeServer::Handler inChannel(FakeServer &server, IdHandler fn)
{
    return inChannel(server, -1, std::move(fn));
}

// For another user, named by "id"; an unknown one is not found.
FakeServer::Handler toUser(FakeServer &server, IdHandler fn)
{
    // The callback gets the other user first and the caller last. Swapping them still compiles, as
    // both are strings, but would change the wrong side of a relation. "@me" is not translated
    // here, unlike in the routes for reading a user and opening a conversation.
    return authed(server, [&server, fn = std::move(fn)](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString other = r.param(u"id"_s);
        if (!s.users.contains(other))
            return notFound();
        return fn(r, s, other, me);
    });
}

// A channel without a server, such as a direct message, has no audit log, so nothing is recorded
// for it.
void auditIfServer(FakeState &s, const QString &channelId, const QString &userId, const QString &type,
                   const QString &target)
{
    const QString serverId = s.channels.value(channelId).value(u"server"_s).toString();
    if (!serverId.isEmpty())
        s.addAudit(serverId, userId, QJsonObject{{u"type"_s, type}, {u"channel"_s, channelId}}, target);
}

void installSessions(FakeServer &server)
{
    server.route("POST", u"/api/auth/session/login"_s, [&server](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const QString login = body.value(u"email"_s).toString();
        const QString password = body.value(u"password"_s).toString();
        if (login.isEmpty() || password.isEmpty())
            return invalid();
        // An unknown login and a wrong password get the same answer, so the client cannot tell
        // them apart.
        FakeAccount *account = s.accountByLogin(login);
        if (!account || account->password != password)
            return FakeResponse::error(401, u"InvalidCredentials"_s);
        // The default applies when the name is missing or is not a string.
        const QString name = body.value(u"friendly_name"_s).toString(u"Unknown"_s);
        const QString token = s.addSession(account->userId, name);
        // The session was added on the line before, so the lookup by its token is used without a
        // test.
        QJsonObject out = s.sessionByToken(token)->toJson();
        out.insert(u"result"_s, u"Success"_s);
        return FakeResponse::json(out);
    });
    // The session named by the header ends; its token no longer works.
    auto endSession = [&server](FakeRequest &r, const QString &userId) {
        auto &s = state(server);
        const QString token = QString::fromUtf8(r.header("X-Session-Token"));
        // Compared by token and not by user, so the user's other sessions stay signed in.
        s.sessions.erase(std::remove_if(s.sessions.begin(), s.sessions.end(),
                                        [&](const FakeSession &x) { return x.token == token; }),
                         s.sessions.end());
        Q_UNUSED(userId);
        return FakeResponse::empty(204);
    };
    server.route("DELETE", u"/api/auth/session"_s, authed(server, endSession));
    server.route("POST", u"/api/auth/session/logout"_s, authed(server, endSession));
}

void installUsers(FakeServer &server)
{
    server.route("GET", u"/api/users/:id"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        // "@me" becomes the caller's own id before the lookup, so both spellings take the same
        // path from here on.
        const QString id = r.param(u"id"_s) == u"@me"_s ? me : r.param(u"id"_s);
        if (!s.users.contains(id))
            return notFound();
        return FakeResponse::json(s.userFor(me, id));
    }));

    server.route("PATCH", u"/api/users/@me"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        // All edits go to this copy, which is written back only after every field has passed. A
        // request refused halfway, say for a bad avatar after a good status, leaves the stored
        // user as it was.
        QJsonObject user = s.users.value(me);
        // The event carries the changed fields as stored, and the removed ones by name.
        QJsonObject changed;
        QJsonArray cleared;
        if (body.value(u"status"_s).isObject()) {
            QJsonObject status = user.value(u"status"_s).toObject();
            const QJsonObject given = body.value(u"status"_s).toObject();
            // A null member leaves that part unchanged, as the server does.
            for (const QString &key : {u"text"_s, u"presence"_s}) {
                // With text "hi" and a null presence, the text is replaced and the stored presence
                // kept. A member of any other type, such as a number, refuses the whole request.
                const QJsonValue x = given.value(key);
                if (x.isString())
                    status.insert(key, x);
                else if (!x.isUndefined() && !x.isNull())
                    return invalid();
            }
            // Tested on the merged status, so a presence that was stored earlier is checked as
            // well; having none is accepted.
            const QString presence = status.value(u"presence"_s).toString();
            if (!presence.isEmpty() &&
                !QStringList{u"Online"_s, u"Idle"_s, u"Focus"_s, u"Busy"_s, u"Invisible"_s}.contains(presence))
                return invalid();
            user.insert(u"status"_s, status);
            changed.insert(u"status"_s, status);
        }
        if (body.contains(u"avatar"_s)) {
            // The client sends the id of a file uploaded under "avatars", and the user keeps the
            // description of that file instead of the id. A value that is not a string reads as an
            // empty id; taking the picture away goes through "remove".
            const QString fileId = body.value(u"avatar"_s).toString();
            const auto file = s.files.constFind(fileId);
            if (file == s.files.constEnd() || file->tag != u"avatars"_s)
                return invalid(u"NotFound"_s, 404);
            user.insert(u"avatar"_s, file->toJson());
            changed.insert(u"avatar"_s, file->toJson());
        }
        for (const auto &field : body.value(u"remove"_s).toArray()) {
            if (field.toString() == u"Avatar"_s)
                user.remove(u"avatar"_s);
            else if (field.toString() == u"StatusText"_s) {
                QJsonObject status = user.value(u"status"_s).toObject();
                status.remove(u"text"_s);
                user.insert(u"status"_s, status);
            } else {
                // Names other than the two above are skipped without an error and do not reach the
                // event's "clear" list.
                continue;
            }
            cleared.append(field);
        }
        s.users.insert(me, user);
        // The change goes to the user and to everyone the user has a relation entry with, whatever
        // kind of relation it is.
        QStringList audience{me};
        for (const auto &p : s.relations.value(me))
            audience << p.first;
        s.publish(QJsonObject{{u"type"_s, u"UserUpdate"_s}, {u"id"_s, me}, {u"data"_s, changed}, {u"clear"_s, cleared}},
                  audience);
        // Only a presence given in this request counts as a choice; changing just the text does
        // not get here. It comes after the user is stored and the update is published.
        if (body.value(u"status"_s).toObject().value(u"presence"_s).isString())
            wsControl(server).presenceChosen(me);
        return FakeResponse::json(s.userFor(me, me));
    }));

    server.route("GET", u"/api/users/:id/dm"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString other = r.param(u"id"_s) == u"@me"_s ? me : r.param(u"id"_s);
        if (!s.users.contains(other))
            return notFound();
        // A conversation with oneself is the channel of saved messages.
        if (other == me)
            return FakeResponse::json(s.channels.value(s.savedMessages(me)));
        // A block from either side is refused before addDm runs, so no conversation is created for
        // the pair.
        const QString rel = s.relation(me, other);
        if (rel == u"Blocked"_s || rel == u"BlockedOther"_s)
            return FakeResponse::error(403, u"Blocked"_s);
        // addDm gives back an id whether the conversation is new or was there before. The number
        // of channels tells which: going from 5 to 6 means a new one to announce, while an
        // unchanged 5 means both members already know it.
        const qsizetype before = s.channels.size();
        const QString id = s.addDm(me, other);
        if (s.channels.size() != before) {
            // A new conversation reaches both of its members, as the server announces it.
            QJsonObject event = s.channels.value(id);
            event.insert(u"type"_s, u"ChannelCreate"_s);
            s.publish(event, {me, other});
        }
        return FakeResponse::json(s.channelFor(me, id));
    }));

    // Each side gets an event with its own view of the other, since one relation reads differently
    // from the two ends. Callers set the relation first, so that both views show the new one. The
    // handlers below hold copies of this lambda, because the local one is gone when this function
    // returns.
    auto relationChange = [&server](const QString &me, const QString &other) {
        auto &s = state(server);
        s.publish(QJsonObject{{u"type"_s, u"UserRelationship"_s}, {u"id"_s, me}, {u"user"_s, s.userFor(me, other)}},
                  {me});
        s.publish(QJsonObject{{u"type"_s, u"UserRelationship"_s}, {u"id"_s, other}, {u"user"_s, s.userFor(other, me)}},
                  {other});
        return FakeResponse::json(s.userFor(me, other));
    };

    server.route("PUT", u"/api/users/:id/friend"_s,
                 toUser(server,
                        [relationChange](FakeRequest &r, FakeState &s, const QString &other, const QString &me) {
                     if (other == me)
                         return invalid(u"NoEffect"_s);
                     const QString rel = s.relation(me, other);
                     if (rel == u"Friend"_s)
                         return invalid(u"AlreadyFriends"_s, 409);
                     if (rel == u"Outgoing"_s)
                         return invalid(u"AlreadySentRequest"_s, 409);
                     if (rel == u"Blocked"_s)
                         return invalid(u"Blocked"_s, 403);
                     if (rel == u"BlockedOther"_s)
                         return invalid(u"BlockedByOther"_s, 403);
                     // Asking someone whose own request is waiting accepts it: if the caller's
                     // relation is Incoming, it becomes Friend. Otherwise it becomes Outgoing, and
                     // a second try ends at AlreadySentRequest above.
                     s.setRelation(me, other, rel == u"Incoming"_s ? u"Friend"_s : u"Outgoing"_s);
                     return relationChange(me, other);
                 }));
    server.route("DELETE", u"/api/users/:id/friend"_s,
                 toUser(server,
                        [relationChange](FakeRequest &r, FakeState &s, const QString &other, const QString &me) {
                     const QString rel = s.relation(me, other);
                     // One route ends a friendship, withdraws a request and declines one. Blocks
                     // are left out, so this cannot be used to lift them.
                     if (rel != u"Friend"_s && rel != u"Outgoing"_s && rel != u"Incoming"_s)
                         return invalid(u"NoEffect"_s);
                     s.setRelation(me, other, u"None"_s);
                     return relationChange(me, other);
                 }));
    server.route("PUT", u"/api/users/:id/block"_s,
                 toUser(server,
                        [relationChange](FakeRequest &r, FakeState &s, const QString &other, const QString &me) {
                     if (other == me)
                         return invalid(u"NoEffect"_s);
                     // Only the caller's own block makes this a repeat. Someone who is blocked by
                     // the other side may still block back.
                     if (s.relation(me, other) == u"Blocked"_s)
                         return invalid(u"NoEffect"_s);
                     s.setRelation(me, other, u"Blocked"_s);
                     return relationChange(me, other);
                 }));
    server.route("DELETE", u"/api/users/:id/block"_s,
                 toUser(server,
                        [relationChange](FakeRequest &r, FakeState &s, const QString &other, const QString &me) {
                     // Only a block the caller has set can be lifted; being blocked by the other
                     // user ends here.
                     if (s.relation(me, other) != u"Blocked"_s)
                         return invalid(u"NoEffect"_s);
                     // Still blocked from the other side: that side's block stays.
                     if (s.relation(other, me) == u"Blocked"_s)
                         s.setRelation(other, me, u"Blocked"_s);
                     else
                         s.setRelation(me, other, u"None"_s);
                     return relationChange(me, other);
                 }));
}

void installMessages(FakeServer &server)
{
    server.route("GET", u"/api/channels/:id/messages"_s,
                 inChannel(server, perm::ReadMessageHistory,
                           [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
        // A missing limit is handed on as null, for which readLimit takes 50. A limit that is
        // present but empty is a string that fails to parse, and the request is refused.
        const int limit = readLimit(r.hasQuery(u"limit"_s) ? QJsonValue(r.queryValue(u"limit"_s)) : QJsonValue(), 50);
        if (limit < 0)
            return invalid();
        const QString sort = r.queryValue(u"sort"_s);
        const QList<QJsonObject> all = s.channelMessages(channelId);
        QJsonArray out;
        if (r.hasQuery(u"nearby"_s)) {
            // Up to half the limit on each side of the message, newest first.
            const QString nearby = r.queryValue(u"nearby"_s);
            // A limit of 50 gives 25 on each side, and the message itself comes on top of them.
            // The max keeps one neighbour per side when the limit is 1.
            const int half = std::max(1, limit / 2);
            QJsonArray older = page(all, nearby, {}, u"Latest"_s, half);
            // Sorted "Oldest" to get the messages closest to the middle, not the latest of the
            // channel; the loop below turns them round. With ids 1 to 9, nearby 5 and limit 4,
            // newer is 6, 7 and older is 4, 3, which makes 7, 6, 5, 4, 3.
            QJsonArray newer = page(all, {}, nearby, u"Oldest"_s, half);
            for (int i = int(newer.size()) - 1; i >= 0; --i)
                out.append(newer[i]);
            // Looks only through this channel, so an id that is not in it still parts the list but
            // adds no message of its own.
            for (const auto &m : all)
                if (m.value(u"_id"_s).toString() == nearby)
                    out.append(m);
            for (const auto &m : older)
                out.append(m);
        } else {
            out = page(all, r.queryValue(u"before"_s), r.queryValue(u"after"_s), sort, limit);
        }
        if (r.queryValue(u"include_users"_s) == u"true"_s)
            return FakeResponse::json(usersAndMembers(s, me, channelId, out));
        return FakeResponse::json(out);
    }));

    server.route("GET", u"/api/channels/:id/messages/:mid"_s,
                 inChannel(server, perm::ReadMessageHistory,
                           [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
                     // An unknown id gives an empty object, whose channel is an empty string, so
                     // the one comparison covers both a message that does not exist and one from
                     // another channel. The routes below that take a message id rely on the same
                     // test.
                     const QJsonObject m = s.messages.value(r.param(u"mid"_s));
                     if (m.value(u"channel"_s).toString() != channelId)
                         return notFound();
                     return FakeResponse::json(m);
                 }));

    server.route("POST", u"/api/channels/:id/messages"_s,
                 inChannel(server, perm::SendMessage,
                           [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
        // Everything that can refuse the message is tested before addMessage, so a failed request
        // stores and publishes nothing.
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        const QString content = body.value(u"content"_s).toString();
        // The size counts UTF-16 units, so a character outside the basic plane, as many emoji are,
        // counts as 2 of the 2000.
        if (content.size() > 2000)
            return invalid(u"PayloadTooLarge"_s);
        const QString nonce = body.value(u"nonce"_s).toString();
        if (!nonce.isEmpty()) {
            // The nonce is stored with the message and looked for in all channels, so sending the
            // same request twice gives 409 instead of a second message.
            for (const auto &m : s.messages.values())
                if (m.value(u"nonce"_s).toString() == nonce)
                    return invalid(u"DuplicateNonce"_s, 409);
        }
        QJsonArray attachments;
        const QJsonArray given = body.value(u"attachments"_s).toArray();
        // The wrapper has already asked for SendMessage; the right to upload matters only when
        // files are attached.
        if (!given.isEmpty() && !s.hasChannelPermission(channelId, me, perm::UploadFiles))
            return missingPermission(perm::UploadFiles);
        for (const auto &a : given) {
            // Attachments arrive as file ids and are kept as file descriptions. One unknown id, or
            // a file uploaded under another tag, refuses the whole message.
            const auto file = s.files.constFind(a.toString());
            if (file == s.files.constEnd() || file->tag != u"attachments"_s)
                return invalid(u"UnknownAttachment"_s);
            attachments.append(file->toJson());
        }
        // This has to wait until the attachments are read, because a message with files may have
        // no text. Text of only spaces counts as empty.
        if (content.trimmed().isEmpty() && attachments.isEmpty())
            return invalid(u"EmptyMessage"_s);
        QStringList mentions = mentionsIn(s, content);
        QJsonArray replies;
        for (const auto &rv : body.value(u"replies"_s).toArray()) {
            const QJsonObject reply = rv.toObject();
            const QJsonObject target = s.messages.value(reply.value(u"id"_s).toString());
            // A reply must point to a message of the same channel. Only the target's id is kept,
            // and its author joins the mentions when the reply asks for that and the text has not
            // named them already.
            if (target.isEmpty() || target.value(u"channel"_s).toString() != channelId)
                return invalid(u"InvalidOperation"_s);
            replies.append(target.value(u"_id"_s));
            if (reply.value(u"mention"_s).toBool() && !mentions.contains(target.value(u"author"_s).toString()))
                mentions << target.value(u"author"_s).toString();
        }
        QJsonObject extra;
        if (!nonce.isEmpty())
            extra.insert(u"nonce"_s, nonce);
        if (!attachments.isEmpty())
            extra.insert(u"attachments"_s, attachments);
        if (!replies.isEmpty())
            extra.insert(u"replies"_s, replies);
        const QString id = s.addMessage(channelId, me, content, extra);
        QJsonObject message = s.messages.value(id);
        if (!mentions.isEmpty()) {
            // Mentions are added after addMessage and written back under the same id. This must
            // come before the event is built, or the event would go out without them.
            message.insert(u"mentions"_s, QJsonArray::fromStringList(mentions));
            s.messages.insert(id, message);
        }
        QJsonObject event = message;
        // The type goes into a copy, so neither the stored message nor the answer carries it.
        event.insert(u"type"_s, u"Message"_s);
        s.publish(event, s.audienceOf(channelId));
        return FakeResponse::json(message);
    }));

    server.route("PATCH", u"/api/channels/:id/messages/:mid"_s,
                 inChannel(server, [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
                     QJsonObject m = s.messages.value(r.param(u"mid"_s));
                     if (m.value(u"channel"_s).toString() != channelId)
                         return notFound();
                     // The wrapper asks for no bit on this route because being the author is what
                     // counts; ManageMessages does not let anyone edit another user's text.
                     if (m.value(u"author"_s).toString() != me)
                         return invalid(u"CannotEditMessage"_s, 403);
                     const QJsonValue content = bodyObject(r).value(u"content"_s);
                     if (!content.isString() || content.toString().size() > 2000)
                         return invalid();
                     m.insert(u"content"_s, content);
                     m.insert(u"edited"_s, FakeState::isoNow());
                     s.messages.insert(m.value(u"_id"_s).toString(), m);
                     // The event carries only the two changed fields, while the answer is the
                     // whole message.
                     s.publish(QJsonObject{{u"type"_s, u"MessageUpdate"_s},
                                           {u"id"_s, m.value(u"_id"_s)},
                                           {u"channel"_s, channelId},
                                           {u"data"_s, QJsonObject{{u"content"_s, content}, {u"edited"_s, m.value(u"edited"_s)}}}},
                               s.audienceOf(channelId));
                     return FakeResponse::json(m);
                 }));

    server.route("DELETE", u"/api/channels/:id/messages/:mid"_s,
                 inChannel(server, [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
                     const QString mid = r.param(u"mid"_s);
                     const QJsonObject m = s.messages.value(mid);
                     if (m.value(u"channel"_s).toString() != channelId)
                         return notFound();
                     // Authors may delete their own messages without a permission and without an
                     // audit entry. For someone else's message ManageMessages is needed, and a
                     // server channel records the author as the target.
                     if (m.value(u"author"_s).toString() != me) {
                         if (!s.hasChannelPermission(channelId, me, perm::ManageMessages))
                             return missingPermission(perm::ManageMessages);
                         auditIfServer(s, channelId, me, u"MessageDelete"_s, m.value(u"author"_s).toString());
                     }
                     const QStringList audience = s.audienceOf(channelId);
                     // A message is held in two places, the map by id and the channel's list of
                     // ids. Both must drop it, or the list would name a message that is gone.
                     s.messages.remove(mid);
                     s.channelMessageIds[channelId].removeOne(mid);
                     s.publish(QJsonObject{{u"type"_s, u"MessageDelete"_s}, {u"id"_s, mid}, {u"channel"_s, channelId}},
                               audience);
                     return FakeResponse::empty(204);
                 }));

    // Builds the handler for either direction. Adding needs the React permission; taking back
    // one's own reaction needs only sight of the channel, so it still works after the permission
    // is lost.
    auto react = [&server](bool add) {
        return inChannel(server, add ? perm::React : -1,
                         [add](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
            const QString mid = r.param(u"mid"_s);
            QJsonObject m = s.messages.value(mid);
            if (m.value(u"channel"_s).toString() != channelId)
                return notFound();
            const QString emoji = r.param(u"emoji"_s);
            if (emoji.isEmpty() || emoji.size() > 64)
                return invalid(u"InvalidEmoji"_s);
            QJsonObject reactions = m.value(u"reactions"_s).toObject();
            // Reactions map an emoji to the array of user ids that chose it. Adding twice keeps
            // one entry per user.
            QJsonArray who = reactions.value(emoji).toArray();
            if (add) {
                if (!who.contains(me))
                    who.append(me);
                reactions.insert(emoji, who);
            } else {
                // Runs backwards, so that removing an entry does not shift those still to be
                // visited.
                for (int i = int(who.size()) - 1; i >= 0; --i)
                    if (who[i].toString() == me)
                        who.removeAt(i);
                // Nothing empty is kept: when the last user takes an emoji back its key goes, and
                // when the last key goes the message loses its "reactions" member.
                if (who.isEmpty())
                    reactions.remove(emoji);
                else
                    reactions.insert(emoji, who);
            }
            if (reactions.isEmpty())
                m.remove(u"reactions"_s);
            else
                m.insert(u"reactions"_s, reactions);
            s.messages.insert(mid, m);
            s.publish(QJsonObject{{u"type"_s, add ? u"MessageReact"_s : u"MessageUnreact"_s},
                                  {u"id"_s, mid},
                                  {u"channel_id"_s, channelId},
                                  {u"user_id"_s, me},
                                  {u"emoji_id"_s, emoji}},
                      s.audienceOf(channelId));
            return FakeResponse::empty(204);
        });
    };
    server.route("PUT", u"/api/channels/:id/messages/:mid/reactions/:emoji"_s, react(true));
    server.route("DELETE", u"/api/channels/:id/messages/:mid/reactions/:emoji"_s, react(false));

    auto pin = [&server](bool on) {
        return inChannel(server, perm::ManageMessages,
                         [on](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
            const QString mid = r.param(u"mid"_s);
            QJsonObject m = s.messages.value(mid);
            if (m.value(u"channel"_s).toString() != channelId)
                return notFound();
            const bool pinned = m.value(u"pinned"_s).toBool();
            // A repeated pin or unpin is an error, unlike a repeated reaction, so no second audit
            // entry or event comes from it.
            if (pinned == on)
                return invalid(on ? u"AlreadyPinned"_s : u"NotPinned"_s);
            if (on)
                m.insert(u"pinned"_s, true);
            else
                m.remove(u"pinned"_s);
            s.messages.insert(mid, m);
            auditIfServer(s, channelId, me, on ? u"MessagePin"_s : u"MessageUnpin"_s, mid);
            s.publish(QJsonObject{{u"type"_s, u"MessageUpdate"_s},
                                  {u"id"_s, mid},
                                  {u"channel"_s, channelId},
                                  {u"data"_s, QJsonObject{{u"pinned"_s, on}}}},
                      s.audienceOf(channelId));
            return FakeResponse::empty(204);
        });
    };
    server.route("POST", u"/api/channels/:id/messages/:mid/pin"_s, pin(true));
    server.route("DELETE", u"/api/channels/:id/messages/:mid/pin"_s, pin(false));

    server.route("POST", u"/api/channels/:id/search"_s,
                 inChannel(server, perm::ReadMessageHistory,
                           [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
        QJsonObject body;
        if (!readObject(r, body))
            return invalid();
        const int limit = readLimit(body.value(u"limit"_s), 50);
        if (limit < 0)
            return invalid();
        const QString query = body.value(u"query"_s).toString();
        // The text may be left empty only when pinned messages are asked for, which lists all of
        // them; with both given, a message must satisfy both.
        const bool pinnedOnly = body.value(u"pinned"_s).toBool();
        if (query.trimmed().isEmpty() && !pinnedOnly)
            return invalid();
        QList<QJsonObject> found;
        // Matches are gathered before paging, so the limit counts matches and not the messages
        // looked through. Appending keeps the channel's order, which page() depends on.
        for (const auto &m : s.channelMessages(channelId)) {
            if (pinnedOnly && !m.value(u"pinned"_s).toBool())
                continue;
            if (!query.trimmed().isEmpty() &&
                !m.value(u"content"_s).toString().contains(query.trimmed(), Qt::CaseInsensitive))
                continue;
            found.append(m);
        }
        // "Relevance" has no scoring here: newest first, like "Latest".
        const QJsonArray out = page(found, body.value(u"before"_s).toString(), body.value(u"after"_s).toString(),
                                    body.value(u"sort"_s).toString(), limit);
        // A boolean here, as the body is JSON; the route that lists messages compares the query
        // value with the text "true".
        if (body.value(u"include_users"_s).toBool())
            return FakeResponse::json(usersAndMembers(s, me, channelId, out));
        return FakeResponse::json(out);
    }));
}

void installCalls(FakeServer &server)
{
    server.route("POST", u"/api/channels/:id/join_call"_s,
                 inChannel(server, perm::Connect,
                           [](FakeRequest &r, FakeState &s, const QString &channelId, const QString &me) {
        const QJsonObject ch = s.channels.value(channelId);
        const QString type = ch.value(u"channel_type"_s).toString();
        // Direct messages and groups can hold a call without being voice channels.
        if (!isVoice(ch) && type != u"DirectMessage"_s && type != u"Group"_s)
            return invalid(u"NotAVoiceChannel"_s);
        // The reference creates the channel's list on the first join and lets the append reach the
        // stored one. Joining again adds no second entry but still gets a token.
        QStringList &inCall = s.calls[channelId];
        if (!inCall.contains(me))
            inCall << me;
        return FakeResponse::json(QJsonObject{
            {u"token"_s, FakeState::randomCode(48)},
            {u"url"_s, u"wss://"_s + QString::fromUtf8(r.header("Host")) + u"/livekit"_s},
        });
    }));
    // Uses authed and not inChannel, so a user who can no longer see the channel, or has lost
    // Connect, is still able to leave.
    server.route("POST", u"/api/channels/:id/leave_call"_s, authed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString channelId = r.param(u"id"_s);
        if (!s.channels.contains(channelId))
            return notFound();
        // value() reads without creating an empty list for a channel where no one has called.
        if (!s.calls.value(channelId).contains(me))
            return invalid(u"NotConnected"_s);
        s.calls[channelId].removeAll(me);
        return FakeResponse::empty(204);
    }));
}

} // namespace
} // namespace rest

void installRestRoutes(FakeServer &server)
{
    // These calls only register handlers. The ones in this file look the state up when a request
    // arrives, so data a test adds after this point is seen.
    rest::installSessions(server);
    rest::installUsers(server);
    rest::installMessages(server);
    rest::installCalls(server);
    rest::installServerRoutes(server);
    rest::installFileRoutes(server);
    rest::installMakerRoutes(server);
}

} // namespace fake
