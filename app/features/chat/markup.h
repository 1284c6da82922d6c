// The message text markup: one block per line (a code block spans lines) and
// inline pieces within a line. The rules are regular expressions as ECMAScript
// runs them: matched per UTF-16 unit (a lone surrogate is an ordinary unit),
// "\s" is ECMAScript's white space and line terminators, "." anything but a line
// terminator, "\d" the ASCII digits. A scanner of our own implements them, since
// QRegularExpression (PCRE2) differs on each of these points.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace zuno::markup {

// ECMAScript's "\s".
ZUNO_APP_EXPORT bool isSpace(char16_t c);
// The units "." does not match.
ZUNO_APP_EXPORT bool isLineTerminator(char16_t c);
// Without "\s" units at the start / at both ends.
ZUNO_APP_EXPORT QStringView trimmedStart(QStringView s);
ZUNO_APP_EXPORT QStringView trimmed(QStringView s);
// One line of text from outside that must stay one line: each line terminator
// and tab becomes a blank.
ZUNO_APP_EXPORT QString oneLine(QString s);

// One piece of a line. The pieces of a line follow each other and cover it.
struct Span {
    enum class Kind { Plain, Bold, Italic, Strike, Code, Mention, Everyone };
    Kind kind = Kind::Plain;
    int start = 0; // the piece in the line, its markers included
    int length = 0;
    int innerStart = 0; // what is shown (a mention: the user id; "@everyone": all of it)
    int innerLength = 0;
    bool operator==(const Span &) const = default;
};

// Inline markup: bold "**x**", italic "*x*", strike "~~x~~", code "`x`",
// mention "<@id>", "@everyone" and "@here"; leftmost match first, no nesting.
ZUNO_APP_EXPORT QList<Span> parseInline(QStringView line);

struct Block {
    enum class Kind { Code, Quote, Heading, ListItem, Blank, Paragraph };
    Kind kind = Kind::Paragraph;
    int firstLine = 0; // index of its first line in the text
    int lineCount = 1; // a code block counts its fences
    int textStart = 0; // where `text` starts in its line (not for code)
    // The text shown: quote, heading and item text, the whole paragraph line;
    // for code the collected lines without trailing white space.
    QString text;
    int level = 0;      // a heading's number of "#"
    QString marker;     // a list item's: "•", or the number and its full stop
    QList<Span> spans;  // inline pieces of `text` (none for code and blank lines)
};

// The blocks of a message text, lines split on line feeds only.
ZUNO_APP_EXPORT QList<Block> parseBlocks(QStringView text);

// The first "https?://[^\s<>()「」]+" in the text; length 0 when there is none.
struct UrlMatch {
    int start = -1;
    int length = 0;
    bool found() const { return length > 0; }
};
ZUNO_APP_EXPORT UrlMatch findUrl(QStringView text);

} // namespace zuno::markup
