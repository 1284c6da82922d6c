// Where the placement filter puts a tooltip shown under a control: always on
// the screen, also from a window that reaches past its edges; under the
// control when there is room, else above it, else beside it, and over it
// only when it fits nowhere else.
#include "core/widgets/theme.h"
#include "shown_tooltip.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QToolTip>

using namespace zuno;
using namespace zuno::test;

namespace {

QString lines(int n, int width)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("第%1行 ").arg(i) + QString(width, QLatin1Char('x'));
    return out.join(QLatin1Char('\n'));
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestToolTipFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme_.applyToApplication(); }
    void cleanup()
    {
        QToolTip::hideText();
        QTRY_VERIFY(!shownToolTip());
    }

    // Geometry relative to the screen's available area `a`: the window's, the
    // control's inside it; the tooltip's size in lines and characters a line;
    // where it goes: under, above or beside the control, or over it when it
    // fits nowhere else.
    void placedInsideTheScreen_data()
    {
        const QRect a = available();
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("control");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("lineWidth");
        QTest::addColumn<QString>("side");
        QTest::newRow("room under") << a << QRect(100, 40, 120, 30) << 3 << 10 << "under";
        QTest::newRow("no room under") << a << QRect(100, a.height() - 60, 120, 30) << 6 << 10 << "above";
        QTest::newRow("taller than the room either side")
            << a << QRect(100, a.height() / 2 - 15, 120, 30) << a.height() / 25 << 10 << "beside";
        QTest::newRow("taller than the room either side, at the right")
            << a << QRect(a.width() - 230, a.height() / 2 - 15, 120, 30) << a.height() / 25 << 10 << "beside";
        QTest::newRow("taller than the screen") << a << QRect(100, 200, 120, 30) << a.height() / 10 << 10 << "beside";
        QTest::newRow("no room on any side")
            << a << QRect(0, a.height() / 2 - 15, a.width(), 30) << a.height() / 25 << 10 << "over";
        QTest::newRow("window past the screen's bottom")
            << QRect(a.left(), a.bottom() - 199, 500, 600) << QRect(100, 110, 120, 30) << 6 << 10 << "above";
        QTest::newRow("window past the screen's left edge")
            << QRect(a.left() - 300, a.top() + 50, 700, 400) << QRect(310, 40, 40, 30) << 2 << 60 << "under";
        QTest::newRow("window past the screen's right edge")
            << QRect(a.right() - 299, a.top() + 50, 700, 400) << QRect(250, 40, 40, 30) << 2 << 60 << "under";
    }
    void placedInsideTheScreen()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, control);
        QFETCH(int, lineCount);
        QFETCH(int, lineWidth);
        QFETCH(QString, side);
        QWidget w;
        w.setGeometry(window);
        auto *anchor = new QWidget(&w);
        anchor->setGeometry(control);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        showToolTipUnder(anchor, anchor->rect(), lines(lineCount, lineWidth));
        QLabel *tip = shownToolTip();
        QVERIFY(tip);
        QTRY_VERIFY(tip->isVisible());
        const QRect t = tip->frameGeometry();
        const QRect c(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QRect a = available();
        const QString where = QStringLiteral("tooltip %1,%2 %3x%4 for control %5,%6 %7x%8 on a screen of %9,%10 %11x%12")
                                  .arg(t.x()).arg(t.y()).arg(t.width()).arg(t.height())
                                  .arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())
                                  .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
        if (t.height() <= a.height())
            QVERIFY2(a.contains(t), qPrintable(where));
        else
            QVERIFY2(t.top() == a.top() && t.left() >= a.left() && t.right() <= a.right(), qPrintable(where));
        const bool across = t.left() <= c.right() && t.right() >= c.left();
        const bool level = t.top() <= c.bottom() && t.bottom() >= c.top();
        if (side == u"under")
            QVERIFY2(across && t.top() > c.bottom() && t.top() <= c.bottom() + 12, qPrintable(where));
        else if (side == u"above")
            QVERIFY2(across && t.bottom() < c.top() && t.bottom() >= c.top() - 12, qPrintable(where));
        else if (side == u"beside")
            QVERIFY2(level && !across && (t.left() - c.right() <= 12 || c.left() - t.right() <= 12), qPrintable(where));
        if (side == u"beside" || side == u"over")
            // No room under or above: the fixture is what it says.
            QVERIFY2(t.height() > a.bottom() - c.bottom() && t.height() > c.top() - a.top(), qPrintable(where));
    }

private:
    Theme theme_;
};

ZUNO_TEST_MAIN(TestToolTipFit)
#include "tst_tooltip_fit.moc"
