// The desktop layout against the fake service: the layout by tab, the rail,
// the shortcuts (with the focus in a field that claims Ctrl+K as X11's key
// scheme does, or nowhere, and standing aside for a dialog), opening channels
// and contacts, the member panel and the window manager's maximize events.
#include "../home/home_fixture.h"
#include "desktop_fixture.h"

#include "core/async/task_util.h"
#include "core/widgets/presence.h"
#include "core/widgets/theme.h"
#include "core/platform/window_manager_plugin.h"
#include "core/widgets/confirm_dialog.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/desktop/desktop_channel_panel.h"
#include "features/desktop/desktop_lists.h"
#include "features/desktop/desktop_member_panel.h"
#include "features/desktop/desktop_rail.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "core/widgets/elided_text.h"
#include "features/search/global_search_page.h"
#include "features/spaces/create_space_page.h"
#include "features/voice/voice_page.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"
#include "state/voice_state.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// A line edit that claims Ctrl+K before any shortcut, as Qt's X11 key scheme
// makes every line edit do (delete to end of line).
class X11LikeField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int claimed = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_K && k->modifiers() == Qt::ControlModifier) {
                ++claimed;
                e->accept();
                return true;
            }
        }
        return QLineEdit::event(e);
    }
};

class FakeWindowManager final : public WindowManagerPlugin {
public:
    QCoro::Task<> ensureInitialized() override { co_return; }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions) override { co_return; }
    QCoro::Task<> setSize(QSize) override { co_return; }
    QCoro::Task<> setMinimumSize(QSize) override { co_return; }
    QCoro::Task<> setTitle(QString) override { co_return; }
    QCoro::Task<> center() override { co_return; }
    QCoro::Task<> show() override { co_return; }
    QCoro::Task<> focus() override { co_return; }
    QCoro::Task<bool> isMaximized() override { co_return false; }
    QCoro::Task<> maximize() override { co_return; }
    QCoro::Task<> unmaximize() override { co_return; }
};

struct ShellFixture : HomeFixture {
    DesktopScaffold *shell = nullptr;
    QStringList joined;

    ~ShellFixture() { settleRequests(server); }

    bool start()
    {
        if (!signIn())
            return false;
        shell = new DesktopScaffold(c());
        shell->setVoiceJoiner([this](const StoatChannel &ch) { joined << ch.id(); });
        show(shell, {1100, 720});
        return !shell->waiting();
    }
    Navigator &nav() { return window->navigator(); }
    std::optional<QString> selected() { return c().get(selectedChannelIdProvider).peek(); }
    void select(const std::optional<QString> &id) { c().get(selectedChannelIdProvider).set(id); }
    StoatChannel channel(const QString &id) { return *c().get(channelsProvider).get().find(id); }
    // A field in the chat area holding the keyboard focus.
    X11LikeField *focusField()
    {
        auto *field = new X11LikeField(shell->placeholder());
        field->setObjectName(QStringLiteral("x11Field"));
        field->show();
        field->setFocus();
        return field;
    }
};

} // namespace

class TestDesktopShell : public QObject {
    Q_OBJECT

private slots:
    void layoutFollowsTheTab()
    {
        ShellFixture f;
        QVERIFY(f.start());
        QCOMPARE(f.shell->tab(), 0);
        QVERIFY(f.shell->rail()->isVisible());
        QCOMPARE(f.shell->secondPanel()->width(), DesktopScaffold::kSecondPanelWidth);
        QCOMPARE(f.shell->rail()->width(), DesktopRail::kWidth);
        QCOMPARE(f.shell->secondPanelPage(), f.shell->channelPanel());
        QCOMPARE(f.shell->channelPanel()->server().id(), f.space); // the first space without a selection
        QVERIFY(f.shell->placeholder()->isVisible());

        f.select(f.general);
        QVERIFY(f.shell->chatPage());
        QVERIFY(f.shell->chatPage()->embedded());

        // The chat area follows the selection in every tab but "me".
        QTest::mouseClick(f.shell->rail()->dmButton(), Qt::LeftButton);
        QCOMPARE(f.shell->tab(), 1);
        QCOMPARE(f.shell->secondPanelPage(), f.shell->dmList());
        QCOMPARE(f.shell->chatPage()->channel().id(), f.general);
        QTest::mouseClick(f.shell->rail()->friendsButton(), Qt::LeftButton);
        QCOMPARE(f.shell->tab(), 3);
        QCOMPARE(f.shell->secondPanelPage(), f.shell->contactsList());

        // "me" hides the second panel, the chat and the member panel; the rail stays.
        QTest::mouseClick(f.shell->rail()->avatarButton(), Qt::LeftButton);
        QCOMPARE(f.shell->tab(), 2);
        QVERIFY(!f.shell->secondPanelPage());
        QVERIFY(!f.shell->secondPanel()->isVisible());
        QVERIFY(!f.shell->chatPage());
        QVERIFY(!f.shell->memberPanel());
        QVERIFY(f.shell->profilePanel() && f.shell->profilePanel()->isVisible());
        QVERIFY(f.shell->rail()->isVisible());
        QVERIFY(f.shell->rail()->avatarButton()->selected());
        QVERIFY(!f.shell->rail()->dmButton()->selected());
    }

