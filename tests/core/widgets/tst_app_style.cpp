// The client's look for stock controls and its icon font: every icon the client
// names is a glyph of the font, and the plain Qt controls are drawn in the
// theme's colours rather than Fusion's.
#include "core/widgets/app_style.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/switch_button.h"
#include "core/widgets/theme.h"
#include "test_env.h"
#include "test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

using namespace zuno;
using namespace zuno::test;

namespace {

// The font package's own list of names and code points.
QHash<QString, char32_t> packageCodePoints()
{
    // An unreadable file gives an empty table. The test checks for that first, so a missing
    // package is reported as such and not as an unknown icon.
    QFile f(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, char32_t> out;
    // Takes a quoted name and the hexadecimal number after the colon: the entry "home": e88a gives
    // the name home and the code point 0xE88A. Built once and kept, being static.
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
    for (auto it = entry.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(1), char32_t(m.captured(2).toUInt(nullptr, 16)));
    }
    return out;
}

// Counts the pixels close to a colour, each channel on its own. With red (224, 32, 32) and a
// tolerance of 60, a pixel needs red of at least 164 and green and blue of at most 92.
int pixelsOf(const QImage &img, const QColor &c, int tolerance = 24)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // Pixels that are half transparent or fainter don't count, which leaves out the thin
            // edge of a smoothed shape.
            if (p.alpha() > 128 && std::abs(p.red() - c.red()) <= tolerance &&
                std::abs(p.green() - c.green()) <= tolerance && std::abs(p.blue() - c.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Compares channel by channel and ignores alpha. With the default tolerance, 100 matches 94 to
// 106. Rendered colours can be off by a few steps, so an exact comparison would be brittle.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestAppStyle : public QObject {
    Q_OBJECT
private slots:
    void everyIconIsAGlyphOfTheFont()
    {
        QVERIFY2(loadIconFont(), "the Material Icons font is not installed");
        // The raw font is the one the system really picked. Asking for a missing family gives a
        // substitute without an error, which is why the family name is compared before the glyphs.
        const QRawFont raw = QRawFont::fromFont(iconFont(24));
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), QStringLiteral("Material Icons"));
        const QHash<QString, char32_t> package = packageCodePoints();
        QVERIFY2(!package.isEmpty(), "the font package's list of names is missing");
        // Three checks for each icon: the package knows the name, it gives the name the same code
        // point, and the installed font can draw it. A wrong code point that belongs to another
        // icon would pass the last check alone.
        for (const IconGlyph &g : iconGlyphs()) {
            const QString name = QString::fromLatin1(g.name);
            QVERIFY2(package.contains(name), qPrintable(name + QStringLiteral(" is not an icon of the font")));
            QCOMPARE(package.value(name), g.codePoint);
            QVERIFY2(raw.supportsCharacter(g.codePoint), qPrintable(name + QStringLiteral(" has no glyph")));
        }
    }

    void iconsDrawInTheirColourInsideTheirBox()
    {
        QVERIFY(loadIconFont());
        const QColor red(0xE0, 0x20, 0x20);
        for (Icon icon : {Icon::ArrowBack, Icon::Bell, Icon::Fingerprint, Icon::Hash}) {
            // At a scale of 1.0 the 24 pixel box is an image of exactly 24 by 24, so pixel counts
            // can be compared with the box's area.
            const QImage img = iconPixmap(icon, red, 24, 1.0).toImage();
            QCOMPARE(img.size(), QSize(24, 24));
            // A glyph covers a fair part of its box and nothing else is drawn.
            const int inked = pixelsOf(img, red, 60);
            QVERIFY2(inked > 24, qPrintable(QString::fromLatin1(iconGlyph(icon).name)));
            // The box has 576 pixels and nine tenths of that is 518 in whole numbers, so between
            // 25 and 517 have to be inked. An empty picture fails the lower bound and a solid
            // block the upper one.
            QVERIFY(inked < 24 * 24 * 9 / 10);
        }
        // Different icons are different pictures.
        QVERIFY(iconPixmap(Icon::Bell, red, 24, 1.0).toImage() != iconPixmap(Icon::BellOff, red, 24, 1.0).toImage());
    }

