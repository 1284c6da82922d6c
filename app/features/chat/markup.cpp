/*
 * Splits a message text into blocks, splits each block's text into inline spans, and finds the
 * first web address in a text, scanning UTF-16 units by hand. parseBlocks walks the lines, tries
 * the line forms in a fixed order and passes a matched line through inlineBlock to parseInline,
 * while lines between code fences are collected raw. parseInline asks matchInline at each position
 * and fills the gaps with plain spans. Span offsets count from the start of the block's text, so a
 * block's textStart must be added to get a position in its line. Nothing is kept between calls.
 */
#include "features/chat/markup.h"

namespace zuno::markup {

// QChar::isSpace is no substitute: it accepts U+0085 and rejects U+FEFF.
bool isSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isLineTerminator(char16_t c)
{
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

// The result is a view into the caller's characters, so they must outlive it.
QStringView trimmedStart(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isSpace(s[i].unicode()))
        ++i;
    return s.mid(i);
}

static QStringView trimmedEnd(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && isSpace(s[n - 1].unicode()))
        --n;
    return s.first(n);
}

QStringView trimmed(QStringView s)
{
    return trimmedEnd(trimmedStart(s));
}

QString oneLine(QString s)
{
    for (QChar &c : s) {
        if (isLineTerminator(c.unicode()) || c == u'\t')
            c = u' ';
    }
    return s;
}

