// The desktop's conversation, contact and member lists read only the
// application state, so a snapshot written by hand drives them; and the short
// list time, in the test's zone and in one with clock changes.
#include "desktop_fixture.h"

#include "core/platform/url_launcher_plugin.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "features/desktop/desktop_lists.h"
#include "features/desktop/desktop_member_panel.h"
#include "features/desktop/desktop_row_list.h"
#include "features/desktop/format_list_time.h"
#include "core/widgets/elided_text.h"
#include "state/contacts_match.h"
#include "state/favorite_channels.h"
#include "state/friends_store.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/unread_controller.h"
#include "features/home/dm_tab.h"
#include "core/widgets/theme.h"
#include "core/widgets/presence.h"
#include "test_env.h"
#include "test_main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

#include <ctime>

using namespace zuno;
using namespace zuno::test;

namespace {

// Stands in for the system's link opener. The URLs are kept in call order, and launch answers
// false while canLaunch answers true, so a test can check both what would have been opened and
// what the user is told when opening fails.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url;
        co_return false; // the system cannot handle it
    }
    QList<QUrl> launched;
};

// The window is declared last so that it is destroyed first: its widgets work on the container of
// env and must be gone before that container is.
struct ListFixture {
    TestEnv env{true};
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::unique_ptr<OverlayHost> window;

    // The launcher is registered before a test builds a widget, so a tapped contact reaches the
    // recorder and not the real system.
    ListFixture() { env.plugins.add<UrlLauncherPlugin>(launcher); }
    ProviderContainer &c() { return env.container(); }
    // Puts w at the root of a new 600 by 700 window. Snapshots and states should be set before
    // this call if the first painted frame is to show them.
    void show(QWidget *w)
    {
        window = std::make_unique<OverlayHost>(c());
        window->resize(600, 700);
        window->navigator().setRoot(w);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // Work queued by showing the window runs here, so that rows and geometry have settled
        // before the caller reads them.
        drainEvents();
    }
};

// Uses the channel's own name and not a display text, so a channel without a name appears as an
// empty string in the expected lists.
QStringList names(const QList<DesktopDmRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.channel.name();
    return out;
}

// Works for row types with a text member. The contact and member rows both have one, and headings
// count as rows too, so they appear in the result.
template<class Row>
QStringList texts(const QList<Row> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.text;
    return out;
}

