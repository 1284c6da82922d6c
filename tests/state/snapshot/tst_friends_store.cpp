// The friends map and the blocked set: built from the signed-in user's relations,
// following relationship events over the socket and the answers of accept, block,
// unblock and remove; fetching unknown profiles once; and contact matching
// against the fake's matching route.
#include "route_scripts.h"
#include "snapshot_fixture.h"
#include "state/contacts_match.h"
#include "state/friends_store.h"
#include "test_main.h"

#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

using Fixture = SnapshotFixture;

// The session as a sign-in leaves it, without the socket: the token in the REST
// client and the user (with these relations) in the session state.
void signInDirectly(Fixture &f, const QString &userId, const QString &token, const QJsonArray &relations = {})
{
    // The token goes in before the session state is set below, so whatever reacts to that state
    // already finds it on the REST client.
    f.rest()->sessionToken = token;
    AuthState auth;
    auth.session = Session{QStringLiteral("S-") + userId, userId, token, QStringLiteral("test")};
    auth.user = StoatUser::fromJson(QJsonObject{{"_id", userId}, {"username", "me"}, {"relations", relations}});
    // This replaces the whole session state. A test that calls the helper again with other
    // relations therefore shows what a changed relation list does to the map.
    f.auth().stateCell().set(auth);
}

QJsonObject rel(const QString &id, const char *status)
{
    return QJsonObject{{"_id", id}, {"status", status}};
}

// The user is taken as a plain JSON value, not as an object, so that eventsOfEveryShape can also
// pass a bare string in its place.
QJsonObject relationship(const QJsonValue &user)
{
    return QJsonObject{{"type", "UserRelationship"}, {"user", user}};
}

// A user record as the signed-in user sees it: the relationship field is what the friends map
// takes its status from.
QJsonObject userWith(const QString &id, const QString &name, const char *relationship)
{
    return QJsonObject{{"_id", id}, {"username", name}, {"relationship", relationship}};
}

// A 500 answer with a JSON error body. The number of times is handed on to cannedAnswer, and the
// callers below leave it at its default.
fake::RouteScript failing(int times = -1)
{
    return cannedAnswer(500, QByteArray("{\"type\":\"InternalError\"}"), times);
}

} // namespace

// Each test builds its own environment or fixture, so the map, the cache and the fake's request
// log start fresh and the tests can run in any order.
class TestFriendsStore : public QObject {
    Q_OBJECT

private slots:
    // A bare TestEnv is used on purpose: the fixture's constructor builds the patcher itself, so
    // with it this check would pass whatever friendsProvider did.
    void friendsStartThePatcherFirst()
    {
        TestEnv env;
        env.container().get(friendsProvider);
        QVERIFY(env.container().built(readySyncProvider));
    }

    void mapFromTheUsersRelations()
    {
        Fixture f;
        // The provider is read before the session exists, so the test sees the empty map first and
        // then the rebuild that the session state sets off.
        auto &friends = f.c().get(friendsProvider);
        QVERIFY(friends.state().isEmpty());
        // Six relations, one for each status. "None" and "User" are not relationships to show, so
        // of A to F the keys A, C, D and E remain.
        signInDirectly(f, f.alice, QStringLiteral("t"),
                       {rel("A", "Friend"), rel("B", "None"), rel("C", "BlockedOther"), rel("D", "Blocked"),
                        rel("E", "Incoming"), rel("F", "User")});
        QCOMPARE(friends.state().keys(), (QList<QString>{"A", "C", "D", "E"}));
        QCOMPARE(friends.state().value("C"), QStringLiteral("BlockedOther"));
        // A block counts in both directions: C, who blocked the user, and D, whom the user
        // blocked, are both in the set, while A and E are not.
        QCOMPARE(f.c().get(blockedUsersProvider).get(), (QSet<QString>{"C", "D"}));
    }

