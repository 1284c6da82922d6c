// The session controller against the fake service, on the real clock: the
// sign-ins and their error texts, restore (online, offline from the cache,
// refused), the ready cache file, the profile edits and what reaches the log.
#include "session_harness.h"
#include "test_main.h"


#include <QJsonArray>
#include <QRegularExpression>

using namespace zuno;
using namespace zuno::test;

namespace {

// Data rows carry this as a plain int, because their columns are declared with addColumn<int>, and
// the tests cast it back with Kind(kind). That way the enum needs no meta type declaration for
// QFETCH.
enum class Kind { Password, Phone, Qr };

// Put into the server's answers; never part of a text the user sees.
const QByteArray kAnswerMarker = "ANSWER-MARKER-5e1f";

// The message handler is a plain function pointer and can't carry an object, so the lines live in
// a function-local static that collectLog and LogCapture share.
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

// Drops the type and the context, so debug lines and warnings are kept alike. Nothing is passed on
// to the handler installed before, so captured messages don't appear in the test's own output.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    logLines() << msg;
}

// Keeps every log line of its lifetime.
struct LogCapture {
    // Clears the shared list first, so lines from an earlier capture can't satisfy a later check.
    // For the same reason a second capture started inside this one would empty the list of the
    // outer one.
    LogCapture()
    {
        logLines().clear();
        previous = qInstallMessageHandler(collectLog);
    }
    // A failing QVERIFY returns from the test at once, and this still puts the old handler back.
    // Captures have to end in the reverse order of their start, or a handler that was already
    // replaced comes back.
    ~LogCapture() { qInstallMessageHandler(previous); }
    QStringList lines() const { return logLines(); }
    QtMessageHandler previous;
};

