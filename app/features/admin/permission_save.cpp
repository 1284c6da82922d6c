/*
 * Runs a permission write and the reload of the session snapshot as one operation with one boolean
 * result, and takes a saved editor off the navigator.
 */
#include "features/admin/permission_save.h"

#include "core/api/stoat_client.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "state/auth_controller.h"
#include "state/session_providers.h"

#include <QDebug>

namespace zuno {

// `write` comes by value, so the coroutine frame keeps the function object, and the captures its
// lambda coroutine reads, alive until the await ends.
QCoro::Task<bool> writeAndRefresh(ProviderContainer &container, PermissionWrite write, QString tag)
{
    try {
        std::shared_ptr<StoatClient> client = container.get(stoatClientProvider).peek();
        co_await write(*client);
        co_await container.get(authProvider).refreshReady();
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << tag << e.what();
    } catch (...) {
    }
    co_return false;
}

void leaveSaved(QWidget *page, const QPointer<OverlayHost> &host, const QString &savedText)
{
    if (Navigator *nav = Navigator::of(page))
        nav->popPage(page);
    if (host)
        showSnackBar(host, savedText);
}

} // namespace zuno
