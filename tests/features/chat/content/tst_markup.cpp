// The message markup parser: blocks, inline pieces and the first address, with
// the white space, line terminators, digits and lone surrogates on which an
// ECMAScript engine and PCRE2 disagree. Where Qt's JavaScript engine is built,
// random lines are also matched against the patterns as it runs them.
#include "features/chat/markup.h"
#include "test_main.h"

#include <QRandomGenerator>

#ifdef ZUNO_HAVE_QJSENGINE
#include <QJSEngine>
#endif

using namespace zuno::markup;

namespace {

// Rebuilds a line with its styled pieces in braces, taking the inner range so the markers drop
// out: "hi <@01ABCxyz9>!" becomes "hi {M:01ABCxyz9}!". Braces already in the text are not escaped,
// so the rows avoid them.
QString spansText(const QString &text, const QList<Span> &spans)
{
    QString out;
    for (const Span &s : spans) {
        const QString inner = text.mid(s.innerStart, s.innerLength);
        switch (s.kind) {
        case Span::Kind::Plain: out += inner; break;
        case Span::Kind::Bold: out += "{B:" + inner + "}"; break;
        case Span::Kind::Italic: out += "{I:" + inner + "}"; break;
        case Span::Kind::Strike: out += "{S:" + inner + "}"; break;
        case Span::Kind::Code: out += "{C:" + inner + "}"; break;
        case Span::Kind::Mention: out += "{M:" + inner + "}"; break;
        case Span::Kind::Everyone: out += "{E:" + inner + "}"; break;
        }
    }
    return out;
}

// One word per block: C[code] Q[..] H2[..] L•[..] _ (blank) P[..].
QString describe(const QList<Block> &blocks)
{
    QStringList out;
    for (const Block &b : blocks) {
        // Span offsets count within the block's own text, not within the whole message.
        const QString in = spansText(b.text, b.spans);
        switch (b.kind) {
        // Code prints its raw text and ignores spans, so stars or hashes inside a fence show up
        // unchanged in the expected value.
        case Block::Kind::Code: out << "C[" + b.text + "]"; break;
        case Block::Kind::Quote: out << "Q[" + in + "]"; break;
        case Block::Kind::Heading: out << QStringLiteral("H%1[").arg(b.level) + in + "]"; break;
        case Block::Kind::ListItem: out << "L" + b.marker + "[" + in + "]"; break;
        case Block::Kind::Blank: out << QStringLiteral("_"); break;
        case Block::Kind::Paragraph: out << "P[" + in + "]"; break;
        }
    }
    return out.join(u' ');
}

QString u16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

} // namespace

// The data rows state expected results by hand, while agreesWithEcmaScript() compares with a
// second engine. Both are needed, as the second exists only in builds with Qt's JavaScript engine.
class TestMarkup : public QObject {
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void inlinePieces_data();
    void inlinePieces();
    void firstUrl_data();
    void firstUrl();
    void blocksKeepTheirPlaceInTheText();
#ifdef ZUNO_HAVE_QJSENGINE
    void agreesWithEcmaScript();
#endif
};

