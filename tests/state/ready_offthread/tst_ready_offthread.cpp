// A "Ready" decoded on the thread pool: frames that arrive meanwhile are held
// and delivered after it, in order and once each; a newer connection drops what
// an older one still decodes; a socket that ends waits behind its frames; the
// records built on the pool count only for the lists they were built from.
//
// The decode is held on the pool by a preparer that waits on a gate the test
// opens, so "while the Ready decodes" is a state the test sees, not a race.
// The decodes run with Qt's global pool held to one thread (one CPU) and to
// two: their parts must never wait for a thread that a decode itself holds.
#include "core/async/pool_parts.h"
#include "core/ws/event_client.h"
#include "core/ws/ready_frame.h"
#include "state/ready_records.h"
#include "state/ready_store.h"
#include "state/session_providers.h"
#include "../session/session_harness.h"
#include "test_env.h"
#include "pool_threads.h"
#include "test_main.h"
#include "ws_control.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

using namespace zuno;
using namespace zuno::test;

namespace {

// Holds the pool's decode of a snapshot until opened; counts who came by. The
// workers share its state, which outlives the gate; the gate opens as it dies,
// so a failed test leaves no pool thread waiting.
class DecodeGate {
    struct State {
        QSemaphore open;
        std::atomic<int> entered{0};
        std::atomic<int> left{0};
        std::atomic<qsizetype> users{-1}; // in the records last built
    };
    std::shared_ptr<State> s_ = std::make_shared<State>();

public:
    ~DecodeGate() { release(); }
    // Waits only for snapshots `hold` picks (all by default); builds the records.
    EventClient::SnapshotPreparer preparer(std::function<bool(const ReadyData &)> hold = {})
    {
        return [s = s_, hold = std::move(hold)](ReadyData &ready) {
            if (!hold || hold(ready)) {
                ++s->entered;
                s->open.tryAcquire(1, 20000);
            }
            ready.records = prepareReadyRecords(ready);
            s->users = ready.records->users.size();
            ++s->left;
        };
    }
    void release() { s_->open.release(100); }
    int entered() const { return s_->entered; }
    int left() const { return s_->left; }
    qsizetype users() const { return s_->users; }
};

void poolThreadRows()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one pool thread") << 1;
    QTest::newRow("two pool threads") << 2;
}

QString firstUserId(const ReadyData &ready)
{
    return ready.users.isEmpty() ? QString() : ready.users.first().value(QStringLiteral("_id")).toString();
}

// Enough users to pass the size from which frames go to the pool.
QJsonArray padding(int from)
{
    QJsonArray users;
    for (int n = 0; n < 3000; ++n)
        users.append(QJsonObject{{"_id", QStringLiteral("01PAD%1").arg(from + n, 21, 10, QLatin1Char('0'))},
                                 {"username", QStringLiteral("用户_%1").arg(n)},
                                 {"relationship", "None"},
                                 {"online", false}});
    return users;
}

// A "Ready" of these users and nothing else.
QJsonObject readyOfUsers(const QJsonArray &users)
{
    return QJsonObject{{"type", "Ready"}, {"users", users}, {"servers", QJsonArray{}}, {"channels", QJsonArray{}},
                       {"members", QJsonArray{}}};
}

QJsonObject message(int seq)
{
    return QJsonObject{{"type", "Message"},
                       {"_id", QStringLiteral("01MSG%1").arg(seq, 21, 10, QLatin1Char('0'))},
                       {"channel", "01CHANNEL"},
                       {"author", "01AUTHOR"},
                       {"content", QStringLiteral("第 %1 条").arg(seq)},
                       {"seq", seq}};
}

QList<int> seqsOf(const QList<QJsonObject> &events)
{
    QList<int> out;
    for (const QJsonObject &e : events)
        if (e.value(QStringLiteral("type")) == QLatin1String("Message"))
            out << e.value(QStringLiteral("seq")).toInt(-1);
    return out;
}

