#include "core/widgets/elided_text.h"

#include "core/widgets/emoji_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace zuno {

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
    updateGeometry();
    update();
}

QStringList ElidedText::linesFor(int width) const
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
        line.setLineWidth(width);
        if (lines.size() == maxLines_ - 1) {
            // The last line allowed takes whatever is left, cut to fit.
            const QString rest = text_.mid(line.textStart());
            const qsizetype br = rest.indexOf(QLatin1Char('\n'));
            // More lines follow: this one ends in an ellipsis whatever its width.
            lines << (br >= 0 ? cutWithEllipsis(rest.left(br), font(), width) : elidedLastLine(rest, font(), width));
            break;
        }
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
    const int w = std::min(plainTextAdvance(text_, font()) + 2, 400);
    return QSize(w, heightForWidth(w));
}

QSize ElidedText::minimumSizeHint() const
{
    return QSize(0, QFontMetrics(font()).height());
}

int ElidedText::heightForWidth(int width) const
{
    const QFontMetrics fm(font());
    const int n = std::max<qsizetype>(1, linesFor(width).size());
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
        updateGeometry();
        update();
    }
}

} // namespace zuno
