// One line of plain text in a painted row, laid out once and kept: eliding and
// shaping a name costs far more than drawing it, and a row list paints the
// same texts on every frame. Keyed by the text and the font, so a changed name
// or theme scale gets a new layout; a text that fits serves every width it
// fits, and only an elided line is kept per width (a column that changes width
// lays out only the texts it cuts).
#pragma once

#include "app_export.h"

#include <QCache>
#include <QFont>
#include <QString>

class QPainter;
class QRect;
class QTextLayout;

namespace zuno {

class ZUNO_APP_EXPORT TextLineCache {
public:
    explicit TextLineCache(int capacity = 1024);
    ~TextLineCache();
    TextLineCache(const TextLineCache &) = delete;
    TextLineCache &operator=(const TextLineCache &) = delete;

    // Draws `text` on one line in `box` with the painter's pen (line breaks
    // drawn as spaces), cut with "…" at the right when wider than the box.
    // `align` takes the horizontal flags (left, right, centre) and top or
    // bottom; without either the line is centred vertically. Without `elide`
    // the whole text is drawn even when it overhangs (icons, badges).
    void draw(QPainter &p, const QRect &box, int align, const QString &text, const QFont &font,
              bool elide = true);
    // The text as drawn in a box `width` wide: whole, or elided.
    QString shownText(const QString &text, const QFont &font, int width);
    // The text's natural width in `font`, cached like the lines.
    int width(const QString &text, const QFont &font);
    int size() const { return int(lines_.size()); }
    void clear();

    struct Key {
        QString text;
        QFont font;
        int width = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };

    // A kept line and where it sits (see the .cpp).
    struct Line;

private:
    Line *line(const QString &text, const QFont &font, int width);

    QCache<Key, Line> lines_;
};

size_t qHash(const TextLineCache::Key &key, size_t seed = 0);

} // namespace zuno
