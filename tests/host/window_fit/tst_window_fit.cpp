// The main window fits the screen it is on: 1100 x 720 centred where that
// fits, else cut to the screen's free area and kept inside it, with a minimum
// that never exceeds it. The real plug-in runs on offscreen screens of the
// sizes of a 1920 x 1080 laptop at 200 % (960 x 540) and at 150 % less a
// panel (1280 x 680), beside a full-size one; the offscreen platform frames
// every window with 2 pixels on each side once it is shown.
#include "main_window.h"
#include "plugins/qt_window_manager_plugin.h"
#include "test_env.h"
#include "test_main.h"
#include "window_fit.h"

#include <QScreen>
#include <QWindow>

using namespace zuno;
using namespace zuno::test;

namespace {

constexpr QSize kSize{1100, 720};
constexpr QSize kMinimum{940, 600};
const QMargins kOffscreenFrame{2, 2, 2, 2};

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The steps of a window set-up, in the order a row gives them.
void runSteps(WindowManagerPlugin &wm, const QStringList &steps)
{
    for (const QString &step : steps) {
        if (step == QLatin1String("minimum")) {
            WindowOptions options;
            options.minimumSize = kMinimum;
            options.title = QStringLiteral("ZUNO云栖");
            await(wm.waitUntilReadyToShow(options));
        } else if (step == QLatin1String("size")) {
            await(wm.setSize(kSize));
        } else if (step == QLatin1String("centre")) {
            await(wm.center());
        } else if (step == QLatin1String("show")) {
            await(wm.show());
        } else {
            QFAIL(qPrintable(step));
        }
    }
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
private slots:
    void fitting_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QPoint>("framePos");
        QTest::newRow("fits: as asked, centred") << kSize << QRect(0, 0, 1920, 1080) << QMargins() << kSize
                                                 << kMinimum << QPoint(410, 180);
        QTest::newRow("fits under a top panel") << kSize << QRect(0, 32, 1920, 1048) << QMargins() << kSize
                                                << kMinimum << QPoint(410, 196);
        QTest::newRow("fits on a second screen, framed")
            << kSize << QRect(1920, 0, 1920, 1080) << QMargins(1, 30, 1, 1) << kSize << kMinimum
            << QPoint(1920 + 409, 164);
        QTest::newRow("960x540: both ways cut") << kSize << QRect(0, 0, 960, 540) << QMargins() << QSize(960, 540)
                                                << QSize(940, 540) << QPoint(0, 0);
        QTest::newRow("1280x680: height cut") << kSize << QRect(0, 0, 1280, 680) << QMargins() << QSize(1100, 680)
                                              << kMinimum << QPoint(90, 0);
        QTest::newRow("1280x680, framed: the frame counts")
            << kSize << QRect(0, 0, 1280, 680) << QMargins(1, 30, 1, 1) << QSize(1100, 649) << kMinimum
            << QPoint(89, 0);
        QTest::newRow("narrower than the minimum, off the origin")
            << kSize << QRect(-900, 40, 900, 700) << QMargins(2, 2, 2, 2) << QSize(896, 696) << QSize(896, 600)
            << QPoint(-900, 40);
        QTest::newRow("asked below the minimum: the minimum") << QSize(800, 500) << QRect(0, 0, 1920, 1080)
                                                              << QMargins() << kMinimum << kMinimum << QPoint(490, 240);
    }
    void fitting()
    {
        QFETCH(QSize, requested);
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        const QSize minimum = windowfit::minimum(kMinimum, area, frame);
        QTEST(minimum, "minimum");
        const QSize size = windowfit::size(requested, minimum, area, frame);
        QTEST(size, "size");
        const QSize outer = size.grownBy(frame);
        const QPoint pos = windowfit::centred(outer, area);
        QTEST(pos, "framePos");
        QVERIFY(area.contains(QRect(pos, outer)));
    }

