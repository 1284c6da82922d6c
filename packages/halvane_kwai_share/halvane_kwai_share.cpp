/*
 * Sends a picture and the app's identifiers to the native side as one method channel call, under a
 * time limit, and returns the reply as optional text.
 */
#include "halvane_kwai_share/halvane_kwai_share.h"

#include "core/async/time_limit.h"
#include "core/platform/method_channel.h"

#include <QVariantMap>

namespace zuno {

QCoro::Task<std::optional<QString>> HalvaneKwaiShare::share(PluginRegistry &plugins, Clock &clock, QString appId,
                                                            QString universalLink, QByteArray png)
{
    auto channel = requireMethodChannel(plugins, QString::fromLatin1(kChannel));
    // privacyConsent is a constant: share() has no parameter for it, so what the caller knows
    // about consent has no effect here.
    const QVariantMap args{{QStringLiteral("appId"), appId},
                           {QStringLiteral("universalLink"), universalLink},
                           {QStringLiteral("png"), png},
                           {QStringLiteral("privacyConsent"), true}};
    const QVariant reply =
        co_await withTimeLimit(clock, channel->invokeMethod(QStringLiteral("shareImage"), args), kShareLimit);
    co_return channelReplyText(reply);
}

} // namespace zuno
