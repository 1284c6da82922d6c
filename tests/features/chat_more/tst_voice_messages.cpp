// Voice messages with fake recorder and player plug-ins on the test clock,
// against the fake service: too short, 65 s sent through the composer's own
// send (reply, staged picture and text in one message), a failed send left to
// the composer's failed row, an upload failure, a switch during the upload, a
// refused start, a double tap, a chat closed while the recorder starts; the
// bubble's times, a reported duration, replay, two players, players released
// with their channel, a failed download, and the player given a local copy
// fetched through the pinned client.
#include "../chat/chat_fixture.h"
#include "fake_audio.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/message_list_model.h"
#include "features/chat/voice_message_bubble.h"
#include "features/chat/voice_record_overlay.h"
#include "features/chat/voice_recording.h"
#include "state/drafts_controller.h"
#include "state/pending_messages_controller.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Everything a voice test needs. The constructor plugs the fake recorder and players into the
// container and signs in; openChat() then builds the view. A test sets up its fakes, plug-ins or
// stored files between the two when they must be in place before the chat opens.
struct VoiceFixture : ChatFixture {
    // Held here as well as handed to the plug-ins, so a test can steer the fakes (refuse, hold)
    // and read what they counted (starts, stops, made).
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakePlayers> players = std::make_shared<FakePlayers>();
    // Null until openChat(). mic(), record() and strayRecordButton() use it unchecked, so they
    // need an open chat.
    ChatView *view = nullptr;

    VoiceFixture()
    {
        c().plugins().add<AudioRecorderPlugin>(recorder);
        c().plugins().add<AudioPlayerPlugin>(players);
        // A failed QVERIFY would only return from this constructor and the test would go on signed
        // out, so the run is aborted instead.
        if (!signIn())
            qFatal("sign-in failed");
    }
    // Opens the general channel and waits for loading to end, so row counts start from a settled
    // list. The returned object goes away with the view: after deleting the view, call this again
    // for a new reference.
    VoiceRecording &openChat()
    {
        view = new ChatView(c(), channel(general));
        show(view);
        waitUntil([&] { return !view->loading(); });
        return *view->voiceRecording();
    }
    // The message posts the fake service received, for the general channel when no id is given.
    // Refused posts count too: a send answered with 503 and its retry make two.
    QList<fake::FakeRequest> sends(const QString &channel = {}) const
    {
        return server.requestsTo("POST", "/api/channels/" + (channel.isEmpty() ? general : channel) + "/messages");
    }
    QToolButton *mic() const { return view->inputBar()->microphoneButton(); }
    // Records `seconds` through the composer's microphone and stops.
    void record(int seconds)
    {
        QTest::mouseClick(mic(), Qt::LeftButton);
        // The start is asynchronous. Moving the clock before it is done would lose seconds from
        // the recording's length.
        if (!waitUntil([&] { return view->voiceRecording()->recording(); }))
            qFatal("the recording did not start");
        advance(qint64(seconds) * 1000);
        // Returns right after the click. The stop, the upload and the send are still to come, so
        // callers wait for the result they need.
        QTest::mouseClick(mic(), Qt::LeftButton);
    }
    // Nothing but the composer's own microphone is there to start a recording.
    bool strayRecordButton() const
    {
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w->isVisible() && w->objectName() == u"voiceRecordButton")
                return true;
        return false;
    }
    int uploads() const { return server.count("POST", "/autumn/attachments"); }
    QString fileUrl(const QString &id)
    {
        return c().get(instanceConfigProvider).peek().fileUrl(QStringLiteral("attachments"), id);
    }
};

} // namespace

