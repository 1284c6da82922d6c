// The push bridge over "zuno/jpush" with a fake native side, and the local
// notifications that show nothing on the desktop.
#include "core/notifications/local_notifications.h"
#include "core/notifications/push_service.h"
#include "core/platform/method_channel.h"
#include "test_env.h"
#include "test_main.h"

#include <stdexcept>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// The native push module as the tests want it to behave.
class FakePushChannel final : public JPushChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) override
    {
        calls << method;
        if (failInit)
            throw std::runtime_error("MissingPluginException(no implementation found)");
        co_return QVariant(registrationId);
    }
    void setMethodCallHandler(Handler h) override { handler = std::move(h); }

    // The native side tells the client a notification was tapped.
    void opened(const QVariant &argument)
    {
        QVERIFY(handler);
        QCOMPARE(handler(QStringLiteral("onOpened"), argument), QVariant());
    }

    QStringList calls;
    bool failInit = false;
    QString registrationId = QStringLiteral("reg-1");
    Handler handler;
};

struct PushFixture {
    TestEnv env{true};
    std::shared_ptr<FakePushChannel> channel = std::make_shared<FakePushChannel>();
    QObject shell; // stands in for the notification shell
    QStringList opened;

    PushFixture()
    {
        env.plugins.add<JPushChannel>(channel);
        push().setOpenCallback(&shell, [this](const QString &cid) { opened << cid; });
        await(push().init());
    }
    JPushService &push() { return env.container().get(jpushServiceProvider); }
    FakeClock &clock() { return *env.fakeClock; }
    void open(const QString &cid) { channel->opened(QStringLiteral("{\"cid\": \"%1\"}").arg(cid)); }
};

} // namespace

class TestPushBridge : public QObject {
    Q_OBJECT
private slots:
    // The desktop: nothing answers the channel, nothing fails loudly, and a
    // later call tries again.
    void initWithoutNativeSide()
    {
        TestEnv env;
        JPushService &push = env.container().get(jpushServiceProvider);
        QTest::ignoreMessage(QtInfoMsg, "[JPush] init failed: platform plug-in unavailable: zuno/jpush");
        await(push.init());
        QVERIFY(!push.isInitialized());
        QCOMPARE(push.registrationId(), std::nullopt);

        auto channel = std::make_shared<FakePushChannel>();
        env.plugins.add<JPushChannel>(channel);
        QTest::ignoreMessage(QtInfoMsg, "[JPush] init ok, regId=reg-1");
        await(push.init());
        QVERIFY(push.isInitialized());
        QCOMPARE(push.registrationId(), std::optional<QString>(QStringLiteral("reg-1")));
        await(push.init()); // once it succeeded, nothing more
        QCOMPARE(channel->calls, QStringList{"init"});
    }

    // A failed "init" leaves the handler installed: taps still arrive.
    void failedInitKeepsTheHandler()
    {
        TestEnv env(true);
        auto channel = std::make_shared<FakePushChannel>();
        channel->failInit = true;
        env.plugins.add<JPushChannel>(channel);
        JPushService &push = env.container().get(jpushServiceProvider);
        QObject shell;
        QStringList opened;
        push.setOpenCallback(&shell, [&](const QString &cid) { opened << cid; });
        QTest::ignoreMessage(QtInfoMsg,
                             "[JPush] init failed: MissingPluginException(no implementation found)");
        await(push.init());
        QVERIFY(!push.isInitialized());
        channel->opened(QStringLiteral("{\"cid\":\"c1\"}"));
        QCOMPARE(opened, QStringList{"c1"});
        channel->failInit = false;
        await(push.init());
        QVERIFY(push.isInitialized());
        QCOMPARE(channel->calls.size(), 2);
    }

