// Runtime permissions on the desktop. Linux asks nobody before a program opens
// the microphone, so the request is granted here; the voice page's own engine
// still grants audio capture only to its document.
#pragma once

#include "core/platform/permissions_plugin.h"

class DesktopPermissionsPlugin final : public zuno::PermissionsPlugin {
public:
    QCoro::Task<bool> requestMicrophone() override { co_return true; }
};
