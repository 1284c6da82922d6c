#include "features/home/cached_label.h"

#include <QPainter>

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
    // Selectable text changes its look with the selection: no cache for it.
    constexpr auto kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (rendering_ || (textInteractionFlags() & kSelectable)) {
        QLabel::paintEvent(event);
        return;
    }
    Key key = currentKey();
    if (drawn_.isNull() || !(key == key_)) {
        drawn_ = QPixmap(size() * key.dpr);
        drawn_.setDevicePixelRatio(key.dpr);
        drawn_.fill(Qt::transparent);
        // render() sends this label a paint event aimed at the pixmap, which
        // the flag hands to QLabel's own painting.
        rendering_ = true;
        render(&drawn_, QPoint(), QRegion(), RenderFlags());
        rendering_ = false;
        key_ = std::move(key);
        ++draws_;
    }
    QPainter(this).drawPixmap(0, 0, drawn_);
}

QLabel *cachedLabel(const QString &text, QWidget *parent)
{
    return new CachedLabel(text, parent);
}

} // namespace zuno

#include "moc_cached_label.cpp"