namespace {

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The size test comes first because sliced() requires the range to lie inside the view; it also
// makes an i at or past the end a plain mismatch, which findUrl relies on.
bool startsAt(QStringView s, qsizetype i, QStringView what)
{
    return s.size() - i >= what.size() && s.sliced(i, what.size()) == what;
}

// open + one or more units that are not `stop` (nor a line feed when
// `stopAtLf`) + close, where open and close are `marker` repeated `count` times.
// Returns the end of the match, or -1.
qsizetype delimited(QStringView s, qsizetype i, char16_t marker, int count, bool stopAtLf)
{
    const qsizetype n = s.size();
    for (int k = 0; k < count; ++k) {
        if (i + k >= n || s[i + k].unicode() != marker)
            return -1;
    }
    qsizetype j = i + count;
    const qsizetype innerStart = j;
    // The run ends at the first marker unit, even a single one when two are needed to close. So
    // "**a*b**" is not bold: it comes out as plain "*", italic "*a*" and plain "b**".
    while (j < n && s[j].unicode() != marker && !(stopAtLf && s[j].unicode() == u'\n'))
        ++j;
    // Backtracking the run cannot help: a shorter run is followed by a unit that
    // is not the marker.
    if (j == innerStart)
        return -1;
    for (int k = 0; k < count; ++k) {
        if (j + k >= n || s[j + k].unicode() != marker)
            return -1;
    }
    return j + count;
}

// The alternatives of the inline expression, in order, tried at i.
bool matchInline(QStringView s, qsizetype i, Span &out)
{
    // The caller guarantees i < s.size(). On false, out is left as it was.
    qsizetype end = -1;
    const char16_t c = s[i].unicode();
    if (c == u'*') {
        if ((end = delimited(s, i, u'*', 2, false)) >= 0) {
            // For "**a**" at 0, end is 5, which gives length 5, innerStart 2 and innerLength 1.
            out = {Span::Kind::Bold, int(i), int(end - i), int(i + 2), int(end - i - 4)};
            return true;
        }
        if ((end = delimited(s, i, u'*', 1, true)) >= 0) {
            out = {Span::Kind::Italic, int(i), int(end - i), int(i + 1), int(end - i - 2)};
            return true;
        }
        return false;
    }
    if (c == u'~') {
        if ((end = delimited(s, i, u'~', 2, false)) >= 0) {
            out = {Span::Kind::Strike, int(i), int(end - i), int(i + 2), int(end - i - 4)};
            return true;
        }
        return false;
    }
    if (c == u'`') {
        if ((end = delimited(s, i, u'`', 1, true)) >= 0) {
            out = {Span::Kind::Code, int(i), int(end - i), int(i + 1), int(end - i - 2)};
            return true;
        }
        return false;
    }
    if (c == u'<') {
        if (!startsAt(s, i, u"<@"))
            return false;
        qsizetype j = i + 2;
        while (j < s.size() && isAsciiAlnum(s[j].unicode()))
            ++j;
        // Needs at least one id unit and a closing ">": "<@ab1>" gives length 6 and inner length
        // 3, while "<@>" stays plain.
        if (j == i + 2 || j >= s.size() || s[j].unicode() != u'>')
            return false;
        out = {Span::Kind::Mention, int(i), int(j + 1 - i), int(i + 2), int(j - i - 2)};
        return true;
    }
    if (c == u'@') {
        // No word boundary is checked on either side, so "@everyones" yields a 9-unit match
        // followed by a plain "s".
        for (QStringView word : {QStringView(u"@everyone"), QStringView(u"@here")}) {
            if (startsAt(s, i, word)) {
                const int len = int(word.size());
                out = {Span::Kind::Everyone, int(i), len, int(i), len};
                return true;
            }
        }
    }
    return false;
}

// "^(#{1,3})\s+(.*)$" and "^([-*]|\d+\.)\s+(.*)$" share their tail: after the
// lead, a run of "\s" (at least one), then the rest, which "(.*)$" takes whole
// only when it holds no line terminator. A shorter "\s+" only moves white
// space into the rest, which does not remove a terminator, so greedy decides.
qsizetype textAfterLead(QStringView line, qsizetype lead)
{
    qsizetype j = lead;
    while (j < line.size() && isSpace(line[j].unicode()))
        ++j;
    if (j == lead)
        return -1;
    // Lines are split on line feeds only, so a carriage return can still be in the line: "# a"
    // followed by one is rejected here and ends up a paragraph. An empty rest passes, so "# " is a
    // heading without text.
    for (qsizetype k = j; k < line.size(); ++k) {
        if (isLineTerminator(line[k].unicode()))
            return -1;
    }
    return j;
}

// The number of "#" of a heading line, and where its text starts.
bool matchHeading(QStringView line, int &level, qsizetype &textStart)
{
    qsizetype h = 0;
    while (h < line.size() && line[h].unicode() == u'#')
        ++h;
    // With more than three, "#{1,3}" is always followed by another "#".
    if (h < 1 || h > 3)
        return false;
    // This writes -1 on failure, so textStart may be read only after a true result.
    textStart = textAfterLead(line, h);
    if (textStart < 0)
        return false;
    level = int(h);
    return true;
}

// For "12. a" the marker length is 3 and the text starts at 4. A line such as "*a*" fails for lack
// of white space after the star and is left to the inline markup.
bool matchListItem(QStringView line, qsizetype &markerLength, qsizetype &textStart)
{
    if (line.isEmpty())
        return false;
    const char16_t c = line[0].unicode();
    qsizetype lead = 0;
    if (c == u'-' || c == u'*') {
        lead = 1;
    } else {
        // "\d+\." backtracks only into shorter digit runs, each followed by a digit.
        while (lead < line.size() && isDigit(line[lead].unicode()))
            ++lead;
        if (lead == 0 || lead >= line.size() || line[lead].unicode() != u'.')
            return false;
        ++lead;
    }
    textStart = textAfterLead(line, lead);
    if (textStart < 0)
        return false;
    markerLength = lead;
    return true;
}

Block inlineBlock(Block::Kind kind, int lineIndex, QStringView line, qsizetype textStart)
{
    Block b;
    b.kind = kind;
    b.firstLine = lineIndex;
    b.textStart = int(textStart);
    b.text = line.mid(textStart).toString();
    b.spans = parseInline(b.text);
    return b;
}

} // namespace

// Each unit lands in exactly one span: "a *b* c" gives plain (0, 2), italic (2, 3), plain (5, 2).
// An empty line gives no spans.
QList<Span> parseInline(QStringView line)
{
    QList<Span> spans;
    const qsizetype n = line.size();
    qsizetype plainStart = 0;
    qsizetype i = 0;
    Span match;
    while (i < n) {
        if (!matchInline(line, i, match)) {
            ++i;
            continue;
        }
        if (i > plainStart) {
            const int len = int(i - plainStart);
            spans.append({Span::Kind::Plain, int(plainStart), len, int(plainStart), len});
        }
        spans.append(match);
        i = match.start + match.length;
        plainStart = i;
    }
    if (n > plainStart) {
        const int len = int(n - plainStart);
        spans.append({Span::Kind::Plain, int(plainStart), len, int(plainStart), len});
    }
    return spans;
}