class TestVoiceMessages : public QObject {
    Q_OBJECT
private slots:
    void timeTexts()
    {
        // Minutes are not padded and seconds have two digits: 725 is 12 * 60 + 5, hence 12:05.
        QCOMPARE(VoiceRecordOverlay::_fmt(7), QStringLiteral("0:07"));
        QCOMPARE(VoiceRecordOverlay::_fmt(725), QStringLiteral("12:05"));
        QCOMPARE(VoiceMessageBubbleState::durationFromName("voicemsg_65s.m4a"), 65000);
        // With two lengths in a name the first one counts, so 3 s and not 9 s.
        QCOMPARE(VoiceMessageBubbleState::durationFromName("x_voicemsg_3s_voicemsg_9s.m4a"), 3000);
        // Zero stands for an unknown length. It is also the answer when the digits are missing or
        // the number is too large to hold, so a malformed name never gives a made-up duration.
        QCOMPARE(VoiceMessageBubbleState::durationFromName("song.mp3"), 0);
        QCOMPARE(VoiceMessageBubbleState::durationFromName("voicemsg_s.m4a"), 0);
        QCOMPARE(VoiceMessageBubbleState::durationFromName("voicemsg_99999999999999999999s.m4a"), 0);
    }

    void stoppedBeforeTheFirstTickIsTooShort()
    {
        VoiceFixture f;
        VoiceRecording &rec = f.openChat();
        await(rec._startRecording());
        QVERIFY(rec.recording());
        // Read while the recording runs, to check after the stop that this very file is gone.
        const QString path = rec.path();
        QVERIFY(QFile::exists(path));
        QVERIFY(path.startsWith(rec.folder() + "/voicemsg_"));
        // Masks the folder's permissions with the read bits for group and others; nothing may
        // remain, so other accounts cannot list the recordings.
        QCOMPARE(QFileInfo(rec.folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        // One millisecond short of the first full second, so the length is still 0 when the stop
        // comes. The file is then dropped with a notice and nothing is uploaded.
        f.advance(999);
        await(rec._stopRecording());
        QVERIFY(!rec.recording());
        QVERIFY(!QFile::exists(path));
        QVERIFY(f.snacks().contains(VoiceRecording::kTooShort));
        QCOMPARE(f.uploads(), 0);
        // A second stop finds nothing running.
        await(rec._stopRecording());
        QCOMPARE(f.recorder->stops, 1);
    }

    void sixtyFiveSecondsGoThroughTheComposersSend()
    {
        VoiceFixture f;
        const QString target = f.state().addMessage(f.general, f.bob, QStringLiteral("说说看"));
        // This file is already on the service, so staging it later needs no upload and the
        // scripted slow answer is left for the recording.
        const QString picture = f.state().addFile("attachments", "p.png", "image/png", QByteArray(10, 'p'));
        VoiceRecording &rec = f.openChat();
        QStringList localRows;
        // Notes each local row as it is inserted. Looking afterwards would be too late, because
        // the row loses its local id once the service has answered.
        connect(&f.view->messages(), &QAbstractItemModel::rowsInserted, &rec, [&](const QModelIndex &, int first, int last) {
            for (int r = first; r <= last; ++r)
                if (f.view->messages().at(r).id().startsWith(u"local-"))
                    localRows << f.view->messages().at(r).id();
        });
        f.view->startReply(*f.view->messages().find(target));
        QVERIFY(f.view->inputBar()->showsMicrophone());
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return rec.recording(); }));
        auto *overlay = f.view->findChild<VoiceRecordOverlay *>();
        QVERIFY(overlay && overlay->isVisible());
        // QTest::mouseClick hands the event straight to the button, so the clicks here would work
        // even under an overlay that blocks a real pointer. That is why the attribute is checked
        // by itself.
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QString path = rec.path();
        // 65 single seconds, shown as 1 * 60 + 5, that is 1:05.
        for (int i = 0; i < 65; ++i)
            f.advance(1000);
        QCOMPARE(rec.elapsedSeconds(), 65);
        QCOMPARE(overlay->shownTime(), QStringLiteral("1:05"));

