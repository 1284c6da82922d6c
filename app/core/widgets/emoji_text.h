// Colour emoji in text from outside. The Chinese face comes first in the
// client's fonts and has black-and-white glyphs for some emoji (U+2600 "☀",
// for one); Qt picks the first face that has a character and ignores U+FE0F,
// so "☀️" would draw grey. The runs found here are given the colour faces
// explicitly: a character followed by U+FE0F, one whose default presentation
// is emoji, and what joins them (ZWJ sequences, skin tones, keycaps, flags).
// A character whose default is text ("☀", digits, "©", "→") stays text.
//
// Runs are found once per laid-out text: a layout kept by its owner takes
// `emojiFormats` once; the drawing calls below lay out (like
// QPainter::drawText) only texts that have a run and hand the rest to Qt.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>

class QFont;
class QPaintDevice;
class QPainter;
class QPointF;
class QRectF;

namespace zuno {

// UTF-16 positions of a maximal stretch of emoji in a text.
struct EmojiRun {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const EmojiRun &, const EmojiRun &) = default;
};

ZUNO_APP_EXPORT QList<EmojiRun> emojiRuns(QStringView text);
ZUNO_APP_EXPORT bool hasEmojiRuns(QStringView text);

// Colour faces first, the text faces after for what they lack.
ZUNO_APP_EXPORT QStringList emojiRunFamilies();
// The colour faces of those that are installed here, in the same order. A run
// drawn in one face alone (no font merging) names these: Qt looks only for the
// first family of such a run, and when that one is missing takes a face that
// suits the script around the run (beside Chinese, the Chinese face), and
// keeps it for the same format wherever it is drawn after.
ZUNO_APP_EXPORT QStringList installedEmojiFamilies();

// `text` as handed to a layout: a keycap's selector moved after its mark
// ("1", U+FE0F, U+20E3 becomes "1", U+20E3, U+FE0F), which is the order Qt
// shapes into the keycap. The same length, so the formats of `text` and
// positions in it hold for the result.
ZUNO_APP_EXPORT QString emojiLayoutText(QString text);

// The runs as formats for a QTextLayout (only the families are set, so other
// formats of the same range keep their weight, size and colour: append these
// after them).
ZUNO_APP_EXPORT QList<QTextLayout::FormatRange> emojiFormats(QStringView text);

// The advance of `text` on one line as drawn with its runs in the colour faces
// (on `device`, or the screen).
ZUNO_APP_EXPORT qreal plainTextWidth(const QString &text, const QFont &font, const QPaintDevice *device = nullptr);
// In whole pixels: QFontMetrics::horizontalAdvance for text without runs.
ZUNO_APP_EXPORT int plainTextAdvance(const QString &text, const QFont &font);

// `text` cut at the right with "…" to fit `width` as drawn. Same as
// QFontMetricsF::elidedText for text without runs; with runs (whose colour
// glyphs may be wider than the metrics of the first face say) cut further
// where needed.
ZUNO_APP_EXPORT QString elidedPlainText(const QString &text, const QFont &font, qreal width);

// The start of `text` that fits `width` with "…" after it, cut between whole
// characters (an emoji sequence is one), and the "…": for a line that ends
// in one whatever its width (more lines follow it). Lays out about as much of
// `text` as fits, however long the rest.
ZUNO_APP_EXPORT QString cutWithEllipsis(const QString &text, const QFont &font, qreal width,
                                        const QPaintDevice *device = nullptr);
// The last line a text shows in a fixed number of lines: `rest` (the text from
// where that line starts, on one line) whole when it fits `width`, else cut
// as `cutWithEllipsis` does; at the same cost.
ZUNO_APP_EXPORT QString elidedLastLine(const QString &rest, const QFont &font, qreal width,
                                       const QPaintDevice *device = nullptr);

// How much of a text to lay out first for `lines` lines `width` wide: enough
// for lines of narrow Latin letters and some slack after them. Layouts of a
// long text go over such a piece, grown until what shows ends inside it.
ZUNO_APP_EXPORT qsizetype firstPieceSize(const QFont &font, int lines, qreal width,
                                         const QPaintDevice *device = nullptr);

// A line cut as `cutWithEllipsis` (`alwaysDots`) or `elidedLastLine` cut it,
// kept as laid out for drawing, so what shows is not laid out again.
struct CutLine {
    QString text{}; // what shows, the "…" included
    // Its first line holds what shows, from its start for `shown` code units;
    // none when nothing but the "…" shows.
    std::shared_ptr<const QTextLayout> layout{};
    int shown = 0;
    bool dots = false; // a "…" follows, at `dotsX` from the line's start
    qreal dotsX = 0;
    // The "…" shaped after the character before it, as it is in `text` (a
    // "…" alone takes the Chinese face's centred dots): its first line holds
    // the "…" from `dotsFrom`.
    std::shared_ptr<const QTextLayout> dotsLayout{};
    int dotsFrom = 0;
};
ZUNO_APP_EXPORT CutLine cutLine(const QString &text, const QFont &font, qreal width, bool alwaysDots,
                                const QPaintDevice *device = nullptr);

// QPainter::drawText(box, flags, text) and drawText(baseline, text) in the
// painter's font, pen and direction, the runs drawn in colour. Flags as for
// drawText: alignment, Qt::TextSingleLine, Qt::TextWordWrap,
// Qt::TextWrapAnywhere, Qt::TextDontClip.
ZUNO_APP_EXPORT void drawPlainText(QPainter &p, const QRectF &box, int flags, const QString &text);
ZUNO_APP_EXPORT void drawPlainText(QPainter &p, const QPointF &baseline, const QString &text);

} // namespace zuno
