// The chat page in both forms against the fake service: the header of a space
// channel and of a direct conversation, the presence count, the member button,
// Ctrl+F wherever the focus is and after a menu, dialog or sheet, the pinned
// sheet's states, the channel search's debounce and races, and light and dark
// pictures of a full conversation.
#include "chat_fixture.h"
#include "core/async/task_util.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "features/chat/channel_search_page.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/member_drawer.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_hover_toolbar.h"
#include "features/chat/message_list_view.h"
#include "features/chat/message_tile.h"
#include "features/home/desktop_scaffold.h"
#include "core/widgets/elided_text.h"
#include "screenshots.h"
#include "search_typing.h"
#include "state/friends_store.h"
#include "state/ready_store.h"
#include "state/session_providers.h"
#include "test_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// One fixture serves one test and holds at most one page of interest: open() points `page` at the
// newest one, and ctrlF() works on whatever `page` names, so a test that builds its page another
// way has to set the pointer itself first.
struct PageFixture : ChatFixture {
    ChatPage *page = nullptr;
    // Raised only by the callback that open() hands to the page. It is not reset by a second
    // open(), so a count of 0 at the end of a test covers the pages opened before as well.
    int toggles = 0;

    // The tests need the signed-in session from their first line, so a failed sign-in ends the
    // whole program through qFatal instead of leaving a fixture that fails in less obvious places
    // later.
    PageFixture()
    {
        if (!signIn())
            qFatal("sign-in failed");
    }
    // Builds a new page, shows it and returns once its view has stopped loading, so a caller may
    // look at the rows and the header directly. `embedded` picks the form: true for the desktop
    // pane, false for the phone page.
    ChatPage *open(const QString &channelId, bool embedded, bool withCallback = true)
    {
        // Stays an empty std::function when `withCallback` is false; that is how a test gets a
        // page whose member button has nobody to tell.
        std::function<void()> cb;
        if (withCallback)
            cb = [this] { ++toggles; };
        page = new ChatPage(c(), channel(channelId), embedded, cb);
        show(page);
        waitUntil([&] { return !page->chatView()->loading(); });
        return page;
    }
    QString searchPath(const QString &channel) const
    {
        return QStringLiteral("/api/channels/") + channel + QStringLiteral("/search");
    }
    // The cast gives null while some other page is on top, so comparing with nullptr answers
    // whether the search is in front, not merely whether one was pushed.
    ChannelSearchPage *searchPage() { return qobject_cast<ChannelSearchPage *>(window->navigator().top()); }
    // Looks the sheet up in the window each time instead of keeping a pointer: null before it
    // opens and null again once it has been destroyed, which the tests wait for before opening
    // another.
    PinnedMessagesSheet *pinned() { return window ? window->findChild<PinnedMessagesSheet *>() : nullptr; }
    // Typed as a user types: the field's text replaced key by key.
    void type(ChannelSearchPage *s, const QString &text) { typeReplacing(s->searchBar()->field(), text); }
    // Ctrl+F as the keyboard delivers it (to the focused widget, else the
    // window); whether it opened the channel search, which is closed again.
    bool ctrlF(bool autoRepeat = false)
    {
        // The page's own counter decides whether the key worked. It is compared with this value
        // right after the key events, so the page has to count the opening while it handles the
        // key, not later.
        const int before = page->searchOpenings();
        // Qt hands a key to the focused widget, and with no focus the event goes to the window
        // here. Both routes have to reach the page's shortcut.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::simulateEvent(target, true, Qt::Key_F, Qt::ControlModifier, QString(), autoRepeat);
        // The focus is looked up again because the press may have moved it, for example into a
        // search field; the release goes where the keyboard would send it now.
        if (QWidget *release = QApplication::focusWidget() ? QApplication::focusWidget() : window.get())
            QTest::simulateEvent(release, false, Qt::Key_F, Qt::ControlModifier, QString(), autoRepeat);
        // The count did not move: something over the page kept the key, or the page ignored it.
        // Nothing was opened, so there is nothing to close.
        if (page->searchOpenings() == before)
            return false;
        // The count rises before the search page is necessarily on top. Popping earlier could take
        // away a different page, so wait for it first.
        if (!waitUntil([&] { return searchPage() != nullptr; }))
            return false;
        window->navigator().pop();
        // Waiting until the page knows that its search has ended leaves the fixture as it was
        // before the key, so several calls can follow each other in one test.
        return waitUntil([&] { return !page->searchOpen() && page->isVisible(); });
    }
    // Waits for a menu that is not closed and returns it, or null when none opens in time. If
    // several were open, the last one found would be returned.
    IosContextMenu *openMenu()
    {
        IosContextMenu *open = nullptr;
        waitUntil([&] {
            // A menu that was dismissed may still be a child of the window for a while, so being
            // found is not enough; the closed ones are passed over.
            for (IosContextMenu *m : window->findChildren<IosContextMenu *>())
                if (!m->isClosed())
                    open = m;
            return open != nullptr;
        });
        return open;
    }
    // Finds a menu row by the text of its child named "label" and returns the row, which is the
    // part that takes the click, not the label. Null when no entry has that text.
    static IosPressable *menuEntry(IosContextMenu *menu, const QString &label)
    {
        for (IosPressable *tile : menu->tiles())
            for (QLabel *l : tile->findChildren<QLabel *>(QStringLiteral("label")))
                if (l->text() == label)
                    return tile;
        return nullptr;
    }
};

} // namespace

