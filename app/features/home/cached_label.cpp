#include "features/home/cached_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace zuno {

CachedLabel::CachedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

CachedLabel::Key CachedLabel::currentKey() const
{
    return Key{text(),        font(),        palette().cacheKey(), size(),   devicePixelRatioF(), isEnabled(),
               isActiveWindow(), int(alignment()), contentsMargins(), indent(), margin(),            wordWrap(),
               styleSheet()};
}

void CachedLabel::paintEvent(QPaintEvent *event)
{
    // Selectable text changes its look with the selection, and a frame, a
    // style sheet or a mnemonic is QLabel's own business: no cache for those.
    constexpr auto kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if ((textInteractionFlags() & kSelectable) || textFormat() != Qt::PlainText || frameShape() != QFrame::NoFrame ||
        !styleSheet().isEmpty() || buddy()) {
        QLabel::paintEvent(event);
        return;
    }
    Key key = currentKey();
    if (drawn_.isNull() || !(key == key_)) {
        drawn_ = QPixmap(size() * key.dpr);
        drawn_.setDevicePixelRatio(key.dpr);
        drawn_.fill(Qt::transparent);
        // Drawn here rather than through render(): rendering a widget from its
        // own paint event is a nested paint, which Qt refuses ("Recursive
        // repaint detected") and which ends this paint event under our feet,
        // so the blit below would draw nothing on screen.
        QPainter p(&drawn_);
        p.setFont(font());
        QStyleOption opt;
        opt.initFrom(this);
        const int align = QStyle::visualAlignment(layoutDirection(), alignment());
        const int flags = align | (wordWrap() ? int(Qt::TextWordWrap) : 0) |
                          (layoutDirection() == Qt::LeftToRight ? int(Qt::TextForceLeftToRight)
                                                                : int(Qt::TextForceRightToLeft));
        // A line the layout may squeeze below its width (an ignored size hint)
        // ends in "…" rather than in half a glyph.
        const QRect box = textRect(align);
        QString shown = text();
        if (sizePolicy().horizontalPolicy() == QSizePolicy::Ignored && !wordWrap() &&
            !shown.contains(QLatin1Char('\n')) && fontMetrics().horizontalAdvance(shown) > box.width())
            shown = fontMetrics().elidedText(shown, Qt::ElideRight, box.width());
        style()->drawItemText(&p, box, flags, opt.palette, isEnabled(), shown, foregroundRole());
        p.end();
        key_ = std::move(key);
        ++draws_;
    }
    QPainter(this).drawPixmap(0, 0, drawn_);
}

// Where QLabel puts plain text: the contents less the margin and the indent.
QRect CachedLabel::textRect(int align) const
{
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int m = indent();
    if (m > 0) {
        if (align & Qt::AlignLeft)
            r.setLeft(r.left() + m);
        if (align & Qt::AlignRight)
            r.setRight(r.right() - m);
        if (align & Qt::AlignTop)
            r.setTop(r.top() + m);
        if (align & Qt::AlignBottom)
            r.setBottom(r.bottom() - m);
    }
    return r;
}

QLabel *cachedLabel(const QString &text, QWidget *parent)
{
    return new CachedLabel(text, parent);
}

} // namespace zuno

#include "moc_cached_label.cpp"
