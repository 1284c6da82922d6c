// The views derived from the snapshot: records keyed as the screens read them,
// a space's channels and member ids, the permission cells, and the two lookups
// memberDisplayName and memberRoleColor. No network: the snapshot and the session
// state are set directly.
#include "state/ready_views.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonArray>
#include <QTest>

// QFETCH and addColumn carry the permission sets through QVariant, which needs the type
// registered. The macro specialises a Qt template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(zuno::ChannelPermissionSet)

namespace zuno {
// QCOMPARE finds this overload by argument-dependent lookup, so it must live in the namespace of
// ChannelPermissionSet. Without it a failed comparison would print no values. Qt Test frees the
// result with delete[], which is why it comes from qstrdup.
char *toString(const ChannelPermissionSet &p)
{
    return qstrdup(QByteArray::number(quint64(p.bits())) + (p.known() ? " known" : " unknown"));
}
} // namespace zuno

using namespace zuno;
using namespace zuno::test;

namespace {

constexpr PermissionBits bit(int n)
{
    // The 1 is converted first so that the shift is done on a PermissionBits value and not on a
    // plain int.
    return PermissionBits(1) << n;
}
// JSON numbers are doubles, hence the double(...) casts in the snapshot. Integers up to 2^53 stay
// exact there, so these bits survive the trip: kView | kSend is 1048576 + 4194304 = 5242880.
const PermissionBits kView = bit(20), kSend = bit(22), kManageMessages = bit(23), kKick = bit(6);

// Builds a membership whose _id is an object of server and user; the members view joins the two
// into a key such as "S1:U1".
QJsonObject member(const QString &server, const QString &user, QJsonArray roles = {}, QString nickname = {})
{
    QJsonObject m{{"_id", QJsonObject{{"server", server}, {"user", user}}}, {"roles", roles}};
    // An empty nickname leaves the key out altogether, so the record looks like that of a member
    // who never set one.
    if (!nickname.isEmpty())
        m.insert("nickname", nickname);
    return m;
}

// Space S1 (owned by U9, who has no membership) with channels C1 and C2 and two
// roles; space S2 owned by me; a direct conversation; a few entries of the wrong
// shape that the views leave out.
ReadyData snapshot()
{
    ReadyData d;
    // U2 appears twice with different names to show which record wins, and U3 has a number where
    // the username should be text.
    d.users = {
        QJsonObject{{"_id", "U1"}, {"username", "me"}},
        QJsonObject{{"_id", "U2"}, {"username", "bob-old"}},
        QJsonObject{{"_id", "U3"}, {"username", 5}},
        QJsonObject{{"_id", "U2"}, {"username", "bob"}, {"online", true}},
    };
    // S1 lists CX, which has no channel record, and S3 has text where the channel list belongs. R1
    // ranks 1 and R2 ranks 0, and each grants a bit the defaults lack, so the permission rows can
    // tell which roles were applied.
    d.servers = {
        QJsonObject{{"_id", "S1"},
                    {"name", "One"},
                    {"owner", "U9"},
                    {"channels", QJsonArray{"C1", "CX", "C2"}},
                    {"default_permissions", double(kView | kSend)},
                    {"roles", QJsonObject{{"R1", QJsonObject{{"name", "mod"},
                                                             {"permissions", double(kManageMessages)},
                                                             {"colour", "#FF0000"},
                                                             {"rank", 1}}},
                                          {"R2", QJsonObject{{"name", "admin"},
                                                             {"permissions", double(kKick)},
                                                             {"colour", "#00ff00"},
                                                             {"rank", 0}}}}}},
        QJsonObject{{"_id", "S2"}, {"name", "Two"}, {"owner", "U1"}, {"channels", QJsonArray{"C3"}}},
        QJsonObject{{"_id", "S3"}, {"channels", "not a list"}},
    };
    // C2 takes kSend away from everybody and gives it back to R1. D1 has neither a server nor a
    // name. C9 has a number as its name.
    d.channels = {
        QJsonObject{{"_id", "C1"}, {"server", "S1"}, {"channel_type", "TextChannel"}, {"name", "general"}},
        QJsonObject{{"_id", "C2"},
                    {"server", "S1"},
                    {"channel_type", "TextChannel"},
                    {"name", "quiet"},
                    {"default_permissions", QJsonObject{{"a", 0}, {"d", double(kSend)}}},
                    {"role_permissions", QJsonObject{{"R1", QJsonObject{{"a", double(kSend)}, {"d", 0}}}}}},
        QJsonObject{{"_id", "C3"}, {"server", "S2"}, {"channel_type", "VoiceChannel"}, {"name", "talk"}},
        QJsonObject{{"_id", "D1"}, {"channel_type", "DirectMessage"}, {"recipients", QJsonArray{"U1", "U2"}}},
        QJsonObject{{"_id", "C9"}, {"name", 7}},
    };
    // U2's membership of S1 is repeated on purpose, and U9 has none although it owns S1. The last
    // record has a plain string as its _id, so no server or user can be read from it.
    d.members = {
        member("S1", "U1", {"R1"}, "老大"),
        member("S1", "U2", {"R2", "R1"}),
        member("S1", "U2", {"R2", "R1"}),
        member("S2", "U1"),
        QJsonObject{{"_id", "broken"}},
    };
    return d;
}

// The fixture of the tests that go through providers. Each one makes its own, so a snapshot, cache
// or session set in one test does not reach the next.
struct Views {
    Views()
    {
        c().get(readyProvider).set(snapshot());
        signInAs(QStringLiteral("U1"));
    }
    ProviderContainer &c() { return env.container(); }
    // Replaces the whole session state. With no id the state stays default-constructed, without
    // session or user. With an id both carry that same id, and the user record holds nothing else,
    // so any name a test sees has to come from elsewhere.
    void signInAs(const std::optional<QString> &id)
    {
        AuthState auth;
        if (id) {
            auth.session = Session{QStringLiteral("S-") + *id, *id, QStringLiteral("tok"), QStringLiteral("test")};
            auth.user = StoatUser::fromJson(QJsonObject{{"_id", *id}});
        }
        c().get(authProvider).stateCell().set(auth);
    }
    ChannelPermissionSet channel(const QString &id) { return c().get(channelPermissionsProvider)(id).get(); }
    ChannelPermissionSet server(const QString &id) { return c().get(serverPermissionsProvider)(id).get(); }

