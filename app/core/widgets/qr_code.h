// QR codes painted with libqrencode.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;
class QRectF;

namespace zuno {

enum class QrErrorCorrection { L, M, Q, H };

// The code of `payload` (UTF-8, byte mode, the smallest version that fits),
// modules in `color` on white, side x side pixels. Modules are whole pixels and
// the code is centred; the quiet zone is the caller's (a white box around it).
// A null image when the text cannot be encoded (too long, out of memory).
QImage paintQrCode(const QString &payload, int side, QrErrorCorrection level = QrErrorCorrection::M,
                   const QColor &color = Qt::black);

// Paints the code's dark modules into `square` (in the painter's coordinates),
// filling it exactly: module edges are rounded to device pixels, so neighbours
// abut with no gap or overlap whatever the scale. Nothing is painted for the
// light modules. False when the text cannot be encoded.
bool paintQrCode(QPainter &painter, const QRectF &square, const QString &payload, QrErrorCorrection level,
                 const QColor &color);

} // namespace zuno
