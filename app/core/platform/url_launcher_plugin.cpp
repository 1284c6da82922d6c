/*
 * Opens an address through the registered launcher and turns a missing launcher or a refusal into
 * an exception.
 */
#include "core/platform/url_launcher_plugin.h"

namespace zuno {

UrlLaunchFailed::UrlLaunchFailed(const QUrl &url)
    : std::runtime_error(("cannot open " + url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)).toStdString())
{
}

QCoro::Task<> launchExternalUrl(PluginRegistry &plugins, QUrl url)
{
    // This shared pointer keeps the launcher alive while the launch is awaited.
    auto launcher = plugins.find<UrlLauncherPlugin>();
    if (!launcher)
        throw PluginUnavailable(QString::fromLatin1(UrlLauncherPlugin::kName));
    const bool ok = co_await launcher->launch(url);
    if (!ok)
        throw UrlLaunchFailed(url);
}

} // namespace zuno
