// The keys that leave a pushed page: Esc, Backspace and Alt+Left (the platform's
// "back"). The navigator acts on them when no widget of the page takes them.
#pragma once

#include "app_export.h"

class QKeyEvent;
class QWidget;

namespace zuno {

ZUNO_APP_EXPORT bool isBackKey(const QKeyEvent *event);

// A scroll area takes every Left key, Alt+Left too, to scroll sideways: this
// passes the back keys on to the page's navigator instead.
ZUNO_APP_EXPORT void passBackKeys(QWidget *scrollArea);

} // namespace zuno
