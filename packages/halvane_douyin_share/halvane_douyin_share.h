// The bridge to the native Douyin share plug-in over "halvane/douyin_share".
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zuno {

class Clock;
class PluginRegistry;

class HalvaneDouyinShare {
public:
    static constexpr const char *kChannel = "halvane/douyin_share";
    static constexpr std::chrono::seconds kShareLimit{190};

    // "ready", "notInstalled", or another reply (none for null).
    static QCoro::Task<std::optional<QString>> availability(PluginRegistry &plugins);
    // "handedOff", "cancelled", or another reply; TimeLimitExceeded after 190 s.
    static QCoro::Task<std::optional<QString>> share(PluginRegistry &plugins, Clock &clock, QByteArray png,
                                                     QString scene, QString clientKey);
};

} // namespace zuno
