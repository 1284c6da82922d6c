#include "app_main.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "main_window.h"
#include "plugins/qt_app_links_plugin.h"
#include "plugins/register_plugins.h"
#include "plugins/single_instance.h"
#include "plugins/test_hook.h"

#include <QApplication>
#include <QNetworkProxy>
#include <QUrl>

#include <memory>

namespace {

// Overrides for a local service (the demo): where to connect and which
// certificate to admit. The product needs none of them.
zuno::AppSettings settingsFromEnvironment()
{
    auto s = zuno::AppSettings::defaults();
    if (auto host = qEnvironmentVariable("ZUNO_DEFAULT_HOST"); !host.isEmpty())
        s.defaultHost = host;
    if (auto pin = qEnvironmentVariable("ZUNO_CERT_SHA256"); !pin.isEmpty())
        s.pinnedCertSha256 = pin.toLatin1();
    if (auto proxy = qEnvironmentVariable("ZUNO_PROXY"); !proxy.isEmpty()) {
        const QUrl u = QUrl::fromUserInput(proxy);
        s.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, u.host(), quint16(u.port(8080)));
    }
    if (auto dir = qEnvironmentVariable("ZUNO_DATA_DIR"); !dir.isEmpty())
        s.dataDir = dir;
    // Keeps a demo's session apart from a real one in the same keychain.
    if (auto service = qEnvironmentVariable("ZUNO_KEYCHAIN_SERVICE"); !service.isEmpty())
        s.keychainService = service;
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    zuno::pinLocalTimeZone(); // before Qt starts any thread
    // Qt Multimedia's ffmpeg backend, unless the user names one; set here while
    // no thread reads the environment (the audio module makes the same choice
    // when it is loaded without this host).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication::setApplicationName(QStringLiteral("ZUNO云栖"));
    QApplication::setOrganizationName(QStringLiteral("zuno"));
    QApplication::setOrganizationDomain(QStringLiteral("zuno.cn"));
    // A web view may be opened later; Qt WebEngine needs this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    const zuno::AppSettings settings = settingsFromEnvironment();
    app.setApplicationVersion(settings.appVersion);

    // One client per user: a later start hands its link over and ends.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    const QString link = QtAppLinksPlugin::linkFromArguments(app.arguments()).value_or(QString());
    if (instance.handOver(link))
        return 0;
    if (!instance.listen())
        qWarning() << "[instance] links from later starts will not arrive";

    // The plug-ins outlive the window and everything in it.
    zuno::PluginRegistry registry;
    MainWindow window;
    HostPluginOptions options;
    options.arguments = app.arguments();
    options.instance = &instance;
    options.dataDir = settings.resolvedDataDir();
    options.package = zuno::PackageInfo{settings.productName, settings.keychainService, settings.appVersion,
                                        QStringLiteral("1")};
    RegisterGeneratedPlugins(registry, &window, options);
    // Shown by the host whatever becomes of the client's window set-up.
    window.showAtInitialFrame();

    std::unique_ptr<TestHook> hook;
    if (const QString path = qEnvironmentVariable("ZUNO_TEST_HOOK"); !path.isEmpty()) {
        hook = std::make_unique<TestHook>(path, &window);
        if (!hook->listen())
            qWarning() << "[test hook] cannot listen";
    }

    zuno::AppHostContext ctx;
    ctx.plugins = &registry;
    ctx.window = &window;
    ctx.settings = settings;
    ctx.arguments = app.arguments();
    zuno::runApp(ctx);
    return app.exec();
}
