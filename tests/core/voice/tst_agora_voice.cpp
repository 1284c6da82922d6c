// The Agora adapter against a scripted engine on the test clock.
#include "core/voice/agora_voice.h"
#include "fake_clock.h"
#include "scripted_rtc_engine.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

namespace {

const QString kAppId = QStringLiteral("0123456789abcdef0123456789abcdef");

// One test's world: the adapter under test, a clock moved only by hand and an engine that logs its
// calls. The callbacks capture this Rig by address, so a Rig must stay where it was built for as
// long as its voice lives.
struct Rig {
    FakeClock clock;
    ScriptedRtcPlugin plugin;
    std::shared_ptr<ScriptedRtcLog> log = plugin.log;
    QList<QJsonObject> maps;         // token maps handed out in turn (the last repeats)
    int tokenFetches = 0;
    QHash<qint64, QString> peers;    // resolvePeer answers
    QList<qint64> heldPeers;         // resolvePeer calls waiting for release()
    bool releasePeers = false;
    QList<QList<VoiceParticipant>> reports;
    QList<QPair<QString, QJsonObject>> controls;
    int failures = 0;
    std::shared_ptr<AgoraVoice> voice;

    // tokenMap() reads the clock while maps is being initialised; that works because clock is
    // declared before maps and so is already built. The default map therefore expires 3600 s after
    // the test clock's start.
    explicit Rig(QJsonObject map = {}) : maps{map.isEmpty() ? tokenMap() : map}
    {
        AgoraVoice::Callbacks cb;
        cb.tokenProvider = [this]() -> QCoro::Task<QJsonObject> {
            // With two maps, fetches 0, 1 and 2 take entries 0, 1 and 1. A test that swaps in a
            // one-entry list gets that entry on the next fetch, whatever the counter says.
            const QJsonObject m = maps.at(std::min<qsizetype>(tokenFetches, maps.size() - 1));
            ++tokenFetches;
            co_return m;
        };
        cb.onParticipants = [this](const QList<VoiceParticipant> &list) { reports << list; };
        cb.onControl = [this](const QString &sender, const QJsonObject &m) { controls << qMakePair(sender, m); };
        cb.onFailure = [this] { ++failures; };
        cb.resolvePeer = [this](qint64 uid) -> QCoro::Task<std::optional<QString>> {
            // While releasePeers is false the look-up is noted and then sleeps 5 s on the test
            // clock, so a test can make a peer leave before his name arrives. The answer is read
            // after the sleep.
            if (!releasePeers) {
                heldPeers << uid;
                co_await clock.sleep(std::chrono::seconds(5));
            }
            if (!peers.contains(uid))
                co_return std::nullopt;
            co_return peers.value(uid);
        };
        voice = std::make_shared<AgoraVoice>(cb, [this] { return plugin.createEngine(); }, kAppId, clock);
    }
    ~Rig()
    {
        // Disposing runs here, in the destructor body, because the members the callbacks and the
        // engine factory reach are still alive. A test that disposed of the voice itself skips
        // this.
        if (voice && !voice->disposed())
            await(voice->dispose());
    }