    // A window that is already placed moves no more than it must.
    void keptInside_data()
    {
        QTest::addColumn<QRect>("outer");
        QTest::addColumn<QPoint>("pos");
        const QRect area(0, 0, 960, 540);
        QTest::newRow("inside: stays") << QRect(10, 20, 500, 300) << QPoint(10, 20);
        QTest::newRow("above and left: pulled in") << QRect(-70, -90, 900, 500) << QPoint(0, 0);
        QTest::newRow("below and right: pulled in") << QRect(400, 300, 900, 500) << QPoint(60, 40);
        QTest::newRow("larger than the area: its top-left") << QRect(-70, -90, 1100, 720) << QPoint(0, 0);
    }
    void keptInside()
    {
        QFETCH(QRect, outer);
        QTEST(windowfit::inside(outer, QRect(0, 0, 960, 540)), "pos");
    }

    // The real plug-in, its requests in the client's order and in others, on
    // each screen; the frame comes with showing, so what fitted before must
    // fit again with it.
    void pluginOnAScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        const QStringList client{"minimum", "size", "centre", "show"};
        QTest::newRow("960x540") << "small" << client << QSize(956, 536) << QSize(940, 536);
        QTest::newRow("960x540, shown first, size before minimum")
            << "small" << QStringList{"show", "size", "minimum", "centre"} << QSize(956, 536) << QSize(940, 536);
        QTest::newRow("960x540, centred before sized")
            << "small" << QStringList{"minimum", "centre", "size", "show"} << QSize(956, 536) << QSize(940, 536);
        QTest::newRow("1280x680") << "laptop" << client << QSize(1100, 676) << kMinimum;
        QTest::newRow("1920x1080") << "large" << client << kSize << kMinimum;
    }
    void pluginOnAScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QStringList, steps);
        QScreen *target = screenNamed(screen);
        QVERIFY(target);
        const QRect area = target->availableGeometry();
        MainWindow window;
        window.setScreen(target);
        window.move(area.topLeft());
        QtWindowManagerPlugin wm(&window);
        runSteps(wm, steps);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        drainEvents();
        QCOMPARE(window.screen(), target);
        QCOMPARE(window.windowHandle()->frameMargins(), kOffscreenFrame);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QCOMPARE(window.size(), size);
        QCOMPARE(window.minimumSize(), minimum);
        const QRect frame = window.frameGeometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1);
        // Narrowing stops at the minimum, which the screen holds.
        window.resize(300, 200);
        QCOMPARE(window.size(), minimum);
    }

    // The host shows its window before the client's set-up runs (which may
    // never come): on a small screen it is inside the screen all the same.
    void hostFrameOnASmallScreen()
    {
        QScreen *small = screenNamed(QStringLiteral("small"));
        QVERIFY(small);
        MainWindow window;
        QtWindowManagerPlugin wm(&window);
        window.showAtInitialFrame();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        drainEvents();
        QVERIFY(small->availableGeometry().contains(window.frameGeometry()));
        QCOMPARE(window.size(), QSize(956, 536));
        QCOMPARE(window.screen(), small);
    }

    // Taken to a smaller screen, the window can be made small enough for it;
    // back on a large one, the minimum is the one asked for again.
    void minimumFollowsTheScreen()
    {
        QScreen *large = screenNamed(QStringLiteral("large"));
        QScreen *small = screenNamed(QStringLiteral("small"));
        QVERIFY(large && small);
        MainWindow window;
        window.setScreen(large);
        window.move(large->availableGeometry().topLeft());
        QtWindowManagerPlugin wm(&window);
        runSteps(wm, {"minimum", "size", "centre", "show"});
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.minimumSize(), kMinimum);
        window.windowHandle()->setScreen(small);
        QCOMPARE(window.minimumSize(), QSize(940, 536));
        window.windowHandle()->setScreen(large);
        QCOMPARE(window.minimumSize(), kMinimum);
    }
};

// Three screens side by side, the small one first (the primary).
ZUNO_TEST_MAIN_ON_SCREENS(TestWindowFit, R"([
    {"name": "small", "x": 0, "y": 0, "width": 960, "height": 540},
    {"name": "laptop", "x": 960, "y": 0, "width": 1280, "height": 680},
    {"name": "large", "x": 2240, "y": 0, "width": 1920, "height": 1080}])")

#include "tst_window_fit.moc"
