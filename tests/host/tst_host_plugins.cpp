// The host's platform plug-ins: their registration order, the window manager on
// a real window, links from the arguments and from later starts (the
// single-instance socket), the module libraries loaded only on first use, and
// the file-name handling of the picture saver and SQLite, and the audio and
// location modules on a machine without a media backend or a position source.
#include "app_main.h"
#include "core/platform/app_links_plugin.h"
#include "core/platform/desktop_plugins.h"
#include "core/platform/geolocation_plugin.h"
#include "core/platform/lazy_library.h"
#include "core/platform/media_plugins.h"
#include "core/platform/method_channel.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/window_manager_plugin.h"
#include "main_window.h"
#include "plugins/qt_app_links_plugin.h"
#include "plugins/qt_desktop_plugins.h"
#include "plugins/register_plugins.h"
#include "plugins/single_instance.h"
#include "root/zuno_app.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QLocalSocket>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zuno;
using namespace zuno::test;

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(library);
}

const char *const kHeavy[] = {"libQt6WebEngine", "libQt6Multimedia", "libQt6Positioning"};

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

QString hostBinary()
{
    return QString::fromUtf8(ZUNO_HOST_BINARY);
}

// Fails at its first step, as a window manager that cannot reach the window would.
class FailingWindowManager final : public WindowManagerPlugin {
public:
    QCoro::Task<> ensureInitialized() override { throw std::runtime_error("no window"); co_return; }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions) override { co_return; }
    QCoro::Task<> setSize(QSize) override { co_return; }
    QCoro::Task<> setMinimumSize(QSize) override { co_return; }
    QCoro::Task<> setTitle(QString) override { co_return; }
    QCoro::Task<> center() override { co_return; }
    QCoro::Task<> show() override { co_return; }
    QCoro::Task<> focus() override { co_return; }
    QCoro::Task<bool> isMaximized() override { co_return false; }
    QCoro::Task<> maximize() override { co_return; }
    QCoro::Task<> unmaximize() override { co_return; }
};

} // namespace

