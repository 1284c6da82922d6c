#include "state/theme_mode_controller.h"

#include <QPointer>

namespace zuno {

ThemeModeController::ThemeModeController(SafeStorage &storage) : StateController(ThemeMode::Dark), storage_(storage)
{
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
    setState(parse(stored));
}

QCoro::Task<> ThemeModeController::setMode(ThemeMode mode)
{
    ++changes_;
    setState(mode);
    const QString stored = text(mode);
    co_await storage_.write(kStorageKey, stored);
}

} // namespace zuno
