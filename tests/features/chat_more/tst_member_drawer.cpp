// The member drawer and moderation: who may act on whom (a table), the role
// dot colours, the drawer's rows, and each moderation call at the fake service
// with the snapshot refreshed after it and the texts the user is told.
#include "../chat/chat_fixture.h"
#include "core/async/task_util.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "features/chat/member_drawer.h"
#include "features/chat/member_moderation.h"
#include "state/ready_patch.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/ready_sync.h"
#include "test_main.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// A space "S" with three roles whose ids are also their names. A smaller rank stands higher: "top"
// is 0, "mid" 1 and "low" 2. The roles carry no rights, as the tests pass the rights separately.
StoatServer spaceWithRoles(const QString &owner)
{
    StoatServer::Data d;
    d.id = QStringLiteral("S");
    d.owner = owner;
    d.defaultPermissions = 0;
    for (auto [id, rank] : {std::pair{"top", 0}, std::pair{"mid", 1}, std::pair{"low", 2}}) {
        StoatRole::Data r;
        r.id = QString::fromLatin1(id);
        r.name = r.id;
        r.rank = rank;
        d.roles.insert(r.id, StoatRole(r));
    }
    return StoatServer(d);
}

// The role ids are not checked against the space, so a row can give a member an id that no role
// has.
std::optional<StoatMember> withRoles(const QString &user, QStringList roles)
{
    StoatMember::Data d;
    d.server = QStringLiteral("S");
    d.user = user;
    d.roles = std::move(roles);
    return StoatMember(d);
}

// A Permission is a bit position, not a mask. The 1 is converted before the shift so that the
// shift happens in PermissionBits rather than in int.
ChannelPermissionSet perms(std::initializer_list<Permission> bits)
{
    PermissionBits b = 0;
    for (Permission p : bits)
        b |= PermissionBits(1) << int(p);
    return ChannelPermissionSet(b, true);
}

// Prepares roles at the fake service but does not sign in, so a test can still change members and
// choose the account. The order is signIn() or signInAs(), openDrawer(), then openManage() for a
// member and click() on an entry of the sheet it returns.
struct DrawerFixture : ChatFixture {
    QString helper; // a role with kick, ban, timeout and nickname rights
    QString vip, tag;
    MemberDrawer *drawer = nullptr;