    void withoutSpacesTheSpacesTabSaysSo()
    {
        ShellFixture f;
        QVERIFY(f.start());
        ReadyData ready = *f.c().get(readyProvider).peek();
        ready.servers.clear();
        f.c().get(readyProvider).set(ready);
        QCOMPARE(f.shell->secondPanelPage(), static_cast<QWidget *>(f.shell->noSpacesLabel()));
        QCOMPARE(f.shell->noSpacesLabel()->text(), DesktopScaffold::kNoSpaces);
        QVERIFY(f.shell->placeholder()->isVisible());
        QVERIFY(f.shell->rail()->serverIcons().isEmpty());
        f.shell->_cycleChannel(1); // nothing to cycle through
        QVERIFY(!f.selected());
    }

    void spinnerUntilThereIsASnapshot()
    {
        HomeFixture f;
        auto *shell = new DesktopScaffold(f.c());
        f.show(shell, {1100, 720});
        QVERIFY(shell->waiting());
        QVERIFY(f.signIn());
        QVERIFY(waitUntil([&] { return !shell->waiting(); }));
    }

    void narrowingAndWideningStartsAfresh()
    {
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        auto &win = f.show(home, {1100, 720});
        QVERIFY(waitUntil([&] { return home->desktop() && home->desktop()->isVisible(); }));
        DesktopScaffold *first = home->desktop();
        f.c().get(selectedChannelIdProvider).set(f.general);
        QTest::mouseClick(first->chatPage()->membersButton(), Qt::LeftButton);
        QVERIFY(first->showMembers());
        first->onTab(1);

        win.resize(999, 720);
        QVERIFY(waitUntil([&] { return !home->desktop(); }));
        win.resize(1100, 720);
        QVERIFY(waitUntil([&] { return home->desktop() && home->desktop()->isVisible(); }));
        DesktopScaffold *second = home->desktop();
        QCOMPARE(second->tab(), 0);
        QVERIFY(!second->showMembers());
        QVERIFY(!second->searchOpen());
        QVERIFY(!second->memberPanel());
        // The selection lives in the application state and survives.
        QCOMPARE(second->chatPage()->channel().id(), f.general);
    }

    void railChoosesSpacesAndTabs()
    {
        ShellFixture f;
        QVERIFY(f.start());
        const auto icons = f.shell->rail()->serverIcons();
        QCOMPARE(icons.size(), 2);
        QCOMPARE(icons.at(1)->initial(), QStringLiteral("x")); // unchanged, not upper-cased
        QVERIFY(icons.at(0)->selected());
        // The icons join a shown column at once, every one of them shown.
        for (DesktopServerIcon *icon : icons)
            QVERIFY(icon->isVisible());

        f.select(f.general);
        f.shell->onTab(1);
        QVERIFY(!icons.at(0)->selected()); // selected only on the spaces tab
        QTest::mouseClick(icons.at(1), Qt::LeftButton);
        QCOMPARE(f.shell->tab(), 0);
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(f.other));
        QVERIFY(!f.selected());
        QCOMPARE(f.shell->channelPanel()->server().id(), f.other);
        QVERIFY(icons.at(1)->selected());

