// How StoatClient behaves around the calls: the session-expiry hook, time-outs,
// uploads, paths built from outside text, the header-link cache and what its
// errors show.
#include "api_test_util.h"
#include "route_scripts.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// A call started now and finished later: lets a test look at it in between.
struct Running {
    bool done = false;
    QString result;
};

// Takes the task and the shared record by value, so both live in the coroutine's own frame while
// it is suspended. A task starts running as soon as it is created, so a test can call this, keep
// the returned task and then poll the record. Failures become text in the record instead of
// leaving through the returned task.
QCoro::Task<> track(QCoro::Task<QString> task, std::shared_ptr<Running> out)
{
    try {
        out->result = co_await std::move(task);
    } catch (const HttpError &e) {
        // Only the two time-outs get names of their own. Other failures collapse to their status,
        // and a request that ended without an answer reads as "http 0".
        switch (e.kind()) {
        case HttpError::Kind::ConnectTimeout: out->result = QStringLiteral("connect timeout"); break;
        case HttpError::Kind::ReceiveTimeout: out->result = QStringLiteral("receive timeout"); break;
        default: out->result = QStringLiteral("http %1").arg(e.status());
        }
    } catch (const std::exception &e) {
        out->result = QStringLiteral("error");
    }
    // Set last, after either the value or the error text is in place, so a test that sees done can
    // read result as final.
    out->done = true;
}

