// The icons of the administration pages, drawn in one colour with round caps
// rather than shipped as files.
#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;

namespace zuno {

enum class AdminIcon {
    ChatBubble,
    PersonMinus,
    ShieldCross,
    Group,
    Hash,
    Gear,
    Link,
    Webhook,
    Smile,
    History,
    Filter,
    Person,
    Shield,
    Equalizer,
    Medal,
    PersonGear,
    Star,
    Campaign, // a megaphone
    Verified, // a badge with a tick
    Brush,
    Heart,
    Check,
    Cross,
    ChevronRight,
    ChevronDown,
    Plus,
    Close,
    Search,
    Error,
};

// Paints `icon` into the square `rect` in `color`.
void paintAdminIcon(QPainter &p, AdminIcon icon, const QRectF &rect, const QColor &color);
// The icon at `size` logical pixels, sharp on high-density screens.
QPixmap adminIconPixmap(AdminIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);

} // namespace zuno