    // Without a uid the adapter joins by account; with one it joins by number. The expiry is an
    // absolute time in seconds, counted from the clock at the moment of the call, so a map made
    // before an advance() has less left when it is used.
    QJsonObject tokenMap(qint64 expiresIn = 3600, std::optional<qint64> uid = {}) const
    {
        QJsonObject m{{"app_id", kAppId},       {"token", "tok"},     {"account", "me"},
                      {"channel", "chan"},      {"host_id", "boss"},
                      {"expires_at", double(clock.now().toSecsSinceEpoch() + expiresIn)}};
        if (uid)
            m.insert("uid", double(*uid));
        return m;
    }
    // Runs connect() to its end and rethrows what it threw, so a failed join reaches the test as
    // an exception. Tests that expect a failure follow voice->connect() themselves.
    void connect()
    {
        auto f = follow(voice->connect());
        QVERIFY(waitUntil([&] { return f->done; }));
        if (f->error)
            std::rethrow_exception(f->error);
    }
    // Names in the newest report, in its order; empty before the first report.
    QStringList identities() const
    {
        QStringList out;
        if (!reports.isEmpty())
            for (const auto &p : reports.last())
                out << p.identity;
        return out;
    }
    // The pointer leads into the newest report, or is null when the identity is not in it. Call it
    // again after an event: later reports are appended, so an older pointer keeps showing the
    // older state.
    const VoiceParticipant *find(const QString &id) const
    {
        if (reports.isEmpty())
            return nullptr;
        for (const auto &p : reports.last())
            if (p.identity == id)
                return &p;
        return nullptr;
    }
    // Dereferences the handler held in the log, so one must be set; the tests call this only after
    // connect().
    RtcEventHandler &events() { return *log->handler; }
};

// Builds a control message of exactly totalBytes. The frame with an empty pad is 29 bytes, so
// control(1024) carries 995 padding characters; totalBytes must not be below 29. The padding is
// plain ASCII, which JSON neither escapes nor widens.
QByteArray control(int totalBytes)
{
    // {"pad":"xxx","topic":"zuno-mod"} grows by one byte per padding character.
    const QByteArray base = QJsonDocument(QJsonObject{{"pad", ""}, {"topic", "zuno-mod"}}).toJson(QJsonDocument::Compact);
    return QJsonDocument(QJsonObject{{"pad", QString(totalBytes - base.size(), QLatin1Char('x'))}, {"topic", "zuno-mod"}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TstAgoraVoice : public QObject {
    Q_OBJECT
private slots:
    void joinsByAccountAndNamesPeersFromUserInfo()
    {
        Rig rig;
        rig.connect();
        QVERIFY(rig.log->calls.contains("initialize:" + kAppId));
        QVERIFY(rig.log->calls.contains("enableAudioVolumeIndication:300:3:1"));
        QVERIFY(rig.log->calls.contains("joinChannelWithUserAccount:chan:me"));
        QVERIFY(rig.log->calls.contains("createDataStream:0:1"));
        QCOMPARE(rig.voice->streamId().value_or(-1), 7);
        QCOMPARE(rig.voice->hostId(), QStringLiteral("boss"));
        QCOMPARE(rig.identities(), QStringList{"me"});
        QVERIFY(rig.reports.last().first().isLocal);

        // Silenced before he is known: his stream is muted the moment he is.
        await(rig.voice->setLocalMute("u5", true));
        // The engine mutes by number and no number is known for u5 yet, so the wish can only be
        // kept under his name.
        QVERIFY(!rig.log->calls.contains("muteRemoteAudioStream:5:1"));
        // Joining brings only a number. The peer stays out of the reports until user info ties 5
        // to an account.
        rig.events().onUserJoined(5);
        QCOMPARE(rig.identities(), QStringList{"me"});
        rig.events().onUserInfoUpdated(5, "u5");
        drainEvents();
        QCOMPARE(rig.identities(), (QStringList{"me", "u5"}));
        QVERIFY(rig.log->calls.contains("muteRemoteAudioStream:5:1"));
        // releasePeers is still false here, so any look-up would have left its uid in heldPeers.
        QVERIFY(rig.heldPeers.isEmpty()); // no identity look-up by account

        rig.events().onUserMuteAudio(5, true);
        QVERIFY(rig.find("u5")->muted);
        rig.events().onUserOffline(5);
        QCOMPARE(rig.identities(), QStringList{"me"});
    }

    void joinsByNumberAndResolvesPeers()
    {
        Rig rig;
        // A uid in the map switches the adapter to joining by number, where peers are named
        // through resolvePeer.
        rig.maps = {rig.tokenMap(3600, 42)};
        rig.releasePeers = true;
        rig.peers.insert(9, "u9");
        rig.connect();
        QVERIFY(rig.log->calls.contains("joinChannel:chan:42"));
        QCOMPARE(rig.voice->uid(), qint64(42));
        // Names pushed by the engine do not count in this mode: 8 gets a name here and still must
        // not appear.
        rig.events().onUserInfoUpdated(8, "ignored");
        rig.events().onUserJoined(9);
        QVERIFY(waitUntil([&] { return rig.identities().size() == 2; }));
        QCOMPARE(rig.identities(), (QStringList{"me", "u9"}));
        // The mute state is sent when the peer is identified even if nobody silenced him, hence
        // the 0.
        QVERIFY(rig.log->calls.contains("muteRemoteAudioStream:9:0"));
        QVERIFY(!rig.identities().contains("ignored"));
    }

    void departedPeerIdentifiedLateStaysOut()
    {
        Rig rig;
        rig.maps = {rig.tokenMap(3600, 42)};
        rig.peers.insert(9, "u9");
        rig.connect();
        rig.events().onUserJoined(9);
        drainEvents();
        // Makes sure the look-up is under way before the peer leaves; otherwise the late answer
        // would not be exercised.
        QCOMPARE(rig.heldPeers, QList<qint64>{9});
        rig.events().onUserOffline(9);
        // Matches the 5 s sleep in resolvePeer. The answer "u9" now arrives for a peer who is gone
        // and must not bring him back.
        rig.clock.advance(std::chrono::seconds(5));
        drainEvents();
        QCOMPARE(rig.identities(), QStringList{"me"});
        // Joining again clears the mark.
        rig.releasePeers = true;
        // With releasePeers set, this second look-up answers without the clock moving.
        rig.events().onUserJoined(9);
        QVERIFY(waitUntil([&] { return rig.identities().size() == 2; }));
    }

    // Each row spoils one field of an otherwise valid map. A null value means the field is
    // removed, not stored as null.
    void refusesAForeignTokenMap_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("other app") << "app_id" << QJsonValue("ffffffffffffffffffffffffffffffff");
        QTest::newRow("token missing") << "token" << QJsonValue();
        QTest::newRow("account not text") << "account" << QJsonValue(5);
        QTest::newRow("channel missing") << "channel" << QJsonValue();
        QTest::newRow("host not text") << "host_id" << QJsonValue(true);
    }
    void refusesAForeignTokenMap()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        Rig rig;
        QJsonObject m = rig.tokenMap();
        if (value.isNull())
            m.remove(key);
        else
            m.insert(key, value);
        rig.maps = {m};
        auto f = follow(rig.voice->connect());
        QVERIFY(waitUntil([&] { return f->done; }));
        // Checked before the rethrow, because rethrowing an empty exception pointer is undefined.
        // An exception of another type would pass the catch below and leave the test.
        QVERIFY(f->error);
        try {
            std::rethrow_exception(f->error);
        } catch (const VoiceStateError &e) {
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("声网配置不匹配"));
        }
        // The map is checked before an engine is created, so a refused one leaves nothing to
        // release.
        QCOMPARE(rig.log->engines, 0);
    }

    void engineFailureFailsTheConnectAndDisposeReleases()
    {
        Rig rig;
        // The scripted engine answers enableAudio with -7, and the same number must come back in
        // the exception's code().
        rig.log->failWith.insert("enableAudio", -7);
        auto f = follow(rig.voice->connect());
        QVERIFY(waitUntil([&] { return f->done; }));
        QVERIFY(f->error);
        try {
            std::rethrow_exception(f->error);
        } catch (const RtcEngineError &e) {
            QCOMPARE(e.code(), -7);
        }
        // Disposal still has work after a failed connect: the engine made by then is left and
        // released, each exactly once. The Rig's destructor then finds the voice disposed and does
        // not repeat it.
        await(rig.voice->dispose());
        QCOMPARE(rig.log->released, 1);
        QCOMPARE(rig.log->calls.filter("leaveChannel").size(), 1);
    }

    // The rows fit renewing 60 s before expiry, held between 1 s and 540 s: 30 - 60 is negative
    // and gives 1, 61 - 60 gives 1, 200 - 60 gives 140, and 7200 - 60 = 7140 is cut to 540.
    void renewalDelays_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<int>("delay");
        QTest::newRow("30 s") << 30 << 1;
        QTest::newRow("61 s") << 61 << 1;
        QTest::newRow("200 s") << 200 << 140;
        QTest::newRow("two hours") << 7200 << 540;
    }
    void renewalDelays()
    {
        QFETCH(int, expiresIn);
        QFETCH(int, delay);
        Rig rig;
        // The first map sets the delay under test. The second is what the renewal fetches, and it
        // is long enough that the next delay is 540 s in every row.
        rig.maps = {rig.tokenMap(expiresIn), rig.tokenMap(7200)};
        rig.connect();
        QVERIFY(rig.voice->renewScheduled());
        // Stops one millisecond short of the deadline, so the following advance(1) pins the delay
        // exactly.
        rig.clock.advance(qint64(delay) * 1000 - 1);
        drainEvents();
        QVERIFY(rig.log->renewedTokens.isEmpty());
        rig.clock.advance(1);
        QVERIFY(waitUntil([&] { return rig.log->renewedTokens.size() == 1; }));
        QCOMPARE(rig.failures, 0);
        QVERIFY(rig.voice->renewScheduled());
        // The nearest deadline on the whole clock, so this also shows that no earlier timer was
        // left behind.
        QCOMPARE(rig.clock.nextDeadlineIn(), 540 * 1000);
    }

