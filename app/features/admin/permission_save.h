// The common end of the permission editors' saves.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace zuno {

class OverlayHost;
class ProviderContainer;
class StoatClient;

using PermissionWrite = std::function<QCoro::Task<>(StoatClient &)>;

// Runs `write` and then the snapshot refresh; false (logged under `tag`) when either fails.
QCoro::Task<bool> writeAndRefresh(ProviderContainer &container, PermissionWrite write, QString tag);

// A saved editor leaves: `page` is popped and `savedText` shown on the host it was on.
void leaveSaved(QWidget *page, const QPointer<OverlayHost> &host, const QString &savedText);

} // namespace zuno
