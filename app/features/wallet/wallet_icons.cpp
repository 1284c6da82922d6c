/*
 * Draws the wallet's outline icons as vector strokes and hands them out as pixmaps or as icons
 * with a fainter disabled state. One switch holds the shapes; the public functions pass it to the
 * shared stroke helper, which supplies the painter along with colour, size and pixel ratio.
 * Nothing is cached here, so each call draws again.
 */
#include "features/wallet/wallet_icons.h"

#include "core/widgets/stroke_icon.h"
#include "core/widgets/stroke_shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zuno {

namespace {

// Paths on a 24 x 24 grid.
void draw(QPainter &p, WalletIcon icon)
{
    // There is no default branch, so a new enumerator draws nothing until it gets its own case.
    switch (icon) {
    case WalletIcon::CardPlus:
        p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2, 2);
        p.drawLine(QPointF(2.5, 9.5), QPointF(21.5, 9.5));
        p.drawLine(QPointF(15, 12.5), QPointF(15, 16.5));
        p.drawLine(QPointF(13, 14.5), QPointF(17, 14.5));
        break;
    case WalletIcon::GiftCard:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 12), 2, 2);
        p.drawLine(QPointF(8.5, 6.5), QPointF(8.5, 18.5));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        // The two loops of the bow overlap slightly around the ribbon at x = 8.5 (6.8 + 1.8 = 8.6
        // against 10.2 - 1.8 = 8.4) and end at y = 6.4, just above the card's top edge.
        p.drawEllipse(QPointF(6.8, 4.8), 1.8, 1.6);
        p.drawEllipse(QPointF(10.2, 4.8), 1.8, 1.6);
        break;
    case WalletIcon::ExternalMic: {
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        QPainterPath arc;
        arc.moveTo(6, 11);
        // With its ends at y = 11 and control points at 19, the curve is lowest at (11 + 3*19 +
        // 3*19 + 11) / 8 = 17, exactly where the stand below begins. Move one and the other must
        // follow.
        arc.cubicTo(6, 19, 18, 19, 18, 11);
        p.drawPath(arc);
        p.drawLine(QPointF(12, 17), QPointF(12, 21));
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
        break;
    }
    case WalletIcon::Bank:
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(12, 3.5), QPointF(21, 9)}));
        for (double x : {6.0, 10.0, 14.0, 18.0})
            p.drawLine(QPointF(x, 11), QPointF(x, 17));
        p.drawLine(QPointF(3, 20), QPointF(21, 20));
        break;
    case WalletIcon::Undo: {
        QPainterPath path;
        path.moveTo(5, 10);
        path.lineTo(15, 10);
        // The control points at x = 22 pull the bend out only to x = 20.25, so it stays inside the
        // grid.
        path.cubicTo(22, 10, 22, 20, 15, 20);
        path.lineTo(9, 20);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(5, 10), QPointF(9, 14)}));
        break;
    }
    case WalletIcon::Receipt:
        // The points after the bottom right corner alternate between y = 21 and 19.5, which makes
        // the torn lower edge.
        p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(19, 3), QPointF(19, 21), QPointF(16.5, 19.5), QPointF(14, 21),
                                 QPointF(12, 19.5), QPointF(10, 21), QPointF(7.5, 19.5), QPointF(5, 21)}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case WalletIcon::Wallet:
        p.drawRoundedRect(QRectF(3, 6.5, 18, 13.5), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(5, 6.5), QPointF(16, 3.5), QPointF(17, 6.5)}));
        // The clasp ends at 14.5 + 6.5 = 21, flush with the body's right edge at 3 + 18.
        p.drawRoundedRect(QRectF(14.5, 11, 6.5, 5), 1.5, 1.5);
        break;
    case WalletIcon::Link:
        drawLinkShape(p);
        break;
    case WalletIcon::Copy:
        drawCopyShape(p);
        break;
    case WalletIcon::Shield: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(19.5, 6);
        path.cubicTo(19.5, 14, 16, 18.5, 12, 21);
        path.cubicTo(8, 18.5, 4.5, 14, 4.5, 6);
        // Closing adds the last straight edge from (4.5, 6) back to the top, mirroring the first
        // line.
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
        break;
    }
    case WalletIcon::Chevron:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case WalletIcon::Gem:
        p.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(17, 4), QPointF(21, 9), QPointF(12, 20.5), QPointF(3, 9)}));
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        p.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(12, 9), QPointF(15, 4)}));
        break;
    }
}

} // namespace

QPixmap walletIconPixmap(WalletIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    return strokeIconPixmap(color, size, devicePixelRatio, [icon](QPainter &p) { draw(p, icon); });
}

QIcon walletIcon(WalletIcon icon, const QColor &color, int size)
{
    // The second pixmap keeps the colour at a third of its alpha by integer division, so 255
    // becomes 85. Both are drawn at the default pixel ratio.
    return iconWithDisabled(walletIconPixmap(icon, color, size),
                            walletIconPixmap(icon, QColor(color.red(), color.green(), color.blue(), color.alpha() / 3), size));
}

} // namespace zuno
