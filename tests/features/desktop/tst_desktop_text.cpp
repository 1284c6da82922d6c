// The painted rows' text cache (whole or elided lines, kept per text, font and
// width, bounded) and the fonts warmed at idle.
#include "core/widgets/font_warmup.h"
#include "core/widgets/text_line_cache.h"
#include "features/desktop/desktop_row_list.h"
#include "test_main.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace zuno;

namespace {

QFont testFont(int px, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// The columns holding a visible pixel.
QPair<int, int> inkColumns(const QImage &image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

class TestDesktopText : public QObject {
    Q_OBJECT

private slots:
    void linesAreWholeOrElided_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        QTest::newRow("fits") << QStringLiteral("general") << 200 << false;
        QTest::newRow("chinese fits") << QStringLiteral("频道 12") << 200 << false;
        QTest::newRow("too wide") << QStringLiteral("a rather long channel name that cannot fit") << 60 << true;
        QTest::newRow("chinese too wide") << QStringLiteral("一个名字非常非常非常非常长的频道") << 50 << true;
        QTest::newRow("emoji too wide") << QStringLiteral("🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉🎉") << 40 << true;
    }
    void linesAreWholeOrElided()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, elided);
        TextLineCache cache;
        const QFont font = testFont(13);
        const QString shown = cache.shownText(text, font, width);
        QCOMPARE(shown, QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        QCOMPARE(shown != text, elided);
        if (elided)
            QVERIFY(shown.endsWith(QChar(0x2026)));
        // Asked again: the kept line, no new entry (the whole text, and its cut).
        QCOMPARE(cache.shownText(text, font, width), shown);
        QCOMPARE(cache.size(), elided ? 2 : 1);
        // A text that fits serves every width it fits: no layout per width.
        if (!elided) {
            QCOMPARE(cache.shownText(text, font, width + 37), text);
            QCOMPARE(cache.size(), 1);
        }
    }

    void keyedByTextFontAndWidth()
    {
        TextLineCache cache;
        const QString text = QStringLiteral("a channel name of some length");
        const QString narrow = cache.shownText(text, testFont(13), 60);
        QCOMPARE(cache.shownText(text, testFont(13), 1000), text);     // wider: the whole text
        QVERIFY(cache.shownText(text, testFont(13, QFont::Bold), 60) != text);
        QVERIFY(cache.shownText(text, testFont(20), 60).size() < narrow.size()); // larger font: shorter
        QCOMPARE(cache.shownText(QStringLiteral("other"), testFont(13), 60), QStringLiteral("other"));
        // Each text and font: its whole line, plus one cut line per width that cuts it.
        QCOMPARE(cache.size(), 7);
        QVERIFY(cache.shownText(text, testFont(13), 61).endsWith(QChar(0x2026)));
        QCOMPARE(cache.size(), 8);
        QCOMPARE(cache.shownText(QString(), testFont(13), 60), QString());
        QCOMPARE(cache.shownText(text, testFont(13), 0), QString());
        QCOMPARE(cache.width(QString(), testFont(13)), 0);
        QCOMPARE(cache.width(QStringLiteral("abc"), testFont(13)),
                 int(std::ceil(QFontMetricsF(testFont(13)).horizontalAdvance(QStringLiteral("abc")))));
    }

    void boundedByItsCapacity()
    {
        TextLineCache cache(16);
        for (int i = 0; i < 100; ++i)
            cache.shownText(QStringLiteral("row %1").arg(i), testFont(12), 100);
        QVERIFY(cache.size() <= 16);
        // An evicted line is laid out again, the same.
        QCOMPARE(cache.shownText(QStringLiteral("row 0"), testFont(12), 100), QStringLiteral("row 0"));
    }

    // Drawn inside its box, at the side asked for, in the painter's pen.
    void drawsInsideTheBox_data()
    {
        QTest::addColumn<int>("align");
        QTest::addColumn<QString>("text");
        QTest::newRow("left") << int(Qt::AlignLeft) << QStringLiteral("ab");
        QTest::newRow("right") << int(Qt::AlignRight) << QStringLiteral("ab");
        QTest::newRow("centre") << int(Qt::AlignHCenter) << QStringLiteral("ab");
        QTest::newRow("elided") << int(Qt::AlignLeft) << QStringLiteral("a long line that runs far past the box");
    }
    void drawsInsideTheBox()
    {
        QFETCH(int, align);
        QFETCH(QString, text);
        TextLineCache cache;
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QRect box(40, 5, 100, 30);
        {
            QPainter p(&image);
            p.setPen(Qt::red);
            cache.draw(p, box, align, text, testFont(16));
        }
        const auto [first, last] = inkColumns(image);
        QVERIFY(first >= box.left() - 1);
        QVERIFY(last <= box.right() + 1);
        const int mid = (first + last) / 2;
        if (align == Qt::AlignLeft)
            QVERIFY(first < box.left() + 10);
        else if (align == Qt::AlignRight)
            QVERIFY(last > box.right() - 10);
        else
            QVERIFY(std::abs(mid - box.center().x()) <= 3);
        // Vertically centred in the box.
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        QVERIFY(top >= box.top() && bottom <= box.bottom());
        // In the pen's colour.
        for (int y = top; y <= bottom; ++y)
            for (int x = first; x <= last; ++x)
                if (const QRgb px = image.pixel(x, y); qAlpha(px) > 0)
                    QVERIFY(qRed(px) > 0 && qGreen(px) == 0 && qBlue(px) == 0);
    }

    void fontsWarmOnceTheLoopTurns()
    {
        int asked = 0;
        auto fonts = [&asked] {
            ++asked;
            return QList<QFont>{testFont(11), testFont(11), testFont(14, QFont::Bold)};
        };
        QObject context;
        warmFontsWhenIdle(&context, fonts);
        QCOMPARE(asked, 0); // not in the caller's frame
        QCoreApplication::sendPostedEvents();
        QTRY_COMPARE(asked, 1);

        // Gone before the loop turns: nothing runs.
        auto *gone = new QObject;
        warmFontsWhenIdle(gone, fonts);
        delete gone;
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QCOMPARE(asked, 1);
        warmFonts({}); // nothing to open
    }

    // The cached presence dot draws what the stroked circle drew: the fill in
    // the middle, the ring around it, nothing beyond; another colour is its own picture.
    void presenceDotIsTheDrawnCircle()
    {
        for (const QColor &fill : {QColor(Qt::green), QColor(Qt::gray)}) {
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                QPainter p(&image);
                paintPresenceDot(p, QPointF(20, 20), 5, fill, Qt::blue, 2);
            }
            QCOMPARE(image.pixelColor(20, 20), fill);
            QCOMPARE(image.pixelColor(24, 20), QColor(Qt::blue)); // on the ring (4 to 6 from the centre)
            QCOMPARE(image.pixelColor(27, 20), QColor(Qt::white));
            QCOMPARE(image.pixelColor(20, 11), QColor(Qt::white));
        }
    }
};

ZUNO_TEST_MAIN(TestDesktopText)
#include "tst_desktop_text.moc"
