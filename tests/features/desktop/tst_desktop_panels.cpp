// The desktop channel panel: grouping, collapse, the tile table, the tooltip,
// last-message priming and the invite, against the fake service.
#include "../home/home_fixture.h"
#include "desktop_fixture.h"

#include "core/widgets/overlay_host.h"
#include "features/desktop/desktop_channel_panel.h"
#include "features/desktop/desktop_member_panel.h"
#include "features/desktop/desktop_row_list.h"
#include "core/widgets/elided_text.h"
#include "features/spaces/server_menu_button.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "state/voice_state.h"
#include "test_main.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Adds the channel panel to the home fixture. Tests call start first, then put their snapshot in
// place, then call open, because the panel is built from the server record found at that moment.
struct PanelFixture : HomeFixture {
    DesktopChannelPanel *panel = nullptr;
    QList<StoatChannel> opened;

    // Runs before the base and its fake server are torn down, so requests still under way can
    // finish while both sides exist.
    ~PanelFixture() { settleRequests(server); }

    bool start()
    {
        if (!signIn())
            return false;
        return true;
    }
    // Returns a copy, or an empty server for an id the snapshot lacks. Call it after setReady,
    // since a copy taken earlier keeps the old channels and categories.
    StoatServer serverOf(const QString &id)
    {
        for (const StoatServer &s : c().get(serversProvider).get())
            if (s.id() == id)
                return s;
        return {};
    }
    // The callback stores each opened channel in this fixture through this, so the fixture must
    // stay in place while the panel lives. The fixed width keeps the row geometry the same
    // whatever the window does.
    DesktopChannelPanel *open(const QString &spaceId)
    {
        panel = new DesktopChannelPanel(c(), serverOf(spaceId), [this](const StoatChannel &ch) { opened << ch; });
        panel->setFixedWidth(300);
        show(panel, {1100, 720});
        return panel;
    }
    // Replaces the snapshot by one written by hand; the session stays.
    void setReady(const ReadyData &ready) { c().get(readyProvider).set(ready); }
    // Lets queued updates run. Used after a change to a cell, before reading rows or fades that
    // follow it later in the event loop.
    void settle() { drainEvents(); }
};

// The rows as text: "[title]" for a header, "-title" for a closed one, the channel name for a tile.
QStringList shape(const DesktopChannelPanel *panel)
{
    // Channels of a closed group are absent from rows() and so from this list, which makes a
    // collapse visible as missing names and not only as the changed mark.
    QStringList out;
    for (const DesktopChannelRow &r : panel->rows())
        out << (r.kind == DesktopChannelRow::Kind::Header ? (r.open ? "[" + r.title + "]" : "-" + r.title)
                                                          : r.channel.name());
    return out;
}

// Headers are skipped, so a category with the same title cannot be taken for the channel. The
// pointer leads into the panel's rows: look the tile up again after a change that may rebuild
// them.
const DesktopChannelRow *tile(const DesktopChannelPanel *panel, const QString &name)
{
    for (const DesktopChannelRow &r : panel->rows())
        if (r.kind == DesktopChannelRow::Kind::Tile && r.channel.name() == name)
            return &r;
    return nullptr;
}

// Qt shows tooltips as top-level windows, so they are not found among the panel's children. Hidden
// ones left from earlier are passed over.
QWidget *shownTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible())
            return w;
    return nullptr;
}

// Takes the text as shape() writes it, so a header needs its marks: "[文字]" when open, "-文字" when
// closed. Gives -1 when there is no such row.
int rowIndex(const DesktopChannelPanel *panel, const QString &text)
{
    const QStringList s = shape(panel);
    return int(s.indexOf(text));
}

} // namespace