    // The session state is replaced for many reasons (a sign-in's busy flag, a
    // presence change); only another user or other relations rebuild the map.
    void theMapOutlivesOtherSessionChanges()
    {
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        signInDirectly(f, f.alice, QStringLiteral("t"), {rel("A", "Friend")});
        auto &events = f.c().get(lastEventProvider);
        // B comes from this event alone and is missing from the session's relations. If the map
        // were rebuilt from those unchanged relations, B would be lost, which is what the next
        // steps look for.
        events.publish(relationship(userWith("B", "bee", "Incoming")));

        auto &auth = f.auth().stateCell();
        auth.set(auth.peek().copyWith(true));
        // The busy flag goes back and the user is replaced by a copy with another presence. The id
        // and the relations are the same as before, so B has to survive both changes.
        auth.set(auth.peek().copyWith(false, std::nullopt, auth.peek().user->copyWith(QStringLiteral("Busy"))));
        QCOMPARE(friends.state().keys(), (QList<QString>{"A", "B"}));

        // Now the relations differ, so the map is built anew from them: B turns from the event's
        // "Incoming" into "Friend".
        signInDirectly(f, f.alice, QStringLiteral("t"), {rel("A", "Friend"), rel("B", "Friend")});
        QCOMPARE(friends.state().keys(), (QList<QString>{"A", "B"}));
        QCOMPARE(friends.state().value("B"), QStringLiteral("Friend"));
        // An empty session state is what is left without a signed-in user, and the map must not
        // keep the last user's entries.
        auth.set(AuthState{});
        QVERIFY(friends.state().isEmpty());
    }

    // The events are published straight to the provider and handled within that call, so the
    // checks follow without any waiting.
    void eventsOfEveryShape()
    {
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        signInDirectly(f, f.alice, QStringLiteral("t"), {rel("A", "Friend"), rel("B", "Blocked"), rel("C", "Friend")});
        auto &events = f.c().get(lastEventProvider);
        auto &cache = f.c().get(userCacheProvider);
        // A is cached under a name that differs from the one in the event, so a replaced cache
        // record would show.
        cache.set(UserMap{{"A", StoatUser::fromJson(userWith("A", "cached", "Friend"))}});

        events.publish(relationship(userWith("A", "from-event", "Blocked")));
        QCOMPARE(friends.state().value("A"), QStringLiteral("Blocked"));
        QCOMPARE(cache.peek().find("A")->username(), QStringLiteral("cached")); // not replaced
        // "None" ends a relationship: B leaves the map instead of staying there with that status.
        events.publish(relationship(userWith("B", "b", "None")));
        // Neither this user without an id nor the bare string after it can be keyed, so both
        // events must pass without adding an entry.
        events.publish(relationship(QJsonObject{{"username", "no id"}, {"relationship", "Friend"}}));
        events.publish(relationship(QStringLiteral("just an id")));
        // An older form: the status beside the user.
        events.publish(QJsonObject{{"type", "UserRelationship"}, {"user", QJsonObject{{"_id", "D"}}}, {"status", "Outgoing"}});
        // The map began with A, B and C. B went with "None" and D came from the older form, which
        // leaves A, C and D.
        QCOMPARE(friends.state().keys(), (QList<QString>{"A", "C", "D"}));
        QCOMPARE(f.c().get(blockedUsersProvider).get(), QSet<QString>{"A"});
        // A user the cache lacks is added from the event, even when the event holds nothing but
        // the id.
        QVERIFY(cache.peek().contains("D"));

        // A platform wipe names one user (or a list); an unknown one changes nothing.
        int notified = 0;
        // Counts the changes of the map. Four wipes follow but two notifications are expected: one
        // for A and one for the list with D. The unknown Z and the event without a user id must
        // not notify.
        Subscription watch = friends.stateCell().watch([&](const FriendsMap &) { ++notified; });
        events.publish(QJsonObject{{"type", "UserPlatformWipe"}, {"user_id", "A"}});
        // D is known and Z is not. The known one is still removed, and the whole list makes a
        // single change.
        events.publish(QJsonObject{{"type", "UserPlatformWipe"}, {"user_id", QJsonArray{"D", "Z"}}});
        events.publish(QJsonObject{{"type", "UserPlatformWipe"}, {"user_id", "Z"}});
        events.publish(QJsonObject{{"type", "UserPlatformWipe"}});
        QCOMPARE(friends.state().keys(), QList<QString>{"C"});
        QCOMPARE(notified, 2);
        // A was the one blocked user, so the derived set becomes empty when the wipe takes A out
        // of the map.
        QVERIFY(f.c().get(blockedUsersProvider).get().isEmpty());
    }

