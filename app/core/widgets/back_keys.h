// The keys that leave a pushed page: Esc, Backspace and Alt+Left (the platform's
// "back"). The navigator acts on them when no widget of the page takes them.
#pragma once

#include "app_export.h"

class QKeyEvent;

namespace zuno {

ZUNO_APP_EXPORT bool isBackKey(const QKeyEvent *event);

} // namespace zuno
