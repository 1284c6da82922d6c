/*
 * Finds a link among the start arguments and relays links that arrive later from the
 * single-instance object. The first is stored at construction and can be asked for repeatedly;
 * later ones are emitted as linkReceived.
 */
#include "qt_app_links_plugin.h"

#include "single_instance.h"

#include <QUrl>
#include <QWidget>

QtAppLinksPlugin::QtAppLinksPlugin(QStringList arguments, SingleInstance *instance, QWidget *window)
    : initial_(linkFromArguments(arguments)), window_(window)
{
    if (!instance)
        return;
    connect(instance, &SingleInstance::messageReceived, this, [this](const QString &message) {
        if (window_) {
            if (window_->isMinimized())
                window_->showNormal();
            window_->raise();
            window_->activateWindow();
        }
        // An empty message only brings the window forward.
        if (!message.isEmpty())
            emit linkReceived(message);
    });
}

std::optional<QString> QtAppLinksPlugin::linkFromArguments(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(a, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
            return a;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> QtAppLinksPlugin::getInitialLink()
{
    co_return std::optional<QString>(initial_);
}
