/*
 * Settles whether there is a dot before choosing its colour, so both functions agree.
 */
#include "core/widgets/presence.h"

#include "core/models/stoat_user.h"
#include "core/widgets/theme.h"

namespace zuno {

bool hasPresenceDot(const StoatUser *user)
{
    // An empty optional differs from every string, so an online user without a presence passes.
    return user && user->online() && user->presence() != QStringLiteral("Invisible");
}

QColor presenceDotColor(const StoatUser *user, const ColorScheme &scheme)
{
    if (!hasPresenceDot(user))
        return scheme.outline;
    // The check above has already returned for a null user.
    const std::optional<QString> &presence = user->presence();
    if (presence == QStringLiteral("Idle"))
        return QColor::fromRgba(kPresenceIdle);
    if (presence == QStringLiteral("Busy"))
        return QColor::fromRgba(kPresenceBusy);
    return QColor::fromRgba(kPresenceOnline);
}

} // namespace zuno
