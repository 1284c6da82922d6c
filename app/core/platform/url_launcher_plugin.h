// Opens addresses outside the client: web pages in the system's browser,
// "tel:", "sms:" and mail links in their handlers.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QUrl>

#include <QCoroTask>

#include <stdexcept>

namespace zuno {

class UrlLauncherPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "url_launcher";
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when the system took the address; false when nothing could open it.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

// Opens `url` outside the client. Throws PluginUnavailable without a launcher
// and UrlLaunchFailed when nothing took the address.
class UrlLaunchFailed : public std::runtime_error {
public:
    explicit UrlLaunchFailed(const QUrl &url);
};
QCoro::Task<> launchExternalUrl(PluginRegistry &plugins, QUrl url);

} // namespace zuno
