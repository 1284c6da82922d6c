#pragma once

class QMainWindow;
namespace zuno {
class PluginRegistry;
}

// Registers the desktop's platform plug-ins in their fixed order. Kinds the
// desktop does not offer are left out, so their callers take the unavailable path.
void RegisterGeneratedPlugins(zuno::PluginRegistry &registry, QMainWindow *window);
