/*
 * Hands a picture with a title and a text to the native side in a single method channel call, and
 * returns the reply as optional text. It has no separate question about availability, so share()
 * is the only way to learn how the native side responds.
 */
#include "zuno_xiaohongshu_share/zuno_xiaohongshu_share.h"

#include "core/async/time_limit.h"
#include "core/platform/method_channel.h"

#include <QVariantMap>

namespace zuno {

QCoro::Task<std::optional<QString>> ZunoXiaohongshuShare::share(PluginRegistry &plugins, Clock &clock, QString appId,
                                                                QString universalLink, QByteArray png, QString title,
                                                                QString text)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    const QVariantMap args{{QStringLiteral("appId"), appId},
                           {QStringLiteral("universalLink"), universalLink},
                           {QStringLiteral("png"), png},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("privacyConsent"), true}};
    // The time limit wraps the channel call alone; the lookup and the building of the map come
    // before it.
    const QVariant reply =
        co_await withTimeLimit(clock, channel->invokeMethod(QStringLiteral("shareImage"), args), kShareLimit);
    co_return channelReplyText(reply);
}

} // namespace zuno
