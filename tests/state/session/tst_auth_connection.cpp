// The session controller's event socket on the FakeClock: events into
// lastEventProvider, the reconnect back-off, single-flight connects, refreshReady,
// reconnectIfDown, the expiry and sign-out. The network runs in real time, so a
// test moves the clock step by step and waits for the network in between.
#include "session_harness.h"
#include "state/ready_views.h"
#include "test_main.h"


#include <QJsonArray>
#include <QTimer>

namespace zuno {
char *toString(WsStatus s)
{
    return qstrdup(qPrintable(wsStatusText(s)));
}
} // namespace zuno

using namespace zuno;
using namespace zuno::test;

namespace {

// A signed-in harness on the FakeClock that records the connection's course.
struct Connected : SessionHarness {
    Connected() : SessionHarness(true)
    {
        watch = c().get(connectionStateProvider).watch([this](const WsStatus &s) {
            states << s;
            if (s == WsStatus::connecting)
                attemptsAt << clock().monotonicMs();
        });
        eventSub = c().get(lastEventProvider).subscribe([this](const QJsonObject &e) { events << e; });
    }
    FakeClock &clock() { return *env.fakeClock; }

    // Follows the socket's own reports, after the controller (which subscribed first).
    void followSocket()
    {
        socketSub = socket()->status().subscribe([this](const WsStatus &s) {
            if (s == WsStatus::disconnected)
                ++socketDowns;
        });
    }
    // The failed attempt has ended and both of its reports have been handled.
    bool settleDown(int downs)
    {
        return waitUntil([&] { return socketDowns >= downs && connection() == WsStatus::disconnected; });
    }
    // Moves the clock a second at a time until the next attempt starts (at most `limit` s).
    bool nextAttempt(int limit = 40)
    {
        const auto before = attemptsAt.size();
        for (int i = 0; i < limit && attemptsAt.size() == before; ++i)
            clock().advance(1000);
        return attemptsAt.size() > before;
    }

    QList<WsStatus> states;
    QList<qint64> attemptsAt;
    QList<QJsonObject> events;
    int socketDowns = 0;
    Subscription watch, eventSub, socketSub;
};

QList<qint64> gaps(qint64 from, const QList<qint64> &times)
{
    QList<qint64> out;
    for (qint64 t : times) {
        out << (t - from) / 1000;
        from = t;
    }
    return out;
}

} // namespace

class TestAuthConnection : public QObject {
    Q_OBJECT
private slots:
    void eventsReachLastEventInOrder()
    {
        Connected h;
        // A frame that follows "Ready" at once is not lost while the snapshot lands.
        const QJsonObject early{{"type", "ChannelStartTyping"}, {"id", "early"}};
        h.ws().setReadyFor([&h, early](const QString &token) {
            QTimer::singleShot(0, &h.server, [&h, early] { h.ws().push(early); });
            return h.state().readyFor(h.state().sessionByToken(token)->userId);
        });
        QVERIFY(h.signIn());
        const QJsonObject message{{"type", "Message"}, {"_id", "m1"}, {"channel", h.channelId}};
        const QJsonObject again = h.state().readyFor(h.aliceId);
        h.ws().push(message);
        h.ws().push(message);
        h.ws().push(QJsonObject{{"type", "Pong"}, {"data", 1}});
        h.ws().push(again);
        QVERIFY(waitUntil([&] { return h.events.size() >= 4; }));
        QCOMPARE(h.events, (QList<QJsonObject>{early, message, message, again}));
        // The "Ready" that completed the connect is the snapshot, not an event.
        QCOMPARE(h.ready(), std::optional<ReadyData>(ReadyData::fromJson(h.state().readyFor(h.aliceId))));
    }