void TestMarkup::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("heading levels") << "# 一\n## 二\n### 三" << "H1[一] H2[二] H3[三]";
    QTest::newRow("four hashes") << "#### 四" << "P[#### 四]";
    QTest::newRow("hash glued to word") << "#标题" << "P[#标题]";
    QTest::newRow("indented heading") << " # 标题" << "P[ # 标题]";
    // ECMAScript counts U+3000, U+00A0 and U+FEFF as white space, so each of them separates the
    // hash from the title.
    QTest::newRow("hash then ideographic space") << u"#\u3000标题"_qs << "H1[标题]";
    QTest::newRow("hash then no-break space") << u"#\u00A0标题"_qs << "H1[标题]";
    QTest::newRow("hash then BOM") << u"#\uFEFF标题"_qs << "H1[标题]";
    // NEL goes the other way: PCRE2 with Unicode properties takes U+0085 for white space and
    // ECMAScript does not, so the line stays a paragraph.
    QTest::newRow("hash then NEL is no space") << u"#\u0085标题"_qs << u"P[#\u0085标题]"_qs;
    // In ECMAScript the dot does not match CR, LS or PS. The title cannot reach the end of the
    // line here, so the whole heading pattern fails.
    QTest::newRow("CR ends a heading line") << "# 标题\r" << "P[# 标题\r]";
    QTest::newRow("LS inside a heading") << u"# 标\u2028题"_qs << u"P[# 标\u2028题]"_qs;
    // LS is white space even though the dot refuses it, so it may stand between hash and title but
    // not inside the title.
    QTest::newRow("LS as the only space") << u"#\u2028题"_qs << "H1[题]";
    // The white space part takes both the blank and the CR, which leaves an empty title that still
    // matches.
    QTest::newRow("heading of white space only") << "## \r" << "H2[]";
    QTest::newRow("bold inside heading") << "# a **b**" << "H1[a {B:b}]";

    QTest::newRow("bullets") << "- 一\n* 二" << "L•[一] L•[二]";
    QTest::newRow("ordered") << "12. 十二" << "L12.[十二]";
    // Only the ASCII digits 0 to 9 number an item.
    QTest::newRow("full-width digit") << u"\uFF11. 一"_qs << u"P[\uFF11. 一]"_qs;
    QTest::newRow("no space after marker") << "-一\n1.一" << "P[-一] P[1.一]";
    // The character after the first star is another star and not white space, so this is no list
    // item and the inline pass gets the line.
    QTest::newRow("bold line is no item") << "**粗体**" << "P[{B:粗体}]";
    QTest::newRow("item with CR") << "- a\r" << "P[- a\r]";
    QTest::newRow("dot without digits") << ". a" << "P[. a]";

    QTest::newRow("quote") << "> 引用\n>紧贴" << "Q[引用] Q[紧贴]";
    // One white space character after the sign belongs to the marker and the rest to the text, so
    // two blanks leave one.
    QTest::newRow("quote drops one space") << ">  两个" << "Q[ 两个]";
    QTest::newRow("quote with U+3000") << u">\u3000a"_qs << "Q[a]";
    QTest::newRow("indented quote") << " > 引用" << "P[ > 引用]";
    QTest::newRow("quote holds no heading") << "> # 标题" << "Q[# 标题]";
    QTest::newRow("quote holds inline") << "> *斜*" << "Q[{I:斜}]";

    QTest::newRow("blank lines") << u"a\n\n \t\u3000\nb"_qs << "P[a] _ _ P[b]";
    QTest::newRow("NEL alone is text") << u"\u0085"_qs << u"P[\u0085]"_qs;
    // An empty text still has one line and so gives one blank block, not an empty list.
    QTest::newRow("empty text") << "" << "_";
    QTest::newRow("paragraph kept untrimmed") << "  a  " << "P[  a  ]";

    QTest::newRow("code block") << "```\nx = *1*\n# y\n```" << "C[x = *1*\n# y]";
    // An open fence runs to the end of the text, and blank lines or quote signs inside it start no
    // blocks.
    QTest::newRow("unclosed fence") << "a\n```\nb\n\n> c" << "P[a] C[b\n\n> c]";
    QTest::newRow("indented fence with language") << "  ```js\nlet a\n  ```  \nafter" << "C[let a] P[after]";
    QTest::newRow("fence closed at once") << "```\n```" << "C[]";
    // White space at the end of the code is dropped across lines, so the line holding just a tab
    // disappears as well.
    QTest::newRow("trailing white space of code") << "```\na  \n\t\n```" << "C[a]";
    QTest::newRow("fence after ideographic space") << u"\u3000```\nq"_qs << "C[q]";
    // Lines are split at the line feed alone, so the CR of a Windows line end stays in the text
    // before it.
    QTest::newRow("CR stays in its line") << "a\r\nb" << "P[a\r] P[b]";
}

void TestMarkup::blocks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseBlocks(text)), expected);
}

