// Emoji in text from outside draw from the colour face: which stretches of a
// text are emoji, and every drawing path that shows such text (painted rows,
// the elided-text widget, labels through the application style).
#include "core/widgets/app_style.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/text_line_cache.h"
#include "core/widgets/theme.h"
#include "test_main.h"
#include "text_samples.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTest>

#include <cmath>

using namespace zuno;
using namespace zuno::test;

namespace {

// The first and last rows holding clear colour.
QPair<int, int> colourRows(const QImage &image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 100 && c.value() > 60) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    return {first, last};
}

QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x30, 0x30, 0x30));
    return image;
}

using Runs = QList<EmojiRun>;

} // namespace

Q_DECLARE_METATYPE(Runs)

class TestEmojiText : public QObject {
    Q_OBJECT

private slots:
    // Labels draw through the client's style, as in the app.
    void initTestCase() { AppStyle::apply(ColorScheme::darkScheme()); }

    void runsOfEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Runs>("runs");
        QTest::newRow("chinese") << QStringLiteral("早上好") << Runs{};
        QTest::newRow("sun with selector") << QStringLiteral("早上好 \u2600\uFE0F") << Runs{{4, 2}};
        QTest::newRow("bare sun is text") << QStringLiteral("早上好 \u2600") << Runs{};
        QTest::newRow("text selector") << QStringLiteral("\u2600\uFE0E \U0001F319\uFE0E") << Runs{};
        QTest::newRow("emoji by default") << QStringLiteral("晚安 \U0001F319") << Runs{{3, 2}};
        QTest::newRow("basic plane default") << QStringLiteral("\u231A\u2B50") << Runs{{0, 2}};
        QTest::newRow("digits and symbols") << QStringLiteral("#1 * \u00A9 \u00AE \u2192 \u2122 \u2764") << Runs{};
        QTest::newRow("keycap") << QStringLiteral("按1\uFE0F\u20E3键") << Runs{{1, 3}};
        QTest::newRow("hash keycap") << QStringLiteral("#\uFE0F\u20E3") << Runs{{0, 3}};
        QTest::newRow("family") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << Runs{{0, 8}};
        QTest::newRow("joined text default") << QStringLiteral("\u2764\uFE0F\u200D\U0001F525") << Runs{{0, 5}};
        QTest::newRow("skin tone") << QStringLiteral("好\U0001F44D\U0001F3FD") << Runs{{1, 4}};
        QTest::newRow("tone on text default") << QStringLiteral("\u261D\U0001F3FB") << Runs{{0, 3}};
        QTest::newRow("toned joined")
            << QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB") << Runs{{0, 7}};
        QTest::newRow("flags side by side") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5")
                                            << Runs{{0, 8}};
        QTest::newRow("region flag")
            << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")
            << Runs{{0, 14}};
        QTest::newRow("apart") << QStringLiteral("\u2600\uFE0F 和 \U0001F319") << Runs{{0, 2}, {5, 2}};
        QTest::newRow("side by side") << QStringLiteral("\u2600\uFE0F\U0001F319") << Runs{{0, 4}};
        QTest::newRow("lone selector") << QStringLiteral("\uFE0F a \uFE0F\n\uFE0F") << Runs{};
        QTest::newRow("trailing joiner") << QStringLiteral("\U0001F44D\u200D") << Runs{{0, 2}};
        QTest::newRow("lone surrogates") << QStringLiteral("a\xD83C" "b\xDF19") << Runs{};
        QTest::newRow("unicode 15") << QStringLiteral("\U0001FAE8") << Runs{{0, 2}};
    }
    void runsOfEmoji()
    {
        QFETCH(QString, text);
        QFETCH(Runs, runs);
        QCOMPARE(emojiRuns(text), runs);
        QCOMPARE(hasEmojiRuns(text), !runs.isEmpty());
        const QList<QTextLayout::FormatRange> formats = emojiFormats(text);
        QCOMPARE(formats.size(), runs.size());
        for (int i = 0; i < formats.size(); ++i) {
            QCOMPARE(formats[i].start, runs[i].start);
            QCOMPARE(formats[i].length, runs[i].length);
            QCOMPARE(formats[i].format.fontFamilies().toStringList().first(), Theme::emojiFontFamilies().first());
        }
    }

    // "☀️" through each way text is drawn, at the sizes the screens use (the
    // colour face is a bitmap font, scaled); the bare sun stays a text glyph.
    void everyPathDrawsEmojiInColour_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("px");
        for (const char *path : {"drawText", "baseline", "line cache", "elided line cache", "elided widget",
                                 "wrapped widget", "label"})
            for (int px : {11, 12, 14, 16, 26})
                QTest::addRow("%s %dpx", path, px) << QString::fromLatin1(path) << px;
    }
    void everyPathDrawsEmojiInColour()
    {
        QFETCH(QString, path);
        QFETCH(int, px);
        const QFont font = appFont(px);
        const auto draw = [&](const QString &text) {
            QImage image = canvas(QSize(24 * px, 3 * px));
            QPainter p(&image);
            p.setFont(font);
            p.setPen(QColor(0xE0, 0xE0, 0xE0));
            const QRect box(0, 0, image.width(), image.height());
            if (path == u"drawText") {
                drawPlainText(p, box, Qt::AlignLeft | Qt::AlignVCenter, text);
            } else if (path == u"baseline") {
                drawPlainText(p, QPointF(0, 2 * px), text);
            } else if (path == u"line cache") {
                TextLineCache().draw(p, box, Qt::AlignLeft, text, font);
            } else if (path == u"elided line cache") {
                // Cut: only the start stays, with the emoji in it.
                const QString longer = text + QString(40, u'长');
                TextLineCache().draw(p, box.adjusted(0, 0, -8 * px, 0), Qt::AlignLeft, longer, font);
            } else {
                p.end();
                QWidget *w = nullptr;
                if (path == u"label") {
                    auto *label = new QLabel(text);
                    label->setTextFormat(Qt::PlainText);
                    w = label;
                } else {
                    auto *elided = new ElidedText(path == u"wrapped widget" ? 3 : 1);
                    elided->setText(path == u"wrapped widget" ? text + QString(30, u'字') : text);
                    w = elided;
                }
                std::unique_ptr<QWidget> owner(w);
                w->setFont(font);
                w->setAutoFillBackground(false);
                w->setAttribute(Qt::WA_TranslucentBackground);
                w->resize(path == u"wrapped widget" ? 12 * px : image.width(),
                          path == u"wrapped widget" ? 4 * px : image.height());
                image = canvas(w->size());
                w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            return image;
        };
        // The sun, and a keycap (whose selector Qt would shape apart from it).
        const std::pair<QString, QString> pairs[] = {{QStringLiteral("早\u2600\uFE0F"), QStringLiteral("早\u2600")},
                                                     {QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("1")}};
        for (const auto &[emoji, text] : pairs) {
            const int coloured = colourPixels(draw(emoji));
            QVERIFY2(coloured > px * px / 8,
                     qPrintable(QStringLiteral("%1: %2 coloured pixels").arg(emoji).arg(coloured)));
            QCOMPARE(colourPixels(draw(text)), 0);
        }
    }

    // A line of emoji alone sits where the text face puts a line, as beside
    // text: the colour face's own smaller ascent moves it nowhere. (Before
    // the colour face was given to "☀️", it drew no colour at all.)
    void emojiAloneKeepsTheBaseline_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("align");
        QTest::newRow("drawText centred") << QStringLiteral("drawText") << int(Qt::AlignVCenter);
        QTest::newRow("drawText bottom") << QStringLiteral("drawText") << int(Qt::AlignBottom);
        QTest::newRow("line cache centred") << QStringLiteral("line cache") << int(Qt::AlignVCenter);
        QTest::newRow("line cache bottom") << QStringLiteral("line cache") << int(Qt::AlignBottom);
    }
    void emojiAloneKeepsTheBaseline()
    {
        QFETCH(QString, path);
        QFETCH(int, align);
        const QFont font = appFont(24);
        TextLineCache cache;
        const auto rows = [&](const QString &text) {
            QImage image = canvas(QSize(200, 60));
            QPainter p(&image);
            p.setFont(font);
            p.setPen(QColor(0xE0, 0xE0, 0xE0));
            if (path == u"drawText")
                drawPlainText(p, image.rect(), Qt::AlignLeft | align, text);
            else
                cache.draw(p, image.rect(), Qt::AlignLeft | align, text, font);
            p.end();
            return colourRows(image);
        };
        const auto alone = rows(QStringLiteral("\u2600\uFE0F"));
        QVERIFY(alone.first >= 0);
        QCOMPARE(alone, rows(QStringLiteral("月\u2600\uFE0F")));
    }

    // What is measured is what is drawn: an elided text with a colour emoji
    // fits the width it was cut for, and a keycap is one emoji wide.
    void emojiAreMeasuredAsDrawn_data()
    {
        // The width: given, or the one where the text face's grey glyphs
        // would just let `keeps` and "…" fit.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("keeps");
        const QString sun = QStringLiteral("\u2600\uFE0F");
        QTest::newRow("fits") << QStringLiteral("早上好 ") + sun << 200 << QString();
        QTest::newRow("cut after suns") << sun + sun + sun + sun + QStringLiteral("好好好") << 0 << sun + sun;
        QTest::newRow("cut in suns") << QString(8, u'a') + sun + sun + sun << 0 << QString(8, u'a') + sun;
        QTest::newRow("cut family") << QStringLiteral("ab\U0001F468\u200D\U0001F469\u200D\U0001F467cdefghijk") << 40
                                    << QString();
    }
    void emojiAreMeasuredAsDrawn()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, keeps);
        const QFont font = appFont(14);
        if (width == 0)
            width = int(std::ceil(QFontMetricsF(font).horizontalAdvance(keeps + QChar(0x2026))));
        const QString shown = elidedPlainText(text, font, width);
        QVERIFY(plainTextWidth(shown, font) <= width);
        QVERIFY(!shown.isEmpty());
        // Drawn unclipped, its ink ends inside the width.
        QImage image = canvas(QSize(3 * width, 40));
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(QColor(0xE0, 0xE0, 0xE0));
            drawPlainText(p, image.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shown);
        }
        int right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != image.pixel(0, 0)) {
                    right = x;
                    break;
                }
        QVERIFY2(right < width, qPrintable(QStringLiteral("ink to %1").arg(right)));
        if (shown != text) {
            QVERIFY(shown.endsWith(QChar(0x2026)));
            // Cut between whole characters: no selector or joiner left dangling.
            const QString head = shown.chopped(1);
            QVERIFY(text.startsWith(head));
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
            graphemes.setPosition(head.size());
            QVERIFY(graphemes.isAtBoundary());
        }
        // A keycap shapes into one emoji, as wide as any other.
        QCOMPARE(plainTextWidth(QStringLiteral("1\uFE0F\u20E3"), font),
                 plainTextWidth(QStringLiteral("\U0001F319"), font));
        // The colour glyph is wider than the first face's grey one: measured so.
        QVERIFY(plainTextWidth(QStringLiteral("\u2600\uFE0F"), font) >
                QFontMetricsF(font).horizontalAdvance(QStringLiteral("\u2600")));
        const QString latin = QStringLiteral("abc");
        QCOMPARE(plainTextAdvance(latin, font), QFontMetrics(font).horizontalAdvance(latin));
    }
};

ZUNO_TEST_MAIN(TestEmojiText)
#include "tst_emoji_text.moc"
