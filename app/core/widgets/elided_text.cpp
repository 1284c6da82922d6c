#include "core/widgets/elided_text.h"

#include "core/widgets/emoji_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

namespace zuno {

namespace {

// How wide `text` is on one line at least, counted until it passes `enough`:
// its Han, kana and Hangul characters each take about an em (the combining
// voiced marks U+3099 and U+309A take none). Such a bound answers for a long
// text what a layout would (emoji among the characters make every layout of
// them slow).
qreal fullWidthAtLeast(QStringView text, const QFont &font, qreal enough)
{
    const qreal em = 0.9 * QFontMetricsF(font).horizontalAdvance(QChar(0x4E00));
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3040 && u <= 0x30FF && u != 0x3099 && u != 0x309A) ||
            (u >= 0xAC00 && u <= 0xD7A3)) {
            width += em;
            if (width > enough)
                break;
        }
    }
    return width;
}

// A piece of text this many code units past where a line starts leaves that
// line's break and widths as the whole text would.
constexpr qsizetype kPieceSlack = 32;

// Where a piece of a text laid out for its first lines may stop: close to
// `size`, never inside a surrogate pair.
qsizetype pieceEnd(const QString &text, qsizetype size)
{
    qsizetype n = std::min(size, text.size());
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

} // namespace

ElidedText::ElidedText(int maxLines, QWidget *parent) : QWidget(parent), maxLines_(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    color_ = palette().color(QPalette::WindowText);
}

void ElidedText::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    forget();
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void ElidedText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ElidedText::setWrapMode(QTextOption::WrapMode mode)
{
    wrapMode_ = mode;
    forget();
    updateGeometry();
    update();
}

void ElidedText::forget()
{
    laidOut_.clear();
    counted_.clear();
    hintWidth_ = -1;
    paintedWidth_ = -1;
    painted_.clear();
}

// A layout asks the height for the same few widths again and again, and a paint
// the lines for one of them: each is laid out once per text and font, and a
// height needs no cut.
QStringList ElidedText::linesFor(int width) const
{
    if (const auto it = laidOut_.constFind(width); it != laidOut_.constEnd())
        return *it;
    const QStringList lines = layOutLines(width, true);
    remember(width, lines);
    return lines;
}

void ElidedText::remember(int width, const QStringList &lines) const
{
    if (laidOut_.size() >= 8)
        laidOut_.clear();
    laidOut_.insert(width, lines);
}

int ElidedText::lineCountFor(int width) const
{
    if (const auto it = laidOut_.constFind(width); it != laidOut_.constEnd())
        return int(it->size());
    if (const auto it = counted_.constFind(width); it != counted_.constEnd())
        return *it;
    if (counted_.size() >= 8)
        counted_.clear();
    // Wider than all lines but the last: it takes them all (when it wraps).
    // Only where a line is two of those characters wide: a line narrower than
    // one still holds one, and then a text of few characters takes fewer lines.
    const qreal before = qreal(maxLines_ - 1) * width;
    const bool wraps = wrapMode_ != QTextOption::NoWrap && wrapMode_ != QTextOption::ManualWrap;
    const bool charactersFit = width >= 2 * QFontMetricsF(font()).horizontalAdvance(QChar(0x4E00));
    int n = 0;
    if (width <= 0)
        n = 0;
    else if (maxLines_ == 1)
        n = 1;
    else if (wraps && charactersFit && fullWidthAtLeast(text_, font(), before) > before)
        n = maxLines_;
    else
        n = int(layOutLines(width, false).size());
    counted_.insert(width, n);
    return n;
}

QStringList ElidedText::layOutLines(int width, bool cutLast, QList<PaintedLine> *painted) const
{
    if (width <= 0)
        return {};
    if (maxLines_ == 1) {
        // One line: line breaks count as blanks.
        QString flat = text_;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = elidedPlainText(flat, font(), width);
        if (painted)
            *painted = {PaintedLine{.text = shown}};
        return {shown};
    }
    QTextOption option;
    option.setWrapMode(wrapMode_);
    // The lines before the last are laid out over a piece of the text that
    // grows until the line after them starts well inside it: a long text costs
    // about what shows (a whole paragraph is shaped at once otherwise).
    const qsizetype whole = maxLines_ - 1;
    for (qsizetype size = firstPieceSize(font(), maxLines_, width);; size *= 2) {
        const qsizetype n = pieceEnd(text_, size);
        // Same length as the text, so positions in the layout are positions in it.
        QString piece = text_.left(n);
        piece.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
        auto layout = std::make_shared<QTextLayout>(emojiLayoutText(piece), font());
        layout->setFormats(emojiFormats(piece));
        layout->setTextOption(option);
        // Its glyphs are drawn as they are: kept, not shaped again.
        layout->setCacheEnabled(painted != nullptr);
        QStringList lines;
        QList<PaintedLine> shown;
        qsizetype next = -1;
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            if (lines.size() == whole) {
                // Only where it starts counts: a line left open would be laid
                // out to the piece's end.
                line.setLineWidth(0);
                next = line.textStart();
                break;
            }
            line.setLineWidth(width);
            lines << text_.mid(line.textStart(), line.textLength()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            // The break that ends the line draws nothing.
            int length = line.textLength();
            while (length > 0 && (piece.at(line.textStart() + length - 1) == QChar(QChar::LineSeparator) ||
                                  piece.at(line.textStart() + length - 1) == QLatin1Char('\r')))
                --length;
            shown.append({.layout = layout, .line = line.lineNumber(), .from = line.textStart(), .length = length});
        }
        layout->endLayout();
        // Where a piece ends, a break may still move: only lines ended well
        // before it stand.
        if (n < text_.size() && (next < 0 || next > n - kPieceSlack))
            continue;
        if (painted)
            *painted = shown;
        if (next < 0)
            return lines;
        if (!cutLast) {
            lines << QString();
            return lines;
        }
        // The last line allowed takes whatever is left, cut to fit; the cut
        // lays out what shows.
        const QString rest = text_.mid(next);
        const qsizetype br = rest.indexOf(QLatin1Char('\n'));
        // More lines follow: this one ends in an ellipsis whatever its width.
        const CutLine last = cutLine(br >= 0 ? rest.left(br) : rest, font(), width, br >= 0);
        lines << last.text;
        if (painted)
            painted->append(last.layout ? PaintedLine{.layout = last.layout,
                                                      .length = last.shown,
                                                      .dots = last.dots,
                                                      .dotsX = last.dotsX,
                                                      .dotsLayout = last.dotsLayout,
                                                      .dotsFrom = last.dotsFrom}
                                        : PaintedLine{.text = last.text});
        return lines;
    }
}

