// Fonts are opened lazily: the first text drawn in a new size or weight makes
// fontconfig find the face and the fallbacks for Chinese and emoji, and every
// glyph is rendered on first use. On a large account that first use lands in
// the frame of a click (a panel shown, a space opened). These helpers do that
// work ahead, once the window is idle.
#pragma once

#include "app_export.h"

#include <QFont>
#include <QList>

#include <functional>

class QObject;

namespace zuno {

enum class Icon;

// Opens every face (and fallback) the fonts need for Latin, digits and Chinese
// text, and renders the ASCII glyphs once, and `extra` (a screen's own
// captions and marks) too.
ZUNO_APP_EXPORT void warmFonts(const QList<QFont> &fonts, const QString &extra = {});

// Renders each icon once at each size (logical pixels), on ordinary and
// high-density screens: the icon font's glyphs are cached per size.
ZUNO_APP_EXPORT void warmIcons(const QList<Icon> &icons, const QList<int> &sizes);

// Runs warmFonts on the fonts `fonts()` gives once the event loop next turns,
// unless `context` is gone by then. The fonts are asked for then, so a theme
// change in between is followed.
ZUNO_APP_EXPORT void warmFontsWhenIdle(QObject *context, std::function<QList<QFont>()> fonts);

} // namespace zuno
