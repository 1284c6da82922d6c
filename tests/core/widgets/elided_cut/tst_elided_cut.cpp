// Text in a fixed number of lines: where the last line is cut. It fits the
// width, ends in "…", breaks between whole characters (an emoji sequence is
// one) and keeps as much as fits, for every shape of text a message takes.
#include "core/widgets/elided_text.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "test_main.h"
#include "text_samples.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

// A single UTF-16 unit, so chopped(1) takes off exactly the dots.
const QChar kDots(0x2026);

// The next place after `pos` between whole characters of `text`.
qsizetype nextWhole(const QString &text, qsizetype pos)
{
    // An emoji run is taken whole before the grapheme finder is asked. `pos` must lie before the
    // end of the text, where the finder has no next boundary and gives -1.
    for (const EmojiRun &r : emojiRuns(text))
        if (r.start == pos)
            return r.start + r.length;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(pos);
    return graphemes.toNextBoundary();
}

// The first `count` lines of the whole text laid out at once, as a message
// view lays it out.
QStringList firstLines(const QString &text, const QFont &font, int width, int count)
{
    QString forLayout = text;
    // QTextLayout breaks a line at a LineSeparator, not at '\n'. The swap is one unit for one, so
    // offsets in the layout are also offsets in `text`.
    forLayout.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(emojiLayoutText(forLayout), font);
    layout.setFormats(emojiFormats(forLayout));
    QStringList out;
    layout.beginLayout();
    for (int i = 0; i < count; ++i) {
        // An invalid line means the text is used up, so fewer than `count` lines can come back.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The length includes spaces at the line's end and the separator; the spaces stay and the
        // newline goes, as in the widget's own lines.
        out << text.mid(line.textStart(), line.textLength()).remove(QLatin1Char('\n'));
    }
    layout.endLayout();
    return out;
}

} // namespace

