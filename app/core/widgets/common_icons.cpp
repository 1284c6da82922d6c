/*
 * Draws the shared line icons as vector shapes and hands them out as pixmaps or as a QIcon. A
 * request goes from commonIcon through commonIconPixmap to strokeIconPixmap, which gets a callback
 * that runs the switch in draw. Shapes are laid out around the point (12, 12), whatever the
 * requested pixel size. The code here never picks a stroke colour, so the painter must arrive with
 * its pen ready; the colour passed to draw serves only as a brush for filled shapes.
 */
#include "core/widgets/common_icons.h"

#include "core/widgets/stroke_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zuno {

namespace {

void drawBell(QPainter &p)
{
    QPainterPath bell;
    bell.moveTo(6.5, 16.5);
    bell.lineTo(6.5, 11);
    bell.cubicTo(6.5, 7.5, 9, 5, 12, 5);
    bell.cubicTo(15, 5, 17.5, 7.5, 17.5, 11);
    bell.lineTo(17.5, 16.5);
    p.drawPath(bell);
    p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
    p.drawLine(QPointF(12, 3), QPointF(12, 5));
    // QPainter::drawArc counts in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 180 and sweeping 180 more gives the lower half of the ellipse, which is the
    // clapper below the rim.
    p.drawArc(QRectF(10, 17.5, 4, 3.5), 180 * 16, 180 * 16);
}

// Walks ten corners in steps of 36 degrees, switching between radius 9.2 for the tips and 4.2 for
// the notches. It starts at -90 degrees because y grows downwards: i = 0 gives the top tip at (12,
// 3.6), i = 5 the bottom notch at (12, 17). The centre sits at 12.8 rather than 12 since the lower
// tips reach down only to about 20.2, which keeps the star visually centred.
QPolygonF starPoints()
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 4.2 : 9.2;
        const double a = (-90 + i * 36) * M_PI / 180.0;
        star << QPointF(12 + r * std::cos(a), 12.8 + r * std::sin(a));
    }
    return star;
}

void drawPerson(QPainter &p, QPointF head, double scale)
{
    p.drawEllipse(head, 4 * scale, 4 * scale);
    QPainterPath body;
    const double top = head.y() + 5.5 * scale, bottom = head.y() + 12.5 * scale, half = 7.5 * scale;
    body.moveTo(head.x() - half, bottom);
    body.cubicTo(head.x() - half, top + 2 * scale, head.x() - 4 * scale, top, head.x(), top);
    body.cubicTo(head.x() + 4 * scale, top, head.x() + half, top + 2 * scale, head.x() + half, bottom);
    p.drawPath(body);
}

void drawSpeaker(QPainter &p)
{
    p.drawPolygon(QPolygonF({QPointF(3.5, 9.5), QPointF(7.5, 9.5), QPointF(12.5, 5), QPointF(12.5, 19),
                             QPointF(7.5, 14.5), QPointF(3.5, 14.5)}));
}

void drawMic(QPainter &p)
{
    p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    // The lower half of this ellipse ends at y = 17, exactly where the stand begins.
    p.drawArc(QRectF(6, 7, 12, 10), 180 * 16, 180 * 16);
    p.drawLine(QPointF(12, 17), QPointF(12, 21));
}