bool ElidedText::isElided() const
{
    const QStringList lines = shownLines();
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !text_.endsWith(QChar(0x2026));
}

QSize ElidedText::sizeHint() const
{
    if (hintWidth_ < 0)
        hintWidth_ = hintWidth();
    return QSize(hintWidth_, heightForWidth(hintWidth_));
}

int ElidedText::hintWidth() const
{
    // The text's width on one line, up to 400: only a text that fits there is
    // measured, however long the text.
    constexpr int kMost = 400;
    if (fullWidthAtLeast(text_, font(), kMost) > kMost)
        return kMost;
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    for (qsizetype size = firstPieceSize(font(), 1, kMost);; size *= 2) {
        const qsizetype n = pieceEnd(flat, size);
        const QString piece = flat.left(n);
        QTextLayout layout(emojiLayoutText(piece), font());
        layout.setFormats(emojiFormats(piece));
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(kMost);
        layout.endLayout();
        const bool fits = !line.isValid() || line.textLength() >= n;
        if (!fits)
            return kMost;
        if (n == flat.size())
            return std::min(plainTextAdvance(text_, font()) + 2, kMost);
    }
}

QSize ElidedText::minimumSizeHint() const
{
    return QSize(0, QFontMetrics(font()).height());
}

int ElidedText::heightForWidth(int width) const
{
    const QFontMetrics fm(font());
    const int n = std::max(1, lineCountFor(width));
    return int(n * fm.lineSpacing());
}

void ElidedText::paintEvent(QPaintEvent *)
{
    if (paintedWidth_ != width()) {
        QList<PaintedLine> lines;
        remember(width(), layOutLines(width(), true, &lines));
        painted_ = lines;
        paintedWidth_ = width();
    }
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int total = int(painted_.size()) * fm.lineSpacing();
    int y = 0;
    if (alignment_ & Qt::AlignVCenter)
        y = std::max(0, (height() - total) / 2);
    for (const PaintedLine &line : std::as_const(painted_)) {
        paintLine(p, QRect(0, y, width(), fm.lineSpacing()), line);
        y += fm.lineSpacing();
    }
}

// As drawPlainText draws one line centred in `box`: at least the text face's
// height, the text's own alignment, clipped to the box.
void ElidedText::paintLine(QPainter &p, const QRect &box, const PaintedLine &line) const
{
    const int flags = int((alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine;
    if (!line.layout) {
        drawPlainText(p, box, flags, line.text);
        return;
    }
    const QTextLine laid = line.layout->lineAt(line.line);
    const QList<QGlyphRun> runs = line.length > 0 ? laid.glyphRuns(line.from, line.length) : QList<QGlyphRun>();
    const QFontMetricsF metrics(font(), this);
    qreal ascent = metrics.ascent();
    qreal descent = metrics.descent();
    for (const QGlyphRun &run : runs) {
        ascent = std::max(ascent, run.rawFont().ascent());
        descent = std::max(descent, run.rawFont().descent());
    }
    QList<QGlyphRun> dotsRuns;
    qreal dotsStart = 0;
    qreal advance = laid.cursorToX(line.from + line.length) - laid.cursorToX(line.from);
    if (line.dots && line.dotsLayout) {
        const QTextLine dots = line.dotsLayout->lineAt(0);
        dotsRuns = dots.glyphRuns(line.dotsFrom, 1);
        dotsStart = dots.cursorToX(line.dotsFrom);
        advance = line.dotsX + dots.cursorToX(line.dotsFrom + 1) - dotsStart;
        for (const QGlyphRun &run : dotsRuns) {
            ascent = std::max(ascent, run.rawFont().ascent());
            descent = std::max(descent, run.rawFont().descent());
        }
    }
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment_);
    qreal x = box.x();
    if (align & Qt::AlignRight)
        x += box.width() - advance;
    else if (align & Qt::AlignHCenter)
        x += (box.width() - advance) / 2;
    const qreal baseline = box.y() + (box.height() - (ascent + descent)) / 2 + ascent;
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    // The runs sit on the line's own baseline in the layout.
    const QPointF origin(x - laid.cursorToX(line.from), baseline - (laid.y() + laid.ascent()));
    for (const QGlyphRun &run : runs)
        p.drawGlyphRun(origin, run);
    if (line.dots && line.dotsLayout) {
        const QTextLine dots = line.dotsLayout->lineAt(0);
        const QPointF at(x + line.dotsX - dotsStart, baseline - (dots.y() + dots.ascent()));
        for (const QGlyphRun &run : dotsRuns)
            p.drawGlyphRun(at, run);
    }
    p.restore();
}

void ElidedText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forget();
        updateGeometry();
        update();
    }
}

} // namespace zuno
