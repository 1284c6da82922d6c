/*
 * Checks the conversation list and the friends list of DmTab against a fake server, either inside
 * a whole HomePage or with the tab shown alone. Groups, relations and pictures a test starts with
 * are put into the server state before signIn(); later changes come in as events, provider calls
 * or clicks. Clicks are aimed at the rectangles which the list views report for their painted
 * rows. Since much of the app answers asynchronously, waitUntil polls until rows, section titles,
 * snack texts or the top page of the navigator have followed.
 */
#include "home_fixture.h"

#include "core/widgets/icon_font.h"
#include "features/chat/chat_page.h"
#include "features/home/dm_tab.h"
#include "features/home/friend_list_view.h"
#include "features/home/home_page.h"
#include "route_scripts.h"
#include "state/contacts_match.h"
#include "state/favorite_channels.h"
#include "state/friends_store.h"
#include "state/notification_settings.h"
#include "core/platform/url_launcher_plugin.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

using namespace zuno;
using namespace zuno::test;

namespace {

// Channel names in row order, so first() tells which conversation is on top.
QStringList names(const DmListView *list)
{
    QStringList out;
    for (const DmRow &r : list->rows())
        out << r.channel.name();
    return out;
}

// The friend list may not exist yet while the tab is loading. An empty result then lets a
// waitUntil condition go on polling instead of touching a null list.
QStringList sections(const DmTab *tab)
{
    return tab->friendList() ? tab->friendList()->sections() : QStringList();
}

// Clicks a request's button, as the user would on the painted row.
bool answer(DmTab *tab, const QString &userId, bool accept)
{
    // There is no null check here, so a caller first waits until sections() shows the requests.
    FriendListView *list = tab->friendList();
    // find() gives a negative index when the user has no request row. Returning false makes the
    // caller's QVERIFY fail there, rather than clicking a rectangle of no row.
    const int i = list->find(FriendRow::Kind::Request, userId);
    if (i < 0)
        return false;
    QTest::mouseClick(list, Qt::LeftButton, {}, (accept ? list->acceptRect(i) : list->declineRect(i)).center());
    return true;
}

// Takes the place of the platform's launcher and keeps the URLs it is asked to open, in order, so
// a test can check a phone call without starting anything outside the process.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        co_return false; // as a desktop without a "tel:" handler: nothing shows
    }
    QList<QUrl> launched;
};

} // namespace

// Qt Test runs each private slot as a test of its own. Those that need a signed-in app hold their
// HomeFixture as a local, so no sign-in or list state passes from one to the next.
class TestDmTab : public QObject {
    Q_OBJECT
private slots:
    void presenceAndMenuLabels()
    {
        // With a null presence the "status" object is left out altogether, which is the case of a
        // user who never chose one; such a user reads as online or offline by the flag alone.
        auto user = [](bool online, const char *presence) {
            QJsonObject o{{"_id", "u"}, {"username", "u"}, {"online", online}};
            if (presence)
                o.insert("status", QJsonObject{{"presence", presence}});
            return StoatUser::fromJson(o);
        };
        QCOMPARE(friendPresenceLabel(user(true, "Idle")), QStringLiteral("离开"));
        QCOMPARE(friendPresenceLabel(user(true, "Busy")), QStringLiteral("勿扰"));
        QCOMPARE(friendPresenceLabel(user(true, nullptr)), QStringLiteral("在线"));
        // Two ways to read as offline: "Invisible" hides a user who is online, and a false online
        // flag wins over a stored "Online" presence.
        QCOMPARE(friendPresenceLabel(user(true, "Invisible")), QStringLiteral("离线"));
        QCOMPARE(friendPresenceLabel(user(false, "Online")), QStringLiteral("离线"));
        // fromRgba() reads the value as alpha, red, green, blue, so this is an opaque 237, 66, 69.
        QCOMPARE(friendPresenceColor(user(true, "Busy")), QColor::fromRgba(0xFFED4245));
        QCOMPARE(notifyMenuLabel("all"), QStringLiteral("通知：全部消息"));
        QCOMPARE(notifyMenuLabel("mentions"), QStringLiteral("通知：仅@我"));
        QCOMPARE(notifyMenuLabel("none"), QStringLiteral("通知：不接收"));
        // An unknown level falls back to the label for following the space.
        QCOMPARE(notifyMenuLabel("x"), QStringLiteral("通知：跟随空间"));
    }

