// StoatClient: administering spaces, channels, invites, members, bans, roles and
// reading the audit log.
#include "core/api/stoat_client.h"

#include "core/api/stoat_client_internal.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace zuno {

using namespace api_detail;

namespace {

// Only serverId goes through pathSegment; `rest` is appended as given, so a caller that puts an id
// in it must pass that id through pathSegment first, as memberPath does.
QString serverPath(const QString &serverId, const QString &rest = {})
{
    return QStringLiteral("/servers/") + HttpClient::pathSegment(serverId) + rest;
}

QString channelPath(const QString &channelId, const QString &rest = {})
{
    return QStringLiteral("/channels/") + HttpClient::pathSegment(channelId) + rest;
}

// Both ids are made into path segments separately, so for plain ids S and U the result is
// /servers/S/members/U. Kicks, time-outs, roles, nicknames and voice rights share this path and
// differ in method and body.
QString memberPath(const QString &serverId, const QString &userId)
{
    return serverPath(serverId, QStringLiteral("/members/") + HttpClient::pathSegment(userId));
}

// An override as the server takes it: null when there is nothing to apply. The
// bits travel as signed 64-bit integers, the two's-complement form in which they
// were read (see formatPermissionBits): no value is clamped.
QByteArray writtenOverride(const std::optional<StoatPermissionOverride> &o)
{
    // An override with no bits set is written like an absent one, so the request does not tell the
    // two apart.
    if (!o || (o->allow() == 0 && o->deny() == 0))
        return "null";
    // The cast keeps all 64 bits: with only bit 63 set, the number written is
    // -9223372036854775808, and reading it back as unsigned gives the same bit.
    return JsonBody()
        .add(QStringLiteral("a"), static_cast<qint64>(o->allow()))
        .add(QStringLiteral("d"), static_cast<qint64>(o->deny()))
        .bytes();
}

// Keeps a missing value apart from a text, so that callers can store nullopt instead of an empty
// string.
std::optional<QString> optionalAsText(const QJsonValue &v)
{
    if (jsonIsAbsent(v))
        return std::nullopt;
    return jsonAsText(v);
}

} // namespace

// ---- spaces ---------------------------------------------------------------------------

QCoro::Task<CreatedServer> StoatClient::createServer(QString name)
{
    // The url is kept in a local because `call` is moved into _send, while badAnswer still needs
    // the address after the reply has come.
    const QString url = apiUrl(QStringLiteral("/servers/create"));
    Call call{"POST", url};
    call.body = JsonBody().add(QStringLiteral("name"), name).bytes();
    const HttpResponse r = co_await _send(std::move(call));
    const QJsonObject o = objectOrEmpty(r);
    const QJsonValue id = o.value(QStringLiteral("server")).toObject().value(QStringLiteral("_id"));
    // An absent id becomes an empty string, so a missing id and an empty one are refused by the
    // same test below.
    const QString serverId = jsonIsAbsent(id) ? QString() : jsonAsText(id);
    if (serverId.isEmpty())
        throw badAnswer("POST", url, r, QStringLiteral("创建空间响应缺少 server._id"));
    CreatedServer out{serverId, std::nullopt};
    // The first channel is a convenience and not a condition: toArray() gives an empty array when
    // the field is missing, and firstChannelId then stays nullopt while the new server's id is
    // still returned.
    const QJsonArray channels = o.value(QStringLiteral("channels")).toArray();
    if (!channels.isEmpty() && channels.first().isObject()) {
        const QJsonValue first = channels.first().toObject().value(QStringLiteral("_id"));
        if (!jsonIsAbsent(first))
            out.firstChannelId = jsonAsText(first);
    }
    co_return out;
}

// No coroutine of its own: it hands on the task from _patchField, and the caller gets the HTTP
// response uninterpreted. The icon, banner, channel name and description edits work the same way
// and differ in path or field name.
QCoro::Task<HttpResponse> StoatClient::editServer(QString serverId, QString name)
{
    return _patchField(apiUrl(serverPath(serverId)), QStringLiteral("name"), name);
}

QCoro::Task<HttpResponse> StoatClient::editServerIcon(QString serverId, QString fileId)
{
    return _patchField(apiUrl(serverPath(serverId)), QStringLiteral("icon"), fileId);
}

QCoro::Task<HttpResponse> StoatClient::editServerBanner(QString serverId, QString fileId)
{
    return _patchField(apiUrl(serverPath(serverId)), QStringLiteral("banner"), fileId);
}

