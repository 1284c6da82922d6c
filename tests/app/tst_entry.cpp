// The program entry: the image cache bounds, the window set-up that nobody
// waits for, the host chosen before the root starts.
#include "app_main.h"
#include "core/images/image_cache.h"
#include "root/zuno_app.h"
#include "startup_fakes.h"
#include "config/instance_config_provider.h"
#include "state/ready_sync.h"
#include "test_env.h"
#include "test_main.h"

#include <QMainWindow>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// The runtime gets raw pointers to the plugins, window and clock held here, so the fixture has to
// keep them alive until the runtime is gone. Tests adjust the environment first and call make()
// afterwards.
struct EntryFixture {
    fake::FakeServer server;
    TestEnv env;
    std::shared_ptr<FakeWindowManager> wm = std::make_shared<FakeWindowManager>();
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    std::unique_ptr<AppRuntime> runtime;

    EntryFixture()
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server);
        env.plugins.add<WindowManagerPlugin>(wm);
    }
    ~EntryFixture()
    {
        // Member order alone would destroy the runtime before the window, because it is declared
        // last. Resetting the window by hand takes the root down while the runtime's container
        // still exists.
        window.reset(); // the root lives in the window
        runtime.reset();
    }
    // Builds the runtime without starting it, so a test can still arrange what it wants to observe
    // before it calls start().
    AppRuntime &make()
    {
        AppHostContext ctx;
        ctx.plugins = &env.plugins;
        ctx.window = window.get();
        ctx.settings = env.settings;
        ctx.clock = &env.clock();
        runtime = std::make_unique<AppRuntime>(ctx);
        return *runtime;
    }
};

// The order is part of the expectation: the failure test cuts this list after the failing call to
// get the calls that should have run.
const QStringList kWindowChain{"ensureInitialized", "waitUntilReadyToShow", "setSize", "center", "show", "focus"};

} // namespace

class TestEntry : public QObject {
    Q_OBJECT
private slots:
    void startsTheRootInTheWindow()
    {
        EntryFixture f;
        AppRuntime &rt = f.make();
        await(rt.start());
        QVERIFY(rt.root());
        QCOMPARE(f.window->centralWidget(), rt.root());
        QCOMPARE(rt.container().get(instanceConfigProvider).peek().host(), f.server.namedHost());
        QVERIFY(rt.container().built(readySyncProvider));

        ImageCache &cache = rt.container().get(imageCacheProvider);
        QCOMPARE(cache.maxEntries(), 300);
        // 67108864 bytes is 64 * 1024 * 1024, so 64 MiB.
        QCOMPARE(cache.maxBytes(), 67108864);

        QCOMPARE(f.wm->calls, kWindowChain);
        QCOMPARE(f.wm->options.minimumSize, std::optional<QSize>(QSize(940, 600)));
        QCOMPARE(f.wm->options.title, std::optional<QString>(QStringLiteral("ZUNO云栖")));
        QCOMPARE(f.wm->size, QSize(1100, 720));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        // Restoring is polled separately because a finished start() does not promise a restored
        // root. The fixture stores no consent, so the gate is the screen to expect.
        QVERIFY(waitUntil([&] { return rt.root()->isRestored(); }, 10000));
        QCOMPARE(rt.root()->screen(), ZunoApp::Screen::Consent);
    }

    // No host answers: the root starts anyway, on the fallback host.
    void everyHostFailing()
    {
        EntryFixture f;
        // Nothing is expected to listen on loopback port 1. With the proxy cleared as well, no
        // request can be routed to the fake service instead.
        f.env.settings.defaultHost = QStringLiteral("127.0.0.1:1");
        f.env.settings.proxy.reset();
        AppRuntime &rt = f.make();
        await(rt.start());
        QVERIFY(rt.root());
        QCOMPARE(rt.container().get(instanceConfigProvider).peek().host(), QStringLiteral("127.0.0.1:1"));
    }

    // The window is set up while the host is still being chosen; the client's
    // screens come only after.
    void windowBeforeTheHost()
    {
        EntryFixture f;
        fake::RouteScript slow;
        // The 600 ms delay keeps the choice of host open long enough to see the window chain
        // complete while start() is still running.
        slow.delayMs = 600;
        f.server.script("GET", QStringLiteral("/api"), slow);
        AppRuntime &rt = f.make();
        bool started = false;
        // The coroutine takes pointers as parameters because parameters are copied into its frame,
        // while captures would stay behind in the lambda object. It starts at the call, and the
        // flag tells when start() has ended.
        auto run = [](AppRuntime *r, bool *done) -> QCoro::Task<> {
            co_await r->start();
            *done = true;
        };
        (void)run(&rt, &started);
        QVERIFY(waitUntil([&] { return f.wm->calls.size() == kWindowChain.size(); }));
        QVERIFY(!started);
        QVERIFY(!rt.root());
        QVERIFY(!f.window->centralWidget());
        QVERIFY(waitUntil([&] { return started; }, 10000));
        QVERIFY(rt.root());
    }

    // A failing window manager stops its own chain, never the start-up.
    void windowFailureDoesNotStopStartup_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::newRow("initialise") << "ensureInitialized";
        QTest::newRow("centre") << "center";
    }
    void windowFailureDoesNotStopStartup()
    {
        QFETCH(QString, failAt);
        EntryFixture f;
        f.wm->failAt = failAt;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[window\\] set-up failed:"));
        AppRuntime &rt = f.make();
        await(rt.start());
        QVERIFY(rt.root());
        // The failing call is itself recorded, hence the + 1: "center" has index 3, so the first
        // four calls are expected and "show" and "focus" are not.
        QCOMPARE(f.wm->calls, kWindowChain.mid(0, kWindowChain.indexOf(failAt) + 1));
    }

    void withoutAWindowManager()
    {
        EntryFixture f;
        // The plugin has to go before make(), so that the runtime never sees one.
        f.env.plugins.remove<WindowManagerPlugin>();
        AppRuntime &rt = f.make();
        await(rt.start());
        QVERIFY(rt.root());
    }
};

ZUNO_TEST_MAIN(TestEntry)
#include "tst_entry.moc"
