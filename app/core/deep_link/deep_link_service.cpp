/*
 * Takes links from the app-links plug-in to whoever listens. The constructor connects the
 * plug-in's signal to `deliver`, which publishes a link on `stream_` or, while nobody subscribes,
 * stores it in `waiting_` for `listen` to hand over. Without the plug-in, links come only from
 * direct calls of `deliver`.
 */
#include "core/deep_link/deep_link_service.h"

#include "config/app_settings.h"
#include "core/platform/app_links_plugin.h"
#include "core/platform/plugin_registry.h"


namespace zuno {

DeepLinkService::DeepLinkService(PluginRegistry &plugins, QString webHost, QObject *parent)
    : QObject(parent), plugins_(plugins), webHost_(std::move(webHost))
{
    if (auto source = plugins_.find<AppLinksPlugin>())
        connect(source.get(), &AppLinksPlugin::linkReceived, this, &DeepLinkService::deliver);
}

DeepLinkService::~DeepLinkService() = default;

QCoro::Task<std::optional<QString>> DeepLinkService::getInitialLink()
{
    auto source = plugins_.find<AppLinksPlugin>();
    if (!source)
        co_return std::nullopt;
    try {
        co_return co_await source->getInitialLink();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DeepLink] initial link unavailable:" << e.what();
        co_return std::nullopt;
    }
}

Subscription DeepLinkService::listen(std::function<void(const QString &)> handler)
{
    // One handler object serves both the subscription and the replay below, so state it keeps is
    // not split between two copies.
    auto shared = std::make_shared<std::function<void(const QString &)>>(std::move(handler));
    Subscription sub = stream_.subscribe([shared](const QString &link) { (*shared)(link); });
    // Emptied before the replay, so a handler that calls `listen` again does not get the same
    // links twice.
    const QStringList waiting = std::exchange(waiting_, {});
    for (const QString &link : waiting) {
        try {
            (*shared)(link);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[DeepLink] handler failed:" << e.what();
        }
    }
    return sub;
}

void DeepLinkService::deliver(const QString &link)
{
    if (link.isEmpty())
        return;
    if (stream_.subscriberCount() == 0) {
        waiting_.append(link);
        return;
    }
    stream_.publish(link);
}

} // namespace zuno
