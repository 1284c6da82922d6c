// A plain-text label that keeps what it drew. QLabel lays its text out and
// shapes it again on every paint, which for a page of settings tiles (and the
// colour emoji among their icons, whose glyphs are loaded anew each time) is
// most of a frame. This one draws once into a pixmap and blits it until the
// text, font, palette, size or state changes.
#pragma once

#include "app_export.h"

#include <QFont>
#include <QLabel>
#include <QPixmap>

namespace zuno {

class ZUNO_APP_EXPORT CachedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CachedLabel(const QString &text = {}, QWidget *parent = nullptr);

    // How many times the text was really drawn (for tests of the cache).
    int draws() const { return draws_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Key {
        QString text;
        QFont font;
        qint64 palette = 0;
        QSize size;
        qreal dpr = 0;
        bool enabled = false;
        bool active = false;
        int alignment = 0;
        QMargins margins;
        int indent = 0;
        int margin = 0;
        bool wordWrap = false;
        QString styleSheet;
        bool operator==(const Key &) const = default;
    };
    Key currentKey() const;
    QRect textRect(int align) const;

    QPixmap drawn_;
    Key key_;
    int draws_ = 0;
};

// A CachedLabel showing `text` as typed, never as markup.
ZUNO_APP_EXPORT QLabel *cachedLabel(const QString &text = {}, QWidget *parent = nullptr);

} // namespace zuno