    DrawerFixture()
    {
        auto &s = state();
        // By rank, vip (0) stands above helper (1) and helper above tag (5). Only helper carries
        // rights, and tag has no colour.
        vip = s.addRole(space, QStringLiteral("元老"), 0, 0, QStringLiteral("#E91E63"));
        helper = s.addRole(space, QStringLiteral("助手"),
                           fake::perm::bit(fake::perm::KickMembers) | fake::perm::bit(fake::perm::AssignRoles), 1,
                           QStringLiteral("#2196F3"));
        tag = s.addRole(space, QStringLiteral("新人"), 0, 5);
        // The returned value is not used; asking the container for the provider is the point.
        c().get(readySyncProvider);
    }
    // Succeeds once the connection is up as well, for which it allows ten seconds. A refused login
    // returns false at once, without that wait.
    bool signInAs(const QString &email, const QString &password)
    {
        return await(auth().login(server.namedHost(), email, password)) &&
               waitUntil([&] { return c().get(connectionStateProvider).peek() == WsStatus::connected; }, 10000);
    }
    void openDrawer()
    {
        c().get(selectedServerIdProvider).set(space);
        drawer = new MemberDrawer(c(), space);
        show(drawer, {800, 700});
        // The tests act on bob and carol, so the drawer counts as open when both have a row.
        QVERIFY(waitUntil([&] { return drawer->list()->rowOfUser(bob) >= 0 && drawer->list()->rowOfUser(carol) >= 0; }));
    }
    // Finds an open sheet by the name of its content, or returns null. Closed sheets are skipped,
    // so a sheet on its way out is not taken for one that can be used.
    QWidget *sheetChild(const QString &name)
    {
        for (QWidget *w : window->overlays(OverlayLayer::Sheet))
            if (auto *sheet = qobject_cast<IosSheet *>(w); sheet && !sheet->isClosed() && sheet->child() &&
                                                             sheet->child()->objectName() == name)
                return sheet->child();
        return nullptr;
    }
    // Long-presses the member's tile until the sheet shows (the refreshed
    // snapshot may still be on its way); null when it never does.
    QWidget *openManage(const QString &user, int timeoutMs = 5000)
    {
        MemberListView *list = drawer->list();
        // The condition acts as well as checks: it looks for the sheet first, so an open one is
        // not pressed for again, and then presses the tile. The row is looked up at each try
        // because a refreshed snapshot can move it.
        waitUntil(
            [&] {
                if (sheetChild(QStringLiteral("memberManageSheet")))
                    return true;
                const int row = list->rowOfUser(user);
                if (row >= 0)
                    list->longPressRow(row);
                return sheetChild(QStringLiteral("memberManageSheet")) != nullptr;
            },
            timeoutMs);
        // Whether the wait succeeded is not used; asking once more gives the sheet or null.
        return sheetChild(QStringLiteral("memberManageSheet"));
    }
    // Lists the entries in a fixed order that tests can compare. findChild also finds hidden
    // widgets, so an entry that is not allowed must be absent, not just hidden.
    QStringList entries(QWidget *sheet)
    {
        QStringList out;
        for (const char *name : {"manageNickname", "manageRoles", "manageTimeout", "manageKick", "manageBan"})
            if (sheet->findChild<QWidget *>(QString::fromLatin1(name)))
                out << QString::fromLatin1(name);
        return out;
    }
    // Goes through the entry to its label, because the label names repeat from entry to entry. A
    // missing entry or label gives an empty text, so the comparison fails instead of crashing.
    QString entryText(QWidget *sheet, const QString &entry, const char *label)
    {
        auto *w = sheet->findChild<QWidget *>(entry);
        auto *l = w ? w->findChild<QLabel *>(QString::fromLatin1(label)) : nullptr;
        return l ? l->text() : QString();
    }
    QString entryIcon(QWidget *sheet, const QString &entry)
    {
        auto *w = sheet->findChild<QWidget *>(entry);
        auto *l = w ? w->findChild<QLabel *>(QStringLiteral("entryIcon")) : nullptr;
        return l ? l->property("iconName").toString() : QString();
    }
    // A failed QVERIFY leaves this helper but not the test that called it; the test is marked as
    // failed and its next lines still run.
    void click(QWidget *sheet, const QString &entry)
    {
        QVERIFY(sheet);
        auto *w = sheet->findChild<QWidget *>(entry);
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Here the overlay itself carries the name, whereas for sheets it is the widget inside.
    QWidget *dialogWidget(const QString &name)
    {
        for (QWidget *w : window->overlays(OverlayLayer::Dialog))
            if (w->objectName() == name)
                return w;
        return nullptr;
    }
    QList<fake::FakeRequest> memberEdits(const QString &user)
    {
        return server.requestsTo("PATCH", QStringLiteral("/api/servers/") + space + QStringLiteral("/members/") + user);
    }
    // Without any request this gives an empty object, so a check on a field fails instead of
    // reading past an empty list.
    QJsonObject lastBody(const QList<fake::FakeRequest> &list) { return list.isEmpty() ? QJsonObject() : list.last().json().toObject(); }
    // Looks for the text among all the messages shown, not just the newest, so a text that is
    // still listed from an earlier step would satisfy it too.
    bool told(const QString &text)
    {
        return waitUntil([&] { return snacks().contains(text); });
    }
};

} // namespace

