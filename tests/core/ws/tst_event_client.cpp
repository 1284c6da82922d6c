// The event socket client against the fake service's "/ws". The network runs in
// real time (waitUntil); the client's timers run on the FakeClock where a test
// needs them (clock.advance).
#include "core/platform/clock.h"
#include "core/ws/event_client.h"
#include "test_env.h"
#include "test_main.h"
#include "ws_control.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace zuno {
// Readable values in failed comparisons.
char *toString(WsStatus s)
{
    // Qt Test releases the returned text with delete[], so it has to be a heap copy made by
    // qstrdup. Qt Test finds the overload because it sits in the namespace of WsStatus.
    return qstrdup(qPrintable(wsStatusText(s)));
}
} // namespace zuno

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// What a connect attempt came to. Once done is true, exactly one of ready and error is set, so a
// test waits for done before it reads either.
struct Outcome {
    bool done = false;
    std::optional<ReadyData> ready;
    std::optional<WsError> error;
};

// Both parameters are taken by value, so the coroutine frame keeps the task and the outcome alive
// even after the starting function has returned. Only WsError is caught: with another exception
// done stays false and the waiting test runs into its time limit.
QCoro::Task<> track(QCoro::Task<ReadyData> task, std::shared_ptr<Outcome> out)
{
    try {
        out->ready = co_await task;
    } catch (const WsError &e) {
        out->error = e;
    }
    // Set last, after the result or the error is stored, so a poll on done cannot see a
    // half-filled outcome.
    out->done = true;
}

// The counterpart for disconnect. Nothing is caught here, so a disconnect that throws shows up as
// a flag that stays false.
QCoro::Task<> trackVoid(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// A type that is absent or not a string reads as an empty string, so such an event still takes its
// place in typesOf().
QString typeOf(const QJsonObject &o)
{
    return o.value(QStringLiteral("type")).toString();
}

QStringList typesOf(const QList<QJsonObject> &list)
{
    QStringList out;
    for (const auto &o : list)
        out << typeOf(o);
    return out;
}

// A fake service, an environment pointing at it and one client whose streams are recorded.
struct Harness {
    // The server has to listen before the environment is pointed at it. Without a server no test
    // here can mean anything, hence the abort instead of a failed check.
    explicit Harness(bool fakeClock = false, bool viaProxy = true) : env(fakeClock)
    {
        if (!server.listen())
            qFatal("fake server cannot listen");
        env.useServer(server, viaProxy);
        makeClient();
    }
    // May be called again after the settings were changed, as badCertificateIsRefused() does. The
    // old client is replaced and the recording moves to the new one, but what was already recorded
    // stays in the lists.
    void makeClient()
    {
        client = std::make_unique<EventClient>(InstanceConfig(env.settings.defaultHost), env.settings, env.clock());
        // The callbacks capture this, so a Harness has to stay at the address where it was built.
        statusSub = client->status().subscribe([this](const WsStatus &s) { statuses << s; });
        eventSub = client->events().subscribe([this](const QJsonObject &e) { events << e; });
    }
    fake::WsControl &ws() { return fake::wsControl(server); }
    // For a Harness made with fakeClock set to true; the others run on real time and have no clock
    // to advance.
    FakeClock &clock() { return *env.fakeClock; }

    // Starts an attempt without waiting for it. The returned task can be dropped because a QCoro
    // task starts at once and runs on by itself; the outcome is the way to follow it. By the time
    // this returns the client already says "connecting".
    std::shared_ptr<Outcome> startConnect(const QString &token = QStringLiteral("tok"))
    {
        auto out = std::make_shared<Outcome>();
        (void)track(client->connect(token), out);
        return out;
    }
    // Runs the event loop until the attempt ends and turns a failure into an exception: the
    // WsError itself, or a runtime_error when nothing happened within 10 seconds of real time.
    ReadyData connect(const QString &token = QStringLiteral("tok"))
    {
        auto out = startConnect(token);
        if (!waitUntil([&] { return out->done; }, 10000))
            throw std::runtime_error("connect did not end");
        if (out->error)
            throw *out->error;
        // The "Ready" event is delivered on a later turn.
        waitUntil([&] { return !events.isEmpty(); }, 2000);
        // The wait above ends at once if an earlier connection already left events in the list. A
        // test that connects twice can therefore not rely on the second "Ready" being recorded
        // when this returns.
        return *out->ready;
    }
    // Returns while the close may still be under way, which lets a test look at the client in that
    // state.
    std::shared_ptr<bool> startDisconnect()
    {
        auto done = std::make_shared<bool>(false);
        (void)trackVoid(client->disconnect(), done);
        return done;
    }
    // The count is a total, not the number of new frames: the second ping is waited for with 2,
    // after the first was waited for with 1.
    bool waitForFrames(const QString &type, int count)
    {
        return waitUntil([&] { return ws().receivedOfType(type).size() >= count; });
    }

    // Members are destroyed from the bottom up: the subscriptions go first, then the lists they
    // write to, then the client, then the environment with its clock and settings, and the server
    // last. Reordering them could leave the client with a clock or settings that are gone.
    fake::FakeServer server;
    TestEnv env;
    std::unique_ptr<EventClient> client;
    QList<WsStatus> statuses;
    QList<QJsonObject> events;
    Subscription statusSub;
    Subscription eventSub;
};

const QList<WsStatus> kUp{WsStatus::connecting, WsStatus::connected};
// The lists are joined where a test connects twice: kUpDown + kUp is the five changes of up, down
// and up again.
const QList<WsStatus> kUpDown{WsStatus::connecting, WsStatus::connected, WsStatus::disconnected};

} // namespace

