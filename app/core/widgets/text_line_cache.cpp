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

// A name with a line break in it still takes one line of its row.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

std::unique_ptr<QTextLayout> laidOut(const QString &text, const QFont &font)
{
    auto layout = std::make_unique<QTextLayout>(oneLine(text), font);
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
    // Most texts fit: the whole text's layout, shared by every width, and an
    // elided one only where it is too wide.
    const Key wholeKey{text, font, INT_MAX};
    QTextLayout *whole = lines_.object(wholeKey);
    if (!whole) {
        whole = laidOut(text, font).release();
        lines_.insert(wholeKey, whole);
    }
    if (width == INT_MAX || whole->lineCount() == 0 || whole->lineAt(0).naturalTextWidth() <= width)
        return whole;
    const Key key{text, font, width};
    if (QTextLayout *hit = lines_.object(key))
        return hit;
    QTextLayout *elided = laidOut(QFontMetrics(font).elidedText(oneLine(text), Qt::ElideRight, width), font).release();
    lines_.insert(key, elided);
    return elided;
}

void TextLineCache::draw(QPainter &p, const QRect &box, int align, const QString &text, const QFont &font,
                         bool elide)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    QTextLayout *layout = line(text, font, elide ? box.width() : INT_MAX);
    if (!layout || layout->lineCount() == 0)
        return;
    const QTextLine l = layout->lineAt(0);
    const qreal w = l.naturalTextWidth();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.left() + box.width() - w;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    qreal y = box.top() + (box.height() - l.height()) / 2;
    if (align & Qt::AlignTop)
        y = box.top();
    else if (align & Qt::AlignBottom)
        y = box.top() + box.height() - l.height();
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
