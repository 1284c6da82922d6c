// Text in a fixed number of lines: where the last line is cut. It fits the
// width, ends in "…", breaks between whole characters (an emoji sequence is
// one) and keeps as much as fits, for every shape of text a message takes.
#include "core/widgets/elided_text.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "test_main.h"
#include "text_samples.h"

#include <QTextBoundaryFinder>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

const QChar kDots(0x2026);

// The next place after `pos` between whole characters of `text`.
qsizetype nextWhole(const QString &text, qsizetype pos)
{
    for (const EmojiRun &r : emojiRuns(text))
        if (r.start == pos)
            return r.start + r.length;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(pos);
    return graphemes.toNextBoundary();
}

} // namespace

class TestElidedCut : public QObject {
    Q_OBJECT
private slots:
    void lastLineCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("widths");
        QList<int> many;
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
        QString shortLines;
        for (int i = 1; i <= 200; ++i)
            shortLines += QStringLiteral("第%1行 \u2600\uFE0F\n").arg(i);
        QTest::newRow("many short lines") << shortLines << 3 << many;
        QTest::newRow("one word longer than the width")
            << QStringLiteral("see ") + QString(400, u'x') + QStringLiteral(" then") << 2 << many;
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
            widget.resize(width, 200);
            const QStringList shown = widget.shownLines();
            const QString where = QStringLiteral("at %1 px: %2").arg(width).arg(shown.join(QLatin1Char('|')));
            QVERIFY2(!shown.isEmpty() && shown.size() <= lines, qPrintable(where));
            // The lines before the last are the text's own, in order.
            qsizetype pos = 0;
            for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
                QVERIFY2(text.mid(pos).startsWith(shown[i]), qPrintable(where));
                pos += shown[i].size();
                if (pos < text.size() && text[pos] == u'\n')
                    ++pos;
            }
            const QString last = shown.last();
            QVERIFY2(last.endsWith(kDots), qPrintable(where));
            QVERIFY2(plainTextWidth(last, font) <= width || last == kDots, qPrintable(where));
            const QString head = last.chopped(1);
            QVERIFY2(text.mid(pos).startsWith(head), qPrintable(where));
            const qsizetype cut = pos + head.size();
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
            graphemes.setPosition(cut);
            QVERIFY2(graphemes.isAtBoundary(), qPrintable(where));
            for (const EmojiRun &r : runs)
                QVERIFY2(cut <= r.start || cut >= r.start + r.length, qPrintable(where));
            // As much as fits: the next whole character would not, unless the
            // line ends there.
            if (cut < text.size() && text[cut] != u'\n') {
                const QString longer = text.mid(pos, nextWhole(text, cut) - pos) + kDots;
                QVERIFY2(plainTextWidth(longer, font) > width, qPrintable(where + QStringLiteral(" (%1 fits)").arg(longer)));
            }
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
        widget.setText(QStringLiteral("第一行\n第二行"));
        QCOMPARE(widget.shownLines(), (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行")}));
    }
};

ZUNO_TEST_MAIN(TestElidedCut)
#include "tst_elided_cut.moc"