class TestHostPlugins : public QObject {
    Q_OBJECT
private slots:
    // First, before anything here loads a module: the whole start-up up to the
    // consent gate, on the host's real plug-ins, loads none of the heavy modules.
    void startingLoadsNoHeavyModule()
    {
        for (const char *lib : kHeavy)
            QVERIFY2(!mapped(lib), lib);
        TestEnv env;
        env.settings.defaultHost = QStringLiteral("127.0.0.1:1");
        PluginRegistry registry;
        QMainWindow window;
        HostPluginOptions options;
        options.dataDir = env.dataDir.path();
        RegisterGeneratedPlugins(registry, &window, options);
        registry.add<KeychainPlugin>(env.keychain); // never the machine's keychain
        registry.add<PreferencesPlugin>(env.preferences);
        AppHostContext ctx;
        ctx.plugins = &registry;
        ctx.window = &window;
        ctx.settings = env.settings;
        auto runtime = std::make_unique<AppRuntime>(ctx);
        await(runtime->start());
        QVERIFY(waitUntil([&] { return runtime->root()->screen() == ZunoApp::Screen::Consent; }, 10000));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1100, 720));
        QCOMPARE(window.minimumSize(), QSize(940, 600));
        QCOMPARE(window.windowTitle(), QStringLiteral("ZUNO云栖"));
        for (const char *lib : kHeavy)
            QVERIFY2(!mapped(lib), lib);
        delete window.takeCentralWidget();
    }

    void registrationOrder()
    {
        PluginRegistry registry;
        QMainWindow window;
        RegisterGeneratedPlugins(registry, &window);
        const QStringList expected{"app_links",   "audio_player",  "connectivity",  "file_drop",
                                   "device_info", "file_dialogs",  "webview",       "local_notifications",
                                   "keychain",    "picture_saver", "geolocation",   "package_info",
                                   "audio_recorder", "screen_info", "share",        "preferences",
                                   "sqlite",      "url_launcher",  "window_manager", "device_contacts",
                                   "permissions", "voice_room"};
        QCOMPARE(registry.names(), expected);
        // Nothing answers the client's own channels on the desktop.
        QVERIFY(!registry.find<JPushChannel>());
        QVERIFY_THROWS_EXCEPTION(PluginUnavailable, registry.require<JPushChannel>());
    }

    void windowManagerOnARealWindow()
    {
        QMainWindow window;
        PluginRegistry registry;
        RegisterGeneratedPlugins(registry, &window);
        auto &wm = registry.require<WindowManagerPlugin>();
        await(wm.ensureInitialized());
        WindowOptions options;
        options.minimumSize = QSize(940, 600);
        options.title = QStringLiteral("ZUNO云栖");
        await(wm.waitUntilReadyToShow(options));
        await(wm.setSize(QSize(1100, 720)));
        await(wm.center());
        await(wm.show());
        await(wm.focus());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(1100, 720));
        QCOMPARE(window.windowTitle(), QStringLiteral("ZUNO云栖"));
        const QRect screen = window.screen()->availableGeometry();
        // Within the width of a window frame.
        QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 4);
        QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 4);
        window.resize(300, 200);
        QCOMPARE(window.size(), QSize(940, 600));

        QSignalSpy maximized(&wm, &WindowManagerPlugin::maximized);
        QSignalSpy unmaximized(&wm, &WindowManagerPlugin::unmaximized);
        await(wm.maximize());
        QVERIFY(waitUntil([&] { return maximized.count() == 1; }));
        QVERIFY(await(wm.isMaximized()));
        await(wm.unmaximize());
        QVERIFY(waitUntil([&] { return unmaximized.count() == 1; }));
    }

    // The host shows its window at its own frame; the client's window set-up
    // changes it when it runs, but its absence or failure leaves no window unseen.
    void windowShownWhateverTheChainDoes_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("no window manager") << false;
        QTest::newRow("a window manager that fails") << true;
    }
    void windowShownWhateverTheChainDoes()
    {
        QFETCH(bool, registered);
        TestEnv env;
        env.settings.defaultHost = QStringLiteral("127.0.0.1:1");
        PluginRegistry registry;
        MainWindow window;
        RegisterGeneratedPlugins(registry, &window);
        registry.remove<WindowManagerPlugin>();
        if (registered)
            registry.add<WindowManagerPlugin>(std::make_shared<FailingWindowManager>());
        registry.add<KeychainPlugin>(env.keychain);
        registry.add<PreferencesPlugin>(env.preferences);
        window.showAtInitialFrame();
        AppHostContext ctx;
        ctx.plugins = &registry;
        ctx.window = &window;
        ctx.settings = env.settings;
        auto runtime = std::make_unique<AppRuntime>(ctx);
        await(runtime->start());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), MainWindow::kInitialSize);
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 4);
        QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 4);
        delete window.takeCentralWidget();
    }

    void linkFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link"); // empty: none
        QTest::newRow("none") << QStringList{"zuno"} << "";
        QTest::newRow("scheme link") << QStringList{"zuno", "zuno://chat?roomId=1"} << "zuno://chat?roomId=1";
        QTest::newRow("after an option") << QStringList{"zuno", "--verbose", "https://x/app/wallet"}
                                         << "https://x/app/wallet";
        QTest::newRow("a plain word") << QStringList{"zuno", "wallet"} << "";
        QTest::newRow("program name is not a link") << QStringList{"zuno://wallet"} << "";
    }
    void linkFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        const auto got = QtAppLinksPlugin::linkFromArguments(arguments);
        QCOMPARE(got.value_or(QString()), link);
    }

    // The socket's folder is this user's alone, whatever it was before.
    void privateSocketFolder()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("zuno-yunqi"));
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        SingleInstance instance(dir + QStringLiteral("/instance"));
        QVERIFY(instance.listen());
        QCOMPARE(modeOf(dir), 0700);
        QCOMPARE(modeOf(instance.socketPath()) & 0077, 0);
        // A folder that is a symbolic link is refused.
        const QString link = tmp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QFile::link(dir, link));
        QVERIFY(!SingleInstance::ensurePrivateDirectory(link));
    }

    // A later start of the real program hands its link over and ends; the
    // running client's window comes forward and the link goes to the service.
    void secondStartHandsOver()
    {
        QTemporaryDir runtime;
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        SingleInstance instance(SingleInstance::defaultSocketPath());
        QVERIFY(instance.socketPath().startsWith(runtime.path()));
        QVERIFY(!instance.handOver(QStringLiteral("zuno://wallet"), 500)); // nobody runs yet
        QVERIFY(instance.listen());
        QWidget window;
        QtAppLinksPlugin links({}, &instance, &window);
        QStringList received;
        connect(&links, &AppLinksPlugin::linkReceived, this, [&](const QString &l) { received << l; });

        for (const QString &arg : {QStringLiteral("zuno://chat?roomId=42"), QString()}) {
            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            second.setProcessEnvironment(env);
            second.start(hostBinary(), arg.isEmpty() ? QStringList{} : QStringList{arg});
            QVERIFY(second.waitForStarted());
            QVERIFY(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        QVERIFY(waitUntil([&] { return received.size() == 1; }));
        QCOMPARE(received, QStringList{"zuno://chat?roomId=42"}); // the bare start carried no link
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // A sender that never ends its line is cut off, and a stale socket left by
    // a crash does not stop the next client from listening.
    void oversizedMessageAndStaleSocket()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("run/instance"));
        {
            SingleInstance first(path);
            QVERIFY(first.listen());
        } // its server is gone; a new one takes the path over
        SingleInstance instance(path);
        QVERIFY(instance.listen());
        QSignalSpy messages(&instance, &SingleInstance::messageReceived);
        QLocalSocket flood;
        flood.connectToServer(path);
        QVERIFY(flood.waitForConnected(1000));
        flood.write(QByteArray(SingleInstance::kMaxMessageBytes + 100, 'a'));
        QVERIFY(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
        QCOMPARE(messages.count(), 0);
    }

    void picturesNeverLeaveTheFolderNorReplaceAFile()
    {
        QTemporaryDir dir;
        QtPictureSaverPlugin saver(dir.path());
        const QString a = await(saver.saveImage("one", QStringLiteral("../../evil.png")));
        QCOMPARE(a, dir.filePath(QStringLiteral("evil.png")));
        const QString b = await(saver.saveImage("two", QStringLiteral("evil.png")));
        QCOMPARE(b, dir.filePath(QStringLiteral("evil-1.png")));
        QFile fa(a);
        QVERIFY(fa.open(QIODevice::ReadOnly));
        QCOMPARE(fa.readAll(), QByteArray("one"));
        const QString c = await(saver.saveImage("three", QStringLiteral("..")));
        QVERIFY(c.startsWith(dir.path() + QStringLiteral("/zuno_")));
    }

    void sqliteStaysInTheDataFolder()
    {
        QTemporaryDir dir;
        QtSqlitePlugin sqlite(dir.path());
        QCOMPARE(sqlite.databasePath(QStringLiteral("../x.db")), dir.filePath(QStringLiteral("x.db")));
        const QString connection = sqlite.openDatabase(QStringLiteral("cache.db"));
        QVERIFY(QSqlDatabase::database(connection, false).isOpen());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("cache.db"))));
        QCOMPARE(sqlite.openDatabase(QStringLiteral("cache.db")), connection);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sqlite.openDatabase(QStringLiteral("..")));
    }

    // Last: these load the modules into this process.
    void modulesLoadOnFirstUse()
    {
        PluginRegistry registry;
        QMainWindow window;
        RegisterGeneratedPlugins(registry, &window);
        QVERIFY(!mapped("libQt6Multimedia"));
        QVERIFY(qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"));

        // With no media backend installed, the player and the recorder refuse
        // to start (their callers say so) instead of taking the process down.
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        QTemporaryDir noPlugins;
        QCoreApplication::setLibraryPaths({noPlugins.path()});
        auto &players = registry.require<AudioPlayerPlugin>();
        auto &recorder = registry.require<AudioRecorderPlugin>();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no Qt Multimedia backend"));
        QVERIFY_THROWS_EXCEPTION(PluginUnavailable, players.createPlayer(nullptr));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no Qt Multimedia backend"));
        QVERIFY(!await(recorder.hasPermission()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no Qt Multimedia backend"));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(recorder.start(noPlugins.filePath(QStringLiteral("a.m4a")))));
        QVERIFY(mapped("libzuno_multimedia"));
        QCoreApplication::setLibraryPaths(libraryPaths);

        // The ffmpeg backend, chosen before the first media object, whatever
        // else is installed (GStreamer's player crashes without its plug-ins).
        auto player = players.createPlayer(nullptr);
        QVERIFY(player);
        QCOMPARE(player->state(), AudioPlayer::State::Stopped);
        QVERIFY(mapped("libQt6Multimedia"));
        QVERIFY(mapped("libffmpegmediaplugin"));
        QVERIFY(!mapped("libgstreamermediaplugin"));

        // No position source on the machine: location services are off, and
        // that is not a refused permission (the desktop asks none).
        QVERIFY(!mapped("libQt6Positioning"));
        QCoreApplication::setLibraryPaths({noPlugins.path()});
        auto &location = registry.require<GeolocationPlugin>();
        QCOMPARE(await(location.checkPermission()), LocationPermission::WhileInUse);
        QVERIFY(mapped("libQt6Positioning"));
        QVERIFY(!await(location.isLocationServiceEnabled()));
        QCOMPARE(await(location.requestPermission()), LocationPermission::WhileInUse);
        QVERIFY_THROWS_EXCEPTION(LocationError, await(location.getCurrentPosition(std::chrono::milliseconds(100))));
        QCoreApplication::setLibraryPaths(libraryPaths);

        QVERIFY(!mapped("libQt6WebEngine"));
        LazyLibrary web(QString::fromLatin1(modules::kWebView));
        QVERIFY(web.resolve(modules::kCreateWebView));
        QVERIFY(mapped("libQt6WebEngineWidgets"));

        LazyLibrary missing(QStringLiteral("zuno_no_such_module"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load zuno_no_such_module"));
        QVERIFY_THROWS_EXCEPTION(PluginUnavailable, missing.resolve("x"));
    }
};

// A screen the 1100 x 720 window fits in (the offscreen platform's own is 800
// wide, where the window is cut to the screen).
ZUNO_TEST_MAIN_ON_SCREENS(TestHostPlugins, R"([{"name": "desk", "x": 0, "y": 0, "width": 1400, "height": 900}])")
#include "tst_host_plugins.moc"