    void presenceFollowsTheSocket()
    {
        Connected h;
        h.ws().setTrackPresence(true);
        QList<QPair<QJsonObject, QStringList>> updates; // presence events and their audience
        h.state().onEvent = [&](const QJsonObject &e, const QStringList &audience) {
            if (e.value("type").toString() == u"UserUpdate")
                updates << qMakePair(e, audience);
            h.ws().pushToUsers(e, audience);
        };
        auto online = [&h] { return h.state().users.value(h.aliceId).value("online").toBool(); };
        auto update = [&h](bool on) {
            return QJsonObject{{"type", "UserUpdate"}, {"id", h.aliceId}, {"data", QJsonObject{{"online", on}}},
                               {"clear", QJsonArray{}}};
        };
        QVERIFY(!online());
        QVERIFY(h.signIn());
        // Her own snapshot already shows her online; Bob, her friend, is told.
        QVERIFY(online());
        const StoatUser *self = h.c().get(usersProvider).get().find(h.aliceId);
        QVERIFY(self && self->online());
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates[0].first, update(true));
        QCOMPARE(updates[0].second, QStringList{h.bobId});

        // The socket ends: offline, and told the same way.
        h.followSocket();
        h.ws().drop();
        QVERIFY(h.settleDown(1));
        QVERIFY(waitUntil([&] { return updates.size() == 2; }));
        QCOMPARE(updates[1].first, update(false));
        QVERIFY(!online());

        // The reconnect brings her back.
        QVERIFY(h.nextAttempt());
        QVERIFY(h.waitConnected());
        QVERIFY(waitUntil([&] { return updates.size() == 3; }));
        QCOMPARE(updates[2].first, update(true));