    // A token that is already short when fetched gets one quick retry. A second short one in a row
    // ends in a single failure with no timer left, instead of a renewal every second.
    void shortRenewedTokensNeverLoop()
    {
        Rig rig;
        rig.maps = {rig.tokenMap(30)};
        rig.connect();
        // First renewal (1 s) brings a 30 s token again: one more try after 1 s.
        rig.maps = {rig.tokenMap(31)};
        // The new map was made before this step, so its 31 s have shrunk to 30 s when it is
        // fetched: again too short for a normal delay.
        rig.clock.advance(1000);
        QVERIFY(waitUntil([&] { return rig.log->renewedTokens.size() == 1; }));
        QCOMPARE(rig.failures, 0);
        QCOMPARE(rig.clock.nextDeadlineIn(), 1000);
        rig.maps = {rig.tokenMap(31)};
        rig.clock.advance(1000);
        QVERIFY(waitUntil([&] { return rig.failures == 1; }));
        QVERIFY(!rig.voice->renewScheduled());
        QVERIFY(!rig.voice->renewing());
    }

    // A renewed token must belong to the account that joined. One for another account is never
    // handed to the engine, and each attempt reports its failure once.
    void renewalWithAnotherIdentityFails()
    {
        Rig rig;
        rig.connect();
        QJsonObject other = rig.tokenMap();
        other.insert("account", "someone");
        rig.maps = {other};
        // Once per attempt, whichever event asked for it.
        rig.events().onTokenPrivilegeWillExpire();
        QVERIFY(waitUntil([&] { return rig.failures == 1; }));
        rig.events().onRequestToken();
        QVERIFY(waitUntil([&] { return rig.failures == 2; }));
        // Lets queued work run, so a second report from the same attempt would show in the count
        // below.
        drainEvents();
        QCOMPARE(rig.failures, 2);
        QVERIFY(!rig.voice->renewing());
        QVERIFY(rig.log->renewedTokens.isEmpty());
        // Reconnecting is not a failure; only the Failed state below adds one.
        rig.events().onConnectionStateChanged(RtcConnectionState::Reconnecting);
        QCOMPARE(rig.failures, 2);
        rig.events().onConnectionStateChanged(RtcConnectionState::Failed);
        QCOMPARE(rig.failures, 3);
    }