// The tests come in three kinds: the plain functions for rights, colours and times; drawers fed
// with a hand-made snapshot in a TestEnv; and whole moderation flows against the fake service
// through DrawerFixture.
class TestMemberDrawer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    void whoMayModerateWhom_data()
    {
        QTest::addColumn<QString>("self");
        QTest::addColumn<QStringList>("selfRoles");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("memberRoles");
        QTest::addColumn<int>("permSet"); // 0 none, 1 kick, 2 assign roles only, 3 everything
        QTest::addColumn<bool>("spaceHasRoles");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("entries");

        const QStringList all{"nickname", "roles", "timeout", "kick", "ban"};
        // Owning the space is enough: the permission set is empty and the member holds the highest
        // role, yet all five entries are there.
        QTest::newRow("owner over a member with the top role")
            << "O" << QStringList{} << "m" << QStringList{"top"} << 0 << true << true << all;
        // The best rank counts on both sides, here 1 against 1. A tie is not higher, so even full
        // rights do not open the sheet.
        QTest::newRow("equal top rank") << "u" << QStringList{"mid"} << "m" << QStringList{"mid", "low"} << 3 << true
                                        << false << QStringList{};
        // Any role stands above none: "low" is enough, and the single right gives a single entry.
        QTest::newRow("a role against none")
            << "u" << QStringList{"low"} << "m" << QStringList{} << 1 << true << true << QStringList{"kick"};
        // "gone" is no role of the space and is passed over; "mid" with 1 then beats "low" with 2.
        QTest::newRow("higher role, unknown role ids ignored")
            << "u" << QStringList{"gone", "mid"} << "m" << QStringList{"low"} << 3 << true << true << all;
        QTest::newRow("no role outranks nobody")
            << "u" << QStringList{} << "m" << QStringList{} << 3 << true << false << QStringList{};
        // Clearing the space's roles leaves nothing to assign, and "mid" no longer names a role
        // that could give a rank.
        QTest::newRow("only assigning roles in a space without roles")
            << "u" << QStringList{"mid"} << "m" << QStringList{} << 2 << false << false << QStringList{};
        // The highest rank alone opens nothing; a right is needed besides.
        QTest::newRow("a role but no moderation right")
            << "u" << QStringList{"top"} << "m" << QStringList{} << 0 << true << false << QStringList{};
        // All rights and the top role do not help with oneself.
        QTest::newRow("own tile") << "u" << QStringList{"top"} << "u" << QStringList{"top"} << 3 << true << false
                                  << QStringList{};
        QTest::newRow("the owner's tile, even for the owner")
            << "O" << QStringList{} << "O" << QStringList{} << 3 << true << false << QStringList{};
        // The owner holds no role here, but ownership ranks above the top role.
        QTest::newRow("the owner's tile for a high role")
            << "u" << QStringList{"top"} << "O" << QStringList{} << 3 << true << false << QStringList{};
    }
    void whoMayModerateWhom()
    {
        QFETCH(QString, self);
        QFETCH(QStringList, selfRoles);
        QFETCH(QString, member);
        QFETCH(QStringList, memberRoles);
        QFETCH(int, permSet);
        QFETCH(bool, spaceHasRoles);
        QFETCH(bool, opens);
        QFETCH(QStringList, entries);
        StoatServer server = spaceWithRoles(QStringLiteral("O"));
        if (!spaceHasRoles) {
            // The roles are emptied in a copy of the data, from which a new space is made.
            StoatServer::Data d = server.data();
            d.roles = {};
            server = StoatServer(d);
        }
        const ChannelPermissionSet p =
            permSet == 1   ? perms({Permission::KickMembers})
            : permSet == 2 ? perms({Permission::AssignRoles})
            : permSet == 3 ? perms({Permission::ManageNicknames, Permission::AssignRoles, Permission::TimeoutMembers,
                                    Permission::KickMembers, Permission::BanMembers})
                           : ChannelPermissionSet(0, true);
        const auto mine = withRoles(self, selfRoles);
        const auto theirs = withRoles(member, memberRoles);
        QCOMPARE(canOpenMemberManage(server, self, p, mine, member, theirs), opens);
        // Where the sheet must not open there are no rights to compare; the entries column of such
        // a row is empty and not read.
        if (!opens)
            return;
        // Rank and rights are worked out apart: memberOutranks() compares the two members, and its
        // answer goes in next to the permission set.
        const MemberManageRights r = memberManageRights(server, self, p, memberOutranks(server, self, mine, theirs));
        // Collected in the same order as the table's lists, since the comparison is by position.
        QStringList got;
        if (r.nickname)
            got << "nickname";
        if (r.roles)
            got << "roles";
        if (r.timeout)
            got << "timeout";
        if (r.kick)
            got << "kick";
        if (r.ban)
            got << "ban";
        QCOMPARE(got, entries);
    }

    void roleDotColours_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("expected"); // "muted" or #rrggbb
        QTest::newRow("six hex digits") << "#E91E63" << "#e91e63";
        // Six digits are taken after the #, so the trailing "aa" is neither an alpha value nor an
        // error.
        QTest::newRow("longer text uses the first six") << "#00ff00aa" << "#00ff00";
        // Short forms are not expanded: fewer than six digits count as no colour.
        QTest::newRow("three characters") << "#abc" << "muted";
        QTest::newRow("a colour name") << "red" << "muted";
        // The text is seven characters long, as long as a # with six digits, so it is the missing
        // # that makes it muted.
        QTest::newRow("six characters without #") << "ff0000x" << "muted";
        // A text of the right shape with bad digits gives black, not the muted colour.
        QTest::newRow("not hexadecimal") << "#zzzzzz" << "#000000";
        // This and the next two rows hold six characters that a lenient number parser such as
        // QString::toInt in base 16 would accept. They must come out black like other bad digits.
        QTest::newRow("a sign") << "#+12345" << "#000000";
        QTest::newRow("a blank") << "# 12345" << "#000000";
        QTest::newRow("0x prefix") << "#0x1234" << "#000000";
        QTest::newRow("none") << QString() << "muted";
    }
    void roleDotColours()
    {
        QFETCH(QString, colour);
        QFETCH(QString, expected);
        const ColorScheme scheme = ColorScheme::light();
        // A null text in the table stands for a role without a colour. An empty but non-null text
        // would be passed on as a colour.
        const QColor got = roleDotColor(colour.isNull() ? std::nullopt : std::optional<QString>(colour), scheme);
        if (expected == QStringLiteral("muted"))
            QCOMPARE(got, withAlpha(scheme.onSurfaceVariant, 0.4));
        else
            QCOMPARE(got, QColor(expected));
        // Opaque exactly when a colour was taken from the role; the muted dot has an alpha of 0.4.
        // Black for bad digits counts as opaque.
        QCOMPARE(got.alpha() == 255, expected != QStringLiteral("muted"));
    }

    void timeoutText()
    {
        QCOMPARE(formatTimeout(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QStringLiteral("03-07 09:05"));
        // A UTC time is shown in the local zone, which initTestCase() fixed: eight hours on, 23:59
        // on 31 December becomes 07:59 on 1 January.
        QCOMPARE(formatTimeout(QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC)), QStringLiteral("01-01 07:59"));
    }

    void drawerWithoutSpace()
    {
        TestEnv env;
        const MemberRows rows = memberDrawerRows(env.container(), std::nullopt);
        QStringList texts;
        // The caption and its trailing text are joined, so the first row "成员" with "0 位成员" reads
        // as one string. Without a space, both sections remain with a count of zero and a notice
        // follows.
        for (const MemberRow &r : rows.rows)
            texts << r.text + r.trailing;
        QCOMPARE(texts, (QStringList{"成员0 位成员", "在线 — 0", "离线 — 0", "暂无成员信息"}));
    }

    void drawerListsKnownUsersOnlineFirst()
    {
        TestEnv env;
        ReadyData ready;
        auto user = [](const char *id, const char *name, bool online) {
            return QJsonObject{{"_id", id}, {"username", name}, {"online", online}};
        };
        ready.users = {user("a", "alice", true), user("b", "Bob", false), user("c", "carl", true),
                       user("d", "dave", false)};
        ready.servers = {QJsonObject{{"_id", "S"}, {"name", "花园"}, {"owner", "a"}, {"channels", QJsonArray{}}}};
        // "ghost" is a member for whom the snapshot has no user.
        for (const char *id : {"a", "b", "c", "d", "ghost"})
            ready.members.append(QJsonObject{{"_id", QJsonObject{{"server", "S"}, {"user", id}}}});
        env.container().get(readyProvider).set(ready);
        QStringList texts;
        const MemberRows rows = memberDrawerRows(env.container(), QStringLiteral("S"));
        for (const MemberRow &r : rows.rows)
            texts << (r.kind == MemberRow::Kind::Tile ? rows.userOf(r).username() + (r.offline ? "~" : "")
                                                      : r.text + r.trailing);
        // The member without a user record is neither listed nor counted.
        QCOMPARE(texts, (QStringList{"花园4 位成员", "在线 — 2", "alice", "carl", "离线 — 2", "Bob~", "dave~"}));
    }

    // One colour from top to bottom: under the rows as below them.
    void drawerIsOneColour()
    {
        TestEnv env;
        ProviderContainer &c = env.container();
        ReadyData ready;
        ready.users = {QJsonObject{{"_id", "a"}, {"username", "alice"}, {"online", true}},
                       QJsonObject{{"_id", "b"}, {"username", "bob"}, {"online", false}}};
        ready.servers = {QJsonObject{{"_id", "S"}, {"name", "花园"}, {"owner", "a"}}};
        for (const char *id : {"a", "b"})
            ready.members.append(QJsonObject{{"_id", QJsonObject{{"server", "S"}, {"user", id}}}});
        c.get(readyProvider).set(ready);
        for (bool dark : {true, false}) {
            // The mode is set before the drawer is built, and each mode gets a drawer of its own.
            Theme &theme = c.get(themeProvider);
            theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            MemberDrawer drawer(c, QStringLiteral("S"));
            drawer.resize(MemberDrawer::kWidth, 600);
            drawer.show();
            QVERIFY(QTest::qWaitForWindowExposed(&drawer));
            const MemberListView *list = drawer.list();
            // The list must end well above the drawer's 600 px, or there would be no bare area
            // below it to sample.
            QVERIFY(list->height() < 400);
            const QImage shot = drawer.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QColor want = theme.colors().surfaceContainer;
            // Beside a caption (nothing drawn there), just under the list, and at the bottom.
            for (int y : {list->rowRect(1).center().y(), list->height() + 4, drawer.height() - 4}) {
                const QColor got = shot.pixelColor(QPoint(drawer.width() - 6, y) * dpr);
                QVERIFY2(got == want, qPrintable(QStringLiteral("%1 at y %2 is %3, not %4")
                                                     .arg(dark ? "dark" : "light")
                                                     .arg(y)
                                                     .arg(got.name(), want.name())));
            }
        }
    }

    // Users' changes reach the drawer tile by tile; after each, the rows must be
    // what building them again gives, whichever way they got there.
    void drawerFollowsUserChanges()
    {
        TestEnv env;
        ProviderContainer &c = env.container();
        ReadyData ready;
        auto user = [](const QString &id, const QString &name, bool online) {
            return QJsonObject{{"_id", id}, {"username", name}, {"online", online}};
        };
        // Multiplying by 17 modulo 40 gives each number once, so the names are distinct but in
        // another order than the ids: u01 is name17, u02 name34, u03 name11. Every third user is
        // online, which puts both sections in use.
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'));
            ready.users.append(user(id, QStringLiteral("name%1").arg((i * 17) % 40, 2, 10, QLatin1Char('0')), i % 3 == 0));
            if (i != 39) // u39 is known but no member
                ready.members.append(QJsonObject{{"_id", QJsonObject{{"server", "S"}, {"user", id}}}});
        }
        // A member whose user is unknown so far; it gets no row until the end of the test.
        ready.members.append(QJsonObject{{"_id", QJsonObject{{"server", "S"}, {"user", "late"}}}});
        ready.servers = {QJsonObject{{"_id", "S"}, {"name", "花园"}, {"owner", "u00"}}};
        auto &cell = c.get(readyProvider);
        cell.set(ready);
        MemberDrawer drawer(c, QStringLiteral("S"));
        drawer.resize(MemberDrawer::kWidth, 600);
        const SnapshotLocator locate = snapshotLocator(c);

        // Writes out the fields a tile shows, so two lists are equal just when a user would see
        // the same rows. The avatar and online state are included because a tile updated in place
        // could keep old ones.
        auto describe = [](const MemberRows &rows) {
            QStringList out;
            for (const MemberRow &r : rows.rows) {
                const StoatUser::Data &u = rows.userOf(r).data();
                out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                           .arg(int(r.kind))
                           .arg(r.text, r.trailing, u.id, u.username)
                           .arg(u.online)
                           .arg(u.avatarId.value_or("-"))
                           .arg(r.offline);
            }
            return out;
        };
        auto update = [](const char *id, QJsonObject data) {
            return QJsonObject{{"type", "UserUpdate"}, {"id", id}, {"data", data}};
        };
        // The steps build on each other in one snapshot, so their order matters: u39 has to join
        // before its change can show, and u11 takes a name before it gives it up again.
        QList<std::pair<const char *, QList<QJsonObject>>> steps{
            {"goes online", {update("u01", {{"online", true}})}},
            {"goes offline", {update("u00", {{"online", false}})}},
            {"only the avatar", {update("u02", {{"avatar", QJsonObject{{"_id", "pic"}}}})}},
            {"renamed within its section", {update("u04", {{"username", "aaa"}})}},
            {"renamed to the end", {update("u05", {{"username", "zzz"}, {"online", true}})}},
            {"not a member", {update("u39", {{"online", true}})}},
            // u10 comes first in the member list, so it stays first however u11 got its name.
            {"takes another member's name", {update("u11", {{"username", "name10"}})}},
            {"leaves the tie", {update("u11", {{"username", "name99"}})}},
            {"upper case first", {update("u08", {{"username", "Zed"}})}},
            {"joins", {QJsonObject{{"type", "ServerMemberJoin"}, {"id", "S"}, {"user", "u39"}}}},
            {"goes online after joining", {update("u39", {{"online", false}}), update("u39", {{"online", true}})}},
            {"leaves", {QJsonObject{{"type", "ServerMemberLeave"}, {"id", "S"}, {"user", "u06"}}}},
            {"a former member changes", {update("u06", {{"username", "aaa0"}, {"online", true}})}},
            {"two in one go, crossing", {update("u07", {{"username", "name21x"}}), update("u09", {{"online", true}})}},
        };
        QList<QJsonObject> many;
        // Sets u00 to u38 online or offline by turns, so a large part of the rows change section
        // within a single step.
        for (int i = 0; i < 39; ++i)
            many << update(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(),
                           {{"online", i % 2 == 0}});
        steps.append({"everyone at once", many});
        for (const auto &[what, events] : steps) {
            for (const QJsonObject &event : events)
                if (auto next = patchReady(*cell.peek(), event, QStringLiteral("u00"), locate))
                    cell.set(std::move(*next));
            // Nothing is waited for after the snapshot is set, so the list must be up to date by
            // the time its rows are read.
            QCOMPARE(describe(drawer.list()->rows()), describe(memberDrawerRows(c, QStringLiteral("S"))));
            // QRect::bottom() is the last line inside the rectangle, hence the + 1: a single row
            // of 40 px ends at 39 in a list 40 high. A list not resized after a change fails here.
            QVERIFY2(drawer.list()->rowRect(int(drawer.list()->rows().rows.size()) - 1).bottom() + 1 ==
                         drawer.list()->height(),
                     what);
            // Every row where a drawer opened now places it, and found there.
            MemberDrawer fresh(c, QStringLiteral("S"));
            fresh.resize(MemberDrawer::kWidth, 600);
            for (int i = 0; i < int(fresh.list()->rows().rows.size()); ++i) {
                QVERIFY2(drawer.list()->rowRect(i).top() == fresh.list()->rowRect(i).top(), what);
                // Finding a row by its position must agree with placing it, or presses would go to
                // the wrong member after an update.
                QVERIFY2(drawer.list()->rowAt(fresh.list()->rowRect(i).topLeft()) == i, what);
            }
        }
        // A member whose user becomes known is listed.
        const int before = int(drawer.list()->rows().rows.size());
        // The user arrives through the cache, not the snapshot, so the drawer must follow that
        // source as well.
        c.get(userCacheProvider).set(UserMap{{"late", StoatUser::fromJson(user("late", "迟到", true))}});
        QCOMPARE(drawer.list()->rows().rows.size(), before + 1);
        QCOMPARE(describe(drawer.list()->rows()), describe(memberDrawerRows(c, QStringLiteral("S"))));

        // Equal maps change nobody; maps of other ids cannot be compared entry by entry.
        const UserMap &users = c.get(allUsersProvider).peek();
        // An empty list means that nothing changed, while no value means that the maps cannot be
        // compared; a caller must tell the two apart.
        QVERIFY(changedUserPositions(users, users, 8).has_value());
        QVERIFY(changedUserPositions(users, users, 8)->isEmpty());
        QVERIFY(!changedUserPositions(users, UserMap(), 8));
    }

    // Runs on one drawer from start to end, each part depending on the one before: the nickname
    // set in the second is the name used in the timeout messages.
    void ownerNicknameTimeoutAndClearing()
    {
        DrawerFixture f;
        QVERIFY(f.signIn());
        f.openDrawer();
        QWidget *sheet = f.openManage(f.bob);
        QVERIFY(sheet);
        QCOMPARE(f.entries(sheet),
                 (QStringList{"manageNickname", "manageRoles", "manageTimeout", "manageKick", "manageBan"}));
        // The sheet takes its host's usual share of the window, whatever its rows need.
        QCOMPARE(IosSheet::of(sheet)->restingGeometry().height(),
                 qRound(IosSheet::of(sheet)->height() * IosSheet::kDefaultHeightShare));
        // A badge, a person with a gear, a timer, a person with a minus, a crossed shield.
        const QList<std::pair<const char *, Icon>> icons{{"manageNickname", Icon::Badge},
                                                         {"manageRoles", Icon::PersonGear},
                                                         {"manageTimeout", Icon::Timer},
                                                         {"manageKick", Icon::PersonMinus},
                                                         {"manageBan", Icon::ShieldCross}};
        for (const auto &[entry, icon] : icons)
            QCOMPARE(f.entryIcon(sheet, entry), QString::fromLatin1(iconGlyph(icon).name));
        // The table above compares icons with icons; these literal names pin down which glyphs
        // they are.
        QCOMPARE(QStringList({iconGlyph(Icon::PersonGear).name, iconGlyph(Icon::Timer).name,
                              iconGlyph(Icon::PersonMinus).name, iconGlyph(Icon::ShieldCross).name}),
                 (QStringList{"manage_accounts", "timer", "person_remove", "remove_moderator"}));
        QCOMPARE(f.entryText(sheet, "manageNickname", "entryTitle"), QStringLiteral("设置服务器昵称"));
        QCOMPARE(f.entryText(sheet, "manageTimeout", "entrySubtitle"), QStringLiteral("临时限制该成员发送消息"));

        // Saving an empty field restores the user name.
        f.click(sheet, "manageNickname");
        QVERIFY(waitUntil([&] { return f.dialogWidget("nicknameDialog"); }));
        // bob has no nickname yet, so the field is empty without any typing.
        auto *save = f.dialogWidget("nicknameDialog")->findChild<QPushButton *>("nicknameSave");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(f.told("已恢复用户名"));
        // The bytes can be compared because QJsonObject keeps its keys sorted. The empty nickname
        // is sent as a value, and nothing is named for removal.
        QCOMPARE(QJsonDocument(f.lastBody(f.memberEdits(f.bob))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"nickname":"","remove":[]})"));

        // A nickname shows in the drawer after the refreshed snapshot.
        sheet = f.openManage(f.bob);
        f.click(sheet, "manageNickname");
        QVERIFY(waitUntil([&] { return f.dialogWidget("nicknameDialog"); }));
        auto *field = f.dialogWidget("nicknameDialog")->findChild<QLineEdit *>("nicknameField");
        field->setText(QStringLiteral("  小波 "));
        QTest::mouseClick(f.dialogWidget("nicknameDialog")->findChild<QPushButton *>("nicknameSave"), Qt::LeftButton);
        QVERIFY(f.told("昵称已更新"));
        // The message can come before the refreshed snapshot, so the new name is waited for.
        // Finding it without blanks shows that they were trimmed.
        QVERIFY(waitUntil([&] {
            const int row = f.drawer->list()->rowOfUser(f.bob);
            return row >= 0 && f.drawer->list()->displayName(f.drawer->list()->rows().rows.at(row)) == QStringLiteral("小波");
        }));

        // 7 days chosen an hour after the picker opened end 7 days after the opening.
        sheet = f.openManage(f.bob);
        QCOMPARE(f.entryText(sheet, "manageNickname", "entryTitle"), QStringLiteral("修改服务器昵称"));
        QCOMPARE(f.entryText(sheet, "manageNickname", "entrySubtitle"), QStringLiteral("小波"));
        f.click(sheet, "manageTimeout");
        QVERIFY(waitUntil([&] { return f.sheetChild("timeoutPicker"); }));
        // Read while the test clock stands still after the picker came up, so it equals the time
        // of opening.
        const QDateTime opened = f.clock().now().toUTC();
        f.advance(3600 * 1000);
        QTest::mouseClick(f.sheetChild("timeoutPicker")->findChild<QWidget *>("timeoutOption3"), Qt::LeftButton);
        QVERIFY(f.told("已禁言 小波"));
        const QDateTime until =
            QDateTime::fromString(f.lastBody(f.memberEdits(f.bob)).value("timeout").toString(), Qt::ISODateWithMs);
        // The hour that passed before the choice is not added. Both times are compared as moments,
        // whatever zone they are kept in.
        QCOMPARE(until, opened.addDays(7));
        QVERIFY(waitUntil([&] {
            const int row = f.drawer->list()->rowOfUser(f.bob);
            return row >= 0 && f.drawer->list()->timedOut(f.drawer->list()->rows().rows.at(row));
        }));

        // A timed-out member's entry clears the timeout at once.
        sheet = f.openManage(f.bob);
        QCOMPARE(f.entryText(sheet, "manageTimeout", "entryTitle"), QStringLiteral("解除禁言"));
        QCOMPARE(f.entryText(sheet, "manageTimeout", "entrySubtitle"),
                 QStringLiteral("禁言至 ") + formatTimeout(opened.addDays(7)));
        // No picker or confirmation lies between this click and the request.
        f.click(sheet, "manageTimeout");
        QVERIFY(f.told("已解除 小波 的禁言"));
        // Clearing sends no timeout value; the field is named for removal instead.
        QCOMPARE(QJsonDocument(f.lastBody(f.memberEdits(f.bob))).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"remove":["Timeout"]})"));
    }

    void kickAndBanAfterConfirmation()
    {
        DrawerFixture f;
        QVERIFY(f.signIn());
        f.openDrawer();
        // Cancelling asks nothing of the server.
        f.click(f.openManage(f.bob), "manageKick");
        QVERIFY(waitUntil([&] { return f.dialogWidget("confirmDialog"); }));
        QCOMPARE(f.dialogWidget("confirmDialog")->findChild<QLabel *>("confirmDialogMessage")->text(),
                 QStringLiteral("确定将 bob 踢出空间吗？对方可通过邀请重新加入。"));
        QTest::mouseClick(f.dialogWidget("confirmDialog")->findChild<QPushButton *>("confirmDialogCancel"),
                          Qt::LeftButton);
        // Gives a wrongly sent request time to arrive before the count is taken.
        QTest::qWait(50);
        QCOMPARE(f.server.count("DELETE", "/api/servers/" + f.space + "/members/" + f.bob), 0);

        f.click(f.openManage(f.bob), "manageKick");
        QVERIFY(waitUntil([&] { return f.dialogWidget("confirmDialog"); }));
        QTest::mouseClick(f.dialogWidget("confirmDialog")->findChild<QPushButton *>("confirmDialogConfirm"),
                          Qt::LeftButton);
        QVERIFY(f.told("已踢出 bob"));
        // One in total, so the cancelled attempt did not send a request later either.
        QCOMPARE(f.server.count("DELETE", "/api/servers/" + f.space + "/members/" + f.bob), 1);
        QVERIFY(waitUntil([&] { return f.drawer->list()->rowOfUser(f.bob) < 0; }));

        // bob has left the list by now, so the ban needs another member.
        f.click(f.openManage(f.carol), "manageBan");
        QVERIFY(waitUntil([&] { return f.dialogWidget("confirmDialog"); }));
        QTest::mouseClick(f.dialogWidget("confirmDialog")->findChild<QPushButton *>("confirmDialogConfirm"),
                          Qt::LeftButton);
        QVERIFY(f.told("已封禁 carol"));
        const auto bans = f.server.requestsTo("PUT", "/api/servers/" + f.space + "/bans/" + f.carol);
        QCOMPARE(bans.size(), 1);
        QCOMPARE(bans.first().body, QByteArray("{}"));
        QVERIFY(waitUntil([&] { return f.drawer->list()->rowOfUser(f.carol) < 0; }));
    }

    void failuresAreTold()
    {
        DrawerFixture f;
        QVERIFY(f.signIn());
        f.openDrawer();
        // The pattern covers any member, so both the nickname and the role save below run into the
        // error.
        f.server.script("PATCH", "/api/servers/:id/members/:uid", cannedAnswer(500, R"({"type":"InternalError"})"));
        QWidget *sheet = f.openManage(f.bob);
        f.click(sheet, "manageNickname");
        QVERIFY(waitUntil([&] { return f.dialogWidget("nicknameDialog"); }));
        QTest::mouseClick(f.dialogWidget("nicknameDialog")->findChild<QPushButton *>("nicknameSave"), Qt::LeftButton);
        QVERIFY(f.told("操作失败，请重试"));

        // A failed role save keeps the sheet open with its selection.
        f.click(f.openManage(f.bob), "manageRoles");
        QVERIFY(waitUntil([&] { return f.sheetChild("roleAssignSheet"); }));
        QWidget *roles = f.sheetChild("roleAssignSheet");
        roles->findChild<QCheckBox *>("roleCheck_" + f.tag)->click();
        roles->findChild<QPushButton *>("roleSheetSave")->click();
        QVERIFY(f.told("保存失败，请重试"));
        // Comparing pointers proves that it is the same sheet, not a new one opened after the
        // failure.
        QCOMPARE(f.sheetChild("roleAssignSheet"), roles);
        QVERIFY(roles->findChild<QCheckBox *>("roleCheck_" + f.tag)->isChecked());
        // The button must be usable again, so that the user can retry with the selection as it
        // stands.
        QVERIFY(roles->findChild<QPushButton *>("roleSheetSave")->isEnabled());
    }

    // carol holds helper with rank 1, bob holds vip with rank 0. Since saving sends the complete
    // role list, a role that carol cannot see would be lost if the sheet did not carry it along.
    void roleSaveKeepsAHigherHeldRole()
    {
        DrawerFixture f;
        // carol helps (rank 1); bob holds the higher role and the lowest.
        auto &s = f.state();
        // The members are changed before anyone signs in, so the first snapshot already has these
        // roles.
        QJsonObject carolMember = s.member(f.space, f.carol);
        carolMember.insert("roles", QJsonArray{f.helper});
        s.setMember(f.space, f.carol, carolMember);
        QJsonObject bobMember = s.member(f.space, f.bob);
        bobMember.insert("roles", QJsonArray{f.vip});
        s.setMember(f.space, f.bob, bobMember);
        QVERIFY(f.signInAs("carol@zuno.test", "carol-pw"));
        f.openDrawer();
        // No sheet is expected, so the shorter limit saves the usual five seconds of waiting.
        QVERIFY(!f.openManage(f.bob, 500)); // bob's role is above carol's

        // The role sheet lists only roles below carol's, yet keeps bob's higher one.
        StoatServer server;
        for (const StoatServer &sv : f.c().get(serversProvider).peek())
            if (sv.id() == f.space)
                server = sv;
        const StoatUser bobUser = *f.c().get(allUsersProvider).peek().find(f.bob);
        // Called directly, because bob's tile does not open the management sheet for carol.
        detach(showRoleAssignSheet(f.drawer, f.c(), server, bobUser));
        QVERIFY(waitUntil([&] { return f.sheetChild("roleAssignSheet"); }));
        QWidget *roles = f.sheetChild("roleAssignSheet");
        QVERIFY(!roles->findChild<QCheckBox *>("roleCheck_" + f.vip));
        // A role of carol's own rank is not below her, so she cannot hand it out.
        QVERIFY(!roles->findChild<QCheckBox *>("roleCheck_" + f.helper));
        QCOMPARE(roles->findChild<QLabel *>("roleSheetTitle")->text(), QStringLiteral("分配角色 · bob"));
        // The count includes vip although it has no checkbox; ticking tag then makes it two.
        QCOMPARE(roles->findChild<QLabel *>("roleSheetCount")->text(), QStringLiteral("1 个"));
        roles->findChild<QCheckBox *>("roleCheck_" + f.tag)->click();
        QCOMPARE(roles->findChild<QLabel *>("roleSheetCount")->text(), QStringLiteral("2 个"));
        roles->findChild<QPushButton *>("roleSheetSave")->click();
        QVERIFY(f.told("角色已更新"));
        QVERIFY(waitUntil([&] { return !f.sheetChild("roleAssignSheet"); }));
        // The kept role comes first and the new one after it, and the order is part of what is
        // compared.
        QCOMPARE(f.memberEdits(f.bob).last().body,
                 QByteArray(R"({"roles":[")" + f.vip.toLatin1() + R"(",")" + f.tag.toLatin1() + R"("],"remove":[]})"));
        QVERIFY(waitUntil([&] {
            const StoatMember *m = f.c().get(membersProvider).peek().find(memberKey(f.space, f.bob));
            return m && m->roles() == QStringList{f.vip, f.tag};
        }));
    }
};

// Supplies the test program's main(); the generated .moc must come after the class it describes.
ZUNO_TEST_MAIN(TestMemberDrawer)
#include "tst_member_drawer.moc"
