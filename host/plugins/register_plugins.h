#pragma once

#include "core/platform/desktop_plugins.h"

#include <QString>
#include <QStringList>

class QMainWindow;
class SingleInstance;
namespace zuno {
class PluginRegistry;
}

struct HostPluginOptions {
    QStringList arguments;              // the process's arguments (a link may be among them)
    SingleInstance *instance = nullptr; // links handed over by later starts
    QString dataDir;                    // SQLite databases go here
    zuno::PackageInfo package;
};

// Registers the desktop's platform plug-ins in their fixed order. Kinds the
// desktop does not offer (WebRTC, in-app purchases, the Agora channel and
// engine, LiveKit, the barcode scanner, crash reporting, the video player) are
// left out, and so are permissions and the client's own channels ("zuno/jpush",
// the share channels): their callers take the unavailable path. The heavy kinds
// (audio, web view, geolocation) are registered as stand-ins that load their
// module library on first use.
void RegisterGeneratedPlugins(zuno::PluginRegistry &registry, QMainWindow *window,
                              const HostPluginOptions &options = {});
