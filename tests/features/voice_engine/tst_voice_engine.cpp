// The media-server room on Qt WebEngine: the page from resources with its SDK,
// a join whose server cannot be reached (no media server runs here), the
// certificate pin rule, and the token kept out of every log line and screen.
#include "core/async/task_util.h"
#include "core/platform/lazy_library.h"
#include "core/voice/voice_room.h"
#include "route_scripts.h"
#include "test_main.h"
#include "voice_fixture.h"

#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebSocket>

using namespace zuno;
using namespace zuno::test;

namespace {

std::shared_ptr<VoiceRoomPlugin> realRooms()
{
    static LazyLibrary library(QString::fromLatin1(modules::kVoiceRoom));
    using Factory = VoiceRoomPlugin *(*)();
    auto make = reinterpret_cast<Factory>(library.resolve(modules::kCreateVoiceRoom));
    return std::shared_ptr<VoiceRoomPlugin>(make());
}

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Every message the process logs while it lives.
class LogCapture {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList lines()
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    static bool mentions(const QString &text)
    {
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString &l) { return l.contains(text); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker lock(&mutex_);
            lines_ << message;
        }
        if (previous_)
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline QMutex mutex_;
    static inline QStringList lines_;
};

const QString kSecret = QStringLiteral("SECRET-ROOM-TOKEN-5f1c9a");

// The voice fixture with the real room client and the group's call answered
// with `url` and the secret token.
struct EngineJoin {
    VoiceFixture f;
    std::weak_ptr<VoiceRoom> room;
    QPointer<VoiceRoom> roomObject;

    explicit EngineJoin(const QString &url, bool direct = false)
    {
        // The page does not go through the client's proxy: it reaches the fake by its address.
        if (direct)
            f.env.useServer(f.server, false);
        f.env.plugins.add<VoiceRoomPlugin>(std::make_shared<Watching>(this));
        f.signIn();
        if (!url.isEmpty())
            answerJoinWith(url);
    }
    void answerJoinWith(const QString &url)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), kSecret},
                                                          {QStringLiteral("url"), url}})
                                    .toJson(QJsonDocument::Compact);
        f.server.script("POST", "/api/channels/:id/join_call", cannedAnswer(200, body, 1));
    }

    // Keeps an eye on the rooms the controller makes.
    struct Watching final : VoiceRoomPlugin {
        explicit Watching(EngineJoin *j) : join(j) {}
        std::shared_ptr<VoiceRoom> createRoom(const TlsPolicy &tls) override
        {
            auto r = real->createRoom(tls);
            join->room = r;
            join->roomObject = r.get();
            return r;
        }
        EngineJoin *join;
        std::shared_ptr<VoiceRoomPlugin> real = realRooms();
    };

    // Joins and waits for the outcome; the error text, or "" when connected.
    QString joinAndWait()
    {
        detach(f.vc().join(f.channel(f.group)));
        if (!waitUntil([&] { return f.vs().error.has_value() || f.vs().isActive(); }, 60000))
            return QStringLiteral("(no outcome)");
        qDebug().noquote() << "join ended with:" << f.vs().error.value_or(QStringLiteral("(connected)"));
        return f.vs().error.value_or(QString());
    }
    // Nothing of the room is left: no state, no entry, no object.
    bool nothingLeft()
    {
        return waitUntil([&] { return room.expired() && roomObject.isNull(); }, 10000) && !f.vs().room
               && f.channelUsers().isEmpty();
    }
};

} // namespace

