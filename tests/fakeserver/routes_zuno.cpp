// The maker's own API under "/zuno" (errors as {"detail": text}) and the admin
// API's public header link on the "admin." host.
#include "routes_rest.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace fake::rest {

namespace {

FakeResponse detail(int status, const QString &text)
{
    return FakeResponse::json(QJsonObject{{u"detail"_s, text}}, status);
}

FakeResponse ok()
{
    return FakeResponse::json(QJsonObject{{u"ok"_s, true}});
}

// Wraps a handler that needs a signed-in caller. The host is checked first, so the admin host
// answers not found even with a valid token. The handler gets the user id from the session behind
// the header, so the body has no say in who is calling. The server is captured by reference and
// must outlive the handler.
FakeServer::Handler makerAuthed(FakeServer &server, AuthedHandler fn)
{
    return [&server, fn = std::move(fn)](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        const auto session = state(server).sessionByToken(QString::fromUtf8(r.header("X-Session-Token")));
        if (!session)
            return detail(401, u"未登录或登录已过期"_s);
        return fn(r, session->userId);
    };
}

// Same host check as makerAuthed but no session, for routes called before sign-in or that check a
// token themselves.
FakeServer::Handler open(FakeServer::Handler fn)
{
    return [fn = std::move(fn)](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        return fn(r);
    };
}

// A 1 followed by ten digits, so a number with a country prefix such as +86 is refused.
bool validPhone(const QString &phone)
{
    static const QRegularExpression re(u"^1\\d{10}$"_s);
    return re.match(phone).hasMatch();
}

// The check character of an 18-character identity-card number.
bool validIdNumber(const QString &id)
{
    // The pattern must pass first: the sum reads positions 0 to 16 as digits and the last line
    // reads position 17, which a shorter string would not have.
    static const QRegularExpression re(u"^\\d{17}[\\dXx]$"_s);
    if (!re.match(id).hasMatch())
        return false;
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (id[i].unicode() - '0') * weights[i];
    // The remainder picks the expected character from the string. Seventeen ones sum to 100, and
    // 100 % 11 is 1, so the last character must be 0; a remainder of 2 asks for X, which is
    // accepted in lower case too.
    return id[17].toUpper() == QLatin1Char("10X98765432"[sum % 11]);
}

// Haversine great-circle distance on a sphere with the Earth's mean radius; the inputs are
// degrees. A difference of 0.001 degrees in latitude alone gives about 111 metres, already over
// the 100 metre limit of the position report.
double distanceMetres(double lat1, double lng1, double lat2, double lng2)
{
    constexpr double r = 6371000.0;
    const double p1 = lat1 * M_PI / 180, p2 = lat2 * M_PI / 180;
    const double dp = (lat2 - lat1) * M_PI / 180, dl = (lng2 - lng1) * M_PI / 180;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

FakeResponse sessionAnswer(const FakeSession &s)
{
    return FakeResponse::json(s.toJson());
}

void installSignIn(FakeServer &server)
{
    server.route("POST", u"/zuno/auth/phone/send-code"_s, open([&server](FakeRequest &r) {
        auto &s = state(server);
        const QString phone = bodyObject(r).value(u"phone"_s).toString();
        if (!validPhone(phone))
            return detail(400, u"手机号格式不正确"_s);
        // No message is sent: the number is paired with the fixed code from the state, and asking
        // again stores the same pairing anew.
        s.smsCodes.insert(phone, s.fixedSmsCode);
        return ok();
    }));

    server.route("POST", u"/zuno/auth/phone/login"_s, open([&server](FakeRequest &r) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const QString phone = body.value(u"phone"_s).toString();
        const QString code = body.value(u"code"_s).toString();
        if (!validPhone(phone))
            return detail(400, u"手机号格式不正确"_s);
        // The empty check matters because a number with no stored code looks up as an empty
        // string, which an empty code would otherwise match.
        if (code.isEmpty() || s.smsCodes.value(phone) != code)
            return detail(400, u"验证码错误或已过期"_s);
        // A code works once. A wrong attempt returns above this line and leaves the code usable,
        // while a second login needs a new send-code call.
        s.smsCodes.remove(phone);
        FakeAccount *account = s.accountByLogin(phone);
        // The first login with an unknown number creates the user, named after the last four
        // digits: a number ending in 5678 becomes 用户5678.
        const QString userId = account ? account->userId : s.addUser(u"用户"_s + phone.right(4), QString(), {}, phone);
        // The default name applies when "friendly_name" is missing or not a string; an empty
        // string is passed on as it is.
        const QString token = s.addSession(userId, body.value(u"friendly_name"_s).toString(u"zuno-app"_s));
        return sessionAnswer(*s.sessionByToken(token));
    }));

    server.route("POST", u"/zuno/auth/qr/create"_s, open([&server](FakeRequest &) {
        auto &s = state(server);
        QrTicket t;
        t.ticket = FakeState::randomCode(32);
        s.qrTickets.insert(t.ticket, t);
        // The 300 is only reported to the client; this handler starts no timer that would expire
        // the ticket.
        return FakeResponse::json(QJsonObject{{u"ticket"_s, t.ticket}, {u"expires_in"_s, 300}});
    }));

    server.route("GET", u"/zuno/auth/qr/status"_s, open([&server](FakeRequest &r) {
        auto &s = state(server);
        const auto it = s.qrTickets.constFind(r.queryValue(u"ticket"_s));
        // An unknown ticket is reported as expired with a normal 200 answer, so a polling client
        // needs no separate error path.
        if (it == s.qrTickets.constEnd())
            return FakeResponse::json(QJsonObject{{u"status"_s, u"expired"_s}});
        QJsonObject out{{u"status"_s, it->status}};
        // The session goes out with the confirmed status alone, so a client that polls earlier
        // sees just the status.
        if (it->status == u"confirmed"_s)
            out.insert(u"session"_s, it->session);
        return FakeResponse::json(out);
    }));

    // What the phone app calls after scanning the code.
    server.route("POST", u"/zuno/auth/qr/scan"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &) {
        // Uses the same state method as SigninControl::scanQr, so a test can play the phone either
        // directly or over HTTP.
        if (!state(server).scanQrTicket(bodyObject(r).value(u"ticket"_s).toString()))
            return detail(400, u"二维码已失效"_s);
        return ok();
    }));
    server.route("POST", u"/zuno/auth/qr/confirm"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        // The ticket is confirmed for the user whose session token came with this request, which
        // is why the route needs a signed-in caller.
        if (!state(server).confirmQrTicket(bodyObject(r).value(u"ticket"_s).toString(), me))
            return detail(400, u"二维码已失效"_s);
        return ok();
    }));

    server.route("POST", u"/zuno/auth/account/delete"_s, makerAuthed(server, [&server](FakeRequest &, const QString &me) {
        auto &s = state(server);
        // Drops the sessions of this user on all devices, including the one that made the request,
        // so its token gets a 401 from now on.
        s.sessions.erase(std::remove_if(s.sessions.begin(), s.sessions.end(),
                                        [&](const FakeSession &x) { return x.userId == me; }),
                         s.sessions.end());
        s.accounts.remove(me);
        // The user record is kept and overwritten, not removed, so lookups by this id still find
        // an entry, now flagged and renamed.
        QJsonObject user = s.users.value(me);
        user.insert(u"flags"_s, 2); // deleted
        user.insert(u"username"_s, u"Deleted User"_s);
        s.users.insert(me, user);
        return ok();
    }));

    // The token travels in the body here, not in the header.
    server.route("POST", u"/zuno/auth/profile/username"_s, open([&server](FakeRequest &r) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const auto session = s.sessionByToken(body.value(u"session_token"_s).toString());
        if (!session)
            return detail(401, u"登录已过期，请重新登录"_s);
        FakeAccount *account = s.accountOf(session->userId);
        const QString phone = body.value(u"phone"_s).toString();
        // The phone number is a second check besides the token. An account without a number is
        // refused outright; otherwise a request that leaves out "phone" would compare empty with
        // empty and pass.
        if (!account || account->phone.isEmpty() || account->phone != phone)
            return detail(403, u"手机号与当前账号不符"_s);
        const QString username = body.value(u"username"_s).toString().trimmed();
        // The length is taken after trimming and counts UTF-16 units, so a character outside the
        // basic plane, such as most emoji, counts as two.
        if (username.size() < 2 || username.size() > 32)
            return detail(400, u"用户名长度需为 2-32 个字符"_s);
        // The comparison is exact and case-sensitive. The caller's own record is skipped, so
        // sending the current name again succeeds instead of answering 409.
        for (const auto &u : s.users.values())
            if (u.value(u"_id"_s).toString() != session->userId && u.value(u"username"_s).toString() == username)
                return detail(409, u"用户名已被占用"_s);
        QJsonObject user = s.users.value(session->userId);
        user.insert(u"username"_s, username);
        s.users.insert(session->userId, user);
        // The event carries just the changed field and is addressed to the user alone; other users
        // are not in its audience.
        s.publish(QJsonObject{{u"type"_s, u"UserUpdate"_s}, {u"id"_s, session->userId},
                              {u"data"_s, QJsonObject{{u"username"_s, username}}}},
                  {session->userId});
        return ok();
    }));

    server.route("POST", u"/zuno/kyc/verify"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const QString name = body.value(u"name"_s).toString().trimmed();
        if (name.isEmpty())
            return detail(400, u"请填写真实姓名"_s);
        // This tests the form and the check character, nothing more: a non-empty name with a
        // well-formed number counts as verified.
        if (!validIdNumber(body.value(u"id_number"_s).toString()))
            return detail(400, u"身份证号码格式不正确"_s);
        // The number itself is not kept.
        s.realnameChecks.append(QJsonObject{{u"user"_s, me}, {u"name"_s, name}});
        return FakeResponse::json(QJsonObject{{u"verified"_s, true}});
    }));

    server.route("GET", u"/zuno/version/check"_s, open([&server](FakeRequest &r) {
        // The platform is echoed back and does not affect the minimum version, which is one value
        // for all platforms.
        return FakeResponse::json(QJsonObject{{u"platform"_s, r.queryValue(u"platform"_s)},
                                              {u"min_version"_s, state(server).minVersion}});
    }));
}

