/*
 * Paints the share card, encodes it as PNG and supplies the text drawing it needs.
 * renderZunoShareCard chains the two steps: paintZunoShareCard builds the image at three pixels
 * per logical unit, then encodeZunoShareCard turns it into bytes. The card's text goes through
 * drawShareCardText, which lays out lines of a fixed height, cuts what does not fit and reports
 * what it drew. An unreadable logo, a link that fits no QR code or a failed encoding ends in an
 * exception, so no partial card is returned.
 */
#include "core/sharing/share_card.h"

#include "core/sharing/social_share_types.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "core/widgets/qr_code.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

const QColor kText(0xFF202124);
const QColor kGrey(0xFF70757A);
const QColor kStrip(0xFFFFC107);
const QColor kHairline(0xFFE4E6E8);

QFont cardFont(int pixelSize, int weight)
{
    QFont f;
    // Noto CJK before everything else, so Latin and Chinese share one face.
    f.setFamilies(Theme::fontFamilies());
    // Pixels here are logical units; the painter's scale turns 20 into 60 on the card.
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    // Unhinted advances scale cleanly with the card's factor of 3.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The text of a line without the break that ends it.
QString lineText(const QString &text, const QTextLine &line)
{
    QString s = text.mid(line.textStart(), line.textLength());
    // Wrapped lines also carry the space they broke at, which would count towards the width when
    // the ellipsis is fitted.
    while (!s.isEmpty() && (s.back() == QChar::LineSeparator || s.back().isSpace()))
        s.chop(1);
    return s;
}

} // namespace

QString shareCardCaption(ZunoShareKind kind)
{
    switch (kind) {
    case ZunoShareKind::message: return QStringLiteral("原消息链接（需有频道访问权限）");
    case ZunoShareKind::invitation: return QStringLiteral("扫码加入空间");
    case ZunoShareKind::application: return QStringLiteral("扫码访问 ZUNO云栖");
    }
    return {};
}

QStringList drawShareCardText(QPainter &painter, const QString &source, const QPointF &topLeft, double width,
                              int pixelSize, int maxLines, int weight, const QColor &color)
{
    QStringList drawn;
    if (source.isEmpty() || maxLines <= 0)
        return drawn;
    QString text = source;
    // QTextLayout breaks at a line separator but not at a newline. One character replaces one, so
    // offsets stay equal.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = cardFont(pixelSize, weight);
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = 1.5 * pixelSize;
    // The extra height of a line is split above and below its glyphs.
    const double lead = (lineHeight - (metrics.ascent() + metrics.descent())) / 2;

    // Line offsets from this layout are later used to slice `text`, so emojiLayoutText has to keep
    // the character positions.
    QTextLayout layout(emojiLayoutText(text), font, painter.device());
    layout.setFormats(emojiFormats(text));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line past the limit is created only to learn that text remains; it is not kept.
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
        // A line of emoji alone keeps the text face's baseline.
        const qreal lower = std::max(0.0, metrics.ascent() - line.ascent());
        line.setPosition(QPointF(0, lines.size() * lineHeight + lead + lower));
        lines << line;
    }
    layout.endLayout();

    painter.save();
    painter.setPen(color);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        if (cut && i == lines.size() - 1) {
            const QString last = cutWithEllipsis(lineText(text, line), font, width, painter.device());
            drawPlainText(painter, QPointF(topLeft.x(), topLeft.y() + line.y() + metrics.ascent()), last);
            drawn << last;
        } else {
            line.draw(&painter, topLeft);
            drawn << lineText(text, line);
        }
    }
    painter.restore();
    return drawn;
}

QImage paintZunoShareCard(const ZunoShareData &data, bool withQr)
{
    using namespace share_card;
    QImageReader reader(QString::fromLatin1(kLogo));
    const QImage logo = reader.read();
    if (logo.isNull())
        throw std::runtime_error("share card logo cannot be read: " + reader.errorString().toStdString());

    QImage card(kWidth * kScale, kHeight * kScale, QImage::Format_RGB32);
    card.fill(Qt::white);
    QPainter p(&card);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // From here on coordinates are logical units: the strip 6 high covers 18 pixels.
    p.scale(kScale, kScale);
    p.fillRect(QRectF(0, 0, kWidth, 6), kStrip);
    p.drawImage(QRectF(24, 28, 48, 48), logo);

    drawShareCardText(p, QStringLiteral("ZUNO云栖"), {84, 33}, 252, 20, 1, 700, kText);
    drawShareCardText(p, QStringLiteral("聊天 · 社区 · 语音"), {84, 62}, 252, 11, 1, 400, kGrey);
    // Two title lines of 33 end at 171, above the body at 180; eight body lines of 22.5 end at
    // 360, above the rule at 376.
    drawShareCardText(p, data.title(), {24, 105}, 312, 22, 2, 700, kText);
    drawShareCardText(p, data.body(), {24, 180}, 312, 15, 8, 400, kText);
    if (withQr) {
        // Width 0 makes a cosmetic pen, one device pixel wide despite the scale.
        p.setPen(QPen(kHairline, 0));
        p.drawLine(QPointF(24, 376), QPointF(336, 376));
        if (!paintQrCode(p, QRectF(24, 396, 92, 92), data.linkText(), QrErrorCorrection::L, kText))
            throw std::runtime_error("the link cannot be put in a QR code");
        drawShareCardText(p, shareCardCaption(data.kind()), {132, 412}, 204, 12, 2, 400, kText);
        drawShareCardText(p, data.link().host(), {132, 456}, 204, 11, 1, 400, kGrey);
    } else {
        drawShareCardText(p, QStringLiteral("ZUNO云栖 · 内容分享"), {24, 470}, 312, 12, 1, 400, kGrey);
    }
    // The painter has to let go of the image before it is returned.
    p.end();
    return card;
}

QByteArray encodeZunoShareCard(const QImage &card)
{
    QByteArray bytes;
    {
        // The inner scope destroys the writer and buffer before the bytes are examined.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (card.isNull() || !writer.write(card))
            bytes.clear();
    }
    if (bytes.isEmpty())
        throw ShareStateError(QStringLiteral("分享图生成失败"));
    return bytes;
}

QCoro::Task<QByteArray> renderZunoShareCard(ZunoShareData data, bool withQr)
{
    // Nothing is awaited, so painting and encoding run in one go on the thread that runs this
    // task.
    co_return encodeZunoShareCard(paintZunoShareCard(data, withQr));
}

} // namespace zuno