class TestEventClient : public QObject {
    Q_OBJECT
private slots:
    void asyncStreamDelivery()
    {
        QObject context;
        AsyncStream<int> stream(&context);
        stream.add(0); // nobody listens: lost
        QList<int> a, b;
        // The queue holds 1 and 2 when delivery starts. Handling 1 puts 10 behind the 2, and the
        // same round of events still delivers it, so a reads 1, 2, 10. The second listener came
        // after 1 was added and reads 2, 10.
        auto subA = stream.subscribe([&](const int &v) {
            a << v;
            if (v == 1)
                stream.add(10); // added while delivering: after the values already queued
        });
        stream.add(1);
        auto subB = stream.subscribe([&](const int &v) { b << v; }); // after 1 was added
        stream.add(2);
        QVERIFY(a.isEmpty()); // nothing synchronously
        QCoreApplication::processEvents();
        QCOMPARE(a, (QList<int>{1, 2, 10}));
        QCOMPARE(b, (QList<int>{2, 10}));

        stream.add(3);
        // The 3 was added while this listener was still subscribed, yet it must not arrive: a
        // subscription has to be alive at delivery as well as when the value was added.
        subB.reset(); // dropped before delivery: receives nothing more
        QCoreApplication::processEvents();
        QCOMPARE(a, (QList<int>{1, 2, 10, 3}));
        QCOMPARE(b, (QList<int>{2, 10}));
    }

    void connectAuthenticatesAndPublishes_data()
    {
        QTest::addColumn<bool>("viaProxy");
        QTest::newRow("through the proxy") << true;
        QTest::newRow("direct") << false;
    }
    void connectAuthenticatesAndPublishes()
    {
        QFETCH(bool, viaProxy);
        Harness h(false, viaProxy);
        const ReadyData ready = h.connect(QStringLiteral("secret-token"));

        // Comparing whole snapshots shows that the service's frame came through the socket and the
        // parser without loss.
        QCOMPARE(ready, ReadyData::fromJson(fake::WsControl::defaultReady()));
        QCOMPARE(ready.channels.size(), 5);
        QCOMPARE(h.ws().tokens(), QStringList{"secret-token"});
        QCOMPARE(h.server.wsHandshakes(), 1);
        // A fresh client reports only the changes: no leading "disconnected".
        QCOMPARE(h.statuses, kUp);
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);

