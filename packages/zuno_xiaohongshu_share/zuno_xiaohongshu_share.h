// The bridge to the native Xiaohongshu share plug-in over "zuno/xiaohongshu_share".
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace zuno {

class Clock;
class PluginRegistry;

class ZunoXiaohongshuShare {
public:
    static constexpr const char *kChannel = "zuno/xiaohongshu_share";
    static constexpr std::chrono::seconds kShareLimit{190};

    // "handedOff", "cancelled", or another reply (none for null); TimeLimitExceeded after 190 s.
    static QCoro::Task<std::optional<QString>> share(PluginRegistry &plugins, Clock &clock, QString appId,
                                                     QString universalLink, QByteArray png, QString title,
                                                     QString text);
};

} // namespace zuno
