// Links from outside the client: the "zuno" scheme and https links under "/app"
// on the product's web host. `parse` turns one into a DeepIntent; the service
// also gives the link that started the program and the links handed to it
// while it runs (from the app-links plug-in).
#pragma once

#include "app_export.h"
#include "config/app_settings.h"
#include "core/deep_link/deep_intent.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zuno {

class PluginRegistry;

class ZUNO_APP_EXPORT DeepLinkService : public QObject {
    Q_OBJECT
public:
    // `webHost`: the product's web host (the build's default host); only its
    // host name counts.
    DeepLinkService(PluginRegistry &plugins, QString webHost, QObject *parent = nullptr);
    ~DeepLinkService() override;

    // None for a link that does not parse, has another scheme or host, or names
    // an unknown route. Never fails.
    static std::optional<DeepIntent> parse(const QString &link, const QString &webHost)
    {
        return parseDeepLink(link, webHost);
    }
    std::optional<DeepIntent> parse(const QString &link) const { return parse(link, webHost_); }

    // The link that started the program, or none (also without an app-links plug-in).
    QCoro::Task<std::optional<QString>> getInitialLink();

    // Links handed to the running program, to every listener, in order. Links
    // that came while nobody listened are kept and given to the next listener
    // that subscribes, at once.
    Subscription listen(std::function<void(const QString &)> handler);
    int waitingLinks() const { return int(waiting_.size()); }

    // What the app-links plug-in reports (public for tests and the plug-in glue).
    void deliver(const QString &link);

private:
    PluginRegistry &plugins_;
    QString webHost_;
    EventSignal<QString> stream_;
    QStringList waiting_;
};

// One per container, built by the program entry before any screen so that no
// link handed over early is lost.
inline const Provider<DeepLinkService> deepLinkServiceProvider{
    "deepLinkService", [](ProviderContainer &c) {
        return std::make_unique<DeepLinkService>(c.plugins(), c.settings().defaultHost);
    }};

} // namespace zuno
