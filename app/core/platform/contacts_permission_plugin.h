// The state of the address-book permission, where the system keeps one. The
// desktop registers none: the query fails and callers count it as not granted.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QCoroTask>

namespace zuno {

enum class ContactsPermission { granted, limited, denied, restricted, permanentlyDenied };

class ContactsPermissionPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "permissions.contacts";
    virtual QCoro::Task<ContactsPermission> contactsStatus() = 0;
};

} // namespace zuno