// Builds the same compact text the controller writes to storage. QJsonObject keeps its keys
// sorted, so equal sessions give equal strings and the stored value can be compared as text.
QString sessionText(const Session &s)
{
    return QString::fromUtf8(QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace

// QtTest runs the private slots as tests and feeds a slot from its _data twin, once per row. Each
// test builds its own SessionHarness, so storage, server state and scripts don't leak from one row
// to the next. The QVERIFY and QCOMPARE macros return from the function they stand in, which is
// why the helper below reports a bool and leaves the checking to its callers.
class TestAuthSession : public QObject {
    Q_OBJECT
private:
    // Signs Alice in the given way; the QR way with a session made on the server.
    static bool signInAs(SessionHarness &h, Kind kind)
    {
        switch (kind) {
        case Kind::Password:
            return await(h.auth().login(h.host(), SessionHarness::kEmail, SessionHarness::kPassword));
        case Kind::Phone:
            // sendSmsCode answers with an error text, or with nothing once the code is sent. A
            // value therefore means failure here, the reverse of the bool that the login calls
            // return.
            if (await(h.auth().sendSmsCode(SessionHarness::kPhone)))
                return false;
            return await(h.auth().loginByPhone(h.host(), SessionHarness::kPhone, h.state().fixedSmsCode));
        case Kind::Qr: {
            // No QR code is scanned: the session is created directly in the server's state and
            // handed over as the JSON object that loginByQrSession takes. Its token is thus one
            // the server knows, and the user fetch that follows works.
            const QString token = h.state().addSession(h.aliceId, QStringLiteral("qr"));
            return await(h.auth().loginByQrSession(h.host(), h.state().sessionByToken(token)->toJson()));
        }
        }
        // Reached only by a value outside the enum, as each case above returns.
        return false;
    }

private slots:
    // Only the password rows use the account column, to show that both the e-mail and the phone
    // number are accepted. The other two ways go through signInAs, which picks its own account.
    void signInsSucceed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("account");
        QTest::newRow("password, e-mail") << int(Kind::Password) << SessionHarness::kEmail;
        QTest::newRow("password, phone number") << int(Kind::Password) << SessionHarness::kPhone;
        QTest::newRow("SMS code") << int(Kind::Phone) << SessionHarness::kPhone;
        QTest::newRow("QR session") << int(Kind::Qr) << QString();
    }
    void signInsSucceed()
    {
        QFETCH(int, kind);
        QFETCH(QString, account);
        SessionHarness h;
        // Another account's phone, left from before: it must not survive this sign-in.
        h.stored()[AuthController::kPhoneKey] = QStringLiteral("13999999999");

        bool ok = false;
        // signInAs always signs in with the e-mail address, so the password rows call login
        // themselves to get the row's account through.
        if (Kind(kind) == Kind::Password)
            ok = await(h.auth().login(h.host(), account, SessionHarness::kPassword));
        else
            ok = signInAs(h, Kind(kind));
        QVERIFY(ok);

        const AuthState &s = h.authState();
        QVERIFY(s.session);
        QCOMPARE(s.session->userId, h.aliceId);
        QVERIFY(s.user);
        QCOMPARE(s.user->username(), QStringLiteral("alice"));
        QVERIFY(!s.busy);
        QVERIFY(!s.error);
        // The flag tells a phone sign-in from the others, so it has to be false for both password
        // rows and for QR.
        QCOMPARE(s.justLoggedInByPhone, Kind(kind) == Kind::Phone);

        QCOMPARE(h.stored().value(AuthController::kSessionKey), sessionText(*s.session));
        QCOMPARE(h.stored().value(AuthController::kHostKey), h.host());
        // A phone sign-in overwrites the number left from before, the other ways remove it. Were
        // it kept, a later name change would go out with another account's phone.
        if (Kind(kind) == Kind::Phone)
            QCOMPARE(h.stored().value(AuthController::kPhoneKey), SessionHarness::kPhone);
        else
            QVERIFY(!h.stored().contains(AuthController::kPhoneKey));
        // The REST client must hold the token too, not just the state and the storage, or its next
        // request would go out without the session.
        QCOMPARE(h.rest()->sessionToken, std::optional<QString>(s.session->token));

        // The socket connects with this session and the snapshot is the server's view.
        QVERIFY(h.waitConnected());
        // A list with exactly one entry also shows that the sign-in didn't authenticate a second
        // socket.
        QCOMPARE(h.ws().tokens(), QStringList{s.session->token});
        QVERIFY(h.ready());
        // The servers are compared as a whole, since Alice is expected in this one only. For
        // channels and users it is enough that the known ids are among them.
        QCOMPARE(SessionHarness::idsOf(h.ready()->servers), QStringList{h.spaceId});
        QVERIFY(SessionHarness::idsOf(h.ready()->channels).contains(h.channelId));
        QVERIFY(SessionHarness::idsOf(h.ready()->users).contains(h.bobId));

        // The cache file holds that snapshot, for the user's eyes only.
        const QString cache = h.cachePath(h.aliceId);
        // The slash matters: without it a sibling such as "/tmp/ab/x" would pass as lying inside
        // "/tmp/a".
        QVERIFY(cache.startsWith(h.env.settings.resolvedDataDir() + QLatin1Char('/')));
        QVERIFY(QFile::exists(cache));
        // In QFileDevice's flags 0x0070 are the group's bits and 0x0007 those of others, so the
        // mask keeps both. A file with mode 644 would leave 0x0044 here and fail, one with 600
        // leaves 0.
        QCOMPARE(QFile::permissions(cache) & 0x0077, QFileDevice::Permissions());
        // Compares the parsed snapshot and not the bytes, so the layout of the file may change as
        // long as fromJson gives back what the controller holds.
        QCOMPARE(ReadyData::fromJson(h.cacheFile(h.aliceId)), *h.ready());

        // Clearing the flag must touch nothing else, hence the second look at the session.
        h.auth().clearJustLoggedInByPhone();
        QVERIFY(!h.authState().justLoggedInByPhone);
        QVERIFY(h.authState().session);
    }

    // The clients follow the host: an equal one keeps them, a sign-in to another
    // builds new ones, and the new REST client still ends the session on a 401.
    void clientsFollowTheHost()
    {
        SessionHarness h;
        // Set before the test asks for its first clients, so that they are built for this host and
        // not for the one the sign-in below goes to.
        h.env.settings.defaultHost = QStringLiteral("start.zuno.test:1");
        // Both are held across the switch: they are compared with the new clients, and the old
        // REST client is looked at once more afterwards.
        const auto firstRest = h.rest();
        const auto firstSocket = h.socket();
        h.c().get(instanceConfigProvider).set(InstanceConfig::parse(QStringLiteral("https://start.zuno.test:1/"), h.env.settings));
        QCOMPARE(h.rest(), firstRest);
        QCOMPARE(h.socket(), firstSocket);

        QVERIFY(h.signIn());
        QVERIFY(h.rest() != firstRest);
        QVERIFY(h.socket() != firstSocket);
        QCOMPARE(h.rest()->config().host(), h.host());
        QCOMPARE(h.socket()->config().host(), h.host());
        // The token went to the client of the new host only. The client of the old host must not
        // be able to send it there.
        QVERIFY(!firstRest->sessionToken);

        h.endServerSessions();
        // follow starts the request without waiting for it. The 401 ends the session through the
        // client's hook, which runs beside the request, so the test waits for both the answer and
        // the change of state.
        auto expired = follow(h.rest()->fetchSelf());
        QVERIFY(waitUntil([&] { return expired->done && !h.authState().session; }));
        // Storage is waited for separately, because the state may already be signed out while the
        // stored session is still being deleted.
        QVERIFY(waitUntil([&] { return !h.stored().contains(AuthController::kSessionKey); }));
    }

    void signInErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected"); // exact text, or a prefix ending in "…"
        QTest::addColumn<QString>("logPrefix");
        // Each way of signing in logs under its own prefix, so a row also proves which path
        // reported the error.
        const QString pw = QStringLiteral("[QA] login error: ");
        const QString phone = QStringLiteral("[QA] phone login error: ");
        const QString qr = QStringLiteral("[QA] qr login error: ");
        QTest::newRow("wrong password") << int(Kind::Password) << "wrong password" << "手机号或验证码错误" << pw;
        QTest::newRow("unknown account") << int(Kind::Password) << "unknown account" << "手机号或验证码错误" << pw;
        QTest::newRow("SMS code answered 401") << int(Kind::Phone) << "401" << "手机号或验证码错误" << phone;
        // Nothing is scripted for this row. The 400 is the fake service's own reply to "000000",
        // and as the text goes on after the status, only its beginning is compared.
        QTest::newRow("SMS code answered 400") << int(Kind::Phone) << "wrong code" << "登录失败：HTTP 400…" << phone;
        QTest::newRow("invite only") << int(Kind::Password) << "invite" << "该实例已开启邀请制" << pw;
        QTest::newRow("SMS sign-in not offered") << int(Kind::Phone) << "404" << "该功能服务即将开放，敬请期待" << phone;
        QTest::newRow("host refuses") << int(Kind::Password) << "refused" << "无法连接服务器，请检查实例地址" << pw;
        QTest::newRow("server error") << int(Kind::Password) << "500" << "登录失败：HTTP 500" << pw;
        QTest::newRow("answer without a token") << int(Kind::Password) << "no token in answer"
                                                << "登录失败：登录响应缺少 token" << pw;
        QTest::newRow("SMS answer without a token") << int(Kind::Phone) << "no token in answer"
                                                    << "登录失败：登录响应缺少 token" << phone;
        // An answer that breaks off half way counts as no connection and not as a failed login, so
        // it shares its text with the refused host.
        QTest::newRow("answer cut off") << int(Kind::Password) << "cut off" << "无法连接服务器，请检查实例地址" << pw;
        QTest::newRow("QR without token") << int(Kind::Qr) << "no token" << "登录失败：扫码登录响应缺少 token" << qr;
        QTest::newRow("QR token not text") << int(Kind::Qr) << "bad token" << "登录失败：…" << qr;
    }
    void signInErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(QString, logPrefix);
        SessionHarness h;
        QString host = h.host();
        QString password = SessionHarness::kPassword;
        QString account = SessionHarness::kEmail;
        // Has no token from the start, which is all the "no token" row needs. "bad token" adds one
        // of the wrong type further down.
        QJsonObject qrSession{{"_id", "s1"}, {"user_id", h.aliceId}, {"name", "qr"}};
        // Two scenarios have no branch here: "no token" uses qrSession as it stands, and "wrong
        // code" is picked where loginByPhone is called.
        if (scenario == QLatin1String("wrong password"))
            password = QStringLiteral("nope");
        else if (scenario == QLatin1String("unknown account"))
            account = QStringLiteral("nobody@zuno.test");
        else if (scenario == QLatin1String("401"))
            h.server.script("POST", "/zuno/auth/phone/login", cannedAnswer(401, "{\"detail\":\"验证码错误\"}"));
        else if (scenario == QLatin1String("404"))
            h.server.script("POST", "/zuno/auth/phone/login", cannedAnswer(404, "{}"));
        else if (scenario == QLatin1String("invite"))
            h.server.script("POST", "/api/auth/session/login", cannedAnswer(403, "{\"type\":\"InviteOnly\"}"));
        else if (scenario == QLatin1String("500"))
            h.server.script("POST", "/api/auth/session/login",
                            cannedAnswer(500, "{\"type\":\"InternalError\",\"trace\":\"" + kAnswerMarker + "\"}"));
        else if (scenario == QLatin1String("no token in answer")) {
            // A 200 with a readable body but no token, so the failure has to come from the
            // controller's own check. The marker sits in the name and would show up if the answer
            // were copied into the error text.
            const QByteArray answer = "{\"_id\":\"s1\",\"user_id\":\"u1\",\"name\":\"" + kAnswerMarker + "\"}";
            h.server.script("POST", "/api/auth/session/login", cannedAnswer(200, answer));
            // Both routes get the answer, because a password row and a phone row share this
            // scenario.
            h.server.script("POST", "/zuno/auth/phone/login", cannedAnswer(200, answer));
        } else if (scenario == QLatin1String("cut off"))
            h.server.script("POST", "/api/auth/session/login", cutOffAnswer(14));
        else if (scenario == QLatin1String("refused")) {
            // Only this host name is refused. The port is still that of the running server, so the
            // row tests a refused connection and not a wrong port.
            h.server.setHostMode(QStringLiteral("gone.zuno.test"), fake::FakeServer::HostMode::Refuse);
            host = QStringLiteral("gone.zuno.test:%1").arg(h.server.port());
        } else if (scenario == QLatin1String("bad token"))
            qrSession.insert("token", 5);

        // Started after the scripting, right before the call, so the prefix looked for at the end
        // can only come from this sign-in.
        LogCapture log;
        // Starts as true, so a row whose kind matched no case would fail at the check below
        // instead of passing without a sign-in.
        bool ok = true;
        switch (Kind(kind)) {
        case Kind::Password: ok = await(h.auth().login(host, account, password)); break;
        case Kind::Phone:
            ok = await(h.auth().loginByPhone(host, SessionHarness::kPhone,
                                             scenario == QLatin1String("wrong code") ? QStringLiteral("000000")
                                                                                     : h.state().fixedSmsCode));
            break;
        case Kind::Qr: ok = await(h.auth().loginByQrSession(host, qrSession)); break;
        }
        QVERIFY(!ok);

        const AuthState &s = h.authState();
        QVERIFY(!s.session);
        QVERIFY(!s.user);
        // The page would stay blocked if a failure left busy set, so each error path has to reset
        // it.
        QVERIFY(!s.busy);
        QVERIFY(s.error);
        // The closing "…" marks a prefix and is one QChar, so chopped(1) removes just that:
        // "登录失败：HTTP 400…" is checked as startsWith "登录失败：HTTP 400".
        if (expected.endsWith(QStringLiteral("…")))
            QVERIFY2(s.error->startsWith(expected.chopped(1)), qPrintable(*s.error));
        else
            QCOMPARE(*s.error, expected);
        if (scenario == QLatin1String("no token"))
            QVERIFY(s.error->contains(QStringLiteral("扫码登录响应缺少 token")));
        // What the server answered goes to the debug log only.
        QVERIFY(!s.error->contains(QString::fromLatin1(kAnswerMarker)));

        // A failed sign-in stops before the session is stored and before the socket is opened. The
        // handshake count shows that no connection was even tried, which the disconnected state
        // alone would not.
        QVERIFY(!h.stored().contains(AuthController::kSessionKey));
        QCOMPARE(h.connection(), WsStatus::disconnected);
        QCOMPARE(h.server.wsHandshakes(), 0);
        QVERIFY(std::any_of(log.lines().cbegin(), log.lines().cend(),
                            [&](const QString &l) { return l.startsWith(logPrefix); }));
    }

    // A refused SMS code (401 from the maker's API) while no session is held
    // ends nothing: the text stays on the page and the stored phone stays.
    void refusedSmsCodeEndsNothing()
    {
        SessionHarness h;
        // No session goes with this phone. It is here so that a wrongly started expiry would have
        // something to delete.
        h.stored()[AuthController::kPhoneKey] = SessionHarness::kPhone;
        h.server.script("POST", "/zuno/auth/phone/login", cannedAnswer(401, "{\"detail\":\"验证码错误\"}"));
        QVERIFY(!await(h.auth().loginByPhone(h.host(), SessionHarness::kPhone, QStringLiteral("999999"))));
        // Called directly and awaited, so the test doesn't depend on whether or when a hook runs.
        // With no session held it has to return without clearing the error or the storage.
        await(h.auth().handleSessionExpired()); // what the REST client's hook would start
        QCOMPARE(h.authState().error, std::optional<QString>(QStringLiteral("手机号或验证码错误")));
        QCOMPARE(h.stored().value(AuthController::kPhoneKey), SessionHarness::kPhone);
        // The keychain's log also reveals a delete that was followed by a new write, which the
        // comparison of the value above would miss.
        QVERIFY(!h.env.keychain->log.contains(QStringLiteral("delete user_phone")));
    }

    // The user fetch fails after the session was stored: signed out now, the
    // token no longer travels, and the next start restores the stored session.
    void failedUserFetchKeepsStoredSession()
    {
        SessionHarness h;
        // The last argument limits the script to one use. The fetch after the restart then gets
        // the server's real answer without the script being cleared.
        h.server.script("GET", "/api/users/@me", cannedAnswer(500, "{\"type\":\"InternalError\"}", 1));
        QVERIFY(!await(h.auth().login(h.host(), SessionHarness::kEmail, SessionHarness::kPassword)));
        QVERIFY(h.authState().error->startsWith(QStringLiteral("登录失败：HTTP 500")));
        QVERIFY(h.stored().contains(AuthController::kSessionKey));
        // The state is signed out, so the client must not go on sending the token, even though the
        // session stays in storage for the next start.
        QVERIFY(!h.rest()->sessionToken);
        QCOMPARE(h.server.wsHandshakes(), 0);

        // Throws away what was held in memory and keeps the storage and the server, which amounts
        // to closing the app and starting it again.
        h.env.resetContainer();
        await(h.auth().restore());
        QVERIFY(h.authState().session);
        QCOMPARE(h.authState().user->id(), h.aliceId);
        QVERIFY(h.waitConnected());
    }

    void restoreOnline()
    {
        SessionHarness h;
        QVERIFY(h.signIn());
        // A copy, because the container that holds the state is dropped below.
        const Session session = *h.authState().session;
        h.stored()[AuthController::kPresenceKey] = QStringLiteral("Invisible");
        // Added after the first snapshot was taken. The two servers counted at the end can then
        // only come from a fresh snapshot, as the first one held a single server.
        h.state().addServer(h.aliceId, QStringLiteral("新空间"));

        h.env.resetContainer();
        await(h.auth().restore());
        QCOMPARE(h.authState().session, std::optional<Session>(session));
        QCOMPARE(h.authState().user->username(), QStringLiteral("alice"));
        // The server knows no presence for Alice: the one she chose last stands.
        QCOMPARE(h.authState().user->presence(), std::optional<QString>(QStringLiteral("Invisible")));
        // The flag belongs to the sign-in itself. A restore must not bring it back, even for a
        // session that is still the same.
        QVERIFY(!h.authState().justLoggedInByPhone);
        QCOMPARE(h.rest()->sessionToken, std::optional<QString>(session.token));
        QVERIFY(h.waitConnected());
        QCOMPARE(h.ready()->servers.size(), 2);
    }

    void restoreWithoutStoredSessionStaysSignedOut()
    {
        SessionHarness h;
        await(h.auth().restore());
        QCOMPARE(h.authState(), AuthState{});
        // Without a stored session restore has to stop after reading the storage. Not one request
        // may go out.
        QCOMPARE(h.server.requests().size(), 0);
    }

    void restoreOfflineFromCache()
    {
        SessionHarness h;
        QVERIFY(h.signIn());
        // Taken out before the reset, since it is compared with what the new container reads from
        // the cache file.
        const QList<QJsonObject> servers = h.ready()->servers;

        h.env.resetContainer();
        h.server.setHostMode(QStringLiteral("zuno.test"), fake::FakeServer::HostMode::Refuse);
        await(h.auth().restore());
        const AuthState &s = h.authState();
        // A server that can't be reached says nothing about the session, so it is kept, in the
        // state as well as in storage. A 401 or 403 is treated differently, see restoreRefused.
        QVERIFY(s.session);
        QVERIFY(s.user);
        QCOMPARE(s.user->id(), h.aliceId);
        QCOMPARE(s.user->username(), QStringLiteral("alice"));
        QVERIFY(h.ready());
        QCOMPARE(h.ready()->servers, servers);
        QVERIFY(h.stored().contains(AuthController::kSessionKey));
        // The socket keeps trying.
        QVERIFY(waitUntil([&] { return h.connection() == WsStatus::disconnected; }));
        h.server.setHostMode(QStringLiteral("zuno.test"), fake::FakeServer::HostMode::Normal);
        // The state is checked right after the await, with no further waiting: reconnectIfDown
        // must not finish before the socket is connected.
        await(h.auth().reconnectIfDown());
        QCOMPARE(h.connection(), WsStatus::connected);
    }

    void restoreOfflineWithBrokenCache_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The first row can't be parsed at all. The others are valid JSON of the wrong shape,
        // which has to be turned down as a whole and not read as an empty snapshot.
        QTest::newRow("not JSON") << QByteArray("{\"users\": [");
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("users not a list") << QByteArray("{\"users\": {}, \"servers\": []}");
        QTest::newRow("a user that is a number") << QByteArray("{\"users\": [5]}");
        QTest::newRow("members not a list") << QByteArray("{\"members\": 3}");
    }
    void restoreOfflineWithBrokenCache()
    {
        QFETCH(QByteArray, content);
        SessionHarness h;
        QVERIFY(h.signIn());
        // Written after the sign-in, so it replaces the good file. It is closed before the restart
        // so that the content is on disk when restore reads it.
        QFile f(h.cachePath(h.aliceId));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();

        h.env.resetContainer();
        h.server.setHostMode(QStringLiteral("zuno.test"), fake::FakeServer::HostMode::Refuse);
        await(h.auth().restore());
        // A broken cache costs the user and the snapshot but never the session, which is read from
        // storage.
        QVERIFY(h.authState().session);
        QVERIFY(!h.authState().user); // no cache to take the user from
        QVERIFY(!h.ready());
    }

    void cacheKeepsOnlyObjectMembers()
    {
        SessionHarness h;
        QVERIFY(h.signIn());
        QJsonObject cache = h.cacheFile(h.aliceId);
        QJsonArray members = cache.value("members").toArray();
        // Counted before the two odd entries go in: with n members the file holds n + 2, and n
        // must come back. Members are filtered one by one, whereas a user that isn't an object
        // spoils the whole file, as a row of the test before shows.
        const int objects = int(members.size());
        members.append(7);
        members.append(QStringLiteral("x"));
        cache.insert("members", members);
        QFile f(h.cachePath(h.aliceId));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(cache).toJson());
        f.close();

        h.env.resetContainer();
        h.server.setHostMode(QStringLiteral("zuno.test"), fake::FakeServer::HostMode::Refuse);
        await(h.auth().restore());
        QVERIFY(h.ready());
        QCOMPARE(h.ready()->members.size(), objects);
    }

    void restoreRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401: the session ends") << 401;
        QTest::newRow("403: only the stored session goes") << 403;
    }
    void restoreRefused()
    {
        QFETCH(int, status);
        SessionHarness h;
        // By phone, so that a stored number exists that the 401 can delete and the 403 can leave.
        QVERIFY(signInAs(h, Kind::Phone));
        // The first container's handshake has to be over before the reset, or the count of 1 at
        // the end would not be exact.
        QVERIFY(h.waitConnected());
        h.stored()[AuthController::kPresenceKey] = QStringLiteral("Busy");

        h.env.resetContainer();
        h.server.script("GET", "/api/users/@me", cannedAnswer(status, "{\"type\":\"Refused\"}"));
        await(h.auth().restore());
        QVERIFY(waitUntil([&] { return !h.stored().contains(AuthController::kSessionKey); }));
        // Whatever ran alongside (the expiry) has finished too.
        QVERIFY(waitUntil([&] {
            // With 403 no expiry runs, so there is nothing more to wait for. With 401 the phone
            // and the presence go as well, possibly later than the session.
            return status == 403 || (!h.stored().contains(AuthController::kPhoneKey) &&
                                     !h.stored().contains(AuthController::kPresenceKey));
        }));
        // Both answers end signed out with no error text, and differ only in what is left in
        // storage.
        QCOMPARE(h.authState(), AuthState{});
        QVERIFY(!h.rest()->sessionToken);
        // The comparison covers both rows: 401 expects false on both sides, 403 expects true.
        QCOMPARE(h.stored().contains(AuthController::kPhoneKey), status == 403);
        QCOMPARE(h.stored().contains(AuthController::kPresenceKey), status == 403);
        // The host is no part of the session and stays after either answer.
        QVERIFY(h.stored().contains(AuthController::kHostKey));
        QCOMPARE(h.server.wsHandshakes(), 1); // the first container's only
    }

    void restoreUnreadableSession_data()
    {
        QTest::addColumn<QString>("stored");
        // The three rows fail at different steps: the text doesn't parse, it parses to something
        // other than an object, and the object has a token of the wrong type.
        QTest::newRow("not JSON") << "{\"_id\": ";
        QTest::newRow("a list") << "[1, 2]";
        QTest::newRow("token not text") << "{\"_id\": \"a\", \"user_id\": \"b\", \"token\": 12}";
    }
    void restoreUnreadableSession()
    {
        QFETCH(QString, stored);
        SessionHarness h;
        h.stored()[AuthController::kSessionKey] = stored;
        await(h.auth().restore());
        QCOMPARE(h.authState(), AuthState{});
        // The unreadable entry is removed, so the next start doesn't trip over it again. No
        // request goes out, as there is no token to send.
        QVERIFY(!h.stored().contains(AuthController::kSessionKey));
        QCOMPARE(h.server.requests().size(), 0);
    }

    // Another process on the same storage (a second container) restores the session.
    void secondContainerRestores()
    {
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Phone));
        QVERIFY(h.waitConnected());
        const Session session = *h.authState().session;

        // Made from the same environment, so it shares the storage and the server with the first
        // one, which keeps running beside it.
        ProviderContainer second(h.env.environment());
        auto &auth = second.get(authProvider);
        await(auth.restore());
        QCOMPARE(auth.state().session, std::optional<Session>(session));
        QCOMPARE(auth.state().user->id(), h.aliceId);
        QVERIFY(waitUntil([&] { return second.get(connectionStateProvider).peek() == WsStatus::connected; }));
        QCOMPARE(second.get(readyProvider).peek(), h.ready());
        // The same token twice, once per container, so the second one didn't sign in anew. The
        // parentheses keep the macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(h.ws().tokens(), (QStringList{session.token, session.token}));
    }

    void cacheFileNames_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("cached");
        // The id becomes part of a file name, so anything that could lead out of the directory or
        // change the name gets no path at all. It is not escaped or shortened, as two ids might
        // then share a file.
        QTest::newRow("ULID") << "01HZX0000000000000000000A1" << true;
        QTest::newRow("parent step") << "../x" << false;
        QTest::newRow("slash") << "abc/def" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not ASCII") << "用户" << false;
    }
    void cacheFileNames()
    {
        QFETCH(QString, userId);
        QFETCH(bool, cached);
        SessionHarness h;
        const auto path = h.auth().readyCacheFile(userId);
        QCOMPARE(path.has_value(), cached);
        if (path)
            QCOMPARE(*path, h.env.dataDir.path() + "/ready_cache_" + userId + ".json");
    }

    // A QR session naming an odd user id signs in, but nothing is cached for it.
    void oddUserIdIsNotCached()
    {
        SessionHarness h;
        const QString token = h.state().addSession(h.aliceId, QStringLiteral("qr"));
        QJsonObject session = h.state().sessionByToken(token)->toJson();
        // Changed after the session was created, so the token is still Alice's and the server
        // accepts it. Only the id that would name the cache file is odd.
        session.insert("user_id", "../../escape");
        QVERIFY(await(h.auth().loginByQrSession(h.host(), session)));
        QVERIFY(h.waitConnected());
        QVERIFY(h.ready());
        // Looks for any cache file and not for one exact name, so a file written under a
        // cleaned-up form of the id would be found too.
        const QStringList files = QDir(h.env.dataDir.path()).entryList({"ready_cache_*"}, QDir::Files);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(',')));
        QVERIFY(!QFile::exists(h.env.dataDir.path() + "/../../escape.json"));
    }

    void sendSmsCode_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected"); // empty: sent
        QTest::newRow("sent") << SessionHarness::kPhone << "" << "";
        // Nothing is scripted: the server itself turns down "12", and its detail text is shown as
        // it came. The later rows have no such detail and fall back to texts of the app.
        QTest::newRow("server's detail") << "12" << "" << "手机号格式不正确";
        QTest::newRow("not offered") << SessionHarness::kPhone << "404" << "该功能服务即将开放，敬请期待";
        QTest::newRow("error without detail") << SessionHarness::kPhone << "500" << "发送失败，请稍后重试";
        QTest::newRow("no connection") << SessionHarness::kPhone << "drop" << "发送失败，请稍后重试";
    }
    void sendSmsCode()
    {
        QFETCH(QString, phone);
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        SessionHarness h;
        if (scenario == QLatin1String("404"))
            h.server.script("POST", "/zuno/auth/phone/send-code", cannedAnswer(404, "{}"));
        else if (scenario == QLatin1String("500"))
            h.server.script("POST", "/zuno/auth/phone/send-code", cannedAnswer(500, "oops"));
        else if (scenario == QLatin1String("drop")) {
            // Cuts the connection instead of answering, so there is no status to choose a text by.
            fake::RouteScript drop;
            drop.drop = true;
            h.server.script("POST", "/zuno/auth/phone/send-code", drop);
        }
        const std::optional<QString> result = await(h.auth().sendSmsCode(phone));
        // No value means the code was sent. value_or turns that into an empty string, which
        // matches the empty expected column.
        QCOMPARE(result.value_or(QString()), expected);
    }

    void updateProfile()
    {
        SessionHarness h;
        // Changing the name needs the stored phone number, and only a phone sign-in leaves one.
        // updateProfileWithoutStoredPhone shows what happens otherwise.
        QVERIFY(signInAs(h, Kind::Phone));
        const QString file = h.state().addFile("avatars", "me.png", "image/png", QByteArray("png"), h.aliceId);
        QCOMPARE(await(h.auth().updateProfile(file, QStringLiteral("alice2"))), std::nullopt);
        QCOMPARE(h.authState().user->username(), QStringLiteral("alice2"));
        QCOMPARE(h.authState().user->avatarId(), std::optional<QString>(file));
        QVERIFY(h.authState().session);
    }

    void updateProfileWithoutStoredPhone()
    {
        SessionHarness h;
        // A password sign-in leaves no phone in storage. The avatar is sent first and the name
        // second, so the missing number is noticed with half of the edit already done.
        QVERIFY(signInAs(h, Kind::Password));
        const QString file = h.state().addFile("avatars", "me.png", "image/png", QByteArray("png"), h.aliceId);
        QCOMPARE(await(h.auth().updateProfile(file, QStringLiteral("alice2"))),
                 std::optional<QString>(QStringLiteral("本地账号信息丢失，请退出登录后重新登录再试")));
        // The avatar change stays; no name was sent.
        QCOMPARE(h.state().users.value(h.aliceId).value("avatar").toObject().value("_id").toString(), file);
        QCOMPARE(h.server.count("POST", "/zuno/auth/profile/username"), 0);
        QCOMPARE(h.authState().user->username(), QStringLiteral("alice"));
    }

    void updateProfileErrors_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<QString>("expected");
        QTest::newRow("no connection") << 0 << "网络连接失败，请检查网络后重试";
        QTest::newRow("400") << 400 << "用户名格式不合规或已被占用";
        QTest::newRow("422") << 422 << "用户名格式不合规或已被占用";
        QTest::newRow("401") << 401 << "登录已失效，请重新登录";
        QTest::newRow("429") << 429 << "操作太频繁，请等几秒再试";
        // A status without a text of its own gets the general one with the number in it.
        QTest::newRow("409") << 409 << "保存失败（409），请重试";
    }
    void updateProfileErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Phone));
        fake::RouteScript script;
        if (status)
            script = cannedAnswer(status, "{\"detail\":\"x\"}");
        else
            script.drop = true;
        h.server.script("POST", "/zuno/auth/profile/username", script);
        // Without an avatar the edit goes straight to the name, so the scripted route alone
        // decides the result.
        QCOMPARE(await(h.auth().updateProfile(std::nullopt, QStringLiteral("alice2"))),
                 std::optional<QString>(expected));
        if (status) // a dropped answer may follow a change the server made
            QCOMPARE(h.state().users.value(h.aliceId).value("username").toString(), QStringLiteral("alice"));
    }

    // An edit that finishes after the sign-out changes nothing and sends no phone.
    void profileEditAfterSignOutChangesNothing()
    {
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Phone));
        QVERIFY(h.waitConnected());
        const QString file = h.state().addFile("avatars", "me.png", "image/png", QByteArray("png"), h.aliceId);
        fake::RouteScript slow;
        // The delay leaves time to sign out while the answer is still pending, and it applies to
        // one request only.
        slow.delayMs = 400;
        slow.times = 1;
        h.server.script("PATCH", "/api/users/@me", slow);
        auto edit = follow(h.auth().updateProfile(file, QStringLiteral("late")));
        // Signing out before the request has arrived would test a different case, so the test
        // waits until the server has counted it.
        QVERIFY(waitUntil([&] { return h.server.count("PATCH", "/api/users/@me") == 1; }));
        await(h.auth().logout());
        QVERIFY(waitUntil([&] { return edit->done; }));
        QCOMPARE(h.authState(), AuthState{});
        // The name step comes after the avatar step and would send the phone. The edit has to
        // notice the sign-out between the two and stop there.
        QCOMPARE(h.server.count("POST", "/zuno/auth/profile/username"), 0);
        QVERIFY(!h.stored().contains(AuthController::kPhoneKey));
    }

    void setPresence()
    {
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Password));
        // Like updateProfile, this answers with nothing on success and with the text to show on
        // failure.
        QCOMPARE(await(h.auth().setPresence(QStringLiteral("Online"))), std::nullopt);
        QCOMPARE(h.authState().user->presence(), std::optional<QString>(QStringLiteral("Online")));
        QCOMPARE(h.stored().value(AuthController::kPresenceKey), QStringLiteral("Online"));

        // Failures put the last presence back.
        h.server.script("PATCH", "/api/users/@me", cannedAnswer(429, "{\"type\":\"TooManyRequests\"}", 1));
        QCOMPARE(await(h.auth().setPresence(QStringLiteral("Busy"))),
                 std::optional<QString>(QStringLiteral("切换太频繁，请等几秒再试")));
        QCOMPARE(h.authState().user->presence(), std::optional<QString>(QStringLiteral("Online")));
        h.server.script("PATCH", "/api/users/@me", cannedAnswer(500, "{}", 1));
        QCOMPARE(await(h.auth().setPresence(QStringLiteral("Busy"))),
                 std::optional<QString>(QStringLiteral("切换失败，请重试")));
        QCOMPARE(h.authState().user->presence(), std::optional<QString>(QStringLiteral("Online")));
        // The refused "Busy" must not have replaced the stored value either, because restore would
        // bring it back at the next start.
        QCOMPARE(h.stored().value(AuthController::kPresenceKey), QStringLiteral("Online"));
    }

    void presenceAfterSignOutIsNotStored()
    {
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Password));
        QVERIFY(h.waitConnected());
        fake::RouteScript slow;
        slow.delayMs = 400;
        slow.times = 1;
        h.server.script("PATCH", "/api/users/@me", slow);
        // The sign-out deletes the stored presence while this change is in flight. A late write
        // would hand Alice's choice to whoever signs in next, so the finished change must neither
        // store it nor fill the state again.
        auto change = follow(h.auth().setPresence(QStringLiteral("Invisible")));
        QVERIFY(waitUntil([&] { return h.server.count("PATCH", "/api/users/@me") == 1; }));
        await(h.auth().logout());
        QVERIFY(waitUntil([&] { return change->done; }));
        QVERIFY(!h.stored().contains(AuthController::kPresenceKey));
        QCOMPARE(h.authState(), AuthState{});
    }

    void setStatus()
    {
        SessionHarness h;
        QVERIFY(signInAs(h, Kind::Password));
        // The spaces around the text are there to be trimmed: "  午休中  " has to reach both the
        // server and the state as "午休中".
        QVERIFY(await(h.auth().setStatus(QStringLiteral("  午休中  "))));
        const QJsonObject status = h.state().users.value(h.aliceId).value("status").toObject();
        QCOMPARE(status.value("text").toString(), QStringLiteral("午休中"));
        QCOMPARE(status.value("presence").toString(), QStringLiteral("Online")); // none was known
        QCOMPARE(h.authState().user->statusText(), std::optional<QString>(QStringLiteral("午休中")));

        // Has no limit on its uses, so it holds until the end of the test. The failed change must
        // leave the earlier text in place.
        h.server.script("PATCH", "/api/users/@me", cannedAnswer(500, "{}"));
        QVERIFY(!await(h.auth().setStatus(QStringLiteral("x"))));
        QCOMPARE(h.authState().user->statusText(), std::optional<QString>(QStringLiteral("午休中")));
    }

    void deleteAccount()
    {
        SessionHarness h;
        QVERIFY(h.signIn());
        h.server.script("POST", "/zuno/auth/account/delete", cannedAnswer(500, "{}"));
        // Unlike the profile edits, this one reports failure by throwing. The account still exists
        // then, so neither the session nor the socket may be given up.
        QVERIFY_THROWS_EXCEPTION(HttpError, await(h.auth().deleteAccount()));
        QVERIFY(h.authState().session);
        QCOMPARE(h.connection(), WsStatus::connected);

        // The scripted 500 has no limit on its uses and would fail the second attempt too.
        h.server.clearScripts();
        await(h.auth().deleteAccount());
        QCOMPARE(h.authState(), AuthState{});
        QVERIFY(!h.state().accounts.contains(h.aliceId));
        QVERIFY(!h.stored().contains(AuthController::kSessionKey));
    }

    // No token, password or code reaches a log line, whatever happens.
    void secretsStayOutOfTheLog()
    {
        SessionHarness h;
        LogCapture log;
        // The two failures come first, while no session is held. Their password and code appear
        // nowhere else, so a line that contains one can only come from these calls.
        QVERIFY(!await(h.auth().login(h.host(), SessionHarness::kEmail, QStringLiteral("wrong-Secret-77"))));
        QVERIFY(!await(h.auth().loginByPhone(h.host(), SessionHarness::kPhone, QStringLiteral("864209"))));
        QVERIFY(signInAs(h, Kind::Phone));
        QVERIFY(h.waitConnected());
        // Read now, because the sign-out below clears the session that holds it.
        const QString token = h.authState().session->token;
        // From here on the test goes through the events that tend to be logged: a lost socket, a
        // refresh while it is down, a sign-out, a new sign-in and an expired session.
        h.ws().drop();
        QVERIFY(waitUntil([&] { return h.connection() != WsStatus::connected; }));
        await(h.auth().refreshReady());
        await(h.auth().logout());
        QVERIFY(h.signIn());
        h.endServerSessions();
        auto expired = follow(h.rest()->fetchSelf());
        QVERIFY(waitUntil([&] { return expired->done && !h.authState().session; }));

        // With an empty log the loop below would check nothing and still pass.
        QVERIFY(!log.lines().isEmpty());
        const QStringList secrets{token, SessionHarness::kPassword, QStringLiteral("wrong-Secret-77"),
                                  QStringLiteral("864209"), h.state().fixedSmsCode, QStringLiteral("Authenticate")};
        for (const QString &line : log.lines())
            for (const QString &secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }
};

// The test class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included at the end, after the class is complete.
ZUNO_TEST_MAIN(TestAuthSession)
#include "tst_auth_session.moc"