class TstVoiceEngine : public QObject {
    Q_OBJECT
private slots:
    void pageRunsTheSdkFromResources()
    {
        auto plugin = realRooms();
        auto room = plugin->createRoom(TlsPolicy{});
        QSignalSpy ready(room.get(), &VoiceRoom::engineReady);
        QVERIFY(ready.wait(60000) || ready.count() == 1);
        QCOMPARE(room->engineVersion(), QStringLiteral("2.25.0"));
        QVERIFY(!room->localParticipant());
        QVERIFY(room->remoteParticipants().isEmpty());
        // The licence travels with the SDK.
        QFile licence(QStringLiteral(":/zuno/voice/LICENSE.livekit-client"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        QVERIFY(licence.readAll().contains("Apache License"));

        // Disposed before any connect: the calls fail instead of waiting for ever.
        room->dispose();
        QVERIFY(room->isDisposed());
        QVERIFY_THROWS_EXCEPTION(std::exception, await(room->connect(QStringLiteral("ws://127.0.0.1:1"), kSecret)));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(room->setMicrophoneEnabled(true)));
        await(room->disconnect()); // nothing to end
    }

    // Fake capture devices stand in for a microphone and a camera (main()).
    void pageGrantsOnlyAudioCapture()
    {
        auto room = realRooms()->createRoom(TlsPolicy{});
        QSignalSpy ready(room.get(), &VoiceRoom::engineReady);
        QVERIFY(ready.wait(60000) || ready.count() == 1);
        auto *page = room->findChild<QWebEnginePage *>();
        QVERIFY(page);
        page->runJavaScript(QStringLiteral(R"(window.outcomes = {};
            for (const [k, c] of [['audio', {audio: true}], ['video', {video: true}], ['both', {audio: true, video: true}]])
              navigator.mediaDevices.getUserMedia(c).then(
                s => { s.getTracks().forEach(t => t.stop()); window.outcomes[k] = 'granted'; },
                e => { window.outcomes[k] = e.name; });)"));
        QJsonObject outcomes;
        QVERIFY(waitUntil([&] {
            bool done = false;
            page->runJavaScript(QStringLiteral("JSON.stringify(window.outcomes || {})"), [&](const QVariant &v) {
                outcomes = QJsonDocument::fromJson(v.toString().toUtf8()).object();
                done = true;
            });
            waitUntil([&] { return done; }, 5000);
            return outcomes.size() == 3;
        }, 30000));
        QCOMPARE(outcomes.value("audio").toString(), QStringLiteral("granted"));
        QCOMPARE(outcomes.value("video").toString(), QStringLiteral("NotAllowedError"));
        QCOMPARE(outcomes.value("both").toString(), QStringLiteral("NotAllowedError"));
        room->dispose();
    }

    // What the page reports reaches the room as the controller reads it: payload
    // bytes exactly (invalid UTF-8 included, for the controller to judge), bad
    // base64 and malformed participants dropped.
    void pageEventsReachTheRoom()
    {
        auto room = realRooms()->createRoom(TlsPolicy{});
        QSignalSpy ready(room.get(), &VoiceRoom::engineReady);
        QVERIFY(ready.wait(60000) || ready.count() == 1);
        QSignalSpy data(room.get(), &VoiceRoom::dataReceived);
        QSignalSpy changed(room.get(), &VoiceRoom::participantsChanged);
        auto *page = room->findChild<QWebEnginePage *>();
        QVERIFY(page);
        // A second channel client in the page stands in for the SDK's events.
        page->runJavaScript(QStringLiteral(R"(new QWebChannel(qt.webChannelTransport, ch => {
              const h = ch.objects.voiceHost;
              h.participants(JSON.stringify({
                local: {identity: 'me', name: '我', speaking: true, audioMuted: false},
                remotes: [{identity: 'bob', name: 'Bob', speaking: false, audioMuted: null}, {name: 'nobody'}, 7]}));
              h.participants(JSON.stringify({
                local: {identity: 'me', name: '我', speaking: true, audioMuted: false},
                remotes: [{identity: 'bob', name: 'Bob', speaking: false, audioMuted: null}]}));
              h.data(btoa(String.fromCharCode(0x7b, 0xff, 0x00, 0x7d)), 'zuno-mod', 'bob');
              h.data('*not base64*', 'zuno-mod', 'bob');
              h.data(btoa('{}'), 'other', '');
              h.disconnected();
            });)"));
        QSignalSpy gone(room.get(), &VoiceRoom::disconnected);
        QVERIFY(gone.wait(20000) || gone.count() == 1);
        QCOMPARE(changed.count(), 1); // the second report changed nothing
        QCOMPARE(room->localParticipant(), (RoomParticipant{"me", "我", true, false}));
        QCOMPARE(room->remoteParticipants(), (QList<RoomParticipant>{{"bob", "Bob", false, std::nullopt}}));
        QCOMPARE(data.count(), 2);
        QCOMPARE(data[0][0].toByteArray(), QByteArray("\x7b\xff\x00\x7d", 4));
        QCOMPARE(data[0][1].toString(), QStringLiteral("zuno-mod"));
        QCOMPARE(data[0][2].toString(), QStringLiteral("bob"));
        QCOMPARE(data[1][0].toByteArray(), QByteArray("{}"));
        QCOMPARE(data[1][1].toString(), QStringLiteral("other"));

        // A disposed room reports nothing more.
        room->dispose();
        QVERIFY(!room->localParticipant());
    }

    void unreachableServerFailsTheJoin()
    {
        LogCapture log;
        EngineJoin j(QStringLiteral("ws://127.0.0.1:%1").arg(closedPort()));
        const QString error = j.joinAndWait();
        QVERIFY2(error.startsWith(QStringLiteral("加入语音失败：")), qPrintable(error));
        QVERIFY(error.size() > QStringLiteral("加入语音失败：").size());
        QVERIFY(!error.contains(kSecret));
        QVERIFY(!j.f.vs().isActive());
        QCOMPARE(j.f.callLog(), (QStringList{"join_call", "leave_call"}));
        QVERIFY(j.nothingLeft());
        QVERIFY(!LogCapture::mentions(kSecret));
    }

    // The media server's certificate fails ordinary validation (the fake
    // service's own, self-signed): admitted only by the pin rule, which names
    // the service host.
    void certificateAdmittedOnlyByThePinRule_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("the service host") << "127.0.0.1" << true;
        QTest::newRow("another host") << "localhost" << false;
    }
    void certificateAdmittedOnlyByThePinRule()
    {
        QFETCH(QString, host);
        QFETCH(bool, admitted);
        LogCapture log;
        EngineJoin j(QString(), true);
        const QString url = QStringLiteral("wss://%1:%2/livekit").arg(host).arg(j.f.server.port());
        j.answerJoinWith(url);
        QStringList sockets; // the fake takes any WebSocket on its port as an event socket
        QObject::connect(&j.f.server, &fake::FakeServer::wsConnected, &j.f.server,
                         [&](QWebSocket *c) { sockets << c->requestUrl().path(); });
        const QString error = j.joinAndWait();
        // The fake service speaks no media-server protocol: the join fails either way.
        QVERIFY2(error.startsWith(QStringLiteral("加入语音失败：")), qPrintable(error));
        const QString verdict = QStringLiteral("[voice] certificate of ") + host
                                + (admitted ? QStringLiteral(" admitted by its pin:") : QStringLiteral(" refused:"));
        QVERIFY2(LogCapture::mentions(verdict), qPrintable(LogCapture::lines().join(QLatin1Char('\n'))));
        const bool reached = std::any_of(sockets.begin(), sockets.end(),
                                         [](const QString &p) { return p.startsWith(QLatin1String("/livekit")); });
        QCOMPARE(reached, admitted);
        QVERIFY(j.nothingLeft());
        QVERIFY(!LogCapture::mentions(kSecret));
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    zuno::test::prepareTestProcess(home);
    // Qt WebEngine asks for this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Capture devices of Chromium's own, so that a grant can be told from a refusal.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
    QApplication app(argc, argv);
    TstVoiceEngine tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_voice_engine.moc"