void installChatExtras(FakeServer &server)
{
    server.route("POST", u"/zuno/push/notify"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &) {
        const QString mid = bodyObject(r).value(u"mid"_s).toString();
        // The id only has to be non-empty. It is recorded without looking the message up, so an
        // unknown id is accepted too.
        if (mid.isEmpty())
            return detail(400, u"缺少消息 ID"_s);
        state(server).pushNudges.append(mid);
        return ok();
    }));

    server.route("POST", u"/zuno/contacts/match"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonValue phones = bodyObject(r).value(u"phones"_s);
        if (!phones.isArray())
            return detail(400, u"参数错误"_s);
        QJsonArray users;
        for (const auto &p : phones.toArray()) {
            FakeAccount *a = s.accountByLogin(p.toString());
            // The phone comparison keeps a hit only when the given text is the account's phone,
            // whatever accountByLogin matched it on. Unknown numbers and the caller's own are
            // dropped silently, and a number sent twice yields its user twice.
            if (a && a->userId != me && a->phone == p.toString())
                users.append(s.userFor(me, a->userId));
        }
        return FakeResponse::json(QJsonObject{{u"users"_s, users}});
    }));

    server.route("POST", u"/zuno/servers/setup"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const QString name = body.value(u"name"_s).toString().trimmed();
        if (name.isEmpty() || name.size() > 32)
            return detail(400, u"空间名称不合法"_s);
        // The server comes first because the channels, categories and roles below are attached to
        // its id.
        const QString id = s.addServer(me, name);
        QStringList text, voice;
        for (const auto &c : body.value(u"channels"_s).toArray()) {
            const QJsonObject ch = c.toObject();
            const QString cname = ch.value(u"name"_s).toString().trimmed();
            // An entry without a usable name is skipped and does not fail the request, since the
            // server already exists at this point.
            if (cname.isEmpty())
                continue;
            const bool isVoice = ch.value(u"voice"_s).toBool();
            (isVoice ? voice : text) << s.addChannel(id, cname, isVoice);
        }
        // A server always gets at least one channel: when no entry was usable, a text channel
        // takes its place. This has to run before the categories are made, so that the fallback is
        // filed under the text one.
        if (text.isEmpty() && voice.isEmpty())
            text << s.addChannel(id, u"General"_s);
        if (!text.isEmpty())
            s.addCategory(id, u"文字频道"_s, text);
        if (!voice.isEmpty())
            s.addCategory(id, u"语音频道"_s, voice);
        int rank = 0;
        for (const auto &rv : body.value(u"roles"_s).toArray()) {
            const QJsonObject role = rv.toObject();
            // The rank advances only for roles that are added, so skipped entries leave no gap:
            // the names "A", "" and "B" give A rank 0 and B rank 1.
            if (!role.value(u"name"_s).toString().trimmed().isEmpty())
                s.addRole(id, role.value(u"name"_s).toString().trimmed(), 0, rank++, role.value(u"colour"_s).toString());
        }
        // The space is made on the chat server, which announces it to its owner.
        const QJsonObject sv = s.servers.value(id);
        // The server lists its channels by id, while the event needs the full objects, so they are
        // looked up here.
        QJsonArray made;
        for (const auto &c : sv.value(u"channels"_s).toArray())
            made.append(s.channels.value(c.toString()));
        s.publish(QJsonObject{{u"type"_s, u"ServerCreate"_s}, {u"id"_s, id}, {u"server"_s, sv},
                              {u"channels"_s, made}, {u"emojis"_s, QJsonArray{}}},
                  {me});
        return FakeResponse::json(QJsonObject{{u"server_id"_s, id}});
    }));

    server.route("POST", u"/zuno/voice/token"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QString channelId = bodyObject(r).value(u"channel_id"_s).toString();
        // Checked before the permission, so a missing channel answers 404 and a known one without
        // the Connect right 403.
        if (!s.channels.contains(channelId))
            return detail(404, u"频道不存在"_s);
        if (!s.hasChannelPermission(channelId, me, perm::Connect))
            return detail(403, u"没有加入该语音频道的权限"_s);
        const QString serverId = s.channels.value(channelId).value(u"server"_s).toString();
        // The token is random text with no link to the channel or user. The expiry is an absolute
        // time in seconds, one hour from now.
        QJsonObject out{{u"app_id"_s, s.agoraAppId},
                        {u"token"_s, FakeState::randomCode(64)},
                        {u"account"_s, me},
                        {u"channel"_s, channelId},
                        {u"expires_at"_s, double(QDateTime::currentSecsSinceEpoch() + 3600)}};
        // A channel that belongs to no server has no owner to name, so "host_id" is left out.
        if (!serverId.isEmpty())
            out.insert(u"host_id"_s, s.servers.value(serverId).value(u"owner"_s));
        return FakeResponse::json(out);
    }));

    server.route("POST", u"/zuno/voice/identity"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &) {
        auto &s = state(server);
        const QJsonValue uid = bodyObject(r).value(u"rtc_uid"_s);
        // JSON numbers arrive as doubles, so comparing with the floor rejects fractions: 12
        // passes, 12.5 does not, and the string "12" already fails isDouble.
        if (!uid.isDouble() || uid.toDouble() != std::floor(uid.toDouble()))
            return detail(400, u"参数错误"_s);
        const QString user = s.voiceUids.value(qint64(uid.toDouble()));
        // A uid with no user is a normal answer with a null "user_id", not an error.
        return FakeResponse::json(QJsonObject{{u"user_id"_s, user.isEmpty() ? QJsonValue() : QJsonValue(user)}});
    }));

    server.route("POST", u"/zuno/safety/report"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        QJsonObject body = bodyObject(r);
        // The three keys are required, and text made of spaces counts as missing.
        for (const QString &key : {u"target_type"_s, u"target_id"_s, u"reason"_s})
            if (body.value(key).toString().trimmed().isEmpty())
                return detail(400, u"举报信息不完整"_s);
        if (body.value(u"detail"_s).toString().size() > 500)
            return detail(400, u"补充说明过长"_s);
        // Set after the checks and over whatever the client sent under this key, so the stored
        // report names the real caller. The rest of the body is kept as received.
        body.insert(u"reporter"_s, me);
        s.reports.append(body);
        return ok();
    }));

    // Before "/zuno/wallet/:id", which would take "me" and "transactions" for user ids.
    server.route("GET", u"/zuno/wallet/me"_s, makerAuthed(server, [&server](FakeRequest &, const QString &me) {
        auto &s = state(server);
        const QJsonObject zero{{u"available_cents"_s, 0}, {u"frozen_cents"_s, 0}, {u"zcoin"_s, 0},
                               {u"total_income_cents"_s, 0}, {u"refund_debt_coins"_s, 0}};
        // A user with no recorded balance gets the zero object, so the client sees the same keys
        // before money has moved.
        return FakeResponse::json(s.walletBalances.value(me, zero));
    }));

    server.route("GET", u"/zuno/wallet/transactions"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        // An absent type means all, but a type that is present and empty is refused below. The
        // limit works the same way: absent means 20, and text that is not a number gives a 400.
        const QString type = r.hasQuery(u"type"_s) ? r.queryValue(u"type"_s) : u"all"_s;
        if (type != u"all"_s && type != u"income"_s && type != u"expense"_s)
            return detail(400, u"参数错误"_s);
        bool limitOk = true;
        const int limit = r.hasQuery(u"limit"_s) ? r.queryValue(u"limit"_s).toInt(&limitOk) : 20;
        if (!limitOk || limit < 1 || limit > 100)
            return detail(400, u"参数错误"_s);
        QJsonArray items;
        for (const QJsonObject &bill : s.walletBills.value(me)) {
            // A bill counts as income when what it moves (coins when it moves coins) is positive.
            const QJsonValue coins = bill.value(u"coin_delta"_s);
            // Coins win when both are present: a bill with coin_delta -50 and amount_cents 500 is
            // an expense. One that moves exactly 0 fails both filters and shows up under "all"
            // only.
            const double moved = coins.isDouble() ? coins.toDouble() : bill.value(u"amount_cents"_s).toDouble();
            if ((type == u"income"_s && moved <= 0) || (type == u"expense"_s && moved >= 0))
                continue;
            // Tested after the type filter, so the limit counts matching bills and not the ones
            // passed over. Bills come out in stored order.
            if (items.size() >= limit)
                break;
            items.append(bill);
        }
        return FakeResponse::json(QJsonObject{{u"items"_s, items}});
    }));

    server.route("GET", u"/zuno/wallet/:id/assets"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &) {
        auto &s = state(server);
        const QString userId = r.param(u"id"_s);
        if (!s.users.contains(userId))
            return detail(404, u"用户不存在"_s);
        return FakeResponse::json(QJsonObject{{u"user_id"_s, userId}, {u"nft_count"_s, s.walletNftCounts.value(userId)}});
    }));

    server.route("GET", u"/zuno/wallet/:id"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &) {
        auto &s = state(server);
        const QString userId = r.param(u"id"_s);
        if (!s.users.contains(userId))
            return detail(404, u"用户不存在"_s);
        const QString address = s.walletAddresses.value(userId);
        // A known user without an address gets null, which keeps that case apart from the 404 for
        // an unknown user.
        return FakeResponse::json(QJsonObject{{u"address"_s, address.isEmpty() ? QJsonValue() : QJsonValue(address)}});
    }));
}