class TestDesktopPanels : public QObject {
    Q_OBJECT

private slots:
    // Painting ahead calls the row painter for exactly the rows crossing the
    // band, at the width asked, on a list that was never shown.
    void rowsArePaintedAheadWhileHidden()
    {
        HomeFixture f;
        QList<std::pair<int, QRect>> painted;
        DesktopRowList::Hooks hooks;
        // The hook notes row and rectangle and draws nothing, so the calls themselves are what is
        // checked.
        hooks.paint = [&](QPainter &, int row, const QRect &r, bool) { painted << std::pair{row, r}; };
        DesktopRowList list(f.c(), std::move(hooks));
        // The heights put the tops of the rows at 0, 28, 72, 124 and 168. The first array holds
        // the keys and the second the heights, in the same order.
        list.setRows({"a", "b", "c", "d", "e"}, {28, 44, 52, 44, 40});
        QVERIFY(list.isHidden());
        list.paintAhead(30, 80, 212); // 30..109: rows b (28..71) and c (72..123)
        QCOMPARE(painted.size(), 2);
        QCOMPARE(painted.at(0).first, 1);
        // The painter gets the whole row although the band starts 2 pixels below its top at 28.
        // The width is the one asked for, since a hidden list has no useful width of its own.
        QCOMPARE(painted.at(0).second, QRect(0, 28, 212, 44));
        QCOMPARE(painted.at(1).first, 2);
        QCOMPARE(painted.at(1).second.width(), 212);
        painted.clear();
        list.paintAhead(0, 0, 212); // nothing to show: nothing painted
        list.paintAhead(0, 100, 0);
        QVERIFY(painted.isEmpty());
    }

    void groupsFollowTheCategories_data()
    {
        QTest::addColumn<QJsonArray>("categories");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no categories: one list, no header") << QJsonArray{} << QStringList{"a", "b", "v"};
        // Inside a group the order is that of the category, "b" before "a", and not that of the
        // space. The channel left over comes last under a heading of its own.
        QTest::newRow("uncategorised last under 未分组")
            << QJsonArray{category("k1", "文字", {"b", "a"})} << QStringList{"[文字]", "b", "a", "[未分组]", "v"};
        QTest::newRow("every channel in a category: no 未分组")
            << QJsonArray{category("k1", "文字", {"a", "b"}), category("k2", "语音区", {"v"})}
            << QStringList{"[文字]", "a", "b", "[语音区]", "v"};
        // Here "zz" and "yy" have no channel record. Channel "a" stands in two categories and is
        // listed in both, so a tile cannot be identified by its channel id alone.
        QTest::newRow("unknown ids dropped, an empty category keeps its header")
            << QJsonArray{category("k1", "文字", {"zz", "a"}), category("k2", "空", {"yy"}), category("k3", "全", {"a", "b", "v"})}
            << QStringList{"[文字]", "a", "[空]", "[全]", "a", "b", "v"};
    }
    void groupsFollowTheCategories()
    {
        QFETCH(QJsonArray, categories);
        QFETCH(QStringList, expected);
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        // The space also names "zz" without a channel record, so the case without categories
        // checks that such an id is dropped there as well.
        b.space("s1", "一", {"a", "zz", "b", "v"}, categories).channel("a", "a", "s1").channel("b", "b", "s1").channel("v", "v", "s1", true);
        f.setReady(b.ready);
        f.open("s1");
        QCOMPARE(shape(f.panel), expected);
    }

