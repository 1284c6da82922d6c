/*
 * Draws each outline icon with painter calls whose coordinates are fixed on a small grid. Both
 * public functions end in the same drawing switch: the icon function asks for a pixmap, and the
 * pixmap function hands the switch to the stroke helper as a callback along with colour, size and
 * pixel ratio. The switch sets no pen, brush or scale itself, so it relies on the painter it is
 * given.
 */
#include "core/widgets/line_icons.h"

#include "core/widgets/stroke_icon.h"
#include "core/widgets/stroke_shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zuno {

namespace {

// Paths on a 24 x 24 grid.
void draw(QPainter &p, LineIcon icon)
{
    switch (icon) {
    case LineIcon::Copy:
        drawCopyShape(p);
        break;
    case LineIcon::Link:
        drawLinkShape(p);
        break;
    case LineIcon::Flag: {
        p.drawLine(QPointF(5.5, 3), QPointF(5.5, 21));
        QPainterPath flag;
        flag.moveTo(5.5, 4);
        flag.cubicTo(9, 2.5, 12, 6, 18.5, 4);
        flag.lineTo(18.5, 13);
        flag.cubicTo(12, 15, 9, 11.5, 5.5, 13);
        // The path stays open on the left, where the pole at x = 5.5 already draws that edge from
        // y = 4 to 13.
        p.drawPath(flag);
        break;
    }
    case LineIcon::Block:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // Each end lies 6 across and 6 down or up from the centre, about 8.49 away, so the bar
        // just meets the ring of radius 8.5.
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
        break;
    case LineIcon::OpenLock:
    case LineIcon::Lock:
        drawLockShape(p, icon == LineIcon::OpenLock);
        break;
    case LineIcon::Person: {
        p.drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath body;
        body.moveTo(4.5, 20.5);
        // The two curves mirror each other about x = 12 and meet at y = 13.5, which leaves 1.5
        // units below the head.
        body.cubicTo(4.5, 15.5, 8, 13.5, 12, 13.5);
        body.cubicTo(16, 13.5, 19.5, 15.5, 19.5, 20.5);
        p.drawPath(body);
        break;
    }
    case LineIcon::Message: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4.5, 17, 12.5), 3, 3);
        p.drawPath(bubble);
        // The tail starts and ends at y = 17, the bubble's bottom edge (4.5 + 12.5), so it joins
        // the outline.
        p.drawPolyline(QPolygonF({QPointF(8, 17), QPointF(7.5, 20.5), QPointF(12, 17)}));
        p.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
        p.drawLine(QPointF(7.5, 12.5), QPointF(13.5, 12.5));
        break;
    }
    case LineIcon::Server:
        p.drawRoundedRect(QRectF(4, 4, 16, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(4, 13, 16, 7), 1.5, 1.5);
        p.drawPoint(QPointF(7.5, 7.5));
        p.drawPoint(QPointF(7.5, 16.5));
        p.drawLine(QPointF(11, 7.5), QPointF(16.5, 7.5));
        p.drawLine(QPointF(11, 16.5), QPointF(16.5, 16.5));
        break;
    case LineIcon::Phone:
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case LineIcon::IdCard:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawEllipse(QPointF(8, 11), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(6, 14.5), QPointF(10, 14.5), QPointF(11, 16)}));
        p.drawLine(QPointF(13.5, 10), QPointF(18.5, 10));
        p.drawLine(QPointF(13.5, 13.5), QPointF(17, 13.5));
        break;
    }
}

} // namespace

QPixmap lineIconPixmap(LineIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return strokeIconPixmap(color, size, devicePixelRatio, [icon](QPainter &p) { draw(p, icon); });
}

QIcon lineIcon(LineIcon icon, const QColor &color, int size)
{
    // No ratio is passed, so the default of 2.0 applies whatever the screen.
    const QPixmap pixmap = lineIconPixmap(icon, color, size);
    return iconWithDisabled(pixmap, pixmap);
}

} // namespace zuno
