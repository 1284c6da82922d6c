/*
 * Checks the home page around its tabs: unread and request badges, the switch between phone and
 * desktop layout at a width of 1000, the rail of spaces, and work put off while a tab is hidden.
 * Most tests show a HomePage over a HomeFixture and then change state through providers, published
 * events, clicks or window sizes. Some show the home before signIn() to see it waiting for the
 * snapshot, others sign in first. Where the code reads a value without waitUntil, the update has
 * to be done by the time the triggering call returns.
 */
#include "home_fixture.h"

#include "core/widgets/confirm_dialog.h"
#include "core/widgets/dialog_frame.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/home/cached_label.h"
#include "features/home/channel_list_view.h"
#include "features/home/channel_panel.h"
#include "features/home/community_tab.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/dm_tab.h"
#include "features/home/home_badges.h"
#include "features/home/home_page.h"
#include "features/home/profile_tab.h"
#include "features/home/server_rail.h"
#include "features/home/text_tab_bar.h"
#include "features/search/global_search_page.h"
#include "features/spaces/create_space_page.h"
#include "state/contacts_match.h"
#include "state/friends_store.h"
#include "state/pending_messages_controller.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Built through fromJson(), the way the client reads a server's answer, with a fixed owner that
// the badge counts do not look at.
StoatServer server(const QString &id, const QString &name, const QStringList &channels)
{
    return StoatServer::fromJson(QJsonObject{{QStringLiteral("_id"), id},
                                             {QStringLiteral("name"), name},
                                             {QStringLiteral("owner"), QStringLiteral("u")},
                                             {QStringLiteral("channels"), QJsonArray::fromStringList(channels)}});
}

// An event as the client receives it for a new message. Callers give each event of a test its own
// id, as real messages have.
QJsonObject messageEvent(const QString &channel, const QString &author, const QString &id)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Message")},
                       {QStringLiteral("_id"), id},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("author"), author},
                       {QStringLiteral("content"), QStringLiteral("hi")}};
}

} // namespace