    TestEnv env;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. The class has Q_OBJECT inside a .cpp file, so the moc output is
// included at the end.
class TestReadyViews : public QObject {
    Q_OBJECT

private slots:
    void recordsFromTheSnapshot()
    {
        Views v;
        const UserMap &users = v.c().get(usersProvider).get();
        QCOMPARE(users.keys(), (QList<QString>{"U1", "U2"})); // U3 refuses its record
        QCOMPARE(users.find("U2")->username(), QStringLiteral("bob")); // the later one wins
        QStringList servers;
        for (const StoatServer &s : v.c().get(serversProvider).get())
            servers << s.id();
        // S3 is dropped because its channels value is not a list.
        QCOMPARE(servers, (QStringList{"S1", "S2"}));
        // C9 is dropped for its numeric name, while D1 stays: a missing name is accepted, one of
        // the wrong type is not.
        QCOMPARE(v.c().get(channelsProvider).get().keys(), (QList<QString>{"C1", "C2", "C3", "D1"}));
        // The repeated membership of U2 collapses into one key. The record with the string _id is
        // kept, with empty server and user, under the key ":".
        QCOMPARE(v.c().get(membersProvider).get().keys(), (QList<QString>{"S1:U1", "S1:U2", "S2:U1", ":"}));

        // The cache holds users fetched elsewhere; the snapshot's own record wins.
        UserMap cache;
        cache.insert("U7", StoatUser::fromJson(QJsonObject{{"_id", "U7"}, {"username", "stranger"}}));
        cache.insert("U2", StoatUser::fromJson(QJsonObject{{"_id", "U2"}, {"username", "cached"}}));
        v.c().get(userCacheProvider).set(cache);
        const UserMap &all = v.c().get(allUsersProvider).get();
        // The cached users come first in their own order, U7 then U2. The snapshot's U2 replaces
        // the cached record in its place, and U1, known only to the snapshot, goes to the end.
        QCOMPARE(all.keys(), (QList<QString>{"U7", "U2", "U1"}));
        QCOMPARE(all.find("U2")->username(), QStringLiteral("bob"));

        // Without a snapshot every view is empty; the cache stays.
        v.c().get(readyProvider).set(std::nullopt);
        QVERIFY(v.c().get(usersProvider).get().isEmpty());
        QVERIFY(v.c().get(serversProvider).get().isEmpty());
        QVERIFY(v.c().get(membersProvider).get().isEmpty());
        QCOMPARE(v.c().get(allUsersProvider).get().keys(), (QList<QString>{"U7", "U2"}));
    }

