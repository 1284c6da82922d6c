// The shared small widgets: context menu, sheet, the focus they give back,
// pressable, search bar, avatar and presence dots.
#include "core/images/image_cache.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/presence.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "overlay_window.h"
#include "config/instance_config_provider.h"
#include "test_env.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace fake {
// These are declared by hand instead of through a header, so each signature has to match its
// definition exactly. A difference in the parameter types shows up only when linking.
void installImageTestRoutes(FakeServer &server);
void setTestImageSize(FakeServer &server, const QString &id, int w, int h);
void markTestImageBroken(FakeServer &server, const QString &id);
} // namespace fake

using namespace zuno;
using namespace zuno::test;

namespace {

// The default size feeds into expected values and click points below. The sheet heights 496 and
// 788 are worked out from a height of 800, so changing it means redoing those numbers.
struct Window : OverlayWindow {
    explicit Window(QSize size = QSize(1000, 800)) : OverlayWindow(size) {}
    static void settle() { drainEvents(); }
    // Gives the first match in the object tree, or null if there is none. A closed menu stays
    // findable until it is deleted, so a test that opens a second one has to look for the menu
    // that is still open.
    IosContextMenu *menu() const { return host->findChild<IosContextMenu *>(); }
};

// The log pointer and the index are copied into each callback, so the string list must outlive the
// menu that holds the actions. Without a log, a tap does nothing. The `false` marks an ordinary
// entry; `true` gives the error colour, as the tap test checks.
QList<IosContextAction> actions(int n, QStringList *log = nullptr)
{
    QList<IosContextAction> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("操作%1").arg(i), QIcon(), false, [log, i] {
                           if (log)
                               *log << QStringLiteral("tap %1").arg(i);
                       }});
    return out;
}