// One event client of its own against the fake service, its streams recorded.
struct ClientHarness {
    ClientHarness()
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server);
        client = std::make_unique<EventClient>(InstanceConfig(env.settings.defaultHost), env.settings, env.clock());
        client->setSnapshotPreparer(gate.preparer());
        statusSub = client->status().subscribe([this](const WsStatus &s) { statuses << s; });
        eventSub = client->events().subscribe([this](const QJsonObject &e) { events << e; });
    }
    fake::WsControl &ws() { return fake::wsControl(server); }
    // The first user of each "Ready" published; "snapshot" for one that completed
    // a connect (its users are in the snapshot only).
    QStringList readyUsers() const
    {
        QStringList out;
        for (const QJsonObject &e : events)
            if (e.value(QStringLiteral("type")) == QLatin1String("Ready"))
                out << (e.contains(QStringLiteral("users")) ? firstUserId(ReadyData::fromJson(e))
                                                              : QStringLiteral("snapshot"));
        return out;
    }

    DecodeGate gate;
    fake::FakeServer server;
    TestEnv env;
    std::unique_ptr<EventClient> client;
    QList<WsStatus> statuses;
    QList<QJsonObject> events;
    Subscription statusSub;
    Subscription eventSub;
};

struct Outcome {
    bool done = false;
    std::optional<ReadyData> ready;
    std::optional<WsError> error;
};

QCoro::Task<> track(QCoro::Task<ReadyData> task, std::shared_ptr<Outcome> out)
{
    try {
        out->ready = co_await task;
    } catch (const WsError &e) {
        out->error = e;
    }
    out->done = true;
}

std::shared_ptr<Outcome> startConnect(EventClient &client, const QString &token)
{
    auto out = std::make_shared<Outcome>();
    (void)track(client.connect(token), out);
    return out;
}

} // namespace

class TestReadyOffThread : public QObject {
    Q_OBJECT
private slots:
    // Events the service pushes while a large "Ready" decodes reach the stores
    // after the new snapshot is in place, in the order sent, each once.
    void eventsDuringDecodeReachStoresInOrderOnce_data() { poolThreadRows(); }
    void eventsDuringDecodeReachStoresInOrderOnce()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        DecodeGate gate;
        SessionHarness h;
        QVERIFY(h.signIn());
        QList<QJsonObject> delivered;
        Subscription sub = h.c().get(lastEventProvider).subscribe([&](const QJsonObject &e) { delivered << e; });

        h.socket()->setSnapshotPreparer(gate.preparer());
        const QString alice = h.aliceId;
        auto &state = h.state();
        h.ws().setReadyFor([&state, alice](const QString &) {
            QJsonObject ready = state.readyFor(alice);
            QJsonArray users = ready.value(QStringLiteral("users")).toArray();
            for (const QJsonValue &u : padding(0))
                users.append(u);
            ready.insert(QStringLiteral("users"), users);
            return ready;
        });
        const int before = h.ws().clientCount();
        auto refresh = follow(h.auth().refreshReady());

        // The new connection has its "Ready" on the wire: what follows is sent after it.
        QVERIFY(waitUntil([&] { return h.ws().clientCount() > before && !h.ws().received(before).isEmpty(); }));
        QVERIFY(waitUntil([&] { return gate.entered() == 1; }));
        for (int seq = 0; seq < 5; ++seq)
            h.ws().push(message(seq), h.ws().client(before));
        QVERIFY(waitUntil([&] { return h.socket()->heldFrames() == 6; }));
        QVERIFY(delivered.isEmpty());
        QCOMPARE(h.ready()->users.size(), qsizetype(state.readyFor(alice).value("users").toArray().size()));

        gate.release();
        QVERIFY(waitUntil([&] { return refresh->done; }));
        QVERIFY(waitUntil([&] { return delivered.size() >= 5; }));
        waitUntil([] { return false; }, 200); // anything delivered twice would show now
        QCOMPARE(seqsOf(delivered), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(delivered.size(), 5);
        QVERIFY(h.ready()->users.size() > 3000);
        QVERIFY(h.ready()->records);
        QCOMPARE(h.socket()->heldFrames(), 0);
        QCOMPARE(h.connection(), WsStatus::connected);
    }

    // A connect that replaces one whose "Ready" still decodes: the old result is
    // never delivered, not even once its decode ends.
    void newerConnectDropsOldDecode_data() { poolThreadRows(); }
    void newerConnectDropsOldDecode()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        ClientHarness h;
        h.client->setSnapshotPreparer(
            h.gate.preparer([](const ReadyData &r) { return firstUserId(r) == QLatin1String("old"); }));
        h.ws().setReadyFor([](const QString &token) {
            QJsonArray users{QJsonObject{{"_id", token}, {"username", token}}};
            for (const QJsonValue &u : padding(0))
                users.append(u);
            return readyOfUsers(users);
        });