class TestElidedCut : public QObject {
    Q_OBJECT
private slots:
    // Every row must overflow its line count at every width given, since the test demands a "…"
    // each time. A text that fits belongs in fittingTextIsWhole().
    void lastLineCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("widths");
        QList<int> many;
        // 111 widths in steps of 3 px, so the cut falls at many different places within a
        // character's width.
        for (int w = 90; w <= 420; w += 3)
            many << w;
        const QList<int> few{120, 250, 361, 480};
        const QString cn = chineseWithEmoji(1900);
        const QString en = asciiWords(1900);
        QTest::newRow("Chinese with emoji") << QStringLiteral("标题\n") + chineseWithEmoji(300) + QStringLiteral("\n结尾")
                                            << 2 << many;
        QTest::newRow("ASCII words") << QStringLiteral("Title\n") + asciiWords(300) + QStringLiteral("\nThe end") << 2
                                     << many;
        QTest::newRow("long Chinese paragraph, a line after")
            << QStringLiteral("标题\n") + cn + QStringLiteral("\n结尾") << 2 << few;
        QTest::newRow("long Chinese paragraph alone") << cn << 3 << few;
        QTest::newRow("long ASCII paragraph, a line after") << en + QStringLiteral("\nThe end") << 2 << few;
        QTest::newRow("long ASCII paragraph alone") << QStringLiteral("Title\n") + en << 2 << few;
        // Here the cut comes from the number of lines, not the width: each line is short, and the
        // "…" follows a line whose own end is a newline.
        QString shortLines;
        for (int i = 1; i <= 200; ++i)
            shortLines += QStringLiteral("第%1行 \u2600\uFE0F\n").arg(i);
        QTest::newRow("many short lines") << shortLines << 3 << many;
        // 400 letters with no place to break between words, so the cut has to fall inside the
        // word.
        QTest::newRow("one word longer than the width")
            << QStringLiteral("see ") + QString(400, u'x') + QStringLiteral(" then") << 2 << many;
        // The family is one character of eight UTF-16 units. The widths run down to 4 px, where
        // there may be no room for the emoji or even for the "…".
        QTest::newRow("emoji wider than what is left")
            << QStringLiteral("标题\n\U0001F468\u200D\U0001F469\u200D\U0001F467下一行\n结尾") << 2
            << QList<int>{4, 10, 17, 24, 30, 36};
    }
    void lastLineCut()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QList<int>, widths);
        const QFont font = appFont(13);
        const QList<EmojiRun> runs = emojiRuns(text);
        ElidedText widget(lines);
        widget.setFont(font);
        widget.setText(text);
        for (int width : widths) {
            // The same widget goes through all the widths, so lines kept from the previous one
            // would show up as wrong here.
            widget.resize(width, 200);
            const QStringList shown = widget.shownLines();
            const QString where = QStringLiteral("at %1 px: %2").arg(width).arg(shown.join(QLatin1Char('|')));
            QVERIFY2(!shown.isEmpty() && shown.size() <= lines, qPrintable(where));
            // The height asked for is that of the lines shown, on a widget that
            // has laid out nothing yet too.
            ElidedText fresh(lines);
            fresh.setFont(font);
            fresh.setText(text);
            // Asked before anything else has made this widget lay out its text, so the height
            // cannot lean on lines left from an earlier call.
            QVERIFY2(fresh.heightForWidth(width) == int(shown.size()) * QFontMetrics(font).lineSpacing(), qPrintable(where));
            QCOMPARE(widget.heightForWidth(width), fresh.heightForWidth(width));
            // The lines before the last are the text's own, in order.
            qsizetype pos = 0;
            // Walks `pos` through the source text. For "标题\n" the first line has 2 units, `pos`
            // goes to 2 and then past the newline to 3. A line must keep its trailing spaces, or
            // the next one would not match at `pos`.
            for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
                QVERIFY2(text.mid(pos).startsWith(shown[i]), qPrintable(where));
                pos += shown[i].size();
                if (pos < text.size() && text[pos] == u'\n')
                    ++pos;
            }
            // Broken where the whole text, laid out at once, breaks.
            QCOMPARE(shown.mid(0, shown.size() - 1), firstLines(text, font, width, lines - 1));
            const QString last = shown.last();
            QVERIFY2(last.endsWith(kDots), qPrintable(where));
            // The "…" alone may be wider than the widget; it is then shown by itself and allowed
            // to overflow.
            QVERIFY2(plainTextWidth(last, font) <= width || last == kDots, qPrintable(where));
            // Empty when only the "…" is shown; `cut` then equals `pos` and the checks below still
            // hold.
            const QString head = last.chopped(1);
            QVERIFY2(text.mid(pos).startsWith(head), qPrintable(where));
            const qsizetype cut = pos + head.size();
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
            graphemes.setPosition(cut);
            QVERIFY2(graphemes.isAtBoundary(), qPrintable(where));
            // A cut at either edge of a run is fine, one inside is not: for a run of 8 units
            // starting at 3, cuts at 3 and 11 pass and 4 to 10 fail.
            for (const EmojiRun &r : runs)
                QVERIFY2(cut <= r.start || cut >= r.start + r.length, qPrintable(where));
            // As much as fits: the next whole character would not, unless the
            // line ends there.
            if (cut < text.size() && text[cut] != u'\n') {
                // One whole character more, with the "…" after it, has to be too wide; if it
                // fitted, the widget would have cut too early.
                const QString longer = text.mid(pos, nextWhole(text, cut) - pos) + kDots;
                QVERIFY2(plainTextWidth(longer, font) > width, qPrintable(where + QStringLiteral(" (%1 fits)").arg(longer)));
            }
        }
    }

    // What paints is what the lines say, drawn as any text is: the glyphs
    // kept from the layout, the "…" after them, the lines' alignment.
    void paintsItsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("align");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        const QString cn = QStringLiteral("标题\n") + chineseWithEmoji(600) + QStringLiteral("\n结尾");
        QTest::newRow("Chinese with emoji") << cn << 2 << left;
        QTest::newRow("Chinese with emoji, three lines") << chineseWithEmoji(600) << 3 << left;
        QTest::newRow("ASCII words") << asciiWords(600) << 2 << left;
        QTest::newRow("one line") << cn << 1 << left;
        QTest::newRow("fits") << QStringLiteral("早上好 \u2600\uFE0F\n1\uFE0F\u20E3 ok") << 2 << left;
        QTest::newRow("centred") << cn << 2 << int(Qt::AlignHCenter | Qt::AlignVCenter);
        QTest::newRow("to the right") << QStringLiteral("早上好 \u2600\uFE0F\n") + asciiWords(300) << 2
                                      << int(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Renders the widget, then draws the lines it reports one by one with drawPlainText, and
    // compares the two pictures. It relies on shownLines() being right, which lastLineCut()
    // checks.
    void paintsItsLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, align);
        const QFont font = appFont(13);
        const QColor pen(0xE0, 0xE0, 0xE0);
        const QColor ground(0x30, 0x30, 0x30);
        for (int width : {97, 180, 361}) {
            ElidedText widget(lines);
            widget.setFont(font);
            widget.setColor(pen);
            widget.setAlignment(Qt::Alignment(align));
            widget.setText(text);
            // The 6 px beyond the height asked for leave 3 px above the lines, so the vertical
            // centring is tested as well.
            widget.resize(width, widget.heightForWidth(width) + 6);
            QImage painted(widget.size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(ground);
            // DrawChildren without DrawWindowBackground keeps the widget from filling the picture
            // first, so the text lands on the same ground as in the expected one.
            widget.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);

            QImage expected(widget.size(), QImage::Format_ARGB32_Premultiplied);
            expected.fill(ground);
            {
                QPainter p(&expected);
                p.setFont(font);
                p.setPen(pen);
                const QFontMetrics fm(font);
                const QStringList shown = widget.shownLines();
                int y = std::max(0, (widget.height() - int(shown.size()) * fm.lineSpacing()) / 2);
                for (const QString &line : shown) {
                    // Each line gets a row of its own with only the horizontal part of the
                    // alignment. The vertical place comes from `y`, worked out for the block of
                    // lines as a whole.
                    drawPlainText(p, QRect(0, y, width, fm.lineSpacing()),
                                  (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
                    y += fm.lineSpacing();
                }
            }
            int differing = 0;
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x) {
                    const QRgb a = painted.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    // A pixel counts once when any channel is off by more than 40, which lets
                    // slight differences in edge smoothing pass. Up to 4 such pixels are accepted
                    // in the whole picture.
                    differing += std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                                 std::abs(qBlue(a) - qBlue(b)) > 40;
                }
            QVERIFY2(differing <= 4, qPrintable(QStringLiteral("at %1 px, %2 pixels differ").arg(width).arg(differing)));
            // Where the text holds the sun emoji and the width leaves room, the picture must
            // contain colour. Comparing alone would miss an emoji drawn colourless in both
            // pictures.
            if (text.contains(QChar(0x2600)) && width > 150)
                QVERIFY(colourPixels(painted) > 0);
        }
    }

    // The text shows whole where it fits: no "…" then.
    void fittingTextIsWhole()
    {
        ElidedText widget(2);
        widget.setFont(appFont(13));
        widget.setText(QStringLiteral("早上好 \u2600\uFE0F"));
        widget.resize(300, 100);
        QCOMPARE(widget.shownLines(), QStringList{QStringLiteral("早上好 \u2600\uFE0F")});
        QVERIFY(!widget.isElided());
        // The new text is set without a resize, so setText() itself must drop the lines laid out
        // before. Two lines fill the limit exactly, and with nothing left over no "…" is added.
        widget.setText(QStringLiteral("第一行\n第二行"));
        QCOMPARE(widget.shownLines(), (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行")}));
    }
};

ZUNO_TEST_MAIN(TestElidedCut)
#include "tst_elided_cut.moc"
