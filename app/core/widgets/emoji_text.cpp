#include "core/widgets/emoji_text.h"

#include "core/widgets/theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

// Emoji_Presentation=Yes (Unicode's emoji-data, version 15.0), as ranges.
struct Range {
    char32_t first, last;
};
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
    {0x1FAF0, 0x1FAF8}};

constexpr char32_t kEmojiStyle = 0xFE0F;
constexpr char32_t kTextStyle = 0xFE0E;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;
// Below this no code unit can begin or mark an emoji: the first
// Emoji_Presentation code point; U+FE0F and surrogates lie above.
constexpr char16_t kFirstEmojiUnit = 0x231A;

bool isEmojiPresentation(char32_t c)
{
    // Chinese, the other scripts and most symbols lie between the two groups.
    if (c < 0x231A || (c > 0x2B55 && c < 0x1F004) || c > 0x1FAF8)
        return false;
    const auto *end = std::end(kEmojiPresentation);
    const auto *it = std::upper_bound(std::begin(kEmojiPresentation), end, c,
                                      [](char32_t v, const Range &r) { return v < r.first; });
    return it != std::begin(kEmojiPresentation) && c <= (it - 1)->last;
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isTag(char32_t c)
{
    return c >= 0xE0020 && c <= 0xE007F;
}

// The code point at `i` and how many code units it takes (a lone surrogate is
// itself).
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// Where the emoji starting at `i` ends, or `i` when none starts there.
qsizetype emojiEnd(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    qsizetype units = 0;
    const char32_t base = codePointAt(text, i, &units);
    if (base <= 0x20)
        return i; // a blank or a control before a stray selector is no emoji
    qsizetype end = i + units;
    char32_t next = 0;
    qsizetype nextUnits = 0;
    if (end < n)
        next = codePointAt(text, end, &nextUnits);
    if (next == kTextStyle)
        return i;
    if (!(next == kEmojiStyle || isSkinTone(next) || isEmojiPresentation(base)))
        return i;
    if (isRegionalIndicator(base) && isRegionalIndicator(next)) {
        end += nextUnits;
        return end;
    }
    // What continues the emoji: the selector, a keycap, a skin tone, tags (the
    // flags of regions) and, after a joiner, the next emoji of the sequence.
    while (end < n) {
        const char32_t c = codePointAt(text, end, &units);
        if (c == kEmojiStyle || c == kKeycap || isSkinTone(c) || isTag(c)) {
            end += units;
        } else if (c == kJoiner && end + units < n) {
            qsizetype joinedUnits = 0;
            codePointAt(text, end + units, &joinedUnits);
            end += units + joinedUnits;
        } else {
            break;
        }
    }
    return end;
}

bool mayHaveEmoji(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= kFirstEmojiUnit)
            return true;
    return false;
}

// `text` (as given to the layout) on one line that never wraps, its emoji
// runs formatted.
QTextLine layOutOneLine(QTextLayout &layout, const QString &text, Qt::LayoutDirection direction)
{
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignAbsolute | Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setFormats(emojiFormats(text));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

// The last place at or before `pos` that falls between whole characters: a
// grapheme boundary outside every emoji sequence (`runs` are the text's).
qsizetype wholeCharacterStart(const QString &text, const QList<EmojiRun> &runs, QTextBoundaryFinder &graphemes,
                              qsizetype pos)
{
    while (pos > 0) {
        graphemes.setPosition(pos);
        if (!graphemes.isAtBoundary()) {
            pos = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
            continue;
        }
        // Emoji side by side share a run: walk its sequences to the one holding `pos`.
        qsizetype start = pos;
        for (const EmojiRun &r : runs) {
            if (r.start >= pos || r.start + r.length <= pos)
                continue;
            for (qsizetype i = r.start; i < pos;) {
                const qsizetype end = std::max(emojiEnd(text, i), i + 1);
                if (end > pos)
                    start = i;
                i = end;
            }
            break;
        }
        if (start == pos)
            return pos;
        pos = start;
    }
    return 0;
}

// The first place after `pos` that falls between whole characters.
qsizetype wholeCharacterEnd(const QString &text, const QList<EmojiRun> &runs, QTextBoundaryFinder &graphemes,
                            qsizetype pos)
{
    for (const EmojiRun &r : runs) {
        if (r.start > pos || r.start + r.length <= pos)
            continue;
        for (qsizetype i = r.start; i < r.start + r.length;) {
            const qsizetype end = std::max(emojiEnd(text, i), i + 1);
            if (end > pos)
                return end;
            i = end;
        }
    }
    graphemes.setPosition(pos);
    const qsizetype next = graphemes.toNextBoundary();
    return next < 0 ? text.size() : next;
}

QTextOption::WrapMode wrapModeFor(int flags)
{
    if (flags & Qt::TextWrapAnywhere)
        return QTextOption::WrapAnywhere;
    return QTextOption::WordWrap;
}

} // namespace