    // The signed-in user's own record, with `online` as the users view has it
    // for that id (U2 is online there); the own record's when the view lacks the
    // user; none when signed out.
    void signedInUserIsOnlineAsTheUsersSayIt()
    {
        Views v;
        v.signInAs(QStringLiteral("U2"));
        AuthState auth = v.c().get(authProvider).stateCell().peek();
        // The own record differs from the snapshot's U2 in both name and online flag ("own",
        // offline against "bob", online), so the checks below show which source each field came
        // from.
        auth.user = StoatUser::fromJson(QJsonObject{{"_id", "U2"}, {"username", "own"}, {"online", false},
                                                    {"status", QJsonObject{{"presence", "Busy"}}}});
        v.c().get(authProvider).stateCell().set(auth);
        auto &self = v.c().get(signedInUserProvider);
        QList<bool> seen;
        // The callback holds a reference to seen, so seen is declared first and outlives the
        // subscription. A missing user is recorded as false, just like an offline one.
        Subscription sub = self.watch([&](const std::optional<StoatUser> &u) { seen << (u && u->online()); });
        QVERIFY(self.get()->online());
        QCOMPARE(self.get()->username(), QStringLiteral("own"));
        QCOMPARE(self.get()->presence(), std::optional<QString>(QStringLiteral("Busy")));

        // Offline in the next snapshot; then no snapshot at all: the own record.
        ReadyData next = snapshot();
        next.users = {QJsonObject{{"_id", "U2"}, {"username", "bob"}, {"online", false}}};
        v.c().get(readyProvider).set(next);
        QVERIFY(!self.get()->online());
        v.c().get(readyProvider).set(snapshot());
        QVERIFY(self.get()->online());
        v.c().get(readyProvider).set(std::nullopt);
        // With no users view to consult, the own record comes back unchanged, including its online
        // value of false.
        QCOMPARE(self.get(), auth.user);
        v.signInAs(std::nullopt);
        QVERIFY(!self.get());
        // The value present when watching began, online, is not reported. The entries are the
        // offline snapshot, the online snapshot, the own record without a snapshot, and the
        // sign-out. The last two are both false but still two reports, since the user itself went
        // from present to absent.
        QCOMPARE(seen, (QList<bool>{false, true, false, false}));
    }

    void channelsAndMembersOfASpace()
    {
        Views v;
        QStringList channels;
        for (const StoatChannel &ch : v.c().get(serverChannelsProvider)("S1").get())
            channels << ch.id();
        // S1 lists C1, CX, C2; the missing record is skipped without a gap and the listed order is
        // kept.
        QCOMPARE(channels, (QStringList{"C1", "C2"})); // CX is unknown
        QVERIFY(v.c().get(serverChannelsProvider)("S9").get().isEmpty());

        // The owner counts although the snapshot holds no membership of U9.
        QCOMPARE(v.c().get(serverMemberIdsProvider)("S1").get(), (QStringList{"U1", "U2", "U9"}));
        // U1 both owns S2 and is a member of it, and is still listed once.
        QCOMPARE(v.c().get(serverMemberIdsProvider)("S2").get(), QStringList{"U1"});
        QVERIFY(v.c().get(serverMemberIdsProvider)("S9").get().isEmpty());
    }

