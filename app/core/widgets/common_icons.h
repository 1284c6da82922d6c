// Line icons that menus, lists and tiles of several screens share, drawn on the
// 24-unit grid of paintStrokeIcon in one colour rather than shipped as files.
#pragma once

#include "app_export.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace zuno {

enum class CommonIcon {
    Bell,
    BellOff,
    Star,
    StarFilled,
    DoubleCheck,
    Person,
    People,
    Hash,
    Speaker,    // volume on
    SpeakerOff, // volume off
    Mic,
    MicOff,
    Hand,
    HandFilled,
    CallEnd,
    Leave,
    Picture,
    VideoCamera,
    CheckCircleFilled, // the tick is cut out of the disc
    CancelCircle,
    Power, // signing out
    Search,
    Sort, // an arrow up beside an arrow down
    Plus,
    Gear,
    PersonAdd,
    Close,
};

// The icon at `size` logical pixels, sharp on high-density screens.
ZUNO_APP_EXPORT QPixmap commonIconPixmap(CommonIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
ZUNO_APP_EXPORT QIcon commonIcon(CommonIcon icon, const QColor &color, int size = 22);

} // namespace zuno
