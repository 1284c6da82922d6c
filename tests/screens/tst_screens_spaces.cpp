// The space's screens: the desktop space menu, the phone space menu, the role
// sheet, the invite manager and ban list, the audit log, the channel permission
// editor, create or join a space, the template picker, the desktop's
// create-channel dialog, and a tooltip.
#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "features/admin/audit_log_page.h"
#include "features/admin/channel_permissions_page.h"
#include "features/admin/space_templates.h"
#include "features/chat/chat_page.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "features/spaces/create_space_page.h"
#include "features/spaces/server_menu_button.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "screens_fixture.h"
#include "screens_main.h"
#include "screenshots.h"
#include "state/ready_store.h"
#include "state/ready_views.h"

#include <QHelpEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// The desktop home on the demo's own space, its first channel open.
HomePage *desktop(ScreensFixture &f)
{
    return f.desktopHome(f.channel(QStringLiteral("综合")));
}

// A plain page to open a space's sheets from, signed in.
QWidget *plainPage(ScreensFixture &f)
{
    // QVERIFY returns from the function it stands in with no value, so it can't be used in a
    // helper that returns a pointer. A failed sign-in is passed on as null, and the test that
    // calls this checks it.
    if (!f.signIn())
        return nullptr;
    auto *page = new QWidget;
    f.show(page);
    return page;
}

// Dereferences the lookup with no check, so the space must already be known to the signed-in
// client. The tests therefore call plainPage() and verify its result before they come here. The
// space is returned by value, as it stands at the time of the call.
StoatServer demoSpace(ScreensFixture &f)
{
    return *spaces::latestSpace(f.c(), f.space(QStringLiteral("ZUNO 社区")));
}

} // namespace

// Each slot builds its own ScreensFixture and puts its extra records into that one, so no test
// counts on another having run first. The fixture's second argument is true throughout, which
// gives the dark theme and the "-dark" at the end of every picture's name.
class TestScreensSpaces : public QObject {
    Q_OBJECT

private slots:

