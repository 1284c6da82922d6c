// Text in a fixed number of lines asks for the height of the lines it shows:
// at a width narrower than one character, with combining marks that take no
// room, and the same whether that width was laid out already or not.
#include "core/widgets/elided_text.h"
#include "test_main.h"
#include "text_samples.h"

#include <QFontMetrics>

using namespace zuno;
using namespace zuno::test;

namespace {

QString repeated(const QString &s, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

QList<int> range(int from, int to, int step = 1)
{
    QList<int> out;
    for (int w = from; w <= to; w += step)
        out << w;
    return out;
}

} // namespace

class TestElidedHeight : public QObject {
    Q_OBJECT
private slots:
    void heightIsThatOfTheLinesShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("two Han characters in three lines, narrower than one")
            << QStringLiteral("汉字") << 3 << range(1, 12);
        QTest::newRow("four Han characters in three lines, about one wide")
            << QStringLiteral("汉字汉字") << 3 << range(1, 40, 3);
        QTest::newRow("kana with combining voiced marks")
            << repeated(QStringLiteral("か\u3099"), 20) << 2 << QList<int>{260, 300, 361};
        QTest::newRow("kana with combining semi-voiced marks")
            << repeated(QStringLiteral("は\u309A"), 20) << 2 << QList<int>{260, 300, 361};
        // A text that does take every line, at widths about the ones above.
        QTest::newRow("Chinese with emoji over all lines") << chineseWithEmoji(300) << 3 << QList<int>{1, 6, 13, 30, 120, 361};
        QTest::newRow("precomposed kana over both lines") << repeated(QStringLiteral("が"), 40) << 2 << QList<int>{260, 300};
    }
    void heightIsThatOfTheLinesShown()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QList<int>, widths);
        const QFont font = appFont(13);
        const int line = QFontMetrics(font).lineSpacing();
        for (int width : widths) {
            ElidedText widget(lines);
            widget.setFont(font);
            widget.setText(text);
            // Asked before anything at this width is laid out, as a layout asks.
            const int asked = widget.heightForWidth(width);
            widget.resize(width, asked);
            const QStringList shown = widget.shownLines();
            const QString where = QStringLiteral("at %1 px: %2").arg(width).arg(shown.join(QLatin1Char('|')));
            QVERIFY2(!shown.isEmpty(), qPrintable(where));
            QVERIFY2(asked == int(shown.size()) * line,
                     qPrintable(where + QStringLiteral(" (asks %1 lines)").arg(double(asked) / line)));
            // And the same once the width is laid out.
            QCOMPARE(widget.heightForWidth(width), asked);
        }
    }
};

ZUNO_TEST_MAIN(TestElidedHeight)
#include "tst_elided_height.moc"