// An absent presence and a presence string are different inputs: `std::nullopt` stands for a user
// who has set none, while any string is passed on unchanged, whatever its case.
StoatUser user(bool online, std::optional<QString> presence)
{
    StoatUser::Data d;
    d.id = QStringLiteral("01HUSER");
    d.online = online;
    d.presence = std::move(presence);
    return StoatUser(d);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a `_data` partner once per row.
// QVERIFY and QCOMPARE return from the slot on failure, so the dismiss and await lines at the end
// are reached only when the checks before them hold. Tests that open an overlay close it and await
// its task before the window leaves scope.
class TestIosWidgets : public QObject {
    Q_OBJECT
private slots:
    // --- context menu -------------------------------------------------------

    void menuPlacement_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("room everywhere") << QPoint(300, 200) << QSize(1000, 900) << 3 << QPoint(300, 200);
        // The rows agree with a largest x of the overlay's width less 280: 1000 - 280 = 720, so a
        // press at 990 moves back to 720. The smallest x is 16.
        QTest::newRow("right edge shifts left") << QPoint(990, 200) << QSize(1000, 900) << 3 << QPoint(720, 200);
        QTest::newRow("left edge") << QPoint(2, 200) << QSize(1000, 900) << 3 << QPoint(16, 200);
        QTest::newRow("near the top starts at 60") << QPoint(300, 10) << QSize(1000, 900) << 3 << QPoint(300, 60);
        // The lowest top edge in these rows is the height less 100 and less 52 for each entry.
        // Five entries give 900 - 100 - 260 = 540; with none, the next row gets 900 - 100 = 800.
        QTest::newRow("five entries near the bottom") << QPoint(300, 800) << QSize(1000, 900) << 5 << QPoint(300, 540);
        QTest::newRow("no entries") << QPoint(300, 895) << QSize(1000, 900) << 0 << QPoint(300, 800);
        // Ranges that are empty: the lower bound wins.
        QTest::newRow("too many entries for the height") << QPoint(300, 400) << QSize(1000, 600) << 12 << QPoint(300, 60);
        // The upper bound is 250 - 280 = -30, below the lower bound of 16, so x becomes 16. A
        // plain `std::clamp` would not do for such a range, since it requires the low bound not to
        // exceed the high one.
        QTest::newRow("too narrow") << QPoint(200, 200) << QSize(250, 900) << 2 << QPoint(16, 200);
        QTest::newRow("tiny overlay") << QPoint(-50, -50) << QSize(10, 10) << 4 << QPoint(16, 60);
    }
    void menuPlacement()
    {
        QFETCH(QPoint, pos);
        QFETCH(QSize, overlay);
        QFETCH(int, entries);
        QFETCH(QPoint, topLeft);
        const IosContextMenuPlacement p = placeIosContextMenu(pos, overlay, entries);
        QCOMPARE(p.topLeft, topLeft);
        // Checked for every row, including the 10 pixel overlay: the height limit never falls
        // below one entry's allowance, even where the overlay itself is smaller than that.
        QVERIFY(p.maxHeight >= IosContextMenu::kEntryAllowance);
    }

    void crowdedMenuScrollsInsideTheWindow()
    {
        // Twenty entries would need 20 * 52 = 1040 pixels by the placement rule, far more than the
        // 600 available. The top is therefore pushed up to its minimum of 60, while x stays at the
        // 500 that was asked for.
        Window w(QSize(1000, 600));
        auto done = showIosContextMenu(w.host.get(), actions(20), w.host->mapToGlobal(QPoint(500, 500)),
                                       QStringLiteral("很多操作"));
        IosContextMenu *menu = w.menu();
        QVERIFY(menu);
        QCOMPARE(menu->box()->pos(), QPoint(500, 60));
        // `QRect::bottom()` is top + height - 1, so strictly less than the host's height still
        // lets the box end flush with the lower edge.
        QVERIFY(menu->box()->geometry().bottom() < w.host->height());
        auto *scroll = menu->box()->findChild<QScrollArea *>();
        // The content wants more height than the scroll area has, so there really is something to
        // scroll. Together with the count of tiles below, this shows that entries are kept and not
        // dropped to fit.
        QVERIFY(scroll->widget()->sizeHint().height() > scroll->height());
        QCOMPARE(menu->tiles().size(), 20);
        // The menu has to be closed before the await, because its task finishes only once the menu
        // is done.
        menu->dismiss();
        await(std::move(done));
    }

    void menuTapClosesThenRunsTheAction()
    {
        Window w;
        QStringList log;
        // A guarded pointer, because the menu is deleted during the test: it turns null then, and
        // the last check relies on that.
        QPointer<IosContextMenu> seen;
        // Starts as true so that the check after the click can pass only if the action has run and
        // found the menu closed.
        bool menuShownDuringAction = true;
        QList<IosContextAction> list = actions(2, &log);
        // The callback captures the locals by reference, so they must stay alive until the tap has
        // been handled. The visibility is read inside the action, which is the one moment when the
        // order of closing and running can be seen.
        list.push_back({QStringLiteral("删除"), QIcon(), true, [&] {
                            menuShownDuringAction = seen && seen->isVisible() && !seen->isClosed();
                            log << QStringLiteral("delete");
                        }});
        auto done = showIosContextMenu(w.host.get(), list, w.host->mapToGlobal(QPoint(100, 100)),
                                       QStringLiteral("<b>消息</b>预览"));
        seen = w.menu();
        QVERIFY(seen);
        auto *title = seen->findChild<QLabel *>(QStringLiteral("iosContextMenuTitle"));
        // The title contains markup on purpose. Under the label's automatic format it could be
        // taken for rich text; as plain text the tags are shown as typed.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->font().pixelSize(), 13);
        const QList<IosPressable *> tiles = seen->tiles();
        QCOMPARE(tiles.size(), 3);
        const ColorScheme &c = w.host->theme().colors();
        QCOMPARE(tiles[2]->property("color").value<QColor>(), c.error);
        QCOMPARE(tiles[0]->property("color").value<QColor>(), c.onSurface);
        QCOMPARE(tiles[2]->borderRadius(), 0.0);
        QCOMPARE(seen->box()->width(), IosContextMenu::kWidth);

        QTest::mouseClick(tiles[2], Qt::LeftButton, {}, tiles[2]->rect().center());
        // Checked straight after the click and before the task is awaited, so the action must run
        // while the release is being handled and not in a later event.
        QCOMPARE(log, QStringList{QStringLiteral("delete")});
        QVERIFY(!menuShownDuringAction);
        await(std::move(done));
        // The closed menu is deleted later and not on the spot, so pending events are drained
        // before the guarded pointer is expected to be null.
        Window::settle();
        QVERIFY(!seen);
    }

    void menuClosesWithoutAnAction_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tap outside") << QStringLiteral("outside");
        QTest::newRow("escape") << QStringLiteral("escape");
    }
    void menuClosesWithoutAnAction()
    {
        QFETCH(QString, how);
        Window w;
        QStringList log;
        auto done = showIosContextMenu(w.host.get(), actions(3, &log), w.host->mapToGlobal(QPoint(400, 300)),
                                       QStringLiteral("频道"));
        IosContextMenu *menu = w.menu();
        // The click goes to the menu widget, which covers the area around its box. The box opens
        // at x = 400, so the point (50, 700) lies well to its left.
        if (how == QLatin1String("outside"))
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(50, 700));
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(menu->isClosed());
        await(std::move(done));
        QVERIFY(log.isEmpty());
        // A tap inside the box but beside the entries is not "outside".
        auto again = showIosContextMenu(w.host.get(), actions(1, &log), w.host->mapToGlobal(QPoint(400, 300)),
                                        QStringLiteral("频道"));
        // The first menu may still be waiting for deletion, so `w.menu()` could return it. The
        // loop picks the one that is not closed.
        IosContextMenu *second = nullptr;
        for (auto *m : w.host->findChildren<IosContextMenu *>())
            if (!m->isClosed())
                second = m;
        // The point is in the box's own coordinates, near its top left corner. The click must be
        // taken by the box, because passing it on to the menu behind would count as a tap outside.
        QTest::mouseClick(second->box(), Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(!second->isClosed());
        second->dismiss();
        await(std::move(again));
    }

    // --- sheet --------------------------------------------------------------

    void sheetHeight_data()
    {
        QTest::addColumn<int>("given"); // -1: none
        QTest::addColumn<int>("expected");
        // 62 % of the window's 800 pixels is 496.
        QTest::newRow("default 62 %") << -1 << 496;
        QTest::newRow("fixed") << 360 << 360;
        // The cap is the window's height less 12, so 800 - 12 = 788 replaces the 2000 asked for.
        QTest::newRow("taller than the window keeps 12 above") << 2000 << 788;
    }
    void sheetHeight()
    {
        QFETCH(int, given);
        QFETCH(int, expected);
        Window w;
        auto *content = new QLabel(QStringLiteral("内容"));
        // A negative row value becomes an empty optional, which selects the default height. The
        // sheet itself is never given -1.
        auto task = showIosSheet(w.host.get(), content, given < 0 ? std::nullopt : std::optional<int>(given));
        IosSheet *sheet = IosSheet::of(content);
        QVERIFY(sheet);
        QCOMPARE(sheet->restingGeometry().height(), expected);
        // The sheet rests on the window's lower edge. With `QRect::bottom()` being one less than
        // top + height, that is 799 for a height of 800.
        QCOMPARE(sheet->restingGeometry().bottom(), w.host->height() - 1);
        QCOMPARE(sheet->panel()->size(), sheet->restingGeometry().size());
        QVERIFY(content->geometry().top() >= 17); // below the drag handle
        sheet->dismiss();
        // Dismissing completes the task with an empty optional, so a caller can tell it from a
        // sheet that was closed with a value.
        QVERIFY(!await(std::move(task)).has_value());
    }

    void sheetResults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected"); // invalid: none
        QTest::newRow("closed with the chosen emoji") << QStringLiteral("value") << QVariant(QStringLiteral("😀"));
        QTest::newRow("closed without a value") << QStringLiteral("plain") << QVariant();
        QTest::newRow("tap on the barrier") << QStringLiteral("barrier") << QVariant();
        QTest::newRow("downward drag") << QStringLiteral("drag") << QVariant();
        QTest::newRow("escape") << QStringLiteral("escape") << QVariant();
        // The sheet is opened for a QString but closed with the int 7. Although a QVariant could
        // turn 7 into the string "7", the result must be empty: the types have to match, with no
        // conversion.
        QTest::newRow("value of another type") << QStringLiteral("wrongtype") << QVariant();
    }
    void sheetResults()
    {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        Window w;
        auto *content = new QWidget;
        auto *button = new QPushButton(QStringLiteral("选择"), content);
        auto task = showIosSheet<QString>(w.host.get(), content, 400);
        // Looked up from a button inside the content, not from the content itself, so the search
        // has to climb through the parents. This is what lets a deeply nested widget close its
        // sheet.
        IosSheet *sheet = IosSheet::of(button);
        QVERIFY(sheet && sheet->isVisible());
        if (how == QLatin1String("value")) {
            QVERIFY(IosSheet::close(button, QStringLiteral("😀")));
        } else if (how == QLatin1String("plain")) {
            QVERIFY(IosSheet::close(button));
        } else if (how == QLatin1String("barrier")) {
            // The panel is 400 high in a window of 800, so it starts at y = 400 and a click at y =
            // 100 hits the barrier above it.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(500, 100));
        } else if (how == QLatin1String("drag")) {
            QWidget *panel = sheet->panel();
            // The panel slides in when the sheet opens. Pressing before it rests would mix the
            // opening movement with the drag, so the test waits for the final position first.
            QVERIFY(waitUntil([&] { return panel->pos() == sheet->restingGeometry().topLeft(); }, 2000));
            // The press at y = 8 lands in the strip of the drag handle, since the content starts
            // no higher than 17. The positions are in panel coordinates, and the panel itself
            // moves along with the pointer.
            QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(500, 8));
            QTest::mouseMove(panel, QPoint(500, 60));
            QTest::mouseMove(panel, QPoint(500, 200));
            QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(500, 200));
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            // Closing still succeeds with a value of the wrong type; only the value is lost on the
            // way to the caller.
            QVERIFY(IosSheet::close(button, 7));
        }
        QVERIFY(sheet->isClosed());
        // Only the first close counts. A second one reports false, so it cannot replace a result
        // that has already been given.
        QVERIFY(!IosSheet::close(button)); // already closed
        QPointer<QWidget> child(content);
        const std::optional<QString> result = await(std::move(task));
        // An invalid QVariant in the row means that no value may arrive. It is kept apart from an
        // empty string, which would be a valid result.
        if (expected.isValid())
            QCOMPARE(result, std::optional<QString>(expected.toString()));
        else
            QVERIFY(!result.has_value());
        // The sheet owns the content handed to it and deletes it when pending events are handled,
        // so callers must not touch or delete the content after closing.
        Window::settle();
        QVERIFY(!child); // the sheet took the child with it
    }

    void smallDragSnapsBack()
    {
        Window w;
        auto *content = new QLabel(QStringLiteral("x"));
        auto task = showIosSheet(w.host.get(), content, 400);
        IosSheet *sheet = IosSheet::of(content);
        QWidget *panel = sheet->panel();
        // The checks below measure from the resting place, so the opening slide must be over
        // before the press.
        QVERIFY(waitUntil([&] { return panel->pos() == sheet->restingGeometry().topLeft(); }, 2000));
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(500, 8));
        QTest::mouseMove(panel, QPoint(500, 30));
        // From the press at 8 to 30 is 22 pixels, and the panel must have moved down by exactly
        // that, with no threshold or easing while dragging.
        QCOMPARE(panel->pos(), sheet->restingGeometry().topLeft() + QPoint(0, 22)); // follows the pointer
        QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(500, 30));
        // A drag of 22 pixels on a 400 pixel panel is too short to close it. The way back is
        // animated, so the resting place is waited for and not compared at once.
        QVERIFY(!sheet->isClosed());
        QVERIFY(waitUntil([&] { return panel->pos() == sheet->restingGeometry().topLeft(); }, 2000));
        sheet->dismiss();
        await(std::move(task));
    }

    // The panel is the sheet's one background: no scroll area's viewport, no
    // QScrollArea's widget and no list's viewport fills over it, also when an
    // area gets a new widget or is added after the sheet opened. A text field
    // keeps its own background.
    void scrollAreasLeaveThePanelShowing()
    {
        Window w;
        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        // `QScrollArea::setWidget()` turns on `autoFillBackground` for the widget it is given. The
        // sheet has to switch it off again, or the widget would paint over the panel.
        scroll->setWidget(new QWidget);
        col->addWidget(scroll);
        auto task = showIosSheet(w.host.get(), content, 400);
        IosSheet *sheet = IosSheet::of(content);
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!scroll->viewport()->autoFillBackground());
        QVERIFY(!scroll->widget()->autoFillBackground());

        // This deletes the old widget and turns the fill on for the new one, after the sheet has
        // already treated the area once. Clearing the fills only at opening would miss it.
        scroll->setWidget(new QLabel(QStringLiteral("新的内容")));
        auto *list = new QListWidget;
        auto *later = new QScrollArea;
        later->setWidget(new QWidget);
        auto *field = new QPlainTextEdit;
        for (QWidget *added : {static_cast<QWidget *>(list), static_cast<QWidget *>(later), static_cast<QWidget *>(field)})
            col->addWidget(added);
        // The areas were added while the sheet was open, so the sheet gets its turn at the pending
        // events before the fills are checked.
        Window::settle();
        QVERIFY(!scroll->widget()->autoFillBackground());
        QVERIFY(!list->viewport()->autoFillBackground());
        QVERIFY(!later->viewport()->autoFillBackground());
        QVERIFY(!later->widget()->autoFillBackground());
        // A plain text edit also has a scrolling viewport, like the list. This check keeps the
        // sheet from clearing every such viewport it finds.
        QVERIFY(field->viewport()->autoFillBackground());
        sheet->dismiss();
        await(std::move(task));
    }

    // --- focus across overlays ----------------------------------------------

    // A sheet, menu or dialog gives the focus back to where it was when it
    // opened: a field of the page, or of the sheet a dialog was opened over.
    void overlaysGiveTheFocusBack()
    {
        Window w;
        auto *page = new QWidget;
        auto *first = new QLineEdit(page);
        auto *second = new QLineEdit(page);
        // The page has no layout, so both fields would otherwise lie on top of each other at its
        // origin.
        second->move(0, 40);
        w.host->navigator().setRoot(page);
        // Focus arrives only once the window is active, which may take a few events. The helper
        // therefore waits and reports whether the field really got it, so each part starts from a
        // known field.
        const auto focusOn = [](QWidget *field) {
            field->setFocus();
            return waitUntil([&] { return QApplication::focusWidget() == field; });
        };
        QVERIFY(focusOn(first));

        // A sheet with a field of its own, and a dialog over that field.
        auto *content = new QLineEdit;
        auto sheetDone = showIosSheet(w.host.get(), content, 300);
        QVERIFY(QApplication::focusWidget() != first);
        QVERIFY(focusOn(content));
        // Opened from the field inside the sheet, so the focus to give back is the sheet's field
        // and not the page's.
        auto confirmed = showConfirmDialog(content, ConfirmDialogOptions{QStringLiteral("确定？")});
        auto *cancel = w.host->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"));
        QVERIFY(cancel && cancel->isVisible());
        QVERIFY(QApplication::focusWidget() != content);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancel answers the dialog with false. Only after that is the focus expected back, one
        // layer at a time: first the sheet's field, then the page's.
        QVERIFY(!await(std::move(confirmed)));
        QCOMPARE(QApplication::focusWidget(), content);
        QTest::keyClick(IosSheet::of(content), Qt::Key_Escape);
        await(std::move(sheetDone));
        QCOMPARE(QApplication::focusWidget(), first);

        // A menu whose entry opens a dialog: after both, the field it started from.
        QVERIFY(focusOn(second));
        // The dialog's task is created inside the menu entry's callback but awaited out here, so
        // it is kept in an optional that outlives the callback. While it is empty, the entry has
        // not run.
        std::optional<QCoro::Task<bool>> asked;
        QList<IosContextAction> entries{{QStringLiteral("删除"), QIcon(), true, [&] {
                                             asked.emplace(showConfirmDialog(w.host.get(), ConfirmDialogOptions{}));
                                         }}};
        auto menuDone = showIosContextMenu(w.host.get(), entries, w.host->mapToGlobal(QPoint(200, 200)),
                                           QStringLiteral("消息"));
        // The tile list is read while the menu is open; the pointer must not be used after the
        // click, since the menu deletes its tiles when it goes.
        IosPressable *entry = w.menu()->tiles().at(0);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        await(std::move(menuDone));
        QVERIFY(asked);
        Window::settle();
        // The first dialog's button has the same object name and may still exist, so the visible
        // one is picked. Finding it shows that the second dialog is open.
        QPushButton *cancelAgain = nullptr;
        for (auto *b : w.host->findChildren<QPushButton *>(QStringLiteral("confirmDialogCancel")))
            if (b->isVisible())
                cancelAgain = b;
        QVERIFY(cancelAgain);
        // The key goes to whatever holds the focus, so this works only if the dialog took it and
        // the closing menu did not pull it back to the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!await(std::move(*asked)));
        // The dialog opened when the menu was already closing, yet the focus must return to the
        // field and not to a widget of the menu that no longer exists.
        QCOMPARE(QApplication::focusWidget(), second);

        // A sheet that closes under an open dialog leaves the dialog the focus.
        auto *under = new QLabel(QStringLiteral("x"));
        auto underDone = showIosSheet(w.host.get(), under, 300);
        auto over = showConfirmDialog(w.host.get(), ConfirmDialogOptions{});
        // Remembered to prove that closing the sheet underneath changes nothing while the dialog
        // is on top.
        QWidget *dialogFocus = QApplication::focusWidget();
        QVERIFY(dialogFocus && dialogFocus != second);
        // Closed out of order: the lower overlay goes first. It must not give the focus back to
        // the page, because that would take the keyboard away from the open dialog.
        IosSheet::of(under)->dismiss();
        await(std::move(underDone));
        QCOMPARE(QApplication::focusWidget(), dialogFocus);
        QTest::keyClick(dialogFocus, Qt::Key_Escape);
        QVERIFY(!await(std::move(over)));
        // The dialog was opened over the sheet, which is gone: where the sheet got it from.
        QCOMPARE(QApplication::focusWidget(), second);
    }

    // --- pressable ----------------------------------------------------------

    void pressableFeedbackAndTap()
    {
        Window w;
        int taps = 0;
        // The counter is captured by reference, so it shows at which moment the tap fires: still 0
        // while pressed, 1 after the release.
        auto *pressable = new IosPressable(new QLabel(QStringLiteral("按我")), [&] { ++taps; }, 8);
        w.host->navigator().setRoot(pressable);
        pressable->resize(200, 50);
        QCOMPARE(pressable->currentScale(), 1.0);
        QTest::mousePress(pressable, Qt::LeftButton, {}, QPoint(100, 25));
        QVERIFY(pressable->isDown());
        QCOMPARE(taps, 0); // the tap waits for the release, not for the animation
        QVERIFY(waitUntil([&] { return pressable->progress() >= 1.0; }, 2000));
        // At full progress the widget is drawn at 97 % size and 85 % opacity. At zero progress the
        // scale is exactly 1, which is checked again after the release.
        QCOMPARE(pressable->currentScale(), 0.97);
        QCOMPARE(pressable->currentOpacity(), 0.85);
        QTest::mouseRelease(pressable, Qt::LeftButton, {}, QPoint(100, 25));
        QCOMPARE(taps, 1);
        QVERIFY(waitUntil([&] { return pressable->progress() <= 0.0; }, 2000));
        QCOMPARE(pressable->currentScale(), 1.0);

        // Released outside: cancelled, no tap.
        QTest::mousePress(pressable, Qt::LeftButton, {}, QPoint(100, 25));
        // The widget is 200 wide, so x = 400 is outside it. The release still reaches the
        // pressable, because the press grabbed the mouse.
        QTest::mouseMove(pressable, QPoint(400, 25));
        QTest::mouseRelease(pressable, Qt::LeftButton, {}, QPoint(400, 25));
        QCOMPARE(taps, 1);
        QVERIFY(!pressable->isDown());

        // A throwing action does not reach the event loop.
        pressable->setOnTap([] { throw std::runtime_error("boom"); });
        // Qt does not support exceptions thrown through its event handling, so the pressable has
        // to catch this one itself. If it got out, it would leave `mouseClick()` and break the
        // run.
        QTest::mouseClick(pressable, Qt::LeftButton, {}, QPoint(10, 10));
    }

    // --- search bar ---------------------------------------------------------

    void searchBarWithoutControllerHasNoClear()
    {
        TestEnv env;
        QStringList changes;
        IosSearchBar bar(env.container(), {QStringLiteral("搜索"), [&](const QString &t) { changes << t; }, {}, false,
                                           nullptr});
        bar.show();
        // Without a controller there is no clear button at all: the getter returns null, not a
        // hidden button, so callers must check it.
        QVERIFY(!bar.clearButton());
        QTest::keyClicks(bar.field(), QStringLiteral("ab"));
        // One callback per key, each with the whole text so far and not just the new character.
        QCOMPARE(changes, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        QCOMPARE(bar.height(), 36);
        QCOMPARE(bar.field()->placeholderText(), QStringLiteral("搜索"));
    }

    void searchBarWithControllerClears()
    {
        TestEnv env;
        QStringList changes;
        QStringList submitted;
        // Declared before the bar, which holds a pointer to it. Locals are destroyed in reverse
        // order, so the controller outlives the bar.
        TextController controller;
        IosSearchBar bar(env.container(), {QStringLiteral("搜索成员"), [&](const QString &t) { changes << t; },
                                           [&](const QString &t) { submitted << t; }, true, &controller});
        bar.resize(300, 36);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The window may not be active on every platform, in which case `hasFocus()` stays false.
        // Being the window's chosen focus widget is then enough to show that autofocus worked.
        QVERIFY(bar.field()->hasFocus() || bar.window()->focusWidget() == bar.field()); // autofocus
        QVERIFY(bar.clearButton());
        QVERIFY(!bar.clearButton()->isVisible());
        // `QTest::keyClicks()` is meant for Latin characters, so the Chinese character is sent as
        // the text of an unknown key, much as an input method would deliver it.
        QTest::sendKeyEvent(QTest::Click, bar.field(), Qt::Key_unknown, QStringLiteral("张"), Qt::NoModifier);
        QCOMPARE(controller.text(), QStringLiteral("张"));
        QVERIFY(bar.clearButton()->isVisible());
        QTest::keyClick(bar.field(), Qt::Key_Return);
        QCOMPARE(submitted, QStringList{QStringLiteral("张")});
        QTest::mouseClick(bar.clearButton(), Qt::LeftButton);
        QCOMPARE(controller.text(), QString());
        QCOMPARE(bar.text(), QString());
        // Clearing is something the user did, so the change callback gets the empty text. Setting
        // the controller's text from code, as below, does not call it.
        QCOMPARE(changes.last(), QString());
        QVERIFY(!bar.clearButton()->isVisible());
        // Set from outside: shown, and no change callback (the user typed nothing).
        const int before = changes.size();
        controller.setText(QStringLiteral("李"));
        QCOMPARE(bar.text(), QStringLiteral("李"));
        QVERIFY(bar.clearButton()->isVisible());
        QCOMPARE(changes.size(), before);
    }

    // --- avatar -------------------------------------------------------------

    void avatarHashIsStable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<quint32>("hash");
        // Worked by hand from the one-at-a-time steps.
        QTest::newRow("empty id never hashes to 0") << QString() << 1u;
        // For "a", the steps give 0xCA2E9442 in 32 bits; the value expected here is the same with
        // its top two bits cleared.
        QTest::newRow("a") << QStringLiteral("a") << 0x0A2E9442u;
        QTest::newRow("ab") << QStringLiteral("ab") << 0x05E61E58u;
        QTest::newRow("ulid") << QStringLiteral("01HZXKQ3V9N8") << 0x0C31BB1Bu;
        QTest::newRow("two code units") << QStringLiteral("😀") << 0x1C28937Au;
    }
    void avatarHashIsStable()
    {
        QFETCH(QString, id);
        QFETCH(quint32, hash);
        QCOMPARE(avatarHash(id), hash);
        // The lowest three bits pick the colour: 0x0A2E9442 for "a" ends in 2, so it gets index 2,
        // and "ab" ends in 8, so it gets index 0. A change to the hash would give users other
        // colours.
        QCOMPARE(avatarColorIndex(id), int(hash % 8));
        QCOMPARE(avatarColor(id), QColor::fromRgba(kAvatarPalette[hash % 8]));
    }

    void avatarColoursCoverThePalette()
    {
        // The ids are fixed, so this is no matter of chance: the same 200 hashes come out on every
        // run and must reach all eight colours.
        QSet<int> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = QStringLiteral("01H%1").arg(i);
            const int idx = avatarColorIndex(id);
            QVERIFY(idx >= 0 && idx < 8);
            QCOMPARE(avatarColorIndex(id), idx); // the same id, the same colour
            seen.insert(idx);
        }
        QCOMPARE(seen.size(), 8);
        // Palette entries are 0xAARRGGBB with full alpha. The first and last are pinned here, so a
        // reordering that moves either of them is noticed.
        QCOMPARE(kAvatarPalette[0], 0xFFB45309u);
        QCOMPARE(kAvatarPalette[7], 0xFF9A4520u);
    }

    void avatarInitials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
        QTest::newRow("lower case") << QStringLiteral("alice") << QStringLiteral("A");
        QTest::newRow("chinese") << QStringLiteral("张三") << QStringLiteral("张");
        // The initial is one visible character, not one QChar. The family is three emoji of two
        // code units each plus two joiners, eight units in all, and must stay whole.
        QTest::newRow("family emoji") << QStringLiteral("👨‍👩‍👧 home") << QStringLiteral("👨‍👩‍👧");
        QTest::newRow("flag") << QStringLiteral("🇨🇳中国") << QStringLiteral("🇨🇳");
        QTest::newRow("skin tone") << QStringLiteral("👍🏽ok") << QStringLiteral("👍🏽");
        // Upper-casing applies to the letter and keeps its accent, which here is a separate code
        // point following the "e".
        QTest::newRow("combining marks") << QStringLiteral("e\u0301cole") << QStringLiteral("E\u0301");
        QTest::newRow("outside the basic plane") << QStringLiteral("𠀀abc") << QStringLiteral("𠀀");
        QTest::newRow("mathematical letter") << QStringLiteral("𝒜b") << QStringLiteral("𝒜");
        // The name is not trimmed, so a leading space becomes the initial and the avatar shows no
        // visible letter.
        QTest::newRow("leading space") << QStringLiteral(" x") << QStringLiteral(" ");
    }
    void avatarInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(avatarInitial(name), initial);
    }

    void avatarDrawsInitialOrPicture()
    {
        TestEnv env;
        UserAvatar plain(env.container(), QStringLiteral("u1"), QString(), std::nullopt, 20);
        QCOMPARE(plain.shownInitial(), QStringLiteral("?"));
        // The last constructor argument is the radius, so 20 gives a square of 40 by 40.
        QCOMPARE(plain.sizeHint(), QSize(40, 40));
        QCOMPARE(plain.backgroundColor(), avatarColor(QStringLiteral("u1")));
        // An empty id names no file: the initial shows.
        UserAvatar emptyId(env.container(), QStringLiteral("u1"), QStringLiteral("bo"), QString(), 20);
        // The picture id is given but empty, which is treated like none at all. The initial comes
        // from the name, upper-cased to "B".
        QCOMPARE(emptyId.shownInitial(), QStringLiteral("B"));
        QVERIFY(emptyId.pictureUrl().isEmpty());
    }

    void avatarLoadsItsPictureThroughTheCache()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        fake::installImageTestRoutes(server);
        fake::setTestImageSize(server, QStringLiteral("pic"), 400, 300);
        fake::markTestImageBroken(server, QStringLiteral("bad"));
        TestEnv env;
        env.useServer(server, true);
        auto &config = env.container().get(instanceConfigProvider);

        UserAvatar avatar(env.container(), QStringLiteral("u2"), QString(), QStringLiteral("pic"), 18);
        // As soon as a picture is expected the letter is left out, even before it has loaded, so
        // no letter flashes up first.
        QCOMPARE(avatar.shownInitial(), QString()); // no letter even with an empty name
        QCOMPARE(avatar.pictureUrl(), config.peek().fileUrl(QStringLiteral("avatars"), QStringLiteral("pic")));
        QVERIFY(waitUntil([&] { return avatar.hasPicture(); }));
        QCOMPARE(avatar.decodeSide(), 72);
        // The radius of 18 gives a decode side of 4 * 18 = 72. The 400 by 300 picture keeps its
        // proportions within it: 72 wide and 72 * 300 / 400 = 54 high.
        QCOMPARE(avatar.picture().size(), QSize(72, 54)); // decoded at 4 x radius, not full size
        QCOMPARE(server.requestsTo("GET", QStringLiteral("/autumn/:tag/:id")).first().path,
                 QStringLiteral("/autumn/avatars/pic"));

        // A second avatar of the same picture and size comes from memory at once.
        UserAvatar twin(env.container(), QStringLiteral("u2"), QStringLiteral("x"), QStringLiteral("pic"), 18);
        QVERIFY(twin.hasPicture());
        // Still one request: the second avatar found the decoded picture in memory. It has to ask
        // for the same picture at the same size for that.
        QCOMPARE(server.count("GET", QStringLiteral("/autumn/:tag/:id")), 1);

        // A picture that fails leaves the colour, and no letter.
        UserAvatar broken(env.container(), QStringLiteral("u3"), QStringLiteral("amy"), QStringLiteral("bad"), 18);
        // One request for the good picture and one for the broken one make two.
        QVERIFY(waitUntil([&] { return server.count("GET", QStringLiteral("/autumn/:tag/:id")) == 2; }));
        // The server counts the request before the client has dealt with the answer. The short
        // wait gives a wrongly accepted picture time to appear, since its absence cannot be waited
        // for.
        QTest::qWait(50);
        QVERIFY(!broken.hasPicture());
        QCOMPARE(broken.shownInitial(), QString());

        // Another service host: the picture is fetched from there.
        QSignalSpy reloaded(&avatar, &UserAvatar::pictureChanged);
        config.set(InstanceConfig(QStringLiteral("admin.") + server.namedHost()));
        // The old picture is dropped as soon as the host changes, before the new one arrives, so a
        // picture from the former host is not left showing.
        QVERIFY(!avatar.hasPicture());
        QVERIFY(avatar.pictureUrl().contains(QStringLiteral("https://admin.zuno.test")));
        QVERIFY(waitUntil([&] { return avatar.hasPicture(); }));
        QCOMPARE(server.requests().last().host, QStringLiteral("admin.zuno.test"));
    }

    // --- presence -----------------------------------------------------------

    void presenceDots_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("presence"); // "-" for none
        QTest::addColumn<bool>("dot");
        QTest::addColumn<QString>("color"); // "outline" or #AARRGGBB
        QTest::newRow("no user") << false << false << "-" << false << "outline";
        QTest::newRow("online, no presence") << true << true << "-" << true << "#ff4caf50";
        QTest::newRow("online") << true << true << "Online" << true << "#ff4caf50";
        QTest::newRow("idle") << true << true << "Idle" << true << "#ffffc107";
        QTest::newRow("busy") << true << true << "Busy" << true << "#fff44336";
        QTest::newRow("focus counts as online") << true << true << "Focus" << true << "#ff4caf50";
        // Presence values are compared exactly. "busy" is not "Busy", so it counts as unknown, and
        // an online user with an unknown presence gets the online colour.
        QTest::newRow("case matters") << true << true << "busy" << true << "#ff4caf50";
        // Being offline comes first: the presence is ignored, no dot is shown and the colour is
        // the outline.
        QTest::newRow("offline busy") << true << false << "Busy" << false << "outline";
        QTest::newRow("invisible") << true << true << "Invisible" << false << "outline";
        QTest::newRow("invisible lower case still shows") << true << true << "invisible" << true << "#ff4caf50";
    }
    void presenceDots()
    {
        QFETCH(bool, given);
        QFETCH(bool, online);
        QFETCH(QString, presence);
        QFETCH(bool, dot);
        QFETCH(QString, color);
        std::optional<StoatUser> u;
        // For "no user" the optional stays empty, which is not the same as a user who is offline,
        // though both end up without a dot.
        if (given)
            u = user(online, presence == QLatin1String("-") ? std::nullopt : std::optional<QString>(presence));
        // The outline colour comes from the scheme, while the status colours are the same in light
        // and dark. Running both schemes checks each of these.
        for (const ColorScheme &scheme : {ColorScheme::light(), ColorScheme::darkScheme()}) {
            QCOMPARE(hasPresenceDot(u), dot);
            const QColor expected = color == QLatin1String("outline") ? scheme.outline : QColor(color);
            QCOMPARE(presenceDotColor(u, scheme), expected);
        }
    }

    void paintedRingsTurnWhilePainted()
    {
        // A view that paints its ring itself, as the message list and the audit log do.
        struct Rings : QWidget {
            SpinnerTicker ticker;
            bool ring = true;
            QList<qreal> angles;
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.translate(5, 5); // the ring's place is found through the painter's transform
                if (ring) {
                    // Noted on every paint, so the list shows how the angle moved from one repaint
                    // to the next.
                    angles << ticker.angle();
                    ticker.paint(p, QRectF(10, 10, 20, 20), Qt::black);
                }
            }
        } view;
        view.resize(60, 40);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(waitUntil([&] { return view.ticker.isTurning(); }));
        // Three different angles need several repaints, and the test asks for none after showing
        // the view. The ticker must therefore request them itself.
        QVERIFY(waitUntil([&] { return QSet<qreal>(view.angles.cbegin(), view.angles.cend()).size() >= 3; }));

        // Nothing paints a ring any more (the row went away): it stops by itself.
        view.ring = false;
        // The flag alone changes nothing on screen. One more paint has to happen without a call to
        // the ticker, which is how it learns that its ring is gone.
        view.update();
        QVERIFY(waitUntil([&] { return !view.ticker.isTurning(); }));
        // A ring painted again turns again; a hidden view stops it.
        view.ring = true;
        view.update();
        QVERIFY(waitUntil([&] { return view.ticker.isTurning(); }));
        view.hide();
        QVERIFY(waitUntil([&] { return !view.ticker.isTurning(); }));

        // A ring painted into a picture stays still.
        SpinnerTicker still;
        // An image cannot be asked to repaint as a widget can, so turning here would have no
        // effect and never find an end.
        QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        still.paint(p, QRectF(0, 0, 40, 40), Qt::black);
        QVERIFY(!still.isTurning());
    }

    void spinnerWidgetTurnsWhileShown()
    {
        QWidget host;
        host.resize(80, 80);
        // The host owns the spinner as its child and is on the stack, so it deletes the spinner
        // when the test ends.
        auto *spinner = new ProgressSpinner(28, Qt::red, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(waitUntil([&] { return spinner->isSpinning(); }));
        const QImage first = spinner->grab().toImage();
        // Compares rendered pictures, not just the running state: a spinner that reports turning
        // but always draws the same frame would fail here.
        QVERIFY(waitUntil([&] { return spinner->grab().toImage() != first; }));
        spinner->hide();
        QVERIFY(waitUntil([&] { return !spinner->isSpinning(); }));
    }
};

ZUNO_TEST_MAIN(TestIosWidgets)
#include "tst_ios_widgets.moc"