QList<EmojiRun> emojiRuns(QStringView text)
{
    QList<EmojiRun> runs;
    if (!mayHaveEmoji(text))
        return runs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype end = emojiEnd(text, i);
        if (end == i) {
            qsizetype units = 0;
            codePointAt(text, i, &units);
            i += units;
            continue;
        }
        // Emoji side by side are one run.
        if (!runs.isEmpty() && runs.back().start + runs.back().length == i)
            runs.back().length = end - runs.back().start;
        else
            runs.append({i, end - i});
        i = end;
    }
    return runs;
}

bool hasEmojiRuns(QStringView text)
{
    if (!mayHaveEmoji(text))
        return false;
    for (qsizetype i = 0; i < text.size();) {
        if (emojiEnd(text, i) > i)
            return true;
        qsizetype units = 0;
        codePointAt(text, i, &units);
        i += units;
    }
    return false;
}

QStringList emojiRunFamilies()
{
    static const QStringList families = [] {
        QStringList out = Theme::emojiFontFamilies();
        for (const QString &f : Theme::fontFamilies())
            if (!out.contains(f))
                out.append(f);
        return out;
    }();
    return families;
}

QStringList installedEmojiFamilies()
{
    static const QStringList families = [] {
        const QStringList installed = QFontDatabase::families();
        QStringList out;
        for (const QString &f : Theme::emojiFontFamilies())
            if (installed.contains(f, Qt::CaseInsensitive))
                out.append(f);
        return out;
    }();
    return families;
}

QString emojiLayoutText(QString text)
{
    // Qt 6.4 hands the selector to the font as a glyph of its own, which
    // stands between the digit and the mark the keycap ligature joins.
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool keycapBase = (c >= u'0' && c <= u'9') || c == u'#' || c == u'*';
        if (keycapBase && text[i + 1] == QChar(kEmojiStyle) && text[i + 2] == QChar(kKeycap)) {
            text[i + 1] = QChar(kKeycap);
            text[i + 2] = QChar(kEmojiStyle);
        }
    }
    return text;
}

QList<QTextLayout::FormatRange> emojiFormats(QStringView text)
{
    QList<QTextLayout::FormatRange> out;
    const QList<EmojiRun> runs = emojiRuns(text);
    if (runs.isEmpty())
        return out;
    QTextCharFormat colour;
    colour.setFontFamilies(emojiRunFamilies());
    out.reserve(runs.size());
    for (const EmojiRun &r : runs)
        out.append({int(r.start), int(r.length), colour});
    return out;
}

qreal plainTextWidth(const QString &text, const QFont &font, const QPaintDevice *device)
{
    if (!hasEmojiRuns(text))
        return QFontMetricsF(font, device).horizontalAdvance(text);
    QTextLayout layout(emojiLayoutText(text), font, const_cast<QPaintDevice *>(device));
    const QTextLine line = layOutOneLine(layout, text, Qt::LeftToRight);
    return line.isValid() ? line.naturalTextWidth() : 0;
}

int plainTextAdvance(const QString &text, const QFont &font)
{
    if (!hasEmojiRuns(text))
        return QFontMetrics(font).horizontalAdvance(text);
    return int(std::ceil(plainTextWidth(text, font)));
}