        auto first = startConnect(*h.client, QStringLiteral("old"));
        QVERIFY(waitUntil([&] { return h.gate.entered() == 1; }));
        auto second = startConnect(*h.client, QStringLiteral("new"));
        QVERIFY(waitUntil([&] { return first->done && second->done; }, 10000));
        QVERIFY(first->error);
        QCOMPARE(first->error->kind(), WsError::Kind::ClosedBeforeReady);
        QVERIFY(second->ready);
        QCOMPARE(firstUserId(*second->ready), QStringLiteral("new"));

        h.gate.release();
        QVERIFY(waitUntil([&] { return h.gate.left() == 2; }));
        waitUntil([] { return false; }, 200); // the old decode's end has had its turns
        QCOMPARE(h.readyUsers(), QStringList{QStringLiteral("snapshot")});
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);
        QCOMPARE(h.client->heldFrames(), 0);
    }

    // The socket ends while its "Ready" decodes: the frames received before the
    // end are handled first, then the end is reported.
    void socketEndWaitsBehindHeldFrames_data() { poolThreadRows(); }
    void socketEndWaitsBehindHeldFrames()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        ClientHarness h;
        auto connect = startConnect(*h.client, QStringLiteral("tok"));
        QVERIFY(waitUntil([&] { return h.gate.entered() == 1; }));
        h.ws().push(message(0));
        QVERIFY(waitUntil([&] { return h.client->heldFrames() == 2; }));
        h.ws().drop();
        // The frame, then the end (reported by the socket once or twice).
        QVERIFY(waitUntil([&] { return h.client->heldFrames() >= 3; }));
        QCOMPARE(h.statuses, QList<WsStatus>{WsStatus::connecting});

        h.gate.release();
        QVERIFY(waitUntil([&] { return connect->done && h.statuses.size() == 3; }));
        QVERIFY(connect->ready);
        QCOMPARE(h.statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::connected, WsStatus::disconnected}));
        waitUntil([&] { return h.events.size() >= 2; });
        QStringList types;
        for (const QJsonObject &e : h.events)
            types << e.value("type").toString();
        QCOMPARE(types, (QStringList{"Ready", "Message"}));
        QCOMPARE(seqsOf(h.events), QList<int>{0});
    }

    // A client released while its "Ready" decodes: the decode skips the work it
    // has left (nobody will read it) and its pool is free again at once, so
    // quitting the program never waits for it.
    void releasedClientsDecodeEndsEarly_data() { poolThreadRows(); }
    void releasedClientsDecodeEndsEarly()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        ClientHarness h;
        h.ws().setReadyFor([](const QString &) { return readyOfUsers(padding(0)); });
        auto connect = startConnect(*h.client, QStringLiteral("tok"));
        QVERIFY(waitUntil([&] { return h.gate.entered() == 1; }));
        h.client.reset();
        QVERIFY(waitUntil([&] { return connect->done; }));
        QVERIFY(connect->error);
        h.gate.release();
        QVERIFY(decodePool().waitForDone(10000));
        QCOMPARE(h.gate.left(), 1);
        QCOMPARE(h.gate.users(), qsizetype(0));

        // Unheld, the same snapshot builds all its records.
        h.client = std::make_unique<EventClient>(InstanceConfig(h.env.settings.defaultHost), h.env.settings,
                                                 h.env.clock());
        h.client->setSnapshotPreparer(h.gate.preparer());
        auto again = startConnect(*h.client, QStringLiteral("tok"));
        QVERIFY(waitUntil([&] { return again->done; }, 20000));
        QVERIFY(again->ready);
        QCOMPARE(h.gate.users(), qsizetype(3000));
    }

    // A "Ready" of several megabytes, Chinese text throughout, comes over the
    // fake service's TLS socket whole: a message cut into frames inside a
    // character would be refused by Qt's reader and close the connection.
    void largeReadyOverTlsArrivesWhole_data() { poolThreadRows(); }
    void largeReadyOverTlsArrivesWhole()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        ClientHarness h;
        h.gate.release();
        h.ws().setReadyFor([](const QString &) {
            QJsonArray users;
            for (int n = 0; n < 40000; ++n)
                users.append(QJsonObject{{"_id", QStringLiteral("01BIG%1").arg(n, 21, 10, QLatin1Char('0'))},
                                         {"username", QStringLiteral("用户_%1").arg(n)},
                                         {"status", QJsonObject{{"text", QStringLiteral("今天也要加油")}}}});
            return readyOfUsers(users);
        });
        auto connect = startConnect(*h.client, QStringLiteral("tok"));
        QVERIFY(waitUntil([&] { return connect->done; }, 20000));
        QVERIFY2(!connect->error, connect->error ? connect->error->what() : "");
        QCOMPARE(connect->ready->users.size(), qsizetype(40000));
        QCOMPARE(connect->ready->users.last().value("username").toString(), QStringLiteral("用户_39999"));
        QCOMPARE(h.client->currentStatus(), WsStatus::connected);
    }

    void decodeFrameBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("checkUtf8");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("ready") << QByteArray(R"({"type":"Ready","users":[{"_id":"u1"}],"members":[1]})") << false
                               << true << true;
        QTest::newRow("event") << QByteArray(R"({"type":"Message","_id":"m1"})") << false << true << false;
        QTest::newRow("not json") << QByteArray(R"({"type":"Ready",)") << false << false << false;
        QTest::newRow("not an object") << QByteArray(R"([{"type":"Ready"}])") << false << false << false;
        QTest::newRow("bad utf-8, binary") << QByteArray("{\"type\":\"Ready\",\"x\":\"\xc3\x28\"}") << true << false
                                           << false;
    }
    void decodeFrameBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, checkUtf8);
        QFETCH(bool, decoded);
        QFETCH(bool, snapshot);
        int prepared = 0;
        const DecodedFrame out = EventClient::decodeFrameBytes(bytes, checkUtf8, [&](ReadyData &) { ++prepared; });
        QCOMPARE(out.frame.has_value(), decoded);
        QCOMPARE(out.error.isEmpty(), decoded);
        QCOMPARE(out.ready.has_value(), snapshot);
        QCOMPARE(prepared, snapshot ? 1 : 0);
        if (snapshot) {
            QCOMPARE(out.ready->users.size(), qsizetype(1));
            QCOMPARE(out.ready->members.size(), qsizetype(0)); // entries that are not objects are left out
        }
    }

    // A "Ready" parsed in parts gives exactly what the whole parse gives; a
    // frame whose shape the parts do not fit is left to the whole parse.
    void readyInPartsMatchesWholeParse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("inParts");
        QByteArray many = R"({"type":"Ready","emojis":[],"members":[)";
        for (int n = 0; n < 6000; ++n)
            many += (n ? "," : "") + QStringLiteral(" {\"_id\":{\"server\":\"s%1\",\"user\":\"u%2\"},\"nickname\":\"昵称\\\"%2\\\" [x]\",\"roles\":[\"r1\"]}")
                                          .arg(n % 7)
                                          .arg(n)
                                          .toUtf8();
        many += R"(], "users" : [ {"_id":"u1","username":"a"} , 5 , "x" ,null], "servers":{} , "channels":[]} )";
        QTest::newRow("many parts, entries that are not objects, spaces") << many << true;
        QTest::newRow("small") << QByteArray(R"({"users":[{"_id":"u1"}],"type":"Ready"})") << true;
        QTest::newRow("empty lists") << QByteArray(R"({"type":"Ready","users":[],"members":[ ]})") << true;
        QTest::newRow("not a Ready") << QByteArray(R"({"type":"Message","users":[{"_id":"u1"}]})") << false;
        QTest::newRow("duplicate key") << QByteArray(R"({"type":"Ready","users":[{"_id":"a"}],"users":[{"_id":"b"}]})")
                                       << false;
        QTest::newRow("escaped key") << QByteArray(R"({"type":"Ready","us\u0065rs":[{"_id":"a"}]})") << false;
        // Keys are never parsed in parts: one that is not plain ASCII is left to
        // the whole parse (which refuses one that is not UTF-8).
        QTest::newRow("key not UTF-8") << QByteArray("{\"type\":\"Ready\",\"e\xff\xffx\":1}") << false;
        QTest::newRow("control character in a key") << QByteArray("{\"type\":\"Ready\",\"a\x01\":1}") << false;
        // An entry of a list sits two levels deep: the parser's nesting limit
        // counts those levels in the parts as in the whole frame.
        const auto nested = [](const char *list, int depth) {
            return QByteArray(R"({"type":"Ready",")") + list + "\":[" + QByteArray(depth, '[') + QByteArray(depth, ']') + "]}";
        };
        QTest::newRow("entry nested to the limit") << nested("users", 1022) << true;
        QTest::newRow("entry nested past the limit") << nested("users", 1023) << false;
        QTest::newRow("space nested past the limit") << nested("servers", 1023) << false;
        QTest::newRow("bad entry") << QByteArray(R"({"type":"Ready","users":[{"_id":"a",}]})") << false;
        QTest::newRow("bad separator") << QByteArray(R"({"type":"Ready","users":[{"_id":"a"} {"_id":"b"}]})") << false;
        QTest::newRow("trailing comma") << QByteArray(R"({"type":"Ready","users":[{"_id":"a"},]})") << false;
        QTest::newRow("mismatched brackets") << QByteArray(R"({"type":"Ready","users":[{"_id":"a"]]})") << false;
        QTest::newRow("text after") << QByteArray(R"({"type":"Ready","users":[]} x)") << false;
        QTest::newRow("cut off") << QByteArray(R"({"type":"Ready","users":[{"_id":"a"})") << false;
        QTest::newRow("a list") << QByteArray(R"([{"type":"Ready"}])") << false;
    }
    void readyInPartsMatchesWholeParse()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, inParts);
        const std::optional<ReadyFrame> parts = parseReadyFrame(json);
        QCOMPARE(parts.has_value(), inParts);
        const DecodedFrame whole = EventClient::decodeFrameBytes(json, false, {});
        if (!inParts)
            return;
        QVERIFY(whole.frame);
        QCOMPARE(parts->frame, *whole.frame);
        QVERIFY(whole.ready);
        QVERIFY(parts->ready == ReadyData::fromJson(QJsonDocument::fromJson(json).object()));
        QVERIFY(parts->ready == *whole.ready);
    }

    // The users' and members' records made while the frame is parsed in parts
    // are the ones built from the snapshot's own lists: refused entries left
    // out, a later duplicate in place of the earlier, spread over many parts.
    void recordsFromThePartParse()
    {
        QByteArray json = R"({"type":"Ready","servers":[],"channels":[],"users":[)";
        for (int n = 0; n < 5000; ++n)
            json += QStringLiteral(R"({"_id":"u%1","username":"用户%1","online":%2,"status":{"presence":"Idle"}},)")
                        .arg(n)
                        .arg(n % 2 ? "true" : "false")
                        .toUtf8();
        json += R"({"_id":"bad","username":"x","online":"yes"}, 7, {"_id":"u3","username":"again"}],"members":[)";
        for (int n = 0; n < 12000; ++n)
            json += QStringLiteral(R"({"_id":{"server":"s%1","user":"u%2"},"roles":["r%1"]},)").arg(n % 3).arg(n).toUtf8();
        json += R"({"_id":{"server":"s1","user":"bad"},"roles":"r1"}, null, {"_id":{"server":"s0","user":"u0"},"nickname":"又是我"}]})";

        std::optional<ReadyFrame> parts = parseReadyFrame(json, true);
        QVERIFY(parts);
        QVERIFY(parts->ready.entryRecords);
        QVERIFY(parts->ready.entryRecords->users.size() > 1); // spread over parts
        QVERIFY(parts->ready.entryRecords->members.size() > 1);
        std::optional<ReadyData> fromParse = parts->ready;
        fromParse->records = prepareReadyRecords(*fromParse);
        const std::optional<ReadyData> plain = ReadyData::fromJson(QJsonDocument::fromJson(json).object());

        const UserMap users = usersOf(fromParse);
        QVERIFY(users == usersOf(plain));
        QCOMPARE(users.size(), qsizetype(5000));
        QVERIFY(!users.contains(QStringLiteral("bad")));
        QCOMPARE(users.find(QStringLiteral("u3"))->username(), QStringLiteral("again"));
        QCOMPARE(users.find(QStringLiteral("u4999"))->presence(), std::optional<QString>(QStringLiteral("Idle")));
        const MemberMap members = membersOf(fromParse);
        QVERIFY(members == membersOf(plain));
        QCOMPARE(members.size(), qsizetype(12000));
        QCOMPARE(members.find(memberKey(QStringLiteral("s0"), QStringLiteral("u0")))->nickname(),
                 std::optional<QString>(QStringLiteral("又是我")));
        // The copy's preparing took nothing from the records the frame still shares.
        std::optional<ReadyData> again = parts->ready;
        again->records = prepareReadyRecords(*again);
        QVERIFY(usersOf(again) == users);
        QVERIFY(membersOf(again) == members);

        // Records made for other lists do not count for a snapshot whose lists changed.
        ReadyData changed = parts->ready;
        changed.users.removeAt(0);
        changed.members.clear();
        const auto rebuilt = prepareReadyRecords(changed);
        QCOMPARE(rebuilt->users.size(), qsizetype(4999));
        QVERIFY(!rebuilt->users.contains(QStringLiteral("u0")));
        QCOMPARE(rebuilt->members.size(), qsizetype(0));

        // Without a preparer none are made; with one, none are kept past it.
        QVERIFY(!parseReadyFrame(json)->ready.entryRecords);
        const DecodedFrame decoded = EventClient::decodeFrameBytes(json, false, [](ReadyData &r) {
            QVERIFY(r.entryRecords);
            r.records = prepareReadyRecords(r);
        });
        QVERIFY(decoded.ready && decoded.ready->records);
        QVERIFY(!decoded.ready->entryRecords);
        QCOMPARE(decoded.ready->records->members.size(), qsizetype(12000));
    }

    // Records built ahead stand for the very lists they came from: a snapshot
    // whose list was changed since gets records built from its own list.
    void preparedRecordsFollowTheirLists()
    {
        const QJsonObject frame = QJsonDocument::fromJson(R"({"users":[{"_id":"u1","username":"a"}],
            "servers":[{"_id":"s1","owner":"u1","name":"花园","channels":["c1"]}],
            "channels":[{"channel_type":"TextChannel","_id":"c1","server":"s1","name":"闲聊"}],
            "members":[{"_id":{"server":"s1","user":"u1"},"nickname":"小a"}]})")
                                      .object();
        std::optional<ReadyData> ready = ReadyData::fromJson(frame);
        ready->records = prepareReadyRecords(*ready);
        const std::optional<ReadyData> plain = ReadyData::fromJson(frame);
        QVERIFY(usersOf(ready) == usersOf(plain));
        QVERIFY(serversOf(ready) == serversOf(plain));
        QVERIFY(channelsOf(ready) == channelsOf(plain));
        QVERIFY(membersOf(ready) == membersOf(plain));
        QVERIFY(*ready == *plain); // the records are no part of the content

        std::optional<ReadyData> patched = ready;
        QJsonObject renamed = patched->users.first();
        renamed.insert(QStringLiteral("username"), QStringLiteral("b"));
        patched->users.replace(0, renamed);
        patched->members.clear();
        QCOMPARE(usersOf(patched).find(QStringLiteral("u1"))->username(), QStringLiteral("b"));
        QCOMPARE(membersOf(patched).size(), qsizetype(0));
        QCOMPARE(usersOf(ready).find(QStringLiteral("u1"))->username(), QStringLiteral("a"));
        QCOMPARE(channelsOf(patched).size(), qsizetype(1)); // an untouched list keeps its records
    }

    // Last, since the program's end is for good: quitting while a "Ready"
    // decodes drops it as a released client does, so nothing waits for it.
    void quittingDropsTheDecode()
    {
        const GlobalPoolThreads pool(1);
        ClientHarness h;
        h.ws().setReadyFor([](const QString &) { return readyOfUsers(padding(0)); });
        auto connect = startConnect(*h.client, QStringLiteral("tok"));
        QVERIFY(waitUntil([&] { return h.gate.entered() == 1; }));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        qApp->exec();
        h.gate.release();
        QVERIFY(decodePool().waitForDone(10000));
        QCOMPARE(h.gate.left(), 1);
        QCOMPARE(h.gate.users(), qsizetype(0));
        QCOMPARE(h.client->heldFrames(), 0);
    }
};

ZUNO_TEST_MAIN(TestReadyOffThread)
#include "tst_ready_offthread.moc"