// Outline cases set no brush and so depend on the one the painter comes with. Brush, pen and
// composition mode are changed without being restored, so a painter should serve one icon only. A
// value without a case draws nothing.
void draw(QPainter &p, CommonIcon icon, const QColor &color)
{
    switch (icon) {
    case CommonIcon::Bell:
        drawBell(p);
        break;
    case CommonIcon::BellOff:
        drawBell(p);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case CommonIcon::Star:
        p.drawPolygon(starPoints());
        break;
    case CommonIcon::StarFilled:
        p.setBrush(color);
        p.drawPolygon(starPoints());
        break;
    case CommonIcon::DoubleCheck:
        p.drawPolyline(QPolygonF({QPointF(1.5, 12.5), QPointF(6, 17), QPointF(14.5, 8.5)}));
        // The second tick is the first moved right by 6, but its short arm starts late, at x =
        // 10.5, so that it stays clear of the first tick's long arm, which it would otherwise
        // cross at (9, 14).
        p.drawPolyline(QPolygonF({QPointF(10.5, 15.5), QPointF(12, 17), QPointF(20.5, 8.5)}));
        break;
    case CommonIcon::Person:
        drawPerson(p, QPointF(12, 8), 1.0);
        break;
    case CommonIcon::People: {
        drawPerson(p, QPointF(9, 8.5), 0.9);
        // The second person stands behind: only its right half shows.
        p.drawArc(QRectF(12.8, 4.4, 6.4, 6.4), -60 * 16, 200 * 16);
        QPainterPath back;
        back.moveTo(16.5, 13.5);
        back.cubicTo(19.5, 13.8, 21.5, 15.8, 21.5, 19.8);
        p.drawPath(back);
        break;
    }
    case CommonIcon::Hash:
        p.drawLine(QPointF(10, 4), QPointF(8, 20));
        p.drawLine(QPointF(16, 4), QPointF(14, 20));
        p.drawLine(QPointF(4.5, 9), QPointF(20, 9));
        p.drawLine(QPointF(4, 15), QPointF(19.5, 15));
        break;
    case CommonIcon::Speaker:
        drawSpeaker(p);
        // Both waves run from -50 to +50 degrees, opening to the right, with radii 4 and 7.
        p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(6.5, 5, 14, 14), -50 * 16, 100 * 16);
        break;
    case CommonIcon::SpeakerOff:
        drawSpeaker(p);
        p.drawLine(QPointF(16, 9.5), QPointF(21, 14.5));
        p.drawLine(QPointF(21, 9.5), QPointF(16, 14.5));
        break;
    case CommonIcon::Mic:
        drawMic(p);
        break;
    case CommonIcon::MicOff:
        drawMic(p);
        p.drawLine(QPointF(4.5, 3.5), QPointF(19.5, 20.5));
        break;
    case CommonIcon::Hand:
    case CommonIcon::HandFilled: {
        // Four fingers, each a rounded top, then the palm and the thumb.
        QPainterPath hand;
        hand.moveTo(7, 13);
        hand.lineTo(7, 7.5);
        // Unlike drawArc, arcTo takes whole degrees. From 180, a sweep of -180 runs clockwise over
        // the top, from (7, 7.5) to (10, 7.5), so each fingertip joins its straight sides without
        // a step.
        hand.arcTo(QRectF(7, 6, 3, 3), 180, -180);
        hand.lineTo(10, 11.5);
        hand.lineTo(10, 5);
        hand.arcTo(QRectF(10, 3.5, 3, 3), 180, -180);
        hand.lineTo(13, 11.5);
        hand.lineTo(13, 5.5);
        hand.arcTo(QRectF(13, 4, 3, 3), 180, -180);
        hand.lineTo(16, 12);
        hand.lineTo(16, 8);
        hand.arcTo(QRectF(16, 6.5, 3, 3), 180, -180);
        hand.lineTo(19, 15);
        hand.cubicTo(19, 19, 16.5, 21.5, 12.5, 21.5);
        hand.cubicTo(9.5, 21.5, 8, 20, 6.5, 17.5);
        hand.lineTo(4, 13.5);
        hand.cubicTo(3.5, 12.5, 5, 11.5, 6, 12.5);
        hand.lineTo(7, 13.5);
        if (icon == CommonIcon::HandFilled)
            p.setBrush(color);
        p.drawPath(hand);
        break;
    }
    case CommonIcon::CallEnd: {
        QPainterPath handset;
        handset.moveTo(3.5, 15);
        handset.lineTo(3.5, 12.5);
        handset.cubicTo(7.5, 8.5, 16.5, 8.5, 20.5, 12.5);
        handset.lineTo(20.5, 15);
        handset.lineTo(16.5, 16);
        handset.lineTo(15.5, 13.2);
        handset.cubicTo(13.2, 12.3, 10.8, 12.3, 8.5, 13.2);
        handset.lineTo(7.5, 16);
        handset.closeSubpath();
        p.setBrush(color);
        p.drawPath(handset);
        break;
    }
    case CommonIcon::Leave:
        p.drawPolyline(QPolygonF({QPointF(12.5, 4), QPointF(5, 4), QPointF(5, 20), QPointF(12.5, 20)}));
        p.drawLine(QPointF(9.5, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16.5, 8.5), QPointF(20, 12), QPointF(16.5, 15.5)}));
        break;
    case CommonIcon::Power:
        // An open ring, the gap at the top where the stroke comes down.
        p.drawArc(QRectF(4.5, 5, 15, 15), 125 * 16, -250 * 16);
        p.drawLine(QPointF(12, 3), QPointF(12, 11.5));
        break;
    case CommonIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        // The handle starts just outside the ring, whose edge on this diagonal lies near 15.1.
        p.drawLine(QPointF(15.2, 15.2), QPointF(20.5, 20.5));
        break;
    case CommonIcon::Sort:
        p.drawLine(QPointF(8, 19.5), QPointF(8, 4.5));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(8, 4.5), QPointF(11.5, 8)}));
        p.drawLine(QPointF(16, 4.5), QPointF(16, 19.5));
        p.drawPolyline(QPolygonF({QPointF(12.5, 16), QPointF(16, 19.5), QPointF(19.5, 16)}));
        break;
    case CommonIcon::Plus:
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
        break;
    case CommonIcon::Gear:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        // Eight teeth, 45 degrees apart, reach from the outer ring at radius 6.5 out to 9.5; i = 2
        // gives the line from (12, 18.5) to (12, 21.5).
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                       QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
        }
        break;
    case CommonIcon::PersonAdd:
        drawPerson(p, QPointF(9.5, 8), 0.95);
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        break;
    case CommonIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case CommonIcon::Picture:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2);
        p.drawEllipse(QPointF(8.5, 9.5), 1.5, 1.5);
        p.drawPolyline(QPolygonF(
            {QPointF(4, 17.5), QPointF(9.5, 12.5), QPointF(13.5, 16), QPointF(16, 13.5), QPointF(20, 17)}));
        break;
    case CommonIcon::VideoCamera:
        p.drawRoundedRect(QRectF(2.5, 7, 13, 10), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(15.5, 10.5), QPointF(21, 7.5), QPointF(21, 16.5), QPointF(15.5, 13.5)}));
        break;
    case CommonIcon::CheckCircleFilled: {
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        // Clear mode erases what the pen covers, so the tick becomes a transparent cut-out showing
        // whatever lies behind the icon. The disc has to be drawn before this, as later strokes
        // would erase too.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Copying the current pen keeps its cap and join styles and changes just the width.
        QPen tick = p.pen();
        tick.setWidthF(2.2);
        p.setPen(tick);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    }
    case CommonIcon::CancelCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    }
}

} // namespace

QPixmap commonIconPixmap(CommonIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    // The colour is passed twice: once to strokeIconPixmap, and once captured by value for the
    // cases that fill their shape.
    return strokeIconPixmap(color, size, devicePixelRatio, [icon, color](QPainter &p) { draw(p, icon, color); });
}

// Holds one rendering for pixel ratio 1 and one for 2, so QIcon has a sharp source on both
// ordinary and high-density screens.
QIcon commonIcon(CommonIcon icon, const QColor &color, int size)
{
    QIcon out;
    out.addPixmap(commonIconPixmap(icon, color, size, 1.0));
    out.addPixmap(commonIconPixmap(icon, color, size, 2.0));
    return out;
}

} // namespace zuno
