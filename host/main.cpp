#include "app_main.h"
#include "core/platform/plugin_registry.h"
#include "main_window.h"
#include "plugins/register_plugins.h"

#include <QApplication>
#include <QNetworkProxy>
#include <QUrl>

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
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("ZUNO云栖"));
    QApplication::setOrganizationName(QStringLiteral("zuno"));
    QApplication::setOrganizationDomain(QStringLiteral("zuno.cn"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);

    MainWindow window;
    zuno::PluginRegistry registry;
    RegisterGeneratedPlugins(registry, &window);

    zuno::AppHostContext ctx;
    ctx.plugins = &registry;
    ctx.window = &window;
    ctx.settings = settingsFromEnvironment();
    ctx.arguments = app.arguments();
    zuno::runApp(ctx);
    return app.exec();
}