        // A user who chose to be invisible never shows online.
        QJsonObject alice = h.state().users.value(h.aliceId);
        alice.insert("status", QJsonObject{{"presence", "Invisible"}});
        alice.insert("online", false);
        h.state().users.insert(h.aliceId, alice);
        h.ws().drop();
        QVERIFY(h.settleDown(2));
        QVERIFY(h.nextAttempt());
        QVERIFY(h.waitConnected());
        QVERIFY(!online());
        QCOMPARE(updates.size(), 3);
    }

    void backoffAfterDrop()
    {
        Connected h;
        QVERIFY(h.signIn());
        h.followSocket();
        h.ws().setTokenCheck([](const QString &) { return false; }); // every later attempt fails
        h.ws().drop();
        QVERIFY(h.settleDown(1));
        const qint64 droppedAt = h.clock().monotonicMs();
        h.attemptsAt.clear();
        for (int i = 0; i < 5; ++i) {
            QVERIFY(h.nextAttempt());
            QVERIFY(h.settleDown(2 + i));
        }
        QCOMPARE(gaps(droppedAt, h.attemptsAt), (QList<qint64>{1, 4, 16, 30, 30}));
        QCOMPARE(h.server.wsHandshakes(), 6);
    }

    void backoffAfterFailedFirstAttempt()
    {
        Connected h;
        h.ws().setTokenCheck([](const QString &) { return false; });
        QVERIFY(await(h.auth().login(h.host(), SessionHarness::kEmail, SessionHarness::kPassword)));
        h.followSocket();
        QVERIFY(h.settleDown(1));
        QCOMPARE(h.attemptsAt.size(), 1);
        const qint64 firstAt = h.attemptsAt.takeFirst();
        for (int i = 0; i < 4; ++i) {
            QVERIFY(h.nextAttempt());
            QVERIFY(h.settleDown(2 + i));
        }
        QCOMPARE(gaps(firstAt, h.attemptsAt), (QList<qint64>{2, 8, 30, 30}));

        // A successful connect starts the table again.
        h.ws().setTokenCheck({});
        QVERIFY(h.nextAttempt());
        QVERIFY(h.waitConnected());
        h.ws().drop();
        QVERIFY(h.settleDown(6));
        const qint64 droppedAt = h.clock().monotonicMs();
        h.attemptsAt.clear();
        QVERIFY(h.nextAttempt());
        QCOMPARE(gaps(droppedAt, h.attemptsAt), QList<qint64>{1});
        QVERIFY(h.waitConnected());
    }

    void serverKillAndRestart()
    {
        Connected h;
        QVERIFY(h.signIn());
        h.followSocket();
        const quint16 port = h.server.port();
        h.server.close();
        QVERIFY(h.settleDown(1));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(h.nextAttempt());
            QVERIFY(h.settleDown(2 + i));
        }
        QCOMPARE(h.connection(), WsStatus::disconnected);

        const QString newSpace = h.state().addServer(h.aliceId, QStringLiteral("重启后"));
        QVERIFY(h.server.listen(port));
        QVERIFY(h.nextAttempt());
        QVERIFY(h.waitConnected());
        QVERIFY(SessionHarness::idsOf(h.ready()->servers).contains(newSpace));
        QVERIFY(ReadyData::fromJson(h.cacheFile(h.aliceId)) == *h.ready());
    }

    // Timers and resumes that meet a running connect add no handshake; refreshes
    // that meet it add one more connect after it, shared by all of them.
    void oneConnectAtATime()
    {
        Connected h;
        QVERIFY(h.signIn());
        h.followSocket();
        h.ws().drop();
        QVERIFY(h.settleDown(1));
        const int before = h.server.wsHandshakes();

        auto resumed = follow(h.auth().reconnectIfDown());
        auto resumedAgain = follow(h.auth().reconnectIfDown());
        QVERIFY(resumedAgain->done); // it found the connect running
        auto refreshed = follow(h.auth().refreshReady());
        auto refreshedAgain = follow(h.auth().refreshReady());
        QVERIFY(!refreshed->done && !refreshedAgain->done); // they wait for the connect after it
        QVERIFY(waitUntil([&] { return resumed->done; }));
        QVERIFY(waitUntil([&] { return refreshed->done && refreshedAgain->done; }));
        QCOMPARE(h.connection(), WsStatus::connected);
        h.clock().advance(5000); // past every retry that could still be pending
        QVERIFY(!waitUntil([&] { return h.server.wsHandshakes() > before + 2; }, 300));
        QCOMPARE(h.server.wsHandshakes(), before + 2);
        QCOMPARE(h.ws().tokens().size(), before + 2);
    }

    // A change made on the server while a connect runs may miss that connect's
    // "Ready": a refresh asked for then is answered by a snapshot taken later.
    void aWriteDuringARunningConnectIsInTheNextSnapshot()
    {
        Connected h;
        QVERIFY(h.signIn());
        QString newSpace;
        std::shared_ptr<Followed> refreshed, refreshedAgain;
        bool armed = true;
        h.ws().setReadyFor([&](const QString &token) {
            const QJsonObject ready = h.state().readyFor(h.state().sessionByToken(token)->userId);
            if (std::exchange(armed, false)) {
                // This "Ready" is built; the change lands after it, and the screen
                // that made it asks for a refresh while the connect still runs.
                newSpace = h.state().addServer(h.aliceId, QStringLiteral("刚建的"));
                refreshed = follow(h.auth().refreshReady());
                refreshedAgain = follow(h.auth().refreshReady());
            }
            return ready;
        });
        const int before = h.server.wsHandshakes();
        auto first = follow(h.auth().refreshReady());
        QVERIFY(waitUntil([&] { return first->done && refreshed && refreshed->done && refreshedAgain->done; }));
        QVERIFY(SessionHarness::idsOf(h.ready()->servers).contains(newSpace));
        QCOMPARE(ReadyData::fromJson(h.cacheFile(h.aliceId)), *h.ready());
        QCOMPARE(h.server.wsHandshakes(), before + 2); // the two late calls share one connect
        QCOMPARE(h.connection(), WsStatus::connected);
    }

    // Frames the socket received but had not delivered yet when a refresh starts
    // reach the stores, in order, before the new snapshot's events.
    void framesReceivedBeforeARefreshAreDelivered()
    {
        Connected h;
        QVERIFY(h.signIn());
        h.events.clear();
        const QJsonObject first{{"type", "Message"}, {"_id", "m1"}, {"channel", h.channelId}, {"author", h.bobId}};
        const QJsonObject second{{"type", "ChannelStartTyping"}, {"id", h.channelId}, {"user", h.bobId}};
        // As the socket adds frames it read: delivered on a later turn.
        h.socket()->events().add(first);
        h.socket()->events().add(second);
        auto refreshed = follow(h.auth().refreshReady());
        QVERIFY(waitUntil([&] { return refreshed->done; }));
        const QJsonObject after{{"type", "Message"}, {"_id", "m2"}, {"channel", h.channelId}, {"author", h.bobId}};
        h.ws().push(after);
        QVERIFY(waitUntil([&] { return h.events.size() >= 3; }));
        QCOMPARE(h.events, (QList<QJsonObject>{first, second, after}));
    }

    // A consumer that refreshes while the frames that followed "Ready" are being
    // handed out does not cut the rest of them off.
    void aRefreshFromAConsumerKeepsTheRestOfTheFrames()
    {
        Connected h;
        const QJsonObject a{{"type", "ChannelStartTyping"}, {"id", "a"}};
        const QJsonObject b{{"type", "ChannelStartTyping"}, {"id", "b"}};
        bool pushEarly = true;
        h.ws().setReadyFor([&](const QString &token) {
            if (std::exchange(pushEarly, false)) {
                QTimer::singleShot(0, &h.server, [&] {
                    h.ws().push(a);
                    h.ws().push(b);
                });
            }
            return h.state().readyFor(h.state().sessionByToken(token)->userId);
        });
        std::shared_ptr<Followed> refreshed;
        Subscription refresher = h.c().get(lastEventProvider).subscribe([&](const QJsonObject &e) {
            if (e == a && !refreshed)
                refreshed = follow(h.auth().refreshReady());
        });
        QVERIFY(h.signIn());
        QVERIFY(waitUntil([&] { return refreshed && refreshed->done; }));
        QVERIFY(waitUntil([&] { return h.events.size() >= 2; }));
        QCOMPARE(h.events, (QList<QJsonObject>{a, b}));
    }

    void refreshReadyReplacesSnapshot()
    {
        Connected h;
        await(h.auth().refreshReady()); // signed out: nothing
        QCOMPARE(h.server.wsHandshakes(), 0);

        QVERIFY(h.signIn());
        const QString newSpace = h.state().addServer(h.aliceId, QStringLiteral("新空间"));
        h.states.clear();
        await(h.auth().refreshReady());
        QCOMPARE(h.connection(), WsStatus::connected);
        QVERIFY(h.states.contains(WsStatus::disconnected));
        QCOMPARE(h.states.last(), WsStatus::connected);
        QCOMPARE(SessionHarness::idsOf(h.ready()->servers), (QStringList{h.spaceId, newSpace}));
        QCOMPARE(ReadyData::fromJson(h.cacheFile(h.aliceId)), *h.ready());
        QCOMPARE(h.server.wsHandshakes(), 2);

        // The retry scheduled by the close finds the socket up.
        h.clock().advance(1000);
        QVERIFY(!waitUntil([&] { return h.server.wsHandshakes() > 2; }, 300));
        QCOMPARE(h.connection(), WsStatus::connected);
    }

    void reconnectIfDown_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("fresh socket: a ping") << "fresh" << false;
        QTest::newRow("silent for 46 s: reconnect") << "slept" << true;
        QTest::newRow("dropped: reconnect at once") << "dropped" << true;
    }
    void reconnectIfDown()
    {
        QFETCH(QString, situation);
        QFETCH(bool, reconnects);
        Connected h;
        await(h.auth().reconnectIfDown()); // signed out: nothing
        QCOMPARE(h.server.wsHandshakes(), 0);
        QVERIFY(h.signIn());
        if (situation == QLatin1String("slept")) {
            h.clock().setWallTime(h.clock().now().addSecs(46)); // a machine that slept
        } else if (situation == QLatin1String("dropped")) {
            h.ws().drop();
            QVERIFY(waitUntil([&] { return h.connection() == WsStatus::disconnected; }));
        }
        const int pings = int(h.ws().receivedOfType(QStringLiteral("Ping")).size());
        await(h.auth().reconnectIfDown());
        QCOMPARE(h.connection(), WsStatus::connected);
        QCOMPARE(h.server.wsHandshakes(), reconnects ? 2 : 1);
        if (!reconnects)
            QVERIFY(waitUntil([&] { return h.ws().receivedOfType(QStringLiteral("Ping")).size() == pings + 1; }));
    }

    // Several requests answered 401 at once end the session once.
    void expiryRunsOnce()
    {
        Connected h;
        QVERIFY(await(h.auth().sendSmsCode(SessionHarness::kPhone)) == std::nullopt);
        QVERIFY(await(h.auth().loginByPhone(h.host(), SessionHarness::kPhone, h.state().fixedSmsCode)));
        QVERIFY(h.waitConnected());
        QVERIFY(await(h.auth().setPresence(QStringLiteral("Busy"))) == std::nullopt);
        const QString cache = h.cachePath(h.aliceId);
        QVERIFY(QFile::exists(cache));

        h.endServerSessions();
        h.env.keychain->log.clear();
        auto rest = h.rest();
        QList<std::shared_ptr<Followed>> calls{follow(rest->fetchSelf()),
                                               follow(rest->fetchUser(h.bobId)),
                                               follow(rest->fetchMessages(h.channelId))};
        QVERIFY(waitUntil([&] {
            return std::all_of(calls.cbegin(), calls.cend(), [](const auto &f) { return f->done; }) &&
                   !h.authState().session && !h.stored().contains(AuthController::kPresenceKey);
        }));
        QCOMPARE(h.env.keychain->log.count(QStringLiteral("delete session_json")), 1);
        QCOMPARE(h.env.keychain->log.count(QStringLiteral("delete user_phone")), 1);
        QCOMPARE(h.env.keychain->log.count(QStringLiteral("delete self_presence")), 1);
        QVERIFY(h.stored().contains(AuthController::kHostKey));
        QCOMPARE(h.authState(), AuthState{});
        QVERIFY(!h.ready());
        QVERIFY(!QFile::exists(cache));
        QVERIFY(!h.rest()->sessionToken);
        QCOMPARE(h.connection(), WsStatus::disconnected);
        QCOMPARE(h.server.count("DELETE", "/api/auth/session"), 0);

        // Stopped: no reconnect however long we wait, and no second expiry.
        const int handshakes = h.server.wsHandshakes();
        h.clock().advance(120000);
        QVERIFY(!waitUntil([&] { return h.server.wsHandshakes() > handshakes; }, 300));
        await(h.auth().handleSessionExpired());
        QCOMPARE(h.env.keychain->log.count(QStringLiteral("delete session_json")), 1);

        // A new session can expire again.
        QVERIFY(h.signIn());
        h.endServerSessions();
        auto again = follow(h.rest()->fetchSelf());
        QVERIFY(waitUntil([&] { return again->done && !h.authState().session; }));
        QVERIFY(waitUntil([&] { return h.env.keychain->log.count(QStringLiteral("delete session_json")) == 2; }));
    }

    void logout()
    {
        Connected h;
        QVERIFY(await(h.auth().sendSmsCode(SessionHarness::kPhone)) == std::nullopt);
        QVERIFY(await(h.auth().loginByPhone(h.host(), SessionHarness::kPhone, h.state().fixedSmsCode)));
        QVERIFY(h.waitConnected());
        QVERIFY(await(h.auth().setPresence(QStringLiteral("Busy"))) == std::nullopt);
        const QString token = h.authState().session->token;
        const QString cache = h.cachePath(h.aliceId);

        await(h.auth().logout());
        QCOMPARE(h.authState(), AuthState{});
        const auto ended = h.server.requestsTo("DELETE", "/api/auth/session");
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().header("X-Session-Token"), token.toUtf8());
        QVERIFY(!h.state().sessionByToken(token));
        for (const QString &key : {AuthController::kSessionKey, AuthController::kPhoneKey, AuthController::kPresenceKey})
            QVERIFY2(!h.stored().contains(key), qPrintable(key));
        QCOMPARE(h.stored().value(AuthController::kHostKey), h.host());
        QVERIFY(!h.ready());
        QVERIFY(!QFile::exists(cache));
        QCOMPARE(h.connection(), WsStatus::disconnected);
        QVERIFY(waitUntil([&] { return h.ws().latest() == nullptr; }));

        h.clock().advance(120000);
        QVERIFY(!waitUntil([&] { return h.server.wsHandshakes() > 1; }, 300));
        h.env.keychain->log.clear();
        await(h.auth().handleSessionExpired());
        QVERIFY(h.env.keychain->log.isEmpty());
        // A second sign-out still runs (and a refused server logout is no failure).
        await(h.auth().logout());
        QCOMPARE(h.authState(), AuthState{});
    }
};

ZUNO_TEST_MAIN(TestAuthConnection)
#include "tst_auth_connection.moc"