// Sends the complete list in one PATCH, in the order given. A category missing from `categories`
// is missing from the request too, so pass the full set even when a single title changes.
QCoro::Task<HttpResponse> StoatClient::editServerCategories(QString serverId, QList<StoatCategory> categories)
{
    QByteArray list = "[";
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const StoatCategory &c = categories[i];
        // The comma goes before each element but the first, so two categories give [{...},{...}]
        // and an empty list gives [], which is valid JSON as well.
        if (i)
            list += ',';
        list += JsonBody()
                    .add(QStringLiteral("id"), c.id())
                    .add(QStringLiteral("title"), c.title())
                    .add(QStringLiteral("channels"), QJsonArray::fromStringList(c.channels()))
                    .bytes();
    }
    list += ']';
    Call call{"PATCH", apiUrl(serverPath(serverId))};
    // The list is already JSON text, so it goes in with addRaw; as an ordinary string value it
    // would arrive quoted instead of as an array.
    call.body = JsonBody().addRaw(QStringLiteral("categories"), list).bytes();
    return _send(std::move(call));
}

// One DELETE stands for both actions. Nothing here chooses between them or reports which one took
// place, so the caller must know the user's standing in the space beforehand.
QCoro::Task<HttpResponse> StoatClient::leaveOrDeleteServer(QString serverId)
{
    return _send(Call{"DELETE", apiUrl(serverPath(serverId))});
}

// ---- channels ---------------------------------------------------------------------------

QCoro::Task<QString> StoatClient::createChannel(QString serverId, QString name, bool voice)
{
    const QString url = apiUrl(serverPath(serverId, QStringLiteral("/channels")));
    Call call{"POST", url};
    call.body = JsonBody()
                    .add(QStringLiteral("type"), voice ? QStringLiteral("Voice") : QStringLiteral("Text"))
                    .add(QStringLiteral("name"), name)
                    .bytes();
    const HttpResponse r = co_await _send(std::move(call));
    // The channel's id is read from the top level of the answer, whereas createServer finds its id
    // one level down, under "server".
    const QJsonValue id = objectOrEmpty(r).value(QStringLiteral("_id"));
    const QString channelId = jsonIsAbsent(id) ? QString() : jsonAsText(id);
    if (channelId.isEmpty())
        throw badAnswer("POST", url, r, QStringLiteral("创建频道响应缺少 _id"));
    co_return channelId;
}

QCoro::Task<HttpResponse> StoatClient::editChannel(QString channelId, QString name)
{
    return _patchField(apiUrl(channelPath(channelId)), QStringLiteral("name"), name);
}

QCoro::Task<HttpResponse> StoatClient::editChannelDescription(QString channelId, QString description)
{
    return _patchField(apiUrl(channelPath(channelId)), QStringLiteral("description"), description);
}

// Writes the default override and the role overrides in a single request. Both fields are sent
// every time, and a nullopt default goes out as null instead of being left out, so a caller
// changing one role must pass the current default along with it.
QCoro::Task<HttpResponse> StoatClient::editChannelPermissionOverrides(
    QString channelId, std::optional<StoatPermissionOverride> defaultOverride,
    OrderedMap<QString, std::optional<StoatPermissionOverride>> roleOverrides)
{
    // Role ids become the keys of a nested object. With r1 allowing 4 and denying 0, and r2 set to
    // nullopt, it reads {"r1":{"a":4,"d":0},"r2":null}; a role not in the map is not mentioned.
    JsonBody roles;
    for (const auto &[roleId, o] : roleOverrides)
        roles.addRaw(roleId, writtenOverride(o));
    Call call{"PATCH", apiUrl(channelPath(channelId))};
    call.body = JsonBody()
                    .addRaw(QStringLiteral("default_permissions"), writtenOverride(defaultOverride))
                    .addRaw(QStringLiteral("role_permissions"), roles.bytes())
                    .bytes();
    return _send(std::move(call));
}

QCoro::Task<HttpResponse> StoatClient::deleteChannel(QString channelId)
{
    return _send(Call{"DELETE", apiUrl(channelPath(channelId))});
}

