// Whether Qt WebEngine can start in this process. Chromium ends the whole
// process, not just the page, when its sandbox cannot start: as root, or
// without user namespaces. So the web view and the voice room ask here first
// and refuse to create anything the engine would die on.
//
// The client never turns the sandbox off by itself. Whoever starts it may, with
// the engine's own switches: QTWEBENGINE_DISABLE_SANDBOX (set to anything), or
// "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS or after "--webEngineArgs".
#pragma once

#include "app_export.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zuno {

struct WebEngineLaunch {
    bool root = false;            // the process runs as root
    bool sandboxDisabled = false; // the engine was told to run without its sandbox
    bool userNamespaces = true;   // an unprivileged process can make a user namespace
};

// Reads the engine's switches the way Qt WebEngine does: the flags variable,
// when set, replaces the arguments.
ZUNO_APP_EXPORT bool webEngineSandboxDisabled(const QStringList &arguments, const QProcessEnvironment &environment);

// This process's facts. The namespace probe runs once, and only when it matters.
ZUNO_APP_EXPORT WebEngineLaunch currentWebEngineLaunch();

// Why the engine would refuse to start (for the log), or empty when it can.
ZUNO_APP_EXPORT QString webEngineStartProblem(const WebEngineLaunch &launch);

} // namespace zuno
