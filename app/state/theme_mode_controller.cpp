#include "state/theme_mode_controller.h"

#include <QPointer>

namespace zuno {

ThemeModeController::ThemeModeController(SafeStorage &storage, Theme &theme)
    : StateController(theme.mode()), storage_(storage), theme_(theme)
{
    // Whoever set the theme's mode directly, the setting follows it.
    connect(&theme_, &Theme::changed, this, [this] {
        if (theme_.mode() == state())
            return;
        ++changes_;
        setState(theme_.mode());
    });
}

void ThemeModeController::apply(ThemeMode mode)
{
    setState(mode);
    theme_.setMode(mode);
}

ThemeMode ThemeModeController::parse(const std::optional<QString> &stored)
{
    if (stored == QStringLiteral("light"))
        return ThemeMode::Light;
    if (stored == QStringLiteral("system"))
        return ThemeMode::System;
    return ThemeMode::Dark;
}

QString ThemeModeController::text(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System: return QStringLiteral("system");
    case ThemeMode::Light: return QStringLiteral("light");
    case ThemeMode::Dark: break;
    }
    return QStringLiteral("dark");
}

QCoro::Task<> ThemeModeController::restore()
{
    QPointer<ThemeModeController> self(this);
    const quint64 changesBefore = changes_;
    const std::optional<QString> stored = co_await storage_.read(kStorageKey);
    if (!self || changes_ != changesBefore)
        co_return;
    apply(parse(stored));
}

QCoro::Task<> ThemeModeController::setMode(ThemeMode mode)
{
    ++changes_;
    apply(mode);
    const QString stored = text(mode);
    co_await storage_.write(kStorageKey, stored);
}

} // namespace zuno