        // Choosing the current space again closes the open chat.
        f.select(f.otherChannel);
        QVERIFY(f.shell->chatPage());
        QTest::mouseClick(icons.at(1), Qt::LeftButton);
        QVERIFY(!f.selected());
        QVERIFY(!f.shell->chatPage());

        // "私信" counts every unread channel no space lists; "好友" never shows a badge.
        drainEvents(); // the chat pages opened above mark their channels read first
        auto &events = f.c().get(lastEventProvider);
        for (int i = 0; i < 100; ++i)
            events.publish(messageEvent(f.dm, f.bob, QStringLiteral("01J%1").arg(i, 23, 10, QLatin1Char('0'))));
        events.publish(messageEvent(f.general, f.bob, QStringLiteral("01K00000000000000000000000")));
        QVERIFY(waitUntil([&] { return f.shell->rail()->dmButton()->badgeText() == QStringLiteral("99+"); }));
        QCOMPARE(f.shell->rail()->friendsButton()->badgeText(), QString());
        QCOMPARE(icons.at(0)->unread(), 1);
        QCOMPARE(icons.at(0)->pillHeight(), 8);
    }

    void ctrlKOpensOneSearchAtATime()
    {
        ShellFixture f;
        QVERIFY(f.start());
        X11LikeField *field = f.focusField();
        QCOMPARE(QApplication::focusWidget(), field);
        const int depth = f.nav().depth();
        pressKey(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(field->claimed > 0); // the field claimed it, as under X11
        QCOMPARE(f.nav().depth(), depth + 1);
        QVERIFY(qobject_cast<GlobalSearchPage *>(f.nav().top()));
        QVERIFY(f.shell->searchOpen());
        f.shell->openSearchFromKeyboard(); // a second Ctrl+K while it is open
        QCOMPARE(f.nav().depth(), depth + 1);

        f.nav().pop();
        QVERIFY(waitUntil([&] { return !f.shell->searchOpen(); }));
        field->setFocus();
        pressKey(Qt::Key_K, Qt::ControlModifier, true);
        QCOMPARE(f.nav().depth(), depth + 1);
        f.nav().pop();
        QVERIFY(waitUntil([&] { return !f.shell->searchOpen(); }));

        // Only exactly Control: with Shift or Meta nothing opens.
        field->setFocus();
        pressKey(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        pressKey(Qt::Key_K, Qt::MetaModifier);
        pressKey(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier);
        QCOMPARE(f.nav().depth(), depth);
    }

    void cycleChannelWrapsAndSkipsVoice_data()
    {
        QTest::addColumn<QString>("start"); // "", "general", "news", "dm"
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none, next: first") << "" << 1 << "general";
        QTest::newRow("none, previous: last") << "" << -1 << "news";
        QTest::newRow("last, next wraps") << "news" << 1 << "general";
        QTest::newRow("first, previous wraps") << "general" << -1 << "news";
        QTest::newRow("a direct message, next: first") << "dm" << 1 << "general";
        QTest::newRow("a direct message, previous: last") << "dm" << -1 << "news";
    }
    void cycleChannelWrapsAndSkipsVoice()
    {
        QFETCH(QString, start);
        QFETCH(int, direction);
        QFETCH(QString, expected);
        ShellFixture f;
        QVERIFY(f.start());
        const QHash<QString, QString> ids{{"general", f.general}, {"news", f.news}, {"dm", f.dm}};
        f.select(start.isEmpty() ? std::nullopt : std::optional<QString>(ids.value(start)));
        f.focusField();
        pressKey(direction > 0 ? Qt::Key_Down : Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(ids.value(expected)));
        QCOMPARE(f.shell->tab(), 0);
    }

    void cycleShortcutsRepeatAndStayOnTheSpacesTab()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &unread = f.c().get(unreadProvider);
        f.c().get(lastEventProvider).publish(messageEvent(f.news, f.bob, QStringLiteral("01K00000000000000000000001")));
        QVERIFY(waitUntil([&] { return unread.state().contains(f.news); }));
        f.focusField();
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, true); // held down
        QCOMPARE(f.selected(), std::optional<QString>(f.news));
        QVERIFY(!unread.state().contains(f.news)); // marked read
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.news));

        f.shell->onTab(1);
        f.focusField();
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.news));
    }

    void shortcutsStandAsideOnlyForWhatIsOverTheLayout()
    {
        ShellFixture f;
        QVERIFY(f.start());
        // The layout takes the focus when first shown.
        QVERIFY(f.shell->hasFocus());
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.general));
        // With the focus nowhere the keys reach the window, and still act.
        QApplication::focusWidget()->clearFocus();
        QVERIFY(!QApplication::focusWidget());
        QTest::keyClick(f.window.get(), Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.news));
        // A dialog over the layout has the keys, and gives the focus back.
        f.shell->setFocus();
        auto asked = follow(showConfirmDialog(f.shell, ConfirmDialogOptions{QStringLiteral("确定？")}));
        QVERIFY(QApplication::focusWidget() != f.shell);
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.news));
        pressKey(Qt::Key_Escape, {});
        QVERIFY(waitUntil([&] { return asked->done; }));
        QCOMPARE(QApplication::focusWidget(), f.shell);
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.general));
        // A page pushed over the layout keeps its keys.
        auto *page = new QLineEdit;
        detach(f.nav().push(page));
        page->setFocus();
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.selected(), std::optional<QString>(f.general));
    }

    void openChannelByKind()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &unread = f.c().get(unreadProvider);
        f.c().get(lastEventProvider).publish(messageEvent(f.dm, f.bob, QStringLiteral("01K00000000000000000000002")));
        QVERIFY(waitUntil([&] { return unread.state().contains(f.dm); }));
        f.shell->onTab(1);
        f.shell->onOpenChannel(f.channel(f.dm));
        QCOMPARE(f.selected(), std::optional<QString>(f.dm));
        QVERIFY(!unread.state().contains(f.dm));
        QCOMPARE(f.shell->tab(), 1); // the tab does not change
        f.shell->onOpenChannel(f.channel(f.general));
        QCOMPARE(f.selected(), std::optional<QString>(f.general));

        // A voice channel: the room page only for the connected call of that channel.
        auto &voice = f.c().get(voiceProvider).stateCell();
        VoiceState connecting = VoiceState::connectingTo(f.voice, QStringLiteral("语音"));
        voice.set(connecting);
        const int depth = f.nav().depth();
        f.shell->onOpenChannel(f.channel(f.voice));
        QCOMPARE(f.joined, QStringList{f.voice});
        QCOMPARE(f.nav().depth(), depth);
        VoiceState connected = connecting;
        connected.connecting = false;
        connected.agoraConnected = true;
        voice.set(connected);
        f.shell->onOpenChannel(f.channel(f.voice));
        QCOMPARE(f.joined.size(), 1);
        QVERIFY(qobject_cast<VoicePage *>(f.nav().top()));
        QCOMPARE(f.selected(), std::optional<QString>(f.general)); // unchanged by voice
        voice.set(VoiceState{});
    }

    void openContactAddsTheConversationOnce()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &ready = f.c().get(readyProvider);
        const qsizetype before = ready.peek()->channels.size();

        // A known conversation: the snapshot stays as it is.
        await(f.shell->_openContact(f.bob));
        QCOMPARE(ready.peek()->channels.size(), before);
        QCOMPARE(f.selected(), std::optional<QString>(f.dm));
        QCOMPARE(f.shell->tab(), 1);

        // A new one: exactly one channel object more, listed at once.
        f.shell->onTab(3);
        await(f.shell->_openContact(f.carol));
        QCOMPARE(ready.peek()->channels.size(), before + 1);
        const QString id = ready.peek()->channels.last().value(QStringLiteral("_id")).toString();
        QCOMPARE(f.selected(), std::optional<QString>(id));
        QCOMPARE(f.shell->tab(), 1);
        QVERIFY(waitUntil([&] {
            const auto rows = f.shell->dmList()->rows();
            return std::any_of(rows.cbegin(), rows.cend(), [&](const DesktopDmRow &r) { return r.channel.id() == id; });
        }));
        QVERIFY(ready.peek()->channels.last().contains(QStringLiteral("channel_type")));

        // The service's own event for the new conversation does not list it twice.
        settleRequests(f.server);
        QCOMPARE(std::count_if(ready.peek()->channels.cbegin(), ready.peek()->channels.cend(),
                               [&](const QJsonObject &o) { return o.value(QStringLiteral("_id")).toString() == id; }),
                 1);

        // A failure changes nothing.
        f.shell->onTab(3);
        f.select(f.general);
        const auto snapshot = ready.peek();
        f.server.script("GET", QStringLiteral("/api/users/%1/dm").arg(f.bob), cannedAnswer(500, "{}"));
        await(f.shell->_openContact(f.bob));
        QCOMPARE(ready.peek(), snapshot);
        QCOMPARE(f.selected(), std::optional<QString>(f.general));
        QCOMPARE(f.shell->tab(), 3);
    }

    // The embedded chat keeps its page across switches: its header follows the
    // channel, its space's counts and whether it is a conversation.
    void chatHeaderFollowsTheChannel()
    {
        ShellFixture f;
        QVERIFY(f.start());
        const auto ids = [&](const QString &space) { return int(f.c().get(serverMemberIdsProvider)(space).get().size()); };
        QVERIFY(ids(f.space) != ids(f.other));
        f.select(f.general);
        ChatPage *page = f.shell->chatPage();
        QVERIFY(page && page->presenceLabel() && page->membersButton());
        QCOMPARE(page->totalCount(), ids(f.space));
        f.select(f.news);
        QCOMPARE(f.shell->chatPage(), page);
        QCOMPARE(page->channel().id(), f.news);
        QCOMPARE(page->totalCount(), ids(f.space));
        f.select(f.otherChannel);
        QCOMPARE(page->totalCount(), ids(f.other));
        QCOMPARE(page->presenceLabel()->text(), QStringLiteral("%1 / %2").arg(page->onlineCount()).arg(ids(f.other)));
        f.select(f.dm);
        QVERIFY(!page->presenceLabel() && !page->membersButton());
        f.select(f.general);
        QVERIFY(page->presenceLabel() && page->membersButton());
        QCOMPARE(page->totalCount(), ids(f.space));
    }

    // Renaming or describing the open channel reaches its header and composer at once.
    void aRenameOfTheOpenChannelReachesTheHeader()
    {
        ShellFixture f;
        QVERIFY(f.start());
        f.select(f.general);
        ChatPage *page = f.shell->chatPage();
        QVERIFY(page);
        f.state().publish(QJsonObject{{"type", "ChannelUpdate"},
                                      {"id", f.general},
                                      {"data", QJsonObject{{"name", "新名字"}, {"description", "新的说明"}}},
                                      {"clear", QJsonArray()}},
                          f.state().audienceOf(f.general));
        QVERIFY(waitUntil([&] { return page->titleLabel()->text() == QStringLiteral("新名字"); }));
        QCOMPARE(page->descriptionLabel()->text(), QStringLiteral("新的说明"));
        QCOMPARE(page->chatView()->inputBar()->shownHint(), QStringLiteral("给 新名字 发消息"));
        QCOMPARE(f.shell->chatPage(), page);
    }

    void memberPanelFollowsTheWish()
    {
        ShellFixture f;
        QVERIFY(f.start());
        f.select(f.general);
        QVERIFY(!f.shell->memberPanel());
        QTest::mouseClick(f.shell->chatPage()->membersButton(), Qt::LeftButton);
        QVERIFY(f.shell->showMembers());
        QVERIFY(f.shell->memberPanel());
        QCOMPARE(f.shell->memberPanel()->width(), DesktopMemberPanel::kWidth);
        QCOMPARE(f.shell->memberPanel()->serverId(), std::optional<QString>(f.space));

        // A direct message hides it; a channel of a space shows it again without a new toggle.
        f.select(f.dm);
        QVERIFY(!f.shell->memberPanel());
        f.select(f.otherChannel);
        QVERIFY(f.shell->memberPanel());
        QCOMPARE(f.shell->memberPanel()->serverId(), std::optional<QString>(f.other));
        // Only on the spaces tab.
        f.shell->onTab(1);
        QVERIFY(!f.shell->memberPanel());
        f.shell->onTab(0);
        QVERIFY(f.shell->memberPanel());
    }

    // The member panel's divider continues the chat header's bottom line: the
    // same row of the window at every text size, also when the header grows
    // or shrinks while the panel shows.
    void memberPanelDividerMeetsTheChatHeaderLine()
    {
        ShellFixture f;
        QVERIFY(f.start());
        f.select(f.general); // described: two lines in the header
        ChatPage *chat = f.shell->chatPage();
        QVERIFY(chat);
        QTest::mouseClick(chat->membersButton(), Qt::LeftButton);
        DesktopMemberPanel *panel = f.shell->memberPanel();
        QVERIFY(panel);
        auto *header = chat->findChild<QWidget *>(QStringLiteral("chatHeader"));
        auto *divider = panel->findChild<QWidget *>(QStringLiteral("memberPanelDivider"));
        QVERIFY(header && divider);
        Theme &theme = f.c().get(themeProvider);
        QWidget *window = f.window.get();
        QSet<int> heights;
        for (double scale : {1.0, 1.3, 1.0}) {
            theme.setTextScale(scale);
            drainEvents();
            heights << header->height();
            const int line = header->mapTo(window, QPoint(0, header->height() - 1)).y();
            QCOMPARE(divider->mapTo(window, QPoint(0, 0)).y(), line);
            // Drawn there, in the divider colour, on both sides.
            const QImage shot = window->grab().toImage();
            const QColor want = theme.colors().outlineVariant;
            for (QWidget *w : {static_cast<QWidget *>(chat), static_cast<QWidget *>(panel)}) {
                const QPoint at = w->mapTo(window, QPoint(w->width() / 2, 0));
                QCOMPARE(shot.pixelColor(QPoint(at.x(), line) * shot.devicePixelRatio()), want);
            }
        }
        QCOMPARE(heights.size(), 2); // the largest text grows the header
    }

    // A space joined while the rail is shown gets its icon, shown, and keeps the rest.
    void railShowsAnIconAddedLater()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &cell = f.c().get(readyProvider);
        ReadyData next = *cell.peek();
        next.servers.append(QJsonObject{{"_id", "s-new"}, {"name", "新空间"}, {"owner", f.alice}, {"channels", QJsonArray{}}});
        cell.set(next);
        const auto icons = f.shell->rail()->serverIcons();
        QCOMPARE(icons.size(), 3);
        for (DesktopServerIcon *icon : icons)
            QVERIFY(icon->isVisible());
        QCOMPARE(icons.at(2)->server().id(), QStringLiteral("s-new"));
    }

    // The rail's avatar draws the signed-in user's presence dot from the first
    // sign-in on, as the service sees the user (online once the socket is up,
    // though the user's own record was fetched before), follows the presence the
    // profile sets, and draws it again after the next sign-in.
    void railAvatarDrawsThePresenceDot()
    {
        ShellFixture f;
        f.ws().setTrackPresence(true);
        QVERIFY(f.start());
        RailAvatarButton *avatar = f.shell->rail()->avatarButton();
        // The colour the window shows at the dot's centre.
        auto drawn = [&]() -> QRgb {
            auto *dot = avatar->findChild<QWidget *>(QStringLiteral("railPresenceDot"));
            if (!dot || !avatar->isVisible())
                return 0;
            const QImage shown = f.window->screen()->grabWindow(f.window->winId()).toImage();
            return shown.pixelColor(dot->mapTo(f.window.get(), dot->rect().center())).rgb();
        };
        const QList<QRgb> dots{kPresenceOnline, kPresenceIdle, kPresenceBusy};
        QVERIFY(waitUntil([&] { return drawn() == kPresenceOnline; }));

        QVERIFY(!await(f.auth().setPresence(QStringLiteral("Busy"))));
        QVERIFY(waitUntil([&] { return drawn() == kPresenceBusy; }));
        QVERIFY(!await(f.auth().setPresence(QStringLiteral("Invisible"))));
        QVERIFY(waitUntil([&] { return drawn() != 0 && !dots.contains(drawn()); }));
        QVERIFY(!await(f.auth().setPresence(QStringLiteral("Online"))));
        QVERIFY(waitUntil([&] { return drawn() == kPresenceOnline; }));

        await(f.auth().logout());
        QVERIFY(waitUntil([&] { return !avatar->isVisible(); }));
        QVERIFY(f.signIn());
        QVERIFY(waitUntil([&] { return drawn() == kPresenceOnline; }));
    }

    // The hidden panel is built and its rows prepared once the layout rests on
    // a space's channel, follows the space, and takes changes at idle, so the
    // frame that opens it builds nothing.
    void memberPanelIsPreparedAtRest()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto hidden = [&] { return f.shell->findChild<DesktopMemberPanel *>(); };
        auto names = [](const DesktopMemberPanel *panel) {
            QStringList out;
            for (const DesktopMemberRow &row : panel->rows())
                if (row.kind == DesktopMemberRow::Kind::Member)
                    out << row.text;
            return out;
        };
        const qint64 rest = DesktopScaffold::kPrepareMembersDelay.count();
        f.advance(rest); // no channel yet: nothing to prepare
        QVERIFY(!hidden());
        f.select(f.dm);
        f.advance(rest);
        QVERIFY(!hidden());
        f.select(f.general);
        f.advance(rest - 1);
        QVERIFY(!hidden());
        f.advance(1);
        QVERIFY(hidden());
        QVERIFY(hidden()->isHidden());
        QVERIFY(!f.shell->memberPanel());
        QCOMPARE(hidden()->serverId(), std::optional<QString>(f.space));
        QVERIFY(hidden()->rowsCurrent());

        // Another space's channel: prepared again at the next rest, not before.
        f.select(f.otherChannel);
        QCOMPARE(hidden()->serverId(), std::optional<QString>(f.space));
        settleRequests(f.server); // the space's member list loads
        QCoreApplication::processEvents();
        f.advance(rest);
        QCOMPARE(hidden()->serverId(), std::optional<QString>(f.other));
        QVERIFY(hidden()->rowsCurrent());
        QVERIFY(!names(hidden()).contains(QStringLiteral("carol")));

        // A member joins while the panel is hidden: taken at idle.
        f.c().get(lastEventProvider)
            .publish(QJsonObject{{"type", "ServerMemberJoin"},
                                 {"id", f.other},
                                 {"user", f.carol},
                                 {"member", QJsonObject{{"_id", QJsonObject{{"server", f.other}, {"user", f.carol}}},
                                                        {"joined_at", "2026-01-02T03:04:05.000Z"}}}});
        settleRequests(f.server);
        QCoreApplication::processEvents();
        QVERIFY(!hidden()->rowsCurrent());
        f.advance(DesktopMemberPanel::kPrepareDelay.count());
        QVERIFY(hidden()->rowsCurrent());

        // Opening shows that panel, its rows as built.
        QTest::mouseClick(f.shell->chatPage()->membersButton(), Qt::LeftButton);
        QCOMPARE(f.shell->memberPanel(), hidden());
        QVERIFY(f.shell->memberPanel()->rowsCurrent());
        QVERIFY(names(f.shell->memberPanel()).contains(QStringLiteral("carol")));
        QCOMPARE(f.shell->findChildren<DesktopMemberPanel *>().size(), 1);
    }

    void maximizeEventsSetTheFlag()
    {
        HomeFixture f;
        auto wm = std::make_shared<FakeWindowManager>();
        f.env.plugins.add<WindowManagerPlugin>(wm);
        QVERIFY(f.signIn());
        auto *shell = new DesktopScaffold(f.c());
        f.show(shell, {1100, 720});
        QVERIFY(!shell->maximized());
        emit wm->maximized();
        QVERIFY(shell->maximized());
        emit wm->unmaximized();
        QVERIFY(!shell->maximized());
    }
    // The "私信" badge counts channels no space lists, after the spaces change too.
    // Each conversation shows its last message, asked for once as the channel
    // panels ask for theirs.
    void dmRowsShowTheirLastMessage()
    {
        ShellFixture f;
        const QString group = f.state().addGroup(f.alice, QStringLiteral("小组"), {f.bob, f.carol});
        f.state().addMessage(f.dm, f.alice, QStringLiteral("在吗"), {}, QDateTime::currentMSecsSinceEpoch() - 120000);
        f.state().addMessage(f.dm, f.bob, QStringLiteral("早上好"), {}, QDateTime::currentMSecsSinceEpoch() - 60000);
        QVERIFY(f.start());
        QTest::mouseClick(f.shell->rail()->dmButton(), Qt::LeftButton);
        auto rowOf = [&](const QString &id) {
            for (const DesktopDmRow &r : f.shell->dmList()->rows())
                if (r.channel.id() == id)
                    return r;
            return DesktopDmRow{};
        };
        QVERIFY(waitUntil([&] { return rowOf(f.dm).preview == QStringLiteral("早上好"); }));
        QVERIFY(rowOf(f.dm).time.has_value());
        // A conversation without messages still reads "暂无消息".
        settleRequests(f.server);
        QCOMPARE(rowOf(group).channel.id(), group);
        QCOMPARE(rowOf(group).preview, QStringLiteral("暂无消息"));
        auto fetches = [&](const QString &id) {
            return f.server.count("GET", QStringLiteral("/api/channels/") + id + QStringLiteral("/messages"));
        };
        QCOMPARE(fetches(f.dm), 1);
        QTest::mouseClick(f.shell->rail()->friendsButton(), Qt::LeftButton);
        QTest::mouseClick(f.shell->rail()->dmButton(), Qt::LeftButton);
        settleRequests(f.server);
        QCOMPARE(fetches(f.dm), 1);
    }

    // A code of a space alice is in already: told so, and that space is shown
    // on the spaces tab, from whichever tab the rail's "+" was pressed on.
    void joiningASpaceAlreadyJoinedShowsIt()
    {
        ShellFixture f;
        f.state().invites.insert(QStringLiteral("XRAY01"), QJsonObject{{"type", "Server"},
                                                                      {"_id", "XRAY01"},
                                                                      {"creator", f.bob},
                                                                      {"channel", f.otherChannel},
                                                                      {"server", f.other}});
        QVERIFY(f.start());
        QTest::mouseClick(f.shell->rail()->dmButton(), Qt::LeftButton);
        f.shell->rail()->createButton()->tap();
        auto *create = f.window->findChild<CreateSpaceDialog *>();
        QVERIFY(create);
        QTest::mouseClick(create->findChild<QPushButton *>(QStringLiteral("joinButton")), Qt::LeftButton);
        QPointer<JoinDialog> join;
        QVERIFY(waitUntil([&] { return (join = f.window->findChild<JoinDialog *>()) && !join->isClosed(); }));
        QTest::keyClicks(join->field(), QStringLiteral("https://zuno.test/invite/XRAY01"));
        QTest::mouseClick(join->joinButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !join || join->isClosed(); }, 10000));
        QCOMPARE(f.snacks(), QStringList{JoinDialog::kAlreadyMember});
        QCOMPARE(f.shell->tab(), 0);
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(f.other));
        QCOMPARE(f.shell->channelPanel()->server().id(), f.other);
    }

    void dmBadgeFollowsTheSpaces()
    {
        ShellFixture f;
        QVERIFY(f.start());
        auto &events = f.c().get(lastEventProvider);
        for (int i = 0; i < 3; ++i)
            events.publish(messageEvent(QStringLiteral("c-new"), f.bob, QStringLiteral("01L%1").arg(i, 23, 10, QLatin1Char('0'))));
        QVERIFY(waitUntil([&] { return f.shell->rail()->dmButton()->badgeText() == QStringLiteral("3"); }));
        events.publish(QJsonObject{
            {"type", "ServerCreate"},
            {"id", "s-new"},
            {"server", QJsonObject{{"_id", "s-new"}, {"name", "新"}, {"owner", f.bob}, {"channels", QJsonArray{"c-new"}}}},
            {"channels", QJsonArray{QJsonObject{{"_id", "c-new"}, {"name", "c"}, {"server", "s-new"}, {"channel_type", "TextChannel"}}}}});
        QVERIFY(waitUntil([&] { return f.shell->rail()->dmButton()->badgeText().isEmpty(); }));
        QCOMPARE(f.shell->rail()->serverIcons().size(), 3);
    }
};

ZUNO_TEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