// Runs `fn` with the local zone set to `zone`, and puts the old one back.
template<class F>
void inZone(const char *zone, F fn)
{
    // An unset variable and an empty one both read as an empty array, so whether TZ was set at all
    // is remembered separately.
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // The C library takes up a changed TZ when tzset is called. Without this call, local times
    // inside fn could still be computed in the former zone.
    tzset();
    // A QCOMPARE that fails inside fn returns from fn only, so the lines that restore the zone
    // still run and later tests keep their own zone.
    fn();
    // A variable that was not set is removed again and not set to an empty text, because an empty
    // TZ selects UTC and not the system's zone.
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace

class TestDesktopLists : public QObject {
    Q_OBJECT

private slots:
    // The rows walk back from a fixed Wednesday afternoon through each change of format: clock
    // time, yesterday, weekday, month and day, then the full date. listTime uses the same moment,
    // so the two must be changed together.
    void listTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 6, 17), QTime(15, 30)); // a Wednesday
        // The column holds a plain QDateTime, so an invalid one stands for "no time". listTime
        // turns it into an empty optional, and the expected text is empty.
        QTest::newRow("none") << QDateTime() << QString();
        QTest::newRow("earlier today") << QDateTime(QDate(2026, 6, 17), QTime(0, 5)) << "00:05";
        // A time ahead of now keeps the clock form, even two days ahead: 19 June at 09:01 seen
        // from 17 June gives "09:01" and no date.
        QTest::newRow("later than today") << QDateTime(QDate(2026, 6, 19), QTime(9, 1)) << "09:01";
        QTest::newRow("yesterday, late") << QDateTime(QDate(2026, 6, 16), QTime(23, 59)) << "昨天";
        QTest::newRow("two days ago") << QDateTime(QDate(2026, 6, 15), QTime(8, 0)) << "周一";
        // Six days back is the last day shown by its weekday. One day further, 10 June, is a
        // Wednesday like the 17th itself, so its name would be ambiguous and the date "6/10" is
        // used.
        QTest::newRow("six days ago") << QDateTime(QDate(2026, 6, 11), QTime(8, 0)) << "周四";
        QTest::newRow("seven days ago") << QDateTime(QDate(2026, 6, 10), QTime(8, 0)) << "6/10";
        QTest::newRow("this year") << QDateTime(QDate(2026, 1, 3), QTime(8, 0)) << "1/3";
        // Less than six months back, but in another calendar year, so the year is added. Months
        // and days have no leading zero, as "1/3" in the row above shows.
        QTest::newRow("earlier year") << QDateTime(QDate(2025, 12, 31), QTime(23, 0)) << "2025/12/31";
    }
    void listTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 6, 17), QTime(15, 30));
        QCOMPARE(formatListTime(time.isValid() ? std::optional<QDateTime>(time) : std::nullopt, now), expected);
        // The same instant given in UTC reads the same.
        if (time.isValid())
            QCOMPARE(formatListTime(time.toUTC(), now), expected);
    }

    void listTimeCountsCalendarDaysAcrossClockChanges()
    {
        // A fixed zone with clock changes shows whether days are counted by date or by elapsed
        // hours. Around a change, the two counts differ.
        inZone("Europe/Berlin", [] {
            // The times are local ones, so this helper gives the intended instants only while
            // inZone has the zone switched.
            auto at = [](int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
            // Spring: the night of 29 March 2026 has 23 hours.
            QCOMPARE(formatListTime(at(2026, 3, 29, 0, 30), at(2026, 3, 30, 10, 0)), QStringLiteral("昨天"));
            // Only 6 days and 13 hours lie between these two, but the dates are 7 apart, so the
            // date is shown. Dividing the elapsed time by 24 hours would give 6 and a weekday.
            QCOMPARE(formatListTime(at(2026, 3, 29, 12, 0), at(2026, 4, 5, 1, 0)), QStringLiteral("3/29"));
            // One day later than the case above, with dates 6 apart, is still within the weekday
            // range.
            QCOMPARE(formatListTime(at(2026, 3, 30, 12, 0), at(2026, 4, 5, 1, 0)), QStringLiteral("周一"));
            // Autumn: the night of 25 October 2026 has 25 hours.
            QCOMPARE(formatListTime(at(2026, 10, 25, 23, 30), at(2026, 10, 26, 0, 10)), QStringLiteral("昨天"));
            // With the extra hour, 24 hours and 40 minutes pass between these two, yet both lie on
            // the same date, so it still reads as today.
            QCOMPARE(formatListTime(at(2026, 10, 25, 0, 10), at(2026, 10, 25, 23, 50)), QStringLiteral("00:10"));
            // About 6 days and 13.5 hours pass here, extra hour included. The dates are 7 apart,
            // which again gives the date and not the weekday.
            QCOMPARE(formatListTime(at(2026, 10, 19, 12, 0), at(2026, 10, 26, 0, 30)), QStringLiteral("10/19"));
        });
    }

    void dmRows()
    {
        ListFixture f;
        ReadyBuilder b;
        // C has an empty name on purpose, to check the initial drawn in place of a letter.
        b.user("u1", "ann").dm("A", "alpha").dm("B", "beta").dm("C", "").dm("M", "muted").dm("H", "hot").dm("F", "fav");
        f.c().get(readyProvider).set(b.ready);
        auto &favourites = f.c().get(favoriteChannelsProvider);
        // Loading is awaited first, so that the toggles below change the loaded set of favourites.
        await(favourites.whenLoaded());
        await(favourites.toggle("B"));
        await(favourites.toggle("F"));
        auto &settings = f.c().get(notificationSettingsProvider);
        await(settings.whenLoaded());
        // The settings are copied, changed and set as a whole, so the cell receives one complete
        // new value and can tell its readers.
        auto s = settings.stateCell().peek();
        s.channelLevel.insert("M", NotificationLevel::none);
        settings.stateCell().set(s);
        // Three kinds of unread: on a muted channel, above the highest number a badge spells out,
        // and on a favourite. The other channels have no entry, which counts as nothing unread.
        f.c().get(unreadProvider).stateCell().set({{"M", 5}, {"H", 150}, {"F", 2}});
        // A has text and a time, C has an entry with empty text and no time, and F mentions one
        // known and one unknown user. B, M and H have no entry, and must read the same as C's
        // empty one.
        f.c().get(lastMessageProvider).stateCell().set(
            {{"A", LastMessagePreview{"x", "最近一条", f.env.clock().now()}}, {"C", LastMessagePreview{"x", "", std::nullopt}},
             {"F", LastMessagePreview{"x", "<@u1> <@u9> 早", std::nullopt}}});
        f.c().get(selectedChannelIdProvider).set(QStringLiteral("A"));
        QStringList opened;
        auto *list = new DesktopDmList(f.c(), [&](const StoatChannel &ch) { opened << ch.id(); });
        QList<StoatChannel> channels;
        // The result of find is dereferenced at once, so each id in this list has to be in the
        // snapshot built above.
        for (const char *id : {"A", "B", "C", "M", "H", "F"})
            channels << *f.c().get(channelsProvider).get().find(id);
        list->setChannels(channels);
        f.show(list);

        // Favourites move to the top. The others keep the order handed to setChannels, A, C, M, H,
        // whatever their unread count or last message time.
        QCOMPARE(names(list->rows()), (QStringList{"beta", "fav", "alpha", "", "muted", "hot"}));
        using M = DesktopDmRow::Marker;
        // Expected values by row position after sorting: row 1 is F and row 5 is H, not the second
        // and last channel handed in.
        struct Case {
            int row;
            bool bold;
            M marker;
            QString badge;
            QString preview;
        };
        const QList<Case> cases = {
            {0, false, M::Favourite, {}, "暂无消息"},
            {1, true, M::Badge, "2", "@ann @u9 早"}, // a favourite with unread shows the count; mentions by name
            {2, false, M::None, {}, "最近一条"},
            {3, false, M::None, {}, "暂无消息"},  // empty content
            {4, true, M::Muted, {}, "暂无消息"},  // muted: bold, no count
            {5, true, M::Badge, "99+", "暂无消息"},
        };
        for (const Case &c : cases) {
            const DesktopDmRow &r = list->rows().at(c.row);
            QCOMPARE(r.bold(), c.bold);
            QCOMPARE(r.marker(), c.marker);
            QCOMPARE(r.badgeText(), c.badge);
            QCOMPARE(r.preview, c.preview);
        }
        QCOMPARE(list->rows().at(3).initial, QStringLiteral("?"));
        // Row 2 is channel A, selected before the list was built, so the list must take the
        // current selection at the start and not only later changes.
        QVERIFY(list->rows().at(2).selected);
        QVERIFY(list->rows().at(2).time.has_value());
        QVERIFY(!list->rows().at(3).time.has_value());

        // The click goes to the middle of the last row and must open H exactly once. This also
        // ties the painted geometry to the order of rows().
        QTest::mouseClick(list->list(), Qt::LeftButton, {}, list->list()->rowRect(5).center());
        QCOMPARE(opened, QStringList{"H"});
    }

    void contactRows_data()
    {
        QTest::addColumn<QStringList>("friends");   // ids with "Friend"
        QTest::addColumn<QStringList>("matched");   // matched contact ids
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("nobody") << QStringList{} << QStringList{} << "好友 0" << QStringList{};
        // Sorting ignores case, so "alice" comes before "Bob". There is no user record for u-zz,
        // so that friend is listed under the bare id and still counted.
        QTest::newRow("friends by lower-cased name, unknown by id")
            << QStringList{"u-bob", "u-alice", "u-zz"} << QStringList{} << "好友 3"
            << QStringList{"面对面好友 — 3", "alice", "Bob", "u-zz"};
        // alice is both friend and contact and appears under the contacts only, so the friend
        // count drops from 2 to 1. Both headings count what is listed beneath them.
        QTest::newRow("a friend who is a contact is listed once")
            << QStringList{"u-bob", "u-alice"} << QStringList{"u-alice", "u-cat"} << "好友 1"
            << QStringList{"面对面好友 — 1", "Bob", "通讯录好友 — 2", "alice", "u13800001111"};
    }
    void contactRows()
    {
        QFETCH(QStringList, friends);
        QFETCH(QStringList, matched);
        QFETCH(QString, header);
        QFETCH(QStringList, rows);
        ListFixture f;
        ReadyBuilder b;
        // bob and alice get a presence so that their dots can be checked. The digits in u-cat's
        // username are what a click on that contact dials.
        b.user("u-bob", "Bob", true, QJsonObject{{"status", QJsonObject{{"presence", "Online"}}}})
            .user("u-alice", "alice", true, QJsonObject{{"status", QJsonObject{{"presence", "Idle"}}}})
            .user("u-cat", "u13800001111");
        f.c().get(readyProvider).set(b.ready);
        FriendsMap relations;
        for (const QString &id : friends)
            relations.insert(id, QStringLiteral("Friend"));
        // A request that has not been accepted sits in the same map. It must change neither the
        // count nor the rows.
        relations.insert(QStringLiteral("u-req"), QStringLiteral("Incoming"));
        f.c().get(friendsProvider).stateCell().set(relations);
        QList<StoatUser> contacts;
        for (const QString &id : matched)
            contacts << *f.c().get(allUsersProvider).get().find(id);
        f.c().get(contactsFriendsProvider).setMatched(contacts);
        QStringList opened;
        auto *list = new DesktopContactsList(f.c(), [&](const QString &id) { opened << id; });
        f.show(list);
        QCOMPARE(list->header()->text(), header);
        QCOMPARE(texts(list->rows()), rows);
        // The empty notice and the rows exclude each other: the notice shows exactly when there is
        // no row, not even a heading.
        QCOMPARE(list->showsEmpty(), rows.isEmpty());
        if (rows.isEmpty()) {
            QCOMPARE(list->findChild<QLabel *>("contactsEmpty")->text(), DesktopContactsList::kEmpty);
            return;
        }
        // Friends get the presence dot (both are online); contacts get none.
        for (const DesktopContactRow &r : list->rows())
            QCOMPARE(r.presenceDot, r.kind == DesktopContactRow::Kind::Friend && r.userId != QStringLiteral("u-zz"));
        // A friend opens the conversation; a contact with a number dials; one without does nothing.
        for (int i = 0; i < list->rows().size(); ++i)
            QTest::mouseClick(list->list(), Qt::LeftButton, {}, list->list()->rowRect(i).center());
        // Built from the Friend rows alone. Headings and contacts were clicked as well, so an id
        // from one of those in opened makes the comparison fail.
        QStringList expectedOpened;
        for (const DesktopContactRow &r : list->rows())
            if (r.kind == DesktopContactRow::Kind::Friend)
                expectedOpened << r.userId;
        QCOMPARE(opened, expectedOpened);
        // The launch is a coroutine, so the dial and the message about its failure may come after
        // the click has returned. They are let through before the checks.
        drainEvents();
        const bool dialled = matched.contains("u-cat");
        // The number is the part of the username after the leading "u". In the same case alice is
        // clicked as a contact too, but her name holds no number, so one URL is expected and not
        // two.
        QCOMPARE(f.launcher->launched, dialled ? QList<QUrl>{QUrl("tel:13800001111")} : QList<QUrl>{});
        // A dial the system cannot handle says so.
        QStringList told;
        for (const SnackRecord &r : f.window->snackBars().log())
            told << r.text;
        QCOMPARE(told, dialled ? QStringList{QStringLiteral("无法打开链接")} : QStringList());
        if (dialled) {
            f.env.fakeClock->advance(400);
            QVERIFY(f.window->grab().save(artifactsDir(QStringLiteral("links")) + QStringLiteral("/desktop_tel.png")));
        }
    }

    // A user's presence reads the same in the friends list and the member panel
    // (and the phone's friends tab): the dot each draws, for the user's online
    // flag and presence text together, and again after the user comes online.
    void presenceIsTheSameOnEveryScreen()
    {
        // Only inputs stand here. What should be drawn comes from hasPresenceDot and
        // presenceDotColor, and the list of users without a dot is written out further down as a
        // fixed point.
        struct Case {
            const char *id;
            bool online;
            const char *presence; // "" for none
        };
        const QList<Case> cases = {
            {"u-a", false, "Online"}, // offline, last chose "Online": no dot anywhere
            {"u-b", false, ""},
            {"u-c", true, "Online"},
            {"u-d", true, ""},
            {"u-e", true, "Idle"},
            {"u-f", true, "Busy"},
            {"u-g", true, "Invisible"},
        };
        ListFixture f;
        // The snapshot of these users, all friends and members, with u-a online or not.
        auto snapshot = [&](bool aOnline) {
            // A new builder for each call, so the second snapshot differs from the first in
            // nothing but u-a's online flag.
            ReadyBuilder b;
            for (const Case &k : cases) {
                QJsonObject extra;
                // Tests the first character: for "" the whole status object is left out, so the
                // user has no presence at all and not an empty one.
                if (*k.presence)
                    extra.insert("status", QJsonObject{{"presence", k.presence}});
                // For u-a the argument decides and not the table. The others keep their own flag
                // in both snapshots.
                const bool online = QLatin1String(k.id) == QLatin1String("u-a") ? aOnline : k.online;
                b.user(k.id, QStringLiteral("user ") + QLatin1String(k.id), online, extra);
                b.member("s1", k.id);
            }
            b.space("s1", "空间", {}, {}, "u-a");
            return b.ready;
        };
        FriendsMap relations;
        for (const Case &k : cases)
            relations.insert(k.id, QStringLiteral("Friend"));
        f.c().get(readyProvider).set(snapshot(false));
        f.c().get(friendsProvider).stateCell().set(relations);
        // Both lists share one window, so a single picture of it holds both dots of a user at the
        // same moment.
        auto *page = new QWidget;
        auto *row = new QHBoxLayout(page);
        auto *contacts = new DesktopContactsList(f.c(), [](const QString &) {});
        auto *members = new DesktopMemberPanel(f.c(), QStringLiteral("s1"));
        row->addWidget(contacts);
        row->addWidget(members);
        f.show(page);
        f.window->resize(800, 700);

        const ColorScheme &scheme = f.c().get(themeProvider).colors();
        // The colour drawn where each list puts a user's dot, read from what the
        // window shows.
        auto drawn = [&](const QString &id) {
            // Takes what is on the screen. Grabbing the widget would paint it anew and could hide
            // a list that had not repainted itself after a change.
            const QImage shown = f.window->screen()->grabWindow(f.window->winId()).toImage();
            // Both stay empty when the user has no row, which callers treat as not drawn correctly
            // rather than as no dot.
            std::optional<QColor> inFriends, inMembers;
            for (int i = 0; i < contacts->rows().size(); ++i)
                if (contacts->rows().at(i).userId == id) {
                    // The friends list has its dot at the right: 16 pixels in from the edge, at
                    // half the row's height. mapTo is needed because the picture covers the window
                    // and not the list.
                    const QRect r = contacts->list()->rowRect(i);
                    inFriends = shown.pixelColor(contacts->list()->mapTo(f.window.get(),
                                                                          QPoint(r.right() - 16, r.center().y())));
                }
            for (int i = 0; i < members->rows().size(); ++i)
                if (members->rows().at(i).kind == DesktopMemberRow::Kind::Member && members->rows().at(i).user.id() == id) {
                    // The member panel has its dot on the picture: x is 6 + 32 - 4 = 34 from the
                    // row's left and y is 16 - 4 = 12 below its middle, near the lower right
                    // corner of a 32 pixel square.
                    const QRect r = members->list()->rowRect(i);
                    inMembers = shown.pixelColor(members->list()->mapTo(f.window.get(),
                                                                         QPoint(r.left() + 6 + 32 - 4, r.center().y() + 16 - 4)));
                }
            return std::pair{inFriends, inMembers};
        };
        // For users without a dot the check is that none of these colours is found. The background
        // itself need not be known, so hover or theme shades do not matter.
        const QList<QRgb> dots{kPresenceOnline, kPresenceIdle, kPresenceBusy};
        auto isDot = [&](const std::optional<QColor> &c) { return c && dots.contains(c->rgb()); };
        // Whether the user's dot is drawn as hasPresenceDot and presenceDotColor
        // say, in both lists. Users with a dot are waited for: once they show, the
        // rows are painted, and the others are read without waiting.
        auto drawnAsItSays = [&](const QString &id) {
            const StoatUser *user = f.c().get(allUsersProvider).get().find(id);
            const auto [friends, membersDot] = drawn(id);
            // A missing record or row gives false and not an error, so waitUntil simply tries
            // again until the lists have caught up.
            if (!user || !friends || !membersDot)
                return false;
            if (!hasPresenceDot(user))
                return !isDot(friends) && !isDot(membersDot);
            // Both lists must match the one colour exactly. Agreeing with each other is not
            // enough, as they could both be wrong.
            const QRgb colour = presenceDotColor(user, scheme).rgb();
            return friends->rgb() == colour && membersDot->rgb() == colour;
        };
        QStringList withDot, withoutDot;
        for (const Case &k : cases) {
            const StoatUser *user = f.c().get(allUsersProvider).get().find(k.id);
            QVERIFY(user);
            (hasPresenceDot(user) ? withDot : withoutDot) << k.id;
            // The phone's friends tab says offline exactly where no dot is drawn.
            QCOMPARE(friendPresenceLabel(*user) == QStringLiteral("离线"), !hasPresenceDot(user));
        }
        // Pins the rule to named users: the two offline ones, whatever presence they last chose,
        // and the online one who is Invisible. Without it, the test would only compare the
        // functions with what they themselves cause to be drawn.
        QCOMPARE(withoutDot, (QStringList{"u-a", "u-b", "u-g"}));
        for (const QString &id : std::as_const(withDot))
            QVERIFY2(waitUntil([&] { return drawnAsItSays(id); }), qPrintable(id));
        for (const QString &id : std::as_const(withoutDot))
            QVERIFY2(drawnAsItSays(id), qPrintable(id));

        // Coming online reaches every screen from the same record.
        f.c().get(readyProvider).set(snapshot(true));
        // The record is checked before the drawing, so a failure shows whether the store or the
        // lists missed the change.
        QVERIFY(hasPresenceDot(f.c().get(allUsersProvider).get().find(QStringLiteral("u-a"))));
        QVERIFY(waitUntil([&] { return drawnAsItSays(QStringLiteral("u-a")); }));
    }

    void memberRows()
    {
        ListFixture f;
        ReadyBuilder b;
        // Each user covers one case: a nickname, two names that differ only in case, a status text
        // while offline, and u5, who owns the space but is given no member record.
        b.user("u1", "bob", true)
            .user("u2", "Alice", true, QJsonObject{{"status", QJsonObject{{"text", "忙碌中"}, {"presence", "Busy"}}}})
            .user("u3", "alice", true, QJsonObject{{"status", QJsonObject{{"presence", "Invisible"}}}})
            .user("u4", "dora", false, QJsonObject{{"status", QJsonObject{{"text", "离开"}}}})
            .user("u5", "carl", false)
            .space("s1", "一个名字非常非常非常非常非常非常非常非常长的空间", {}, {}, "u5",
                   QJsonObject{{"roles", QJsonObject{{"r1", QJsonObject{{"name", "a"}, {"colour", "red"}, {"rank", 1}}},
                                                     {"r2", QJsonObject{{"name", "b"}, {"colour", "#12ab34"}, {"rank", 2}}}}}})
            .member("s1", "u1", QJsonObject{{"nickname", "Zed"}, {"roles", QJsonArray{"r1", "r2"}}})
            .member("s1", "u2").member("s1", "u3").member("s1", "u4").member("s1", "u-unknown");
        f.c().get(readyProvider).set(b.ready);
        auto *panel = new DesktopMemberPanel(f.c(), QStringLiteral("s1"));
        f.show(panel);
        // Sorted by shown name without regard to case: bob goes last as "Zed". The owner carl is
        // listed although not added as a member, u-unknown has no user record and is dropped, and
        // so 3 + 2 gives the 5 of the count below.
        QCOMPARE(texts(panel->rows()),
                 (QStringList{"在线 — 3", "Alice", "alice", "Zed", "离线 — 2", "carl", "dora"}));
        QCOMPARE(panel->countLabel()->text(), QStringLiteral("5 位成员"));
        QVERIFY(panel->titleLabel()->isElided()); // one line, cut with an ellipsis
        QCOMPARE(panel->titleLabel()->shownLines().size(), 1);
        const auto &rows = panel->rows();
        QVERIFY(rows.at(1).presenceDot);            // Busy
        QCOMPARE(rows.at(1).status, QStringLiteral("忙碌中"));
        QVERIFY(!rows.at(2).presenceDot);           // online but Invisible
        // Zed holds both roles, and the name takes the colour of r2, not that of r1.
        QCOMPARE(rows.at(3).roleColor, std::optional<QColor>(QColor("#12ab34")));
        QVERIFY(!rows.at(1).roleColor);
        // Positions count the headings at 0 and 4, so row 6 is dora, who is offline, and row 1 is
        // Alice.
        QVERIFY(rows.at(6).dimmed && !rows.at(1).dimmed);
        QCOMPARE(rows.at(6).status, QString());     // offline: no status text
        QVERIFY(!rows.at(6).presenceDot);

        // Tapping a member opens the profile sheet.
        QTest::mouseClick(panel->list(), Qt::LeftButton, {}, panel->list()->rowRect(6).center());
        QVERIFY(waitUntil([&] { return !f.window->overlays(OverlayLayer::Sheet).isEmpty(); }));
    }

    void memberPanelWithoutMembers_data()
    {
        QTest::addColumn<bool>("ownerKnown");
        QTest::addColumn<QStringList>("rows");
        // The owner counts as a member even when the member list is empty, and is offline here, so
        // one row stands under the second heading.
        QTest::newRow("owner known") << true << QStringList{"在线 — 0", "离线 — 1", "own"};
        // With nobody to list, both headings stay and the notice is an ordinary row after them.
        QTest::newRow("owner unknown") << false << QStringList{"在线 — 0", "离线 — 0", "暂无成员信息"};
    }
    void memberPanelWithoutMembers()
    {
        QFETCH(bool, ownerKnown);
        QFETCH(QStringList, rows);
        ListFixture f;
        ReadyBuilder b;
        if (ownerKnown)
            b.user("u-own", "own");
        b.space("s1", "一", {}, {}, "u-own");
        f.c().get(readyProvider).set(b.ready);
        auto *panel = new DesktopMemberPanel(f.c(), QStringLiteral("s1"));
        // The panel has not been shown at this point. Reading rows() must be enough to get a
        // current list.
        QCOMPARE(texts(panel->rows()), rows);
        // An unknown space: the title "成员".
        panel->setServerId(QStringLiteral("nope"));
        QCOMPARE(panel->titleLabel()->text(), QStringLiteral("成员"));
        // Deleted by hand because it was never handed to a window or a parent that would do it.
        delete panel;
    }
    // A hidden panel takes what changed meanwhile when shown again, and its
    // rows read while hidden are current too.
    void memberPanelCatchesUpWhenShown()
    {
        ListFixture f;
        ReadyBuilder b;
        b.user("u1", "bob", true).user("u2", "amy", false).space("s1", "一", {}, {}, "u1").member("s1", "u2");
        f.c().get(readyProvider).set(b.ready);
        auto *panel = new DesktopMemberPanel(f.c(), QStringLiteral("s1"));
        f.show(panel);
        QCOMPARE(texts(panel->rows()), (QStringList{"在线 — 1", "bob", "离线 — 1", "amy"}));
        panel->hide();
        // Replaces the whole snapshot while the panel may be hidden. amy is online in both later
        // states, so she moves from the offline group to the online one.
        auto setUsers = [&](const QString &first, bool thirdMember) {
            ReadyBuilder next;
            next.user("u1", first, true).user("u2", "amy", true).user("u3", "dan", false).space("s1", "一", {}, {}, "u1").member("s1", "u2");
            if (thirdMember)
                next.member("s1", "u3");
            f.c().get(readyProvider).set(next.ready);
            drainEvents();
        };
        setUsers("bob", false);
        QCOMPARE(texts(panel->rows()), (QStringList{"在线 — 2", "amy", "bob", "离线 — 0"}));
        // Nothing reads the rows between this change and show(), so it is showing that has to
        // bring the panel up to date. The call before covered the other way, through a read while
        // hidden.
        setUsers("carl", true);
        panel->show();
        QCOMPARE(panel->countLabel()->text(), QStringLiteral("3 位成员")); // the header too, without reading the rows
        QCOMPARE(texts(panel->rows()), (QStringList{"在线 — 2", "amy", "carl", "离线 — 1", "dan"}));
        // Painted rows carry their names (looked up on first paint).
        panel->list()->repaint();
        // Row 2 is carl, the renamed user. The click proves that the rows under the pointer were
        // renewed along with the texts.
        QTest::mouseClick(panel->list(), Qt::LeftButton, {}, panel->list()->rowRect(2).center());
        QVERIFY(waitUntil([&] { return !f.window->overlays(OverlayLayer::Sheet).isEmpty(); }));
    }
};

// The include below brings in the meta-object code. It is needed because the Q_OBJECT class is
// declared in this source file and not in a header.
ZUNO_TEST_MAIN(TestDesktopLists)
#include "tst_desktop_lists.moc"