    void volumeRulesAndMicrophoneOff()
    {
        Rig rig;
        rig.connect();
        rig.events().onUserInfoUpdated(5, "u5");
        rig.events().onUserInfoUpdated(6, "u6");
        // Number 0 stands for the local user. Level 11 marks him as speaking, while level 10,
        // further down, does not.
        rig.events().onAudioVolumeIndication({{0, 11}, {5, 50}, {6, 40}});
        QVERIFY(rig.find("me")->speaking && rig.find("u5")->speaking && rig.find("u6")->speaking);
        // Remote-only report: remote marks not in it clear, the local one stays.
        rig.events().onAudioVolumeIndication({{5, 30}});
        QVERIFY(rig.find("me")->speaking);
        QVERIFY(rig.find("u5")->speaking);
        QVERIFY(!rig.find("u6")->speaking);
        // Local level 10 clears the mark. The loud entry has no number, so it can be laid to
        // nobody and must not keep the mark alive.
        rig.events().onAudioVolumeIndication({{0, 10}, {RtcSpeaker{std::nullopt, 90}}});
        QVERIFY(!rig.find("me")->speaking);
        // Sets the mark again so that switching the microphone off has something to clear.
        rig.events().onAudioVolumeIndication({{0, 11}});
        QVERIFY(rig.find("me")->speaking);

        await(rig.voice->setMic(false));
        QVERIFY(rig.log->calls.contains("muteLocalAudioStream:1"));
        QVERIFY(rig.find("me")->muted);
        QVERIFY(!rig.find("me")->speaking);
        // Once the microphone is off, even a loud local level must not bring the mark back.
        rig.events().onAudioVolumeIndication({{0, 90}});
        QVERIFY(!rig.find("me")->speaking);

        await(rig.voice->setPlayback(false));
        await(rig.voice->setPlayback(true));
        await(rig.voice->setSpeaker(true));
        QVERIFY(rig.log->calls.contains("adjustPlaybackSignalVolume:0"));
        QVERIFY(rig.log->calls.contains("adjustPlaybackSignalVolume:100"));
        QVERIFY(rig.log->calls.contains("setEnableSpeakerphone:1"));
    }

