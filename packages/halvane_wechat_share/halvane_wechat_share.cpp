/*
 * Wraps two calls to the native side of a share plug-in: one asks about availability, the other
 * hands over a picture. Both look up the channel in the registry anew and nothing is kept between
 * calls, so each call carries the app id and universal link itself.
 */
#include "halvane_wechat_share/halvane_wechat_share.h"

#include "core/async/time_limit.h"
#include "core/platform/method_channel.h"

#include <QVariantMap>

namespace zuno {

QCoro::Task<std::optional<QString>> HalvaneWechatShare::availability(PluginRegistry &plugins, QString appId,
                                                                     QString universalLink)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    const QVariantMap args{{QStringLiteral("appId"), appId}, {QStringLiteral("universalLink"), universalLink}};
    const QVariant reply = co_await channel->invokeMethod(QStringLiteral("availability"), args);
    co_return channelReplyText(reply);
}

QCoro::Task<std::optional<QString>> HalvaneWechatShare::share(PluginRegistry &plugins, Clock &clock, QString appId,
                                                              QString universalLink, QByteArray png, QString scene)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    const QVariantMap args{{QStringLiteral("appId"), appId},
                           {QStringLiteral("universalLink"), universalLink},
                           {QStringLiteral("png"), png},
                           {QStringLiteral("scene"), scene},
                           {QStringLiteral("privacyConsent"), true}};
    // The coroutine holds its own picture and strings, so the caller's may go while the native
    // side is still at work.
    const QVariant reply =
        co_await withTimeLimit(clock, channel->invokeMethod(QStringLiteral("shareImage"), args), kShareLimit);
    co_return channelReplyText(reply);
}

} // namespace zuno