// The exchange runs from create (a token for the shower) through scan (which opens a session) to a
// position report from the shower and a confirm from both sides. A session passes from
// wait_shower_loc to awaiting_confirm and then to accepted or rejected, or ends as failed in the
// position step.
void installFaceToFace(FakeServer &server)
{
    server.route("POST", u"/zuno/friend/qrcode/create"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        const QString prev = body.value(u"prev_token_id"_s).toString();
        // The old token is switched off only if it belongs to the caller. A missing or foreign id
        // is ignored, and a new token is made either way.
        if (auto it = s.f2fTokens.find(prev); it != s.f2fTokens.end() && it->userId == me)
            it->valid = false;
        F2fToken t{FakeState::randomCode(24), me, true};
        s.f2fTokens.insert(t.id, t);
        return FakeResponse::json(QJsonObject{{u"qr_content"_s, u"zuno://friends/add?token="_s + t.id},
                                              {u"token_id"_s, t.id},
                                              {u"expires_in"_s, 30},
                                              {u"refresh_interval"_s, 20}});
    }));

    // The phone that scans a code.
    server.route("POST", u"/zuno/friend/qrcode/scan"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        // A missing accuracy is taken as 10, which passes the limit of 100 in the position report;
        // missing coordinates become 0.
        const QString id = s.f2fScan(body.value(u"token_id"_s).toString(), me, body.value(u"lat"_s).toDouble(),
                                     body.value(u"lng"_s).toDouble(), body.value(u"accuracy"_s).toDouble(10));
        // An empty id is how f2fScan reports failure. The client gets a 200 with a failed status,
        // so it must read the body and not the HTTP code.
        if (id.isEmpty())
            return FakeResponse::json(QJsonObject{{u"status"_s, u"failed"_s}, {u"fail_code"_s, 40002}});
        return FakeResponse::json(s.f2fSession(id)->toJsonFor(me));
    }));

    server.route("GET", u"/zuno/friend/qrcode/current"_s, makerAuthed(server, [&server](FakeRequest &, const QString &me) {
        auto &s = state(server);
        static const QStringList live{u"wait_shower_loc"_s, u"awaiting_confirm"_s};
        // Walks backwards so that the session added last wins when the user has several live ones.
        // Finished sessions are passed over, and with none left the answer is a null session.
        for (int i = int(s.f2fSessions.size()) - 1; i >= 0; --i) {
            const F2fSession &f = s.f2fSessions[i];
            if ((f.shower == me || f.scanner == me) && live.contains(f.status))
                return FakeResponse::json(QJsonObject{{u"session"_s, f.toJsonFor(me)}});
        }
        return FakeResponse::json(QJsonObject{{u"session"_s, QJsonValue()}});
    }));

    server.route("GET", u"/zuno/friend/qrcode/session"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        F2fSession *f = state(server).f2fSession(r.queryValue(u"session_id"_s));
        // Someone who is neither of the two parties gets the same 404 as for an unknown id.
        if (!f || (f->shower != me && f->scanner != me))
            return detail(404, u"会话不存在"_s);
        return FakeResponse::json(f->toJsonFor(me));
    }));

    server.route("POST", u"/zuno/friend/position/report"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        const QJsonObject body = bodyObject(r);
        F2fSession *f = state(server).f2fSession(body.value(u"session_id"_s).toString());
        if (!f || (f->shower != me && f->scanner != me))
            return detail(404, u"会话不存在"_s);
        for (const QString &key : {u"lat"_s, u"lng"_s, u"accuracy"_s, u"collected_at"_s})
            if (!body.value(key).isDouble())
                return detail(400, u"参数错误"_s);
        // Only the shower's report in the waiting state moves the session on. A report from the
        // scanner, or a repeated one, changes nothing and just returns the current state.
        if (f->status == u"wait_shower_loc"_s && me == f->shower) {
            const double d = distanceMetres(body.value(u"lat"_s).toDouble(), body.value(u"lng"_s).toDouble(),
                                            f->scannerLat, f->scannerLng);
            // Stored before the checks, so a failed session reports its distance too. The fraction
            // is cut off here while the test below uses the full value: 100.6 is stored as 100 and
            // still fails.
            f->distM = int(d);
            const qint64 at = qint64(body.value(u"collected_at"_s).toDouble());
            // The first failing check sets the code, so a reading with accuracy 150 taken 500
            // metres away gives 40003, not 40004. Accuracy comes first because a distance between
            // vague positions proves little. Values of exactly 100 still pass.
            if (body.value(u"accuracy"_s).toDouble() > 100 || f->scannerAccuracy > 100)
                f->failCode = 40003;
            else if (d > 100)
                f->failCode = 40004;
            else if (std::llabs(at - f->scannerAt) > 120000)
                f->failCode = 40005;
            // Tests whether a code has been set; with none, both sides may now confirm.
            f->status = f->failCode ? u"failed"_s : u"awaiting_confirm"_s;
        }
        QJsonObject out{{u"status"_s, f->status}};
        if (f->distM)
            out.insert(u"dist_m"_s, *f->distM);
        if (f->failCode)
            out.insert(u"fail_code"_s, *f->failCode);
        return FakeResponse::json(out);
    }));

    server.route("POST", u"/zuno/friend/confirm"_s, makerAuthed(server, [&server](FakeRequest &r, const QString &me) {
        auto &s = state(server);
        const QJsonObject body = bodyObject(r);
        F2fSession *f = s.f2fSession(body.value(u"session_id"_s).toString());
        if (!f || (f->shower != me && f->scanner != me))
            return detail(404, u"会话不存在"_s);
        const QString decision = body.value(u"decision"_s).toString();
        if (decision != u"accept"_s && decision != u"reject"_s)
            return detail(400, u"参数错误"_s);
        // A decision in another state is ignored and the current session returned, so a late
        // reject cannot undo an accepted one.
        if (f->status == u"awaiting_confirm"_s) {
            if (decision == u"reject"_s) {
                // One reject ends the session, even if the other side has already accepted.
                f->status = u"rejected"_s;
            } else {
                (me == f->shower ? f->showerConfirmed : f->scannerConfirmed) = true;
                // Friendship needs both flags. An accept repeated by the same side sets the same
                // flag again and does not stand in for the other side.
                if (f->showerConfirmed && f->scannerConfirmed) {
                    f->status = u"accepted"_s;
                    s.setRelation(f->shower, f->scanner, u"Friend"_s);
                }
            }
        }
        return FakeResponse::json(f->toJsonFor(me));
    }));
}

void installAdmin(FakeServer &server)
{
    server.route("GET", u"/api/v1/public/spaces/:id/header-link"_s, [&server](FakeRequest &r) {
        // The host check is reversed here: this route answers on the admin host alone, and asks
        // for no session.
        if (!isAdminHost(r))
            return notFound();
        auto &s = state(server);
        const QString id = r.param(u"id"_s);
        if (!s.servers.contains(id))
            return detail(404, u"空间不存在"_s);
        return FakeResponse::json(QJsonObject{{u"header_link"_s, s.headerLinks.value(id)}});
    });
}

} // namespace

// The handlers registered here hold a reference to the server, so it must stay alive as long as
// they can be called.
void installMakerRoutes(FakeServer &server)
{
    installSignIn(server);
    installChatExtras(server);
    installFaceToFace(server);
    installAdmin(server);
}

} // namespace fake::rest
