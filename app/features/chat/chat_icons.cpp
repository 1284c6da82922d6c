/*
 * Paints every glyph as strokes or filled shapes on one 24 by 24 grid, scales that grid to the
 * requested side and returns the pixmap as an icon. The coordinates below are grid units with y
 * growing downwards, so one drawing serves all sizes.
 */
#include "features/chat/chat_icons.h"

#include "core/widgets/ui_kit.h"

#include <QPainter>
#include <QPainterPath>

namespace zuno {

QIcon glyphIcon(Glyph g, const QColor &c, int side)
{
    QPixmap pm = blankPixmap(side);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything after this is scaled, the pen too: at the default side of 22 the factor is about
    // 0.92 and the 2 unit stroke comes out about 1.8 pixels wide.
    p.scale(side / 24.0, side / 24.0);
    QPen pen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // There is no default case, so a new `Glyph` value without a case here gives an icon with
    // nothing drawn on it.
    switch (g) {
    case Glyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Smile:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // With the round cap a single point becomes a dot as wide as the pen, which makes the
        // eyes.
        p.drawPoint(QPointF(9, 10));
        p.drawPoint(QPointF(15, 10));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 200 and sweeping 140 degrees ends at 340 and passes the bottom at 270, so
        // the mouth curves upwards at its ends.
        p.drawArc(QRectF(8, 9, 8, 7), 200 * 16, 140 * 16);
        break;
    case Glyph::Plane: {
        QPainterPath path;
        path.moveTo(3, 11);
        path.lineTo(21, 3);
        path.lineTo(14, 21);
        path.lineTo(11, 13);
        path.closeSubpath();
        p.setBrush(c);
        p.drawPath(path);
        break;
    }
    case Glyph::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12), QPointF(10, 17), QPointF(19, 7)}));
        break;
    case Glyph::Mic:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // The lower half of the ellipse, from 180 to 360 degrees. Its lowest point is (12, 17),
        // where the stem starts.
        p.drawArc(QRectF(6, 7, 12, 10), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17), QPointF(12, 21));
        break;
    case Glyph::Stop:
        p.setBrush(c);
        p.drawRoundedRect(QRectF(7, 7, 10, 10), 2, 2);
        break;
    case Glyph::Close:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case Glyph::Reply:
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(4, 11), QPointF(9, 16)}));
        // The negative span runs clockwise, from the top of the ellipse at (12, 11) to its right
        // end at (20, 17).
        p.drawArc(QRectF(4, 11, 16, 12), 90 * 16, -90 * 16);
        break;
    case Glyph::Pencil:
        p.drawLine(QPointF(5, 19), QPointF(17, 7));
        p.drawLine(QPointF(15, 5), QPointF(19, 9));
        p.drawLine(QPointF(5, 19), QPointF(5, 15));
        break;
    case Glyph::File:
        // One unbroken line: it goes round the sheet back to (14, 3), then on through (14, 7) to
        // (18, 7) for the folded corner.
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(6, 3), QPointF(6, 21), QPointF(18, 21), QPointF(18, 7),
                                  QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
        break;
    case Glyph::Video:
        p.drawRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(16, 11), QPointF(21, 8), QPointF(21, 16), QPointF(16, 13)}));
        break;
    case Glyph::Picture:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(4, 17), QPointF(10, 11), QPointF(14, 15), QPointF(16, 13), QPointF(20, 17)}));
        break;
    case Glyph::Pin:
    case Glyph::PinFilled:
        // Both pins share one outline. The painter starts without a brush, so the plain pin stays
        // hollow.
        if (g == Glyph::PinFilled)
            p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(9, 3), QPointF(15, 3), QPointF(14, 10), QPointF(17, 14), QPointF(7, 14),
                                 QPointF(10, 10)}));
        p.drawLine(QPointF(12, 14), QPointF(12, 21));
        break;
    case Glyph::Forward:
        // The mirror image of the reply arrow about x = 12: 9 becomes 15, 4 becomes 20, and the
        // arc sweeps to the left.
        p.drawPolyline(QPolygonF({QPointF(15, 6), QPointF(20, 11), QPointF(15, 16)}));
        p.drawArc(QRectF(4, 11, 16, 12), 90 * 16, 90 * 16);
        break;
    case Glyph::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 4), QPointF(15, 4)}));
        break;
    case Glyph::Link:
        // The two links overlap between x = 11 and x = 13.
        p.drawRoundedRect(QRectF(3, 9, 10, 6), 3, 3);
        p.drawRoundedRect(QRectF(11, 9, 10, 6), 3, 3);
        break;
    case Glyph::Flag:
        p.drawLine(QPointF(5, 3), QPointF(5, 21));
        p.drawPolygon(QPolygonF({QPointF(5, 4), QPointF(19, 4), QPointF(15, 9), QPointF(19, 14), QPointF(5, 14)}));
        break;
    case Glyph::Share:
        p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(12, 3), QPointF(16, 7)}));
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(4, 11), QPointF(4, 21), QPointF(20, 21), QPointF(20, 11),
                                  QPointF(18, 11)}));
        break;
    case Glyph::Download:
        p.drawLine(QPointF(12, 3), QPointF(12, 16));
        p.drawPolyline(QPolygonF({QPointF(7, 11), QPointF(12, 16), QPointF(17, 11)}));
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
        break;
    case Glyph::Bin:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)}));
        break;
    }
    return QIcon(pm);
}

} // namespace zuno