// The name on disk is the same for every row, so a file name or content type that reaches the
// server must come from the name passed to the upload call, not from this path. The QFile closes
// on return, which flushes the bytes before the client reads them. The path is valid only while
// dir lives, because QTemporaryDir removes its folder when destroyed.
QString writeFile(const QTemporaryDir &dir, const QByteArray &data)
{
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name without that ending. Every test builds its own ApiFixture, so tokens, server
// scripts, request logs and the link cache never carry over between tests or rows.
class TestStoatClientBehaviour : public QObject {
    Q_OBJECT
private slots:
    // ---- the session-expiry hook ------------------------------------------------------

    void expiryHook_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("hooks");

        // The typed parameters turn each lambda into a CallFn and each literal into a QString
        // before they are streamed. QFETCH insists on the exact column type, so a raw literal or a
        // bare lambda would not do.
        auto add = [](const char *name, CallFn call, QString result, int hooks) {
            QTest::newRow(name) << call << result << hooks;
        };
        // The hook is expected only when the answer is 401, the request carried a session token
        // and that token is still the current one. The rows with one hook cover the ways a token
        // travels and the ways a call reports failure; the rows with zero each break one condition
        // or use an endpoint that is exempt.
        add("chat server 401 with the current token", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->fetchSelf());
        }, "http 401", 1);
        add("maker 401 with the current token", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->deleteAccount());
        }, "http 401", 1);
        // This endpoint gets the token in the JSON body and not in a header, so the expiry check
        // can't rely on the header alone.
        add("maker 401 with the token in the body", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->editUsername("13900000000", "x"));
        }, "http 401", 1);
        // This call turns its failure into an empty result, so the caller sees no error at all.
        // The hook is then the only sign that the session is over, and it has to run before the
        // error is swallowed.
        add("wallet 401 ends the session but gives none", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->fetchWalletAddress(f.id("me")));
        }, "none", 1);
        add("report 401 ends the session and gives its text", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->submitSafetyReport("user", "u", "spam", ""));
        }, "未登录或登录已过期", 1);
        add("wrong password", [](ApiFixture &f) { return show(f.client->login("me@zuno.test", "nope")); }, "http 401", 0);
        // A 401 from login judges the password, not the session. Holding a token at that moment
        // must not turn a typing mistake into a sign-out.
        add("wrong password while a token is held", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("old");
            return show(f.client->login("me@zuno.test", "nope"));
        }, "http 401", 0);
        add("logout 401", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->logout());
        }, "http 401", 0);
        // Without a token there is no session to end, so the same 401 from the same endpoint as in
        // the first row leaves the hook alone.
        add("no token sent", [](ApiFixture &f) {
            f.client->sessionToken.reset();
            return show(f.client->fetchSelf());
        }, "http 401", 0);
        add("maker sign-in call without a token", [](ApiFixture &f) {
            f.server.script("POST", "/zuno/auth/phone/send-code", fake::RouteScript{.status = 401});
            return show(f.client->sendSmsCode("13900000000"));
        }, "http 401", 0);
        // Uploads do send the token, yet a 401 from the file server reaches the caller as a plain
        // error and doesn't end the session.
        add("upload 401", [](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("expired");
            return show(f.client->uploadAttachment(sampleUploadFile(), "a.txt"));
        }, "http 401", 0);
        add("preview 401", [](ApiFixture &f) {
            f.server.script("GET", "/january/embed", fake::RouteScript{.status = 401});
            return show(f.client->fetchEmbed("https://x.test"));
        }, "none", 0);
        add("header link 401", [](ApiFixture &f) {
            f.server.script("GET", "/api/v1/public/spaces/:id/header-link", fake::RouteScript{.status = 401});
            return show(f.client->fetchHeaderLink(f.id("server")));
        }, "none", 0);
        add("403 is not an expiry", [](ApiFixture &f) {
            return show(f.client->fetchAuditLogs(f.id("other")));
        }, "http 403", 0);
    }
    void expiryHook()
    {
        QFETCH(CallFn, call);
        QFETCH(QString, result);
        QFETCH(int, hooks);
        ApiFixture f;
        QCOMPARE(runCall(f, call), result);
        // The fixture counts hook runs, so this catches a hook that fires twice for one answer as
        // well as one that is missing.
        QCOMPARE(f.unauthorized, hooks);
    }

    void lateAnswerOfEarlierSessionEndsNothing()
    {
        ApiFixture f;
        fake::RouteScript slow;
        slow.status = 401;
        // The delay opens a window in which the token can be swapped while the 401 is still on its
        // way.
        slow.delayMs = 300;
        f.server.script("GET", "/api/users/@me", slow);
        f.client->sessionToken = QStringLiteral("first");
        auto running = std::make_shared<Running>();
        auto task = track(show(f.client->fetchSelf()), running);
        // Waiting until the server has logged the request guarantees that it left with "first".
        // Swapping the token earlier could send "second" and the test would prove nothing.
        QVERIFY(waitUntil([&] { return f.server.count("GET", "/api/users/@me") == 1; }));
        f.client->sessionToken = QStringLiteral("second"); // a new sign-in meanwhile
        QVERIFY(waitUntil([&] { return running->done; }));
        QCOMPARE(running->result, QStringLiteral("http 401"));
        // The 401 belongs to "first" while "second" is current, so the caller gets its error but
        // the new session survives.
        QCOMPARE(f.unauthorized, 0);

        // The same answer to the session that is still current does end it, once per answer.
        QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->fetchSelf()); }), QStringLiteral("http 401"));
        // This time "second" was both sent and still current when the answer came, so the count
        // goes from 0 to 1.
        QCOMPARE(f.unauthorized, 1);
    }

    void failingHookStillReportsTheError()
    {
        ApiFixture f;
        f.client->sessionToken = QStringLiteral("expired");
        // Replaces the fixture's counting hook. An exception from the handler must not take the
        // place of the HTTP error, since callers decide what to do by its status.
        f.client->onUnauthorized = [] { throw std::runtime_error("handler broke"); };
        QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->fetchSelf()); }), QStringLiteral("http 401"));
    }

    void logoutClearsTokenEvenWithoutAnswer()
    {
        ApiFixture f;
        // The connection is dropped without a response, so logout throws. The token must be gone
        // all the same, or a user who signs out while offline would stay signed in on this device.
        f.server.script("DELETE", "/api/auth/session", fake::RouteScript{.drop = true});
        try {
            await(f.client->logout());
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QVERIFY(!e.hasResponse());
        }
        QVERIFY(!f.client->sessionToken);
    }

    // A new host replaces the client while its requests run: they end with an error.
    void droppedClientEndsItsRequests()
    {
        ApiFixture f;
        f.server.script("GET", "/api/users/@me", fake::RouteScript{.status = 401, .delayMs = 300});
        f.server.script("GET", "/api/v1/public/spaces/:id/header-link", fake::RouteScript{.delayMs = 300});
        auto self = std::make_shared<Running>();
        auto link = std::make_shared<Running>();
        auto waiter = std::make_shared<Running>();
        auto t1 = track(show(f.client->fetchSelf()), self);
        auto t2 = track(show(f.client->fetchHeaderLink(f.id("server"))), link);
        auto t3 = track(show(f.client->fetchHeaderLink(f.id("server"))), waiter);
        // Three calls are running but only two requests arrive, because the second header-link
        // caller waits on the first one's request. That gives the test a suspended owner and a
        // suspended waiter as well as an ordinary call.
        QVERIFY(waitUntil([&] { return f.server.requests().size() == 2; }));
        // Destroys the client while all three calls are suspended inside it. Each must wake up and
        // finish without using the client again.
        f.client.reset();
        QVERIFY(waitUntil([&] { return self->done && link->done && waiter->done; }));
        // The status is 0 and not 401, because the call ended before the server's delayed answer.
        // The header-link calls report the same event as no link.
        QCOMPARE(self->result, QStringLiteral("http 0"));
        QCOMPARE(link->result, QStringLiteral("none"));
        QCOMPARE(waiter->result, QStringLiteral("none"));
        QTest::qWait(400); // the late answers find nothing to touch
        QCOMPARE(f.unauthorized, 0);
    }

    // The environment, and its clock, ended while an answer was on its way (a
    // test that ended, in the program never): the late answer touches neither.
    void lateAnswerAfterTheClockWentIsIgnored()
    {
        ApiFixture f(true);
        f.server.script("GET", "/api/v1/public/spaces/:id/header-link", fake::RouteScript{.delayMs = 300});
        auto link = std::make_shared<Running>();
        auto task = track(show(f.client->fetchHeaderLink(f.id("server"))), link);
        QVERIFY(waitUntil([&] { return f.server.requests().size() == 1; }));
        // Only the clock goes; the client stays alive with its request open. Storing a link in the
        // cache needs the time, so the late answer has to notice that the clock is missing before
        // it reads it.
        f.env.fakeClock.reset();
        QVERIFY(waitUntil([&] { return link->done; }));
        // A script that only delays still delivers the normal link, as the concurrent-callers test
        // shows. Getting none here therefore means that the client discarded a good answer.
        QCOMPARE(link->result, QStringLiteral("none"));
    }

    // ---- time-outs on the test clock ------------------------------------------------

    void timeouts_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("silentHost"); // blackholed host: nothing connects
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("result");

        // Receive rows name a method and a route that will never answer. Connect rows leave both
        // empty and name a host instead, because no request gets far enough to be matched to a
        // route.
        auto add = [](const char *name, CallFn call, QByteArray method, QString route, QString silentHost, int limit,
                      QString result) {
            QTest::newRow(name) << call << method << route << silentHost << limit << result;
        };
        add("chat server receive", [](ApiFixture &f) { return show(f.client->fetchSelf()); }, "GET", "/api/users/@me", "",
            20000, "receive timeout");
        add("maker receive", [](ApiFixture &f) { return show(f.client->fetchMinVersion()); }, "GET",
            "/zuno/version/check", "", 20000, "receive timeout");
        // Uploads wait 120 s for an answer where ordinary calls wait 20 s, since a large file can
        // take long to send and store.
        add("upload receive", [](ApiFixture &f) {
            return show(f.client->uploadAttachment(sampleUploadFile(), "a.txt"));
        }, "POST", "/autumn/attachments", "", 120000, "receive timeout");
        // Previews and header links are extras, so their time-outs give none and not an error.
        // Their limits of 15 s and 8 s are also shorter than the 20 s of ordinary calls.
        add("preview receive", [](ApiFixture &f) { return show(f.client->fetchEmbed("https://x.test")); }, "GET",
            "/january/embed", "", 15000, "none");
        add("header link receive", [](ApiFixture &f) { return show(f.client->fetchHeaderLink(f.id("server"))); }, "GET",
            "/api/v1/public/spaces/:id/header-link", "", 8000, "none");
        add("chat server connect", [](ApiFixture &f) { return show(f.client->fetchSelf()); }, "", "", "zuno.test",
            10000, "connect timeout");
        // The header link gives up after 8 s in both phases, sooner than the 10 s that an ordinary
        // call allows for connecting.
        add("header link connect", [](ApiFixture &f) { return show(f.client->fetchHeaderLink(f.id("server"))); }, "", "",
            "admin.zuno.test", 8000, "none");
    }
    void timeouts()
    {
        QFETCH(CallFn, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QString, silentHost);
        QFETCH(int, limitMs);
        QFETCH(QString, result);

        // The fixture runs on a fake clock here, so a limit of two minutes is tested without
        // waiting for it.
        ApiFixture f(true);
        if (!silentHost.isEmpty())
            f.server.setHostMode(silentHost, fake::FakeServer::HostMode::Blackhole);
        else
            f.server.script(method, route, fake::RouteScript{.delayMs = -1});
        auto running = std::make_shared<Running>();
        auto task = track(call(f), running);
        // The clock may only move once the request is in the phase under test. A receive row can
        // watch the request log, but a blackholed host logs nothing, so that case has to wait a
        // short real time.
        if (silentHost.isEmpty())
            QVERIFY(waitUntil([&] { return f.server.count(method, route) == 1; }));
        else
            QTest::qWait(100); // the proxy has taken the connection and holds it
        // Stops one millisecond short of the limit. For 20000 that is 19999, where the call must
        // still be running; the single millisecond added below reaches 20000 and must end it.
        // Together the two steps pin the limit exactly.
        f.env.fakeClock->advance(limitMs - 1);
        // A short real wait lets the event loop deliver anything that fired too early. Without it
        // the next check could pass merely because the coroutine had not yet resumed.
        QTest::qWait(50);
        QVERIFY(!running->done);
        f.env.fakeClock->advance(1);
        QVERIFY(waitUntil([&] { return running->done; }));
        QCOMPARE(running->result, result);
        QCOMPARE(f.unauthorized, 0);
    }

    void timeoutsAreInjectable()
    {
        StoatClientTimeouts t;
        // Runs on the real clock, so the limit has to be short.
        t.receive = 150ms;
        ApiFixture f(false, t);
        f.server.script("GET", "/api/users/@me", fake::RouteScript{.delayMs = -1});
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->fetchSelf()); }), QStringLiteral("http 0"));
        // The default receive limit is 20 s, so finishing within 5 s shows that the injected 150
        // ms was used. The margin is wide to keep slow machines from failing the test.
        QVERIFY(elapsed.elapsed() < 5000);
    }

    // ---- uploads and downloads ----------------------------------------------------------

    void uploads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("attachment, Chinese name") << 0 << "测试 图片.png" << "attachments" << "image/png";
        // The upper-case extension must still give image/jpeg, so the type lookup can't depend on
        // case.
        QTest::newRow("avatar") << 1 << "头像.JPG" << "avatars" << "image/jpeg";
        QTest::newRow("icon") << 2 << "icon.webp" << "icons" << "image/webp";
        QTest::newRow("banner") << 3 << "banner.gif" << "banners" << "image/gif";
        QTest::newRow("unknown extension") << 0 << "data.zzqx" << "attachments" << "application/octet-stream";
        QTest::newRow("no extension") << 0 << "upload" << "attachments" << "application/octet-stream";
        // Inside a multipart header a raw quote would end the file name and a raw line break would
        // start a new header line. The name must be escaped when sent and read back unchanged on
        // the server.
        QTest::newRow("quote and line break in the name") << 0 << "a\"b\r\nX-Evil: 1.txt" << "attachments"
                                                           << "text/plain";
    }
    void uploads()
    {
        QFETCH(int, kind);
        QFETCH(QString, fileName);
        QFETCH(QString, tag);
        QFETCH(QString, contentType);

        ApiFixture f;
        QTemporaryDir dir;
        // The zero byte is added through the constructor because appending a C string stops at the
        // first zero. The literal below is split after \x01 because the b of "binary" is a hex
        // digit and would be read as part of the escape. The zero byte, the line breaks and the
        // leading dashes would break code that treats the body as text or picks a careless
        // boundary. One chunk is 28 bytes, so the file is 28000.
        QByteArray chunk(1, '\0');
        chunk += "\x01" "binary\r\n--not a boundary\r\n";
        const QByteArray data = chunk.repeated(1000);
        const QString path = writeFile(dir, data);
        QCoro::Task<QString> task = kind == 0   ? f.client->uploadAttachment(path, fileName)
                                    : kind == 1 ? f.client->uploadAvatar(path, fileName)
                                    : kind == 2 ? f.client->uploadServerIcon(path, fileName)
                                                : f.client->uploadServerBanner(path, fileName);
        const QString id = await(std::move(task));

        const auto requests = f.server.requestsTo("POST", "/autumn/:tag");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(QString::fromUtf8(requests.first().rawPath), "/autumn/" + tag);
        QCOMPARE(QString::fromUtf8(requests.first().header("X-Session-Token")), f.id("token"));
        const fake::FakeFile file = f.state().files.value(id);
        QCOMPARE(file.tag, tag);
        QCOMPARE(file.filename, fileName);
        QCOMPARE(file.contentType, contentType);
        QCOMPARE(file.uploader, f.id("me"));
        QCOMPARE(file.data, data);

        // The stored file comes back from the file server, without the token.
        const QByteArray back = await(f.client->downloadFile(f.client->config().fileUrl(tag, id)));
        QCOMPARE(back, data);
        // A download needs no session, so the token must not be attached even though the client
        // holds one at this point.
        QVERIFY(!f.server.requests().last().hasHeader("X-Session-Token"));
    }

    void uploadOfMissingFileSendsNothing()
    {
        ApiFixture f;
        const auto before = f.server.requests().size();
        const QString result = runCall(f, [](ApiFixture &f) {
            return show(f.client->uploadAttachment("/nonexistent/dir/file.png", "file.png"));
        });
        // The message names the file as the user knows it and comes from the read failing before
        // any request is made, which is why the request count stays the same.
        QVERIFY(result.startsWith("error: cannot read file.png"));
        QCOMPARE(f.server.requests().size(), before);
    }

    void downloadsStayOnTheServiceHost()
    {
        ApiFixture f;
        const auto before = f.server.requests().size();
        // Each address breaks one condition: a foreign host, plain http on the right host, and a
        // subdomain of the right host. The last one shows that the host is compared whole and not
        // by its ending.
        for (const QString &url : {QStringLiteral("https://evil.test/autumn/attachments/x"),
                                  QStringLiteral("http://") + f.env.settings.defaultHost + "/autumn/attachments/x",
                                  QStringLiteral("https://admin.") + f.env.settings.defaultHost + "/autumn/x"}) {
            try {
                await(f.client->downloadFile(url));
                QFAIL(qPrintable("downloaded from " + url));
            } catch (const HttpError &e) {
                QVERIFY(!e.hasResponse());
            }
        }
        QCOMPARE(f.server.requests().size(), before);
    }

    // A connection that closes before the announced length arrived is a failure:
    // never "no messages", never a partial file taken for the whole.
    void cutOffAnswersFail_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("whole"); // the same call answered in full
        QTest::newRow("messages") << CallFn([](ApiFixture &f) { return show(f.client->fetchMessages(f.id("text"))); })
                                  << "/api/channels/:id/messages"
                                  << "messages:third hello,mine,hello world";
        QTest::newRow("file download") << CallFn([](ApiFixture &f) {
            return show(f.client->downloadFile(f.client->config().fileUrl("attachments", f.id("big"))));
        }) << "/autumn/:tag/:id" << QString("bytes:" + QString(1000, 'F'));
    }
    void cutOffAnswersFail()
    {
        QFETCH(CallFn, call);
        QFETCH(QString, route);
        QFETCH(QString, whole);
        ApiFixture f;
        // The row's lambda looks up "big" only when it is called, so the id has to be registered
        // here, after the fixture exists and before runCall.
        f.ids.insert("big", f.state().addFile(QStringLiteral("attachments"), QStringLiteral("big.txt"),
                                              QStringLiteral("text/plain"), QByteArray(1000, 'F')));
        f.server.script("GET", route, cutOffAnswer(14, 1));
        // The server had already sent status 200 when the connection closed. The error still
        // reports status 0, so a caller can't take the cut answer for a success, and the 200
        // survives only in the text.
        QCOMPARE(runCall(f, call), QStringLiteral("http 0 RemoteHostClosedError after HTTP 200"));
        QCOMPARE(f.server.count("GET", route), 1);
        // The script cuts off one answer. The same call on the same client then gets everything,
        // so the failure leaves nothing behind that would spoil a retry.
        QCOMPARE(runCall(f, call), whole);
    }

    // ---- outside text in paths --------------------------------------------------------

    void reactionEmojiArrivesWhole_data()
    {
        QTest::addColumn<QString>("emoji");
        // Holds the percent-encoded UTF-8 bytes. One visible emoji can be several code points,
        // such as a thumb and a skin tone as two groups of four bytes, and dropping a joiner or a
        // variation selector would name a different reaction.
        QTest::addColumn<QString>("rawSegment");
        QTest::newRow("one code point") << "🎉" << "%F0%9F%8E%89";
        QTest::newRow("skin tone") << "👍🏽" << "%F0%9F%91%8D%F0%9F%8F%BD";
        QTest::newRow("joined family") << "👨‍👩‍👧" << "%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9%E2%80%8D%F0%9F%91%A7";
        QTest::newRow("flag") << "🇨🇳" << "%F0%9F%87%A8%F0%9F%87%B3";
        QTest::newRow("keycap") << "1️⃣" << "1%EF%B8%8F%E2%83%A3";
    }
    void reactionEmojiArrivesWhole()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, rawSegment);
        ApiFixture f;
        await(f.client->reactMessage(f.id("text"), f.id("m1"), emoji));
        // Compares the raw path, because a decoded one would hide wrong or double encoding.
        QCOMPARE(QString::fromUtf8(f.server.requests().last().rawPath),
                 f.fill(QStringLiteral("/api/channels/{text}/messages/{m1}/reactions/")) + rawSegment);
        const QJsonObject reactions = f.state().messages.value(f.id("m1")).value("reactions").toObject();
        QCOMPARE(reactions.keys(), QStringList{emoji});

        await(f.client->unreactMessage(f.id("text"), f.id("m1"), emoji));
        // Removing the only reaction drops the whole reactions key on the server. Had the removal
        // been encoded differently from the addition, the entry would still be there.
        QVERIFY(!f.state().messages.value(f.id("m1")).contains("reactions"));
    }

    void typedTextStaysOneSegment_data()
    {
        QTest::addColumn<CallFn>("call");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("text");

        QTest::newRow("invite code stepping out") << CallFn([](ApiFixture &f) {
            return show(f.client->joinServer("../../zuno/auth/account/delete"));
        }) << "/api/invites/:code" << "code" << "../../zuno/auth/account/delete";
        QTest::newRow("invite code with a query") << CallFn([](ApiFixture &f) {
            return show(f.client->deleteInvite("INV1?x=1#y"));
        }) << "/api/invites/:code" << "code" << "INV1?x=1#y";
        QTest::newRow("user id with a slash") << CallFn([](ApiFixture &f) {
            return show(f.client->fetchUser("x/../../servers/create"));
        }) << "/api/users/:id" << "id" << "x/../../servers/create";
        // The percent sign must itself be encoded, so "%2F" travels as "%252F". Sent as it stands,
        // the server would decode it to a slash and read back a different text from the one typed.
        QTest::newRow("space id with encoded slash") << CallFn([](ApiFixture &f) {
            return show(f.client->fetchHeaderLink("a%2F..%2Fb"));
        }) << "/api/v1/public/spaces/:id/header-link" << "id" << "a%2F..%2Fb";
    }
    void typedTextStaysOneSegment()
    {
        QFETCH(CallFn, call);
        QFETCH(QString, route);
        QFETCH(QString, param);
        QFETCH(QString, text);
        ApiFixture f;
        // If a typed path climbs out of its segment and reaches this route, qFatal aborts the
        // whole test program, which can't be mistaken for an ordinary failed call.
        f.server.route("POST", "/zuno/auth/account/delete", [](fake::FakeRequest &) -> fake::FakeResponse {
            qFatal("reached the account deletion");
        });
        const QString result = runCall(f, call);
        QVERIFY2(result == "http 404" || result == "none", qPrintable(result));
        const auto log = f.server.requests();
        QCOMPARE(log.size(), 1);
        // The empty method leaves the verb open, since the rows make different kinds of request.
        QCOMPARE(f.server.requestsTo("", route).size(), 1);
        // The server reads back exactly the text that was typed, as one segment.
        fake::FakeRequest r = log.first();
        // An unescaped slash in the typed text would raise this count above that of the route
        // pattern.
        QVERIFY(r.rawPath.count('/') == QString(route).count('/'));
        QHash<QString, QString> params;
        const QStringList segs = route.split('/', Qt::SkipEmptyParts);
        // The path starts with a slash, so its first piece is empty. Dropping it matches
        // SkipEmptyParts on the route and keeps the indexes aligned: in /api/invites/:code the
        // parameter is at index 2 in both lists.
        const QList<QByteArray> raw = r.rawPath.split('/').mid(1);
        QCOMPARE(QUrl::fromPercentEncoding(raw.value(segs.indexOf(":" + param))), text);
        QVERIFY(f.state().accountOf(f.id("me")));
    }

    void dotSegmentsAreNeverSent()
    {
        ApiFixture f;
        // Percent-encoding leaves dots as they are, and URL handling resolves such segments, so
        // /api/users/.. would turn into /api/. Escaping can't help here, so the client has to
        // refuse these ids before it sends anything.
        for (const QString &id : {QStringLiteral("."), QStringLiteral("..")}) {
            f.ids.insert("dots", id);
            QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->fetchUser(f.id("dots"))); }),
                     QStringLiteral("http 0 invalid path"));
            QCOMPARE(runCall(f, [](ApiFixture &f) { return show(f.client->deleteInvite(f.id("dots"))); }),
                     QStringLiteral("http 0 invalid path"));
        }
        QCOMPARE(f.server.requests().size(), 0);
    }

    // ---- errors: what they carry and what their text shows ------------------------------

    void errorTextNamesRequestButNoSecret_data()
    {
        QTest::addColumn<CallFn>("call");
        // Compared as a prefix, so a row can stop after the path or go on into the server's
        // answer.
        QTest::addColumn<QString>("shown");  // must appear
        QTest::addColumn<QString>("secret"); // must not

        QTest::newRow("password") << CallFn([](ApiFixture &f) { return show(f.client->login("me@zuno.test", "s3cret-pw")); })
                                  << "HTTP 401 POST /api/auth/session/login: {\"type\":\"InvalidCredentials\"}"
                                  << "s3cret-pw";
        QTest::newRow("token in the header") << CallFn([](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("tok-abcdef-123");
            return show(f.client->fetchSelf());
        }) << "HTTP 401 GET /api/users/@me" << "tok-abcdef-123";
        QTest::newRow("token in the body") << CallFn([](ApiFixture &f) {
            f.client->sessionToken = QStringLiteral("tok-abcdef-123");
            return show(f.client->editUsername("13900000000", "x"));
        }) << "HTTP 401 POST /zuno/auth/profile/username" << "tok-abcdef-123";
        // The server's own explanation is kept in the text, while the number that was submitted
        // must not be.
        QTest::newRow("identity number") << CallFn([](ApiFixture &f) {
            return show(f.client->submitRealname("张三", "110105194912310021"));
        }) << "HTTP 400 POST /zuno/kyc/verify: {\"detail\":\"身份证号码格式不正确\"}" << "110105194912310021";
        QTest::newRow("sms code") << CallFn([](ApiFixture &f) { return show(f.client->loginByPhone("13900000000", "999999")); })
                                  << "HTTP 400 POST /zuno/auth/phone/login" << "999999";
    }
    void errorTextNamesRequestButNoSecret()
    {
        QFETCH(CallFn, call);
        QFETCH(QString, shown);
        QFETCH(QString, secret);
        ApiFixture f;
        try {
            await(call(f));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.startsWith(shown), qPrintable(text));
            QVERIFY2(!text.contains(secret), qPrintable(text));
            // The text of what() and the separate message are checked on their own, because either
            // could end up in a log or on screen.
            QVERIFY(!e.message().contains(secret));
            QCOMPARE(e.header("Content-Type"), QByteArray("application/json"));
        }
    }

    void noAnswerIsToldApartFromAStatus()
    {
        ApiFixture f;
        f.server.script("GET", "/api/users/:id", fake::RouteScript{.status = 503, .body = "busy"});
        try {
            await(f.client->fetchUser(f.id("bob")));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 503);
            QCOMPARE(e.body(), QByteArray("busy"));
            QCOMPARE(e.kind(), HttpError::Kind::Status);
        }
        // From here on nothing listens, so the same call fails without a status. The error kind
        // changes from Status to Network, and the text opens with "no response" in place of a
        // status code.
        f.server.close();
        try {
            await(f.client->fetchUser(f.id("bob")));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QVERIFY(!e.hasResponse());
            QCOMPARE(e.kind(), HttpError::Kind::Network);
            QVERIFY(QString::fromUtf8(e.what()).startsWith("no response GET /api/users/"));
        }
    }

    void otherCertificateIsRefused()
    {
        ApiFixture f;
        AppSettings other = f.env.settings;
        // A SHA-256 digest is 32 bytes, so this pin has the right length but doesn't match the
        // server's certificate. That exercises the comparison itself and not a length check.
        other.pinnedCertSha256 = QByteArray(32, 'x');
        StoatClient client(f.client->config(), other, f.env.clock());
        // The second client doesn't share the fixture client's session. With a good token set, the
        // certificate is the only thing left that can make the call fail.
        client.sessionToken = f.id("token");
        try {
            await(client.fetchSelf());
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QVERIFY(!e.hasResponse());
        }
        QVERIFY(!await(client.fetchHeaderLink(f.id("server"))));
        // The connection is refused during the TLS handshake, so no request, and with it no token,
        // ever reaches the server.
        QCOMPARE(f.server.requests().size(), 0);
    }

    // ---- the header link -----------------------------------------------------------------

    void headerLinkIsSharedByConcurrentCallers()
    {
        ApiFixture f;
        f.server.script("GET", "/api/v1/public/spaces/:id/header-link", fake::RouteScript{.delayMs = 200, .times = 1});
        QList<std::shared_ptr<Running>> runs;
        // Tasks can be moved but not copied, which std::vector accepts. It also keeps them all
        // until the test ends.
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 10; ++i) {
            runs << std::make_shared<Running>();
            tasks.push_back(track(show(f.client->fetchHeaderLink(f.id("server"))), runs.last()));
        }
        QVERIFY(waitUntil([&] { return std::all_of(runs.begin(), runs.end(), [](auto &r) { return r->done; }); }));
        for (const auto &r : runs)
            QCOMPARE(r->result, QStringLiteral("https://zuno.test/h"));
        const auto requests = f.server.requestsTo("GET", "/api/v1/public/spaces/:id/header-link");
        // The delay holds the first request open while the other nine calls start, so they have to
        // join it. One logged request for ten results proves that they did.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().host, QStringLiteral("admin.zuno.test"));
        QVERIFY(!requests.first().hasHeader("X-Session-Token"));

        // Failing callers share one failure too, and all get none.
        f.server.script("GET", "/api/v1/public/spaces/:id/header-link",
                        fake::RouteScript{.status = 500, .delayMs = 200, .times = 1});
        // The second round asks for another space, because the link of the first one is now cached
        // and would be answered without a request.
        runs.clear();
        for (int i = 0; i < 10; ++i) {
            runs << std::make_shared<Running>();
            tasks.push_back(track(show(f.client->fetchHeaderLink(f.id("other"))), runs.last()));
        }
        QVERIFY(waitUntil([&] { return std::all_of(runs.begin(), runs.end(), [](auto &r) { return r->done; }); }));
        for (const auto &r : runs)
            QCOMPARE(r->result, QStringLiteral("none"));
        // One request from the successful round and one from the failing round. Without sharing,
        // the failing round alone would have added ten.
        QCOMPARE(f.server.count("GET", "/api/v1/public/spaces/:id/header-link"), 2);
    }

    void headerLinkCacheLastsFiveMinutes()
    {
        ApiFixture f(true);
        const QString route = "/api/v1/public/spaces/:id/header-link";
        auto fetch = [&] { return runCall(f, [](ApiFixture &f) { return show(f.client->fetchHeaderLink(f.id("server"))); }); };

        QCOMPARE(fetch(), QStringLiteral("https://zuno.test/h"));
        QCOMPARE(f.server.count("GET", route), 1);
        f.env.fakeClock->advance(299s);
        // Changing the link on the server makes a cached answer tell itself apart from a fresh
        // one. At 299 s the old link must still come back.
        f.state().headerLinks.insert(f.id("server"), QStringLiteral("https://zuno.test/new"));
        QCOMPARE(fetch(), QStringLiteral("https://zuno.test/h"));
        QCOMPARE(f.server.count("GET", route), 1);
        // 299 s and 1 s make exactly 300 s, and at that age the entry already counts as expired.
        f.env.fakeClock->advance(1s);
        QCOMPARE(fetch(), QStringLiteral("https://zuno.test/new"));
        QCOMPARE(f.server.count("GET", route), 2);

        // An error after expiry gives none and keeps the old link, fetched again each time.
        f.env.fakeClock->advance(300s);
        // Both scripted failures are used up by the next two calls, which takes the count from 2
        // to 4. A cached failure would have left it at 3.
        f.server.script(QByteArray("GET"), route, fake::RouteScript{.status = 500, .times = 2});
        QCOMPARE(fetch(), QStringLiteral("none"));
        QCOMPARE(fetch(), QStringLiteral("none"));
        QCOMPARE(f.server.count("GET", route), 4);
        // With the script spent, this fifth request succeeds and starts a new five-minute period.
        QCOMPARE(fetch(), QStringLiteral("https://zuno.test/new"));

        // A blank link is not cached: every call asks again.
        f.env.fakeClock->advance(301s);
        // A link made only of spaces counts as no link. The two calls below each send a request,
        // taking the count from 5 to 7.
        f.state().headerLinks.insert(f.id("server"), QStringLiteral("   "));
        QCOMPARE(fetch(), QStringLiteral("none"));
        QCOMPARE(fetch(), QStringLiteral("none"));
        QCOMPARE(f.server.count("GET", route), 7);

        // No space, no request.
        QCOMPARE(await(f.client->fetchHeaderLink(QString())), std::optional<QString>());
        QCOMPARE(f.server.count("GET", route), 7);
    }
};

// Supplies the program's main function for this class. The .moc include after it is needed because
// a class with Q_OBJECT is defined in a source file, so its generated code has to be compiled in
// here.
ZUNO_TEST_MAIN(TestStoatClientBehaviour)
#include "tst_stoat_client_behaviour.moc"
