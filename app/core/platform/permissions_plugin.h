// Runtime permissions the system grants on request (the microphone for voice
// rooms). A desktop without such prompts registers one that grants at once;
// without a registered plug-in the request fails and callers take their error path.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QCoroTask>

namespace zuno {

class PermissionsPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "permissions";
    // Whether the microphone may be used (asks the user where the system does).
    virtual QCoro::Task<bool> requestMicrophone() = 0;
};

} // namespace zuno
