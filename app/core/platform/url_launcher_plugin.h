// Opens addresses outside the client: web pages in the system's browser,
// "tel:", "sms:" and mail links in their handlers.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QUrl>

#include <QCoroTask>

namespace zuno {

class UrlLauncherPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "url_launcher";
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when the system took the address; false when nothing could open it.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

} // namespace zuno
