// When Qt WebEngine cannot start here (as root with its sandbox, or without user
// namespaces) Chromium ends the whole process. The host's web view and voice
// room plug-ins refuse first: the mini-app shows its failure line and a voice
// room fails its join, and the client keeps running. Also which switches turn
// the sandbox off, read as the engine reads them.
#include "core/api/tls_policy.h"
#include "core/platform/lazy_library.h"
#include "core/platform/web_engine_launch.h"
#include "core/platform/webview_plugin.h"
#include "core/voice/voice_room.h"
#include "features/miniapp/miniapp_grid.h"
#include "features/miniapp/miniapp_page.h"
#include "features/miniapp/miniapp_settings.h"
#include "plugins/lazy_plugins.h"
#include "test_env.h"
#include "test_main.h"

#include <QPushButton>
#include <QTcpServer>

#include <unistd.h>

using namespace zuno;
using namespace zuno::test;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QProcessEnvironment environmentOf(const QStringList &entries)
{
    QProcessEnvironment env;
    for (const QString &e : entries)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    return env;
}

} // namespace

class TestWebEngineRefused : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The test runner turns the sandbox off for every other test; not here.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }

    void sandboxSwitches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("disabled");
        const QStringList program{"zuno"};
        QTest::newRow("nothing") << program << QStringList{} << false;
        QTest::newRow("disable variable") << program << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} << true;
        // Set at all is enough for the engine, whatever its value.
        QTest::newRow("disable variable 0") << program << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=0"} << true;
        QTest::newRow("flags") << program << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu  --no-sandbox"}
                               << true;
        QTest::newRow("other flags") << program << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--no-sandboxes"} << false;
        QTest::newRow("engine arguments") << QStringList{"zuno", "--webEngineArgs", "--no-sandbox"} << QStringList{}
                                          << true;
        // The flags variable replaces the engine's arguments.
        QTest::newRow("flags hide the arguments")
            << QStringList{"zuno", "--webEngineArgs", "--no-sandbox"}
            << QStringList{"QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"} << false;
        QTest::newRow("an argument of the client") << QStringList{"zuno", "--no-sandbox"} << QStringList{} << false;
        QTest::newRow("before the engine's arguments")
            << QStringList{"zuno", "--no-sandbox", "--webEngineArgs"} << QStringList{} << false;
    }
    void sandboxSwitches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, disabled);
        QCOMPARE(webEngineSandboxDisabled(arguments, environmentOf(environment)), disabled);
    }

    void startProblems_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("sandboxDisabled");
        QTest::addColumn<bool>("userNamespaces");
        QTest::addColumn<bool>("starts");
        QTest::newRow("a user") << false << false << true << true;
        QTest::newRow("root") << true << false << true << false;
        QTest::newRow("root without the sandbox") << true << true << true << true;
        QTest::newRow("no user namespaces") << false << false << false << false;
        QTest::newRow("no user namespaces, no sandbox") << false << true << false << true;
    }
    void startProblems()
    {
        QFETCH(bool, root);
        QFETCH(bool, sandboxDisabled);
        QFETCH(bool, userNamespaces);
        QFETCH(bool, starts);
        const QString problem = webEngineStartProblem(WebEngineLaunch{root, sandboxDisabled, userNamespaces});
        QCOMPARE(problem.isEmpty(), starts);
        if (!starts)
            QVERIFY(problem.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
    }

    // Before the plug-in refused, this ended the test process ("Running as root
    // without --no-sandbox is not supported").
    void miniappAndVoiceRoomWhereTheEngineCannotStart()
    {
        if (webEngineStartProblem(currentWebEngineLaunch()).isEmpty())
            QSKIP("the web engine can start here: run as root to see it refused");
        TestEnv env;
        env.plugins.add<WebViewPlugin>(
            std::make_shared<LazyWebViewPlugin>(std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kWebView))));
        env.container().override(miniappSettingsProvider, std::make_unique<MiniappSettings>(MiniappSettings{
                                                               QStringLiteral("https://biz.invalid/api"), freePort()}));
        MiniappPage page(env.container());
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[webview\\] the web engine"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[miniapp\\] no web view"));
        page.choose(miniappRegistry().first());
        QCOMPARE(page.failureText(), QStringLiteral("网页组件加载失败"));
        QVERIFY(!page.state().webView);
        QTest::qWait(300);
        // The rest of the page still works.
        QTest::mouseClick(page.findChild<QAbstractButton *>(QStringLiteral("miniappBack")), Qt::LeftButton);
        QVERIFY(!page.state().chosen);
        QVERIFY(page.grid()->isVisible());

        // The voice room says why in words the join failure shows.
        LazyVoiceRoomPlugin rooms(std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kVoiceRoom)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[voice\\] the web engine"));
        try {
            (void)rooms.createRoom(TlsPolicy{});
            QFAIL("a room was made");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("语音引擎无法启动"));
        }
        QTest::qWait(300);
    }
};

ZUNO_TEST_MAIN(TestWebEngineRefused)
#include "tst_web_engine_refused.moc"