QString elidedPlainText(const QString &text, const QFont &font, qreal width)
{
    const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    if (!hasEmojiRuns(elided) || plainTextWidth(elided, font) <= width)
        return elided;
    // Drop whole characters (an emoji sequence is one) until the rest and "…" fit.
    const QString dots(QChar(0x2026));
    QString head = elided == text ? elided : elided.chopped(1);
    while (!head.isEmpty()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
        graphemes.toEnd();
        head.truncate(std::max<qsizetype>(0, graphemes.toPreviousBoundary()));
        if (plainTextWidth(head + dots, font) <= width)
            return head + dots;
    }
    return plainTextWidth(dots, font) <= width ? dots : QString();
}

namespace {

// `text` on one line `width` wide: whole when it fits (unless `alwaysDots`),
// else cut between whole characters with "…" after it. The line is laid out
// over a piece of the text that grows until the line ends inside it, so a
// long text costs about what fits; the cut is read off that one line.
CutLine cutToWidth(const QString &text, const QFont &font, qreal width, const QPaintDevice *device, bool alwaysDots)
{
    const QString dots(QChar(0x2026));
    const qreal dotsWidth = plainTextWidth(dots, font, device);
    if (text.isEmpty())
        return alwaysDots ? CutLine{.text = dots, .dots = true} : CutLine{};
    // Each layout of emoji is slow (Qt keeps no colour glyph's metrics): the
    // piece grows only when the line did not end inside it.
    const qreal lineHeight = QFontMetricsF(font, device).height();
    for (qsizetype size = firstPieceSize(font, 1, width, device);; size *= 2) {
        const qsizetype n = std::min(size, text.size());
        const QString piece = text.left(n);
        auto layout = std::make_shared<QTextLayout>(emojiLayoutText(piece), font, const_cast<QPaintDevice *>(device));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout->setTextOption(option);
        layout->setFormats(emojiFormats(piece));
        // The cut is read off its glyphs, and they are drawn as they are.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(std::max<qreal>(0, width));
        layout->endLayout();
        const qsizetype fit = line.textLength();
        if (fit >= n && n < text.size())
            continue;
        const QList<EmojiRun> runs = emojiRuns(piece);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
        if (!alwaysDots) {
            if (fit >= n)
                return {.text = text, .layout = layout, .shown = int(n)};
            // A line keeps room for its last glyph's overhang: a last character
            // that the advances let fit still does.
            if (n == text.size() && wholeCharacterEnd(piece, runs, graphemes, fit) >= n &&
                plainTextWidth(text, font, device) <= width)
                return {.text = text, .layout = layout, .shown = int(n)};
        }
        // The last place between whole characters that leaves room for the "…";
        // a piece cut short ends in the middle of what follows it.
        const qsizetype last = n < text.size() ? n - 1 : n;
        qsizetype cut = wholeCharacterStart(piece, runs, graphemes, std::min(fit, last));
        while (cut > 0 && line.cursorToX(int(cut)) + dotsWidth > width)
            cut = wholeCharacterStart(piece, runs, graphemes, cut - 1);
        // Measured beside the "…" as it is drawn, where the two may differ
        // (kerning, the mark a keycap is laid out with: about a pixel).
        const qreal close = 0.15 * lineHeight;
        while (cut > 0 && line.cursorToX(int(cut)) + dotsWidth > width - close &&
               plainTextWidth(piece.left(cut) + dots, font, device) > width)
            cut = wholeCharacterStart(piece, runs, graphemes, cut - 1);
        if (cut == 0)
            return {.text = dots, .dots = true};
        CutLine out{.text = piece.left(cut) + dots, .layout = layout, .shown = int(cut), .dots = true};
        // The character before the "…" gives it its script; an emoji does not.
        qsizetype before = cut - 1;
        if (before > 0 && piece.at(before).isLowSurrogate())
            --before;
        const bool emojiBefore = std::any_of(runs.cbegin(), runs.cend(), [&](const EmojiRun &r) {
            return r.start <= before && before < r.start + r.length;
        });
        if (emojiBefore)
            before = cut;
        auto dotsLayout = std::make_shared<QTextLayout>(piece.mid(before, cut - before) + dots, font,
                                                        const_cast<QPaintDevice *>(device));
        dotsLayout->setCacheEnabled(true);
        dotsLayout->beginLayout();
        dotsLayout->createLine().setLineWidth(1e6);
        dotsLayout->endLayout();
        out.dotsLayout = dotsLayout;
        out.dotsFrom = int(cut - before);
        // Kerned to the character before it, not to the one the cut dropped.
        out.dotsX = line.cursorToX(int(before)) + dotsLayout->lineAt(0).cursorToX(out.dotsFrom);
        return out;
    }
}

} // namespace

