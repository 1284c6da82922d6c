/*
 * Tests the channel panel of the home's community tab, from its plain functions up to the widgets
 * on screen. The grouping, preview and link checks call those functions directly with hand-made
 * JSON. The other tests seed the fixture's server, sign in, show a HomePage, then click and read
 * the rows back from the list. Server answers and state changes reach the panel later, so those
 * tests wait for a condition before they compare. Request counts on the server show what the panel
 * fetched and how often.
 */
#include "home_fixture.h"

#include "core/platform/url_launcher_plugin.h"
#include "features/chat/chat_page.h"
#include "features/home/channel_groups.h"
#include "features/home/channel_list_view.h"
#include "features/home/channel_panel.h"
#include "features/home/community_tab.h"
#include "features/home/home_page.h"
#include "state/favorite_channels.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "state/ready_store.h"
#include "state/unread_controller.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include <cmath>

using namespace zuno;
using namespace zuno::test;

namespace {

// Stands in for the platform's launcher: it keeps the URLs it is given and reports `answer`, so a
// test opens no browser and can play a failing launch.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        // Recorded before the answer is given, so a launch that fails still counts as an attempt.
        launched << url;
        co_return answer;
    }
    QList<QUrl> launched;
    bool answer = true;
};

StoatChannel channel(const QString &id, bool voice = false)
{
    // The name repeats the id, and the server is always "s", the id of the space that grouping()
    // builds.
    return StoatChannel::fromJson(QJsonObject{{QStringLiteral("_id"), id},
                                              {QStringLiteral("channel_type"),
                                               voice ? QStringLiteral("VoiceChannel") : QStringLiteral("TextChannel")},
                                              {QStringLiteral("name"), id},
                                              {QStringLiteral("server"), QStringLiteral("s")}});
}

QStringList ids(const QList<StoatChannel> &list)
{
    // Keeps the list's order, so comparing the result checks the order as well as the members.
    QStringList out;
    for (const auto &c : list)
        out << c.id();
    return out;
}

// The panel's rows as text: "[key]" for a header, the channel id for a tile.
QStringList shape(const ChannelListView *list)
{
    QStringList out;
    // A tile gives its channel's name, so expected lists hold names such as "闲聊". Rows come in
    // list order, and the tiles of a collapsed group are absent.
    for (const ChannelRow &r : list->rows())
        out << (r.kind == ChannelRow::Kind::Header ? QStringLiteral("[") + r.title + QStringLiteral("]") : r.channel.name());
    return out;
}

} // namespace

// Each widget test builds its own HomeFixture, so the request counts start from zero and expecting
// exactly one or none is meaningful.
class TestChannelPanel : public QObject {
    Q_OBJECT
private slots:
    void grouping()
    {
        const QList<StoatChannel> chans{channel("a"), channel("b"), channel("c"), channel("v", true)};
        auto space = [](const QJsonArray &cats) {
            // "gone" is listed by the space but is not among `chans`; it has to drop out of the
            // result without disturbing the order of the rest.
            return StoatServer::fromJson(QJsonObject{{"_id", "s"}, {"name", "n"}, {"owner", "o"},
                                                     {"channels", QJsonArray{"a", "b", "gone", "c", "v"}},
                                                     {"categories", cats}});
        };
        // No categories: everything uncategorised, in the space's order.
        auto g = groupChannels(space({}), chans);
        QVERIFY(g.categories.isEmpty());
        QCOMPARE(ids(g.uncategorized), (QStringList{"a", "b", "c", "v"}));
        // Five ids are listed and "gone" is unknown, which leaves 4, the voice channel included.
        QCOMPARE(g.channelCount, 4);
        // Categories keep their own order; unknown ids drop; a channel in two shows twice.
        g = groupChannels(space(QJsonArray{QJsonObject{{"id", "k1"}, {"title", "一"}, {"channels", QJsonArray{"c", "x", "a"}}},
                                          QJsonObject{{"id", "k2"}, {"title", "二"}, {"channels", QJsonArray{"a"}}}}),
                          chans);
        QCOMPARE(g.categories.size(), 2);
        // The category lists c, x, a. The unknown x drops out, and c stays ahead of a although the
        // space lists a first.
        QCOMPARE(ids(g.categories[0].channels), (QStringList{"c", "a"}));
        QCOMPARE(ids(g.categories[1].channels), (QStringList{"a"}));
        // What no category claims: a and c are taken, so b and v remain.
        QCOMPARE(ids(g.uncategorized), (QStringList{"b", "v"}));

        GroupOpenFlags flags;
        // An id that was never toggled counts as open.
        QVERIFY(flags.isOpen("k1"));
        // The second argument is the state the group is in now, not the one wanted: true closes
        // it, false opens it.
        flags.toggle("k1", true);
        QVERIFY(!flags.isOpen("k1"));
        flags.toggle("k1", false);
        QVERIFY(flags.isOpen("k1"));
    }