    // A request, accepting it, blocking and unblocking, over the fake service: the
    // answers and the socket's events agree.
    void relationshipsOverTheService()
    {
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        QVERIFY(f.signIn());
        // The fixture makes bob alice's one friend, and carol starts as a stranger, so the steps
        // below begin from a known map.
        QCOMPARE(friends.state().keys(), QList<QString>{f.bob});

        // The same call serves for asking and for accepting: from carol, who has no relationship
        // to alice yet, it makes a request. Alice learns of it over the socket, hence the wait.
        await(f.clientFor(f.carolToken)->acceptFriend(f.alice)); // carol asks
        QVERIFY(waitUntil([&] { return friends.state().value(f.carol) == QStringLiteral("Incoming"); }));
        QCOMPARE(f.cache().find(f.carol)->relationship(), QStringLiteral("Incoming"));

        // The checks follow without settle(): the map and the cache must both be right as soon as
        // the call completes.
        QVERIFY(await(friends.accept(f.carol)));
        QCOMPARE(friends.state().value(f.carol), QStringLiteral("Friend"));
        QCOMPARE(f.cache().find(f.carol)->relationship(), QStringLiteral("Friend")); // the answer replaces it

        // No value means success here; on failure the call returns a text to show. The settle()
        // after it lets the socket's event be handled too, so an event that contradicts the answer
        // would be noticed.
        QCOMPARE(await(friends.block(f.carol)), std::nullopt);
        QVERIFY(f.settle());
        QCOMPARE(f.c().get(blockedUsersProvider).get(), QSet<QString>{f.carol});
        // Unblocking does not bring the friendship back: carol leaves the map altogether, and the
        // blocked set with it.
        QVERIFY(await(friends.unblock(f.carol)));
        QVERIFY(f.settle());
        QVERIFY(!friends.state().contains(f.carol));
        QVERIFY(f.c().get(blockedUsersProvider).get().isEmpty());

        QVERIFY(await(friends.remove(f.bob)));
        QVERIFY(f.settle());
        QVERIFY(friends.state().isEmpty());
    }

    void failuresChangeNothing()
    {
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        // The token belongs to a session that the fake knows, so the scripted 500 is the failure
        // under test and not an unknown sign-in.
        signInDirectly(f, f.alice, f.state().addSession(f.alice), {rel(f.bob, "Friend")});
        f.server.script("PUT", "/api/users/:id/block", failing());
        f.server.script("PUT", "/api/users/:id/friend", failing());
        f.server.script("DELETE", "/api/users/:id/friend", failing());
        f.server.script("DELETE", "/api/users/:id/block", failing());

        // Blocking reports its failure as a message for the user, while the other three calls
        // below report theirs as false.
        QCOMPARE(await(friends.block(f.bob)), std::optional<QString>(QStringLiteral("屏蔽失败，请重试")));
        QVERIFY(!await(friends.accept(f.carol)));
        QVERIFY(!await(friends.remove(f.bob)));
        QVERIFY(!await(friends.unblock(f.bob)));
        QCOMPARE(friends.state().keys(), QList<QString>{f.bob});
        QCOMPARE(friends.state().value(f.bob), QStringLiteral("Friend"));
        // There is no socket in this test and nothing has filled the cache, so a record found here
        // could only come from a failed call.
        QVERIFY(f.cache().isEmpty());
    }

