// The new-message banner shows two lines of the body, broken by its own
// code: lines break between whole characters (an emoji sequence is one),
// each fits the label as drawn, the first holds what fits, and the last ends
// in "…" when text is left.
#include "core/notifications/message_banner.h"
#include "core/widgets/emoji_text.h"
#include "test_env.h"
#include "test_main.h"
#include "text_samples.h"

#include <QLabel>
#include <QTextBoundaryFinder>

using namespace zuno;
using namespace zuno::test;

namespace {

const QChar kDots(0x2026);

// Each digit becomes three UTF-16 units, the digit, U+FE0F and U+20E3, so "12" gives 6 units in
// which only offsets 0, 3 and 6 are whole-character boundaries.
QString keycaps(const QString &digits)
{
    QString out;
    for (const QChar d : digits)
        out += QString(d) + QChar(0xFE0F) + QChar(0x20E3);
    return out;
}

QString repeated(const QString &s, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

} // namespace

class TestBannerLines : public QObject {
    Q_OBJECT
private slots:
    void bodyBreaksBetweenWholeCharacters_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("keycaps after Chinese") << QStringLiteral("今天的安排 ") + keycaps(QStringLiteral("1234567890123456789")) +
                                                      QStringLiteral(" \U0001F389\U0001F44D\U0001F3FD");
        QTest::newRow("keycaps alone") << keycaps(QStringLiteral("12345678901234567890123456789012345"));
        QTest::newRow("families") << QStringLiteral("大家 ") +
                                         repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 30);
        // Ten UTF-16 units repeated 16 times. Flags put regional indicators in pairs, and a break
        // between the two halves would show two letters instead.
        QTest::newRow("flags and skin tones")
            << repeated(QStringLiteral("\U0001F1E8\U0001F1F3\U0001F44D\U0001F3FD\u2600\uFE0F"), 16);
        QTest::newRow("Chinese with emoji, over lines") << chineseWithEmoji(300).replace(40, 0, QLatin1Char('\n'));
        QTest::newRow("ASCII words") << asciiWords(200);
        QTest::newRow("fits one line") << QStringLiteral("早上好 \u2600\uFE0F 1\uFE0F\u20E3");
    }
    void bodyBreaksBetweenWholeCharacters()
    {
        QFETCH(QString, body);
        TestEnv env;
        MessageBanner banner(env.container());
        banner.setContent(QString(), QStringLiteral("Alice"), QStringLiteral("#游戏"), body);
        auto *label = banner.findChild<QLabel *>(QStringLiteral("bannerBody"));
        QVERIFY(label);
        const QFont font = label->font();
        const int width = label->contentsRect().width();
        // Guards the test itself: without a real width on the label, the fitting checks below
        // would mean nothing.
        QVERIFY(width > 100);
        // The banner shows newlines of the body as spaces, one for one. Offsets stay the same, and
        // every '\n' in the label is a break the banner made.
        const QString flat = QString(body).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        const QString where = QStringLiteral("%1 px: %2").arg(width).arg(lines.join(QLatin1Char('|')));
        QVERIFY2(!lines.isEmpty() && lines.size() <= 2, qPrintable(where));

        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, flat);
        qsizetype pos = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            const bool last = i + 1 == lines.size();
            // Only the last line may be cut, and only it ends in "…".
            const bool cut = last && flat.mid(pos) != line;
            // Whether the line was cut is judged by comparing it with the rest of the body, so a
            // body that itself ends in "…" is not mistaken for a cut one.
            const QString head = cut ? line.chopped(1) : line;
            QVERIFY2(!cut || line.endsWith(kDots), qPrintable(where));
            QVERIFY2(flat.mid(pos).startsWith(head), qPrintable(where));
            const qsizetype end = pos + head.size();
            graphemes.setPosition(end);
            QVERIFY2(graphemes.isAtBoundary(), qPrintable(where + QStringLiteral(" (breaks at %1)").arg(end)));
            // A space at the break may hang past the edge, so an uncut line is measured without
            // it. A cut line is measured with its "…".
            QVERIFY2(plainTextWidth(cut ? line : head.trimmed(), font) <= width, qPrintable(where));
            // The first line holds what fits: the next whole character would not.
            if (!last && flat.at(end) != QLatin1Char(' ')) {
                // The finder still stands at `end`, so this is the end of the next whole
                // character. Lines are filled character by character, so stopping early to keep a
                // word together would fail. A space next is exempt.
                const qsizetype next = graphemes.toNextBoundary();
                QVERIFY2(plainTextWidth(flat.mid(pos, next - pos), font) > width, qPrintable(where));
            }
            pos = end;
        }
        // A single line must hold the whole body; cutting it while the second line stands unused
        // fails here.
        if (lines.size() < 2)
            QCOMPARE(pos, flat.size());
    }
};

ZUNO_TEST_MAIN(TestBannerLines)
#include "tst_banner_lines.moc"
