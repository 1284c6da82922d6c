#include "core/widgets/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace zuno {

namespace {

using QrPtr = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

QrPtr encode(const QString &payload, QrErrorCorrection level)
{
    QRecLevel ec = QR_ECLEVEL_M;
    switch (level) {
    case QrErrorCorrection::L: ec = QR_ECLEVEL_L; break;
    case QrErrorCorrection::M: ec = QR_ECLEVEL_M; break;
    case QrErrorCorrection::Q: ec = QR_ECLEVEL_Q; break;
    case QrErrorCorrection::H: ec = QR_ECLEVEL_H; break;
    }
    const QByteArray bytes = payload.toUtf8();
    QrPtr code(QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, ec),
               &QRcode_free);
    if (!code || code->width <= 0)
        return QrPtr(nullptr, &QRcode_free);
    return code;
}

} // namespace

QImage paintQrCode(const QString &payload, int side, QrErrorCorrection level, const QColor &color)
{
    if (side <= 0)
        return {};
    const QrPtr code = encode(payload, level);
    if (!code)
        return {};

    const int modules = code->width;
    // Whole pixels per module keep the edges sharp for a camera; a code wider
    // than the side is drawn at one pixel per module and scaled down.
    const int unit = std::max(1, side / modules);
    QImage raw(modules * unit, modules * unit, QImage::Format_RGB32);
    raw.fill(Qt::white);
    {
        QPainter p(&raw);
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x)
                if (code->data[y * modules + x] & 1)
                    p.fillRect(x * unit, y * unit, unit, unit, color);
    }
    if (raw.width() > side)
        raw = raw.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);

    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage((side - raw.width()) / 2, (side - raw.height()) / 2, raw);
    return out;
}

bool paintQrCode(QPainter &painter, const QRectF &square, const QString &payload, QrErrorCorrection level,
                 const QColor &color)
{
    const QrPtr code = encode(payload, level);
    if (!code)
        return false;
    const int modules = code->width;
    // Work in device pixels: each module edge is the rounded position of its
    // exact edge, so the modules tile the square without seams.
    const QRectF device = painter.transform().mapRect(square);
    const double step = device.width() / modules;
    auto edgeX = [&](int i) { return int(std::lround(device.left() + i * step)); };
    auto edgeY = [&](int i) { return int(std::lround(device.top() + i * step)); };
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < modules; ++y) {
        const int top = edgeY(y), bottom = edgeY(y + 1);
        for (int x = 0; x < modules;) {
            if (!(code->data[y * modules + x] & 1)) {
                ++x;
                continue;
            }
            // A run of dark modules in one rectangle.
            int end = x + 1;
            while (end < modules && (code->data[y * modules + end] & 1))
                ++end;
            painter.fillRect(QRect(QPoint(edgeX(x), top), QPoint(edgeX(end) - 1, bottom - 1)), color);
            x = end;
        }
    }
    painter.restore();
    return true;
}

} // namespace zuno
