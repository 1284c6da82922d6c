// The voice controller against the fake chat service over HTTPS, with the
// scripted room (channels without a space) and the scripted engine (spaces).
#include "route_scripts.h"
#include "test_main.h"
#include "voice_fixture.h"

#include <QJsonDocument>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

namespace {

// Gives the message as one compact line of bytes, the form in which rooms and engines hand over
// data messages in these tests.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Joins the space's voice channel on the scripted engine, with bob (the host,
// uid 5) and carol (uid 6) identified.
void joinAgora(VoiceFixture &f)
{
    // Order matters: the scripted engine has event handlers only once the join is through, and the
    // user info calls tie uid 5 and 6 to user ids. Later stream messages name their sender by uid
    // alone. Draining lets queued work finish before the test goes on.
    f.signIn();
    await(f.vc().join(f.channel(f.voice)));
    QVERIFY(f.vs().isActive());
    f.engineEvents().onUserInfoUpdated(5, f.bob);
    f.engineEvents().onUserInfoUpdated(6, f.carol);
    drainEvents();
}

// A machine where no room can run (the web engine refuses to start).
class NoRooms final : public VoiceRoomPlugin {
public:
    std::shared_ptr<VoiceRoom> createRoom(const TlsPolicy &) override { throw std::runtime_error("语音引擎无法启动"); }
};

} // namespace

// Each test builds its own VoiceFixture, signs in and joins through the controller, then compares
// three records: the voice state, the calls the server received and the log of the scripted room
// or engine. follow() is used where a join or leave must stay open while something else happens.
class TstVoiceController : public QObject {
    Q_OBJECT
private slots:
    void liveKitRetriesOnceAfter400()
    {
        VoiceFixture f;
        f.signIn();
        // Applies once, so the second join_call gets the fake server's normal answer.
        f.server.script("POST", "/api/channels/:id/join_call",
                        fake::RouteScript{.status = 400, .body = R"({"type":"InvalidOperation"})", .times = 1});
        await(f.vc().join(f.channel(f.group)));
        QVERIFY(f.vs().isActive());
        QVERIFY(!f.vs().connecting);
        QCOMPARE(f.vs().channelId.value_or(QString()), f.group);
        QCOMPARE(f.vs().channelName, QStringLiteral("小组"));
        QVERIFY(!f.vs().isHost);
        // After the 400 the client first leaves the call and then asks again, so that a leftover
        // membership on the server cannot block the second attempt.
        QCOMPARE(f.callLog(), (QStringList{"join_call", "leave_call", "join_call"}));
        QVERIFY(f.rooms->log->calls.join(",").startsWith("create,connect:wss://"));
        QVERIFY(f.rooms->log->calls.contains("mic:1"));
        QCOMPARE(f.vs().participants.size(), 1);
        QVERIFY(f.vs().participants.first().isLocal);

        f.room()->addRemote(RoomParticipant{f.bob, "bob", true, false});
        // The last field is the muted state and is empty here, since there is no audio track to
        // ask. The check below shows that this counts as muted.
        f.room()->addRemote(RoomParticipant{f.carol, "carol", false, std::nullopt});
        QCOMPARE(f.vs().participants.size(), 3);
        QVERIFY(f.vs().participants[1].speaking);
        QVERIFY(f.vs().participants[2].muted); // publishes no audio
        // Oneself comes first and the others follow in the order they joined, both in the
        // participants and in the list of users shown for the channel.
        QCOMPARE(f.channelUsers().value(f.group), (QStringList{f.me, f.bob, f.carol}));
    }