QCoro::Task<QString> StoatClient::createInvite(QString channelId)
{
    const QString url = apiUrl(channelPath(channelId, QStringLiteral("/invites")));
    Call call{"POST", url};
    call.body = QByteArray("{}");
    const HttpResponse r = co_await _send(std::move(call));
    const QJsonDocument doc = r.json();
    // A default QJsonValue is null, so an answer that is not an object ends in the errors below
    // and never yields a code.
    const QJsonValue id = doc.isObject() ? doc.object().value(QStringLiteral("_id")) : QJsonValue();
    // An empty code would make a link to no invite.
    if (jsonIsAbsent(id) || (id.isString() && id.toString().isEmpty()))
        throw badAnswer("POST", url, r, QStringLiteral("邀请码生成失败"));
    // A value of another type, such as the number 7, is refused instead of being turned into text,
    // since the code is handed on to be used in links.
    if (!id.isString())
        throw JsonTypeError(QStringLiteral("invite"), QStringLiteral("_id"), QStringLiteral("text"));
    co_return id.toString();
}

// ---- invites ---------------------------------------------------------------------------

QCoro::Task<QList<InviteEntry>> StoatClient::fetchServerInvites(QString serverId)
{
    const HttpResponse r = co_await _send(Call{"GET", apiUrl(serverPath(serverId, QStringLiteral("/invites")))});
    QList<InviteEntry> out;
    // Tested before parsing: a body that is empty or only white space counts as no invites and
    // never reaches the list check below, which throws.
    if (r.body.trimmed().isEmpty())
        co_return out;
    const QJsonDocument doc = r.json();
    if (!doc.isArray())
        throw JsonTypeError(QStringLiteral("invites"), QStringLiteral("(answer)"), QStringLiteral("a list"));
    for (const QJsonValue &v : doc.array()) {
        // One odd entry does not spoil the list: entries that are not objects, or whose code is
        // empty, are left out and the others are kept in order.
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QString code = jsonAsText(o.value(QStringLiteral("_id")));
        if (code.isEmpty())
            continue;
        out.append(InviteEntry{code, optionalAsText(o.value(QStringLiteral("channel"))),
                               optionalAsText(o.value(QStringLiteral("creator")))});
    }
    co_return out;
}

QCoro::Task<HttpResponse> StoatClient::deleteInvite(QString code)
{
    return _send(Call{"DELETE", apiUrl(QStringLiteral("/invites/") + HttpClient::pathSegment(code))});
}

// Uses the same path as deleteInvite and fetchInviteServerId; the method alone decides whether the
// invite is used, removed or read. `code` must be the bare code, which extractInviteCode takes out
// of a pasted link.
QCoro::Task<HttpResponse> StoatClient::joinServer(QString code)
{
    return _send(Call{"POST", apiUrl(QStringLiteral("/invites/") + HttpClient::pathSegment(code))});
}