// Besides plain tests there are slots ending in _data: Qt Test calls those first and then runs the
// slot of the same name once for each row they add.
class TestHomePage : public QObject {
    Q_OBJECT
private slots:
    void badgeCounts_data()
    {
        // Column names and types must match the QFETCH lines of the test, or the run aborts.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1");
        // 99 is the last count written out and 100 the first one shortened, so these two rows pin
        // the limit from both sides.
        QTest::newRow("99") << 99 << QStringLiteral("99");
        QTest::newRow("100") << 100 << QStringLiteral("99+");
        QTest::newRow("1000") << 1000 << QStringLiteral("99+");
    }
    void badgeCounts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(countBadgeText(count), text);
    }

    void badgesSplitSpacesFromEverythingElse()
    {
        const QList<StoatServer> servers{server("s1", "a", {"c1", "c2"}), server("s2", "b", {"c3"})};
        // c2 has no entry at all, which must count as zero. "orphan" is a channel that neither
        // server lists.
        QMap<QString, int> unread{{"c1", 2}, {"c3", 5}, {"dm", 4}, {"group", 1}, {"orphan", 7}};
        OrderedMap<QString, QString> friends;
        friends.insert("u1", "Incoming");
        friends.insert("u2", "Incoming");
        friends.insert("u3", "Outgoing");
        friends.insert("u4", "Friend");
        const HomeBadges b = homeBadges(unread, servers, friends);
        // Spaces add up c1 and c3: 2 + 5 = 7. What is left goes to the direct count: 4 + 1 + 7 =
        // 12.
        QCOMPARE(b.spaces, 7);
        QCOMPARE(b.direct, 12); // a conversation, a group and a channel no space lists
        // Only the two incoming requests count; the outgoing one and the finished friendship do
        // not.
        QCOMPARE(b.requests, 2);
        QCOMPARE(b.tabs()[3], 0);
        QCOMPARE(serverUnread(servers[0], unread), 2);
        QCOMPARE(serverUnread(servers[1], unread), 5);
    }

    void spinnerUntilSnapshotThenPhoneBelowThousand()
    {
        HomeFixture f;
        auto *home = new HomePage(f.c());
        // Shown before signIn(), so the home has no snapshot yet and must show that it is waiting.
        // 999 is the widest window that still gets the phone layout.
        f.show(home, {999, 700});
        QVERIFY(home->waiting());
        // No layout is built while waiting; the choice between phone and desktop is made once the
        // snapshot is there.
        QVERIFY(!home->phone());
        QVERIFY(f.signIn());
        QVERIFY(waitUntil([&] { return !home->waiting(); }));
        QVERIFY(home->phone() && home->phone()->isVisible());
        // The desktop layout must not exist at all here, which is more than being hidden.
        QVERIFY(!home->desktop());
        QCOMPARE(home->tab(), 0);
        QVERIFY(home->communityTab()->isVisible());
    }

    // Ctrl+K on the phone layout opens the search, but not under a dialog over the home.
    void ctrlKNotUnderADialog()
    {
        HomeFixture f;
        auto *home = new HomePage(f.c());
        f.show(home, {999, 700});
        QVERIFY(f.signIn());
        QVERIFY(waitUntil([&] { return !home->waiting(); }));
        // Taken before the dialog opens. The equal depth further down therefore shows that neither
        // the dialog nor the shortcut pushed a page.
        const int depth = f.window->navigator().depth();
        // follow() lets the test go on while the dialog is open; done turns true once the dialog
        // has been answered.
        auto asked = follow(showConfirmDialog(home, ConfirmDialogOptions{QStringLiteral("确定？")}));
        QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
        // Pending events are worked off first, so that a search page opened with a delay would be
        // noticed by the depth check.
        drainEvents();
        QCOMPARE(f.window->navigator().depth(), depth);
        // Escape goes to the widget holding the focus, as a real key press would. The dialog must
        // be gone before the second Ctrl+K, which is why its end is waited for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return asked->done; }));
        QTest::keyClick(f.window.get(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return f.window->navigator().depth() == depth + 1; }));
        QVERIFY(qobject_cast<GlobalSearchPage *>(f.window->navigator().top()));
    }

    void widthLineKeepsPhoneTab()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        // The window is kept by reference, since the test later resizes it across the layout
        // limit.
        auto &win = f.show(home, {999, 700});
        QVERIFY(!home->desktop());
        QTest::mouseClick(home->tabBar(), Qt::LeftButton, {}, home->tabBar()->cellRect(2).center());
        QCOMPARE(home->tab(), 2);
        QVERIFY(home->dmTab()->isVisible());
        QVERIFY(!home->communityTab()->isVisible());

        // 1000 is the first width with the desktop layout, one more than the phone layout's last.
        win.resize(1000, 700);
        QVERIFY(waitUntil([&] { return home->desktop() && home->desktop()->isVisible(); }));
        // A QPointer turns null when its object is destroyed, so it can tell a deleted scaffold
        // from one that is merely hidden.
        QPointer<DesktopScaffold> first = home->desktop();
        win.resize(999, 700);
        QVERIFY(waitUntil([&] { return !home->desktop(); }));
        QVERIFY(!first); // dropped: the next crossing starts it afresh
        // The tab chosen on the phone layout has to outlive the trip to the desktop layout and
        // back.
        QCOMPARE(home->tab(), 2);
        QVERIFY(home->dmTab()->isVisible());
        // All four pages live on while hidden.
        for (int i = 0; i < 4; ++i)
            QVERIFY(home->tabPage(i));
    }

    // The bottom bar is the theme's navigation bar: 62 high on the lowest
    // surface container, the selected label on a pill of the primary colour
    // at a quarter.
    void tabBarIsTheNavigationBar()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home, {420, 800});
        QVERIFY(waitUntil([&] { return home->phone() && home->tabBar()->isVisible(); }));
        const ColorScheme &c = f.c().get(themeProvider).colors();
        auto *bar = home->tabBar();
        QCOMPARE(bar->height(), 62);
        const QImage shot = bar->grab().toImage();
        // Points are given in widget coordinates, while the grabbed image is in device pixels. On
        // a screen with ratio 2 the point (10, 5) is read at (20, 10).
        const auto at = [&](QPoint pt) { return shot.pixelColor(pt * shot.devicePixelRatio()); };
        // Each channel may be off by up to 4 of 255, which leaves room for rounding when the pill
        // is blended.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
                   std::abs(a.blue() - b.blue()) <= 4;
        };
        const QColor lowest = c.surfaceContainerLowest;
        // The expected colour of a quarter of primary laid over the opaque bar, worked out for
        // each channel. A primary of 0.4 over a surface of 1.0 gives 0.1 + 0.75 = 0.85.
        const QColor indicator = QColor::fromRgbF(0.25f * c.primary.redF() + 0.75f * lowest.redF(),
                                                  0.25f * c.primary.greenF() + 0.75f * lowest.greenF(),
                                                  0.25f * c.primary.blueF() + 0.75f * lowest.blueF());
        for (int tab = 0; tab < 4; ++tab) {
            const QRect cell = bar->cellRect(tab);
            // Two pixels in from the cell's corner lies outside the pill, so the plain bar colour
            // must show there in the selected cell too.
            QVERIFY(near(at(QPoint(cell.left() + 2, 2)), lowest));
            // Beside the label, inside where the indicator lies.
            const QPoint beside(cell.center().x() - 26, cell.center().y());
            // Only the first tab is selected at the start, so the other three must show the bar
            // colour where their pill would be.
            QVERIFY2(near(at(beside), tab == 0 ? indicator : lowest), qPrintable(QString::number(tab)));
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cellRect(2).center());
        QCOMPARE(home->tab(), 2);
        // The first image is a snapshot from before the click, so the bar is grabbed again to see
        // the pill in its new cell.
        const QImage after = bar->grab().toImage();
        const QRect third = bar->cellRect(2);
        QVERIFY(near(after.pixelColor(QPoint(third.center().x() - 26, third.center().y()) * after.devicePixelRatio()),
                     indicator));
    }

    void tabBadgesFollowTheState()
    {
        HomeFixture f;
        // Set before signIn(), so the badge for the request is there from the first data, without
        // an event.
        f.state().setRelation(f.alice, f.carol, QStringLiteral("Incoming"));
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *bar = home->tabBar();
        // A count of zero gives an empty text, which stands for no badge.
        QCOMPARE(bar->badgeText(0), QString());
        QCOMPARE(bar->badgeText(1), QStringLiteral("1"));
        auto &events = f.c().get(lastEventProvider);
        for (int i = 0; i < 3; ++i)
            events.publish(messageEvent(f.general, f.bob, QStringLiteral("01J0000000000000000000000%1").arg(i)));
        events.publish(messageEvent(f.dm, f.bob, QStringLiteral("01J00000000000000000000009")));
        // The three messages in the space's channel count for the first tab and the one in the
        // conversation for the third. The badges are read without waiting, so they must follow
        // while publish() runs.
        QCOMPARE(bar->badgeText(0), QStringLiteral("3"));
        QCOMPARE(bar->badgeText(2), QStringLiteral("1"));
        QCOMPARE(bar->badgeText(3), QString());
        auto *rail = home->communityTab()->rail();
        QCOMPARE(rail->icons().size(), 2);
        // The rail splits the same count by space: the channel belongs to the first one, and the
        // second stays at zero.
        QCOMPARE(rail->icons()[0]->unread(), 3);
        QCOMPARE(rail->icons()[1]->unread(), 0);
        // Reading the channel has to clear the tab badge and the icon's count together, as both
        // come from the same unread state.
        f.c().get(unreadProvider).markRead(f.general);
        QCOMPARE(bar->badgeText(0), QString());
        QCOMPARE(rail->icons()[0]->unread(), 0);
    }

    void railSelectsAndFallsBack()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *tab = home->communityTab();
        // The icons found here are used to the end of the test, so a change of selection must
        // restyle the same widgets and not replace them.
        auto icons = tab->rail()->icons();
        QCOMPARE(icons.size(), 2);
        // Nothing stored: the first space is drawn selected and shown.
        QVERIFY(icons[0]->selected());
        QVERIFY(!icons[1]->selected());
        QCOMPARE(tab->panel()->server().id(), f.space);
        QCOMPARE(icons[0]->initial(), QStringLiteral("花"));
        QCOMPARE(icons[1]->initial(), QStringLiteral("X"));

        // A channel is selected first, so that the click on another space has something to clear.
        f.c().get(selectedChannelIdProvider).set(f.general);
        QTest::mouseClick(icons[1], Qt::LeftButton);
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(f.other));
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::nullopt);
        QVERIFY(icons[1]->selected());
        QCOMPARE(tab->panel()->server().id(), f.other);

        // Tapping the selected space again clears the channel too.
        f.c().get(selectedChannelIdProvider).set(f.otherChannel);
        QTest::mouseClick(icons[1], Qt::LeftButton);
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::nullopt);

        // A stored space that is gone shows the first; the stored id stays.
        f.c().get(selectedServerIdProvider).set(QStringLiteral("gone"));
        // Falling back changes only what is drawn and shown. The stored id is left alone, as the
        // last check of this step proves.
        QVERIFY(icons[0]->selected());
        QCOMPARE(tab->panel()->server().id(), f.space);
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(QStringLiteral("gone")));

        QTest::mouseClick(tab->rail()->addButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return qobject_cast<CreateSpacePage *>(f.window->navigator().top()); }));
    }

    void railStacksManySpacesWithoutOverlap()
    {
        // The home is on screen when the snapshot arrives, and the rail is
        // filled before it is first shown; its icons must still sit one under
        // another (and scroll), not pile up in the visible height.
        HomeFixture f;
        for (int i = 0; i < 20; ++i)
            f.state().addServer(f.alice, QStringLiteral("空间 %1").arg(i));
        auto *home = new HomePage(f.c());
        f.show(home);
        // Proves the order this test depends on: the page is on screen while there is still no
        // snapshot.
        QVERIFY(home->waiting());
        QVERIFY(f.signIn());
        QVERIFY(waitUntil([&] { return !home->waiting(); }));
        // Layouts place their widgets when a posted layout request is handled, so events are
        // processed before any position is read.
        QCoreApplication::processEvents();
        const auto icons = home->communityTab()->rail()->icons();
        // The 20 spaces added here and the 2 that the fixture brings along.
        QCOMPARE(icons.size(), 22);
        // Each icon must begin at or below the lower edge of the one before it. The index in the
        // message tells which pair overlaps.
        for (qsizetype i = 1; i < icons.size(); ++i)
            QVERIFY2(icons[i]->y() >= icons[i - 1]->y() + icons[i - 1]->height(), qPrintable(QString::number(i)));
        // An empty visible region means the icon is clipped away by the scroll area. The last one
        // out of sight and the first one in sight show that the rail scrolls and starts at the
        // top.
        QVERIFY(icons.last()->visibleRegion().isEmpty());
        QVERIFY(!icons.first()->visibleRegion().isEmpty());
    }

    void cachedLabelRedrawsOnlyOnChange()
    {
        // The label needs no app state, so a bare host widget takes the place of the fixture.
        QWidget host;
        host.resize(200, 40);
        auto *label = new CachedLabel(QStringLiteral("在线状态"), &host);
        label->resize(200, 40);
        host.show();
        // repaint() does nothing on a widget that is not visible, so without this wait the counts
        // below could stay the same for the wrong reason.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage before = label->grab().toImage();
        // draws() counts how often the text was really drawn, not how often the widget was
        // painted. The grab above has caused at least one.
        const int drawn = label->draws();
        QVERIFY(drawn >= 1);
        for (int i = 0; i < 5; ++i)
            label->repaint();
        // Five paints with nothing changed must all be served from the cached picture.
        QCOMPARE(label->draws(), drawn);
        label->setText(QStringLiteral("勿扰"));
        const QImage after = label->grab().toImage();
        // The pixels are compared as well, since a higher count alone would not show that the new
        // text reached the screen.
        QVERIFY(after != before);
        QVERIFY(label->draws() > drawn);
        // A colour or font change is seen too.
        const int again = label->draws();
        setTextColor(label, Qt::red);
        label->repaint();
        QVERIFY(label->draws() > again);
        const int font = label->draws();
        label->setFont(QFont(label->font().family(), 30));
        label->repaint();
        QVERIFY(label->draws() > font);
    }

    void hiddenProfileTabIsBuiltOnceIdle()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        ProfileTab *profile = home->profileTab();
        QVERIFY(!profile->isVisible());
        // Before it is prepared, the page exists but holds no tiles, so looking one up gives null.
        QVERIFY(!profile->prepared());
        QVERIFY(!profile->tile(QStringLiteral("在线状态")));
        // Moves the fixture's clock on by the delay instead of waiting for it in real time.
        f.advance(HomePage::kPrepareHiddenDelay.count());
        QVERIFY(waitUntil([&] { return profile->prepared(); }));
        // Being built ahead must not bring the page to the front.
        QVERIFY(!profile->isVisible());
        QVERIFY(profile->tile(QStringLiteral("在线状态")));
        // Shown later, it is not built a second time.
        QWidget *card = profile->userCard();
        QVERIFY(card);
        home->setTab(3);
        QVERIFY(profile->isVisible());
        // The same card widget as before means that showing the page used what was already built.
        QCOMPARE(profile->userCard(), card);
    }

    void hiddenChannelPanelCatchesUpWhenShown()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        ChannelListView *list = home->communityTab()->panel()->list();
        auto unreadOf = [&](const QString &channel) {
            for (const ChannelRow &r : list->rows())
                if (r.kind == ChannelRow::Kind::Tile && r.channel.id() == channel)
                    return r.unread;
            // -1 stands for a channel without a tile, so that a missing row cannot pass for one
            // with no unread messages.
            return -1;
        };
        QCOMPARE(unreadOf(f.general), 0);
        home->setTab(2);
        f.c().get(lastEventProvider).publish(messageEvent(f.general, f.bob, QStringLiteral("01J00000000000000000000001")));
        // Gives a queued rebuild the chance to run, so that the unchanged 0 is not just a matter
        // of looking too early.
        QCoreApplication::processEvents();
        QCOMPARE(unreadOf(f.general), 0); // not rebuilt behind another tab
        home->setTab(0);
        // Read right after the switch, so the panel has to catch up while it is being shown.
        QCOMPARE(unreadOf(f.general), 1);
    }

    void noSpacesShowsPlaceholder()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        // signIn() has brought the snapshot, so there is a value to copy. The copy is put back
        // with its server list empty and its users, channels and members unchanged.
        auto ready = *f.c().get(readyProvider).peek();
        f.c().get(readyProvider).set(ReadyData{ready.users, {}, ready.channels, ready.members});
        auto *tab = home->communityTab();
        QVERIFY(tab->rail()->icons().isEmpty());
        // The add button stays without any space, or there would be no way from here to the first
        // one.
        QVERIFY(tab->rail()->addButton()->isVisible());
        QVERIFY(tab->placeholder()->isVisible());
        QCOMPARE(tab->placeholder()->text(), CommunityTab::kNoSpaces);
    }

    void contactsPromptOnlyAfterSmsSignIn_data()
    {
        QTest::addColumn<bool>("bySms");
        QTest::addColumn<bool>("allow");
        // The password row is never asked for an answer, so its "allow" value has no effect and
        // one row is enough.
        QTest::newRow("password") << false << false;
        QTest::newRow("sms, not now") << true << false;
        QTest::newRow("sms, allow") << true << true;
    }
    void contactsPromptOnlyAfterSmsSignIn()
    {
        QFETCH(bool, bySms);
        QFETCH(bool, allow);
        HomeFixture f;
        QVERIFY(bySms ? f.signInBySms() : f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        // Looked up anew on each call, because the dialog may be deleted after it closes and a
        // kept pointer would then dangle.
        auto prompt = [&] { return f.window->findChild<DialogFrame *>(QStringLiteral("contactsPrompt")); };
        if (!bySms) {
            // That something does not appear cannot be polled for, so the test waits a short real
            // time and then looks.
            QTest::qWait(50);
            QVERIFY(!prompt());
            return;
        }
        QVERIFY(waitUntil([&] { return prompt() != nullptr; }));
        // The flag is cleared when the prompt is shown, not when it is answered, which is what
        // keeps the second home below from asking again.
        QVERIFY(!f.auth().state().justLoggedInByPhone); // cleared before any answer
        // A tap beside the box does not close it.
        QTest::mouseClick(prompt(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!prompt()->isClosed());
        // The button is found by its object name, which depends on the answer under test; its
        // label is checked separately.
        auto *button = prompt()->findChild<QPushButton *>(allow ? QStringLiteral("confirmDialogConfirm")
                                                                : QStringLiteral("confirmDialogCancel"));
        QVERIFY(button);
        QCOMPARE(button->text(), allow ? QStringLiteral("允许") : QStringLiteral("暂不"));
        button->click();
        // A closed dialog may be found for a while before it is deleted, so either state counts as
        // gone.
        QVERIFY(waitUntil([&] { return !prompt() || prompt()->isClosed(); }));
        // The desktop reads no contacts: a started match ends empty and not loading.
        QVERIFY(waitUntil([&] { return !f.c().get(contactsFriendsProvider).state().loading; }));
        // A second home of the same sign-in does not ask again.
        auto *again = new HomePage(f.c());
        f.show(again);
        QTest::qWait(50);
        // The first prompt may still be found here, so a closed one is accepted; only an open one
        // would mean that the second home asked again.
        QVERIFY(!prompt() || prompt()->isClosed());
    }
};

ZUNO_TEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
