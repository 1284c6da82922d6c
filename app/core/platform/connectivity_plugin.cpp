/*
 * Decides whether a list of network types means online; an empty list does not.
 */
#include "core/platform/connectivity_plugin.h"

namespace zuno {

bool isOnline(const QList<ConnectivityType> &types)
{
    for (ConnectivityType t : types)
        if (t != ConnectivityType::None)
            return true;
    return false;
}

} // namespace zuno
