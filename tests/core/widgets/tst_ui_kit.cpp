// The window's furniture: theme, overlay layers, navigator, snack bars and the
// confirm dialog.
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "overlay_window.h"
#include "test_env.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// One 1000 by 800 window per test, with its own overlay host and environment. Time comes from the
// fake clock, so snack bar durations run out when a test calls advance, not while it waits.
struct Window : OverlayWindow {
    Window() : OverlayWindow(QSize(1000, 800), true) {}
    FakeClock &clock() { return *env.fakeClock; }
    // Drains queued events. Tests call it before checking that a removed page or sheet is gone,
    // since the widget may live on until pending events have run.
    static void settle() { drainEvents(); }
};

// Qt keeps child widgets in children() in stacking order, bottom first, so a larger index means
// closer to the viewer. The widget must have a parent, and two results compare only between
// siblings. The list can also hold children that are not widgets, so test which index is larger,
// never the number itself.
int stackIndex(const QWidget *w)
{
    return int(w->parentWidget()->children().indexOf(const_cast<QWidget *>(w)));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Each test builds its own environment or window, so the tests do not
// depend on each other's order. The application palette and font are process-wide, though, and the
// theme tests read them only after setting a mode or scale themselves.
class TestUiKit : public QObject {
    Q_OBJECT
private slots:
    void themeModesAndColours()
    {
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        QVERIFY(theme.isDark()); // the settings store starts dark too
        // Attached before the first setMode, so the count covers every change made below.
        QSignalSpy changed(&theme, &Theme::changed);
        theme.setMode(ThemeMode::Light);
        QVERIFY(!theme.isDark());
        QCOMPARE(theme.colors().dark, false);
        QCOMPARE(QApplication::palette().color(QPalette::Window), theme.colors().background);
        QCOMPARE(changed.count(), 1);
        theme.setMode(ThemeMode::Light);
        QCOMPARE(changed.count(), 1); // nothing changed, nobody told
        // "system" follows the desktop's preference, whatever it is here.
        theme.setMode(ThemeMode::System);
        QCOMPARE(theme.isDark(), theme.systemPrefersDark());
        theme.setMode(ThemeMode::Dark);
        QVERIFY(theme.colors().error != ColorScheme::light().error);
    }

    void textScaleDrivesEveryFont_data()
    {
        // Column names and types must match the QFETCH calls in the test.
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixels15");
        QTest::newRow("default") << 1.0 << 15;
        // 15 × 1.15 is 17.25, which gives 17 whole pixels.
        QTest::newRow("larger") << 1.15 << 17;
        QTest::newRow("smaller") << 0.8 << 12;
        // Stored values are kept unbounded; fonts stay usable anyway.
        QTest::newRow("zero") << 0.0 << 15;
        // Zero, negative and non-finite scales count as 1.0, so 15 stays 15.
        QTest::newRow("negative") << -2.0 << 15;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 15;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 15;
        // A finite but huge scale is capped instead of ignored: 45 is 15 × 3. Infinity does not
        // reach this cap; it falls back to 15 like the other unusable values.
        QTest::newRow("absurd") << 100.0 << 45;
    }
    void textScaleDrivesEveryFont()
    {
        QFETCH(double, scale);
        QFETCH(int, pixels15);
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        // Built before the scale changes, so its font can only match if the bar reacts to the
        // theme while it is open.
        IosSearchBar bar(env.container(), {QStringLiteral("搜索"), [](const QString &) {}, {}, false, nullptr});
        theme.setTextScale(scale);
        QCOMPARE(theme.font(15).pixelSize(), pixels15);
        // An open widget restyles itself.
        QCOMPARE(bar.field()->font().pixelSize(), pixels15);
        QCOMPARE(QApplication::font().pixelSize(), theme.font(14).pixelSize());
        QVERIFY(theme.font(15).families().contains(QStringLiteral("Noto Sans CJK SC")));
        QVERIFY(theme.font(15).families().contains(QStringLiteral("Noto Color Emoji")));
    }

    void toolTipsOfOutsideTextAreEscaped()
    {
        // Input with both a tag and a bare ampersand shows that each is escaped, and that the
        // ampersand is not escaped twice.
        const QString tip = plainToolTip(QStringLiteral("<b>x</b> & y"));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        QVERIFY(Qt::mightBeRichText(tip)); // so the escapes render as the typed text
        // Empty text must stay empty. Wrapping it in markup would make it non-empty, and Qt would
        // then show a tooltip with nothing in it.
        QCOMPARE(plainToolTip(QString()), QString());
    }

    void navigatorPushPopWithResult()
    {
        Window w;
        Navigator &nav = w.host->navigator();
        QCOMPARE(Navigator::of(w.host.get()), &nav);
        auto *root = new QLabel(QStringLiteral("root"));
        nav.setRoot(root);
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!nav.pop()); // the root stays

        auto *page = new QWidget;
        auto *inner = new QPushButton(QStringLiteral("ok"), page);
        // The task finishes when the page leaves the stack, so it is kept here and awaited only
        // after the pop.
        auto pushed = nav.push(page);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.top(), page);
        QVERIFY(page->isVisible());
        QVERIFY(!root->isVisible());
        QCOMPARE(Navigator::of(inner), &nav);

        // A QPointer turns null when its widget is destroyed, so it can watch the page without
        // owning it.
        QPointer<QWidget> gone(page);
        // Any widget inside a page can close that page: the button is passed, and 42 arrives in
        // the task that push returned for its parent.
        QVERIFY(nav.popPage(inner, QVariant(42)));
        QCOMPARE(await(std::move(pushed)).toInt(), 42);
        QCOMPARE(nav.depth(), 1);
        QVERIFY(root->isVisible());
        Window::settle();
        QVERIFY(!gone);

        // Popping to the root ends every page above it without a result.
        auto a = nav.push(new QWidget);
        auto b = nav.push(new QWidget);
        QCOMPARE(nav.depth(), 3);
        nav.popToRoot();
        QCOMPARE(nav.depth(), 1);
        // An invalid QVariant means the page ended without a result, which a caller can tell apart
        // from a value such as 42.
        QVERIFY(!await(std::move(a)).isValid());
        QVERIFY(!await(std::move(b)).isValid());

        // Swapping screens replaces the whole stack.
        auto c = nav.push(new QWidget);
        // The navigator destroys the old root when a new one is set, so root must not be used
        // after the next setRoot.
        QPointer<QWidget> oldRoot(root);
        auto *next = new QLabel(QStringLiteral("next"));
        nav.setRoot(next);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.root(), next);
        QVERIFY(!await(std::move(c)).isValid());
        Window::settle();
        QVERIFY(!oldRoot);
    }

    void snackBarsLastTheirDurationOnTheClock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("outcome") << QStringLiteral("已保存") << 4000;
        QTest::newRow("invite copied") << QStringLiteral("邀请链接已复制到剪贴板") << 2000;
        QTest::newRow("copied") << QStringLiteral("已复制") << 1000;
    }
    void snackBarsLastTheirDurationOnTheClock()
    {
        QFETCH(QString, text);
        QFETCH(int, durationMs);
        Window w;
        SnackBarHost &snacks = w.host->snackBars();
        showSnackBar(w.host.get(), text, std::chrono::milliseconds(durationMs));
        QCOMPARE(snacks.currentText(), text);
        // Found by object name, so renaming the label in the snack bar breaks this lookup.
        auto *label = snacks.currentWidget()->findChild<QLabel *>(QStringLiteral("snackBarText"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Both sides of the limit are checked: for 4000 ms the text is still there at 3999 and
        // gone at 4000.
        w.clock().advance(durationMs - 1);
        QCOMPARE(snacks.currentText(), text);
        w.clock().advance(1);
        QCOMPARE(snacks.currentText(), QString());
        // The log keeps its entry after the snack bar has gone, with times read from the fake
        // clock, which starts at 0.
        QCOMPARE(snacks.log().size(), std::size_t(1));
        QCOMPARE(snacks.log()[0].duration, std::chrono::milliseconds(durationMs));
        QCOMPARE(snacks.log()[0].shownAtMs, qint64(0));
    }

    void snackBarsWaitTheirTurn()
    {
        Window w;
        SnackBarHost &snacks = w.host->snackBars();
        snacks.show(QStringLiteral("第一条"));
        snacks.show(QStringLiteral("已复制"), snack::brief);
        QCOMPARE(snacks.currentText(), QStringLiteral("第一条"));
        // Pending counts those waiting, not the one on screen.
        QCOMPARE(snacks.pending(), 1);
        w.clock().advance(4000);
        QCOMPARE(snacks.currentText(), QStringLiteral("已复制"));
        // A queued snack bar's time starts when it appears, not when it was requested. This one is
        // requested at 0, shown at 4000 and gone at 5000; counted from the request, it would have
        // expired unseen.
        w.clock().advance(1000);
        QCOMPARE(snacks.currentText(), QString());
        QCOMPARE(snacks.log()[1].shownAtMs, qint64(4000));
        QCOMPARE(snacks.log()[1].requestedAtMs, qint64(0));
    }

    void snackBarShowsAboveASheetAndOutlivesIt()
    {
        Window w;
        SnackBarHost &snacks = w.host->snackBars();
        // Asked for before the sheet opens: still above it.
        snacks.show(QStringLiteral("先来的"), snack::shortish);
        auto *content = new QLabel(QStringLiteral("内容"));
        auto sheetTask = showIosSheet(w.host.get(), content);
        IosSheet *sheet = IosSheet::of(content);
        QVERIFY(sheet);
        QVERIFY(stackIndex(snacks.currentWidget()) > stackIndex(sheet));
        // Lets the first snack bar run out, so the next one appears at once instead of queuing
        // behind it.
        w.clock().advance(2000);

        // Asked for from inside the sheet, which then closes: the snack stays.
        showSnackBar(content, QStringLiteral("已复制"), snack::normal);
        QVERIFY(stackIndex(snacks.currentWidget()) > stackIndex(sheet));
        QCOMPARE(w.host->layerOf(snacks.currentWidget()), int(OverlayLayer::Snack));
        QCOMPARE(w.host->layerOf(sheet), int(OverlayLayer::Sheet));
        QVERIFY(IosSheet::close(content));
        // A sheet closed without a value yields an empty optional.
        QVERIFY(!await(std::move(sheetTask)).has_value());
        // Lets the sheet's removal finish first; a snack bar that lived inside the sheet would
        // disappear with it.
        Window::settle();
        QCOMPARE(snacks.currentText(), QStringLiteral("已复制"));
        QVERIFY(snacks.currentWidget()->isVisible());
        w.clock().advance(4000);
        QCOMPARE(snacks.currentText(), QString());
    }

    void overlaysStackByLayerNotByAge()
    {
        Window w;
        auto *dialog = new QWidget;
        auto *bar = new QWidget;
        auto *menu = new QWidget;
        // Added in the order dialog, bar, menu, so stacking by age would put the dialog lowest. By
        // layer it must end up on top, with the menu and then the bar beneath it and the navigator
        // under them all.
        w.host->addOverlay(dialog, OverlayLayer::Dialog);
        w.host->addOverlay(bar, OverlayLayer::Bar, false);
        w.host->addOverlay(menu, OverlayLayer::Menu);
        QVERIFY(stackIndex(&w.host->navigator()) < stackIndex(bar));
        QVERIFY(stackIndex(bar) < stackIndex(menu));
        QVERIFY(stackIndex(menu) < stackIndex(dialog));
        QCOMPARE(dialog->geometry(), w.host->rect());
        // An overlay that fills the host must follow its size, not just take it once when added.
        w.host->resize(1200, 700);
        QCOMPARE(menu->geometry(), w.host->rect());
        // Deleting an overlay directly must also drop it from the host's list, or the host would
        // keep a dangling pointer.
        delete menu;
        QCOMPARE(w.host->overlays(OverlayLayer::Menu).size(), 0);
    }

    void confirmDialogAnswers_data()
    {
        // The text selects a branch in the test, and anything unrecognised falls through to
        // Escape, so a new row needs a branch of its own.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm button") << QStringLiteral("confirm") << true;
        QTest::newRow("cancel button") << QStringLiteral("cancel") << false;
        QTest::newRow("tap beside the box") << QStringLiteral("barrier") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
    }
    void confirmDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        Window w;
        // The message contains markup to show that it is displayed as typed. The final true goes
        // with the error colour expected on the confirm button below.
        auto answer = showConfirmDialog(w.host.get(), {QStringLiteral("删除频道"), QStringLiteral("<b>不可恢复</b>"),
                                                       QStringLiteral("删除"), QStringLiteral("取消"), true});
        // The dialog may be destroyed while the answer is awaited, so it is held by a QPointer and
        // the last check accepts either a null or a hidden dialog.
        QPointer<ConfirmDialog> dialog = w.host->findChild<ConfirmDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogConfirm"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("confirmDialogCancel"));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("confirmDialogMessage"));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(confirm->text(), QStringLiteral("删除"));
        QCOMPARE(confirm->property("color").value<QColor>(), w.host->theme().colors().error);
        if (how == QLatin1String("confirm"))
            QTest::mouseClick(confirm, Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == QLatin1String("barrier"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        // Checked before awaiting, because the input itself must close the dialog and the pointer
        // is still valid here.
        QVERIFY(dialog->isClosed());
        QCOMPARE(await(std::move(answer)), expected);
        QVERIFY(!dialog || !dialog->isVisible());
    }

    void dialogAboveSheetAndNoWindowMeansNo()
    {
        Window w;
        auto *content = new QLabel(QStringLiteral("x"));
        auto sheetTask = showIosSheet(w.host.get(), content);
        // Asked from a widget inside the sheet, yet the dialog has to land above the sheet rather
        // than within it.
        auto answer = showConfirmDialog(content, {QStringLiteral("退出"), {}, QStringLiteral("退出")});
        auto *dialog = w.host->findChild<ConfirmDialog *>();
        QVERIFY(stackIndex(dialog) > stackIndex(IosSheet::of(content)));
        dialog->finish(true);
        QVERIFY(await(std::move(answer)));

        // A widget outside any overlay window has nowhere to show a dialog. The answer must then
        // be a plain no, because a task that never finished would leave the caller waiting.
        QWidget orphan;
        ConfirmDialogOptions ask;
        ask.title = QStringLiteral("?");
        QVERIFY(!await(showConfirmDialog(&orphan, ask)));
        // The sheet is closed and its task awaited, so nothing is left pending when the window is
        // destroyed.
        IosSheet::close(content);
        await(std::move(sheetTask));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class is complete.
ZUNO_TEST_MAIN(TestUiKit)
#include "tst_ui_kit.moc"