QCoro::Task<std::optional<QString>> StoatClient::fetchInviteServerId(QString code)
{
    const HttpResponse r =
        co_await _send(Call{"GET", apiUrl(QStringLiteral("/invites/") + HttpClient::pathSegment(code))});
    const QJsonDocument doc = r.json();
    // An answer without a usable server id is reported as nullopt, not as an exception; errors
    // thrown by the request itself still reach the caller.
    if (!doc.isObject())
        co_return std::nullopt;
    const QString id = jsonAsText(doc.object().value(QStringLiteral("server_id")));
    // The second branch is spelled as an optional because nullopt and a QString have no common
    // type for the conditional operator.
    co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Accepts a whole link or a bare code. Text ending in /invite/Ab12?x=1 or /invites/Ab12 gives
// Ab12, as the capture stops at the first character that is not a letter or digit.
QString StoatClient::extractInviteCode(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("/invite[s]?/([A-Za-z0-9]+)"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = pattern.match(trimmed);
    // Text without a match comes back trimmed but otherwise unchecked, so " Ab12 " gives Ab12 and
    // blank input gives an empty string. Callers must be ready for both an empty result and one
    // that is no code.
    return m.hasMatch() ? m.captured(1) : trimmed;
}

// ---- members ---------------------------------------------------------------------------

QCoro::Task<QJsonObject> StoatClient::fetchServerMembersRaw(QString serverId)
{
    const HttpResponse r = co_await _send(Call{"GET", apiUrl(serverPath(serverId, QStringLiteral("/members")))});
    const QJsonObject o = requireObject(r, "members");
    QJsonObject out;
    // Only these two lists are carried over, and both keys are present in the result even if the
    // answer lacked them, as empty arrays. Entries that are not objects are dropped, so readers
    // may call toObject() on each one.
    for (const QString &key : {QStringLiteral("members"), QStringLiteral("users")}) {
        QJsonArray kept;
        for (const QJsonValue &v : o.value(key).toArray())
            if (v.isObject())
                kept.append(v);
        out.insert(key, kept);
    }
    co_return out;
}

QCoro::Task<HttpResponse> StoatClient::kickMember(QString serverId, QString userId)
{
    return _send(Call{"DELETE", apiUrl(memberPath(serverId, userId))});
}

// Sets a time-out when `until` holds a time and lifts it when it is nullopt. Lifting names the
// field in "remove" and sends no timeout value.
QCoro::Task<HttpResponse> StoatClient::editMemberTimeout(QString serverId, QString userId,
                                                         std::optional<QDateTime> until)
{
    Call call{"PATCH", apiUrl(memberPath(serverId, userId))};
    // Converting to UTC first makes the text end in Z: 12:00:00.000 at +02:00 is sent as
    // 10:00:00.000Z, so the local zone does not matter.
    if (until)
        call.body = JsonBody().add(QStringLiteral("timeout"), until->toUTC().toString(Qt::ISODateWithMs)).bytes();
    else
        call.body = JsonBody().add(QStringLiteral("remove"), QJsonArray{QStringLiteral("Timeout")}).bytes();
    return _send(std::move(call));
}

// `roleIds` is the member's whole role list, not a change to it. To add one role, pass the present
// ones together with the new one; an empty list is sent as [].
QCoro::Task<HttpResponse> StoatClient::setMemberRoles(QString serverId, QString userId, QStringList roleIds)
{
    Call call{"PATCH", apiUrl(memberPath(serverId, userId))};
    call.body = JsonBody()
                    .add(QStringLiteral("roles"), QJsonArray::fromStringList(roleIds))
                    .add(QStringLiteral("remove"), QJsonArray())
                    .bytes();
    return _send(std::move(call));
}

QCoro::Task<HttpResponse> StoatClient::editMemberNickname(QString serverId, QString userId, QString nickname)
{
    Call call{"PATCH", apiUrl(memberPath(serverId, userId))};
    call.body =
        JsonBody().add(QStringLiteral("nickname"), nickname).add(QStringLiteral("remove"), QJsonArray()).bytes();
    return _send(std::move(call));
}

QCoro::Task<HttpResponse> StoatClient::editMemberVoice(QString serverId, QString userId, std::optional<bool> canPublish,
                                                       std::optional<bool> canReceive)
{
    // Each right has three states: true and false are both sent, while nullopt leaves the field
    // out. Testing the optional and not its value is what lets false through.
    JsonBody body;
    if (canPublish)
        body.add(QStringLiteral("can_publish"), *canPublish);
    if (canReceive)
        body.add(QStringLiteral("can_receive"), *canReceive);
    Call call{"PATCH", apiUrl(memberPath(serverId, userId))};
    call.body = body.bytes();
    return _send(std::move(call));
}

// ---- bans --------------------------------------------------------------------------------

QCoro::Task<HttpResponse> StoatClient::banMember(QString serverId, QString userId)
{
    // The user is named in the path and the body is an empty object, so no reason goes with the
    // ban, though fetchBans reads one where the server has it.
    Call call{"PUT", apiUrl(serverPath(serverId, QStringLiteral("/bans/") + HttpClient::pathSegment(userId)))};
    call.body = QByteArray("{}");
    return _send(std::move(call));
}

QCoro::Task<HttpResponse> StoatClient::unbanMember(QString serverId, QString userId)
{
    return _send(Call{"DELETE", apiUrl(serverPath(serverId, QStringLiteral("/bans/") + HttpClient::pathSegment(userId)))});
}

QCoro::Task<QList<BanEntry>> StoatClient::fetchBans(QString serverId)
{
    const HttpResponse r = co_await _send(Call{"GET", apiUrl(serverPath(serverId, QStringLiteral("/bans")))});
    const QJsonObject o = requireObject(r, "bans");
    // The answer holds users and bans as two separate lists. The users are indexed by id first, so
    // each ban finds its user with one hash lookup; if an id occurs twice, the later user replaces
    // the earlier.
    QHash<QString, StoatUser> users;
    for (const QJsonValue &v : o.value(QStringLiteral("users")).toArray())
        if (v.isObject()) {
            const QJsonObject u = v.toObject();
            users.insert(jsonAsText(u.value(QStringLiteral("_id"))), StoatUser::fromJson(u));
        }
    QList<BanEntry> out;
    for (const QJsonValue &v : o.value(QStringLiteral("bans")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject b = v.toObject();
        // A ban's _id is itself an object, and the banned user's id is its "user" part. With any
        // other shape userId is empty, but the ban stays in the list.
        const QJsonValue idv = b.value(QStringLiteral("_id"));
        const QString userId = idv.isObject() ? jsonAsText(idv.toObject().value(QStringLiteral("user"))) : QString();
        BanEntry e{userId, optionalAsText(b.value(QStringLiteral("reason"))), std::nullopt};
        // A ban whose user is not in the users list keeps `user` as nullopt, so callers must fall
        // back on the id. A found user is copied into the entry, as the hash ends with this
        // function.
        if (const auto it = users.constFind(userId); it != users.constEnd())
            e.user = *it;
        out.append(e);
    }
    co_return out;
}

// ---- roles --------------------------------------------------------------------------------

QCoro::Task<StoatRole> StoatClient::createRole(QString serverId, QString name, std::optional<qint64> rank)
{
    JsonBody body;
    // A new role starts with no permission bits; editRole sets them afterwards. The value is sent
    // as text, not as a number.
    body.add(QStringLiteral("name"), name).add(QStringLiteral("permissions"), QStringLiteral("0"));
    // Without a rank the field is left out instead of being sent as 0, which would be a rank of
    // its own.
    if (rank)
        body.add(QStringLiteral("rank"), *rank);
    Call call{"POST", apiUrl(serverPath(serverId, QStringLiteral("/roles")))};
    call.body = body.bytes();
    const HttpResponse r = co_await _send(std::move(call));
    const QJsonObject o = requireObject(r, "StoatRole");
    const QJsonValue role = o.value(QStringLiteral("role"));
    if (!role.isObject())
        throw JsonTypeError(QStringLiteral("StoatRole"), QStringLiteral("role"), QStringLiteral("an object"));
    // The id beside "role" comes first; only when it is absent is the _id inside the role object
    // used. So {"id":"R1","role":{...}} gives R1 whatever the inner object says.
    QJsonValue id = o.value(QStringLiteral("id"));
    if (jsonIsAbsent(id))
        id = role.toObject().value(QStringLiteral("_id"));
    co_return StoatRole::fromJson(jsonAsText(id), role.toObject());
}

QCoro::Task<StoatRole> StoatClient::editRole(QString serverId, QString roleId, std::optional<QString> name,
                                             std::optional<QString> colour, std::optional<qint64> rank,
                                             std::optional<PermissionBits> permissions)
{
    // Only the arguments that hold a value are written, so the others are not mentioned in the
    // PATCH. An empty string or a zero still counts as a value and is sent.
    JsonBody body;
    if (name)
        body.add(QStringLiteral("name"), *name);
    if (colour)
        body.add(QStringLiteral("colour"), *colour);
    if (rank)
        body.add(QStringLiteral("rank"), *rank);
    if (permissions)
        body.add(QStringLiteral("permissions"), formatPermissionBits(*permissions));
    Call call{"PATCH", apiUrl(serverPath(serverId, QStringLiteral("/roles/") + HttpClient::pathSegment(roleId)))};
    call.body = body.bytes();
    const HttpResponse r = co_await _send(std::move(call));
    // Here the answer is the role object itself, not wrapped in "role" as in createRole, and the
    // id is taken from the argument.
    co_return StoatRole::fromJson(roleId, requireObject(r, "StoatRole"));
}

QCoro::Task<HttpResponse> StoatClient::deleteRole(QString serverId, QString roleId)
{
    return _send(Call{"DELETE", apiUrl(serverPath(serverId, QStringLiteral("/roles/") + HttpClient::pathSegment(roleId)))});
}

// ---- audit log -----------------------------------------------------------------------------

QCoro::Task<QJsonObject> StoatClient::fetchAuditLogs(QString serverId, std::optional<QString> before, QStringList types,
                                                     std::optional<QString> user)
{
    Call call{"GET", apiUrl(serverPath(serverId, QStringLiteral("/audit_logs")))};
    // The page size is fixed at 50. The query is a list of pairs and not a map because "type" may
    // repeat: types A and B add two entries with the same key.
    call.query = {{QStringLiteral("limit"), QStringLiteral("50")}};
    if (before)
        call.query.append({QStringLiteral("before"), *before});
    if (user)
        call.query.append({QStringLiteral("user"), *user});
    for (const QString &t : types)
        call.query.append({QStringLiteral("type"), t});
    const HttpResponse r = co_await _send(std::move(call));
    co_return requireObject(r, "audit log");
}

} // namespace zuno
