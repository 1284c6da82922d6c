// Single lines of text laid out once and kept between paints. The painted
// lists and bars of the home draw the same names, counts and glyphs frame after
// frame; shaping and eliding them on every paint was most of a frame. Entries
// are keyed by text, font and width, so a new width or font lays out afresh.
#pragma once

#include "app_export.h"

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QRect;

namespace zuno {

class ZUNO_APP_EXPORT TextLineCache {
public:
    // Draws `text` on one line in `rect` with the painter's pen: line breaks
    // flattened, elided at the right when wider than the rect, placed by
    // `align` (left, centre or right; top, centre or bottom). Without `elide`
    // the whole text is drawn even when it overhangs (icons, badges).
    void draw(QPainter &p, const QRect &rect, Qt::Alignment align, const QString &text, const QFont &font,
              bool elide = true);
    // The natural width of `text` on one line.
    int width(const QString &text, const QFont &font);
    qsizetype size() const { return entries_.size(); }

private:
    struct Key {
        QString text;
        QString font;
        int width = -1;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.width); }
    };
    struct Entry {
        QStaticText line;
        QSizeF size;
        int naturalWidth = 0;
    };
    const Entry &entry(const QString &text, const QFont &font, int width);

    QHash<Key, Entry> entries_;
};

} // namespace zuno
