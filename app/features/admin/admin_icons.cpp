/*
 * Draws small line icons with QPainter. paintAdminIcon sets up one round-capped pen and an empty
 * brush, then picks the shape by enum value, giving coordinates as fractions of the icon's side so
 * that each shape scales with the rectangle. Figures, shields and stars come from the helpers
 * above it, and the other shapes are built in place. adminIconPixmap runs the same painting into a
 * transparent pixmap.
 */
#include "features/admin/admin_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>

namespace zuno {

namespace {

// Draws a bust in a box whose top edge is `top` and whose middle is `cx`. The head covers 0.02 to
// 0.32 of `s`; the open shoulder curve peaks near 0.5 and ends at 0.75, so the two never touch. It
// uses the painter's current pen and brush, which the caller must have set.
void person(QPainter &p, double cx, double top, double s)
{
    p.drawEllipse(QPointF(cx, top + 0.17 * s), 0.15 * s, 0.15 * s);
    QPainterPath body;
    body.moveTo(cx - 0.28 * s, top + 0.75 * s);
    body.cubicTo(cx - 0.28 * s, top + 0.42 * s, cx + 0.28 * s, top + 0.42 * s, cx + 0.28 * s, top + 0.75 * s);
    p.drawPath(body);
}

// Scales by width and height separately, unlike the shapes measured in the shorter side, so it
// fills a rectangle that is not square. The two curves mirror each other about the vertical centre
// line and meet in the tip at 92% of the height.
QPainterPath shieldPath(const QRectF &r)
{
    QPainterPath s;
    s.moveTo(r.center().x(), r.top() + 0.1 * r.height());
    s.lineTo(r.right() - 0.18 * r.width(), r.top() + 0.25 * r.height());
    s.cubicTo(r.right() - 0.18 * r.width(), r.top() + 0.6 * r.height(), r.center().x() + 0.1 * r.width(),
              r.bottom() - 0.15 * r.height(), r.center().x(), r.bottom() - 0.08 * r.height());
    s.cubicTo(r.center().x() - 0.1 * r.width(), r.bottom() - 0.15 * r.height(), r.left() + 0.18 * r.width(),
              r.top() + 0.6 * r.height(), r.left() + 0.18 * r.width(), r.top() + 0.25 * r.height());
    s.closeSubpath();
    return s;
}

// Ten corners, 36 degrees apart, alternate between the outer and inner radius. The first is at -90
// degrees, which is straight up because y grows downwards, so one point of the star faces the top.
QPainterPath starPath(QPointF c, double outer, double inner)
{
    QPainterPath s;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double rad = (i % 2) ? inner : outer;
        const QPointF pt(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
        i ? s.lineTo(pt) : s.moveTo(pt);
    }
    s.closeSubpath();
    return s;
}

} // namespace

// The save and restore around the body hand the painter back with its own pen, brush and render
// hints.
void paintAdminIcon(QPainter &p, AdminIcon icon, const QRectF &r, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Offsets count from the top left corner in units of the shorter side, while some shapes are
    // placed around the centre `c`. The two agree only when the rectangle is square.
    const double s = std::min(r.width(), r.height());
    const double x = r.left(), y = r.top();
    const QPointF c = r.center();
    // The stroke is 9% of the side but at least 1.2: a side of 24 gives 2.16, a side of 12 would
    // give 1.08 and is raised to 1.2.
    QPen pen(color, std::max(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Without this, a brush left on the painter by the caller would fill the closed outlines.
    p.setBrush(Qt::NoBrush);
    auto L = [&](double x1, double y1, double x2, double y2) {
        p.drawLine(QPointF(x + x1 * s, y + y1 * s), QPointF(x + x2 * s, y + y2 * s));
    };
    // Points in units of the icon's side: a line from each to the next, and a
    // closed outline through all of them.
    auto polyline = [&](std::initializer_list<QPointF> pts) {
        // Stops at the last point, so three points give two lines. The list must hold at least one
        // point.
        for (auto a = pts.begin(); a + 1 != pts.end(); ++a)
            L(a->x(), a->y(), (a + 1)->x(), (a + 1)->y());
    };
    auto polygon = [&](std::initializer_list<QPointF> pts) {
        QPainterPath path;
        for (const QPointF &pt : pts) {
            const QPointF at(x + pt.x() * s, y + pt.y() * s);
            path.elementCount() ? path.lineTo(at) : path.moveTo(at);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (icon) {
    case AdminIcon::ChatBubble: {
        QPainterPath b;
        b.addRoundedRect(QRectF(x + 0.12 * s, y + 0.15 * s, 0.76 * s, 0.55 * s), 0.15 * s, 0.15 * s);
        p.drawPath(b);
        // The tail starts and ends at 0.7, the lower edge of the bubble (0.15 + 0.55).
        polyline({{0.3, 0.7}, {0.25, 0.88}, {0.45, 0.7}});
        break;
    }
    case AdminIcon::PersonMinus:
        person(p, x + 0.38 * s, y + 0.12 * s, s * 0.9);
        L(0.68, 0.42, 0.92, 0.42);
        break;
    case AdminIcon::ShieldCross:
        p.drawPath(shieldPath(r));
        L(0.38, 0.38, 0.62, 0.62);
        L(0.62, 0.38, 0.38, 0.62);
        break;
    case AdminIcon::Group:
        person(p, x + 0.35 * s, y + 0.15 * s, s * 0.8);
        person(p, x + 0.68 * s, y + 0.2 * s, s * 0.65);
        break;
    case AdminIcon::Hash:
        L(0.38, 0.15, 0.32, 0.85);
        L(0.68, 0.15, 0.62, 0.85);
        L(0.18, 0.38, 0.85, 0.38);
        L(0.15, 0.62, 0.82, 0.62);
        break;
    case AdminIcon::Gear:
        p.drawEllipse(c, 0.14 * s, 0.14 * s);
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart, grow outwards from the 0.26 ring drawn after them.
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(c.x() + 0.26 * s * std::cos(a), c.y() + 0.26 * s * std::sin(a)),
                       QPointF(c.x() + 0.38 * s * std::cos(a), c.y() + 0.38 * s * std::sin(a)));
        }
        p.drawEllipse(c, 0.26 * s, 0.26 * s);
        break;
    case AdminIcon::Link:
        // A nested save, because the links are laid out flat around the origin and then turned.
        // They overlap between -0.04 and 0.04, and a corner radius of half the height makes the
        // ends round.
        p.save();
        p.translate(c);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-0.42 * s, -0.13 * s, 0.46 * s, 0.26 * s), 0.13 * s, 0.13 * s);
        p.drawRoundedRect(QRectF(-0.04 * s, -0.13 * s, 0.46 * s, 0.26 * s), 0.13 * s, 0.13 * s);
        p.restore();
        break;
    case AdminIcon::Webhook:
        p.drawEllipse(QPointF(x + 0.5 * s, y + 0.25 * s), 0.11 * s, 0.11 * s);
        p.drawEllipse(QPointF(x + 0.25 * s, y + 0.72 * s), 0.11 * s, 0.11 * s);
        p.drawEllipse(QPointF(x + 0.75 * s, y + 0.72 * s), 0.11 * s, 0.11 * s);
        L(0.45, 0.35, 0.3, 0.62);
        L(0.55, 0.35, 0.7, 0.62);
        L(0.36, 0.72, 0.64, 0.72);
        break;
    case AdminIcon::Smile:
        p.drawEllipse(c, 0.38 * s, 0.38 * s);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. From 200
        // over 140 degrees passes 270, the bottom, which gives the smile.
        p.drawArc(QRectF(x + 0.3 * s, y + 0.3 * s, 0.4 * s, 0.4 * s), 200 * 16, 140 * 16);
        // A point drawn with a round cap becomes a dot as wide as the pen.
        p.drawPoint(QPointF(x + 0.38 * s, y + 0.4 * s));
        p.drawPoint(QPointF(x + 0.62 * s, y + 0.4 * s));
        break;
    case AdminIcon::History:
        // The negative span runs clockwise and leaves 40 degrees open at the lower left, beside
        // the arrow head.
        p.drawArc(QRectF(x + 0.14 * s, y + 0.14 * s, 0.72 * s, 0.72 * s), 200 * 16, -320 * 16);
        polyline({{0.16, 0.36}, {0.16, 0.52}, {0.3, 0.48}});
        polyline({{0.5, 0.32}, {0.5, 0.52}, {0.64, 0.6}});
        break;
    case AdminIcon::Filter:
        polygon({{0.15, 0.2}, {0.85, 0.2}, {0.56, 0.52}, {0.56, 0.8}, {0.44, 0.72}, {0.44, 0.52}});
        break;
    case AdminIcon::Person:
        person(p, c.x(), y + 0.12 * s, s);
        break;
    case AdminIcon::Shield:
        p.drawPath(shieldPath(r));
        break;
    case AdminIcon::Equalizer:
        L(0.25, 0.4, 0.25, 0.8);
        L(0.42, 0.2, 0.42, 0.8);
        L(0.58, 0.5, 0.58, 0.8);
        L(0.75, 0.3, 0.75, 0.8);
        break;
    case AdminIcon::Medal:
        p.drawEllipse(QPointF(c.x(), y + 0.62 * s), 0.22 * s, 0.22 * s);
        L(0.32, 0.12, 0.44, 0.42);
        L(0.68, 0.12, 0.56, 0.42);
        break;
    case AdminIcon::PersonGear:
        person(p, x + 0.38 * s, y + 0.12 * s, s * 0.85);
        p.drawEllipse(QPointF(x + 0.78 * s, y + 0.7 * s), 0.1 * s, 0.1 * s);
        break;
    case AdminIcon::Star:
        p.drawPath(starPath(c, 0.4 * s, 0.17 * s));
        break;
    case AdminIcon::Campaign:
        polygon({{0.15, 0.4}, {0.4, 0.4}, {0.75, 0.18}, {0.75, 0.82}, {0.4, 0.6}, {0.15, 0.6}});
        break;
    case AdminIcon::Verified:
        p.drawEllipse(c, 0.38 * s, 0.38 * s);
        polyline({{0.33, 0.5}, {0.45, 0.62}, {0.68, 0.38}});
        break;
    case AdminIcon::Brush:
        L(0.8, 0.2, 0.45, 0.55);
        p.drawEllipse(QPointF(x + 0.33 * s, y + 0.68 * s), 0.14 * s, 0.14 * s);
        break;
    case AdminIcon::Heart: {
        QPainterPath h;
        h.moveTo(c.x(), y + 0.82 * s);
        // The control points lie outside the box, but the curve itself only comes to about 0.19
        // from the left edge.
        h.cubicTo(x - 0.05 * s, y + 0.45 * s, x + 0.25 * s, y + 0.05 * s, c.x(), y + 0.3 * s);
        h.cubicTo(x + 0.75 * s, y + 0.05 * s, x + 1.05 * s, y + 0.45 * s, c.x(), y + 0.82 * s);
        p.drawPath(h);
        break;
    }
    case AdminIcon::Check:
        polyline({{0.2, 0.52}, {0.42, 0.72}, {0.8, 0.3}});
        break;
    case AdminIcon::Cross:
    case AdminIcon::Close:
        L(0.25, 0.25, 0.75, 0.75);
        L(0.75, 0.25, 0.25, 0.75);
        break;
    case AdminIcon::ChevronRight:
        polyline({{0.4, 0.22}, {0.66, 0.5}, {0.4, 0.78}});
        break;
    case AdminIcon::ChevronDown:
        polyline({{0.22, 0.4}, {0.5, 0.66}, {0.78, 0.4}});
        break;
    case AdminIcon::Plus:
        L(0.5, 0.2, 0.5, 0.8);
        L(0.2, 0.5, 0.8, 0.5);
        break;
    case AdminIcon::Search:
        p.drawEllipse(QPointF(x + 0.44 * s, y + 0.44 * s), 0.24 * s, 0.24 * s);
        // The handle starts just outside the lens, whose rim crosses the diagonal at about 0.61.
        L(0.62, 0.62, 0.82, 0.82);
        break;
    case AdminIcon::Error:
        p.drawEllipse(c, 0.38 * s, 0.38 * s);
        L(0.5, 0.3, 0.5, 0.55);
        p.drawPoint(QPointF(c.x(), y + 0.7 * s));
        break;
    }
    p.restore();
}

// `size` is in logical pixels: 20 at a ratio of 2 allocates 40 by 40 device pixels.
QPixmap adminIconPixmap(AdminIcon icon, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    // Must be set before the painter opens, so that it works in logical units; otherwise the icon
    // at ratio 2 would cover only the top left quarter.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintAdminIcon(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

} // namespace zuno