    // Each entry of the conversation menu carries its icon: the bell crossed out
    // only for "none", the star filled only for a favourite, the double tick.
    void conversationMenuIcons()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new DmTab(f.c(), DmTab::Mode::Direct);
        f.show(tab);
        const StoatChannel dm = StoatChannel::fromJson(f.state().channelFor(f.alice, f.dm));
        // QIcon has no comparison of its own, so icons are compared by their pixels. The fixed
        // size and the ratio of 1.0 keep both images equal in size on any screen.
        auto image = [](const QIcon &icon) { return icon.pixmap(QSize(22, 22), 1.0).toImage(); };
        auto expected = [&](Icon icon) { return image(makeIcon(icon, Qt::black)); };
        // The order matters to the index checks here: notifications, favourite, then mark as read.
        QList<IosContextAction> menu = tab->_dmMenuActions(dm);
        QCOMPARE(menu.size(), 3);
        QCOMPARE(image(menu[0].icon), expected(Icon::Bell));
        QCOMPARE(image(menu[1].icon), expected(Icon::Star));
        QCOMPARE(image(menu[2].icon), expected(Icon::DoubleCheck));
        await(f.c().get(notificationSettingsProvider).setChannelLevel(f.dm, QStringLiteral("none")));
        await(f.c().get(favoriteChannelsProvider).toggle(f.dm));
        // The actions are values holding a finished label and icon, so the menu has to be asked
        // for again after the level and the favourite have changed.
        menu = tab->_dmMenuActions(dm);
        QCOMPARE(menu[0].label, QStringLiteral("通知：不接收"));
        QCOMPARE(image(menu[0].icon), expected(Icon::BellOff));
        QCOMPARE(menu[1].label, QStringLiteral("取消收藏"));
        QCOMPARE(image(menu[1].icon), expected(Icon::StarFilled));
    }

    void dmListOrderAndOpen()
    {
        HomeFixture f(false);
        // Added before signIn(), so the group is already in the data the client gets at sign-in
        // and no event is needed.
        const QString group = f.state().addGroup(f.alice, QStringLiteral("小组"), {f.bob, f.carol});
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        home->setTab(2);
        auto *tab = home->dmTab();
        // The two rows are the conversation with bob and the group.
        QVERIFY(waitUntil([&] { return tab->dmList()->rows().size() == 2; }));
        QVERIFY(!tab->emptyText()->isVisible());
        QCOMPARE(tab->dmList()->rows()[0].avatarUserId, f.bob); // bob's name is the conversation's
        // For a group, avatarUserId holds the id of the group itself, not of a member.
        QCOMPARE(tab->dmList()->rows()[1].avatarUserId, group);
        // Making the group a favourite lifts it above bob's conversation, which moves to index 1.
        // The rest of the test relies on that order.
        await(f.c().get(favoriteChannelsProvider).toggle(group));
        QVERIFY(waitUntil([&] { return names(tab->dmList()).first() == QStringLiteral("小组"); }));
        QVERIFY(tab->dmList()->rows()[0].favourite);

        // Published straight to the client's event provider, without passing through the fake
        // server. The new message raises the unread count but does not lift the row above the
        // favourite.
        f.c().get(lastEventProvider).publish(QJsonObject{{"type", "Message"}, {"_id", "01J00000000000000000000001"},
                                                          {"channel", f.dm}, {"author", f.bob}, {"content", "hi"}});
        QVERIFY(waitUntil([&] { return tab->dmList()->rows()[1].unread == 1; }));
        // One click has to select the channel, clear its unread count and open the chat page. The
        // checks below do not wait, so all three must be done by the time the click returns.
        QTest::mouseClick(tab->dmList(), Qt::LeftButton, {}, tab->dmList()->rowRect(1).center());
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.dm));
        // Reading removes the channel's entry; it does not leave a zero behind.
        QVERIFY(!f.c().get(unreadProvider).state().contains(f.dm));
        auto *page = qobject_cast<ChatPage *>(f.window->navigator().top());
        QVERIFY(page);
        QCOMPARE(page->channel().id(), f.dm);
    }

    // A conversation partner with a picture shows it, loaded through the image cache.
    void dmAvatarPictures()
    {
        HomeFixture f(false);
        const QString group = f.state().addGroup(f.alice, QStringLiteral("小组"), {f.bob, f.carol});
        const fake::FakeFile file = storedAvatar(f.state(), QStringLiteral("bob.png"), Qt::blue);
        // This is a copy of bob's record, so it has to be inserted again once the avatar is added.
        // That happens before signIn(), so the client's first data already names the picture.
        QJsonObject bob = f.state().users.value(f.bob);
        bob.insert("avatar", file.toJson());
        f.state().users.insert(f.bob, bob);
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        home->setTab(2);
        auto *tab = home->dmTab();
        QVERIFY(waitUntil([&] { return tab->dmList()->rows().size() == 2; }));
        const DmRow bobRow = tab->dmList()->rows()[0];
        QCOMPARE(bobRow.avatarId, std::optional<QString>(file.id));
        // The picture is not expected at once: the row is painted first, and the wait below gives
        // the load time to finish.
        tab->dmList()->repaint();
        QVERIFY(waitUntil([&] { return !tab->dmList()->avatarPicture(bobRow).isNull(); }));
        // The group has no partner's picture: its initial stays.
        QCOMPARE(tab->dmList()->avatarUrl(tab->dmList()->rows()[1]), QString());
        Q_UNUSED(group);
    }

    void emptyDmList()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new DmTab(f.c(), DmTab::Mode::Direct);
        f.show(tab);
        // Read right after show() without waiting, so the empty list and its text must be in place
        // from the start.
        QVERIFY(tab->dmList()->rows().isEmpty());
        QVERIFY(tab->emptyText()->isVisible());
        QCOMPARE(tab->emptyText()->text(), DmTab::kNoDms);
    }

    void requestsAcceptAndDecline()
    {
        HomeFixture f(false);
        // Relations are stored as alice sees them: "Incoming" means that the other user asked her.
        f.state().setRelation(f.alice, f.bob, QStringLiteral("Incoming"));
        f.state().setRelation(f.alice, f.carol, QStringLiteral("Incoming"));
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        home->setTab(1);
        auto *tab = home->friendsTab();
        // value(0) yields an empty string while there are no sections, so the poll goes on. The
        // title carries the number of requests, here 2 for bob and carol.
        QVERIFY(waitUntil([&] { return sections(tab).value(0) == QStringLiteral("收到的好友请求 — 2"); }));
        auto *list = tab->friendList();
        // The buttons name themselves when pointed at.
        const int bobRequest = list->find(FriendRow::Kind::Request, f.bob);
        QCOMPARE(list->toolTipAt(list->acceptRect(bobRequest).center()), QStringLiteral("接受"));
        QCOMPARE(list->toolTipAt(list->declineRect(bobRequest).center()), QStringLiteral("拒绝"));
        // A point inside the row but off both buttons has no tip.
        QVERIFY(list->toolTipAt(list->rowRect(bobRequest).topLeft() + QPoint(20, 20)).isEmpty());
        const QPoint onDecline = list->declineRect(bobRequest).center();
        // The tip event is sent by hand, so the test needs no hovering pointer and no tip delay.
        // It carries the widget position, which picks the button, and the global one, where the
        // tip is placed.
        QHelpEvent help(QEvent::ToolTip, onDecline, list->mapToGlobal(onDecline));
        QApplication::sendEvent(list, &help);
        QVERIFY(waitUntil([] { return QToolTip::text() == QStringLiteral("拒绝"); }));
        QVERIFY(answer(tab, f.bob, true));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("已添加为好友")); }));
        // Accepting shows in three places that may follow at different times, so each is waited
        // for: the snack, the relation in the store and the new section.
        QVERIFY(waitUntil([&] { return f.c().get(friendsProvider).state().value(f.bob) == QStringLiteral("Friend"); }));
        QVERIFY(waitUntil([&] { return sections(tab).contains(QStringLiteral("面对面好友 — 1")); }));
        QVERIFY(sections(tab).contains(QStringLiteral("收到的好友请求 — 1")));
        // bobRequest is out of date now that the rows have been rebuilt, and bob is a row of
        // another kind, so his index is looked up again.
        const int bobRow = list->find(FriendRow::Kind::F2fFriend, f.bob);
        QVERIFY(bobRow >= 0);
        QCOMPARE(list->rows()[bobRow].text, QStringLiteral("bob"));
        QVERIFY(!list->rows()[bobRow].presence.isEmpty());

        // A failing decline keeps the request.
        f.server.script("DELETE", "/api/users/:id/friend", cannedAnswer(500, "{}", 1));
        QVERIFY(answer(tab, f.carol, false));
        QVERIFY(waitUntil([&] { return f.snacks().contains(DmTab::kActionFailed); }));
        QVERIFY(list->find(FriendRow::Kind::Request, f.carol) >= 0);
        // The scripted 500 answered only the first attempt. The same click now reaches the fake
        // server's own handling and succeeds.
        QVERIFY(answer(tab, f.carol, false));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("已拒绝")); }));
        QVERIFY(waitUntil([&] { return list->find(FriendRow::Kind::Request, f.carol) < 0; }));
        // The section disappears with its last request instead of staying with a count of 0.
        QVERIFY(!sections(tab).contains(QStringLiteral("收到的好友请求 — 1")));
    }

    // A matched contact lists under the contacts only, even when also a friend;
    // a tap on one with a phone account calls it, a tap on a face-to-face friend
    // opens the conversation.
    void contactAndFaceToFaceRows()
    {
        HomeFixture f(false);
        // The fixture and the test share ownership, so the test can still read the recorded URLs
        // through its own pointer.
        auto launcher = std::make_shared<RecordingLauncher>();
        f.env.plugins.add<UrlLauncherPlugin>(launcher);
        f.state().setRelation(f.alice, f.bob, QStringLiteral("Friend"));
        f.state().setRelation(f.alice, f.carol, QStringLiteral("Friend"));
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        // The phone number comes out of the username: "u13800002222" without its leading "u" gives
        // 13800002222, which the row and the tel: URL must carry.
        const auto contact = StoatUser::fromJson(QJsonObject{{"_id", f.carol}, {"username", "u13800002222"}});
        f.c().get(contactsFriendsProvider).setMatched({contact});
        home->setTab(1);
        auto *tab = home->friendsTab();
        // Comparing the whole list checks the order of the sections and that carol is counted
        // once: two friends, one under each title.
        QVERIFY(waitUntil([&] { return sections(tab) == QStringList{QStringLiteral("面对面好友 — 1"),
                                                                     QStringLiteral("通讯录好友 — 1")}; }));
        auto *list = tab->friendList();
        QCOMPARE(list->find(FriendRow::Kind::F2fFriend, f.carol), -1);
        const int carolRow = list->find(FriendRow::Kind::ContactFriend, f.carol);
        QCOMPARE(list->rows()[carolRow].phone, std::optional<QString>(QStringLiteral("13800002222")));
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(carolRow).center());
        QVERIFY(waitUntil([&] { return launcher->launched.size() == 1; }));
        QCOMPARE(launcher->launched.first(), QUrl(QStringLiteral("tel:13800002222")));
        // The launcher answered false, and still the user must not see a failure message.
        QVERIFY(f.snacks().isEmpty());

        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(list->find(FriendRow::Kind::F2fFriend, f.bob)).center());
        QVERIFY(waitUntil([&] { return qobject_cast<ChatPage *>(f.window->navigator().top()); }));
        // The click has to open the conversation that already exists with bob.
        QCOMPARE(qobject_cast<ChatPage *>(f.window->navigator().top())->channel().id(), f.dm);
    }

    void emptyFriendsAndRematch()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new DmTab(f.c(), DmTab::Mode::Friends);
        f.show(tab);
        // The content may be built only after the tab is shown, so both the content and the label
        // are looked up anew on each poll.
        QVERIFY(waitUntil([&] {
            auto *text = tab->friendsContent() ? child<QLabel>(tab->friendsContent(), "noContactsText") : nullptr;
            return text && text->isVisible();
        }));
        QVERIFY(child<QPushButton>(tab->friendsContent(), "rematchButton")->isVisible());
        auto *people = child<QLabel>(tab->friendsContent(), "noContactsIcon");
        QVERIFY(people->isVisible());
        // A label without a pixmap would still count as visible, so the picture itself is checked
        // too.
        QVERIFY(!people->pixmap().isNull());
        QVERIFY(child<QPushButton>(tab->friendsContent(), "inviteFriendsRow")->isVisible());
        QVERIFY(tab->friendList()->rows().isEmpty());
    }

    // A friend whose profile has not come (here: a record the client refuses,
    // and a server that does not know the id) counts, has no row, and the list
    // is not empty.
    void aFriendWithoutAProfileCountsWithoutARow()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *tab = new DmTab(f.c(), DmTab::Mode::Friends);
        f.show(tab);
        QLabel *empty = nullptr;
        // The label is captured by reference, so the pointer found by the last poll is still at
        // hand for the check that it gets hidden.
        QVERIFY(waitUntil([&] {
            empty = tab->friendsContent() ? child<QLabel>(tab->friendsContent(), "noContactsText") : nullptr;
            return empty && empty->isVisible();
        }));
        const QString stranger = QStringLiteral("01HZZZZZZZZZZZZZZZZZZZZZZZ");
        // The number where the username should be a string is what makes the client refuse the
        // record. The relation in the same event must be taken all the same.
        f.state().publish(QJsonObject{{"type", "UserRelationship"},
                                      {"user", QJsonObject{{"_id", stranger}, {"relationship", "Friend"}, {"username", 5}}}},
                          {f.alice});
        // The title counts relations, not rows: it says 1 although the section has no row to show.
        QVERIFY(waitUntil([&] { return sections(tab) == QStringList{QStringLiteral("面对面好友 — 1")}; }));
        QCOMPARE(tab->friendList()->find(FriendRow::Kind::F2fFriend, stranger), -1);
        QVERIFY(!empty->isVisible());
        QVERIFY(!child<QPushButton>(tab->friendsContent(), "rematchButton")->isVisible());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
ZUNO_TEST_MAIN(TestDmTab)
#include "tst_dm_tab.moc"