QList<Block> parseBlocks(QStringView text)
{
    QList<Block> blocks;
    bool inCode = false;
    Block code;
    QString codeText;
    const auto flushCode = [&] {
        // Only the end is trimmed, which drops the last added line feed and trailing blank lines
        // but keeps the first line's indentation.
        code.text = trimmedEnd(codeText).toString();
        blocks.append(std::move(code));
        code = Block();
        codeText.clear();
        inCode = false;
    };

    int lineIndex = 0;
    qsizetype pos = 0;
    while (true) {
        qsizetype lf = text.indexOf(u'\n', pos);
        // A text ending in a line feed yields one more, empty line, and an empty text yields one
        // Blank block.
        const QStringView line = text.sliced(pos, (lf < 0 ? text.size() : lf) - pos);

        // Tested before everything else, so no other form is recognised inside a code block. The
        // fence may be indented, and whatever follows the backticks is dropped, on a closing fence
        // too.
        if (trimmedStart(line).startsWith(u"```")) {
            if (inCode) {
                ++code.lineCount;
                flushCode();
            } else {
                inCode = true;
                code.kind = Block::Kind::Code;
                code.firstLine = lineIndex;
                code.lineCount = 1;
            }
        } else if (inCode) {
            codeText += line;
            codeText += u'\n';
            ++code.lineCount;
        } else if (line.startsWith(u'>')) {
            // At most one white space unit after ">" is removed; further ones stay in the text.
            const qsizetype start = line.size() > 1 && isSpace(line[1].unicode()) ? 2 : 1;
            blocks.append(inlineBlock(Block::Kind::Quote, lineIndex, line, start));
        } else {
            int level = 0;
            qsizetype textStart = 0;
            qsizetype markerLength = 0;
            if (matchHeading(line, level, textStart)) {
                Block b = inlineBlock(Block::Kind::Heading, lineIndex, line, textStart);
                b.level = level;
                blocks.append(std::move(b));
            } else if (matchListItem(line, markerLength, textStart)) {
                Block b = inlineBlock(Block::Kind::ListItem, lineIndex, line, textStart);
                const QStringView marker = line.first(markerLength);
                // Only numbered markers end in a full stop; "-" and "*" both become the bullet.
                b.marker = marker.endsWith(u'.') ? marker.toString() : QStringLiteral("•");
                blocks.append(std::move(b));
            } else if (trimmed(line).isEmpty()) {
                Block b;
                b.kind = Block::Kind::Blank;
                b.firstLine = lineIndex;
                b.textStart = int(line.size());
                blocks.append(std::move(b));
            } else {
                // Reached also by an indented "#", "-" or ">", since those forms count only at the
                // line's first unit; the indentation stays in the text.
                blocks.append(inlineBlock(Block::Kind::Paragraph, lineIndex, line, 0));
            }
        }

        if (lf < 0)
            break;
        pos = lf + 1;
        ++lineIndex;
    }
    // A block still open at the end is shown as if it had been closed.
    if (inCode)
        flushCode();
    return blocks;
}

UrlMatch findUrl(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype i = text.indexOf(u"http", from);
        if (i < 0)
            return {};
        qsizetype j = i + 4;
        // The "s" is consumed only when "://" follows it, so the test below serves both schemes.
        if (j < n && text[j].unicode() == u's' && startsAt(text, j + 1, u"://"))
            ++j;
        if (startsAt(text, j, u"://")) {
            j += 3;
            const qsizetype bodyStart = j;
            while (j < n) {
                const char16_t c = text[j].unicode();
                if (isSpace(c) || c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'「' || c == u'」')
                    break;
                ++j;
            }
            if (j > bodyStart)
                return {int(i), int(j - i)};
        }
        from = i + 1;
    }
}

} // namespace zuno::markup