void TestMarkup::inlinePieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("styles") << "**b** *i* ~~s~~ `c`" << "{B:b} {I:i} {S:s} {C:c}";
    // Bold needs two closing stars and fails at the first star. Italic fails there too, as its
    // text may not begin with a star. The match starts one character later and leaves the first
    // star plain.
    QTest::newRow("bold then single star") << "**word*" << "*{I:word}";
    QTest::newRow("stars inside code stay") << "`a*b*c`" << "{C:a*b*c}";
    QTest::newRow("no nesting") << "**a `b` ~~c~~**" << "{B:a `b` ~~c~~}";
    // Bold text may hold no star, so bold fails. From the second star on, "*a *" and "* c*" match
    // as italics, with b plain between them.
    QTest::newRow("star inside bold splits it") << "**a *b* c**" << "*{I:a }b{I: c}*";
    QTest::newRow("unmatched markers stay") << "a ** b ~~ c ` d" << "a ** b ~~ c ` d";
    QTest::newRow("empty bold is not bold") << "****" << "****";
    QTest::newRow("italic over bold start") << "*a**" << "{I:a}*";
    QTest::newRow("single tilde") << "~a~" << "~a~";
    QTest::newRow("mention") << "hi <@01ABCxyz9>!" << "hi {M:01ABCxyz9}!";
    QTest::newRow("mention with hyphen") << "<@01-AB>" << "<@01-AB>";
    QTest::newRow("empty mention") << "<@>" << "<@>";
    // There is no word boundary in the pattern, so the mention is found in the middle of other
    // letters.
    QTest::newRow("everyone inside words") << "x@everyoney@herez" << "x{E:@everyone}y{E:@here}z";
    QTest::newRow("everyone is case-sensitive") << "@Everyone" << "@Everyone";
    QTest::newRow("leftmost wins") << "`a**`b**" << "{C:a**}b**";
    // PCRE2 rejects a subject that is not valid UTF-16, while ECMAScript matches single units. The
    // styling must survive a lone surrogate next to or inside it.
    QTest::newRow("lone surrogate inside bold") << u16({'*', '*', 'a', 0xD800, 'b', '*', '*'})
                                                << u16({'{', 'B', ':', 'a', 0xD800, 'b', '}'});
    QTest::newRow("lone surrogates beside bold") << u16({0xDC00, '*', '*', 'b', '*', '*', 0xD83D})
                                                 << u16({0xDC00, '{', 'B', ':', 'b', '}', 0xD83D});
    QTest::newRow("surrogate pair in italic") << u"*😀*"_qs << u"{I:😀}"_qs;
}

void TestMarkup::inlinePieces()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const QList<Span> spans = parseInline(line);
    QCOMPARE(spansText(line, spans), expected);
    // The pieces follow each other and give the line back.
    int at = 0;
    for (const Span &s : spans) {
        QCOMPARE(s.start, at);
        at += s.length;
    }
    // The loop shows that there are no gaps or overlaps; this shows that the last piece reaches
    // the end of the line.
    QCOMPARE(at, line.size());
}

void TestMarkup::firstUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "看 https://a.cn/x?y=1 吧" << "https://a.cn/x?y=1";
    QTest::newRow("http") << "http://a.cn" << "http://a.cn";
    QTest::newRow("first of two") << "http://one.cn https://two.cn" << "http://one.cn";
    // The excluded brackets are the ASCII ones and the corner brackets. Full-width parentheses are
    // ordinary characters of an address, and U+3000 ends it as white space.
    QTest::newRow("full-width parenthesis taken, U+3000 ends")
        << u"（https://a.cn/（注）\u3000后面"_qs << u"https://a.cn/（注）"_qs;
    QTest::newRow("ascii parentheses end") << "(https://a.cn/x)" << "https://a.cn/x";
    QTest::newRow("corner brackets end") << "「https://a.cn」" << "https://a.cn";
    QTest::newRow("angle brackets end") << "<https://a.cn>" << "https://a.cn";
    QTest::newRow("no-break space ends") << u"https://a.cn\u00A0x"_qs << "https://a.cn";
    QTest::newRow("NEL does not end") << u"https://a.cn\u0085x"_qs << u"https://a.cn\u0085x"_qs;
    // At least one character must follow the slashes. The first candidate has none, so the search
    // goes on to the next.
    QTest::newRow("empty address skipped") << "http:// https://b.cn" << "https://b.cn";
    QTest::newRow("wrong scheme") << "httpss://a.cn ftp://b.cn" << "";
    // The search runs on the raw text and knows nothing of blocks, so a fence does not hide an
    // address.
    QTest::newRow("inside code") << "```\nhttps://c.cn\n```" << "https://c.cn";
    QTest::newRow("upper case is no address") << "HTTPS://a.cn" << "";
}

void TestMarkup::firstUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const UrlMatch m = findUrl(text);
    QCOMPARE(m.found() ? text.mid(m.start, m.length) : QString(), expected);
}

void TestMarkup::blocksKeepTheirPlaceInTheText()
{
    const QString text = QStringLiteral("# a\n> b\n- c\n\n```\nd\n```\ne\n12. f");
    const QStringList lines = text.split(u'\n');
    const QList<Block> blocks = parseBlocks(text);
    int line = 0;
    for (const Block &b : blocks) {
        QCOMPARE(b.firstLine, line);
        // textStart is an offset within one source line. Code covers several lines and a blank
        // block has no text, so neither can be compared this way.
        if (b.kind != Block::Kind::Code && b.kind != Block::Kind::Blank)
            QCOMPARE(lines[line].mid(b.textStart), b.text);
        line += b.lineCount;
    }
    QCOMPARE(line, lines.size());
}

