// Opening a link outside the client from a screen: when nothing on the system
// takes it, the screen says "无法打开链接" and the reason goes to the debug log.
#pragma once

#include "app_export.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

namespace zuno {

class PluginRegistry;

// Tells over `context`, when that still exists once the system has answered.
ZUNO_APP_EXPORT QCoro::Task<> openLinkOutside(QPointer<QWidget> context, PluginRegistry &plugins, QUrl url);

} // namespace zuno