qsizetype firstPieceSize(const QFont &font, int lines, qreal width, const QPaintDevice *device)
{
    const qreal narrow = std::max<qreal>(1, 0.4 * QFontMetricsF(font, device).height());
    return qsizetype(std::max(1, lines) * std::max<qreal>(0, width) / narrow) + 64;
}

QString cutWithEllipsis(const QString &text, const QFont &font, qreal width, const QPaintDevice *device)
{
    return cutToWidth(text, font, width, device, true).text;
}

QString elidedLastLine(const QString &rest, const QFont &font, qreal width, const QPaintDevice *device)
{
    return cutToWidth(rest, font, width, device, false).text;
}

CutLine cutLine(const QString &text, const QFont &font, qreal width, bool alwaysDots, const QPaintDevice *device)
{
    return cutToWidth(text, font, width, device, alwaysDots);
}

void drawPlainText(QPainter &p, const QRectF &box, int flags, const QString &text)
{
    // Mnemonics are the style's business; no button text from outside has one.
    const bool mnemonic = (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) && text.contains(u'&');
    if (mnemonic || !hasEmojiRuns(text)) {
        p.drawText(box, flags, text);
        return;
    }
    // As QPainter::drawText lays a text out, with the runs' formats added.
    const bool singleLine = flags & Qt::TextSingleLine;
    const bool wordWrap = flags & Qt::TextWordWrap;
    const bool dontClip = flags & Qt::TextDontClip;
    QString shown = text;
    for (QChar &c : shown) {
        if (c == u'\r' || (singleLine && c == u'\n'))
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    Qt::LayoutDirection direction = p.layoutDirection();
    if (flags & Qt::TextForceLeftToRight)
        direction = Qt::LeftToRight;
    else if (flags & Qt::TextForceRightToLeft)
        direction = Qt::RightToLeft;
    const Qt::Alignment align =
        QStyle::visualAlignment(direction, Qt::Alignment(flags & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)));

    QTextLayout layout(emojiLayoutText(shown), p.font(), p.device());
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignAbsolute | Qt::AlignLeft);
    option.setWrapMode(wrapModeFor(flags));
    if (!wordWrap)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setFormats(emojiFormats(shown));
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(p.font(), p.device());
    const qreal leading = metrics.leading();
    const qreal lineWidth = wordWrap ? std::max<qreal>(0, box.width()) : qreal(0x01000000);
    qreal height = -leading;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height = std::ceil(height + leading);
        // A line of emoji alone keeps the text face's height and baseline.
        const qreal ascent = std::max(line.ascent(), metrics.ascent());
        line.setPosition(QPointF(0, height + ascent - line.ascent()));
        height += ascent + std::max(line.descent(), metrics.descent());
        if (!dontClip && height >= box.height())
            break;
    }
    layout.endLayout();

    qreal yoff = 0;
    if (align & Qt::AlignBottom)
        yoff = box.height() - height;
    else if (align & Qt::AlignVCenter)
        yoff = (box.height() - height) / 2;
    if (!dontClip) {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal xoff = 0;
        if (align & Qt::AlignRight)
            xoff = box.width() - advance;
        else if (align & Qt::AlignHCenter)
            xoff = (box.width() - advance) / 2;
        line.draw(&p, QPointF(box.x() + xoff, box.y() + yoff));
    }
    if (!dontClip)
        p.restore();
}

void drawPlainText(QPainter &p, const QPointF &baseline, const QString &text)
{
    if (!hasEmojiRuns(text)) {
        p.drawText(baseline, text);
        return;
    }
    QTextLayout layout(emojiLayoutText(text), p.font(), p.device());
    const QTextLine line = layOutOneLine(layout, text, p.layoutDirection());
    if (line.isValid())
        line.draw(&p, QPointF(baseline.x(), baseline.y() - line.ascent()));
}

} // namespace zuno