    void scrollBarsAreSlimWithoutArrows()
    {
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        // The rest of the test measures this style, so it first makes sure that the application is
        // using it.
        QVERIFY(qobject_cast<AppStyle *>(QApplication::style()));
        QScrollArea area;
        area.resize(200, 200);
        auto *content = new QWidget;
        // Content 2000 pixels high in an area of 200 makes the vertical bar necessary and its
        // handle short.
        content->setFixedSize(180, 2000);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar *bar = area.verticalScrollBar();
        QCOMPARE(bar->width(), AppStyle::kScrollBarExtent);
        // The style works out the handle from these values alone, so the range, the page and the
        // position are copied from the bar. Left at their defaults, they would describe a
        // different handle.
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = Qt::Vertical;
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.pageStep = bar->pageStep();
        opt.sliderPosition = bar->sliderPosition();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        // At position 0 the handle touches the top, so no arrow button takes up room above it.
        QCOMPARE(handle.top(), 0);
        // By proportion alone the handle would be about 200 * 200 / 2000 = 20 pixels high. The
        // lower bound of 24 shows that the style keeps a minimum that can still be grabbed.
        QVERIFY(handle.height() >= 24 && handle.height() < bar->height());
        QVERIFY(bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        // The thumb in the theme's colour, the track not drawn.
        const QImage shot = bar->grab().toImage();
        QVERIFY(near(shot.pixelColor(bar->width() / 2, handle.center().y()), theme.colors().scrollbarThumb));
        // The point near the bottom is well clear of the handle at position 0. The wider tolerance
        // makes this check stricter, since the colour has to differ by more than 12 in some
        // channel.
        QVERIFY(!near(shot.pixelColor(bar->width() / 2, bar->height() - 4), theme.colors().scrollbarThumb, 12));
        // A click under the handle pages down; dragging the handle scrolls.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() - 4));
        // Polled, as the value need not have changed by the time the click returns.
        QTRY_VERIFY(bar->value() > 0);
        // Back to the top, so the handle is again where the rectangle measured above says it is.
        bar->setValue(0);
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(4, handle.center().y()));
        // Built by hand to state the buttons exactly: a move changes no button, hence NoButton,
        // but the left one is held down, which is what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(4, handle.center().y() + 60),
                         bar->mapToGlobal(QPointF(4, handle.center().y() + 60)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(4, handle.center().y() + 60));
        // The value was reset to 0 before the press, so anything above it comes from the 60 pixel
        // drag.
        QVERIFY(bar->value() > 0);
    }