    void desktopSpaceMenu()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(desktop(f));
        f.settle(); // the member list's arrival rebuilds the panel, which closes an open menu
        auto *button = f.window->findChild<ServerMenuButton *>();
        QVERIFY(button);
        button->openMenu();
        // The menu is asked for afresh at each poll, since the button may have none yet right
        // after openMenu().
        QVERIFY(waitUntil([&] { return button->menu() && button->menu()->isVisible(); }, kScreenWait));
        f.animate(500);
        // Asked again after the animation: a rebuild of the panel in the meantime would have
        // closed the menu, and the lines below use its geometry through this pointer.
        QVERIFY(button->menu() && button->menu()->isVisible());
        // Its rounded box has no square corners: there the window beneath shows.
        const QImage shown = shownPicture(f.window.get());
        // The window's own backing store lacks the menu, which is a separate popup window. In
        // RGB32 every pixel reads as opaque, so equal colours compare equal whatever the alpha
        // channel held before.
        const QImage beneath = backingStoreOf(f.window.get()).convertToFormat(QImage::Format_RGB32);
        // A popup's position is not relative to the window, so both origins are taken in screen
        // coordinates and subtracted. A menu at 300,120 over a window at 100,50 lies at 200,70 in
        // the picture. The result is used directly as pixel positions, so the pictures must have
        // one pixel per logical unit.
        const QRect menu(button->menu()->mapToGlobal(QPoint(0, 0)) - f.window->mapToGlobal(QPoint(0, 0)),
                         button->menu()->size());
        // QRect's right and bottom are the last pixels inside: a 200x100 menu at 10,20 has its
        // bottom right corner at 209,119. The four points are thus the menu's own outermost
        // pixels, not their neighbours.
        for (const QPoint corner : {menu.topLeft(), menu.topRight(), menu.bottomLeft(), menu.bottomRight()})
            QCOMPARE(shown.pixel(corner), beneath.pixel(corner));
        CHECK_SCREEN(f.window.get(), QStringLiteral("desktop-space-menu-dark"));
    }

    void createChannelDialog()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(desktop(f));
        auto *button = f.window->findChild<ServerMenuButton *>();
        QVERIFY(button);
        // Starts the dialog straight from the button's method, so no menu has to be opened and
        // closed first and none can show in the picture.
        QVERIFY(button->_createChannel(f.window.get()));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("create-channel-dialog-dark"));
    }

    // A tooltip over the chat header, beside its button.
    void tooltip()
    {
        ScreensFixture f(kDesktopSize, true);
        HomePage *home = desktop(f);
        QVERIFY(home);
        ChatPage *chat = nullptr;
        // The chat page may appear later than the home, so each poll stores what it finds and the
        // wait ends at the first non-null pointer.
        QVERIFY(waitUntil([&] { return (chat = home->desktop()->chatPage()) != nullptr; }, kScreenWait));
        QVERIFY(chat->searchButton());
        QToolButton *search = chat->searchButton();
        f.settle();
        const QPoint at = search->rect().center();
        // A hand-made help event stands in for the pointer resting on the button, so the test
        // needs no hover delay. It carries the same point twice, in the button's coordinates and
        // in the screen's. sendEvent() delivers it before returning and does not take ownership,
        // so it can live on the stack.
        QHelpEvent help(QEvent::ToolTip, at, search->mapToGlobal(at));
        QApplication::sendEvent(search, &help);
        f.settle();
        QWidget *tip = nullptr;
        // A tooltip is a top-level window, so it is looked for among the application's windows and
        // not under the fixture's. Hidden ones are passed over, as a tooltip widget can outlive
        // its showing.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowType() == Qt::ToolTip && w->isVisible())
                tip = w;
        QVERIFY(tip);
        const QRect button(search->mapToGlobal(QPoint(0, 0)), search->size());
        // A top-level window's geometry is already in screen coordinates, like the button's
        // rectangle above. For a 32x32 button at 600,10 the centre is x 615 and the bottom 41, so
        // the tip's centre must lie from 613 to 617 and its top from 42 to 53.
        const QRect shown = tip->geometry();
        // Centred under its button, whatever the pointer's place.
        QVERIFY2(std::abs(shown.center().x() - button.center().x()) <= 2 && shown.top() > button.bottom() &&
                     shown.top() <= button.bottom() + 12,
                 qPrintable(QStringLiteral("tooltip at %1,%2 %3x%4, button at %5,%6")
                                .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                .arg(button.x()).arg(button.y())));
        CHECK_SCREEN(f.window.get(), QStringLiteral("tooltip-dark"));
    }

    void phoneSpaceMenu()
    {
        ScreensFixture f(kPhoneSize, true);
        QWidget *page = plainPage(f);
        QVERIFY(page);
        SpaceSheets::showServerMenu(page, f.c(), demoSpace(f));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("space-menu-sheet-dark"));
    }

    void roleSheet()
    {
        ScreensFixture f(kPhoneSize, true);
        QWidget *page = plainPage(f);
        QVERIFY(page);
        SpaceSheets::showRoleManagementSheet(page, f.c(), demoSpace(f));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("role-sheet-dark"));
    }

    void inviteManager()
    {
        ScreensFixture f(kPhoneSize, true);
        const QString space = f.space(QStringLiteral("ZUNO 社区"));
        // The code serves both as the key in the state's invites and as the record's own "_id", so
        // one argument fills both and they can't differ.
        const auto invite = [&](const QString &code, const QString &creator, const QString &channel) {
            f.state().invites.insert(code, QJsonObject{{"type", "Server"},
                                                       {"_id", code},
                                                       {"server", space},
                                                       {"creator", creator},
                                                       {"channel", channel}});
        };
        // One invite by the signed-in user and one by somebody else, for different channels, so
        // the two rows differ in code, creator and channel.
        invite(QStringLiteral("zUn0Demo"), f.me, f.channel(QStringLiteral("公告")));
        invite(QStringLiteral("Wk3nd2Go"), f.user(QStringLiteral("Alice")), f.channel(QStringLiteral("综合")));
        QWidget *page = plainPage(f);
        QVERIFY(page);
        SpaceSheets::showInviteManageSheet(page, f.c(), demoSpace(f));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("invite-manager-dark"));
    }

    void banList()
    {
        ScreensFixture f(kPhoneSize, true);
        const QString space = f.space(QStringLiteral("ZUNO 社区"));
        // The user is added first because the ban needs the new id, both as its key within the
        // space and inside its compound "_id".
        const QString spammer = f.state().addUser(QStringLiteral("广告机器人"));
        f.state().bans[space].insert(spammer, QJsonObject{{"_id", QJsonObject{{"server", space}, {"user", spammer}}},
                                                          {"reason", QStringLiteral("连续发送广告")}});
        QWidget *page = plainPage(f);
        QVERIFY(page);
        SpaceSheets::showBanListSheet(page, f.c(), demoSpace(f));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("ban-list-dark"));
    }

    void auditLog()
    {
        ScreensFixture f(kDesktopSize, true);
        const QString space = f.space(QStringLiteral("ZUNO 社区"));
        const QString alice = f.user(QStringLiteral("Alice"));
        auto &s = f.state();
        // The entries vary on purpose: some have a channel or a user as target, some have none,
        // and only the kick carries a reason. Two different people act, so the picture covers rows
        // of several shapes.
        s.addAudit(space, f.me, QJsonObject{{"type", "ChannelCreate"}, {"name", QStringLiteral("游戏")}},
                   f.channel(QStringLiteral("游戏")));
        s.addAudit(space, f.me, QJsonObject{{"type", "RoleCreate"}, {"name", QStringLiteral("管理员")}});
        s.addAudit(space, alice, QJsonObject{{"type", "MessagePin"}}, f.channel(QStringLiteral("公告")));
        s.addAudit(space, alice, QJsonObject{{"type", "MemberKick"}}, f.user(QStringLiteral("Carol")),
                   QStringLiteral("多次刷屏"));
        s.addAudit(space, f.me, QJsonObject{{"type", "ServerEdit"}});
        s.addAudit(space, alice, QJsonObject{{"type", "InviteCreate"}});
        QVERIFY(f.signIn());
        auto *page = new AuditLogPage(f.c(), space);
        f.show(page);
        // Both flags must be down, the first load's and that of further entries, or the picture
        // would depend on how far the list had come.
        QVERIFY(waitUntil([&] { return !page->loading() && !page->loadingMore(); }, kScreenWait));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("audit-log-dark"));
    }

    void channelPermissions()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(f.signIn());
        // Opened directly by channel id, without the home around it, so signing in is the only
        // step needed before.
        auto *page = new ChannelPermissionsPage(f.c(), f.channel(QStringLiteral("公告")));
        f.show(page);
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("channel-permissions-dark"));
    }

    void createOrJoin()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(desktop(f));
        showCreateSpaceDialog(f.window.get(), f.c());
        f.settle();
        // Every corner of the box is rounded: its corner pixels show the dimmed window.
        auto *dialog = f.window->findChild<CreateSpaceDialog *>();
        QVERIFY(dialog);
        const QImage shown = shownPicture(f.window.get());
        // The box is a descendant of the window, not a popup, so mapTo() gives its place in the
        // picture without a detour through the screen.
        const QRect box(dialog->box()->mapTo(f.window.get(), QPoint(0, 0)), dialog->box()->size());
        // Sampled just outside the box: for a 400x300 box at 100,50 the bottom is 349 and the
        // sample lies at 98,347. The four corners are compared with this one colour, so the dimmed
        // window must be evenly coloured around the box, and the box must start at least two
        // pixels from the window's left edge.
        const QRgb scrim = shown.pixel(box.left() - 2, box.bottom() - 2);
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            QCOMPARE(shown.pixel(corner), scrim);
        // Nothing scrolls: the whole content, the join link last, fits the box.
        auto *scroll = dialog->findChild<QScrollArea *>();
        QVERIFY(scroll && !scroll->verticalScrollBar()->isVisible());
        CHECK_SCREEN(f.window.get(), QStringLiteral("create-or-join-dark"));
    }

    void templatePicker()
    {
        ScreensFixture f(kDesktopSize, true);
        QVERIFY(desktop(f));
        // The push is detached, not waited for, so the test goes on while the page is open. at(1)
        // takes the second template and needs a list of two or more.
        detach(f.window->navigator().push(new TemplatePreviewPage(f.c(), spaceTemplates().at(1))));
        f.settle();
        CHECK_SCREEN(f.window.get(), QStringLiteral("template-picker-dark"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the definition.
ZUNO_SCREENS_MAIN(TestScreensSpaces)

#include "tst_screens_spaces.moc"