    void spaceWithoutChannelsShowsHeaderAndInviteOnly()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        b.space("s1", "空空", {});
        f.setReady(b.ready);
        f.open("s1");
        // Without channels there is not even a heading for the uncategorised ones, unlike an empty
        // category, which keeps its own.
        QVERIFY(f.panel->rows().isEmpty());
        QCOMPARE(f.panel->nameLabel()->text(), QStringLiteral("空空"));
        QVERIFY(f.panel->inviteBar()->isVisible());
    }

    void collapseSurvivesASpaceSwitch()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        // The two spaces have different category ids, so the open group in s2 shows that closing
        // k1 does not carry over to another space.
        b.space("s1", "一", {"a", "b"}, QJsonArray{category("k1", "文字", {"a"})})
            .space("s2", "二", {"c"}, QJsonArray{category("k9", "别处", {"c"})})
            .channel("a", "a", "s1").channel("b", "b", "s1").channel("c", "c", "s2");
        f.setReady(b.ready);
        f.open("s1");
        QCOMPARE(shape(f.panel), (QStringList{"[文字]", "a", "[未分组]", "b"}));
        // A click on a header closes its group, taking away row "a" but not the header, which
        // keeps its place for the click that reopens it.
        QTest::mouseClick(f.panel->list(), Qt::LeftButton, {}, f.panel->list()->rowRect(rowIndex(f.panel, "[文字]")).center());
        QCOMPARE(shape(f.panel), (QStringList{"-文字", "[未分组]", "b"}));
        f.panel->setServer(f.serverOf("s2"));
        QCOMPARE(shape(f.panel), (QStringList{"[别处]", "c"}));
        // A fresh copy of s1 is handed in, so the closed state must be kept by the panel and not
        // in the server record.
        f.panel->setServer(f.serverOf("s1"));
        QCOMPARE(shape(f.panel), (QStringList{"-文字", "[未分组]", "b"}));
        // The closed header is now row 0. The same click that closed the group opens it again,
        // with its channel back in place.
        QTest::mouseClick(f.panel->list(), Qt::LeftButton, {}, f.panel->list()->rowRect(0).center());
        QCOMPARE(shape(f.panel), (QStringList{"[文字]", "a", "[未分组]", "b"}));
    }

    // The arrow turns over 180 ms, hover and selection fade over 120 ms, and each
    // stays with its group or channel when the rows move underneath.
    void animationsFollowTheirItems()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        b.space("s1", "一", {"a", "b"}, QJsonArray{category("k1", "文字", {"a"})})
            .channel("a", "a", "s1").channel("b", "b", "s1");
        f.setReady(b.ready);
        f.open("s1");
        DesktopRowList *list = f.panel->list();
        QCOMPARE(f.panel->arrowAngle("k1"), 0.0);
        QCOMPARE(f.panel->arrowFader().durationMs(), 180);
        QCOMPARE(list->hoverFader().durationMs(), 120);

        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(rowIndex(f.panel, "[文字]")).center());
        // Read straight after the click: the rows have already changed, but the arrow is still
        // turning, so its angle lies between 0 and -90.
        QVERIFY(f.panel->arrowFader().moving("k1"));
        QVERIFY(f.panel->arrowAngle("k1") > -90.0);
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->arrowAngle("k1"), -90.0, 2000);
        QVERIFY(!f.panel->arrowFader().moving("k1"));

        // Hover fades in on the tile and stays with it when the group above reopens.
        const int bRow = rowIndex(f.panel, "b");
        // The hover has to reach full strength before the rows move. Otherwise the check after the
        // move could not tell a kept level from one that started again.
        QTest::mouseMove(list, list->rowRect(bRow).center());
        QTRY_COMPARE_WITH_TIMEOUT(list->hoverLevel(bRow), 1.0, 2000);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(rowIndex(f.panel, "-文字")).center());
        // Reopening puts tile "a" back above, so "b" goes from row 2 to row 3. Its level must be
        // 1.0 at once under the new number, which holds only if the fade belongs to the item and
        // not to the position.
        QVERIFY(rowIndex(f.panel, "b") != bRow);
        QCOMPARE(list->hoverLevel(rowIndex(f.panel, "b")), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->arrowAngle("k1"), 0.0, 2000);
        // Sent by hand, so the hover ends without relying on where the real pointer is.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list, &leave);
        QTRY_COMPARE_WITH_TIMEOUT(list->hoverLevel(rowIndex(f.panel, "b")), 0.0, 2000);

        // Selecting fades the tile in; selecting another fades it out again.
        f.c().get(selectedChannelIdProvider).set(QStringLiteral("a"));
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("a"), 1.0, 2000);
        // The two fades are separate: "b" rises to 1 while "a" falls to 0, and each is waited for
        // on its own.
        f.c().get(selectedChannelIdProvider).set(QStringLiteral("b"));
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("b"), 1.0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("a"), 0.0, 2000);
        // Nothing selected: no highlight is left behind.
        f.c().get(selectedChannelIdProvider).set(std::nullopt);
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("b"), 0.0, 2000);
    }

    void tileTable()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        // The channels are named after the case they cover. ann gets a nickname in this space and
        // ben does not, which separates the name before a message from the one inside a mention.
        b.user("u1", "ann").user("u2", "ben")
            .space("s1", "一", {"t0", "t99", "t100", "tm", "v", "vb", "tn", "te", "tx", "tq"})
            .channel("t0", "t0", "s1").channel("t99", "t99", "s1").channel("t100", "t100", "s1")
            .channel("tm", "tm", "s1").channel("v", "v", "s1", true).channel("vb", "vb", "s1", true)
            .channel("tn", "tn", "s1").channel("te", "te", "s1").channel("tx", "tx", "s1")
            .channel("tq", "tq", "s1")
            .member("s1", "u1", QJsonObject{{"nickname", "小安"}});
        f.setReady(b.ready);
        await(f.c().get(notificationSettingsProvider).whenLoaded());
        // A copy is changed and set back whole, which keeps the other settings as they were
        // loaded.
        auto settings = f.c().get(notificationSettingsProvider).stateCell().peek();
        settings.channelLevel.insert("tm", NotificationLevel::none);
        f.c().get(notificationSettingsProvider).stateCell().set(settings);
        // 99 is the highest count written out and 100 the first to become "99+". The 5 on tm must
        // stay hidden because it is muted, and the 3 on vb serves the contest between badge and
        // call below.
        f.c().get(unreadProvider).stateCell().set({{"t99", 99}, {"t100", 100}, {"tm", 5}, {"vb", 3}});
        // Two calls are prepared so that moving from v to vb later is a single change of the cell.
        VoiceState call = VoiceState::connectingTo("v", "v");
        VoiceState callB = VoiceState::connectingTo("vb", "vb");
        f.c().get(voiceProvider).stateCell().set(call);
        // A minute before the fixture's clock and not the real one, so the times do not depend on
        // when the test runs.
        const QDateTime when = f.clock().now().addSecs(-60);
        // In order: no text, an author without a user record, text with outer spaces, and text
        // with a known and an unknown mention.
        f.c().get(lastMessageProvider).stateCell().set({{"te", LastMessagePreview{"u1", QString(), when}},
                                                        {"tx", LastMessagePreview{"ghost", "hey", when}},
                                                        {"tn", LastMessagePreview{"u2", " 你好 ", when}},
                                                        {"tq", LastMessagePreview{"u2", "<@u1> 看 <@ghost>", when}}});
        f.open("s1");
        f.settle();
        using M = DesktopChannelRow::Marker;
        struct Case {
            const char *name;
            QString badge;
            M marker;
            bool bold;
            QString second;
            bool timed;
        };
        // A muted tile is not bold even with unread messages, unlike a muted row in the
        // conversation list. The author reads as nickname, then username, then id, and the text
        // keeps its spaces: " 你好 " gives "ben:  你好 " with two spaces after the colon.
        const QList<Case> cases = {
            {"t0", {}, M::None, false, "暂无消息", false},
            {"t99", "99", M::Badge, true, "暂无消息", false},
            {"t100", "99+", M::Badge, true, "暂无消息", false},
            {"tm", {}, M::Muted, false, "暂无消息", false},
            {"v", {}, M::InVoice, false, "语音频道", false},
            {"te", {}, M::None, false, "小安: [附件]", true},
            {"tx", {}, M::None, false, "ghost: hey", true},
            {"tn", {}, M::None, false, "ben:  你好 ", true},
            // Mentions read as the message view's chips: the username, else the id.
            {"tq", {}, M::None, false, "ben: @ann 看 @ghost", true},
        };
        for (const Case &c : cases) {
            const DesktopChannelRow *r = tile(f.panel, c.name);
            QVERIFY2(r, c.name);
            QCOMPARE(r->badgeText(), c.badge);
            QCOMPARE(r->marker(), c.marker);
            QCOMPARE(r->bold(), c.bold);
            QCOMPARE(r->secondLine(), c.second);
            QCOMPARE(r->time.has_value(), c.timed);
        }
        QVERIFY(tile(f.panel, "tm")->muted);
        // The badge wins over the call's speaker.
        f.c().get(voiceProvider).stateCell().set(callB);
        f.settle();
        // vb has 3 unread and the call at once. The marker shows the count while inVoice stays
        // true, so the call is still known to the row though it loses the single marker place.
        QCOMPARE(tile(f.panel, "vb")->marker(), M::Badge);
        QVERIFY(tile(f.panel, "vb")->inVoice);
        QVERIFY(!tile(f.panel, "v")->inVoice);
        f.c().get(voiceProvider).stateCell().set(VoiceState{});

        // A tap hands the channel to the layout.
        QTest::mouseClick(f.panel->list(), Qt::LeftButton, {}, f.panel->list()->rowRect(rowIndex(f.panel, "v")).center());
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened.first().id(), QStringLiteral("v"));
    }

    void descriptionToolTipIsPlainText()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        // Both the name and the description carry markup, and the description also has outer
        // spaces and a line break, because the tooltip is built as rich text.
        b.space("s1", "一", {"a", "b"}).channel("a", "a<i>", "s1", false, "  <b>粗</b>\n第二行 ").channel("b", "b", "s1");
        f.setReady(b.ready);
        f.open("s1");
        const QString tip = DesktopChannelPanel::tileToolTip(tile(f.panel, "a<i>")->channel);
        // Only the tags the panel adds itself may stay active. The typed ones come out escaped,
        // and the line break becomes the one <br> between the two lines.
        QVERIFY(tip.contains(QStringLiteral("<b>#a&lt;i&gt;</b>")));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;<br>第二行")));
        QVERIFY(!tip.contains(QStringLiteral("<b>粗")));
        // No description gives an empty tip, which means no tooltip at all and not one that
        // repeats the name.
        QCOMPARE(DesktopChannelPanel::tileToolTip(tile(f.panel, "b")->channel), QString());

        // Shown after the pointer rests 500 ms on the tile.
        DesktopRowList *list = f.panel->list();
        QTest::mouseMove(list, list->rowRect(0).center());
        // The hover is kept under a key built from the channel and not under the row number, in
        // line with fades that follow a moved row.
        QCOMPARE(list->hoveredKey(), QStringLiteral("/channel_a"));
        // 499 and then 1 more pins the delay from both sides: nothing is shown one step early, and
        // the tip is there exactly at 500.
        f.advance(499);
        QCOMPARE(list->shownToolTip(), QString());
        f.advance(1);
        QCOMPARE(list->shownToolTip(), tip);
    }

    // A row's tooltip lies under its row, even when a control's tooltip was
    // placed last.
    void rowToolTipLiesAtItsRow()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        b.space("s1", "一", {"a", "b"}).channel("a", "a", "s1").channel("b", "公告", "s1", false, "社区公告与更新");
        f.setReady(b.ready);
        f.open("s1");
        auto *button = new QPushButton(QStringLiteral("搜"), f.panel->window());
        button->setToolTip(QStringLiteral("搜索"));
        // Placed at the top right, away from the rows, so a tooltip left at the button's position
        // would fail the check below.
        button->setGeometry(f.panel->window()->width() - 60, 10, 40, 40);
        button->show();
        // Sending the help event directly shows the button's tooltip at once, without its waiting
        // time. Qt reuses its tooltip window, so the row's tip has to be placed anew.
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), button->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::sendEvent(button, &help);
        QVERIFY(shownTip());

        DesktopRowList *list = f.panel->list();
        const int row = rowIndex(f.panel, QStringLiteral("公告"));
        QTest::mouseMove(list, list->rowRect(row).center());
        f.advance(500);
        QCOMPARE(list->shownToolTip(), DesktopChannelPanel::tileToolTip(tile(f.panel, "公告")->channel));
        QWidget *tip = shownTip();
        QVERIFY(tip);
        QTRY_VERIFY(tip->isVisible());
        // The tooltip is a window of its own with a position on the screen, so the row has to be
        // converted to screen coordinates before the two are compared.
        const QRect rowBox(list->mapToGlobal(list->rowRect(row).topLeft()), list->rowRect(row).size());
        const QRect tipBox = tip->geometry();
        // It may start up to 12 pixels below the row and must overlap the row sideways. Exact
        // alignment is not asked for, since that depends on the width of the text.
        QVERIFY2(tipBox.top() >= rowBox.bottom() && tipBox.top() <= rowBox.bottom() + 12 &&
                     tipBox.left() < rowBox.right() && tipBox.right() > rowBox.left(),
                 qPrintable(QStringLiteral("tooltip at %1,%2, row at %3,%4 %5x%6")
                                .arg(tipBox.x()).arg(tipBox.y()).arg(rowBox.x()).arg(rowBox.y())
                                .arg(rowBox.width()).arg(rowBox.height())));
    }

    void primingAsksOncePerChannel()
    {
        PanelFixture f;
        QVERIFY(f.start());
        const QString pattern = QStringLiteral("/api/channels/:id/messages");
        // Signing in has made requests of its own. They are dropped so that the counts below
        // belong to the panel alone.
        f.server.clearRequests();
        f.open(f.space);
        // The count may only reach 2 here. That it stays there is checked after the rebuilds
        // below.
        QVERIFY(waitUntil([&] { return f.server.count("GET", pattern) >= 2; }));
        QVERIFY(f.panel->ensured().contains(f.general));
        QVERIFY(!f.panel->ensured().contains(f.voice)); // voice channels are skipped
        // Rebuilds and new snapshots ask nothing again.
        f.c().get(readyProvider).set(ReadyData(*f.c().get(readyProvider).peek()));
        f.panel->setServer(f.serverOf(f.space));
        f.settle();
        // A short real wait gives an unwanted extra request time to reach the server. Without it,
        // the exact count could pass too early.
        QTest::qWait(50);
        QCOMPARE(f.server.count("GET", pattern), 2);
        // Another space primes its own channels.
        f.panel->setServer(f.serverOf(f.other));
        // One more than before: the 2 of the first space and the single channel of the other,
        // which the next line identifies by its id.
        QVERIFY(waitUntil([&] { return f.server.count("GET", pattern) == 3; }));
        QCOMPARE(f.server.requestsTo("GET", pattern).last().params.value("id"), f.otherChannel);
    }

    void inviteGoesToTheFirstListedChannel()
    {
        PanelFixture f;
        auto &s = f.state();
        // Added to the fake server before signing in, so the snapshot that comes with the session
        // already holds the space and its channels.
        const QString voiceFirst = s.addServer(f.alice, QStringLiteral("声"));
        // The voice channel is added first and so is listed first. The invite must go to it,
        // although the space has a text channel as well.
        const QString lobby = s.addChannel(voiceFirst, QStringLiteral("大厅"), true);
        s.addChannel(voiceFirst, QStringLiteral("文字"));
        QVERIFY(f.start());
        f.open(voiceFirst);
        const QString pattern = QStringLiteral("/api/channels/:id/invites");
        // A double click makes one invite.
        QTest::mouseClick(f.panel->inviteBar(), Qt::LeftButton);
        // Comes while the first request is still open, so it must be ignored. The count of one
        // POST below confirms it.
        QTest::mouseClick(f.panel->inviteBar(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("inviteDialog")); }));
        QCOMPARE(f.server.count("POST", pattern), 1);
        QCOMPARE(f.server.requestsTo("POST", pattern).first().params.value("id"), lobby);
        auto *link = f.window->findChild<QLabel *>(QStringLiteral("inviteLink"));
        // The host comes from the configured instance, so the link follows whichever service the
        // application is set up for.
        QVERIFY(link->text().startsWith(QStringLiteral("https://") + f.c().get(instanceConfigProvider).peek().host() +
                                        QStringLiteral("/invite/")));
        QCOMPARE(link->textFormat(), Qt::PlainText);

        // "复制链接" copies, closes and says so for 2 seconds.
        const QString text = link->text();
        // The link text was read before this click, so the comparison does not depend on the label
        // once the dialog closes.
        f.window->findChild<QPushButton *>(QStringLiteral("inviteCopy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(waitUntil([&] { return !f.window->findChild<QWidget *>(QStringLiteral("inviteDialog")); }));
        QCOMPARE(f.window->snackBars().log().back().text, DesktopChannelPanel::kLinkCopied);
        QCOMPARE(f.window->snackBars().log().back().duration, snack::shortish);
        // The flag has to be down again, or the next click on the bar would be taken for a
        // repeated one and ignored.
        QVERIFY(!f.panel->inviting());

        // "分享邀请" closes and hands the invitation to the share flow.
        QTest::mouseClick(f.panel->inviteBar(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.window->findChild<QWidget *>(QStringLiteral("inviteDialog")); }));
        QCOMPARE(f.server.count("POST", pattern), 2);
        f.window->findChild<QPushButton *>(QStringLiteral("inviteShare"))->click();
        // Waits for both halves: the invite dialog has gone and something has opened in its place.
        // A sheet and a dialog are both accepted, as either may carry the share choice.
        QVERIFY(waitUntil([&] {
            return !f.window->findChild<QWidget *>(QStringLiteral("inviteDialog")) &&
                   (!f.window->overlays(OverlayLayer::Sheet).isEmpty() || !f.window->overlays(OverlayLayer::Dialog).isEmpty());
        }));
    }

    void inviteFailuresSaySo()
    {
        PanelFixture f;
        QVERIFY(f.start());
        // The empty space is added to a copy of the session's snapshot, so the space used in the
        // second half is still there.
        ReadyData ready = *f.c().get(readyProvider).peek();
        ReadyBuilder b;
        b.space("s-empty", "空", {});
        ready.servers << b.ready.servers;
        f.setReady(ready);
        f.open("s-empty");
        // Awaited directly and not started by a click, so everything the invite does has finished
        // before the checks.
        await(f.panel->_createInvite());
        QCOMPARE(f.snacks(), QStringList{DesktopChannelPanel::kInviteFailed});
        // With no channel to invite to, it fails before a request is made, yet the user gets the
        // same message as for a refusal by the server.
        QCOMPARE(f.server.count("POST", QStringLiteral("/api/channels/:id/invites")), 0);
        QVERIFY(!f.panel->inviting());

        f.panel->setServer(f.serverOf(f.space));
        // The answer is set for the exact path of the general channel, so this also depends on the
        // invite choosing that channel as the first one listed.
        f.server.script("POST", QStringLiteral("/api/channels/%1/invites").arg(f.general), cannedAnswer(403, R"({"type":"MissingPermission"})"));
        await(f.panel->_createInvite());
        // Both failures have their own message, although the text is the same. The second must not
        // be swallowed as a repeat.
        QCOMPARE(f.snacks().size(), 2);
        QCOMPARE(f.snacks().last(), DesktopChannelPanel::kInviteFailed);
        QCOMPARE(f.window->snackBars().log().back().duration, snack::normal);
        QVERIFY(!f.window->findChild<QWidget *>(QStringLiteral("inviteDialog")));
    }

    // With no snack-bar host to show it in, a finished invite still ends the flag.
    void anInviteWithoutAHostEndsItsFlag()
    {
        PanelFixture f;
        QVERIFY(f.start());
        // Built on the stack and never put into a window, so it has no overlay host above it. It
        // is declared after the fixture and so is destroyed before it.
        DesktopChannelPanel panel(f.c(), f.serverOf(f.space), [](const StoatChannel &) {});
        await(panel._createInvite());
        // The request is made even though the outcome cannot be shown, and the flag still has to
        // come down afterwards.
        QCOMPARE(f.server.count("POST", QStringLiteral("/api/channels/:id/invites")), 1);
        QVERIFY(!panel.inviting());
    }

    void headerCountsAndOwner()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        // "me" is online but not a member of this space, so it must not be counted. Of those who
        // belong, u1 is the only one known to be online.
        b.user("u1", "a", true).user("u2", "b", false).user("me", "me", true)
            .space("s1", "一", {"x"}, {}, "u9").channel("x", "x", "s1").member("s1", "u1").member("s1", "u2").member("s1", "u3");
        f.setReady(b.ready);
        f.open("s1");
        // u3 is not known: offline; u9 the owner is counted.
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("1 人在线 · 4 位成员"));
        QVERIFY(!f.panel->menuButton()->isOwner());
        // The builder still holds s1, so the new snapshot has both spaces. s2 belongs to the
        // signed-in user, and that turns the menu's owner flag on.
        f.setReady(b.space("s2", "二", {}, {}, f.alice).ready);
        f.panel->setServer(f.serverOf("s2"));
        QVERIFY(f.panel->menuButton()->isOwner());
    }
    // A new selection restyles the tiles at once; the counts line follows a
    // member coming online.
    void selectionAndCountsFollowTheirCells()
    {
        PanelFixture f;
        QVERIFY(f.start());
        ReadyBuilder b;
        b.user("u1", "a", false).user("u2", "b", false)
            .space("s1", "一", {"x", "y"}, {}, "u1").channel("x", "x", "s1").channel("y", "y", "s1")
            .member("s1", "u1").member("s1", "u2");
        f.setReady(b.ready);
        f.open("s1");
        // u1 is both owner and member and is counted once, which gives 2 and not 3.
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("0 人在线 · 2 位成员"));
        f.c().get(selectedChannelIdProvider).set(QStringLiteral("y"));
        QVERIFY(tile(f.panel, "y")->selected); // no turn of the loop needed
        QVERIFY(!tile(f.panel, "x")->selected);
        f.c().get(selectedChannelIdProvider).set(QStringLiteral("x"));
        QVERIFY(tile(f.panel, "x")->selected && !tile(f.panel, "y")->selected);
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("y"), 0.0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(f.panel->selectedLevel("x"), 1.0, 2000);

        auto &events = f.c().get(lastEventProvider);
        // Published as the service's events would be. The counts line has to follow the changed
        // user record, with no new snapshot set.
        events.publish(QJsonObject{{"type", "UserUpdate"}, {"id", "u2"}, {"data", QJsonObject{{"online", true}}}});
        f.settle();
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("1 人在线 · 2 位成员"));
        // u2 was the one online, so leaving lowers both numbers at once.
        events.publish(QJsonObject{{"type", "ServerMemberLeave"}, {"id", "s1"}, {"user", "u2"}});
        f.settle();
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("0 人在线 · 1 位成员")); // the owner stays
        // Another space, then back: its own counts each time.
        f.setReady(b.space("s2", "二", {}, {}, "u1").ready);
        f.panel->setServer(f.serverOf("s2"));
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("0 人在线 · 1 位成员")); // the owner
        f.panel->setServer(f.serverOf("s1"));
        // The builder's snapshot replaced what the events had changed: u2 is a member again and
        // offline. The line must therefore be counted anew and not kept from the last time s1 was
        // open.
        QCOMPARE(f.panel->countLine()->text(), QStringLiteral("0 人在线 · 2 位成员"));
    }
    // A member's picture is asked for once, after the frame that first
    // showed the member, and painted when it arrives.
    void memberPictureLoadsAfterTheFrame()
    {
        PanelFixture f;
        // One plain colour, so a single pixel is enough to tell the loaded picture from whatever
        // stood there before it.
        const fake::FakeFile file = storedAvatar(f.state(), QStringLiteral("bob.png"), Qt::blue, {8, 8});
        QVERIFY(f.start());
        ReadyBuilder b;
        b.user("u1", "bob", true, QJsonObject{{"avatar", file.toJson()}}).space("s1", "一", {}, {}, "u1");
        f.setReady(b.ready);
        auto *panel = new DesktopMemberPanel(f.c(), QStringLiteral("s1"));
        // Cleared before the panel is shown, so the requests counted below come from showing and
        // painting it.
        f.server.clearRequests();
        f.show(panel, {600, 700});
        const QString pattern = QStringLiteral("/autumn/avatars/") + file.id;
        panel->list()->repaint();
        QVERIFY(waitUntil([&] { return f.server.count("GET", pattern) == 1; }));
        QImage shown = panel->list()->grab().toImage();
        // The list is painted again on each try until the picture has arrived. Row 0 is the
        // heading, so bob is row 1, and the sampled point lies 22 pixels from its left at half its
        // height, inside the picture.
        QVERIFY(waitUntil([&] {
            shown = panel->list()->grab().toImage();
            const QRect avatar = panel->list()->rowRect(1);
            return QColor(shown.pixel(avatar.left() + 22, avatar.center().y())) == QColor(Qt::blue);
        }));
        // Another paint once the picture is there. The count must still be 1, or each repaint
        // would load it again.
        panel->list()->repaint();
        drainEvents();
        QCOMPARE(f.server.count("GET", pattern), 1);
    }
};

ZUNO_TEST_MAIN(TestDesktopPanels)
#include "tst_desktop_panels.moc"
