// Emoji typed in the composer's field draw as the message will: in colour,
// a keycap as one emoji, laid out as wide as the message view measures the
// text. The field's text, and so what is sent, stays as typed.
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "features/chat/input_bar.h"
#include "input_method_typing.h"
#include "test_main.h"
#include "text_samples.h"

#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

using namespace zuno;
using namespace zuno::test;

class TestTypedEmoji : public QObject {
    Q_OBJECT
private slots:
    void typedEmojiDrawAsSent_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("colour");
        QTest::newRow("sun after Chinese") << QStringLiteral("早上好 \u2600\uFE0F") << true;
        QTest::newRow("keycap") << QStringLiteral("1\uFE0F\u20E3") << true;
        QTest::newRow("keycaps and a sun among text")
            << QStringLiteral("按#\uFE0F\u20E3或1\uFE0F\u20E3 \u2600\uFE0F") << true;
        QTest::newRow("text-style sun stays text") << QStringLiteral("晴 \u2600") << false;
    }
    void typedEmojiDrawAsSent()
    {
        QFETCH(QString, typed);
        QFETCH(bool, colour);
        const QFont font = appFont(14);
        ComposerField field;
        field.setFont(font);
        field.resize(400, 40);
        QPalette p = field.palette();
        p.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
        p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
        field.setPalette(p);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QStringList edits;
        connect(&field, &ComposerField::edited, &field, [&](const QString &text) { edits << text; });

        commitByCharacter(&field, typed);
        QCOMPARE(field.text(), typed);
        QVERIFY(!edits.isEmpty());
        QCOMPARE(edits.last(), typed);

        // Laid out as the message view measures it (a keycap is one emoji wide).
        const QTextLayout *layout = field.document()->firstBlock().layout();
        QVERIFY(layout && layout->lineCount() == 1);
        QVERIFY2(std::abs(layout->lineAt(0).naturalTextWidth() - plainTextWidth(typed, font)) < 0.5,
                 qPrintable(QStringLiteral("field %1, message %2")
                                .arg(layout->lineAt(0).naturalTextWidth())
                                .arg(plainTextWidth(typed, font))));
        const int coloured = colourPixels(field.grab().toImage());
        if (colour)
            QVERIFY2(coloured > 14 * 14 / 8, qPrintable(QStringLiteral("%1 coloured pixels").arg(coloured)));
        else
            QCOMPARE(coloured, 0);
    }

    // Text set from a draft shows the same way, and the field's text stays.
    void draftShowsTheSame()
    {
        ComposerField field;
        field.setFont(appFont(14));
        const QString draft = QStringLiteral("1\uFE0F\u20E3\n第二行 \u2600\uFE0F");
        field.setTextQuietly(draft);
        QCOMPARE(field.text(), draft);
        const QTextBlock first = field.document()->firstBlock();
        field.resize(400, 80);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QVERIFY(std::abs(first.layout()->lineAt(0).naturalTextWidth() -
                         plainTextWidth(QStringLiteral("1\uFE0F\u20E3"), appFont(14))) < 0.5);
    }
};

ZUNO_TEST_MAIN(TestTypedEmoji)
#include "tst_typed_emoji.moc"
