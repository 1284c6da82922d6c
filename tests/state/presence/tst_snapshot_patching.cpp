// Events applied to the snapshot as the ready sync applies them, with the
// views kept up to date entry by entry: after every event each view must equal
// the view built whole from the same lists, and the patcher must give the same
// snapshot with the views' positions as without them. Run over a clean
// snapshot and one with repeated and refused entries, with the views watched
// (brought up to date at once) and unwatched (on the next read).
#include "state/ready_patch.h"
#include "state/ready_views.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonArray>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

QJsonObject user(const QString &id, const QString &name, bool online = false)
{
    return QJsonObject{{"_id", id}, {"username", name}, {"online", online}};
}

QJsonObject member(const QString &server, const QString &user, const QString &nickname = {})
{
    QJsonObject m{{"_id", QJsonObject{{"server", server}, {"user", user}}}};
    if (!nickname.isEmpty())
        m.insert("nickname", nickname);
    return m;
}

ReadyData cleanSnapshot()
{
    ReadyData d;
    for (int i = 1; i <= 6; ++i)
        d.users.append(user(QStringLiteral("U%1").arg(i), QStringLiteral("user%1").arg(i), i % 2));
    d.servers = {QJsonObject{{"_id", "S1"}, {"name", "One"}, {"owner", "U1"}},
                 QJsonObject{{"_id", "S2"}, {"name", "Two"}, {"owner", "U2"}}};
    for (int i = 1; i <= 6; ++i)
        d.members.append(member(QStringLiteral("S1"), QStringLiteral("U%1").arg(i)));
    d.members.append(member(QStringLiteral("S2"), QStringLiteral("U1")));
    return d;
}

// A repeated user and membership, and entries their records refuse.
ReadyData messySnapshot()
{
    ReadyData d = cleanSnapshot();
    d.users.insert(2, user(QStringLiteral("U5"), QStringLiteral("early-five")));
    d.users.append(QJsonObject{{"_id", "U8"}, {"username", 8}});
    d.members.insert(1, member(QStringLiteral("S1"), QStringLiteral("U4"), QStringLiteral("first")));
    d.members.append(QJsonObject{{"_id", QJsonObject{{"server", "S1"}, {"user", "U9"}}}, {"roles", "no"}});
    return d;
}

QJsonObject userUpdate(const QString &id, QJsonObject data, QJsonArray clear = {})
{
    return QJsonObject{{"type", "UserUpdate"}, {"id", id}, {"data", data}, {"clear", clear}};
}

QJsonObject memberUpdate(const QString &server, const QString &id, QJsonObject data)
{
    return QJsonObject{{"type", "ServerMemberUpdate"},
                       {"id", QJsonObject{{"server", server}, {"user", id}}},
                       {"data", data}};
}

QList<QJsonObject> events()
{
    return {
        userUpdate("U2", {{"online", true}}),
        userUpdate("U3", {{"status", QJsonObject{{"text", "忙"}, {"presence", "Busy"}}}}),
        userUpdate("U3", {}, {"StatusText"}),
        userUpdate("U404", {{"online", true}}),
        userUpdate("U5", {{"online", true}}),
        memberUpdate("S1", "U2", {{"nickname", "二号"}}),
        memberUpdate("S1", "U4", {{"nickname", "四号"}}),
        memberUpdate("S1", "U404", {{"nickname", "nobody"}}),
        userUpdate("U2", {{"_id", "U7"}}),                  // the entry takes another id
        userUpdate("U1", {{"username", 5}}),                 // its record is refused now
        userUpdate("U1", {{"username", "back"}}),            // and accepted again
        userUpdate("U4", {{"username", "U6-twin"}, {"online", false}}),
        memberUpdate("S1", "U3", {{"_id", QJsonObject{{"server", "S2"}, {"user", "U3"}}}}),
        QJsonObject{{"type", "ServerMemberJoin"}, {"id", "S1"}, {"user", "U10"}},
        QJsonObject{{"type", "ServerMemberJoin"}, {"id", "S1"}, {"user", "U4"}},
        QJsonObject{{"type", "ServerMemberLeave"}, {"id", "S1"}, {"user", "U5"}},
        QJsonObject{{"type", "ServerMemberLeave"}, {"id", "S1"}, {"user", "U404"}},
        userUpdate("U6", {{"online", true}}),
        QJsonObject{{"type", "ServerUpdate"}, {"id", "S2"}, {"data", QJsonObject{{"name", "二"}}}},
        userUpdate("U6", {{"online", false}}),
    };
}

