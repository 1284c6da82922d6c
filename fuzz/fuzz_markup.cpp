// libFuzzer target of the message markup parser: the input, read as UTF-16
// units (lone surrogates included), must come back whole from the pieces: the
// inline pieces of a line cover it in order with their markers where they
// belong, every line is in exactly one block, and a block's text is its line
// without the block's lead. The first address must be a real match.
#include "features/chat/markup.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zuno::markup;

namespace {

// Aborts in release builds too, where NDEBUG would remove an assert, so libFuzzer reports the
// input as a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Span positions count from the start of the view passed in, which is the whole text on one call
// and a single block's text on the others.
void checkInline(QStringView line, const QList<Span> &spans)
{
    int at = 0;
    for (const Span &s : spans) {
        // Each span must begin where the last one ended, so gaps, overlaps and empty spans fail.
        // For "a**b**" a Plain span covers 0 to 1, then a Bold one has start 1, length 5 and inner
        // start 3, which brings at to 6.
        check(s.start == at && s.length > 0);
        // Checked before the views are cut, because mid() clamps a range that runs outside and
        // would hide a wrong position.
        check(s.innerStart >= s.start && s.innerStart + s.innerLength <= s.start + s.length);
        const QStringView whole = line.mid(s.start, s.length);
        const QStringView inner = line.mid(s.innerStart, s.innerLength);
        switch (s.kind) {
        case Span::Kind::Plain:
            check(whole == inner);
            break;
        case Span::Kind::Bold:
            // A non-empty inner without a star also rules out markers that share characters: "***"
            // starts and ends with "**" but has no such inner.
            check(whole.startsWith(u"**") && whole.endsWith(u"**") && !inner.isEmpty() && !inner.contains(u'*'));
            break;
        case Span::Kind::Italic:
            // Italic and Code may not run over a line break; Bold and Strike are not held to that
            // here.
            check(whole.startsWith(u'*') && whole.endsWith(u'*') && !inner.isEmpty() && !inner.contains(u'*')
                  && !inner.contains(u'\n'));
            break;
        case Span::Kind::Strike:
            check(whole.startsWith(u"~~") && whole.endsWith(u"~~") && !inner.isEmpty() && !inner.contains(u'~'));
            break;
        case Span::Kind::Code:
            check(whole.startsWith(u'`') && whole.endsWith(u'`') && !inner.isEmpty() && !inner.contains(u'`')
                  && !inner.contains(u'\n'));
            break;
        case Span::Kind::Mention:
            // Three characters are markers: "<@U1>" has size 5, so mid(2, 2) gives "U1". The limit
            // of 128 below is needed as isLetterOrNumber() also takes letters of other scripts.
            check(whole.startsWith(u"<@") && whole.endsWith(u'>') && whole.mid(2, whole.size() - 3) == inner && !inner.isEmpty());
            for (QChar c : inner)
                check(c.unicode() < 128 && c.isLetterOrNumber());
            break;
        case Span::Kind::Everyone:
            check(whole == u"@everyone" || whole == u"@here");
            break;
        }
        at += s.length;
    }
    // Catches a tail that no span covers; an empty line passes with no spans.
    check(at == line.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An odd last byte is dropped: 5 bytes give 2 units.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(text.size()) * 2); // the input need not be aligned

    checkInline(text, parseInline(text));

    // split() keeps empty parts, so an empty text is one line and "a\n" is two; the blocks must
    // add up to the same count.
    const QStringList lines = text.split(u'\n');
    int line = 0;
    for (const Block &b : parseBlocks(text)) {
        // Also guards the indexing of lines below, since at least one line must be left for the
        // block.
        check(b.firstLine == line && b.lineCount >= 1 && line + b.lineCount <= lines.size());
        const QString &source = lines[line];
        switch (b.kind) {
        case Block::Kind::Code: {
            QString collected;
            for (int i = line + 1; i < line + b.lineCount; ++i) {
                // Only the block's last line can be the closing fence. A block without one keeps
                // its last line as content.
                if (i == line + b.lineCount - 1 && trimmedStart(lines[i]).startsWith(u"```"))
                    break;
                collected += lines[i] + u'\n';
            }
            check(trimmedStart(source).startsWith(u"```"));
            // The parser may leave out blank space at the end, such as the final newline added
            // above, but nothing else.
            check(collected.startsWith(b.text) && trimmed(QStringView(collected).mid(b.text.size())).isEmpty());
            break;
        }
        case Block::Kind::Blank:
            check(b.lineCount == 1 && trimmed(source).isEmpty());
            break;
        default:
            // The range comes first because mid() would clamp a bad textStart.
            check(b.lineCount == 1 && b.textStart >= 0 && b.textStart <= source.size());
            check(QStringView(source).mid(b.textStart) == b.text);
            checkInline(b.text, b.spans);
            break;
        }
        line += b.lineCount;
    }
    check(line == lines.size());

    const UrlMatch url = findUrl(text);
    if (url.found()) {
        const QStringView m = QStringView(text).mid(url.start, url.length);
        check(m.startsWith(u"http://") || m.startsWith(u"https://"));
        // 8 and 7 are the lengths of the two schemes, so something must follow them.
        check(m.size() > (m.startsWith(u"https://") ? 8 : 7));
        for (QChar c : m)
            check(!isSpace(c.unicode()) && !QStringView(u"<>()「」").contains(c));
    }
    return 0;
}
