// When and where tooltips show: controls that time their own tooltip (the
// hover toolbar's buttons, the desktop channel tile) show it after 500 ms on
// the clock whatever Qt's own delay, and a tooltip that hid is forgotten, so
// a later one with the same text stays where it was shown.
#include "../desktop/desktop_fixture.h"
#include "../home/home_fixture.h"

#include "core/widgets/theme.h"
#include "features/chat/message_hover_toolbar.h"
#include "features/desktop/desktop_channel_panel.h"
#include "features/desktop/desktop_row_list.h"
#include "fake_clock.h"
#include "shown_tooltip.h"
#include "state/ready_store.h"
#include "test_main.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>

using namespace zuno;
using namespace zuno::test;

namespace {

void hideTip()
{
    QToolTip::hideText();
    QTRY_VERIFY(!shownToolTip());
}

// What the application does once the pointer has rested for its own delay.
void qtToolTipEvent(QWidget *w, QPoint at)
{
    QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &help);
}

// The pointer comes to rest on `at` of `w`: a move there, and the enter Qt
// sends with it.
void rest(QWidget *w, QPoint at)
{
    QEnterEvent enter(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
    QTest::mouseMove(w, at);
}

// The tooltip shows under `box` of `w`: its top just below, overlapping it across.
bool liesUnder(const QWidget *tip, const QWidget *w, const QRect &box)
{
    const QRect global(w->mapToGlobal(box.topLeft()), box.size());
    const QRect t = tip->geometry();
    return t.top() >= global.bottom() && t.top() <= global.bottom() + 12 && t.left() < global.right() &&
           t.right() > global.left();
}

struct TileFixture : HomeFixture {
    DesktopChannelPanel *panel = nullptr;
    ~TileFixture() { settleRequests(server); }
};

} // namespace

class TestToolTipTiming : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QToolTip::hideText(); }

    void hoverToolbarButtonWaits500ms()
    {
        Theme theme;
        theme.applyToApplication();
        FakeClock clock;
        QWidget window;
        window.resize(400, 200);
        auto *bar = new MessageHoverToolbar(theme, clock, &window);
        bar->move(100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (Icon icon : {Icon::Reply, Icon::Copy}) {
            ToolbarIconButton *button = bar->button(icon);
            const QPoint middle = button->rect().center();
            rest(button, middle);
            clock.advance(499);
            // Qt's own event, whenever its delay ends, shows nothing early.
            qtToolTipEvent(button, middle);
            QVERIFY(!shownToolTip());
            clock.advance(1);
            QLabel *tip = shownToolTip();
            QVERIFY(tip);
            QCOMPARE(tip->text(), button->toolTip());
            QVERIFY(liesUnder(tip, button, button->rect()));
            hideTip();
        }
        // A pointer that left before 500 ms gets none.
        ToolbarIconButton *like = bar->button(Icon::ThumbUp);
        rest(like, like->rect().center());
        clock.advance(300);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(like, &leave);
        QTest::mouseMove(&window, QPoint(5, 5));
        clock.advance(500);
        QVERIFY(!shownToolTip());
    }

    void channelTileWaits500ms()
    {
        TileFixture f;
        QVERIFY(f.signIn());
        ReadyBuilder b;
        b.space("s1", "一", {"a"}).channel("a", "公告", "s1", false, "社区公告与更新");
        f.c().get(readyProvider).set(b.ready);
        StoatServer space;
        for (const StoatServer &s : f.c().get(serversProvider).get())
            if (s.id() == QStringLiteral("s1"))
                space = s;
        f.panel = new DesktopChannelPanel(f.c(), space, [](const StoatChannel &) {});
        f.panel->setFixedWidth(300);
        f.show(f.panel, {1100, 720});
        DesktopRowList *list = f.panel->list();
        const QRect row = list->rowRect(0);
        QVERIFY(!row.isEmpty());
        rest(list, row.center());
        f.advance(499);
        qtToolTipEvent(list, row.center());
        QVERIFY(!shownToolTip());
        f.advance(1);
        QLabel *tip = shownToolTip();
        QVERIFY(tip);
        QVERIFY(liesUnder(tip, list, row));
    }

    // A tooltip placed under its control, then hidden; later a widget shows
    // one with the same text at the pointer, where it stays, whether the
    // first control still shows or not.
    void hiddenTooltipIsForgotten_data()
    {
        QTest::addColumn<bool>("controlHidden");
        QTest::newRow("control still shown") << false;
        QTest::newRow("control hidden") << true;
    }
    void hiddenTooltipIsForgotten()
    {
        QFETCH(bool, controlHidden);
        Theme theme;
        theme.applyToApplication();
        QWidget window;
        window.resize(600, 400);
        auto *control = new QPushButton(QStringLiteral("搜"), &window);
        control->setToolTip(QStringLiteral("搜索"));
        control->setGeometry(10, 10, 40, 40);
        auto *other = new QWidget(&window);
        other->setGeometry(300, 200, 200, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        qtToolTipEvent(control, QPoint(20, 20));
        QLabel *tip = shownToolTip();
        QVERIFY(tip);
        QVERIFY(liesUnder(tip, control, control->rect()));
        hideTip();
        if (controlHidden)
            control->hide();

        const QPoint pointer = other->mapToGlobal(QPoint(120, 100));
        QToolTip::showText(pointer, QStringLiteral("搜索"), other);
        tip = shownToolTip();
        QVERIFY(tip);
        QTRY_VERIFY(tip->isVisible());
        QVERIFY2((tip->geometry().topLeft() - pointer).manhattanLength() < 60,
                 qPrintable(QStringLiteral("tooltip at %1,%2, pointer at %3,%4")
                                .arg(tip->x()).arg(tip->y()).arg(pointer.x()).arg(pointer.y())));
    }
};

ZUNO_TEST_MAIN(TestToolTipTiming)
#include "tst_tooltip_timing.moc"
