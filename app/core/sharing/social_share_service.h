// The one entry to outside apps: which channels can take a direct share now,
// and the hand-over itself. It holds only build-time values; the rule of one
// share at a time belongs to the share flow.
#pragma once

#include "core/sharing/social_share_adapter.h"
#include "config/app_settings.h"
#include "core/base/provider_container.h"

#include <chrono>
#include <map>
#include <memory>

namespace zuno {

class Clock;

class SocialShareService {
public:
    using Adapters = std::map<SocialChannel, std::shared_ptr<SocialShareAdapter>>;
    static constexpr std::chrono::seconds kAvailabilityLimit{3};

    // Throws std::invalid_argument "分享适配器与渠道不匹配" when an adapter is
    // stored under another channel than its own.
    SocialShareService(Clock &clock, SocialShareConfig config, Adapters adapters);

    const SocialShareConfig config;
    const Adapters adapters;

    // Never throws: errors and a silence of 3 s give integrationPending.
    QCoro::Task<ShareAvailability> availability(SocialChannel channel);
    // Throws ShareStateError (label + "尚未接通") for a channel that is not ready and
    // ShareArgumentError "分享素材无效" for bad material, both before any hand-over;
    // every later error is `failed`.
    QCoro::Task<SocialShareOutcome> share(SocialChannel channel, SocialShareContent content);

    // The build's service: the WeChat, Douyin, Kuaishou and Xiaohongshu adapters.
    static std::unique_ptr<SocialShareService> forBuild(PluginRegistry &plugins, Clock &clock, const QString &platform);

private:
    static const Adapters &checked(const Adapters &adapters);
    Clock &clock_;
};

// The share flow's service, made on first use and kept for the program's life.
inline const Provider<SocialShareService> socialShareServiceProvider{
    "socialShareService", [](ProviderContainer &c) {
        return SocialShareService::forBuild(c.plugins(), c.clock(), c.settings().platform);
    }};

} // namespace zuno
