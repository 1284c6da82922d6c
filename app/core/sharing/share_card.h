// The share card: a 1080 x 1560 PNG with the product's logo and name, the
// record's title and body and, for most targets, a QR code of the link. Drawn
// in logical units on a 360 x 520 card at scale 3.
#pragma once

#include "core/sharing/zuno_share_data.h"

#include <QByteArray>
#include <QImage>

#include <QCoroTask>

namespace zuno {

namespace share_card {
inline constexpr int kWidth = 360;
inline constexpr int kHeight = 520;
inline constexpr int kScale = 3;
inline constexpr const char *kLogo = ":/assets/images/zuno_logo.jpg";
} // namespace share_card

// The caption under the QR code for a kind.
QString shareCardCaption(ZunoShareKind kind);

// The card as a picture. Throws when the logo or the QR code cannot be made.
QImage paintZunoShareCard(const ZunoShareData &data, bool withQr);
// The picture as PNG; throws ShareStateError "分享图生成失败" when the encoder yields nothing.
QByteArray encodeZunoShareCard(const QImage &card);
// Both: the card's PNG bytes.
QCoro::Task<QByteArray> renderZunoShareCard(ZunoShareData data, bool withQr);

// Draws `text` from (left, top), at most `maxLines` lines of `width`, each line
// 1.5 times the size high; a longer text ends its last line with "…". Returns
// the lines drawn (the last one as cut).
QStringList drawShareCardText(QPainter &painter, const QString &text, const QPointF &topLeft, double width,
                              int pixelSize, int maxLines, int weight, const QColor &color);

} // namespace zuno
