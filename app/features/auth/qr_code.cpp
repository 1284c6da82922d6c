#include "features/auth/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace zuno {

QImage paintQrCode(const QString &payload, int side)
{
    if (side <= 0)
        return {};
    const QByteArray bytes = payload.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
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
                    p.fillRect(x * unit, y * unit, unit, unit, Qt::black);
    }
    if (raw.width() > side)
        raw = raw.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);

    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage((side - raw.width()) / 2, (side - raw.height()) / 2, raw);
    return out;
}

} // namespace zuno
