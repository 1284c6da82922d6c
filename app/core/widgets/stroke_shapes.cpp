/*
 * Draws link, copy and lock outlines with the painter's current pen and brush, and pairs two
 * pixmaps into one icon.
 */
#include "core/widgets/stroke_shapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zuno {

void drawLinkShape(QPainter &p)
{
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    // Before the slant the links span x from -10 to 0.5 and from -0.5 to 10, so they overlap by
    // one unit at the centre.
    p.drawRoundedRect(QRectF(-10, -3.5, 10.5, 7), 3.5, 3.5);
    p.drawRoundedRect(QRectF(-0.5, -3.5, 10.5, 7), 3.5, 3.5);
    p.restore();
}

void drawCopyShape(QPainter &p)
{
    p.drawRoundedRect(QRectF(8.5, 8.5, 11.5, 12.5), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(15.5, 5.5), QPointF(15.5, 4.5), QPointF(14.5, 3.5), QPointF(5.5, 3.5),
                              QPointF(4.5, 4.5), QPointF(4.5, 15.5), QPointF(5.5, 16.5)}));
}

void drawLockShape(QPainter &p, bool open)
{
    p.drawRoundedRect(QRectF(4.5, 10.5, 15, 10.5), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7);
    // Runs from (8, 7) over the top to (16, 7); Qt counts angles anticlockwise, so the clockwise
    // sweep is negative.
    shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
    // Open, the right end stops short of the body.
    shackle.lineTo(16, open ? 7.5 : 10.5);
    p.drawPath(shackle);
    p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
}

QIcon iconWithDisabled(const QPixmap &normal, const QPixmap &disabled)
{
    QIcon out;
    out.addPixmap(normal, QIcon::Normal);
    out.addPixmap(disabled, QIcon::Disabled);
    return out;
}

} // namespace zuno