    void controlStreamBoundBothWays()
    {
        Rig rig;
        rig.connect();
        rig.events().onUserInfoUpdated(5, "u5");

        QJsonObject exact = QJsonDocument::fromJson(control(1024)).object();
        // send() puts the topic in itself, so it is taken out here; the message on the wire is
        // then 1024 bytes again.
        exact.remove("topic");
        await(rig.voice->send(exact));
        QCOMPARE(rig.log->sent.size(), 1);
        QCOMPARE(rig.log->sent.first().size(), 1024);
        QJsonObject over = QJsonDocument::fromJson(control(1025)).object();
        over.remove("topic");
        // One byte over the bound: the message is dropped without an exception and the sent list
        // does not grow.
        await(rig.voice->send(over));
        QCOMPARE(rig.log->sent.size(), 1);

        rig.events().onStreamMessage(5, 7, control(1024));
        QCOMPARE(rig.controls.size(), 1);
        QCOMPARE(rig.controls.first().first, QStringLiteral("u5"));
        QCOMPARE(rig.controls.first().second.value("topic").toString(), QStringLiteral("zuno-mod"));
        // From here on every message must be dropped; the single count at the end covers them all.
        rig.events().onStreamMessage(5, 7, control(1025));
        rig.events().onStreamMessage(77, 7, control(100));                          // not identified
        rig.events().onStreamMessage(5, 7, R"({"type":"hand","topic":"other"})");   // foreign topic
        // Valid JSON, but an array rather than an object.
        rig.events().onStreamMessage(5, 7, "[1,2]");
        // The topic is right and only the byte 0xff, which never occurs in UTF-8, spoils the
        // message.
        rig.events().onStreamMessage(5, 7, "{\"topic\":\"zuno-mod\",\"x\":\"\xff\"}"); // bad UTF-8
        QCOMPARE(rig.controls.size(), 1);
    }

    void disposeDuringTheJoinWaitEndsQuietly()
    {
        Rig rig;
        // The engine accepts the join call but never confirms it, which holds connect() in its
        // wait.
        rig.log->autoJoin = false;
        auto f = follow(rig.voice->connect());
        QVERIFY(waitUntil([&] { return rig.log->calls.contains("joinChannelWithUserAccount:chan:me"); }));
        QVERIFY(!f->done);
        auto d = follow(rig.voice->dispose());
        // Both must finish without the clock moving: disposing wakes the join wait instead of
        // leaving it to time out, and connect() returns without an error.
        QVERIFY(waitUntil([&] { return f->done && d->done; }));
        QVERIFY(!f->error);
        QVERIFY(!d->error);
        QCOMPARE(rig.failures, 0);
        QCOMPARE(rig.log->released, 1);
        // The data stream is made after the join is confirmed, so a cancelled join must not get
        // that far.
        QVERIFY(!rig.log->calls.join(",").contains("createDataStream"));
        // Nothing more after dispose.
        await(rig.voice->send(QJsonObject{{"type", "hand"}}));
        QVERIFY(rig.log->sent.isEmpty());
    }

    void joinWaitTimesOutAfterTwentySeconds()
    {
        Rig rig;
        rig.log->autoJoin = false;
        auto f = follow(rig.voice->connect());
        QVERIFY(waitUntil([&] { return rig.log->calls.contains("joinChannelWithUserAccount:chan:me"); }));
        // 19,999 ms leaves connect() waiting and one more makes 20,000. The join call is awaited
        // first so that the wait has been reached before the clock moves.
        rig.clock.advance(19999);
        drainEvents();
        QVERIFY(!f->done);
        rig.clock.advance(1);
        QVERIFY(waitUntil([&] { return f->done; }));
        QVERIFY(f->error);
    }
};

ZUNO_TEST_MAIN(TstAgoraVoice)
#include "tst_agora_voice.moc"
