/*
 * Plain arithmetic on sizes and rectangles, with no widget or screen involved, so the result
 * depends on the arguments alone.
 */
#include "window_fit.h"

#include <algorithm>

namespace windowfit {

QSize largest(QRect area, QMargins frame)
{
    return QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom())
        .expandedTo(QSize(1, 1));
}

QSize minimum(QSize requested, QRect area, QMargins frame)
{
    return requested.boundedTo(largest(area, frame));
}

QSize size(QSize requested, QSize minimum, QRect area, QMargins frame)
{
    // Cut last, so the screen's limit wins over a minimum that is larger.
    return requested.expandedTo(minimum).boundedTo(largest(area, frame));
}

QPoint centred(QSize outer, QRect area)
{
    return inside(QRect(QPoint(area.x() + (area.width() - outer.width()) / 2,
                               area.y() + (area.height() - outer.height()) / 2),
                        outer),
                  area);
}

QPoint inside(QRect outer, QRect area)
{
    // In an area 1366 wide starting at 0, a frame 800 wide at x 700 moves to 566. One 1500 wide
    // gives -134, which is raised to 0.
    const int x = std::max(area.left(), std::min(outer.x(), area.x() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(outer.y(), area.y() + area.height() - outer.height()));
    return QPoint(x, y);
}

} // namespace windowfit