    void permissions_data()
    {
        QTest::addColumn<QString>("self"); // empty: nobody signed in
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("space");
        QTest::addColumn<ChannelPermissionSet>("inChannel");
        QTest::addColumn<ChannelPermissionSet>("inSpace");

        // No bits and not known, which differs from a set known to be empty. toString prints it as
        // "0 unknown".
        const ChannelPermissionSet none(0, false);
        // The defaults give kView and kSend, R1 adds kManageMessages and R2 adds kKick. C1 has no
        // overrides, so channel and space agree.
        QTest::newRow("member: defaults and roles") << "U2" << "C1" << "S1"
                                                    << ChannelPermissionSet(kView | kSend | kManageMessages | kKick, true)
                                                    << ChannelPermissionSet(kView | kSend | kManageMessages | kKick, true);
        // U1 starts with kView, kSend and, from R1, kManageMessages. C2's default removes kSend,
        // then its entry for R1 restores it, so the role overrides must be applied after the
        // channel default. In the other order kSend would be lost.
        QTest::newRow("a channel denies, a role allows again")
            << "U1" << "C2" << "S1" << ChannelPermissionSet(kView | kSend | kManageMessages, true)
            << ChannelPermissionSet(kView | kSend | kManageMessages, true);
        // U5 has no roles, so nothing restores the kSend that C2 denies: the channel keeps kView
        // alone while the space still gives both.
        QTest::newRow("no membership: the space's defaults") << "U5" << "C2" << "S1"
                                                             << ChannelPermissionSet(kView, true)
                                                             << ChannelPermissionSet(kView | kSend, true);
        // S2 sets no default permissions and U1 has no roles there, so the full set can come only
        // from ownership.
        QTest::newRow("the owner holds everything") << "U1" << "C3" << "S2"
                                                    << ChannelPermissionSet(permissionBitsAll, true)
                                                    << ChannelPermissionSet(permissionBitsAll, true);
        QTest::newRow("a direct conversation") << "U1" << "D1" << "S9" << none << none;
        QTest::newRow("an unknown channel and space") << "U1" << "C404" << "S404" << none << none;
        QTest::newRow("nobody signed in") << "" << "C1" << "S1" << none << ChannelPermissionSet::unknown();
    }

    void permissions()
    {
        QFETCH(QString, self);
        QFETCH(QString, channel);
        QFETCH(QString, space);
        QFETCH(ChannelPermissionSet, inChannel);
        QFETCH(ChannelPermissionSet, inSpace);
        Views v;
        // Overrides the U1 session that the fixture's constructor set up.
        v.signInAs(self.isEmpty() ? std::nullopt : std::optional<QString>(self));
        QCOMPARE(v.channel(channel), inChannel);
        QCOMPARE(v.server(space), inSpace);
    }

    // A watched permission cell follows the snapshot and the session.
    void permissionsFollowChanges()
    {
        Views v;
        v.signInAs(QStringLiteral("U2"));
        QList<ChannelPermissionSet> seen;
        Subscription sub = v.c().get(channelPermissionsProvider)("C1").watch(
            [&](const ChannelPermissionSet &p) { seen << p; });

        // The role R2 loses its bit: a new snapshot, as the patcher leaves it.
        ReadyData next = snapshot();
        // Qt's JSON objects are values, so each level taken out is a copy. The change is made in
        // the innermost one and then put back level by level, or the snapshot would stay as it
        // was.
        QJsonObject s1 = next.servers[0];
        QJsonObject roles = s1.value("roles").toObject();
        QJsonObject r2 = roles.value("R2").toObject();
        r2.insert("permissions", 0);
        roles.insert("R2", r2);
        s1.insert("roles", roles);
        next.servers[0] = s1;
        v.c().get(readyProvider).set(next);
        // Another user with the same permissions there: an equal value, nobody is told.
        v.signInAs(QStringLiteral("U1"));
        // U5 is no member of S1 and falls back to the defaults, which drops kManageMessages.
        v.signInAs(QStringLiteral("U5"));
        // Two reports for three changes: first kKick goes with R2's bit, then kManageMessages goes
        // with U5. The switch to U1 between them gives the same three bits through R1 and stays
        // silent.
        QCOMPARE(seen, (QList<ChannelPermissionSet>{ChannelPermissionSet(kView | kSend | kManageMessages, true),
                                                    ChannelPermissionSet(kView | kSend, true)}));
    }

    void memberDisplayName_data()
    {
        QTest::addColumn<QString>("space"); // empty: none
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::newRow("the nickname in the space") << "S1" << "U1" << "老大";
        QTest::newRow("no space: nicknames are ignored") << "" << "U1" << "me";
        // The snapshot's later U2 record supplies the name, so "bob" and not "bob-old".
        QTest::newRow("a member without a nickname") << "S1" << "U2" << "bob";
        QTest::newRow("not a member of that space") << "S2" << "U2" << "bob";
        QTest::newRow("an unknown user: the id") << "S1" << "U404" << "U404";
    }

