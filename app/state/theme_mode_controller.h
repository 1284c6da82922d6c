// The theme mode in force (system, light or dark; dark until restored), the one
// the user chose persisted under "theme_mode". It and the theme are one value:
// a change of either shows in both, so a setting never reads other than what
// the screen draws. The root widget restores it once at start-up.
#pragma once

#include "core/storage/safe_storage.h"
#include "core/widgets/theme.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QString>

#include <QCoroTask>

namespace zuno {

class ThemeModeController : public StateController<ThemeMode> {
public:
    static inline const QString kStorageKey = QStringLiteral("theme_mode");

    ThemeModeController(SafeStorage &storage, Theme &theme);

    // "light" and "system" as stored; anything else, a missing key included, is dark.
    static ThemeMode parse(const std::optional<QString> &stored);
    static QString text(ThemeMode mode);

    // Reads the stored mode. A setMode made while it reads wins over what it read.
    QCoro::Task<> restore();
    QCoro::Task<> setMode(ThemeMode mode);

private:
    void apply(ThemeMode mode);

    SafeStorage &storage_;
    Theme &theme_;
    quint64 changes_ = 0; // counts changes, so a slow restore cannot undo one
};

inline const Provider<ThemeModeController> themeModeProvider{
    "themeModeProvider",
    [](ProviderContainer &c) {
        return std::make_unique<ThemeModeController>(c.get(safeStorageProvider), c.get(themeProvider));
    }};

} // namespace zuno
