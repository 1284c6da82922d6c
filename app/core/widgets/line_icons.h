// The few outline icons of the shared sheets and the sign-in forms, drawn
// rather than shipped, in one colour (the fields' muted colour, say).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace zuno {

enum class LineIcon { Copy, Link, Flag, Block, OpenLock, Lock, Person, Message, Server, Phone, IdCard };

// The icon at `size` logical pixels in one colour, sharp on high-density screens.
QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon lineIcon(LineIcon icon, const QColor &color, int size);

} // namespace zuno