    void memberDisplayName()
    {
        QFETCH(QString, space);
        QFETCH(QString, user);
        QFETCH(QString, name);
        Views v;
        const std::optional<QString> serverId = space.isEmpty() ? std::nullopt : std::optional<QString>(space);
        // The zuno:: prefix is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(zuno::memberDisplayName(v.c().get(membersProvider).get(), v.c().get(allUsersProvider).get(),
                                         serverId, user),
                 name);
    }

    void memberRoleColor_data()
    {
        QTest::addColumn<QJsonArray>("memberRoles");
        QTest::addColumn<QJsonObject>("roles");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("colour"); // empty: none

        auto role = [](QJsonValue colour, int rank) { return QJsonObject{{"name", "r"}, {"colour", colour}, {"rank", rank}}; };
        const QJsonObject red{{"A", role("#FF0000", 5)}};
        QTest::newRow("pure red") << QJsonArray{"A"} << red << "S1" << "#ff0000";
        // B has the better rank by number, yet A comes first in the member's list and its colour
        // is taken.
        QTest::newRow("the first in the member's order, whatever the ranks")
            << QJsonArray{"A", "B"} << QJsonObject{{"A", role("#112233", 9)}, {"B", role("#445566", 0)}} << "S1"
            << "#112233";
        // Z has no role, A has three digits, B lacks the hash, C has the non-hex letter G and D
        // has no colour key. E is the first that fits: its first six digits give #0000ff and the
        // trailing cc is ignored.
        QTest::newRow("too short, no hash, not hex, no colour, unknown role: skipped")
            << QJsonArray{"Z", "A", "B", "C", "D", "E"}
            << QJsonObject{{"A", role("#abc", 0)},
                           {"B", role("FF0000", 0)},
                           {"C", role("#GG0000", 0)},
                           {"D", QJsonObject{{"name", "plain"}}},
                           {"E", role("#0000ffcc", 0)}}
            << "S1" << "#0000ff";
        QTest::newRow("a gradient is no colour") << QJsonArray{"A"}
                                                 << QJsonObject{{"A", role("linear-gradient(#fff, #000)", 0)}}
                                                 << "S1" << "";
        QTest::newRow("no roles") << QJsonArray{} << red << "S1" << "";
        QTest::newRow("no space given") << QJsonArray{"A"} << red << "" << "";
        QTest::newRow("an unknown space") << QJsonArray{"A"} << red << "S9" << "";
    }

    void memberRoleColor()
    {
        QFETCH(QJsonArray, memberRoles);
        QFETCH(QJsonObject, roles);
        QFETCH(QString, space);
        QFETCH(QString, colour);
        ReadyData d;
        // The maps are built straight from a small snapshot by serversOf and membersOf, so this
        // test needs no container or session.
        d.servers = {QJsonObject{{"_id", "S1"}, {"roles", roles}}};
        d.members = {member("S1", "U1", memberRoles)};
        // The membership moves to S9 while the only space record is still S1. The member is found,
        // but there are no roles to look its ids up in.
        if (space == "S9")
            d.members = {member("S9", "U1", memberRoles)};
        const std::optional<QString> serverId = space.isEmpty() ? std::nullopt : std::optional<QString>(space);
        const auto got = zuno::memberRoleColor(serversOf(d), membersOf(d), serverId, QStringLiteral("U1"));
        if (colour.isEmpty()) {
            QCOMPARE(got, std::nullopt);
        } else {
            // QVERIFY leaves the function on failure, so the dereference below is reached only
            // when there is a colour.
            QVERIFY(got);
            QCOMPARE(*got, QColor(colour));
            // QColor reads eight hex digits as alpha first, so handing it #0000ffcc whole would
            // give alpha 0 and a different colour. Full opacity shows that the extra digits did
            // not end up as alpha.
            QCOMPARE(got->alpha(), 255);
        }
    }
};

ZUNO_TEST_MAIN(TestReadyViews)
#include "tst_ready_views.moc"
