// How the space sheets draw: cut titles with their whole text on hover, the
// type chip's tint over 200 ms, the desktop menu's destructive items, the
// painted list's hit-testing.
#include "spaces_fixture.h"

#include "core/widgets/theme.h"
#include "features/spaces/server_menu_button.h"
#include "features/spaces/space_list_view.h"
#include "features/spaces/type_chip.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QMenu>

using namespace zuno;
using namespace zuno::test;

// Builds the space widgets on a fixture made new in every slot and reads their state back through
// accessors such as shownText, tint and actionRect, not through pixels. The one image taken, of
// the desktop menu, is saved and not compared. Changes that need the event loop, such as the
// chip's fade, the menu's popup and the list's layout, are awaited with waitUntil before the next
// check. Checks that come straight after a click or setChecked rely on no events having run in
// between.
class TestSpaceDrawing : public QObject {
    Q_OBJECT
private slots:
    // Two characters fit in 300 px and sixty do not. The markup row adds sixty letters to its tag
    // at 120 px, so it is cut as well and its tooltip can be checked for a raw tag.
    void sheetTitleElides_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        QTest::newRow("fits") << "花园" << 300 << false;
        QTest::newRow("long") << QString(60, QChar(u'长')) << 300 << true;
        QTest::newRow("markup stays text") << "<b>粗体</b>" + QString(60, QChar('x')) << 120 << true;
    }
    void sheetTitleElides()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, elided);
        SpacesFixture f;
        SheetTitle title(f.c().get(themeProvider), text, 16);
        // Shown before the resize because Qt holds back a hidden widget's resize event until it is
        // shown, and the checks below read the result without waiting.
        title.show();
        title.resize(width, title.sizeHint().height());
        QCOMPARE(title.isElided(), elided);
        QCOMPARE(title.text(), text);
        if (elided) {
            QVERIFY(title.shownText().endsWith(QChar(0x2026)));
            // Qt renders a tooltip that looks like rich text as markup, so the tooltip has to be
            // the plainToolTip form. In the markup row a bare copy of the text would still contain
            // the tag and fail the next check.
            QCOMPARE(title.toolTip(), plainToolTip(text));
            QVERIFY(!title.toolTip().contains("<b>"));
        } else {
            QCOMPARE(title.shownText(), text);
            QVERIFY(title.toolTip().isEmpty());
        }
        // Widening it drops the tooltip.
        title.resize(title.sizeHint().width() + 10, title.height());
        // Holds only if sizeHint measures the whole text; measured from the cut text, the new
        // width would still be too small.
        QVERIFY(!title.isElided());
        QVERIFY(title.toolTip().isEmpty());
    }

    void typeChipAnimates()
    {
        SpacesFixture f;
        Theme &theme = f.c().get(themeProvider);
        QWidget host;
        auto *chip = new TypeChip(theme, Icon::Hash, "文字", &host);
        // Set while the host is hidden, so the chip is at rest when the first background check
        // reads it.
        chip->setChecked(false);
        host.show();
        const QColor plain = theme.colors().surfaceContainerHighest;
        const QColor selected = withAlpha(theme.colors().primary, 0.18);
        QCOMPARE(chip->backgroundColor(), plain);
        // The foreground switches at once while the background fades in. No events run between the
        // click and these checks, so the tint has to be short of 1.0 and the colour short of the
        // selected one.
        chip->click();
        QVERIFY(chip->selected());
        QVERIFY(chip->animating());
        QCOMPARE(chip->foregroundColor(), theme.colors().primary);
        QVERIFY(chip->tint() < 1.0);
        QVERIFY(chip->backgroundColor() != selected);
        // The limit of 1000 ms leaves room for a slow machine; the fade itself is much shorter.
        QVERIFY(waitUntil([&] { return !chip->animating(); }, 1000));
        QCOMPARE(chip->backgroundColor(), selected);
        // Back again, from wherever it stands.
        chip->click();
        QVERIFY(chip->animating());
        QVERIFY(waitUntil([&] { return !chip->animating(); }, 1000));
        QCOMPARE(chip->backgroundColor(), plain);
        QCOMPARE(chip->foregroundColor(), theme.colors().onSurfaceVariant);
        // A chip not on screen takes its state at once.
        TypeChip hidden(theme, Icon::Speaker, "语音");
        hidden.setChecked(true);
        QVERIFY(!hidden.animating());
        QCOMPARE(hidden.backgroundColor(), selected);
    }

    void desktopMenuDraws()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        Theme &theme = f.c().get(themeProvider);
        auto *button = new ServerMenuButton(f.c(), *f.latest(f.space), true, [] {}, f.page());
        button->show();
        button->click();
        QMenu *menu = button->menu();
        QVERIFY(menu);
        QVERIFY(waitUntil([&] { return menu->isVisible(); }));
        const auto items = ServerMenuButton::menuItems(true);
        // Comparing the counts first ends the slot on a mismatch, so at(i) below stays in range.
        // It also means the menu holds nothing besides these items, not even a separator.
        QCOMPARE(menu->actions().size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(menu->actions().at(i)->text(), items.at(i).label);
            QCOMPARE(menu->actionGeometry(menu->actions().at(i)).height(), 48);
            QCOMPARE(ServerMenuButton::itemColor(theme, items.at(i)),
                     items.at(i).destructive ? theme.colors().error : theme.colors().onSurface);
        }
        // The last entry is the destructive one for both kinds of user: deleting for the owner,
        // leaving for the others.
        QVERIFY(items.last().destructive);
        QVERIFY(ServerMenuButton::menuItems(false).last().destructive);
        // For people to look at.
        menu->grab().save(artifactsDir(QStringLiteral("spaces")) + QStringLiteral("/desktop_space_menu.png"));
        menu->close();
    }

    // Buttons are found where they are painted; a locked row and a row that
    // is not tappable answer nothing outside their buttons.
    void listHitTesting()
    {
        SpacesFixture f;
        QStringList fired;
        // The list has no parent and is deleted at the end of the slot. Both callbacks append to
        // one list, so a single comparison covers what fired, in which order, and what stayed
        // silent.
        auto *list = new SpaceListView(
            f.c(), 56,
            {[&](const QString &key, const QString &action) { fired << key + ":" + action; },
             [&](const QString &key) { fired << key + ":tap"; }});
        QAbstractItemModelTester tester(list->rowsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list->resize(400, 300);
        list->show();
        SpaceRow a{.key = "a", .title = "甲", .actions = {"edit", "delete"}};
        SpaceRow b{.key = "b", .title = "乙", .actions = {"edit"}, .locked = true};
        SpaceRow c{.key = "c", .title = "丙", .actions = {"revoke"}, .tappable = true};
        list->rowsModel()->setRows({a, b, c});
        QVERIFY(waitUntil([&] { return list->actionRect(0, "edit").isValid(); }));
        const QRect edit = list->actionRect(0, "edit");
        const QRect del = list->actionRect(0, "delete");
        QVERIFY(edit.right() < del.left());
        QVERIFY(del.right() <= list->viewport()->width());
        QVERIFY(!list->actionRect(1, "edit").isValid()); // locked: no buttons
        QVERIFY(!list->actionRect(0, "revoke").isValid());

        // Seven clicks leave four entries. Row a's text, locked row b and the right button on
        // "revoke" add nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, del.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(80, edit.center().y())); // row a's text
        const QRect rowB = list->visualRect(list->model()->index(1, 0));
        // Row b has no button rectangle to aim at, so the x comes from row a's edit button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(edit.center().x(), rowB.center().y()));
        const QRect rowC = list->visualRect(list->model()->index(2, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(80, rowC.center().y()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(2, "revoke").center());
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->actionRect(2, "revoke").center());
        QCOMPARE(fired, (QStringList{"a:delete", "a:edit", "c:tap", "c:revoke"}));

        // New rows with the same keys in order change in place; others reset.
        QSignalSpy resets(list->rowsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(list->rowsModel(), &QAbstractItemModel::dataChanged);
        SpaceRow b2 = b;
        b2.title = "乙二";
        // Only row b's title differs, so one dataChanged is expected whose first and last index
        // are both row 1.
        list->rowsModel()->setRows({a, b2, c});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changes.first().at(1).value<QModelIndex>().row(), 1);
        list->rowsModel()->setRows({a, b2, c});
        QCOMPARE(changes.size(), 1); // nothing changed, nothing announced
        // The keys go from a, b, c to c, a, which cannot be done in place; after the reset "a" has
        // to be found at row 1 instead of 0.
        list->rowsModel()->setRows({c, a});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(list->rowsModel()->indexOfKey("a"), 1);
        delete list;
    }
};

ZUNO_TEST_MAIN(TestSpaceDrawing)
#include "tst_space_drawing.moc"
