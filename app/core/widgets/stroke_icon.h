// Line icons drawn on a 24-unit grid: round caps and joins, no fill, scaled to
// the box or pixmap they land in.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <functional>

class QPainter;

namespace zuno {

using StrokeDrawing = std::function<void(QPainter &)>;

void paintStrokeIcon(QPainter &p, const QRectF &box, const QColor &color, const StrokeDrawing &draw,
                     qreal penWidth = 1.8);
// A square pixmap of `size` logical pixels at `devicePixelRatio`.
QPixmap strokeIconPixmap(const QColor &color, int size, qreal devicePixelRatio, const StrokeDrawing &draw,
                         qreal penWidth = 1.8);

} // namespace zuno