    // The same conversation within 2 whole seconds counts once; later, or
    // another conversation, counts again.
    void repeatedOpensWithinTwoSeconds()
    {
        PushFixture f;
        f.open(QStringLiteral("a"));
        f.clock().advance(1000ms);
        f.open(QStringLiteral("a"));
        f.clock().advance(999ms); // 1.999 s since the first: still within
        f.open(QStringLiteral("a"));
        QCOMPARE(f.opened, QStringList{"a"});
        f.clock().advance(1ms); // 2 s since the remembered open
        f.open(QStringLiteral("a"));
        QCOMPARE(f.opened, (QStringList{"a", "a"}));
        f.open(QStringLiteral("b"));
        f.open(QStringLiteral("a")); // the last open was "b"
        QCOMPARE(f.opened, (QStringList{"a", "a", "b", "a"}));
        f.clock().advance(3000ms);
        f.open(QStringLiteral("a"));
        QCOMPARE(f.opened.size(), 5);
    }

    void malformedOpens_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("logged"); // a parse failure is written to the console
        QTest::newRow("none") << QVariant() << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("empty object") << QVariant(QStringLiteral("{}")) << false;
        QTest::newRow("empty cid") << QVariant(QStringLiteral("{\"cid\": \"\"}")) << false;
        QTest::newRow("null cid") << QVariant(QStringLiteral("{\"cid\": null}")) << false;
        QTest::newRow("not JSON") << QVariant(QStringLiteral("cid=abc")) << true;
        QTest::newRow("a list") << QVariant(QStringLiteral("[\"abc\"]")) << true;
    }
    void malformedOpens()
    {
        QFETCH(QVariant, argument);
        QFETCH(bool, logged);
        PushFixture f;
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[JPush\\] parse open event failed: "));
        f.channel->opened(argument);
        QVERIFY(f.opened.isEmpty());
        // A bad event does not count as the last open.
        f.open(QStringLiteral("a"));
        QCOMPARE(f.opened, QStringList{"a"});
    }

    void numericCidIsTakenAsText()
    {
        PushFixture f;
        f.channel->opened(QStringLiteral("{\"cid\": 42}"));
        QCOMPARE(f.opened, QStringList{"42"});
    }

    void otherNativeMethodsAreIgnored()
    {
        PushFixture f;
        QCOMPARE(f.channel->handler(QStringLiteral("onReceived"), QStringLiteral("{\"cid\":\"a\"}")), QVariant());
        QVERIFY(f.opened.isEmpty());
    }

    // A callback error is written to the console; nothing escapes to the native side.
    void failingCallbackIsContained()
    {
        PushFixture f;
        f.push().setOpenCallback(&f.shell, [](const QString &) { throw std::runtime_error("boom"); });
        QTest::ignoreMessage(QtWarningMsg, "[JPush] parse open event failed: boom");
        f.open(QStringLiteral("a"));
    }

    // Taps reach a shell only while it exists; a new shell takes over.
    void tapsAfterTheShellIsGoneAreDropped()
    {
        PushFixture f;
        QStringList gone;
        {
            QObject oldShell;
            f.push().setOpenCallback(&oldShell, [&](const QString &cid) { gone << cid; });
        }
        f.open(QStringLiteral("a"));
        QVERIFY(gone.isEmpty());
        QVERIFY(f.opened.isEmpty());

        QObject newShell;
        QStringList now;
        f.push().setOpenCallback(&newShell, [&](const QString &cid) { now << cid; });
        f.clock().advance(2000ms);
        f.open(QStringLiteral("a"));
        QCOMPARE(now, QStringList{"a"});
    }

    // The channel may outlive the service (the host's registry does).
    void handlerAfterTheServiceIsGone()
    {
        auto channel = std::make_shared<FakePushChannel>();
        {
            TestEnv env;
            env.plugins.add<JPushChannel>(channel);
            await(env.container().get(jpushServiceProvider).init());
        }
        QVERIFY(channel->handler);
        QCOMPARE(channel->handler(QStringLiteral("onOpened"), QStringLiteral("{\"cid\":\"a\"}")), QVariant());
    }

    void localNotificationsShowNothing()
    {
        TestEnv env;
        LocalPushService &local = env.container().get(localPushServiceProvider);
        QObject shell;
        bool tapped = false;
        local.setTapCallback(&shell, [&](const QString &) { tapped = true; });
        await(local.init());
        QVERIFY(local.isInitialized());
        await(local.showMessage(QStringLiteral("bob"), QStringLiteral("hi")));
        QVERIFY(!tapped);
    }
};

ZUNO_TEST_MAIN(TestPushBridge)
#include "tst_push_bridge.moc"
