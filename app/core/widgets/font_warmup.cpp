/*
 * Measures and draws sample text and icons into throwaway images, so that faces, metrics and
 * glyphs are already cached when a window first needs them. warmFontsWhenIdle defers warmFonts to
 * the event loop, while warmIcons goes through paintIcon and so also triggers the one-time loading
 * of the icon font.
 */
#include "core/widgets/font_warmup.h"

#include "core/widgets/icon_font.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTimer>

namespace zuno {

void warmFonts(const QList<QFont> &fonts, const QString &extra)
{
    // Latin and digits for names and counts, common Chinese for the captions.
    static const QString kAscii = [] {
        QString s;
        for (char16_t c = 0x21; c < 0x7f; ++c)
            s += QChar(c);
        return s;
    }();
    static const QString kMixed = QStringLiteral("成员在线离线未分组频道消息 · 99+");
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    QSet<QString> seen;
    QPainter p(&scratch);
    for (const QFont &font : fonts) {
        const QString key = font.key();
        // A font listed twice would only repeat the same work.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QFontMetrics fm(font);
        fm.horizontalAdvance(kMixed);
        fm.horizontalAdvance(kAscii);
        fm.leading();
        if (!extra.isEmpty())
            fm.horizontalAdvance(extra);
        // The glyphs are rendered into the font's cache, which the window's
        // raster painter shares.
        p.setFont(font);
        p.drawText(QPointF(0, 6), kAscii);
        p.drawText(QPointF(0, 6), kMixed);
        if (!extra.isEmpty())
            p.drawText(QPointF(0, 6), extra);
    }
}

void warmIcons(const QList<Icon> &icons, const QList<int> &sizes)
{
    if (icons.isEmpty() || sizes.isEmpty())
        return;
    int largest = 0;
    for (int size : sizes)
        largest = std::max(largest, size);
    // Room for the largest icon at double scale: sizes 16 and 24 give a 48 x 48 image.
    QImage scratch(2 * largest, 2 * largest, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    // A size of 24 is painted in boxes of 24 and 48 pixels, the pixel sizes iconPixmap uses at
    // ratios 1 and 2.
    for (int size : sizes)
        for (const qreal scale : {1.0, 2.0})
            for (Icon icon : icons)
                paintIcon(p, icon, QRectF(0, 0, size * scale, size * scale), Qt::black);
}

void warmFontsWhenIdle(QObject *context, std::function<QList<QFont>()> fonts)
{
    // The context owns the timer's call: gone, nothing runs.
    QTimer::singleShot(0, context, [fonts = std::move(fonts)] {
        // An empty function is skipped, since calling it would throw.
        if (fonts)
            warmFonts(fonts());
    });
}

} // namespace zuno
