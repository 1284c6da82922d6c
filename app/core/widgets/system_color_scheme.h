// Whether the desktop prefers a dark or a light look, for the theme's "system"
// mode. Qt 6.4 cannot tell, so the client asks the desktop itself: the
// freedesktop settings portal ("org.freedesktop.appearance" "color-scheme")
// where one answers, else the platform's palette as it was before the theme
// replaced it (a window darker than its text is dark).
#pragma once

#include "app_export.h"

#include <QObject>
#include <QPalette>

#include <memory>
#include <optional>

class QDBusConnection;

namespace zuno {

class ZUNO_APP_EXPORT SystemColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True for dark, false for light; none while the source cannot tell.
    virtual std::optional<bool> prefersDark() const = 0;

signals:
    // The preference may have changed.
    void changed();
};

// Dark when the palette's window is darker than its text.
ZUNO_APP_EXPORT std::unique_ptr<SystemColorScheme> paletteColorScheme(const QPalette &palette);

// The portal's "color-scheme" on this bus, asked once and followed through its
// "SettingChanged" signal; while no portal answered, or it says "no preference"
// (0), the fallback decides. Without D-Bus in the build, the fallback alone.
ZUNO_APP_EXPORT std::unique_ptr<SystemColorScheme> portalColorScheme(const QDBusConnection &bus,
                                                                    std::unique_ptr<SystemColorScheme> fallback);

// The desktop's: the session bus's portal over the platform palette.
ZUNO_APP_EXPORT std::unique_ptr<SystemColorScheme> desktopColorScheme(const QPalette &platformPalette);

} // namespace zuno
