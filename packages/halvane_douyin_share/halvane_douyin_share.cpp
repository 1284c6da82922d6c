/*
 * Asks the native side over a method channel whether sharing is available, or hands it a picture
 * to share, and turns each reply into optional text.
 */
#include "halvane_douyin_share/halvane_douyin_share.h"

#include "core/async/time_limit.h"
#include "core/platform/method_channel.h"

#include <QVariantMap>

namespace zuno {

QCoro::Task<std::optional<QString>> HalvaneDouyinShare::availability(PluginRegistry &plugins)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    const QVariant reply = co_await channel->invokeMethod(QStringLiteral("availability"), QVariant());
    co_return channelReplyText(reply);
}

QCoro::Task<std::optional<QString>> HalvaneDouyinShare::share(PluginRegistry &plugins, Clock &clock, QByteArray png,
                                                              QString scene, QString clientKey)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    const QVariantMap args{{QStringLiteral("png"), png},
                           {QStringLiteral("scene"), scene},
                           {QStringLiteral("clientKey"), clientKey},
                           {QStringLiteral("privacyConsent"), true}};
    // Only this call has a time limit; availability() awaits its reply without one. The picture
    // and strings were taken by value, so they live in the coroutine while it is suspended.
    const QVariant reply =
        co_await withTimeLimit(clock, channel->invokeMethod(QStringLiteral("shareImage"), args), kShareLimit);
    co_return channelReplyText(reply);
}

} // namespace zuno