        // "Authenticated" came before "Ready" and is not published; "Ready" is.
        h.ws().push(QJsonObject{{"type", "Message"}, {"_id", "m1"}});
        h.ws().push(QJsonObject{{"type", "ChannelStartTyping"}, {"id", "c1"}});
        // "Ready" and the two pushed frames make three. If "Authenticated" were published too, the
        // list of types below would not match.
        QVERIFY(waitUntil([&] { return h.events.size() == 3; }));
        QCOMPARE(typesOf(h.events), (QStringList{"Ready", "Message", "ChannelStartTyping"}));
        QCOMPARE(h.events[1].value("_id").toString(), QStringLiteral("m1"));
    }

    void readyDataFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<int>>("sizes"); // users, servers, channels, members
        QTest::newRow("missing lists are empty") << QByteArray(R"({"type":"Ready"})") << QList<int>{0, 0, 0, 0};
        // Entries are kept for being objects, whatever they hold. Of two users one is a number,
        // the only server is null, and of three members just the first is an object, although its
        // "_id" is no string. That gives 1, 0, 1, 1.
        QTest::newRow("non-objects left out")
            << QByteArray(R"({"users":[{"_id":"u"},1],"servers":[null],"channels":[{"_id":"c"}],"members":[{"_id":{}},"x",[]]})")
            << QList<int>{1, 0, 1, 1};
        QTest::newRow("a list of the wrong type is empty")
            << QByteArray(R"({"users":{"_id":"u"},"servers":"s","channels":3,"members":null})") << QList<int>{0, 0, 0, 0};
    }
    void readyDataFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<int>, sizes);
        const ReadyData d = ReadyData::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE((QList<int>{int(d.users.size()), int(d.servers.size()), int(d.channels.size()), int(d.members.size())}),
                 sizes);
        // The cache-file form reads back to the same snapshot.
        QCOMPARE(ReadyData::fromJson(d.toJson()), d);
    }

    void framesOfTheWrongKindAreDropped_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("published");
        QTest::newRow("text array") << false << QByteArray("[1,2,3]") << false;
        QTest::newRow("text number") << false << QByteArray("42") << false;
        // Valid JSON with a familiar word in it, but a bare string is no event.
        QTest::newRow("text string") << false << QByteArray("\"Ready\"") << false;
        QTest::newRow("broken text") << false << QByteArray("{\"type\":\"Message\"") << false;
        QTest::newRow("binary object") << true << QByteArray(R"({"type":"Binary","t":"云栖"})") << true;
        QTest::newRow("binary array") << true << QByteArray("[]") << false;
        // The bytes ff and fe cannot occur in UTF-8. The frame has to be dropped whole, not
        // published with replacement characters in its type.
        QTest::newRow("binary malformed UTF-8") << true << QByteArray("{\"type\":\"\xff\xfe\"}") << false;
    }
    void framesOfTheWrongKindAreDropped()
    {
        QFETCH(bool, binary);
        QFETCH(QByteArray, payload);
        QFETCH(bool, published);
        Harness h;
        h.connect();
        // Registered before the frame is sent, because the message may come during any later wait.
        // Qt Test also fails the test if an expected message does not appear, so this checks that
        // the drop is logged.
        if (!published)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\\[WS\\] 丢弃无法解析的帧: .+")));
        if (binary)
            h.ws().pushBinary(payload);
        else
            h.ws().pushText(QString::fromUtf8(payload));
        // A marker. Frames arrive in the order they were sent, so once this one is published the
        // frame before it has been dealt with, and its absence can be checked without a fixed
        // pause.
        h.ws().push(QJsonObject{{"type", "After"}});

        QVERIFY(waitUntil([&] { return !h.events.isEmpty() && typeOf(h.events.last()) == "After"; }));
        QStringList expected{"Ready"};
        if (published)
            expected << "Binary";
        expected << "After";
        QCOMPARE(typesOf(h.events), expected);
        if (published)
            QCOMPARE(h.events[1].value("t").toString(), QStringLiteral("云栖"));
        // The connection stays.
        QCOMPARE(h.statuses, kUp);
        QCOMPARE(h.server.wsClients().size(), 1);
    }

    void secondReadyIsOnlyAnEvent()
    {
        Harness h;
        const ReadyData first = h.connect();
        QJsonObject other = fake::WsControl::defaultReady();
        // The second snapshot differs from the first in its users, so the checks below can tell
        // which of the two was published.
        other["users"] = QJsonArray{};
        h.ws().push(other);
        QVERIFY(waitUntil([&] { return h.events.size() == 2; }));
        QCOMPARE(typesOf(h.events), (QStringList{"Ready", "Ready"}));
        QCOMPARE(h.events[1].value("users").toArray().size(), 0);
        // Still just the first two changes: a "Ready" on a live connection does not run through
        // connecting again.
        QCOMPARE(h.statuses, kUp);
        QCOMPARE(first.users.size(), 2);
    }

    void framesBeforeReadyAreNotPublished()
    {
        Harness h;
        // The fake service keeps its own "Ready" back, so the test decides what comes before it.
        h.ws().setWithholdReady(true);
        auto out = h.startConnect();
        QVERIFY(h.waitForFrames("Authenticate", 1));
        // Sent ahead of "Ready" on the same socket, so the client has certainly seen it by the
        // time the connect ends.
        h.ws().push(QJsonObject{{"type", "Message"}, {"_id", "early"}});
        h.ws().push(fake::WsControl::defaultReady());
        QVERIFY(waitUntil([&] { return out->done && h.events.size() == 1; }));
        QVERIFY(out->ready);
        QCOMPARE(typesOf(h.events), QStringList{"Ready"});
    }

    void pongIsNeverPublishedAndKeepsTheConnection()
    {
        Harness h(true);
        h.connect();
        QCOMPARE(h.ws().receivedOfType("Ping").size(), 0);

        h.clock().advance(EventClient::pingInterval);
        QVERIFY(h.waitForFrames("Ping", 1));
        const QJsonObject ping = h.ws().receivedOfType("Ping").first();
        // The fake clock stands still between the ping and this line, so the times can be compared
        // exactly.
        QCOMPARE(ping.value("data").toInteger(), h.clock().nowMs());
        // The Pong arrives and cancels the watchdog.
        QVERIFY(waitUntil([&] { return h.clock().activeTimers() == 1; })); // the heartbeat only
        h.clock().advance(EventClient::pongTimeout);
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);

        // The heartbeat goes on every 30 seconds.
        h.clock().advance(EventClient::pingInterval - EventClient::pongTimeout);
        QVERIFY(h.waitForFrames("Ping", 2));
        QCoreApplication::processEvents();
        QCOMPARE(typesOf(h.events), QStringList{"Ready"});
        QCOMPARE(h.statuses, kUp);
    }

    void pongSilenceDropsTheSocket()
    {
        Harness h(true);
        h.connect();
        // Set after the connection is up, so only the answers to pings are held back.
        h.ws().setWithholdPong(true);
        h.clock().advance(EventClient::pingInterval);
        QVERIFY(h.waitForFrames("Ping", 1));
        // One millisecond short of the limit the connection must still stand; the single
        // millisecond further down then crosses it. The two steps together pin the time-out
        // exactly.
        h.clock().advance(EventClient::pongTimeout - 1ms);
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);

        QTest::ignoreMessage(QtDebugMsg, "[WS] Pong 超时，判定连接已失效，主动断开以触发重连");
        h.clock().advance(1ms);
        // The socket closes in real time and the status is delivered on a later turn, so the third
        // change has to be waited for even though the clock has already moved.
        QVERIFY(waitUntil([&] { return h.statuses.size() == 3; }));
        QCOMPARE(h.statuses, kUpDown);
        // The client closed it and no timer stays behind.
        QVERIFY(waitUntil([&] { return h.server.wsClients().isEmpty(); }));
        QCOMPARE(h.clock().activeTimers(), 0);
    }

    void anyFrameWithinTheWatchdogKeepsTheConnection()
    {
        Harness h(true);
        h.connect();
        h.ws().setWithholdPong(true);
        h.clock().advance(EventClient::pingInterval);
        QVERIFY(h.waitForFrames("Ping", 1));
        // In clock time: ping at 30 s, this frame at 35 s, watchdog at 40 s. The frame is newer
        // than the ping, so the silence the watchdog looks for did not happen.
        h.clock().advance(5s);
        h.ws().push(QJsonObject{{"type", "UserUpdate"}});
        QVERIFY(waitUntil([&] { return h.events.size() == 2; }));
        h.clock().advance(5s); // the watchdog fires: a frame came 5 s ago
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);

        // Nothing after the next ping: now it drops.
        QTest::ignoreMessage(QtDebugMsg, "[WS] Pong 超时，判定连接已失效，主动断开以触发重连");
        // From 40 s to 60 s, where the second ping goes out. Nothing follows it, so the watchdog
        // at 70 s finds no newer frame and drops the connection.
        h.clock().advance(20s);
        QVERIFY(h.waitForFrames("Ping", 2));
        h.clock().advance(EventClient::pongTimeout);
        QVERIFY(waitUntil([&] { return h.statuses.size() == 3; }));
        QCOMPARE(h.statuses, kUpDown);
    }

    void isStaleAndPingNow()
    {
        Harness h(true);
        QVERIFY(!h.client->isStale());
        h.ws().setWithholdReady(true);
        auto out = h.startConnect();
        QVERIFY(h.waitForFrames("Authenticate", 1));
        // Connecting: never stale, however long ago a frame came.
        h.clock().setWallTime(h.clock().now().addSecs(3600));
        QVERIFY(!h.client->isStale());
        h.client->pingNow(); // not connected: nothing goes out

        h.ws().push(fake::WsControl::defaultReady());
        QVERIFY(waitUntil([&] { return out->done; }));
        // "Ready" is itself a frame and was stamped with the moved clock, so the hour that passed
        // while connecting does not count.
        QVERIFY(!h.client->isStale());
        // A machine that slept: the wall clock jumps, no timer fired.
        h.clock().setWallTime(h.clock().now().addSecs(45));
        // The limit itself is still fresh: exactly 45 s is not stale, one millisecond more is.
        QVERIFY(!h.client->isStale());
        h.clock().setWallTime(h.clock().now().addMSecs(1));
        QVERIFY(h.client->isStale());

        h.client->pingNow();
        QVERIFY(h.waitForFrames("Ping", 1));
        // The first recorded ping carries the present time. Had the call made while connecting
        // sent one, it would stand first here with an earlier time.
        QCOMPARE(h.ws().receivedOfType("Ping").first().value("data").toInteger(), h.clock().nowMs());
        QVERIFY(waitUntil([&] { return !h.client->isStale(); })); // the Pong is a frame
    }

    void sendOnlyWhileConnected()
    {
        Harness h;
        const QJsonObject typing{{"type", "BeginTyping"}, {"channel", "c1"}};
        h.client->send(typing); // disconnected: dropped
        h.ws().setWithholdReady(true);
        auto out = h.startConnect();
        QVERIFY(h.waitForFrames("Authenticate", 1));
        h.client->send(typing); // connecting: dropped, not queued
        h.ws().push(fake::WsControl::defaultReady());
        QVERIFY(waitUntil([&] { return out->done; }));
        h.client->send(typing);
        QVERIFY(h.waitForFrames("BeginTyping", 1));
        // The whole list is compared, so three calls to send() must have left exactly one frame
        // behind the authentication.
        QCOMPARE(h.ws().receivedJson(0), (QList<QJsonObject>{
                                             QJsonObject{{"type", "Authenticate"}, {"token", "tok"}},
                                             typing,
                                         }));
    }

    void readyTimeout()
    {
        Harness h(true);
        h.ws().setWithholdReady(true);
        auto out = h.startConnect();
        QVERIFY(h.waitForFrames("Authenticate", 1));
        h.clock().advance(EventClient::readyTimeout - 1ms);
        // Gives an attempt that ended too early the chance to show it before the check.
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        h.clock().advance(1ms);
        QVERIFY(waitUntil([&] { return out->done; }));
        QVERIFY(out->error);
        QCOMPARE(out->error->kind(), WsError::Kind::ReadyTimeout);
        QVERIFY(out->error->message().contains("TimeoutException"));
        QVERIFY(waitUntil([&] { return h.statuses.size() == 2; }));
        QCOMPARE(h.statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::disconnected}));
        // Giving up has to close the socket as well, or the service would keep a connection nobody
        // uses.
        QVERIFY(waitUntil([&] { return h.server.wsClients().isEmpty(); }));
        QCOMPARE(h.clock().activeTimers(), 0);
    }

    void closeBeforeReady_data()
    {
        // The word picks the branch in the test body. An orderly close and a refused token both
        // end as ClosedBeforeReady, while a connection that breaks off is reported as a socket
        // error.
        QTest::addColumn<QString>("how");
        QTest::addColumn<WsError::Kind>("kind");
        QTest::newRow("server closes") << "close" << WsError::Kind::ClosedBeforeReady;
        QTest::newRow("token refused") << "refuse" << WsError::Kind::ClosedBeforeReady;
        QTest::newRow("connection dropped") << "drop" << WsError::Kind::Socket;
        QTest::newRow("server stops listening") << "stop" << WsError::Kind::Socket;
    }
    void closeBeforeReady()
    {
        QFETCH(QString, how);
        QFETCH(WsError::Kind, kind);
        Harness h(true); // a fake clock: only the socket can end the wait
        h.ws().setWithholdReady(true);
        // The check has to be in place before the connect, because the token is sent as soon as
        // the socket is open. This row needs none of the branches below: the refusal alone ends
        // the attempt.
        if (how == "refuse")
            h.ws().setTokenCheck([](const QString &) { return false; });
        auto out = h.startConnect();
        // From here the socket is open and the token sent, so the failure falls between
        // authentication and "Ready" and not into the handshake.
        QVERIFY(h.waitForFrames("Authenticate", 1));
        if (how == "close")
            h.ws().latest()->close();
        else if (how == "drop")
            h.ws().drop();
        else if (how == "stop")
            h.server.close();

        QVERIFY(waitUntil([&] { return out->done; }));
        QVERIFY(out->error);
        QCOMPARE(out->error->kind(), kind);
        if (kind == WsError::Kind::ClosedBeforeReady)
            QCOMPARE(out->error->message(), QStringLiteral("连接在 Ready 前关闭"));
        else
            QVERIFY(out->error->message().startsWith("SocketException: "));
        // The outcome can be ready a turn before the status is delivered, hence a wait of its own.
        QVERIFY(waitUntil([&] { return h.statuses.size() == 2; }));
        QCOMPARE(h.statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::disconnected}));
        QVERIFY(h.events.isEmpty());
        QCOMPARE(h.clock().activeTimers(), 0);
    }

    void unreachableAndRestartedServer()
    {
        Harness h;
        // Read before the server closes, because the client's settings keep pointing at this port
        // and the restarted server must take the same one.
        const quint16 port = h.server.port();
        h.server.close();
        auto out = h.startConnect();
        QVERIFY(waitUntil([&] { return out->done; }));
        QCOMPARE(out->error->kind(), WsError::Kind::Socket);

        QVERIFY(h.server.listen(port));
        h.connect();
        // The failed attempt did not get as far as a handshake, so the count is one after two
        // connects.
        QCOMPARE(h.server.wsHandshakes(), 1);
        QCOMPARE(h.statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::disconnected, WsStatus::connecting,
                                              WsStatus::connected}));
    }

    void badCertificateIsRefused()
    {
        Harness h;
        // A SHA-256 digest is 32 bytes long, so this pin has the right form and fails only by
        // comparison.
        h.env.settings.pinnedCertSha256 = QByteArray(32, 'x'); // some other certificate
        h.makeClient();
        auto out = h.startConnect();
        QVERIFY(waitUntil([&] { return out->done; }));
        QVERIFY(out->error);
        QCOMPARE(out->error->kind(), WsError::Kind::Socket);
        // No handshake and no token on the server's side: the refusal comes before anything secret
        // is sent.
        QCOMPARE(h.server.wsHandshakes(), 0);
        QVERIFY(h.ws().tokens().isEmpty());
        QVERIFY(waitUntil([&] { return h.statuses.size() == 2; }));
        QCOMPARE(h.statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::disconnected}));
    }

    void serverDropWhileConnected()
    {
        Harness h(true);
        h.connect();
        h.ws().drop();
        QVERIFY(waitUntil([&] { return h.statuses.size() == 3; }));
        QCOMPARE(h.statuses, kUpDown);
        QCOMPARE(h.client->currentStatus(), WsStatus::disconnected);
        // A timer left over here would go on pinging a socket that is gone.
        QCOMPARE(h.clock().activeTimers(), 0); // no heartbeat left
        // It stays down until somebody connects again.
        h.connect();
        QCOMPARE(h.server.wsHandshakes(), 2);
    }

    void statusStreamIsAsyncAndReportsOnlyChanges()
    {
        Harness h;
        auto out = h.startConnect();
        // The change is made at once but delivered on a later turn.
        QCOMPARE(h.client->currentStatus(), WsStatus::connecting);
        QVERIFY(h.statuses.isEmpty());
        QVERIFY(waitUntil([&] { return out->done && h.statuses.size() == 2; }));
        QCOMPARE(h.statuses, kUp);

        // A late listener hears nothing of the past.
        QList<WsStatus> late;
        auto lateSub = h.client->status().subscribe([&](const WsStatus &s) { late << s; });

        auto down = h.startDisconnect();
        QCOMPARE(h.client->currentStatus(), WsStatus::connected); // waiting for the close handshake
        QVERIFY(waitUntil([&] { return *down; }));
        auto again = h.startDisconnect(); // already down: nothing new
        QVERIFY(waitUntil([&] { return *again; }));
        // Lets a surplus status from the second disconnect arrive, if there is one, so the
        // comparison below would catch it.
        QCoreApplication::processEvents();
        QCOMPARE(h.statuses, kUpDown);
        // Checked before the reconnect, because this listener stays subscribed and would record
        // those changes too.
        QCOMPARE(late, QList<WsStatus>{WsStatus::disconnected});

        // Reconnecting reports connecting and connected again, in order.
        h.connect();
        QCOMPARE(h.statuses, kUpDown + kUp);
        QCOMPARE(wsStatusText(WsStatus::connected), QStringLiteral("WsStatus.connected"));
    }

    void connectClosesThePreviousConnection()
    {
        Harness h;
        h.connect(QStringLiteral("first"));
        // No disconnect in between: the client closes the old connection itself, which is why the
        // statuses below contain "disconnected" before the second "connecting".
        h.connect(QStringLiteral("second"));
        QCOMPARE(h.ws().tokens(), (QStringList{"first", "second"}));
        // The server lets go of the first socket when the close reaches it, which can be after the
        // second connect has ended.
        QVERIFY(waitUntil([&] { return h.server.wsClients().size() == 1; }));
        QCOMPARE(h.statuses, kUpDown + kUp);
    }

    void disconnectEndsAWaitingConnect()
    {
        Harness h(true);
        h.ws().setWithholdReady(true);
        auto first = h.startConnect(QStringLiteral("first"));
        QVERIFY(h.waitForFrames("Authenticate", 1));
        // A second connect closes the first one's socket; the first ends at once
        // and its time-out can no longer close the second connection.
        h.ws().setWithholdReady(false);
        auto second = h.startConnect(QStringLiteral("second"));
        QVERIFY(waitUntil([&] { return first->done && second->done; }));
        QCOMPARE(first->error->kind(), WsError::Kind::ClosedBeforeReady);
        QVERIFY(second->ready);
        // Both attempts began at the same fake time, so this reaches the limit of each. A time-out
        // left running by either would close the live connection now.
        h.clock().advance(EventClient::readyTimeout);
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);
        QCOMPARE(h.server.wsClients().size(), 1);
    }

    void disconnectDoesNotWaitForeverOnADeadPeer()
    {
        Harness h(true);
        h.connect();
        // The peer stops reading; what the client still has to write can never
        // go out, so the socket cannot finish closing.
        h.ws().freeze();
        // 24 MiB is far more than the socket buffers take, so with a peer that does not read a
        // large part stays unsent and the close stalls behind it.
        h.client->send(QJsonObject{{"type", "Big"}, {"pad", QString(24 * 1024 * 1024, QLatin1Char('x'))}});
        auto down = h.startDisconnect();
        // A condition that stays false makes this a pause of 300 ms that still runs the event
        // loop. It shows that the disconnect is really waiting and was not just slow to be
        // noticed.
        waitUntil([] { return false; }, 300);
        QVERIFY(!*down);
        // The wait for the close runs on the fake clock, so one step ends it, however stuck the
        // real socket is.
        h.clock().advance(EventClient::closeWait);
        QVERIFY(waitUntil([&] { return *down; }));
        QCOMPARE(h.client->currentStatus(), WsStatus::disconnected);
        QVERIFY(waitUntil([&] { return h.statuses.size() == 3; }));
        QCOMPARE(h.statuses, kUpDown);
    }

    void aSlowCloseDoesNotOverrideANewerConnection()
    {
        Harness h(true);
        h.connect(QStringLiteral("first"));
        h.ws().freeze();
        h.client->send(QJsonObject{{"type", "Big"}, {"pad", QString(24 * 1024 * 1024, QLatin1Char('x'))}});
        auto down = h.startDisconnect(); // stalls on the dead peer
        // Connects while the first disconnect is still pending, so the two overlap.
        h.connect(QStringLiteral("second"));
        // Now the old disconnect gives up and finishes. It must neither set the status to
        // disconnected nor report it a second time: five changes in all, with one "disconnected"
        // in the middle.
        h.clock().advance(EventClient::closeWait);
        QVERIFY(waitUntil([&] { return *down; }));
        QCoreApplication::processEvents();
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);
        QCOMPARE(h.statuses, kUpDown + kUp);
    }

    void destroyedWhileConnecting()
    {
        Harness h;
        h.ws().setWithholdReady(true);
        auto out = h.startConnect();
        QVERIFY(h.waitForFrames("Authenticate", 1));
        // The waiting coroutine outlives its client. It has to end with an error, since whoever
        // awaits it would otherwise wait forever.
        h.client.reset();
        QVERIFY(waitUntil([&] { return out->done; }));
        QCOMPARE(out->error->kind(), WsError::Kind::Destroyed);
    }

    // The environment (and its clock) may end before a released client is
    // deleted: a frame arriving in between must not reach the gone clock.
    void framesAfterTheClockWentAreIgnored()
    {
        Harness h;
        // Only the server and the settings of the Harness are used here. Its client goes, because
        // this test needs one with a clock it can destroy separately.
        h.client.reset();
        auto clock = std::make_unique<SystemClock>();
        EventClient client(InstanceConfig(h.env.settings.defaultHost), h.env.settings, *clock);
        QList<QJsonObject> events;
        Subscription sub = client.events().subscribe([&](const QJsonObject &e) { events << e; });
        auto out = std::make_shared<Outcome>();
        (void)track(client.connect(QStringLiteral("tok")), out);
        QVERIFY(waitUntil([&] { return out->done; }, 10000));
        QVERIFY(!out->error);
        QVERIFY(waitUntil([&] { return !events.isEmpty(); }, 2000));
        const qsizetype before = events.size();

        // From here the client is still connected but holds a reference to a clock that no longer
        // exists. Stamping the time of an arriving frame would read freed memory.
        clock.reset();
        h.ws().push(QJsonObject{{"type", "Message"}, {"_id", "late"}});
        // Text and binary frames arrive by separate signals, so each kind is sent once.
        h.ws().pushBinary(QByteArrayLiteral("{\"type\":\"Message\",\"_id\":\"late2\"}"));
        // That nothing arrives cannot be waited for, so the test gives the frames a fixed time to
        // come in.
        QTest::qWait(200);
        QCOMPARE(events.size(), before);
    }

    void tokenNeverReachesTheLog()
    {
        // Static because a Qt message handler is a plain function pointer: the lambda may not
        // capture anything, but it can reach a static. The list outlives a run, hence the clear.
        static QStringList lines;
        lines.clear();
        auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            lines << msg;
        });
        {
            Harness h;
            h.connect(QStringLiteral("tok-SECRET-123"));
            h.ws().pushText("not json");
            h.ws().setTokenCheck([](const QString &) { return false; });
            // The refused attempt covers the error path, where a message could quote the frame
            // that was sent. startConnect() is used because connect() would throw here and skip
            // restoring the handler.
            auto out = h.startConnect(QStringLiteral("tok-SECRET-123"));
            waitUntil([&] { return out->done; });
        }
        // The Harness has gone by now, so what its shutdown logs was recorded too. The old handler
        // is back before the checks, so that their failures are printed as usual.
        qInstallMessageHandler(previous);
        // With no lines at all the loop below would pass without having checked anything.
        QVERIFY(!lines.isEmpty()); // the Ready and the dropped frame were logged
        for (const QString &line : lines)
            QVERIFY2(!line.contains("SECRET") && !line.contains("Authenticate"), qPrintable(line));
    }
};

ZUNO_TEST_MAIN(TestEventClient)
#include "tst_event_client.moc"