// The lists alone, so the views below are built whole from them.
std::optional<ReadyData> listsOf(const ReadyData &d)
{
    return ReadyData{d.users, d.servers, d.channels, d.members, {}};
}

UserMap merged(const UserMap &cache, const UserMap &snapshot)
{
    UserMap all = cache;
    for (const auto &[id, u] : snapshot)
        all.insert(id, u);
    return all;
}

// The clean snapshot with the merged users view watched, as a screen keeps it.
struct WatchedSnapshot {
    TestEnv env;
    SubscriptionBag subs;
    SnapshotLocator locate;
    WatchedSnapshot()
    {
        ProviderContainer &c = env.container();
        c.get(readyProvider).set(cleanSnapshot());
        subs += c.get(allUsersProvider).watch([](const UserMap &) {});
        locate = snapshotLocator(c);
    }
};

} // namespace

class TestSnapshotPatching : public QObject {
    Q_OBJECT

private slots:
    void viewsFollowEveryEvent_data()
    {
        QTest::addColumn<bool>("messy");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("cached");
        QTest::newRow("clean, watched") << false << true << false;
        QTest::newRow("clean, unwatched") << false << false << false;
        QTest::newRow("clean, watched, users cached") << false << true << true;
        QTest::newRow("messy, watched") << true << true << false;
        QTest::newRow("messy, unwatched, users cached") << true << false << true;
    }

    void viewsFollowEveryEvent()
    {
        QFETCH(bool, messy);
        QFETCH(bool, watched);
        QFETCH(bool, cached);
        TestEnv env;
        ProviderContainer &c = env.container();
        auto &ready = c.get(readyProvider);
        ready.set(messy ? messySnapshot() : cleanSnapshot());
        if (cached)
            c.get(userCacheProvider)
                .set(UserMap{{"U1", StoatUser::fromJson(user("U1", "cached-one"))},
                             {"U30", StoatUser::fromJson(user("U30", "only-cached"))}});
        SubscriptionBag subs;
        int heard = 0;
        if (watched) {
            subs += c.get(usersProvider).watch([&](const UserMap &) { ++heard; });
            subs += c.get(allUsersProvider).watch([&](const UserMap &) { ++heard; });
            subs += c.get(membersProvider).watch([&](const MemberMap &) { ++heard; });
            subs += c.get(serversProvider).watch([&](const QList<StoatServer> &) { ++heard; });
        }
        const SnapshotLocator locate = snapshotLocator(c);
        const QString self = QStringLiteral("U1");
        int n = 0;
        for (const QJsonObject &event : events()) {
            const QByteArray where = QByteArray::number(n++) + " " + event.value("type").toString().toUtf8();
            const ReadyData before = *ready.peek();
            const std::optional<ReadyData> plain = patchReady(before, event, self);
            const std::optional<ReadyData> located = patchReady(before, event, self, locate);
            QVERIFY2(plain.has_value() == located.has_value(), where);
            if (!plain)
                continue;
            QVERIFY2(*plain == *located, where);

            const MemberMap membersBefore = c.get(membersProvider).peek();
            ready.set(*located);
            const std::optional<ReadyData> lists = listsOf(*located);
            QVERIFY2(c.get(usersProvider).get() == usersOf(lists), where);
            QVERIFY2(c.get(allUsersProvider).get() == merged(c.get(userCacheProvider).peek(), usersOf(lists)), where);
            QVERIFY2(c.get(membersProvider).get() == membersOf(lists), where);
            QVERIFY2(c.get(serversProvider).get() == serversOf(lists), where);
            QVERIFY2(c.get(channelsProvider).get() == channelsOf(lists), where);
            // A user's event leaves the memberships' map as it was, not built again.
            if (event.value("type") == "UserUpdate" && !membersBefore.isEmpty())
                QVERIFY2(&c.get(membersProvider).get().at(0) == &membersBefore.at(0), where);
        }
        QCOMPARE(heard > 0, watched);
    }

