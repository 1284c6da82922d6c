// What the settings groups of the profile tab share with their tests: the
// preset do-not-disturb windows, the theme and text-size choices, the version
// of the installed package (read once), the time picker and the text of a
// failed account deletion.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QList>
#include <QString>
#include <QTime>

#include <QCoroTask>

#include <exception>
#include <optional>

class QWidget;

namespace zuno {

struct DndPreset {
    QString label;
    int start; // minutes after midnight
    int end;
};
ZUNO_APP_EXPORT const QList<DndPreset> &dndPresets();

struct ThemeChoice {
    ThemeMode mode;
    Icon icon;
    QString label;
    QString description;
    QString tileValue;
};
ZUNO_APP_EXPORT const QList<ThemeChoice> &themeChoices();

struct FontScaleChoice {
    double scale;
    QString label;
    QString description;
};
ZUNO_APP_EXPORT const QList<FontScaleChoice> &fontScaleChoices();

// The installed package's version, asked of the package-info plug-in the first
// time it is wanted and kept for the container's life; empty when it cannot be
// read.
struct AppVersion {
    std::optional<QString> value;
};
inline const Provider<AppVersion> appVersionProvider{"appVersion",
                                                     [](ProviderContainer &) { return std::make_unique<AppVersion>(); }};
ZUNO_APP_EXPORT QString appVersionText(ProviderContainer &container);

// A small dialog titled by `helpText` with a 24-hour time field and the toolkit's
// own "Cancel" and "OK"; none when cancelled or without a window.
ZUNO_APP_EXPORT QCoro::Task<std::optional<QTime>> showTimePicker(QWidget *context, QString helpText, QTime initial);

// The snack bar text of a failed account deletion; built from the status only,
// never from the server's answer.
ZUNO_APP_EXPORT QString deleteAccountFailureText(std::exception_ptr error);

} // namespace zuno