    void previewText()
    {
        UserMap users;
        users.insert("bob", StoatUser::fromJson(QJsonObject{{"_id", "bob"}, {"username", "bob"}}));
        MemberMap members;
        // No last message gives no preview at all, which differs from an empty text.
        QCOMPARE(channelPreviewText(std::nullopt, members, users, "s"), std::nullopt);
        // The text is trimmed, and with no member entry the name comes from the user map.
        QCOMPARE(channelPreviewText(LastMessagePreview{"bob", "  hi  ", {}}, members, users, "s"),
                 std::optional<QString>("bob: hi"));
        // Text that is blank after trimming is shown as an attachment message, still with its
        // author.
        QCOMPARE(channelPreviewText(LastMessagePreview{"bob", "   ", {}}, members, users, "s"),
                 std::optional<QString>("bob: [附件消息]"));
        // An author found in neither map gets no prefix; the text stands alone.
        QCOMPARE(channelPreviewText(LastMessagePreview{"ghost", "yo", {}}, members, users, "s"),
                 std::optional<QString>("yo"));
    }

    void headerLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("ok");
        QTest::newRow("https") << "https://zuno.test/a?b=1" << true;
        QTest::newRow("http") << "http://zuno.test" << true;
        QTest::newRow("ftp") << "ftp://zuno.test/x" << false;
        QTest::newRow("no scheme") << "zuno.test/welcome" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        // The scheme is an allowed one, but there is no host to open.
        QTest::newRow("garbage") << "http://" << false;
    }
    void headerLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, ok);
        QCOMPARE(isOpenableHeaderLink(link), ok);
    }

    void headerLinkTap_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("launcherOk");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("launched");
        QTest::newRow("opens") << "https://zuno.test/welcome" << true << QString() << 1;
        // The launcher is asked and refuses: one attempt and a message. The ftp link below is
        // turned down earlier, so its count is 0.
        QTest::newRow("launcher fails") << "https://zuno.test/welcome" << false << ChannelPanel::kLinkFailed << 1;
        QTest::newRow("ftp") << "ftp://zuno.test/x" << true << ChannelPanel::kBadLink << 0;
        // An empty link means the space has none: the tap still asks the server, but launches
        // nothing and shows no message.
        QTest::newRow("none") << "" << true << QString() << 0;
    }
    void headerLinkTap()
    {
        QFETCH(QString, link);
        QFETCH(bool, launcherOk);
        QFETCH(QString, snack);
        QFETCH(int, launched);
        HomeFixture f(false);
        auto launcher = std::make_shared<RecordingLauncher>();
        launcher->answer = launcherOk;
        // The recorder is in place before the page exists, so the tap can reach no other launcher.
        f.env.plugins.add<UrlLauncherPlugin>(launcher);
        if (!link.isEmpty())
            f.state().headerLinks.insert(f.space, link);
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *panel = home->communityTab()->panel();
        QTest::mouseClick(panel->bannerCard(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.server.count("GET", "/api/v1/public/spaces/" + f.space + "/header-link") == 1; }));
        // Some rows expect that nothing happens, which no condition can wait for. This pause gives
        // a wrong launch or message time to show up after the request.
        QTest::qWait(100);
        QCOMPARE(launcher->launched.size(), launched);
        QCOMPARE(f.snacks(), snack.isEmpty() ? QStringList() : QStringList{snack});
    }

    // Without a picture the banner is a golden gradient; its name, count and
    // "去看看" read on every point of it at 4.5:1 or more.
    void bannerTextsRead()
    {
        // Relative luminance as WCAG defines it: each sRGB channel is made linear first, then
        // weighted, with green counting most.
        const auto luminance = [](const QColor &c) {
            const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const double la = luminance(a), lb = luminance(b);
            // The lighter colour goes on top whichever argument it is, so the ratio runs from 1
            // for equal colours to 21 for black on white.
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // The gradient's ends are written out here and not read from the card, so a change to the
        // banner's colours has to be repeated here.
        const QColor top = QColor::fromRgba(0xFFFFCC00), bottom = QColor::fromRgba(0xFFB8860B);
        // The worst of the gradient's points for `ink`, and where.
        const auto worst = [&](const QColor &ink) {
            // Starts above any possible ratio, so the first sample replaces it. The loop takes 101
            // samples, both ends included.
            std::pair<double, QColor> out{1e9, top};
            for (int i = 0; i <= 100; ++i) {
                const double t = i / 100.0;
                const QColor at = QColor::fromRgbF(top.redF() + t * (bottom.redF() - top.redF()),
                                                   top.greenF() + t * (bottom.greenF() - top.greenF()),
                                                   top.blueF() + t * (bottom.blueF() - top.blueF()));
                // Compares the ratios only, because QColor has no ordering for the pair's own
                // comparison to use.
                out = std::min(out, std::pair{contrast(ink, at), at},
                               [](const auto &a, const auto &b) { return a.first < b.first; });
            }
            return out;
        };

        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        QWidget *card = home->communityTab()->panel()->bannerCard();
        QVERIFY(waitUntil([&] { return card->isVisible(); }));
        for (const char *name : {"bannerName", "bannerCount"}) {
            auto *label = card->findChild<QLabel *>(QLatin1String(name));
            // A missing or empty label would make the contrast check meaningless, so it fails here
            // first.
            QVERIFY(label && !label->text().isEmpty());
            const QColor ink = label->palette().color(QPalette::WindowText);
            const auto [ratio, at] = worst(ink);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 in %2 on %3: %4:1")
                                                  .arg(name, ink.name(), at.name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
        // The pill at the bottom right: the darkest of its pixels is its text.
        const QImage shot = card->grab().toImage();
        // Widget positions are logical while the image holds device pixels: at a ratio of 2, point
        // (10, 10) is pixel (20, 20).
        const qreal dpr = shot.devicePixelRatio();
        QColor darkest = Qt::white;
        // Scans a box 88 wide and 24 high, ending 12 from the right edge and 10 from the bottom.
        // If the pill moves, these offsets must follow.
        for (int y = card->height() - 34; y < card->height() - 10; ++y)
            for (int x = card->width() - 100; x < card->width() - 12; ++x) {
                const QColor c = shot.pixelColor(QPoint(x, y) * dpr);
                if (luminance(c) < luminance(darkest))
                    darkest = c;
            }
        // The pixel's colour is held against the whole gradient, just as the labels' colours are.
        const auto [ratio, at] = worst(darkest);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("去看看 in %1 on %2: %3:1")
                                              .arg(darkest.name(), at.name())
                                              .arg(ratio, 0, 'f', 2)));
    }

    void panelGroupsTilesAndTaps()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *panel = home->communityTab()->panel();
        QVERIFY(panel);
        auto *list = panel->list();
        // No categories: one "其他" group without add or manage; alice owns the space.
        QVERIFY(waitUntil([&] { return shape(list) == QStringList{"[其他]", "闲聊", "公告", "语音"}; }));
        QVERIFY(!list->rows()[0].canAdd);
        QVERIFY(panel->mayManage());
        QVERIFY(panel->createCategoryButton()->isVisible());
        QVERIFY(!panel->emptyText()->isVisible());
        QVERIFY(panel->countLine()->text().contains(QStringLiteral(" 人在线 · ")));
        QVERIFY(panel->countLine()->text().endsWith(QStringLiteral(" 位成员")));
        // Priming: each text channel once, the voice channel never.
        QVERIFY(waitUntil([&] {
            return f.server.count("GET", "/api/channels/" + f.general + "/messages") == 1 &&
                   f.server.count("GET", "/api/channels/" + f.news + "/messages") == 1;
        }));
        // Checked only after both text channels were fetched, so priming had begun and a zero says
        // something.
        QCOMPARE(f.server.count("GET", "/api/channels/" + f.voice + "/messages"), 0);

        // Collapse and reopen; the arrow turns a quarter to the right and back, not at once.
        const QString key = list->rows()[0].key;
        QCOMPARE(list->arrowAngle(key), 0.0);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
        // The rows change in the click itself; only the arrow is animated. Hence a plain compare
        // here and a retrying one for the final angle.
        QCOMPARE(shape(list), QStringList{"[其他]"});
        QVERIFY(list->arrowAngle(key) > -90.0);
        QTRY_COMPARE(list->arrowAngle(key), -90.0);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
        QCOMPARE(shape(list).size(), 4);
        // Just after the click the arrow is still on its way from -90 to 0.
        QVERIFY(list->arrowAngle(key) < 0.0);
        QTRY_COMPARE(list->arrowAngle(key), 0.0);

        // Favourites first.
        await(f.c().get(favoriteChannelsProvider).toggle(f.news));
        // The favourite moves up within its group, which puts "闲聊" at row 2, the index used from
        // here on.
        QVERIFY(waitUntil([&] { return shape(list) == QStringList{"[其他]", "公告", "闲聊", "语音"}; }));

        // A tap on a text channel: selected, read, chat page pushed.
        f.c().get(lastEventProvider).publish(QJsonObject{{"type", "Message"}, {"_id", "01J00000000000000000000001"},
                                                          {"channel", f.general}, {"author", f.bob},
                                                          {"content", "hello"}});
        // Published as a live event, so the badge and the preview change without another fetch.
        QVERIFY(waitUntil([&] { return list->rows()[2].unread == 1; }));
        QCOMPARE(ChannelListView::trailingText(list->rows()[2]), QStringLiteral("1"));
        QCOMPARE(ChannelListView::subtitle(list->rows()[2]), QStringLiteral("bob: hello"));
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(2).center());
        QCOMPARE(f.c().get(selectedChannelIdProvider).peek(), std::optional<QString>(f.general));
        // Opening the channel removes its unread entry altogether.
        QVERIFY(!f.c().get(unreadProvider).state().contains(f.general));
        // The cast gives null if the top page is of another type, so the next check also proves
        // that a chat page was pushed.
        auto *page = qobject_cast<ChatPage *>(f.window->navigator().top());
        QVERIFY(page);
        QCOMPARE(page->channel().id(), f.general);
        QVERIFY(!page->embedded());
    }

    void previewNamesMentions()
    {
        HomeFixture f(false);
        // An id that belongs to no known user until the test adds one below.
        const QString late = QStringLiteral("01M9X8B0V0CE2SKX0FK5CBMDVZ");
        // Stored before sign-in, so the panel gets it by priming and not as a live event.
        f.state().addMessage(f.general, f.bob, "<@" + f.carol + "> 和 <@" + late + "> 看 @everyone");
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *list = home->communityTab()->panel()->list();
        // Finds the tile by channel id, so the row order doesn't matter. Until the tile exists the
        // text is empty and the wait goes on.
        const auto shown = [&] {
            for (const ChannelRow &r : list->rows())
                if (r.kind == ChannelRow::Kind::Tile && r.channel.id() == f.general)
                    return ChannelListView::subtitle(r);
            return QString();
        };
        // Carol is known and gets her name, the unknown user keeps the raw id after the "@", and
        // "@everyone" passes through unchanged.
        QVERIFY(waitUntil([&] { return shown() == "bob: @carol 和 @" + late + " 看 @everyone"; }));
        // A user who becomes known later names the mention from then on.
        const StoatUser dave = StoatUser::fromJson(QJsonObject{{"_id", late}, {"username", "dave"}});
        // The map given here holds dave alone, yet the preview must go on naming bob and carol.
        f.c().get(userCacheProvider).set(UserMap{{late, dave}});
        QVERIFY(waitUntil([&] { return shown() == QStringLiteral("bob: @carol 和 @dave 看 @everyone"); }));
    }

    void mutedAndSwitchingSpaces()
    {
        HomeFixture f(false);
        QVERIFY(f.signIn());
        auto *home = new HomePage(f.c());
        f.show(home);
        auto *panel = home->communityTab()->panel();
        auto *list = panel->list();
        await(f.c().get(notificationSettingsProvider).setChannelLevel(f.news, QStringLiteral("none")));
        // There are no favourites here, so "公告" is at row 2, after the header and "闲聊".
        QVERIFY(waitUntil([&] { return list->rows().size() == 4 && list->rows()[2].muted; }));
        QCOMPARE(ChannelListView::trailingText(list->rows()[2]), QString()); // the crossed-out speaker
        // A muted channel that has unread messages still shows its badge.
        ChannelRow mutedRow = list->rows()[2];
        // Changes a copy of the row, so the badge rule is tested without a real message and the
        // list stays as it was.
        mutedRow.unread = 3;
        QCOMPARE(ChannelListView::trailingText(mutedRow), QStringLiteral("3"));

        // Another space in the same panel: bob's, which alice may not manage; it is primed too.
        f.c().get(selectedServerIdProvider).set(f.other);
        // The panel is kept and refilled, so pointers to it and to its list stay valid across the
        // switch.
        QCOMPARE(home->communityTab()->panel(), panel);
        QVERIFY(waitUntil([&] { return shape(list) == QStringList{"[其他]", "大厅"}; }));
        QVERIFY(!panel->mayManage());
        QVERIFY(!panel->createCategoryButton()->isVisible());
        QVERIFY(waitUntil([&] { return f.server.count("GET", "/api/channels/" + f.otherChannel + "/messages") == 1; }));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included after it.
ZUNO_TEST_MAIN(TestChannelPanel)
#include "tst_channel_panel.moc"
