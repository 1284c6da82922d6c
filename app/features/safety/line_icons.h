// The few outline icons of the shared sheets, drawn rather than shipped.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace zuno {

enum class LineIcon { Copy, Link, Flag, Block, OpenLock };

// The icon at `size` logical pixels in one colour, sharp on high-density screens.
QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon lineIcon(LineIcon icon, const QColor &color, int size);

} // namespace zuno
