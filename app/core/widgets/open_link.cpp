/*
 * Awaits the launch and turns a std::exception into a log line and a snack bar.
 */
#include "core/widgets/open_link.h"

#include "core/platform/url_launcher_plugin.h"
#include "core/widgets/snack_bar.h"

#include <QDebug>

namespace zuno {

QCoro::Task<> openLinkOutside(QPointer<QWidget> context, PluginRegistry &plugins, QUrl url)
{
    try {
        co_await launchExternalUrl(plugins, url);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[link] not opened:" << e.what();
        // The QPointer reads null if the widget was destroyed during the await.
        if (context)
            showSnackBar(context, QStringLiteral("无法打开链接"));
    }
}

} // namespace zuno
