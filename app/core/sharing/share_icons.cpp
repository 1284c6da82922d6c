/*
 * Draws the share icons as strokes and filled shapes with QPainter. One switch holds the geometry
 * of each icon; the painter version and the pixmap version both wrap it in a lambda and pass that
 * to the common stroke helpers along with the colour and the target size. The QIcon version is
 * built on the pixmap one, so a shape changed in the switch changes in all three.
 */
#include "core/sharing/share_icons.h"

#include "core/widgets/stroke_icon.h"
#include "core/widgets/stroke_shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zuno {

namespace {

// Paths on a 24 x 24 grid.
void draw(QPainter &p, ShareIcon icon, const QColor &color)
{
    switch (icon) {
    case ShareIcon::ChatBubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4, 17, 12.5), 3, 3);
        // The open tail counts as closed when the paths are united. It starts at y = 16 while the
        // bubble ends at 4 + 12.5 = 16.5, and this overlap merges the two into one outline with no
        // line across the joint.
        QPainterPath tail;
        tail.moveTo(7, 16);
        tail.lineTo(7, 20.5);
        tail.lineTo(11.5, 16);
        p.drawPath(bubble.united(tail).simplified());
        break;
    }
    case ShareIcon::MusicNote:
        p.drawLine(QPointF(14, 4), QPointF(14, 16.5));
        p.drawLine(QPointF(14, 4), QPointF(19, 6.5));
        // Only the note head is filled, which is why the colour is passed in besides the pen;
        // restoring keeps the brush out of later shapes. Its right edge, 10.5 + 3.5 = 14, meets
        // the stem.
        p.save();
        p.setBrush(color);
        p.drawEllipse(QPointF(10.5, 17), 3.5, 3);
        p.restore();
        break;
    case ShareIcon::VideoOnDemand: {
        p.drawRoundedRect(QRectF(3, 5, 18, 12.5), 2, 2);
        p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        QPainterPath play;
        play.moveTo(10, 8.5);
        play.lineTo(15, 11.25);
        play.lineTo(10, 14);
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case ShareIcon::Workspaces:
        p.drawEllipse(QPointF(12, 7), 3.2, 3.2);
        p.drawEllipse(QPointF(6.5, 16.5), 3.2, 3.2);
        p.drawEllipse(QPointF(17.5, 16.5), 3.2, 3.2);
        break;
    case ShareIcon::Link:
        drawLinkShape(p);
        break;
    case ShareIcon::Picture: {
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.drawEllipse(QPointF(9, 9.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(4, 17.5), QPointF(9.5, 12.5), QPointF(13, 15.5), QPointF(16, 13),
                                  QPointF(20, 16.5)}));
        break;
    }
    case ShareIcon::Share:
        p.drawEllipse(QPointF(17.5, 5.5), 2.5, 2.5);
        p.drawEllipse(QPointF(6.5, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(17.5, 18.5), 2.5, 2.5);
        // Both lines end about 2.56 from the circle centres, just outside the radius of 2.5, so
        // they don't run into the rings.
        p.drawLine(QPointF(8.7, 10.7), QPointF(15.3, 6.8));
        p.drawLine(QPointF(8.7, 13.3), QPointF(15.3, 17.2));
        break;
    case ShareIcon::Download:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        p.drawLine(QPointF(5, 19.5), QPointF(19, 19.5));
        break;
    case ShareIcon::Copy:
        drawCopyShape(p);
        break;
    case ShareIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ShareIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    }
}

} // namespace

void paintShareIcon(QPainter &p, ShareIcon icon, const QRectF &box, const QColor &color)
{
    // The colour is captured by reference, so the lambda must run before this call returns and
    // must not be kept.
    paintStrokeIcon(p, box, color, [icon, &color](QPainter &q) { draw(q, icon, color); });
}

QPixmap shareIconPixmap(ShareIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return strokeIconPixmap(color, size, devicePixelRatio, [icon, &color](QPainter &q) { draw(q, icon, color); });
}

QIcon shareIcon(ShareIcon icon, const QColor &color, int size)
{
    return QIcon(shareIconPixmap(icon, color, size));
}

} // namespace zuno
