/*
 * Lays out single lines of text and keeps them in a bounded cache, so painting or measuring the
 * same text again skips the layout work. draw(), width() and shownText() all go through line(),
 * which calls laidOut() on a miss. The cache owns the lines, and a later insert or clear() may
 * delete them, so callers use the pointer at once and don't keep it.
 */
#include "core/widgets/text_line_cache.h"

#include "core/widgets/emoji_text.h"

#include <QFontMetricsF>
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
    // Replaces one character by one, so the length stays the same; a CR LF pair becomes two
    // spaces.
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

struct TextLineCache::Line {
    QTextLayout layout;
    // Where the baseline is below the top, and the height: the line's own,
    // or the text face's where a line of emoji alone would be shorter.
    qreal ascent = 0;
    qreal height = 0;
};

namespace {

// The caller takes ownership; line() passes it on to lines_.
TextLineCache::Line *laidOut(const QString &text, const QFont &font)
{
    const QString shown = oneLine(text);
    auto out = std::make_unique<TextLineCache::Line>();
    QTextLayout &layout = out->layout;
    layout.setText(emojiLayoutText(shown));
    layout.setFont(font);
    // Emoji in colour, found once per kept line.
    const QList<QTextLayout::FormatRange> emoji = emojiFormats(shown);
    layout.setFormats(emoji);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    if (line.isValid()) {
        out->ascent = line.ascent();
        out->height = line.height();
        if (!emoji.isEmpty()) {
            const QFontMetricsF metrics(font);
            // With a text face of ascent 12 and descent 4 and a line of 10 and 3, the ascent
            // becomes 12 and the height 16.
            out->ascent = std::max(out->ascent, metrics.ascent());
            out->height = std::max(out->height,
                                   std::ceil(out->ascent + std::max(line.descent(), metrics.descent())));
        }
    }
    return out.release();
}

} // namespace

size_t qHash(const TextLineCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.font, key.width);
}

// With no room for even one entry, an insert would delete the line at once, while line() still
// returns its pointer.
TextLineCache::TextLineCache(int capacity) : lines_(std::max(1, capacity)) {}

TextLineCache::~TextLineCache() = default;

void TextLineCache::clear()
{
    lines_.clear();
}

TextLineCache::Line *TextLineCache::line(const QString &text, const QFont &font, int width)
{
    // Most texts fit: the whole text's layout, shared by every width, and an
    // elided one only where it is too wide.
    const Key wholeKey{text, font, INT_MAX};
    Line *whole = lines_.object(wholeKey);
    if (!whole) {
        whole = laidOut(text, font);
        lines_.insert(wholeKey, whole);
    }
    // A text 80.5 wide is returned whole for width 81 and elided for 80. INT_MAX asks for the
    // whole text and never elides.
    if (width == INT_MAX || whole->layout.lineCount() == 0 || whole->layout.lineAt(0).naturalTextWidth() <= width)
        return whole;
    const Key key{text, font, width};
    if (Line *hit = lines_.object(key))
        return hit;
    Line *elided = laidOut(elidedPlainText(oneLine(text), font, width), font);
    // This insert may evict whole, which is not used after it.
    lines_.insert(key, elided);
    return elided;
}

void TextLineCache::draw(QPainter &p, const QRect &box, int align, const QString &text, const QFont &font,
                         bool elide)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    const Line *shown = line(text, font, elide ? box.width() : INT_MAX);
    if (!shown || shown->layout.lineCount() == 0)
        return;
    const QTextLine l = shown->layout.lineAt(0);
    const qreal w = l.naturalTextWidth();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.left() + box.width() - w;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    qreal y = box.top() + (box.height() - shown->height) / 2;
    if (align & Qt::AlignTop)
        y = box.top();
    else if (align & Qt::AlignBottom)
        y = box.top() + box.height() - shown->height;
    // Puts the baseline shown->ascent below y: with 12 there and a line ascent of 10, the line
    // moves down by 2. The line's own position is subtracted because draw() adds it.
    shown->layout.draw(&p, QPointF(x, y + shown->ascent - l.ascent()) - QPointF(l.x(), l.y()));
}

QString TextLineCache::shownText(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || width <= 0)
        return {};
    const Line *shown = line(text, font, width);
    return shown ? shown->layout.text() : QString();
}

int TextLineCache::width(const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return 0;
    const Line *shown = line(text, font, INT_MAX);
    // Rounded up so that a box of this width holds the text without eliding: 80.2 gives 81.
    return shown && shown->layout.lineCount() > 0 ? int(std::ceil(shown->layout.lineAt(0).naturalTextWidth())) : 0;
}

} // namespace zuno