    // An answer that lands after alice signed out and bob signed in speaks of
    // alice's relationships: bob's map and the user cache stay as they are.
    void anAnswerAfterAnAccountSwitchChangesNothing_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("before"); // alice's relationship to carol before the call
        QTest::addColumn<QString>("bobs");   // bob's, which the answer would overwrite
        // In each row bob's status differs from what alice's answer would leave. Accepting would
        // write "Friend" over his "Outgoing", blocking would write "Blocked" over his "Friend",
        // and unblocking or removing would take carol out of his map.
        QTest::newRow("accept") << "accept" << QByteArray("PUT") << "/api/users/:id/friend" << "Incoming"
                                << "Outgoing";
        QTest::newRow("block") << "block" << QByteArray("PUT") << "/api/users/:id/block" << "Friend" << "Friend";
        QTest::newRow("unblock") << "unblock" << QByteArray("DELETE") << "/api/users/:id/block" << "Blocked"
                                 << "Friend";
        QTest::newRow("remove") << "remove" << QByteArray("DELETE") << "/api/users/:id/friend" << "Friend"
                                << "Friend";
    }
    void anAnswerAfterAnAccountSwitchChangesNothing()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, before);
        QFETCH(QString, bobs);
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        // Both relationships are set before anyone signs in, so each sign-in brings its own status
        // for carol and no event is needed to create it.
        f.state().setRelation(f.bob, f.carol, bobs);
        f.state().setRelation(f.alice, f.carol, before);
        QVERIFY(f.signIn());
        QCOMPARE(friends.state().value(f.carol), before);

        // The delay has to outlast alice's sign-out and bob's sign-in below. It applies to one
        // request, so that later calls to the route are answered at normal speed.
        fake::RouteScript slow = slowAnswer(800);
        slow.times = 1;
        f.server.script(method, path, slow);
        std::shared_ptr<Followed> answered;
        if (op == "accept")
            answered = follow(friends.accept(f.carol));
        else if (op == "block")
            answered = follow(friends.block(f.carol));
        else if (op == "unblock")
            answered = follow(friends.unblock(f.carol));
        else
            answered = follow(friends.remove(f.carol));
        // The request must have reached the server before the sign-out. Otherwise the test could
        // switch accounts first and never have an answer in flight.
        QVERIFY(waitUntil([&] { return f.server.count(method, path) == 1; }));

        await(f.auth().logout());
        QVERIFY(await(f.auth().login(f.server.namedHost(), QStringLiteral("bob@zuno.test"), QStringLiteral("bob-pw"))));
        const FriendsMap bobsMap = friends.state();
        QCOMPARE(bobsMap.value(f.carol), bobs);
        const UserMap cacheBefore = f.cache();
        // Guards the test itself: bob's map and the cache were recorded while the answer was still
        // pending, so the comparisons below really span its arrival.
        QVERIFY(!answered->done);

        QVERIFY(waitUntil([&] { return answered->done; }, 5000));
        // An answer that comes too late has to end quietly, not as an error that its caller would
        // have to handle.
        QVERIFY(!answered->error);
        QCOMPARE(friends.state(), bobsMap);
        QCOMPARE(friends.state().value(f.carol), bobs);
        QCOMPARE(f.cache(), cacheBefore);
    }

    // Profiles of related users that nobody knows are fetched one at a time, each
    // once: a second call while the first runs, and a failed fetch, ask no more.
    void ensureProfilesFetchesOnce()
    {
        Fixture f;
        auto &friends = f.c().get(friendsProvider);
        // Three cases in one list: bob is put in the cache below and needs no request, carol can
        // be fetched, and dave's route is made to fail.
        signInDirectly(f, f.alice, f.state().addSession(f.alice),
                       {rel(f.bob, "Friend"), rel(f.carol, "Incoming"), rel(f.dave, "Outgoing")});
        f.c().get(userCacheProvider).set(UserMap{{f.bob, StoatUser::fromJson(userWith(f.bob, "bob", "Friend"))}});
        f.server.script("GET", "/api/users/" + f.dave, failing());

        // Both calls are started before either is awaited, so the second meets the first one at
        // work and must not repeat its requests.
        auto first = follow(friends.ensureProfiles());
        auto second = follow(friends.ensureProfiles());
        QVERIFY(waitUntil([&] { return first->done && second->done; }));
        // Dave is still missing from the cache at this point. His count stays at 1 only if the
        // failed attempt is remembered, since the cache alone would have him asked for again.
        await(friends.ensureProfiles());

        QCOMPARE(f.server.count("GET", "/api/users/" + f.bob), 0);
        QCOMPARE(f.server.count("GET", "/api/users/" + f.carol), 1);
        QCOMPARE(f.server.count("GET", "/api/users/" + f.dave), 1);
        QCOMPARE(f.cache().find(f.carol)->username(), QStringLiteral("carol"));
        QVERIFY(!f.cache().contains(f.dave));
    }

    // ---- contact matching -------------------------------------------------------

    void desktopAddressBookIsEmpty()
    {
        Fixture f;
        auto &contacts = f.c().get(contactsFriendsProvider);
        // An earlier match is put in first, so the empty state below shows that load() clears old
        // results and does not merely leave an empty list alone.
        contacts.setMatched({StoatUser::fromJson(userWith("X", "x", "None"))});
        await(contacts.load());
        QCOMPARE(contacts.state(), ContactsFriendsState{});
        // Without a number to match there is nothing to ask, so the service must not be called at
        // all.
        QCOMPARE(f.server.count("POST", "/zuno/contacts/match"), 0);
    }

    void matchesAreSortedAndCached()
    {
        Fixture f;
        auto &s = f.state();
        // The three names cover the ordering and the phone map: one starts with a capital, one is
        // "u" with its number, and one is in lower case and already cached.
        const QString zed = s.addUser("Zed", "pw", {}, "13900000001");
        const QString phoneName = s.addUser("u13900000002", "pw", {}, "13900000002");
        const QString amy = s.addUser("amy", "pw", {}, "13900000003");
        signInDirectly(f, f.alice, s.addSession(f.alice));
        const StoatUser cachedAmy = StoatUser::fromJson(userWith(amy, "amy (cached)", "None"));
        f.c().get(userCacheProvider).set(UserMap{{amy, cachedAmy}});
        // The two contacts hold five numbers, with 13900000001 in both, so four different ones are
        // sent. 13999999999 belongs to no user and must simply find no match.
        f.env.contacts->contacts = {DeviceContact{"Z", {"13900000001", "13900000002"}},
                                    DeviceContact{"A", {"13900000003", "13900000001", "13999999999"}}};

        auto &contacts = f.c().get(contactsFriendsProvider);
        await(contacts.load());
        const ContactsFriendsState &state = contacts.state();
        QStringList names;
        for (const StoatUser &u : state.matched)
            names << u.username();
        // The order ignores case; a plain comparison would put "Zed" before "amy".
        QCOMPARE(names, (QStringList{"amy", "u13900000002", "Zed"}));
        // Only a username that carries its number yields an entry. Zed and amy were matched by
        // phone as well, but their numbers do not appear here.
        QCOMPARE(state.phones, (QMap<QString, QString>{{phoneName, "13900000002"}}));
        QVERIFY(!state.loading);
        QCOMPARE(state.error, std::nullopt);
        QCOMPARE(*f.cache().find(amy), cachedAmy); // a known user is not replaced
        QVERIFY(f.cache().contains(zed) && f.cache().contains(phoneName));
        const QJsonObject sent = f.server.requestsTo("POST", "/zuno/contacts/match").first().json().toObject();
        QCOMPARE(sent.value("phones").toArray().size(), 4); // each number once
    }

    void aFailedMatchingShowsItsError()
    {
        Fixture f;
        signInDirectly(f, f.alice, f.state().addSession(f.alice));
        f.env.contacts->contacts = {DeviceContact{"B", {"13800002222"}}};
        f.server.script("POST", "/zuno/contacts/match", failing());
        auto &contacts = f.c().get(contactsFriendsProvider);
        // With an earlier match in place, comparing the whole state below also proves that a
        // failure empties the list and ends the loading flag.
        contacts.setMatched({StoatUser::fromJson(userWith("X", "x", "None"))});
        await(contacts.load());
        ContactsFriendsState failed;
        failed.error = QStringLiteral("匹配失败，请稍后重试");
        QCOMPARE(contacts.state(), failed);
    }

    void aSecondLoadWhileOneRunsDoesNothing()
    {
        Fixture f;
        signInDirectly(f, f.alice, f.state().addSession(f.alice));
        f.env.contacts->contacts = {DeviceContact{"B", {"13800002222"}}};
        // Only a delay is set, so after 300 ms the fake still gives its usual answer, which the
        // match with bob at the end depends on.
        fake::RouteScript slow;
        slow.delayMs = 300;
        f.server.script("POST", "/zuno/contacts/match", slow);
        auto &contacts = f.c().get(contactsFriendsProvider);
        auto first = follow(contacts.load());
        QVERIFY(waitUntil([&] { return f.server.count("POST", "/zuno/contacts/match") == 1; }));
        QVERIFY(contacts.state().loading);
        auto second = follow(contacts.load());
        // The second call is finished without any waiting: it sees the loading flag and returns,
        // instead of queueing behind the first.
        QVERIFY(second->done);
        QVERIFY(waitUntil([&] { return first->done; }));
        QCOMPARE(f.server.count("POST", "/zuno/contacts/match"), 1);
        QCOMPARE(contacts.state().matched.size(), 1);
        QCOMPARE(contacts.state().matched.first().id(), f.bob);
    }

    void phoneOfUsername_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("phone"); // empty: none
        QTest::newRow("u and 11 digits") << "u13800001111" << "13800001111";
        QTest::newRow("10 digits") << "u1380000111" << "";
        QTest::newRow("12 digits") << "u138000011112" << "";
        QTest::newRow("capital U") << "U13800001111" << "";
        QTest::newRow("a letter among the digits") << "u1380000a111" << "";
        // Eleven digits in all, six of them full-width, so the length is right and the kind of
        // digit alone must rule the name out. A Unicode-wide digit test would let it through.
        QTest::newRow("full-width digits") << QStringLiteral("u１３８０００01111") << "";
    }

    void phoneOfUsername()
    {
        QFETCH(QString, username);
        QFETCH(QString, phone);
        const auto got = ContactsFriendsController::phoneOfUsername(username);
        // No value is compared as an empty string, which is how the table writes "none".
        QCOMPARE(got.value_or(QString()), phone);
    }

    void setMatchedSortsIgnoringCase()
    {
        Fixture f;
        auto &contacts = f.c().get(contactsFriendsProvider);
        contacts.setMatched({StoatUser::fromJson(userWith("1", "bob", "None")),
                             StoatUser::fromJson(userWith("2", "Alice", "None")),
                             StoatUser::fromJson(userWith("3", "u13800001111", "None"))});
        QStringList names;
        for (const StoatUser &u : contacts.state().matched)
            names << u.username();
        QCOMPARE(names, (QStringList{"Alice", "bob", "u13800001111"}));
        // The map is keyed by user id, not by name: "3" is the id of the user whose name carries
        // the number.
        QCOMPARE(contacts.state().phones, (QMap<QString, QString>{{"3", "13800001111"}}));
        // Setting matches directly fills only the controller's own state; it is load() that also
        // puts the users it finds in the cache.
        QVERIFY(f.cache().isEmpty());
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ZUNO_TEST_MAIN(TestFriendsStore)
#include "tst_friends_store.moc"
