// Finding and driving what the profile tab opens: its sheets and dialogs.
#pragma once

#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "features/home/settings_dialog.h"
#include "features/home/profile_tab.h"
#include "test_env.h"

#include <QTest>

namespace zuno::test {

inline void click(QWidget *w)
{
    // The point is in the widget's own coordinates, so its position in the window doesn't matter.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Returns the first sheet in the host's list that isn't closed, or null. A closed sheet that is
// still listed is passed over.
inline IosSheet *openSheet(OverlayHost &host)
{
    for (QWidget *w : host.overlays(OverlayLayer::Sheet))
        if (auto *s = qobject_cast<IosSheet *>(w); s && !s->isClosed())
            return s;
    return nullptr;
}

inline SettingsDialog *openDialog(OverlayHost &host, const QString &name)
{
    // The object name tells dialogs apart when more than one is open.
    for (QWidget *w : host.overlays(OverlayLayer::Dialog))
        if (auto *d = qobject_cast<SettingsDialog *>(w); d && !d->isClosed() && d->objectName() == name)
            return d;
    return nullptr;
}

// Taps the tile titled `title` and waits for a sheet to open.
inline IosSheet *tapForSheet(OverlayHost &host, ProfileTab *tab, const QString &title)
{
    SettingsTile *t = tab->tile(title);
    if (!t)
        return nullptr;
    click(t);
    IosSheet *sheet = nullptr;
    // A sheet that was open before the tap ends this wait at once, so start with none. After a
    // timeout `sheet` is null.
    waitUntil([&] { return (sheet = openSheet(host)) != nullptr; });
    return sheet;
}

inline SettingsDialog *waitDialog(OverlayHost &host, const QString &name)
{
    SettingsDialog *d = nullptr;
    waitUntil([&] { return (d = openDialog(host, name)) != nullptr; });
    return d;
}

// The row of an open choice sheet.
inline QWidget *row(IosSheet *sheet, const QString &name)
{
    return sheet ? sheet->findChild<QWidget *>(name) : nullptr;
}

inline bool checkedRow(IosSheet *sheet, const QString &name)
{
    QWidget *r = row(sheet, name);
    // A missing row reads as unchecked, so a false result doesn't prove the row exists.
    return r && r->property("checked").toBool();
}

inline std::optional<QString> tileValue(ProfileTab *tab, const QString &title)
{
    SettingsTile *t = tab->tile(title);
    // Empty both for a missing tile and for a tile without a value.
    return t ? t->value() : std::nullopt;
}

} // namespace zuno::test
