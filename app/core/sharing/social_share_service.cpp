/*
 * Routes a share to the adapter registered for its channel. Construction refuses a map whose
 * entries do not fit their keys; a share then passes the configuration check, the time-limited
 * availability query and the content check before the adapter runs. Exceptions from the adapter
 * stop here, becoming integrationPending for a query and failed for a share, while refusals made
 * by the service itself are thrown to the caller.
 */
#include "core/sharing/social_share_service.h"

#include "config/app_settings.h"
#include "core/async/time_limit.h"
#include "core/sharing/social_share_adapters.h"

#include <stdexcept>

namespace zuno {

SocialShareService::SocialShareService(Clock &clock, SocialShareConfig config, Adapters adapters)
    : config(std::move(config)), adapters(checked(adapters)), clock_(clock)
{
}

const SocialShareService::Adapters &SocialShareService::checked(const Adapters &adapters)
{
    // The null test must come first, as the second test calls the adapter. A Douyin adapter filed
    // under wechat throws; an empty map passes.
    for (const auto &[channel, adapter] : adapters)
        if (!adapter || adapter->channel() != channel)
            throw std::invalid_argument(QStringLiteral("分享适配器与渠道不匹配").toStdString());
    return adapters;
}

QCoro::Task<ShareAvailability> SocialShareService::availability(SocialChannel channel)
{
    if (!config.configured(channel))
        co_return ShareAvailability::notConfigured;
    const auto it = adapters.find(channel);
    if (it == adapters.end())
        co_return ShareAvailability::integrationPending;
    // This copy in the coroutine frame keeps the adapter alive while the call is suspended.
    std::shared_ptr<SocialShareAdapter> adapter = it->second;
    try {
        co_return co_await withTimeLimit(clock_, adapter->availability(), kAvailabilityLimit);
    } catch (...) {
        co_return ShareAvailability::integrationPending;
    }
}

QCoro::Task<SocialShareOutcome> SocialShareService::share(SocialChannel channel, SocialShareContent content)
{
    if (co_await availability(channel) != ShareAvailability::ready)
        throw ShareStateError(socialChannelLabel(channel) + QStringLiteral("尚未接通"));
    if (content.link.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        content.link.host().isEmpty() || content.png.isEmpty())
        throw ShareArgumentError(QStringLiteral("分享素材无效"));
    // The lookup finds an entry, because ready is only returned after one was found.
    std::shared_ptr<SocialShareAdapter> adapter = adapters.at(channel);
    try {
        co_return co_await adapter->share(std::move(content));
    } catch (...) {
        co_return SocialShareOutcome::failed;
    }
}

std::unique_ptr<SocialShareService> SocialShareService::forBuild(PluginRegistry &plugins, Clock &clock,
                                                                 const QString &platform)
{
    const ShareBuildSettings s = ShareBuildSettings::build();
    Adapters adapters;
    // Each key must equal the adapter's own channel, or the constructor throws. The adapters keep
    // references to the plug-ins and the clock, so both must outlive the service.
    adapters[SocialChannel::wechat] =
        std::make_shared<WechatShareAdapter>(plugins, clock, platform, s.wechatAppId, s.universalLink);
    adapters[SocialChannel::douyin] = std::make_shared<DouyinShareAdapter>(plugins, clock, platform, s.douyinClientKey);
    adapters[SocialChannel::kuaishou] =
        std::make_shared<KwaiShareAdapter>(plugins, clock, platform, s.kwaiAppId, s.universalLink);
    adapters[SocialChannel::xiaohongshu] =
        std::make_shared<XiaohongshuShareAdapter>(plugins, clock, platform, s.xiaohongshuAppId, s.universalLink);
    return std::make_unique<SocialShareService>(clock, SocialShareConfig::build(), std::move(adapters));
}

} // namespace zuno
