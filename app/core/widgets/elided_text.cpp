#include "core/widgets/elided_text.h"

#include "core/widgets/emoji_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace zuno {

namespace {

// How wide `text` is on one line at least, counted until it passes `enough`:
// its Han, kana and Hangul characters each take about an em. Such a bound
// answers for a long text what a layout would (emoji among the characters
// make every layout of them slow).
qreal fullWidthAtLeast(QStringView text, const QFont &font, qreal enough)
{
    const qreal em = 0.9 * QFontMetricsF(font).horizontalAdvance(QChar(0x4E00));
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3040 && u <= 0x30FF) || (u >= 0xAC00 && u <= 0xD7A3)) {
            width += em;
            if (width > enough)
                break;
        }
    }
    return width;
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
}

// A layout asks the height for the same few widths again and again, and a paint
// the lines for one of them: each is laid out once per text and font, and a
// height needs no cut.
QStringList ElidedText::linesFor(int width) const
{
    if (const auto it = laidOut_.constFind(width); it != laidOut_.constEnd())
        return *it;
    if (laidOut_.size() >= 8)
        laidOut_.clear();
    const QStringList lines = layOutLines(width, true);
    laidOut_.insert(width, lines);
    return lines;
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
    const qreal before = qreal(maxLines_ - 1) * width;
    const bool wraps = wrapMode_ != QTextOption::NoWrap && wrapMode_ != QTextOption::ManualWrap;
    int n = 0;
    if (width <= 0)
        n = 0;
    else if (maxLines_ == 1)
        n = 1;
    else if (wraps && fullWidthAtLeast(text_, font(), before) > before)
        n = maxLines_;
    else
        n = int(layOutLines(width, false).size());
    counted_.insert(width, n);
    return n;
}

QStringList ElidedText::layOutLines(int width, bool cutLast) const
{
    if (width <= 0)
        return {};
    if (maxLines_ == 1) {
        // One line: line breaks count as blanks.
        QString flat = text_;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {elidedPlainText(flat, font(), width)};
    }
    // Same length as the text, so positions in the layout are positions in it.
    QString forLayout = text_;
    forLayout.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(emojiLayoutText(forLayout), font());
    layout.setFormats(emojiFormats(forLayout));
    QTextOption option;
    option.setWrapMode(wrapMode_);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (lines.size() == maxLines_ - 1) {
            // The last line allowed takes whatever is left, cut to fit. Here
            // only where it starts counts (a line left open would be laid out
            // to the text's end); the cut lays out what shows.
            line.setLineWidth(0);
            if (!cutLast) {
                lines << QString();
                break;
            }
            const QString rest = text_.mid(line.textStart());
            const qsizetype br = rest.indexOf(QLatin1Char('\n'));
            // More lines follow: this one ends in an ellipsis whatever its width.
            lines << (br >= 0 ? cutWithEllipsis(rest.left(br), font(), width) : elidedLastLine(rest, font(), width));
            break;
        }
        line.setLineWidth(width);
        lines << text_.mid(line.textStart(), line.textLength()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    layout.endLayout();
    return lines;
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
    QTextLayout layout(emojiLayoutText(flat), font());
    layout.setFormats(emojiFormats(flat));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(kMost);
    layout.endLayout();
    const bool fits = !line.isValid() || line.textLength() >= flat.size();
    return fits ? std::min(plainTextAdvance(text_, font()) + 2, kMost) : kMost;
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
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    const QFontMetrics fm(font());
    const QStringList lines = shownLines();
    const int total = int(lines.size()) * fm.lineSpacing();
    int y = 0;
    if (alignment_ & Qt::AlignVCenter)
        y = std::max(0, (height() - total) / 2);
    for (const QString &line : lines) {
        const QRect r(0, y, width(), fm.lineSpacing());
        drawPlainText(p, r, int((alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += fm.lineSpacing();
    }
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
