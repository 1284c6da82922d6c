// QR codes painted with libqrencode.
#pragma once

#include <QImage>
#include <QString>

namespace zuno {

// The code of `payload` (UTF-8, byte mode, error correction M), black on white,
// side x side pixels. Modules are whole pixels and the code is centred; the
// quiet zone is the caller's (a white box around it). A null image when the text
// cannot be encoded (too long, out of memory).
QImage paintQrCode(const QString &payload, int side);

} // namespace zuno