    void textFieldsAreFilledWithoutABorder_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textFieldsAreFilledWithoutABorder()
    {
        QFETCH(bool, dark);
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        // Set before the window exists, so the field is created and drawn in the row's mode.
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        QWidget window;
        window.resize(320, 120);
        auto *col = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        field->setPlaceholderText(QStringLiteral("频道名称"));
        col->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The padding is inside the field: 14 above and below the text line.
        QVERIFY(field->sizeHint().height() >= QFontMetrics(field->font()).height() + 2 * AppStyle::kFieldPaddingY);
        const QImage shot = field->grab().toImage();
        const QColor fill = theme.colors().surfaceContainerHighest;
        // Filled to the edge (no border line), with rounded corners.
        QVERIFY(near(shot.pixelColor(shot.width() / 2, 1), fill));
        // Both points lie one pixel inside the edge, where a border line or its inner shade would
        // show. They also miss the placeholder, which starts further in.
        QVERIFY(near(shot.pixelColor(1, shot.height() / 2), fill));
        // The very corner has to differ from the fill, which a square field would fail.
        QVERIFY(!near(shot.pixelColor(0, 0), fill));
        // Its text starts 16 pixels in.
        QStyleOptionFrame frame;
        // Gives the style the field's size and state, from which it works out the rectangle for
        // the text.
        frame.initFrom(field);
        QCOMPARE(field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field).left(),
                 AppStyle::kFieldPaddingX);
    }

    // A divider is one line of the subtle divider colour, not a white and
    // black bevel.
    void dividersAreOneLineOfTheDividerColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dividersAreOneLineOfTheDividerColour()
    {
        QFETCH(bool, dark);
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        const ColorScheme &c = theme.colors();
        QWidget window;
        window.resize(200, 60);
        auto *row = new QHBoxLayout(&window);
        auto *across = new QFrame(&window);
        across->setFrameShape(QFrame::HLine);
        auto *down = new QFrame(&window);
        down->setFrameShape(QFrame::VLine);
        // The stretch gives the horizontal line all the width that the vertical one leaves.
        row->addWidget(across, 1);
        row->addWidget(down);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The background counts as "nothing drawn" when the lines are measured.
        const QColor page = window.palette().color(QPalette::Window);
        // Walks across the divider through its middle and counts the pixels that differ from the
        // page. Five pixels of page, page, divider, page, page give 1. Any colour that is neither
        // gives -1, so a bevel fails even if one of its lines happens to be right.
        const auto lineOf = [&](const QImage &shot, bool horizontal) {
            int drawn = 0;
            const int extent = horizontal ? shot.height() : shot.width();
            for (int i = 0; i < extent; ++i) {
                const QColor px = horizontal ? shot.pixelColor(shot.width() / 2, i) : shot.pixelColor(i, shot.height() / 2);
                if (near(px, page))
                    continue;
                if (!near(px, c.outlineVariant))
                    return -1;
                ++drawn;
            }
            return drawn;
        };
        // A count of 0 would mean an invisible divider and 2 a line that is too thick.
        QCOMPARE(lineOf(across->grab().toImage(), true), 1);
        QCOMPARE(lineOf(down->grab().toImage(), false), 1);
    }

    void buttonsAndBoxesCarryTheTheme()
    {
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        theme.setMode(ThemeMode::Dark);
        const ColorScheme &c = theme.colors();
        QWidget window;
        auto *col = new QVBoxLayout(&window);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &window);
        auto *check = new QCheckBox(QStringLiteral("删除消息"), &window);
        check->setChecked(true);
        auto *toggle = new SwitchButton(theme, &window);
        toggle->setChecked(true);
        col->addWidget(box);
        col->addWidget(check);
        col->addWidget(toggle);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Dialog buttons carry no platform icons and are the theme's rounded buttons.
        for (QAbstractButton *b : box->buttons())
            QVERIFY(b->icon().isNull());
        QPushButton *ok = box->button(QDialogButtonBox::Ok);
        // The filled look checked below is that of the default button, so it is set before the
        // picture is taken.
        ok->setDefault(true);
        QVERIFY(ok->height() >= 40);
        QImage shot = ok->grab().toImage();
        // Three pixels down in the middle is inside the button but above its text, which sits
        // around the centre of at least 40 pixels.
        QVERIFY(near(shot.pixelColor(shot.width() / 2, 3), c.primary));
        QVERIFY(!near(shot.pixelColor(0, 0), c.primary)); // rounded, no square corner
        QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
        // Stock texts are Qt's Chinese ones, cancel on the left as in the app's dialogs.
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        // The order comes from the style's button layout: the box was only told which buttons to
        // have.
        QVERIFY(cancel->x() < ok->x());
        // A text from Qt's own catalogue, which shows that the translation is installed for the
        // whole application and not just for dialog buttons.
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
        shot = cancel->grab().toImage();
        // The button that is not the default has a quiet surface fill in place of the primary
        // colour.
        QVERIFY(near(shot.pixelColor(shot.width() / 2, 3), c.surfaceContainerHigh));
        // A ticked box is a primary square, not Fusion's white one.
        QStyleOptionButton checkOption;
        // The style needs the size and state of the check box to tell where in the widget the
        // square lies.
        checkOption.initFrom(check);
        const QRect indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &checkOption, check);
        shot = check->grab().toImage();
        // Four pixels in from both sides is past the rounded corner. The tolerance is wide to
        // allow for smoothing near the tick.
        QVERIFY(near(shot.pixelColor(indicator.left() + 4, indicator.top() + 4), c.primary, 30));
        // A switch that is on shows a primary track.
        shot = toggle->grab().toImage();
        // Sampled near the left end at half height, where the track shows while the switch is on.
        QVERIFY(near(shot.pixelColor(8, toggle->height() / 2), c.primary, 30));
        // The spy has to be in place before the click, as it records just the signals sent after
        // it was made.
        QSignalSpy clicked(toggle, &QAbstractButton::clicked);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // It was switched on above, so one click turns it off.
        QVERIFY(!toggle->isChecked());
    }
};

ZUNO_TEST_MAIN(TestAppStyle)
#include "tst_app_style.moc"
