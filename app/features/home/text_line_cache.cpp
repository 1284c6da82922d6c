/*
 * Lays out single lines of text once and reuses them for drawing and measuring. Both draw and
 * width go through entry, which returns the kept layout or builds one. A width of -1 stands for
 * unlimited, so measuring a text and drawing it without eliding share one entry.
 */
#include "features/home/text_line_cache.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace zuno {

namespace {

// Enough for every row of a large space and the bars; past it the cache starts afresh.
constexpr qsizetype kMaxEntries = 4096;

QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

// The reference points into the hash and holds only until the next call that misses, which may
// clear or rehash it.
const TextLineCache::Entry &TextLineCache::entry(const QString &text, const QFont &font, int width)
{
    Key key{text, font.key(), width};
    auto it = entries_.constFind(key);
    if (it != entries_.cend())
        return *it;
    if (entries_.size() >= kMaxEntries)
        entries_.clear();
    const QFontMetrics fm(font);
    const QString line = oneLine(text);
    Entry e;
    e.naturalWidth = fm.horizontalAdvance(line);
    // A natural width of 120 is elided for a width of 80 but kept whole for 120.
    const QString shown = width >= 0 && e.naturalWidth > width ? fm.elidedText(line, Qt::ElideRight, width) : line;
    e.line.setTextFormat(Qt::PlainText);
    e.line.setText(shown);
    e.line.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out now for this font and no transform; QStaticText would redo the work if drawn with
    // others, which is why draw sets the same font.
    e.line.prepare(QTransform(), font);
    e.size = e.line.size();
    return *entries_.insert(std::move(key), std::move(e));
}

void TextLineCache::draw(QPainter &p, const QRect &rect, Qt::Alignment align, const QString &text, const QFont &font,
                         bool elide)
{
    if (text.isEmpty() || (elide && rect.width() <= 0))
        return;
    const Entry &e = entry(text, font, elide ? rect.width() : -1);
    qreal x = rect.left();
    // A text wider than the rect, possible without eliding, gets a negative offset and overhangs
    // both sides evenly.
    if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - e.size.width()) / 2;
    else if (align & Qt::AlignRight)
        x = rect.left() + rect.width() - e.size.width();
    qreal y = rect.top() + (rect.height() - e.size.height()) / 2;
    if (align & Qt::AlignTop)
        y = rect.top();
    else if (align & Qt::AlignBottom)
        y = rect.top() + rect.height() - e.size.height();
    p.setFont(font);
    p.drawStaticText(QPointF(x, y), e.line);
}

int TextLineCache::width(const QString &text, const QFont &font)
{
    return entry(text, font, -1).naturalWidth;
}

} // namespace zuno
