// The entry of the client library, called once by the host program after the
// window and the platform plug-ins exist.
#pragma once

#include "app_export.h"
#include "config/app_settings.h"

#include <QStringList>

class QMainWindow;

namespace zuno {

class PluginRegistry;

struct AppHostContext {
    PluginRegistry *plugins = nullptr;
    QMainWindow *window = nullptr;
    AppSettings settings;
    QStringList arguments; // the process's arguments (a deep link may be among them)
};

// Starts the client inside the host's window; returns at once, the host runs the loop.
ZUNO_APP_EXPORT void runApp(const AppHostContext &context);

} // namespace zuno