    // The patcher makes the next list in the one the views left behind: a
    // snapshot somebody still holds (a cache write in progress, a screen) must
    // never change under them, and every result must equal a plain patch's.
    void heldSnapshotsNeverChange_data()
    {
        QTest::addColumn<bool>("texts");
        QTest::newRow("entries as objects") << false;
        QTest::newRow("entries as text, as the socket's snapshot keeps them") << true;
    }
    void heldSnapshotsNeverChange()
    {
        QFETCH(bool, texts);
        TestEnv env;
        ProviderContainer &c = env.container();
        auto &ready = c.get(readyProvider);
        ReadyData start = cleanSnapshot();
        if (texts) {
            const auto asTexts = [](const JsonObjectList &list) {
                QList<QByteArray> out;
                for (qsizetype i = 0; i < list.size(); ++i)
                    out.append(list.jsonAt(i));
                return JsonObjectList::fromTexts(out);
            };
            start.users = asTexts(start.users);
            start.members = asTexts(start.members);
        }
        ready.set(start);
        SubscriptionBag subs;
        subs += c.get(allUsersProvider).watch([](const UserMap &) {});
        subs += c.get(membersProvider).watch([](const MemberMap &) {});
        const SnapshotLocator locate = snapshotLocator(c);
        struct Held {
            ReadyData snapshot;
            QList<QJsonObject> users, members; // copies of the lists as they were
        };
        QList<Held> held;
        QList<bool> online(7);
        for (int i = 0; i < 24; ++i) {
            const QString id = QStringLiteral("U%1").arg(i % 6 + 1);
            online[i % 6 + 1] = !online[i % 6 + 1];
            const QJsonObject event = i % 4 == 3 ? memberUpdate("S1", id, {{"nickname", QStringLiteral("n%1").arg(i)}})
                                                 : userUpdate(id, {{"online", bool(online[i % 6 + 1])}});
            const QByteArray where = QByteArray::number(i);
            const std::optional<ReadyData> plain = patchReady(*ready.peek(), event, QStringLiteral("U1"));
            const std::optional<ReadyData> located = patchReady(*ready.peek(), event, QStringLiteral("U1"), locate);
            QVERIFY2(plain && located && *plain == *located, where);
            if (i % 3 == 0)
                held.append({*ready.peek(), ready.peek()->users.toList(), ready.peek()->members.toList()});
            ready.set(*located);
            const std::optional<ReadyData> lists = listsOf(*located);
            QVERIFY2(c.get(usersProvider).get() == usersOf(lists), where);
            QVERIFY2(c.get(membersProvider).get() == membersOf(lists), where);
        }
        for (const Held &h : std::as_const(held)) {
            QCOMPARE(h.snapshot.users.toList(), h.users);
            QCOMPARE(h.snapshot.members.toList(), h.members);
        }
        QCOMPARE(ready.peek()->users.holdsText(), texts);
    }

    // After a patch in place the users views name the positions they changed,
    // for the value they changed and no other.
    void patchedPositions()
    {
        WatchedSnapshot w;
        ProviderContainer &c = w.env.container();
        auto &ready = c.get(readyProvider);
        const SnapshotLocator &locate = w.locate;
        const UserMap before = c.get(usersProvider).peek();
        ready.set(*patchReady(*ready.peek(), userUpdate("U4", {{"online", true}}), QStringLiteral("U1"), locate));
        const UserMap after = c.get(usersProvider).peek();
        QCOMPARE(patchedUserPositions(c, before, after), std::optional<QList<qsizetype>>(QList<qsizetype>{3}));
        QCOMPARE(patchedUserPositions(c, usersOf(listsOf(cleanSnapshot())), after), std::nullopt);
        QCOMPARE(patchedUserPositions(c, after, before), std::nullopt);

        // With fetched users the merged map has its own positions.
        c.get(userCacheProvider).set(UserMap{{"U30", StoatUser::fromJson(user("U30", "only-cached"))}});
        const UserMap allBefore = c.get(allUsersProvider).peek();
        ready.set(*patchReady(*ready.peek(), userUpdate("U5", {{"username", "five"}}), QStringLiteral("U1"), locate));
        const UserMap allAfter = c.get(allUsersProvider).peek();
        QCOMPARE(allAfter.at(5).second.username(), QStringLiteral("five"));
        QCOMPARE(patchedUserPositions(c, allBefore, allAfter), std::optional<QList<qsizetype>>(QList<qsizetype>{5}));
        // A later event's step no longer names the earlier pair.
        ready.set(*patchReady(*ready.peek(), userUpdate("U6", {{"online", true}}), QStringLiteral("U1"), locate));
        QCOMPARE(patchedUserPositions(c, allBefore, allAfter), std::nullopt);
    }