    void liveKitJoinFailures_data()
    {
        // A 409 with the type AlreadyConnected has a text of its own, other statuses appear as a
        // number in the general text, and a dropped connection is reported as a network problem.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("error");
        QTest::newRow("already connected") << 409 << QByteArray(R"({"type":"AlreadyConnected"})") << false
                                           << "您似乎已在其他语音频道中，请稍等几秒后重试";
        QTest::newRow("a status") << 500 << QByteArray(R"({"type":"InternalError"})") << false
                                  << "加入语音失败（500），请重试";
        QTest::newRow("400 twice") << 400 << QByteArray("{}") << false << "加入语音失败（400），请重试";
        QTest::newRow("no answer") << 0 << QByteArray() << true << "网络连接失败，请检查网络后重试";
    }
    void liveKitJoinFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, error);
        VoiceFixture f;
        f.signIn();
        fake::RouteScript script;
        // The status of 0 in the "no answer" row is never sent; that row cuts the connection
        // instead.
        if (drop)
            script.drop = true;
        else
            script.status = status, script.body = body;
        // Has no limit on its use, unlike the retry test, so the second attempt after a 400 fails
        // as well and the error reaches the user.
        f.server.script("POST", "/api/channels/:id/join_call", script);
        await(f.vc().join(f.channel(f.group)));
        QCOMPARE(f.vs().error.value_or(QString()), error);
        QVERIFY(!f.vs().channelId);
        QVERIFY(!f.vs().connecting);
        // The server's consent comes before the room is created, so a refused join leaves no room
        // to clean up.
        QCOMPARE(f.rooms->log->rooms, 0);
    }

    void permissionAndRoomFailures()
    {
        {
            VoiceFixture f;
            f.signIn();
            // A refused microphone stops the join before the server is asked, which is why the
            // call log stays empty and no leave_call is needed.
            f.permissions->granted = false;
            await(f.vc().join(f.channel(f.group)));
            QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("需要麦克风权限才能加入语音"));
            QVERIFY(f.callLog().isEmpty());
        }
        {
            VoiceFixture f;
            // A missing permission plugin is not the same as a refused permission: the join ends
            // with the general failure text and not with the request to allow the microphone.
            f.env.plugins.remove<PermissionsPlugin>();
            f.signIn();
            await(f.vc().join(f.channel(f.group)));
            QVERIFY(f.vs().error->startsWith(QStringLiteral("加入语音失败：")));
        }
        {
            // No room can be made: the error shows, and the server hears that we
            // left the call it let us join.
            VoiceFixture f;
            f.env.plugins.add<VoiceRoomPlugin>(std::make_shared<NoRooms>());
            f.signIn();
            await(f.vc().join(f.channel(f.group)));
            QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("加入语音失败：语音引擎无法启动"));
            QVERIFY(!f.vs().connecting);
            QCOMPARE(f.callLog(), (QStringList{"join_call", "leave_call"}));
            QVERIFY(f.state().calls.value(f.group).isEmpty());
        }
        {
            // A room that fails to connect is disconnected and disposed, and the
            // server hears that we left, before the error shows.
            VoiceFixture f;
            f.signIn();
            // The room is created but its connect fails, so unlike the block above there is a room
            // to take down as well as a server call to undo.
            f.rooms->log->failConnect = true;
            await(f.vc().join(f.channel(f.group)));
            QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("加入语音失败：could not establish signal connection"));
            QVERIFY(f.rooms->log->calls.contains("disconnect"));
            QVERIFY(f.rooms->log->calls.contains("dispose"));
            QCOMPARE(f.callLog(), (QStringList{"join_call", "leave_call"}));
            QVERIFY(f.state().calls.value(f.group).isEmpty());
        }
    }

    void leaveLowersTheHandThenDisconnectsThenTellsTheServer()
    {
        VoiceFixture f;
        f.signIn();
        await(f.vc().join(f.channel(f.group)));
        // The raised hand gives leave() something to withdraw; the others would otherwise go on
        // seeing it.
        f.vc().toggleHand();
        QVERIFY(f.vs().handRaised);
        QVERIFY(f.vs().raisedHands.contains(f.me));
        QStringList roomAtLeaveCall;
        auto log = f.rooms->log;
        // Copies the room's log at the moment the server receives leave_call. Whatever is in the
        // copy happened before that request, which proves the order without relying on timing.
        f.server.route("POST", "/api/channels/:id/leave_call", [&roomAtLeaveCall, log](fake::FakeRequest &) {
            roomAtLeaveCall = log->calls;
            return fake::FakeResponse::empty(204);
        });
        await(f.vc().leave());
        // Equal to a fresh state, so the hand, the participants, the channel and any error text
        // are all cleared.
        QCOMPARE(f.vs(), VoiceState{});
        const QStringList tail = roomAtLeaveCall.mid(roomAtLeaveCall.indexOf("mic:1") + 1);
        // Exactly four entries follow the microphone start: hand raised, hand lowered, disconnect,
        // dispose. The lowering has to be published before the disconnect, because afterwards
        // there is no connection to send it over.
        QCOMPARE(tail.size(), 4);
        QVERIFY(tail[0].startsWith("publish:zuno-mod:") && tail[0].contains("\"raised\":true"));
        QVERIFY(tail[1].startsWith("publish:zuno-mod:") && tail[1].contains("\"raised\":false"));
        // In a room the topic travels beside the payload, as the log prefix shows, so it must not
        // be repeated inside the JSON. On the engine it is part of the message.
        QVERIFY(!tail[1].contains("topic"));
        QCOMPARE(tail.mid(2), (QStringList{"disconnect", "dispose"}));
        QVERIFY(f.channelUsers().isEmpty());
    }

    // A room whose disconnect hangs does not keep the server from hearing that we left.
    void aHungDisconnectDoesNotKeepTheServerWaiting()
    {
        VoiceFixture f;
        f.signIn();
        await(f.vc().join(f.channel(f.group)));
        QVERIFY(f.vs().isActive());
        // Makes the room's disconnect wait until the test completes it by hand.
        f.rooms->log->disconnectHold.emplace();
        auto leaving = follow(f.vc().leave());
        // Normally leave_call follows the disposal of the room. Here the disconnect never answers,
        // and the server still has to be told.
        QVERIFY(waitUntil([&] { return f.callLog().endsWith("leave_call"); }));
        QCOMPARE(f.vs(), VoiceState{});
        QVERIFY(f.rooms->log->calls.contains("disconnect"));
        QVERIFY(!f.state().calls.value(f.group).contains(f.me));
        // The state is already cleared for the user, but the leave itself stays open until the
        // room has been disposed.
        QVERIFY(!leaving->done);
        // Once the room answers, it is disposed and the leave ends.
        f.rooms->log->disconnectHold->complete(Unit{});
        QVERIFY(waitUntil([&] { return leaving->done; }));
        QCOMPARE(f.rooms->log->calls.last(), QStringLiteral("dispose"));
    }

    void aJoinOvertakenByAnotherDropsItsRoom()
    {
        VoiceFixture f;
        f.signIn();
        const QString other = f.state().addGroup(f.me, QStringLiteral("另一组"), {f.bob});
        f.rooms->log->connectDelayMs = 300;
        auto first = follow(f.vc().join(f.channel(f.group)));
        // Waits for the first room to exist, so the second join overtakes the first while it is
        // connecting and not at an earlier stage.
        QVERIFY(waitUntil([&] { return f.rooms->log->rooms == 1; }));
        // A weak pointer, so that the test does not keep the room alive. Further down both endings
        // are accepted: already destroyed, or still held but disposed.
        std::weak_ptr<ScriptedVoiceRoom> firstRoom = f.rooms->last;
        // Must be reset before the second join, which would otherwise be slowed down by the same
        // 300 ms.
        f.rooms->log->connectDelayMs = 0;
        await(f.vc().join(f.channel(other)));
        QVERIFY(waitUntil([&] { return first->done; }));
        QVERIFY(f.vs().isActive());
        QCOMPARE(f.vs().channelId.value_or(QString()), other);
        QVERIFY(firstRoom.expired() || firstRoom.lock()->isDisposed());
        // One disposal belongs to the overtaken room. A second one would mean that the current
        // room had been taken down too.
        QCOMPARE(f.rooms->log->calls.count("dispose"), 1);
        // Only the current room is heard.
        f.room()->dropConnection();
        QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("语音连接已断开，请重新加入"));
    }

    // A join overtaken while the server was still admitting it (the answer to
    // join_call comes late) tells the server it left once that answer is in.
    void aJoinOvertakenWhileAdmittedTellsTheServerItLeft_data()
    {
        QTest::addColumn<bool>("byLeave");
        QTest::newRow("by another join") << false;
        QTest::newRow("by a leave") << true;
    }
    void aJoinOvertakenWhileAdmittedTellsTheServerItLeft()
    {
        QFETCH(bool, byLeave);
        VoiceFixture f;
        f.signIn();
        const QString other = f.state().addGroup(f.me, QStringLiteral("另一组"), {f.bob});
        const int delay = 300;
        // The path names one group, so just the first join is answered late; a join of the other
        // group gets its answer at once.
        f.server.script("POST", "/api/channels/" + f.group + "/join_call", slowAnswer(delay));
        auto first = follow(f.vc().join(f.channel(f.group)));
        // The first join must have reached the server before it is overtaken; otherwise there
        // would be no admission to take back.
        QVERIFY(waitUntil([&] { return f.server.count("POST", "/api/channels/:id/join_call") == 1; }));
        // The earliest moment at which the delayed answer can be given. A leave_call received
        // before it could not undo the admission that followed.
        const qint64 admittedAt = f.server.requestsTo("POST", "/api/channels/:id/join_call").first().receivedAtMs + delay;
        if (byLeave)
            await(f.vc().leave());
        else
            await(f.vc().join(f.channel(other)));
        QVERIFY(waitUntil([&] { return first->done; }));
        bool leftAfter = false;
        // Looks for at least one leave_call for the first group at or after that moment. Earlier
        // ones are allowed and simply do not count.
        for (const auto &r : f.server.requestsTo("POST", "/api/channels/:id/leave_call"))
            leftAfter = leftAfter || (r.param("id") == f.group && r.receivedAtMs >= admittedAt);
        QVERIFY(leftAfter);
        // The overtaken join never creates a room, so the count is zero after a leave and one, for
        // the other group, after another join.
        QCOMPARE(f.rooms->log->rooms, byLeave ? 0 : 1);
        if (byLeave) {
            QCOMPARE(f.vs(), VoiceState{});
        } else {
            QVERIFY(f.vs().isActive());
            QCOMPARE(f.vs().channelId.value_or(QString()), other);
            QVERIFY(f.state().calls.value(other).contains(f.me));
        }
    }

    void liveKitDataRules()
    {
        VoiceFixture f;
        f.signIn();
        await(f.vc().join(f.channel(f.group)));
        // Takes the identity separately from the sender passed to receive(), so a message can
        // claim a hand that is not the sender's.
        auto hand = [&](const QString &identity) {
            return json({{"type", "hand"}, {"identity", identity}, {"raised", true}});
        };
        f.room()->receive(hand(f.bob), "zuno-mod", f.bob);
        f.room()->receive(hand(f.carol), "zuno-mod", f.bob);                  // not his own hand
        f.room()->receive(hand(f.carol), "other", f.carol);                   // other topic
        // The byte 0xff cannot occur in UTF-8, so this payload is dropped although topic and
        // sender would fit.
        f.room()->receive("{\"type\":\"hand\",\"identity\":\"\xff\"}", "zuno-mod", f.carol);
        f.room()->receive(json({{"type", "leave"}, {"target", f.me}}), "zuno-mod", f.bob); // no host here
        f.room()->receive(json({{"type", "mute"}, {"target", f.me}}), "zuno-mod", f.bob);
        QCOMPARE(f.vs().raisedHands, QSet<QString>{f.bob});
        QVERIFY(f.vs().isActive());
        // Groups have no host, so nobody may mute or remove others there, and the two messages
        // above change nothing.
        QVERIFY(f.vs().micEnabled);
        // A member who leaves with a raised hand stays in the set on LiveKit.
        f.room()->addRemote(RoomParticipant{f.bob, "bob", false, false});
        f.room()->removeRemote(f.bob);
        // Differs from the engine path, where a member going offline also lowers the hand.
        QCOMPARE(f.vs().raisedHands, QSet<QString>{f.bob});
    }

    void agoraIsRefusedOnThisDesktop()
    {
        VoiceFixture f(QStringLiteral("linux"));
        f.signIn();
        // A working call first, so that the refused one has something to replace.
        await(f.vc().join(f.channel(f.group)));
        QVERIFY(f.vs().isActive());
        await(f.vc().join(f.channel(f.voice)));
        QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("当前平台尚未启用声网语音"));
        // The running call is left before the refusal shows: the user ends up in no channel, the
        // server has received its leave_call, and no engine was created.
        QVERIFY(!f.vs().channelId);
        QCOMPARE(f.callLog(), (QStringList{"join_call", "leave_call"}));
        QCOMPARE(f.engines->log->engines, 0);
    }

    void agoraJoinAndParticipants()
    {
        VoiceFixture f;
        joinAgora(f);
        QVERIFY(f.vs().agoraConnected);
        QVERIFY(!f.vs().isHost); // bob owns the space
        // The host is the owner of the space, taken from the space's data and not from anything
        // sent within the call.
        QCOMPARE(f.vc().agora()->hostId(), f.bob);
        QVERIFY(f.engines->log->calls.contains("setEnableSpeakerphone:1"));
        QCOMPARE(f.channelUsers().value(f.voice), (QStringList{f.me, f.bob, f.carol}));
        // Joining through the engine asks the server for a token and uses neither join_call nor
        // leave_call.
        QCOMPARE(f.callLog(), QStringList{"token"});

        // A member who goes offline with a raised hand leaves raisedHands.
        f.engineEvents().onStreamMessage(6, 7, json({{"type", "hand"}, {"identity", f.carol}, {"raised", true},
                                                     {"topic", "zuno-mod"}}));
        QVERIFY(f.vs().raisedHands.contains(f.carol));
        f.engineEvents().onUserOffline(6);
        QVERIFY(f.vs().raisedHands.isEmpty());

        await(f.vc().toggleLocalMute(f.bob));
        QVERIFY(f.vs().locallyMuted.contains(f.bob));
        // The controller works with user ids and the engine with uids. Bob was identified as uid
        // 5, so that is the number the engine has to receive.
        QVERIFY(f.engines->log->calls.contains("muteRemoteAudioStream:5:1"));
        await(f.vc().toggleMic());
        QVERIFY(!f.vs().micEnabled);
        QVERIFY(f.engines->log->calls.contains("muteLocalAudioStream:1"));

        f.vc().toggleHand();
        // Lets the raised hand go out before leaving, so that the last message sent is the one
        // that lowers it.
        drainEvents();
        await(f.vc().leave());
        QCOMPARE(f.vs(), VoiceState{});
        QVERIFY(f.channelUsers().isEmpty());
        const QByteArray last = f.engines->log->sent.last();
        QVERIFY(last.contains("\"raised\":false") && last.contains("zuno-mod"));
        QCOMPARE(f.engines->log->released, 1);
        QCOMPARE(f.callLog(), QStringList{"token"}); // no call endpoints on Agora
    }

    void controlMessages_data()
    {
        QTest::addColumn<bool>("fromHost");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("micAfter");
        QTest::addColumn<bool>("speakerAfter");
        QTest::addColumn<bool>("inCallAfter");
        // Rows are built before any fixture exists, so the real user id is not known yet. The test
        // puts it in place of this marker.
        const QString me = QStringLiteral("ME");
        // The engine's messages have no separate topic, so it is added to the JSON of each row
        // here.
        auto m = [](QJsonObject o) {
            o.insert("topic", "zuno-mod");
            return json(o);
        };
        // A request counts when it comes from the host and names the local user as its target. The
        // two rows that follow each break one of these conditions and change nothing.
        QTest::newRow("mute from host") << true << m({{"type", "mute"}, {"target", me}}) << false << true << true;
        QTest::newRow("mute from member") << false << m({{"type", "mute"}, {"target", me}}) << true << true << true;
        QTest::newRow("mute someone else") << true << m({{"type", "mute"}, {"target", "x"}}) << true << true << true;
        // force_mute and force_deafen carry the wanted state. True switches the microphone or the
        // sound off; the row with false leaves a microphone that is on as it was.
        QTest::newRow("force_mute true") << true << m({{"type", "force_mute"}, {"target", me}, {"muted", true}})
                                         << false << true << true;
        QTest::newRow("force_mute false") << true << m({{"type", "force_mute"}, {"target", me}, {"muted", false}})
                                          << true << true << true;
        QTest::newRow("force_mute from member")
            << false << m({{"type", "force_mute"}, {"target", me}, {"muted", true}}) << true << true << true;
        QTest::newRow("force_deafen") << true << m({{"type", "force_deafen"}, {"target", me}, {"deafened", true}})
                                      << true << false << true;
        QTest::newRow("leave from host") << true << m({{"type", "leave"}, {"target", me}}) << true << true << false;
        QTest::newRow("leave from member") << false << m({{"type", "leave"}, {"target", me}}) << true << true << true;
        // A field of the wrong JSON type makes the message void; 5 and 1 are not converted to
        // text.
        QTest::newRow("target not text") << true << m({{"type", "mute"}, {"target", 5}}) << true << true << true;
        QTest::newRow("type not text") << true << m({{"type", 1}, {"target", me}}) << true << true << true;
        QTest::newRow("unknown type") << true << m({{"type", "kick"}, {"target", me}}) << true << true << true;
    }
    void controlMessages()
    {
        QFETCH(bool, fromHost);
        QFETCH(QByteArray, message);
        QFETCH(bool, micAfter);
        QFETCH(bool, speakerAfter);
        QFETCH(bool, inCallAfter);
        VoiceFixture f;
        joinAgora(f);
        // The other text in the messages is lower case, so the upper-case marker is all that gets
        // replaced.
        message.replace("ME", f.me.toUtf8());
        // Uid 5 is bob, the host, and uid 6 is carol, an ordinary member.
        f.engineEvents().onStreamMessage(fromHost ? 5 : 6, 7, message);
        drainEvents(6);
        QCOMPARE(f.vs().isActive(), inCallAfter);
        // After leaving, the state is back at its defaults, so microphone and speaker say nothing
        // about the message and are not compared.
        if (inCallAfter) {
            QCOMPARE(f.vs().micEnabled, micAfter);
            QCOMPARE(f.vs().speakerOn, speakerAfter);
        }
        // Being deafened shows in the engine as a playback volume of 0; in all other rows that
        // call must not appear.
        QCOMPARE(f.engines->log->calls.contains("adjustPlaybackSignalVolume:0"), !speakerAfter);
    }

    void hostSendsRequestsAndIgnoresMutesToHimself()
    {
        VoiceFixture f;
        f.signIn();
        // A space of my own: I am its host.
        const QString mine = f.state().addServer(f.me, QStringLiteral("mine"));
        const QString room = f.state().addChannel(mine, QStringLiteral("语音"), true);
        await(f.vc().join(f.channel(room)));
        QVERIFY(f.vs().isHost);
        f.vc().requestMute(f.bob);
        f.vc().requestLeave(f.bob);
        f.vc().forceMute(f.bob, true);
        f.vc().forceDeafen(f.bob, false);
        drainEvents();
        // One message per request, in the order of the calls, so index 3 is the forceDeafen() one.
        // Its false has to be written out, since it means hearing again.
        QCOMPARE(f.engines->log->sent.size(), 4);
        QVERIFY(f.engines->log->sent[3].contains("\"deafened\":false"));
        // A host's own id as the target changes nothing.
        f.engineEvents().onStreamMessage(1000, 7, json({{"type", "mute"}, {"target", f.me}, {"topic", "zuno-mod"}}));
        drainEvents();
        QVERIFY(f.vs().micEnabled);
        f.vc().clearHand(f.bob);
        QVERIFY(f.vs().isActive());
    }

    void adapterFailureDuringANewerJoinIsIgnored()
    {
        VoiceFixture f;
        joinAgora(f);
        const std::shared_ptr<AgoraVoice> oldAdapter = f.vc().agora(); // kept alive to call it late
        // A plain pointer to the first handler. It can still be called later because oldAdapter
        // holds the adapter.
        RtcEventHandler *old = f.engines->log->handler;
        // Leaves the second join waiting for the engine, so that the old failure arrives in the
        // middle of it.
        f.engines->log->autoJoin = false;
        const QString mine = f.state().addServer(f.me, QStringLiteral("mine"));
        const QString room = f.state().addChannel(mine, QStringLiteral("语音"), true);
        auto newer = follow(f.vc().join(f.channel(room)));
        // The second engine must exist and have its own handler in the log; before that, the
        // handler might still be the first one.
        QVERIFY(waitUntil([&] { return f.engines->log->engines == 2 && f.engines->log->handler != old; }));
        old->onConnectionStateChanged(RtcConnectionState::Failed); // disposed: says nothing
        drainEvents();
        QCOMPARE(f.vs().channelId.value_or(QString()), room);
        QVERIFY(f.vs().connecting);
        // A failure taken from the old adapter would have ended the new join with an error and
        // emptied the channel.
        QVERIFY(!f.vs().error);
        // The newer join's own failure ends it in the error state.
        f.engines->log->handler->onConnectionStateChanged(RtcConnectionState::Failed);
        await(f.vc().leave());
        // The join must come to an end as well; a waiting join that nobody finishes would keep
        // agoraJoining() true.
        QVERIFY(waitUntil([&] { return newer->done; }));
        QVERIFY(!f.vc().agoraJoining());
    }

    void failureAfterJoiningEndsTheCall()
    {
        VoiceFixture f;
        joinAgora(f);
        f.engineEvents().onConnectionStateChanged(RtcConnectionState::Failed);
        // The controller handles the failure over several steps, so the test waits for the error
        // before it looks at the rest. The text differs from the one for a failed join.
        QVERIFY(waitUntil([&] { return f.vs().error.has_value(); }));
        QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("语音连接或鉴权已失效，请重新加入"));
        QVERIFY(f.channelUsers().isEmpty());
        QCOMPARE(f.engines->log->released, 1);
    }

    void agoraJoinFailureShowsOneText()
    {
        VoiceFixture f;
        f.signIn();
        // Makes the named engine call return this error code, so the join fails after the engine
        // has been set up and the engine must be released again.
        f.engines->log->failWith.insert("joinChannelWithUserAccount", -17);
        await(f.vc().join(f.channel(f.voice)));
        QCOMPARE(f.vs().error.value_or(QString()), QStringLiteral("声网语音连接失败，请检查麦克风权限、网络和服务端配置"));
        QCOMPARE(f.engines->log->released, 1);
        QVERIFY(!f.vc().agora());
        QVERIFY(!f.vc().agoraJoining());
        // leave on an error only clears the text.
        await(f.vc().leave());
        // There is no call left to end here; the result is the same fresh state as after an
        // ordinary leave.
        QCOMPARE(f.vs(), VoiceState{});
    }

    void signingOutLeavesTheCall()
    {
        VoiceFixture f;
        joinAgora(f);
        QVERIFY(!f.channelUsers().isEmpty());
        f.signOut();
        // Signing out does not wait for the call to end, so the test watches for the engine's
        // release before comparing the state.
        QVERIFY(waitUntil([&] { return f.engines->log->released == 1; }));
        QCOMPARE(f.vs(), VoiceState{});
        QVERIFY(f.channelUsers().isEmpty());
    }
};

// The test class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below, after the class.
ZUNO_TEST_MAIN(TstVoiceController)
#include "tst_voice_controller.moc"