#ifdef ZUNO_HAVE_QJSENGINE
// Random lines over the units where the engines differ, matched by Qt's
// JavaScript engine with the patterns as written.
void TestMarkup::agreesWithEcmaScript()
{
    QJSEngine js;
    // Gives four fields joined by U+0001: heading as level:text, item as marker:text, the inline
    // matches as index:length, and the first address. The separator is not among the characters
    // tested, so splitting is unambiguous.
    QJSValue check = js.evaluate(QStringLiteral(R"JS((function (line) {
        var h = /^(#{1,3})\s+(.*)$/.exec(line);
        var l = /^([-*]|\d+\.)\s+(.*)$/.exec(line);
        var re = /(\*\*[^*]+\*\*)|(\*[^*\n]+\*)|(~~[^~]+~~)|(`[^`\n]+`)|(<@[A-Za-z0-9]+>)|(@everyone|@here)/g;
        var spans = [], m;
        while ((m = re.exec(line)) !== null) spans.push(m.index + ':' + m[0].length);
        var u = /https?:\/\/[^\s<>()「」]+/.exec(line);
        return [h ? h[1].length + ':' + h[2] : '', l ? l[1] + ':' + l[2] : '', spans.join(','),
                u ? u.index + ':' + u[0].length : ''].join('\u0001');
    }))JS"));
    QVERIFY(check.isCallable());

    // Has no line feed, so a random line is one block. Hash and star are listed twice, which makes
    // lines with markers likelier.
    const QList<char16_t> alphabet = {
        '#', '#', '-', '*', '*', '~', '`', '<', '@', '>', '.', '1', '2', 'a', 'Z', ' ', '\t', '\r', 0x0B, 0x0C,
        0x00A0, 0x0085, 0x1680, 0x2000, 0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, 0xFF11,
        0xD800, 0xDC00, u'「', u'）', '(', 'e', 'h'};
    const QStringList words = {"@everyone", "@here", "<@ab1>", "http://", "https://", "**", "~~", "```", "# ", "1. "};
    // The fixed seed gives the same 4000 lines on each run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        QString line;
        // The upper bound is exclusive, so a line has 1 to 11 parts. About a quarter of them are
        // whole words, as single characters would rarely form a mention or an address.
        const int parts = int(rng.bounded(1, 12));
        for (int p = 0; p < parts; ++p) {
            if (rng.bounded(4) == 0)
                line += words[int(rng.bounded(qsizetype(words.size())))];
            else
                line += QChar(alphabet[int(rng.bounded(qsizetype(alphabet.size())))]);
        }
        const QStringList want = check.call({QJSValue(line)}).toString().split(QChar(1));
        // Empty fields are kept by the split, so four come back even when nothing matched.
        QCOMPARE(want.size(), 4);

        QString heading, item;
        const QList<Block> blocks = parseBlocks(line);
        QCOMPARE(blocks.size(), 1);
        const Block &b = blocks.first();
        if (b.kind == Block::Kind::Heading)
            heading = QString::number(b.level) + ':' + b.text;
        if (b.kind == Block::Kind::ListItem)
            item = b.marker + ':' + b.text;
        // A quote, a fence or a blank line comes first; only compare what the
        // line patterns decide.
        const bool linePatternsDecide = !line.startsWith(u'>') && !trimmedStart(line).startsWith(u"```")
                                        && !trimmed(line).isEmpty();
        if (linePatternsDecide) {
            QCOMPARE(heading, want[0]);
            if (want[0].isEmpty()) {
                // The marker is shown as "•" for "-" and "*".
                QString jsItem = want[1];
                if (jsItem.startsWith(u"-:") || jsItem.startsWith(u"*:"))
                    jsItem = QStringLiteral("•") + jsItem.mid(1);
                QCOMPARE(item, jsItem);
            }
        }

        QStringList spans;
        // parseInline() gets the raw line whatever its block kind, just as the script does, so
        // this comparison needs no exception for quotes or fences. Plain pieces are left out
        // because the script lists matches only.
        for (const Span &s : parseInline(line)) {
            if (s.kind != Span::Kind::Plain)
                spans << QStringLiteral("%1:%2").arg(s.start).arg(s.length);
        }
        QCOMPARE(spans.join(u','), want[2]);

        const UrlMatch u = findUrl(line);
        QCOMPARE(u.found() ? QStringLiteral("%1:%2").arg(u.start).arg(u.length) : QString(), want[3]);
    }
}
#endif

ZUNO_TEST_MAIN(TestMarkup)
#include "tst_markup.moc"
