// Fonts are opened lazily: the first text drawn in a new size or weight makes
// fontconfig find the face and its fallbacks for Chinese and emoji, and each
// glyph is rendered on first use. Left alone, that lands in the frame that
// first shows the home, or first shows a tab. The home does it ahead, while it
// waits for its snapshot or once it is idle.
#pragma once

#include "app_export.h"

#include <QFont>
#include <QList>

namespace zuno {

class Theme;

// The fonts the phone home's tabs, rail and bars draw with.
ZUNO_APP_EXPORT QList<QFont> homeFonts(const Theme &theme);

// Opens each font's faces (fallbacks included) for Latin, digits and the
// home's Chinese captions, and renders those glyphs and the home's icons once.
ZUNO_APP_EXPORT void warmHomeFonts(const QList<QFont> &fonts);

} // namespace zuno
