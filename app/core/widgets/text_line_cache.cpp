#include "core/widgets/text_line_cache.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QTextLayout>

#include <climits>
#include <cmath>
#include <memory>

namespace zuno {

namespace {

std::unique_ptr<QTextLayout> laidOut(const QString &text, const QFont &font)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout->endLayout();
    return layout;
}

} // namespace

size_t qHash(const TextLineCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.font, key.width);
}

TextLineCache::TextLineCache(int capacity) : lines_(std::max(1, capacity)) {}

TextLineCache::~TextLineCache() = default;

void TextLineCache::clear()
{
    lines_.clear();
}

QTextLayout *TextLineCache::line(const QString &text, const QFont &font, int width)
{
    Key key{text, font, width};
    if (QTextLayout *hit = lines_.object(key))
        return hit;
    // Most texts fit: one layout of the whole text, and an elided one only
    // when it is too wide.
    std::unique_ptr<QTextLayout> layout = laidOut(text, font);
    if (width != INT_MAX && layout->lineCount() > 0 && layout->lineAt(0).naturalTextWidth() > width)
        layout = laidOut(QFontMetrics(font).elidedText(text, Qt::ElideRight, width), font);
    QTextLayout *raw = layout.release();
    lines_.insert(key, raw);
    return raw;
}

void TextLineCache::draw(QPainter &p, const QRect &box, int align, const QString &text, const QFont &font)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    QTextLayout *layout = line(text, font, box.width());
    if (!layout || layout->lineCount() == 0)
        return;
    const QTextLine l = layout->lineAt(0);
    const qreal w = l.naturalTextWidth();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.left() + box.width() - w;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    const qreal y = box.top() + (box.height() - l.height()) / 2;
    layout->draw(&p, QPointF(x, y) - QPointF(l.x(), l.y()));
}

QString TextLineCache::shownText(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || width <= 0)
        return {};
    const QTextLayout *layout = line(text, font, width);
    return layout ? layout->text() : QString();
}

int TextLineCache::width(const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return 0;
    QTextLayout *layout = line(text, font, INT_MAX);
    return layout && layout->lineCount() > 0 ? int(std::ceil(layout->lineAt(0).naturalTextWidth())) : 0;
}

} // namespace zuno