        // While the file uploads the composer's flag hides the microphone; a
        // picture staged and text typed meanwhile go out with it.
        f.server.script("POST", "/autumn/attachments", slowAnswer(300));
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return rec.uploading(); }));
        QVERIFY(!overlay->isVisible());
        QVERIFY(f.view->uploading());
        QVERIFY(!f.view->inputBar()->showsMicrophone());
        f.view->stage(StoatAttachment({.id = picture, .filename = "p.png", .contentType = "image/*"}));
        f.view->inputBar()->field()->setFocus();
        f.view->inputBar()->field()->insertPlainText(QStringLiteral("听听这个"));
        f.advance(700);
        // The draft must really have been stored; otherwise the check at the end that it is gone
        // would prove nothing.
        QVERIFY(waitUntil([&] { return f.c().get(draftsProvider).state().value(f.general) == QStringLiteral("听听这个"); }));

        QVERIFY(waitUntil([&] { return f.sends().size() == 1; }));
        const QJsonObject body = f.sends().first().json().toObject();
        QCOMPARE(body.value("content").toString(), QStringLiteral("听听这个"));
        QCOMPARE(body.value("replies").toArray(), (QJsonArray{QJsonObject{{"id", target}, {"mention", false}}}));
        const QJsonArray files = body.value("attachments").toArray();
        QCOMPARE(files.size(), 2);
        // What was staged comes first and the recording is added after it.
        QCOMPARE(files.at(0).toString(), picture);
        const QString fileId = files.at(1).toString();
        QCOMPARE(f.state().files.value(fileId).filename, QStringLiteral("voicemsg_65s.m4a"));
        QCOMPARE(f.state().files.value(fileId).contentType, QStringLiteral("audio/mp4"));
        // Exactly one local row appeared, and its id is built from the nonce in the request. Text,
        // picture and recording therefore share one message rather than getting a row each.
        QCOMPARE(localRows, QStringList{QStringLiteral("local-") + body.value("nonce").toString()});

        // One message, its nudge, and the composer emptied: no draft, no reply, nothing staged.
        QVERIFY(waitUntil([&] { return !f.view->messages().at(0).id().startsWith(u"local-"); }));
        // The message replied to and the new one, which is at index 0 because the newest comes
        // first.
        QCOMPARE(f.view->messages().size(), 2);
        QVERIFY(waitUntil([&] { return f.state().pushNudges == QStringList{f.view->messages().at(0).id()}; }));
        QVERIFY(!rec.uploading());
        QVERIFY(!f.view->uploading());
        QVERIFY(!QFile::exists(path));
        QVERIFY(f.view->inputBar()->text().isEmpty());
        QVERIFY(!f.view->replyTarget());
        QVERIFY(f.view->staged().isEmpty());
        // The stored draft is not cleared at once; the clock has to move before it goes.
        f.advance(1000);
        QVERIFY(waitUntil([&] { return !f.c().get(draftsProvider).state().contains(f.general); }));
        QVERIFY(f.view->inputBar()->showsMicrophone());
        QVERIFY(!f.strayRecordButton());

        // Its bubble reads the length from the name before it plays.
        VoiceMessageBubble bubble(f.c(), f.fileUrl(fileId), QStringLiteral("voicemsg_65s.m4a"));
        QCOMPARE(bubble.state()->timeText(), QStringLiteral("0:00 / 1:05"));
    }

    void aFailedSendIsTheComposersFailedRow()
    {
        VoiceFixture f;
        f.openChat();
        // The refusal is spent on the first send, so the retry further down gets through.
        f.server.script("POST", "/api/channels/" + f.general + "/messages", cannedAnswer(503, R"({"type":"X"})", 1));
        f.record(2);
        QVERIFY(waitUntil([&] { return f.view->messages().size() == 1 && f.view->messages().at(0).failed(); }));
        // A copy, because the retry changes the list while the row is still needed for its nonce.
        const StoatMessage row = f.view->messages().at(0);
        QCOMPARE(row.attachments().size(), 1);
        QCOMPARE(row.attachments().first().filename(), QStringLiteral("voicemsg_2s.m4a"));
        QVERIFY(waitUntil([&] { return f.c().get(pendingMessagesProvider).state().size() == 1; }));
        // The upload worked and only the send failed, so the failed row is the sole report and the
        // upload notice must stay away.
        QVERIFY(!f.snacks().contains(VoiceRecording::kUploadFailed));
        QVERIFY(!f.view->uploading());

        // The row's retry sends the same nonce again.
        await(f.view->retry(row));
        QCOMPARE(f.sends().size(), 2);
        // The same nonce marks the retry as the same message, not a second one.
        QCOMPARE(f.sends().last().json().toObject().value("nonce").toString(), *row.nonce());
        QVERIFY(waitUntil([&] { return f.c().get(pendingMessagesProvider).state().isEmpty(); }));
    }

    void aSwitchDuringTheUploadSendsItToItsOwnChannel()
    {
        VoiceFixture f;
        f.openChat();
        f.server.script("POST", "/autumn/attachments", slowAnswer(300));
        f.record(3);
        QVERIFY(waitUntil([&] { return f.view->uploading(); }));
        // Switches while the file is still uploading. The recording must keep the channel it was
        // made in rather than ask the view for the current one when it sends.
        f.view->setChannel(f.channel(f.news));
        f.view->inputBar()->setText(QStringLiteral("别处的字"));
        QVERIFY(waitUntil([&] { return f.sends().size() == 1; }));
        const QJsonObject body = f.sends().first().json().toObject();
        // The text typed after the switch belongs to the other channel: it must neither travel
        // with the recording nor be cleared by its send.
        QCOMPARE(body.value("content").toString(), QString());
        QCOMPARE(body.value("attachments").toArray().size(), 1);
        QVERIFY(waitUntil([&] { return !f.view->voiceRecording()->uploading(); }));
        QCOMPARE(f.sends(f.news).size(), 0);
        QCOMPARE(f.view->inputBar()->text(), QStringLiteral("别处的字"));
        QVERIFY(f.view->staged().isEmpty());
        QVERIFY(!f.view->uploading());
    }

    void aFailedUploadSendsNothingAndLeavesNoFile()
    {
        VoiceFixture f;
        VoiceRecording &rec = f.openChat();
        f.server.script("POST", "/autumn/attachments", cannedAnswer(500, R"({"type":"X"})"));
        await(rec._startRecording());
        const QString path = rec.path();
        f.advance(3000);
        await(rec._stopRecording());
        QVERIFY(waitUntil([&] { return f.snacks().contains(VoiceRecording::kUploadFailed); }));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.sends().size(), 0);
        QVERIFY(!rec.uploading());
        QVERIFY(!f.view->uploading());
        QCOMPARE(f.view->messages().size(), 0);
    }

    // Two causes, one outcome: a recorder that refuses to start and no recorder at all must both
    // end idle with the same notice.
    void aRefusedStartStaysIdle_data()
    {
        QTest::addColumn<bool>("withPlugin");
        QTest::newRow("no microphone") << true;
        QTest::newRow("no recorder plug-in") << false;
    }
    void aRefusedStartStaysIdle()
    {
        QFETCH(bool, withPlugin);
        VoiceFixture f;
        f.recorder->refuse = true;
        if (!withPlugin)
            f.c().plugins().remove<AudioRecorderPlugin>();
        VoiceRecording &rec = f.openChat();
        await(rec._startRecording());
        QVERIFY(!rec.recording());
        QVERIFY(!rec.starting());
        QVERIFY(f.snacks().contains(VoiceRecording::kCannotStart));
        // Five seconds with no count show that no timer was left running by the failed start.
        f.advance(5000);
        QCOMPARE(rec.elapsedSeconds(), 0);
    }

    void aDoubleTapStartsOneRecorder()
    {
        VoiceFixture f;
        // Keeps the start pending until the test completes it, so the second click lands while the
        // recorder is still starting. That click must neither start another recorder nor count as
        // a stop.
        f.recorder->hold.emplace();
        VoiceRecording &rec = f.openChat();
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QVERIFY(rec.starting());
        f.recorder->hold->complete(Unit{});
        QVERIFY(waitUntil([&] { return rec.recording(); }));
        QCOMPARE(f.recorder->starts, 1);
        f.advance(2000);
        QCOMPARE(rec.elapsedSeconds(), 2);
    }

    // The recorder is the whole program's: a chat closed while it starts must
    // not keep it, whether the start is called off or ends all the same.
    void aChatClosedWhileTheRecorderStartsLeavesItFree_data()
    {
        QTest::addColumn<bool>("ignoresCallOff");
        QTest::newRow("start called off") << false;
        QTest::newRow("start ends all the same") << true;
    }
    void aChatClosedWhileTheRecorderStartsLeavesItFree()
    {
        QFETCH(bool, ignoresCallOff);
        VoiceFixture f;
        // False lets the fake give up when its start is called off. True makes it finish anyway,
        // so a recorder that runs with no chat left has to be stopped again.
        f.recorder->ignoresCallOff = ignoresCallOff;
        f.recorder->hold.emplace();
        VoiceRecording *rec = &f.openChat();
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QVERIFY(rec->starting());
        // Copied, because the recording object dies with the view.
        const QString folder = rec->folder();
        QVERIFY(QDir(folder).exists());
        delete f.view;
        // Ends the held start only after the view is gone, which is the moment under test.
        f.recorder->hold->complete(Unit{});
        QVERIFY(waitUntil([&] { return !f.recorder->starting && !f.recorder->isRecording(); }));
        QVERIFY(!QDir(folder).exists());

        // Another chat records and sends.
        rec = &f.openChat();
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        // Waits for either outcome, so a recorder that is still taken shows up at once as the
        // notice instead of as a timeout.
        QVERIFY(waitUntil([&] { return rec->recording() || f.snacks().contains(VoiceRecording::kCannotStart); }));
        QVERIFY(!f.snacks().contains(VoiceRecording::kCannotStart));
        f.advance(2000);
        QTest::mouseClick(f.mic(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.sends().size() == 1; }));
        QVERIFY(!f.recorder->isRecording());
    }

    void theBubblePlaysALocalCopy()
    {
        VoiceFixture f;
        f.show(new QWidget);
        const QByteArray bytes(5000, 'v');
        const QString id = f.state().addFile("attachments", "voicemsg_4s.m4a", "audio/mp4", bytes);
        VoiceMessageBubble bubble(f.c(), f.fileUrl(id), QStringLiteral("voicemsg_4s.m4a"));
        bubble._toggle();
        // Both taps together must cause one download and one player, as the counts below confirm.
        bubble._toggle(); // a tap while it downloads does nothing
        QVERIFY(waitUntil([&] { return bubble.state()->hasPlayer(); }));
        QCOMPARE(f.server.count("GET", "/autumn/attachments/:id"), 1);
        QCOMPARE(f.players->made.size(), 1);
        FakePlayer *player = f.players->made.first();
        QCOMPARE(player->sources.size(), 1);
        QVERIFY(player->sources.first().isLocalFile());
        QFile local(player->sources.first().toLocalFile());
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), bytes);
        QCOMPARE(player->calls, QStringList{"play"});
        QCOMPARE(bubble.state()->playerState(), AudioPlayer::State::Playing);

        // A reported duration never replaces the one from the name.
        emit player->durationChanged(9000);
        QCOMPARE(bubble.state()->durationMs(), 4000);
        emit player->positionChanged(1000);
        // 1000 of the 4000 ms from the name. Had the reported 9000 ms been taken, this would be
        // about 0.11.
        QCOMPARE(bubble.state()->progress(), 0.25);
        bubble._toggle();
        QCOMPARE(player->calls.last(), QStringLiteral("pause"));

        // At the end it plays again from the start.
        emit player->positionChanged(4000);
        bubble._toggle();
        QCOMPARE(player->calls.mid(player->calls.size() - 2), (QStringList{"seek 0", "play"}));
        // Finishing by itself resets the position to 0, unlike the paused case above.
        player->finish();
        QCOMPARE(bubble.state()->positionMs(), 0);
        QCOMPARE(bubble.state()->playerState(), AudioPlayer::State::Stopped);
        bubble._toggle();
        QCOMPARE(player->calls.last(), QStringLiteral("play"));
    }

    void aSongShowsNoLengthUntilReportedAndTwoPlayAtOnce()
    {
        VoiceFixture f;
        f.show(new QWidget);
        const QString song = f.state().addFile("attachments", "song.mp3", "audio/mpeg", QByteArray(100, 's'));
        const QString memo = f.state().addFile("attachments", "voicemsg_2s.m4a", "audio/mp4", QByteArray(100, 'm'));
        VoiceMessageBubble a(f.c(), f.fileUrl(song), QStringLiteral("song.mp3"));
        VoiceMessageBubble b(f.c(), f.fileUrl(memo), QStringLiteral("voicemsg_2s.m4a"));
        QCOMPARE(a.state()->timeText(), QStringLiteral("0:00 / 0:00"));
        // With a duration of 0 the progress must be 0 and not the result of a division by zero.
        QCOMPARE(a.state()->progress(), 0.0);
        a._toggle();
        b._toggle();
        QVERIFY(waitUntil([&] { return a.state()->hasPlayer() && b.state()->hasPlayer(); }));
        emit static_cast<FakePlayer *>(a.state()->player())->durationChanged(185000);
        // The name gives no length here, so the reported one is used: 185 s is 3 * 60 + 5.
        QCOMPARE(a.state()->timeText(), QStringLiteral("0:00 / 3:05"));
        QCOMPARE(f.players->made.size(), 2);
        // Starting the second does not pause the first, as each bubble has its own player.
        QCOMPARE(a.state()->playerState(), AudioPlayer::State::Playing);
        QCOMPARE(b.state()->playerState(), AudioPlayer::State::Playing);
    }

    void playersAreReleasedWithTheirChannel()
    {
        VoiceFixture f;
        const QString memo = f.state().addFile("attachments", "voicemsg_2s.m4a", "audio/mp4", QByteArray(100, 'm'));
        f.openChat();
        const QString url = f.fileUrl(memo);
        // Goes through the view's own set of bubbles, keyed by file address, since that set is
        // what a channel switch must empty.
        f.view->voiceBubbles()->toggle(url, QStringLiteral("voicemsg_2s.m4a"), f.view);
        QVERIFY(waitUntil([&] { return f.players->made.size() == 1; }));
        // A QPointer turns null when its object is deleted, which makes the release visible.
        QPointer<FakePlayer> player = f.players->made.first();
        QCOMPARE(player->calls, QStringList{"play"});
        f.view->setChannel(f.channel(f.news));
        // Checked with no wait in between: the player must be gone by the time setChannel()
        // returns, so putting off its deletion would fail here.
        QVERIFY(!player);
        QVERIFY(!f.view->voiceBubbles()->find(url));
    }

    void aFailedDownloadIsTold()
    {
        VoiceFixture f;
        f.show(new QWidget);
        auto *bubble = new VoiceMessageBubble(f.c(), f.fileUrl("MISSING"), QStringLiteral("voicemsg_2s.m4a"));
        f.show(bubble);
        bubble->_toggle();
        QVERIFY(waitUntil([&] { return f.snacks().contains(VoiceMessageBubbleState::kLoadFailed); }));
        QVERIFY(!bubble->state()->hasPlayer());
        // The player is made only once the local copy is there, so a failed download leaves none
        // behind.
        QVERIFY(f.players->made.isEmpty());
        // Taps are ignored during a download, so a flag left on would leave this bubble dead to
        // every later tap.
        QVERIFY(!bubble->state()->downloading());
    }
};

ZUNO_TEST_MAIN(TestVoiceMessages)
#include "tst_voice_messages.moc"
