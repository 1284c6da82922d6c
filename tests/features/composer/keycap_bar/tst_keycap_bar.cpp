// Keycaps typed or pasted in the composer as the chat page builds it (the
// bar's font and style sheet) draw as one colour emoji each, one emoji wide,
// whatever the field showed before: the first keycap shaped beside Chinese
// used to give every keycap after it a digit and an empty box.
#include "../composer_fixture.h"
#include "core/widgets/emoji_text.h"
#include "input_method_typing.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <memory>

using namespace zuno;
using namespace zuno::test;

namespace {

// Pixels of a tint in `area`: the field's fill and its pen are greys, the
// keycap emoji is blue.
int tintedPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 40 && c.value() > 60)
                ++n;
        }
    return n;
}

} // namespace

class TestKeycapBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { f = std::make_unique<ComposerFixture>(); f->open(f->general); }
    void cleanupTestCase() { f.reset(); }

    // In this order on purpose: the face the first keycap got beside Chinese
    // was kept for the keycaps after it, alone or among Latin letters.
    void keycapsDrawAsOneEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("typed after Chinese and a sun") << QStringLiteral("早上好 \u2600\uFE0F 1\uFE0F\u20E3 ok") << false;
        QTest::newRow("pasted alone") << QStringLiteral("1\uFE0F\u20E3") << true;
        QTest::newRow("typed between Latin letters") << QStringLiteral("a 1\uFE0F\u20E3 b") << false;
        QTest::newRow("pasted, two among Chinese") << QStringLiteral("按#\uFE0F\u20E3或*\uFE0F\u20E3") << true;
    }
    void keycapsDrawAsOneEmoji()
    {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        ComposerField *field = f->field();
        f->bar()->setText(QString());
        field->setFocus();
        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(waitUntil([&] { return field->text() == text; }));
        } else {
            commitByCharacter(field, text);
        }
        QCOMPARE(field->text(), text);

        const QImage shot = field->viewport()->grab().toImage();
        const QFont font = field->font();
        int keycaps = 0;
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            if (text[i] != QChar(0xFE0F) || text[i + 1] != QChar(0x20E3))
                continue;
            ++keycaps;
            QTextCursor c(field->document());
            c.setPosition(int(i - 1));
            const QRect start = field->cursorRect(c);
            c.setPosition(int(i + 2));
            const QRect end = field->cursorRect(c);
            const QRect glyph(start.left(), start.top(), end.left() - start.left(), start.height());
            const QString where = QStringLiteral("keycap at %1: %2 px wide, %3 tinted pixels")
                                      .arg(i - 1)
                                      .arg(glyph.width())
                                      .arg(tintedPixels(shot, glyph));
            // As wide as the message view measures it, and in colour.
            QVERIFY2(std::abs(glyph.width() - plainTextWidth(text.mid(i - 1, 3), font)) <= 1.0, qPrintable(where));
            QVERIFY2(tintedPixels(shot, glyph) > glyph.width() * glyph.height() / 4, qPrintable(where));
        }
        QVERIFY(keycaps > 0);
    }

private:
    std::unique_ptr<ComposerFixture> f;
};

ZUNO_TEST_MAIN(TestKeycapBar)
#include "tst_keycap_bar.moc"
