// Whether a user gets a presence dot beside the avatar, and its colour.
#pragma once

#include "core/models/stoat_user.h"

#include <QColor>

#include <optional>

namespace zuno {

struct ColorScheme;

inline constexpr QRgb kPresenceIdle = 0xFFFFC107;   // amber
inline constexpr QRgb kPresenceBusy = 0xFFF44336;   // red
inline constexpr QRgb kPresenceOnline = 0xFF4CAF50; // green

// True exactly when the user is given, online, and not "Invisible".
bool hasPresenceDot(const StoatUser *user);
// "Idle" amber, "Busy" red, any other presence (or none) green, for a user with a
// dot; the scheme's outline colour otherwise. Presence texts compare exactly.
QColor presenceDotColor(const StoatUser *user, const ColorScheme &scheme);

inline bool hasPresenceDot(const std::optional<StoatUser> &user)
{
    return hasPresenceDot(user ? &*user : nullptr);
}
inline QColor presenceDotColor(const std::optional<StoatUser> &user, const ColorScheme &scheme)
{
    return presenceDotColor(user ? &*user : nullptr, scheme);
}

} // namespace zuno