    // With nobody holding the earlier values, a run of presence events takes
    // turns between two maps: none copies the whole map.
    void presenceEventsReuseTheMaps()
    {
        WatchedSnapshot w;
        ProviderContainer &c = w.env.container();
        auto &ready = c.get(readyProvider);
        const SnapshotLocator &locate = w.locate;
        QList<const void *> buffers;
        for (int i = 0; i < 6; ++i) {
            ready.set(*patchReady(*ready.peek(), userUpdate("U2", {{"online", i % 2 == 0}}), QStringLiteral("U1"), locate));
            buffers.append(&c.get(usersProvider).peek().at(0));
        }
        for (int i = 3; i < buffers.size(); ++i)
            QCOMPARE(buffers.at(i), buffers.at(i - 2));
        QVERIFY(c.get(usersProvider).peek() == usersOf(listsOf(*ready.peek())));
    }

    // A patch that replaces the users or members list drops the records
    // prepared from it (they describe a list the snapshot no longer has) and
    // keeps the others.
    void patchedListsLeaveTheirRecords()
    {
        ReadyData start = cleanSnapshot();
        start.records = prepareReadyRecords(start);
        const std::optional<ReadyData> users = patchReady(start, userUpdate("U2", {{"online", true}}), QStringLiteral("U1"));
        QVERIFY(users && users->records);
        QVERIFY(users->records->users.isEmpty() && users->records->usersFrom.isEmpty());
        QCOMPARE(users->records->members.size(), start.records->members.size());
        QVERIFY(users->records->serversFrom.constData() == start.records->serversFrom.constData());
        QVERIFY(usersOf(users) == usersOf(listsOf(*users)));
        const std::optional<ReadyData> members =
            patchReady(*users, memberUpdate("S1", "U2", {{"nickname", "二"}}), QStringLiteral("U1"));
        QVERIFY(members && members->records && members->records->members.isEmpty());
        QVERIFY(membersOf(members) == membersOf(listsOf(*members)));
        // An event that leaves both lists keeps the records as they are.
        const std::optional<ReadyData> server = patchReady(
            start, QJsonObject{{"type", "ServerUpdate"}, {"id", "S2"}, {"data", QJsonObject{{"name", "二"}}}},
            QStringLiteral("U1"));
        QVERIFY(server && server->records == start.records);
    }

    // A new "Ready" brings its records built on the pool: the views take them as
    // they are instead of comparing them with what they held, also when the
    // lists look like the old ones entry for entry.
    void aNewReadyTakesItsPreparedRecords()
    {
        TestEnv env;
        ProviderContainer &c = env.container();
        auto &ready = c.get(readyProvider);
        SubscriptionBag subs;
        subs += c.get(usersProvider).watch([](const UserMap &) {});
        subs += c.get(membersProvider).watch([](const MemberMap &) {});
        ready.set(cleanSnapshot());
        const SnapshotLocator locate = snapshotLocator(c);
        ready.set(*patchReady(*ready.peek(), userUpdate("U2", {{"online", true}}), QStringLiteral("U1"), locate));

        ReadyData next = cleanSnapshot();
        next.users.replace(1, user("U2", "user2", true)); // the same as the patched snapshot
        next.servers[0] = QJsonObject{{"_id", "S1"}, {"name", "新名字"}, {"owner", "U1"}};
        next.records = prepareReadyRecords(next);
        ready.set(next);
        QVERIFY(&c.get(usersProvider).get().at(0) == &next.records->users.at(0));
        QVERIFY(&c.get(membersProvider).get().at(0) == &next.records->members.at(0));
        QVERIFY(c.get(usersProvider).get() == usersOf(listsOf(next)));
    }

    // The positions the views give: every entry's own in a clean snapshot,
    // "none" for an id the snapshot lacks, unknown where entries repeat or are
    // refused.
    void locatorPositions()
    {
        TestEnv env;
        ProviderContainer &c = env.container();
        const SnapshotLocator locate = snapshotLocator(c);
        QVERIFY(locate.user("U1") == std::nullopt); // no snapshot
        c.get(readyProvider).set(cleanSnapshot());
        QVERIFY(locate.user("U1") == std::optional<qsizetype>(0));
        QVERIFY(locate.user("U6") == std::optional<qsizetype>(5));
        QVERIFY(locate.user("U404") == std::optional<qsizetype>(-1));
        QVERIFY(locate.member("S1", "U3") == std::optional<qsizetype>(2));
        QVERIFY(locate.member("S2", "U1") == std::optional<qsizetype>(6));
        QVERIFY(locate.member("S2", "U3") == std::optional<qsizetype>(-1));
        c.get(readyProvider).set(messySnapshot());
        QVERIFY(locate.user("U1") == std::nullopt);
        QVERIFY(locate.member("S1", "U1") == std::nullopt);
    }
};

ZUNO_TEST_MAIN(TestSnapshotPatching)
#include "tst_snapshot_patching.moc"