// Qt Test runs the private slots one after the other, and a slot with a `_data` twin once for each
// row of it. Each test builds its own PageFixture on the stack, so no window, server state or
// counter is carried from one test to the next.
class TestChatPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    void desktopFormOfASpaceChannel()
    {
        PageFixture f;
        f.open(f.general, true);
        QVERIFY(f.page->embedded());
        QCOMPARE(f.page->titleLabel()->text(), QStringLiteral("闲聊"));
        QCOMPARE(f.page->descriptionLabel()->text(), QStringLiteral("随便聊聊"));
        QCOMPARE(f.page->channelIcon(), Icon::Hash);
        QVERIFY(f.page->channelIconLabel()->isVisible());
        QVERIFY(!f.page->channelIconLabel()->pixmap().isNull());
        QCOMPARE(f.page->searchButton()->toolTip(), QStringLiteral("搜索消息 (Ctrl+F)"));
        QCOMPARE(f.page->pinnedButton()->toolTip(), QStringLiteral("置顶消息"));
        QVERIFY(f.page->membersButton());
        QCOMPARE(f.page->membersButton()->toolTip(), QStringLiteral("成员列表"));
        // alice, bob and carol; whoever the snapshot says is online.
        QCOMPARE(f.page->totalCount(), 3);
        // The expected number is taken from the same user store the session filled, so the test
        // does not depend on who the fake service starts with as online. With two of the three
        // online the label has to read "2 / 3".
        const UserMap &users = f.c().get(allUsersProvider).peek();
        int online = 0;
        for (const QString &id : {f.alice, f.bob, f.carol})
            if (const StoatUser *u = users.find(id); u && u->online())
                ++online;
        QCOMPARE(f.page->presenceLabel()->text(), QStringLiteral("%1 / 3").arg(online));
        // With a callback given, the embedded page only reports the click: one call, and no drawer
        // of its own, since the surrounding shell is the one to show members.
        QTest::mouseClick(f.page->membersButton(), Qt::LeftButton);
        QCOMPARE(f.toggles, 1);
        QVERIFY(!f.page->memberDrawer());
        // A voice channel's header shows a speaker.
        f.open(f.state().addChannel(f.space, QStringLiteral("语音"), true), true);
        // The icon is chosen by the kind of channel: the same header gave Hash for the text
        // channel above.
        QCOMPARE(f.page->channelIcon(), Icon::Speaker);
    }

    // The header's icon buttons: a round highlight under the pointer, nothing
    // drawn in the corners of their square.
    void headerButtonsHoverRound()
    {
        PageFixture f;
        f.open(f.general, true);
        // The buttons have no fill of their own at rest, so the theme's background is what has to
        // show wherever the highlight is not drawn.
        const QColor ground = f.c().get(themeProvider).colors().background;
        for (QToolButton *b : {f.page->searchButton(), f.page->pinnedButton(), f.page->membersButton()}) {
            QVERIFY(b->autoRaise());
            QVERIFY(b->styleSheet().isEmpty());
            QVERIFY(!b->icon().isNull());
            // Styles and paint code read this attribute to tell whether the pointer is over a
            // widget. Setting it by hand gives the hovered look without moving a real pointer,
            // which a test machine may not have.
            b->setAttribute(Qt::WA_UnderMouse, true);
            // The rectangle is in the page's coordinates because the page is grabbed, not the
            // button: the picture then holds the page's ground behind the button too, which the
            // corner check needs.
            const QRect at(b->mapTo(f.page, QPoint(0, 0)), b->size());
            const QImage shot = f.page->grab(at).toImage();
            // Cleared before the checks below, because a failing check returns from the test at
            // once.
            b->setAttribute(Qt::WA_UnderMouse, false);
            // A grab holds device pixels. On a screen with a ratio of 2 the logical point (3, 10)
            // lies at (6, 20) in the image, so the helper below scales each point it reads.
            const qreal dpr = shot.devicePixelRatio();
            const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * dpr); };
            const int w = at.width(), h = at.height();
            // The corners lie outside the circle inscribed in the square: in a 40 by 40 button
            // they are about 28 pixels from the centre while the circle reaches 20. A square
            // highlight would colour them.
            for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
                QCOMPARE(pixel(corner.x(), corner.y()), ground);
            // Inside the circle, beside the icon: the highlight.
            QVERIFY(pixel(3, h / 2) != ground);
            // Together with the point at the left edge this shows that the circle reaches nearly
            // the full width and height, not just a spot behind the icon.
            QVERIFY(pixel(w / 2, 3) != ground);
        }
    }

    // A narrow header cuts the title and the description with an ellipsis.
    void longTitleAndDescriptionEndWithAnEllipsis()
    {
        PageFixture f;
        // 40 wide characters, and a description of 120 (ten characters, twelve times), so that
        // neither fits on one line of the narrow window set below.
        const QString name = QString(40, QChar(u'长'));
        const QString description = QStringLiteral("一段很长的频道介绍，").repeated(12);
        const QString id = f.state().addChannel(f.space, name, false, description);
        f.open(id, true);
        f.window->resize(520, 700);
        for (ElidedText *text : {f.page->titleLabel(), f.page->descriptionLabel()}) {
            // Whether a text is cut is only known after the resized window has been laid out,
            // hence the wait and not a direct check.
            QVERIFY(waitUntil([&] { return text->isElided(); }));
            QCOMPARE(text->shownLines().size(), 1);
            // The label really is narrower than its whole text. Without this a label that claimed
            // to be elided while having room enough would pass.
            QVERIFY(text->width() < text->fontMetrics().horizontalAdvance(text->text()));
        }
        // Eliding concerns the drawing only: text() still gives the full string, so code that
        // reads the label's text does not get the shortened one.
        QCOMPARE(f.page->titleLabel()->text(), name);
        QCOMPARE(f.page->descriptionLabel()->text(), description);
        // Room enough: the whole text.
        f.open(f.general, true);
        // The window is still 520 wide here, so it is the short name that makes the difference and
        // not a wider header.
        QVERIFY(!f.page->titleLabel()->isElided());
    }

    // Covers the two ways in which a click must not reach a callback: the embedded page without
    // one does nothing, and the phone page opens its own drawer even though it was given one.
    void memberButtonWithoutCallbackAndThePhoneDrawer()
    {
        PageFixture f;
        f.open(f.general, true, false);
        QTest::mouseClick(f.page->membersButton(), Qt::LeftButton);
        QVERIFY(!f.page->memberDrawer());
        f.open(f.general, false);
        // The phone form has no presence label at all, so the pointer is null, while the
        // description label exists and is merely hidden. Code that uses the presence label has to
        // check for null.
        QVERIFY(!f.page->presenceLabel());
        QVERIFY(!f.page->descriptionLabel()->isVisible());
        QTest::mouseClick(f.page->membersButton(), Qt::LeftButton);
        QVERIFY(f.page->memberDrawer());
        QCOMPARE(f.page->memberDrawer()->serverId(), f.space);
        // The second open() did pass a callback, so 0 shows that the phone form did not call it in
        // addition to opening the drawer.
        QCOMPARE(f.toggles, 0);
    }

    // In a conversation the icon label exists but is hidden, whereas the presence label and the
    // member button are null. The search and pinned buttons stay in both forms.
    void directConversationHasNoSpaceParts()
    {
        PageFixture f;
        for (bool embedded : {true, false}) {
            f.open(f.dm, embedded);
            QVERIFY(!f.page->channelIconLabel()->isVisible());
            QVERIFY(!f.page->presenceLabel());
            QVERIFY(!f.page->membersButton());
            QVERIFY(f.page->searchButton() && f.page->pinnedButton());
        }
    }

    void ownerCountsWithoutLoadedMembers_data()
    {
        QTest::addColumn<bool>("ownerOnline");
        QTest::newRow("owner offline") << false;
        QTest::newRow("owner online") << true;
    }
    // With no member record at all the total still has to be 1, the owner, and the online count 1
    // or 0 after the owner's own state.
    void ownerCountsWithoutLoadedMembers()
    {
        QFETCH(bool, ownerOnline);
        PageFixture f;
        // The member list of the space cannot be loaded either.
        f.server.script("GET", QStringLiteral("/api/servers/") + f.space + QStringLiteral("/members"),
                        cannedAnswer(500, "{}"));
        auto &ready = f.c().get(readyProvider);
        // A copy of the snapshot is changed and then set as a whole; listeners hear of it through
        // set(), not through edits of the copy.
        ReadyData data = *ready.peek();
        // Takes away the member records that came with the sign-in. The request for the list is
        // answered with a 500, so it cannot bring them back during the test.
        data.members.clear();
        for (QJsonObject &u : data.users)
            if (u.value("_id").toString() == f.alice)
                u.insert("online", ownerOnline);
        // Set before the page is opened, so the header is built from the changed snapshot from the
        // start.
        ready.set(data);
        f.open(f.general, true);
        QCOMPARE(f.page->presenceLabel()->text(), QStringLiteral("%1 / 1").arg(ownerOnline ? 1 : 0));
        // The count follows the cells.
        data.members.append(QJsonObject{{"_id", QJsonObject{{"server", f.space}, {"user", f.bob}}}});
        // The check follows without a wait, so the header has to recount while the new snapshot is
        // being set: the owner and bob make 2.
        ready.set(data);
        QCOMPARE(f.page->totalCount(), 2);
    }

    void ctrlFWithTheInputFocused()
    {
        PageFixture f;
        const QStringList ids = f.seed(f.general, 5);
        f.open(f.general, true);
        QWidget *input = f.page->chatView()->inputBar()->field();
        input->setFocus();
        // Focus may arrive only after events have run, above all while the window is becoming
        // active. A key sent before that would not test the focused input.
        QVERIFY(QTest::qWaitFor([&] { return input->hasFocus(); }));
        QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return f.searchPage() != nullptr; }));
        QCOMPARE(f.page->searchOpenings(), 1);
        // A freshly opened search has no query yet, so it shows the hint and no empty result.
        QCOMPARE(f.searchPage()->shownText(), ChannelSearchPage::kHintText);
        // Choosing a result jumps the list to it and highlights it.
        f.window->navigator().pop(ids[1]);
        // The id given to pop() travels back to the page that pushed the search, and the page
        // jumps to it. Popping without an id, as ctrlF() does, only closes the search.
        QVERIFY(waitUntil([&] { return f.page->chatView()->highlightedId() == ids[1]; }));
        // Shift+Ctrl+F is something else.
        QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        // Something that must not happen has nothing to wait for; the short pause gives a wrongly
        // started opening the time to show in the count.
        QTest::qWait(20);
        QCOMPARE(f.page->searchOpenings(), 1);
        // A held key repeats it.
        input->setFocus();
        // Sends the key marked as an auto-repeat. The shortcut must accept such an event too, or
        // holding the keys down would be ignored.
        QVERIFY(f.ctrlF(true));
        QCOMPARE(f.page->searchOpenings(), 2);
    }

    // In the desktop shell, Ctrl+F opens the search whenever the page is shown
    // with nothing over it, wherever the focus is; a menu, dialog or sheet gives
    // the focus back where it was.
    void ctrlFWhereverTheFocusIs()
    {
        PageFixture f;
        const QStringList ids = f.seed(f.general, 5, f.alice);
        // Here the page is made by the shell, as in the running program, because the way keys
        // travel depends on what the page is embedded in.
        auto *shell = new DesktopScaffold(f.c());
        f.show(shell);
        f.c().get(selectedChannelIdProvider).set(f.general);
        // open() is not used in this test, so the fixture is told which page's counter ctrlF() has
        // to watch.
        f.page = shell->chatPage();
        QVERIFY(f.page);
        ChatView *view = f.page->chatView();
        QVERIFY(waitUntil([&] { return !view->loading() && view->messages().size() == 5; }));
        QWidget *input = view->inputBar()->field();
        // The expected count, raised only next to a ctrlF() that must succeed. Comparing totals
        // also catches an opening that slipped through in one of the refused attempts between two
        // checks.
        int openings = 0;
        // Nothing focused at all.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        QVERIFY(!QApplication::focusWidget());
        QVERIFY(f.ctrlF());
        QCOMPARE(f.page->searchOpenings(), ++openings);

        // Right-click a message, 删除, then 取消: the focus is back in the input.
        input->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return input->hasFocus(); }));
        // The action menu is asked for directly at a point on the screen. The seeded messages are
        // alice's own, and the newest of them, ids[4], is used.
        view->showMessageActions(*view->messages().find(ids[4]), f.window->mapToGlobal(QPoint(300, 300)));
        IosContextMenu *menu = f.openMenu();
        QVERIFY(menu);
        QVERIFY(!f.ctrlF()); // the menu has the keys
        IosPressable *remove = f.menuEntry(menu, QStringLiteral("删除"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
        // The dialog's buttons are found by object name, so the wording of the dialog may change
        // without touching this test.
        QPushButton *cancel = f.dialogButton("confirmDialogCancel");
        QVERIFY(cancel);
        QVERIFY(!f.ctrlF()); // and then the dialog
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Checked right after the click, without a wait: closing the dialog has to give the focus
        // back before the click returns. It also has to skip the menu, which had the focus in
        // between but is gone.
        QCOMPARE(QApplication::focusWidget(), input);
        QVERIFY(f.ctrlF());
        QCOMPARE(f.page->searchOpenings(), ++openings);

        // As the user does it, with the pointer.
        MessageListView *list = view->listView();
        const int row = view->messages().rowOf(ids[4]);
        // The body's rectangle is relative to its row and the row's to the viewport, so both are
        // added. With a body at (60, 24) in a row whose top is 500, the click lands at (64, 528).
        const QPoint at = list->rowGeometry(row)->body.topLeft() + QPoint(4, 4 + list->rowRect(row)->top());
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        menu = f.openMenu();
        QVERIFY(menu);
        remove = f.menuEntry(menu, QStringLiteral("删除"));
        QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
        QTest::mouseClick(f.dialogButton("confirmDialogCancel"), Qt::LeftButton);
        // Weaker than the check above on purpose: a real press on the list may itself move the
        // focus, so it is enough that a widget inside the page has it.
        QVERIFY(f.page->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(f.ctrlF());
        QCOMPARE(f.page->searchOpenings(), ++openings);

        // An open sheet keeps the keys; once it is gone they are the page's again.
        input->setFocus();
        // follow() keeps the running task with a flag: `done` turns true when the sheet's task has
        // ended, which is later than the call to dismiss().
        auto pinned = follow(f.page->_showPinnedSheet());
        QVERIFY(waitUntil([&] { return f.pinned() && !f.pinned()->loading(); }));
        QVERIFY(!f.ctrlF());
        IosSheet::of(f.pinned())->dismiss();
        QVERIFY(waitUntil([&] { return pinned->done; }));
        QCOMPARE(QApplication::focusWidget(), input);
        QVERIFY(f.ctrlF());
        QCOMPARE(f.page->searchOpenings(), ++openings);

        // A page pushed over the chat has its own keys.
        auto *over = new QLineEdit;
        // Nothing in this test pops the page, so nobody waits for the task of the push; detach()
        // lets it run by itself.
        detach(f.window->navigator().push(over));
        over->setFocus();
        QVERIFY(!f.ctrlF());
        QCOMPARE(f.page->searchOpenings(), openings);
    }

    void pinnedSheetStates()
    {
        PageFixture f;
        f.open(f.general, true);
        // The pinned list is fetched through the channel's search address, so the answers scripted
        // for that path reach the sheet.
        const QString path = f.searchPath(f.general);
        // Failed.
        f.server.script("POST", path, cannedAnswer(500, "{}", 1));
        auto done = follow(f.page->_showPinnedSheet());
        QVERIFY(waitUntil([&] { return f.pinned() && !f.pinned()->loading(); }));
        QCOMPARE(f.pinned()->shownText(), PinnedMessagesSheet::kFailed);
        // The sheet rests at six tenths of the window's height: 700 * 0.6 = 420.
        QCOMPARE(IosSheet::of(f.pinned())->restingGeometry().height(), qRound(700 * 0.6));
        IosSheet::of(f.pinned())->dismiss();
        QVERIFY(waitUntil([&] { return done->done; }));
        // The task may be done while the sheet is still a child of the window, and pinned() would
        // then find the old sheet after the next opening.
        QVERIFY(waitUntil([&] { return !f.pinned(); }));
        // Empty, after a spinner while the request runs.
        f.server.script("POST", path, slowAnswer(200));
        done = follow(f.page->_showPinnedSheet());
        QVERIFY(waitUntil([&] { return f.pinned() != nullptr; }));
        // The answer is held back for 200 ms, which leaves time to see the sheet in its loading
        // state. An immediate answer could make this check fail by chance.
        QVERIFY(f.pinned()->loading());
        QVERIFY(waitUntil([&] { return !f.pinned()->loading(); }));
        QCOMPARE(f.pinned()->shownText(), PinnedMessagesSheet::kEmpty);
        IosSheet::of(f.pinned())->dismiss();
        QVERIFY(waitUntil([&] { return done->done && !f.pinned(); }));
        // The slow answer would stay in force for later requests to this path; from here on the
        // service's real search has to answer.
        f.server.clearScripts();
        // A list with the placeholders; a tap closes the sheet and jumps.
        auto &s = f.state();
        // Two pinned messages: one with text, and one with no text, for which the tile has to show
        // the placeholder "[消息]".
        const QString text = s.addMessage(f.general, f.bob, QStringLiteral("公约"), QJsonObject{{"pinned", true}});
        const QString bare = s.addMessage(f.general, f.bob, {}, QJsonObject{{"pinned", true}});
        Q_UNUSED(bare);
        f.open(f.general, true);
        done = follow(f.page->_showPinnedSheet());
        QVERIFY(waitUntil([&] { return f.pinned() && !f.pinned()->loading(); }));
        const auto tiles = f.pinned()->tiles();
        QCOMPARE(tiles.size(), 2);
        QStringList subtitles;
        // The subtitles are collected and searched instead of compared by position, so the test
        // does not rely on the order of the two tiles.
        for (auto *t : tiles)
            subtitles << t->subtitleText();
        QVERIFY(subtitles.contains(QStringLiteral("公约")));
        QVERIFY(subtitles.contains(QStringLiteral("[消息]")));
        QCOMPARE(tiles[0]->titleText(), QStringLiteral("bob"));
        // The list lays nothing of its own under the tiles: the sheet's colour
        // shows beside and below them as it does around the handle.
        {
            PinnedMessagesSheet *sheet = f.pinned();
            // Rendering before the sheet and its tiles are shown would give an empty image, and
            // the transparency check would pass without proving anything.
            QVERIFY(waitUntil([&] { return sheet->isVisible() && tiles[0]->isVisible(); }));
            // Only what the sheet's content paints, on a clear image.
            QImage shot(sheet->size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(Qt::transparent);
            // Passing DrawChildren alone leaves out the sheet's own background, which render()
            // paints by default. What is opaque in the image was therefore painted by a child.
            sheet->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect last = tiles[1]->geometry().united(tiles[0]->geometry());
            const QPoint below = tiles[0]->parentWidget()->mapTo(sheet, QPoint(last.center().x(), last.bottom() + 20));
            // Keeps the probed point inside the image. A point beyond it would have no pixel to
            // read, and the check below would mean nothing.
            QVERIFY(below.y() < sheet->height());
            QCOMPARE(shot.pixelColor(below).alpha(), 0);
        }
        // The tile is picked by message id because either of the two may come first.
        MessageTile *target = tiles[0]->message().id() == text ? tiles[0] : tiles[1];
        QTest::mouseClick(target, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return done->done; }));
        QVERIFY(waitUntil([&] { return f.page->chatView()->highlightedId() == text; }));
    }

    void searchDebounceAndRaces()
    {
        PageFixture f;
        // Both texts contain "ab" but only this one contains "abc", so the number of results, 2 or
        // 1, tells which query was answered.
        f.state().addMessage(f.general, f.bob, QStringLiteral("abc 一"));
        f.state().addMessage(f.general, f.bob, QStringLiteral("ab 二"));
        f.open(f.general, true);
        auto pushed = follow(f.page->_openSearch());
        QVERIFY(waitUntil([&] { return f.searchPage() != nullptr; }));
        ChannelSearchPage *s = f.searchPage();
        const QString path = f.searchPath(f.general);

        // "a" then "ab" within 400 ms: one search, for "ab".
        QTest::keyClicks(s->searchBar()->field(), QStringLiteral("a"));
        // The page counts as loading from the first key on, although the request goes out only
        // after the pause in typing.
        QVERIFY(s->loading());
        // The second key comes at 300 ms and must restart the wait: the search is due at 700, not
        // at 400. If the first timer ran on, a request would already show at 699, where the count
        // has to be 0.
        f.advance(300);
        QTest::keyClicks(s->searchBar()->field(), QStringLiteral("b"));
        f.advance(399);
        QCOMPARE(f.server.count("POST", path), 0);
        f.advance(1);
        QVERIFY(waitUntil([&] { return s->searched(); }));
        QCOMPARE(f.server.count("POST", path), 1);
        QCOMPARE(f.server.requestsTo("POST", path).first().json().toObject().value("query").toString(), QStringLiteral("ab"));
        // Both messages match "ab", and each result has its tile.
        QCOMPARE(s->results().size(), 2);
        QCOMPARE(s->tiles().size(), 2);

        // An answer for "ab" after the field became "abc" is dropped; the spinner stays.
        f.server.script("POST", path, slowAnswer(300));
        // submit() searches at once, without the 400 ms pause, so the slow request for "ab" is
        // already on its way when the field changes.
        s->submit(QStringLiteral("ab"));
        f.type(s, QStringLiteral("abc"));
        // This is real time, longer than the 300 ms of the answer, while the test clock stands
        // still. The answer for "ab" thus arrives before the search for "abc" has been sent.
        QTest::qWait(400);
        QVERIFY(s->loading());
        f.server.clearScripts();
        // Now the pause after "abc" runs out on the test clock, and with the script cleared the
        // real search answers with the one message that has "abc".
        f.advance(400);
        QVERIFY(waitUntil([&] { return !s->loading(); }));
        QCOMPARE(s->results().size(), 1);

        // Emptying the field shows the hint at once; the late answer is dropped.
        f.server.script("POST", path, slowAnswer(200));
        s->submit(QStringLiteral("abc"));
        f.type(s, QString());
        // No wait: emptying the field has to change the text directly, even with a request still
        // running.
        QCOMPARE(s->shownText(), ChannelSearchPage::kHintText);
        // Longer than the 200 ms of the held answer, so it has arrived by the second look and must
        // not have put its results under the empty field.
        QTest::qWait(300);
        QCOMPARE(s->shownText(), ChannelSearchPage::kHintText);
        QVERIFY(s->results().isEmpty());

        // A failure counts only while the field holds its query.
        f.server.script("POST", path, cannedAnswer(500, "{}"));
        f.type(s, QStringLiteral("zz"));
        f.advance(400);
        QVERIFY(waitUntil([&] { return s->searched(); }));
        // A failed search ends the loading and shows the same text as one without matches.
        QCOMPARE(s->shownText(), ChannelSearchPage::kNothingFound);
        const int before = f.server.count("POST", path);
        // Only blanks are no query: submitting them sends no request, which the unchanged count
        // shows.
        s->submit(QStringLiteral("   "));
        QCOMPARE(f.server.count("POST", path), before);
        f.window->navigator().pop();
        QVERIFY(waitUntil([&] { return pushed->done; }));
    }

    void desktopShellShowsTheSelectedChannel()
    {
        PageFixture f;
        f.seed(f.news, 3);
        auto *shell = new DesktopScaffold(f.c());
        f.show(shell);
        // The window has to be active first, or the later check that it still is could not tell a
        // stolen activation from one that never came.
        QVERIFY(waitUntil([&] { return f.window->isActiveWindow(); }));
        QVERIFY(!shell->chatPage());
        f.c().get(selectedChannelIdProvider).set(f.general);
        QVERIFY(shell->chatPage());
        ChatPage *page = shell->chatPage();
        QVERIFY(page->embedded());
        ChatView *view = page->chatView();
        f.c().get(selectedChannelIdProvider).set(f.dm);
        f.c().get(selectedChannelIdProvider).set(f.news);
        // Going from a space to a conversation and back to a space keeps the same page and the
        // same view objects; only their channel changes. Pointers taken before a switch stay
        // usable.
        QCOMPARE(shell->chatPage(), page);
        QCOMPARE(page->chatView(), view);
        // Building the header (again for a space after a conversation) opened no
        // window of its own that would take the keyboard from this one.
        drainEvents();
        QVERIFY(f.window->isActiveWindow());
        // Three rows are those of the news channel, the last one chosen. The two switches before
        // it come without a pause, so earlier loads may still have been running.
        QVERIFY(waitUntil([&] { return !view->loading() && view->messages().size() == 3; }));
        QTest::mouseClick(page->membersButton(), Qt::LeftButton);
        // The click goes through the callback that the shell gave to the page, and the shell's own
        // state shows the member pane.
        QVERIFY(shell->showMembers());
    }

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(bool, dark);
        PageFixture f;
        f.c().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        auto &s = f.state();
        // 26 hours back: the first two messages are over a day old, while those at 25 hours after
        // this are about an hour old, so the picture spans more than one day.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 26 * 3600 * 1000;
        const QString first = s.addMessage(f.general, f.bob, QStringLiteral("大家好！**欢迎**来到花园"), {}, start);
        s.addMessage(f.general, f.bob, QStringLiteral("今天天气不错"), {}, start + 60000);
        s.addMessage(f.general, f.carol, QStringLiteral("同意 `code` 和 ~~删除~~"),
                     QJsonObject{{"reactions", QJsonObject{{"👍", QJsonArray{f.alice, f.bob}}, {"🎉", QJsonArray{f.bob}}}}},
                     start + 3600 * 1000 * 25);
        // Refers to the first message, so the row has a quote to draw, and it is pinned as well.
        s.addMessage(f.general, f.alice, QStringLiteral("回复一下"), QJsonObject{{"replies", QJsonArray{first}}, {"pinned", true}},
                     start + 3600 * 1000 * 25 + 60000);
        s.addMessage(f.general, f.bob, {}, QJsonObject{{"system", QJsonObject{{"type", "user_joined"}}}},
                     start + 3600 * 1000 * 25 + 120000);
        f.open(f.general, true);
        ChatView *view = f.page->chatView();
        // Rows that exist only on this side: one still being sent and, with the third argument,
        // one that failed. Prepending puts them at the newest end, as rows 0 and 1.
        view->messages().prepend(localRow(QStringLiteral("n1"), f.alice));
        view->messages().prepend(localRow(QStringLiteral("n2"), f.alice, true));
        f.c().get(lastEventProvider).publish(
            QJsonObject{{"type", "ChannelStartTyping"}, {"id", f.general}, {"user", f.bob}});
        // Gives the window time to lay out and paint the added rows and the typing line before the
        // picture is taken.
        QTest::qWait(100);
        QVERIFY(view->typingIndicator()->isVisible());
        QVERIFY(!view->listView()->paintedRows().isEmpty());
        QVERIFY(saveScreenshot(f.window.get(),
                               artifactsDir(QStringLiteral("chat")) + QStringLiteral("/chat-page-") + themeName(dark) +
                                   QStringLiteral(".png")));
        // A hovered row shows its toolbar; a pending one does not.
        MessageListView *list = view->listView();
        auto hover = [&](int row) {
            const auto g = list->rowGeometry(row);
            // The row's geometry is relative to the row, so the row's top in the viewport is added
            // to reach its middle.
            const QPoint at(list->viewport()->width() / 2, list->rowRect(row)->top() + g->row.center().y());
            QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // The event is handed to the viewport directly, so the place of the real pointer plays
            // no part.
            QApplication::sendEvent(list->viewport(), &move);
        };
        const int plain = view->messages().rowOf(first) >= 0 ? 3 : 2; // carol's message
        hover(plain);
        QVERIFY(list->hoveredId() == view->messages().at(plain).id());
        QVERIFY(list->hoverToolbar()->isVisible());
        // Row 1 is the message still being sent. Moving on to it also has to hide the toolbar of
        // the row hovered before.
        hover(1);
        QVERIFY(!list->hoverToolbar()->isVisible());
    }
};

// The class with Q_OBJECT stands in a source file and not in a header, so its generated code is
// included here, after the class is complete.
ZUNO_TEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
