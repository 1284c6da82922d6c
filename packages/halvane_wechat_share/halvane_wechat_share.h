// The bridge to the native WeChat share plug-in over "halvane/wechat_share".
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zuno {

class Clock;
class PluginRegistry;

class HalvaneWechatShare {
public:
    static constexpr const char *kChannel = "halvane/wechat_share";
    static constexpr std::chrono::seconds kShareLimit{190};

    // "ready", "notInstalled", "notConfigured", or another reply (none for null).
    static QCoro::Task<std::optional<QString>> availability(PluginRegistry &plugins, QString appId,
                                                            QString universalLink);
    // "handedOff", "cancelled", or another reply; TimeLimitExceeded after 190 s.
    static QCoro::Task<std::optional<QString>> share(PluginRegistry &plugins, Clock &clock, QString appId,
                                                     QString universalLink, QByteArray png, QString scene);
};

} // namespace zuno
