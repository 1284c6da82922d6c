/*
 * Paints line icons through a callback that draws in 24-unit coordinates, straight onto a painter
 * or into a transparent pixmap.
 */
#include "core/widgets/stroke_icon.h"

#include <QPainter>

#include <cmath>

namespace zuno {

void paintStrokeIcon(QPainter &p, const QRectF &box, const QColor &color, const StrokeDrawing &draw, qreal penWidth)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen scales as well: 1.8 units in a 48-pixel box become 3.6 pixels.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, penWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.restore();
}

QPixmap strokeIconPixmap(const QColor &color, int size, qreal devicePixelRatio, const StrokeDrawing &draw,
                         qreal penWidth)
{
    const int px = int(std::ceil(size * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paintStrokeIcon(p, QRectF(0, 0, px, px), color, draw, penWidth);
    }
    // Set only after painting: earlier, the painter would work in logical units and the px-sized
    // box would overshoot the pixmap.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace zuno
