// Context menus that must fit: the menu of a message of many lines shows its
// title on one line and every entry in a window of the default size, any
// title keeps to two lines, and a menu with more entries than its window
// holds keeps inside it and scrolls them into view with the wheel.
#include "../../../features/composer/composer_fixture.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/overlay_host.h"
#include "features/chat/message_list_view.h"
#include "overlay_window.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

using namespace zuno;
using namespace zuno::test;

namespace {

// The size the desktop window opens at.
constexpr QSize kDefaultWindow(1100, 720);

IosContextMenu *openMenu(const QWidget *host)
{
    IosContextMenu *open = nullptr;
    for (IosContextMenu *m : host->findChildren<IosContextMenu *>())
        if (!m->isClosed())
            open = m;
    return open;
}

QRect inHost(const QWidget *w, const QWidget *host)
{
    return QRect(w->mapTo(host, QPoint(0, 0)), w->size());
}

QScrollArea *scrollOf(const IosContextMenu *menu)
{
    return menu->box()->findChild<QScrollArea *>(QStringLiteral("iosContextMenuScroll"));
}

QLabel *titleOf(const IosContextMenu *menu)
{
    return menu->findChild<QLabel *>(QStringLiteral("iosContextMenuTitle"));
}

QString labelOf(const IosPressable *tile)
{
    const auto *label = tile->findChild<QLabel *>(QStringLiteral("label"));
    return label ? label->text() : QString();
}

// Where an entry lies, for a failure's message.
QString whereIs(const IosContextMenu *menu, const IosPressable *tile, const QWidget *host)
{
    return QStringLiteral("%1 at %2,%3 %4x%5; list %6,%7 %8x%9; box %10,%11 %12x%13; window %14x%15")
        .arg(labelOf(tile))
        .arg(inHost(tile, host).x()).arg(inHost(tile, host).y())
        .arg(tile->width()).arg(tile->height())
        .arg(inHost(scrollOf(menu)->viewport(), host).x()).arg(inHost(scrollOf(menu)->viewport(), host).y())
        .arg(scrollOf(menu)->viewport()->width()).arg(scrollOf(menu)->viewport()->height())
        .arg(menu->box()->x()).arg(menu->box()->y()).arg(menu->box()->width()).arg(menu->box()->height())
        .arg(host->width()).arg(host->height());
}

// The entry shows whole: inside the list's viewport, the box and the window.
bool showsWhole(const IosContextMenu *menu, const IosPressable *tile, const QWidget *host)
{
    const QRect t = inHost(tile, host);
    return tile->isVisible() && t.height() > 0 && inHost(scrollOf(menu)->viewport(), host).contains(t) &&
           menu->box()->geometry().contains(t) && host->rect().contains(t);
}

// One notch of the wheel, down, over the entries.
void wheelDown(QWidget *viewport)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

QList<IosContextAction> entries(int n)
{
    QList<IosContextAction> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("操作%1").arg(i), QIcon(), false, {}});
    return out;
}

// "mk0", then "1行", "2行", … on lines of their own.
QString manyLines(int n)
{
    QStringList lines{QStringLiteral("mk0")};
    for (int i = 1; i < n; ++i)
        lines << QStringLiteral("%1行").arg(i);
    return lines.join(QLatin1Char('\n'));
}

bool wholeCharactersAt(const QString &text, qsizetype pos)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(pos);
    return graphemes.isAtBoundary();
}

} // namespace

class TestMenuFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    // A message of 400 short lines, right-clicked where it shows, or its
    // menu opened from the hover toolbar (no position).
    void messageOfManyLinesShowsEveryEntry_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("labels");
        const QStringList others{"回复", "置顶", "转发", "复制", "复制消息链接", "举报",
                                 "分享到其他应用"};
        const QStringList own{"回复", "编辑", "置顶", "转发", "复制", "复制消息链接",
                              "分享到其他应用", "删除"};
        QTest::newRow("someone else's, low in the list") << false << "low" << others;
        QTest::newRow("own, low in the list") << true << "low" << own;
        QTest::newRow("own, high in the list") << true << "high" << own;
        QTest::newRow("own, from the toolbar") << true << "toolbar" << own;
    }
    void messageOfManyLinesShowsEveryEntry()
    {
        QFETCH(bool, own);
        QFETCH(QString, where);
        QFETCH(QStringList, labels);
        ComposerFixture f;
        f.open(f.general);
        f.window->resize(kDefaultWindow);
        drainEvents();
        const QString content = manyLines(400);
        const QString id = f.state().addMessage(f.general, own ? f.alice : f.bob, content);
        QJsonObject event = f.state().messages.value(id);
        event.insert("type", "Message");
        f.c().get(lastEventProvider).publish(event);
        QVERIFY(waitUntil([&] { return f.model().find(id) != nullptr; }));
        MessageListView *list = f.view->listView();
        const int row = f.model().rowOf(id);
        std::optional<QRect> shown;
        QVERIFY(waitUntil([&] {
            shown = list->rowRect(row);
            return shown && shown->intersects(list->viewport()->rect());
        }));
        const QRect visible = shown->intersected(list->viewport()->rect());

        if (where == u"toolbar") {
            f.view->showMessageActions(*f.model().find(id), std::nullopt);
        } else {
            const QPoint at(visible.center().x(), where == u"low" ? visible.bottom() - 20 : visible.top() + 20);
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        }
        IosContextMenu *menu = nullptr;
        QVERIFY(waitUntil([&] { return (menu = openMenu(f.window.get())) != nullptr; }));
        drainEvents();

        // The title: the first 48 units, on one line, cut at the width.
        QLabel *title = titleOf(menu);
        QVERIFY(title);
        QVERIFY2(!title->text().contains(QLatin1Char('\n')), qPrintable(title->text()));
        QVERIFY(title->text().startsWith(QStringLiteral("mk0 1行 2行")));
        QVERIFY(title->text().endsWith(QChar(0x2026)));
        QVERIFY2(title->height() < 2 * title->fontMetrics().lineSpacing() + 24,
                 qPrintable(QString::number(title->height())));
        QVERIFY(inHost(title, f.window.get()).bottom() < menu->box()->geometry().bottom());

        QStringList seen;
        for (IosPressable *tile : menu->tiles()) {
            seen << labelOf(tile);
            QVERIFY2(showsWhole(menu, tile, f.window.get()), qPrintable(whereIs(menu, tile, f.window.get())));
        }
        QCOMPARE(seen, labels);
        menu->dismiss();
        drainEvents();
    }

    // The title is the first 48 units with "…"; the cut never falls inside
    // a character (an emoji or a surrogate pair goes whole to the "…").
    void titleIsCutBetweenWholeCharacters_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        const QString a44(44, QLatin1Char('a'));
        const QString a46(46, QLatin1Char('a'));
        const QString a47(47, QLatin1Char('a'));
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("a pair across the cut") << a47 + QStringLiteral("\U0001F600b") << a47 + QStringLiteral("…");
        QTest::newRow("a pair ending at the cut")
            << a46 + QStringLiteral("\U0001F600b") << a46 + QStringLiteral("\U0001F600…");
        QTest::newRow("a joined emoji across the cut")
            << a44 + family + QStringLiteral("b") << a44 + QStringLiteral("…");
        QTest::newRow("a flag across the cut")
            << a47 + QStringLiteral("\U0001F1E8\U0001F1F3") << a47 + QStringLiteral("…");
    }
    void titleIsCutBetweenWholeCharacters()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        ComposerFixture f;
        f.open(f.general);
        StoatMessage::Data d;
        d.id = ulidAt(QDateTime::currentMSecsSinceEpoch());
        d.channel = f.general;
        d.author = f.bob;
        d.content = content;
        QCOMPARE(f.view->actionsTitle(StoatMessage(d)), title);
    }

    // The title of any menu: its first line, and the rest on a second line
    // with its line breaks as blanks (a channel's name over its description);
    // a line too wide is cut with "…" between whole characters.
    void titleKeepsToTwoLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("starts"); // what each shown line starts with
        QTest::addColumn<QList<bool>>("cut");    // whether each ends in "…"
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("short") << QStringLiteral("频道") << QStringList{"频道"} << QList<bool>{false};
        QTest::newRow("a name over its description")
            << QStringLiteral("# 游戏\n随便聊聊") << QStringList{"# 游戏", "随便聊聊"} << QList<bool>{false, false};
        QTest::newRow("line breaks of every kind")
            << QStringLiteral("一\r\n二\r\n三\r四\u2028五\u2029六\n七") << QStringList{"一", "二 三 四 五 六 七"}
            << QList<bool>{false, false};
        QTest::newRow("lines past the width")
            << manyLines(30) << QStringList{"mk0", "1行 2行 3行"} << QList<bool>{false, true};
        QTest::newRow("emoji past the width") << family.repeated(40) << QStringList{family} << QList<bool>{true};
        QTest::newRow("a long name over a long description")
            << QStringLiteral("# ") + QString(300, QLatin1Char('n')) + QStringLiteral("\n") + family.repeated(40)
            << QStringList{"# nnn", family} << QList<bool>{true, true};
    }
    void titleKeepsToTwoLines()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, starts);
        QFETCH(QList<bool>, cut);
        OverlayWindow w(QSize(1000, 800));
        auto done = showIosContextMenu(w.host.get(), entries(2), w.host->mapToGlobal(QPoint(300, 200)), title);
        IosContextMenu *menu = openMenu(w.host.get());
        QVERIFY(menu);
        drainEvents();
        QLabel *label = titleOf(menu);
        const QStringList shown = label->text().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), starts.size());
        QVERIFY2(label->height() < (1 + int(shown.size())) * label->fontMetrics().lineSpacing() + 24,
                 qPrintable(QString::number(label->height())));
        const qsizetype firstBreak = title.indexOf(QRegularExpression(QStringLiteral("[\r\n\u2028\u2029]")));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString &line = shown.at(i);
            QVERIFY2(line.startsWith(starts.at(i)), qPrintable(line));
            QCOMPARE(line.endsWith(QChar(0x2026)), cut.at(i));
            QVERIFY(plainTextWidth(line, label->font()) <= label->contentsRect().width());
            if (cut.at(i)) {
                // What shows before the "…" starts its line of the title and
                // ends between whole characters.
                const QString head = line.chopped(1);
                const QString whole = i == 0 ? title.left(firstBreak < 0 ? title.size() : firstBreak)
                                             : oneLineTitle(title.mid(firstBreak + 1));
                QVERIFY(whole.startsWith(head));
                QVERIFY(wholeCharactersAt(whole, head.size()));
            }
        }
        menu->dismiss();
        await(std::move(done));
    }

    // More entries than the window holds: the menu stays inside it, and the
    // wheel over the entries brings the last one into view.
    void crowdedMenuScrollsToItsLastEntry_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("title");
        QTest::newRow("short window") << QSize(1000, 600) << 20 << QPoint(500, 500) << QStringLiteral("很多操作");
        QTest::newRow("very short window") << QSize(900, 300) << 8 << QPoint(100, 250) << QStringLiteral("操作");
        QTest::newRow("a title of many lines") << QSize(1000, 600) << 12 << QPoint(500, 100) << manyLines(20);
    }
    void crowdedMenuScrollsToItsLastEntry()
    {
        QFETCH(QSize, window);
        QFETCH(int, count);
        QFETCH(QPoint, at);
        QFETCH(QString, title);
        OverlayWindow w(window);
        auto done = showIosContextMenu(w.host.get(), entries(count), w.host->mapToGlobal(at), title);
        IosContextMenu *menu = openMenu(w.host.get());
        QVERIFY(menu);
        drainEvents();
        QVERIFY(w.host->rect().contains(menu->box()->geometry()));
        const QList<IosPressable *> tiles = menu->tiles();
        QCOMPARE(tiles.size(), count);
        QVERIFY2(showsWhole(menu, tiles.first(), w.host.get()), qPrintable(whereIs(menu, tiles.first(), w.host.get())));
        QVERIFY(!showsWhole(menu, tiles.last(), w.host.get()));
        QWidget *viewport = scrollOf(menu)->viewport();
        for (int i = 0; i < 4 * count && !showsWhole(menu, tiles.last(), w.host.get()); ++i) {
            wheelDown(viewport);
            drainEvents();
        }
        QVERIFY2(showsWhole(menu, tiles.last(), w.host.get()), qPrintable(whereIs(menu, tiles.last(), w.host.get())));
        // The tiles keep their height: none was squeezed to make room.
        for (IosPressable *tile : tiles)
            QCOMPARE(tile->height(), tiles.first()->sizeHint().height());
        menu->dismiss();
        await(std::move(done));
    }
};

ZUNO_TEST_MAIN(TestMenuFit)
#include "tst_menu_fit.moc"
