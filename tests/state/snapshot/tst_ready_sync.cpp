// The ready snapshot kept current from the socket: every structural event as the
// fake service sends it after a REST write (or as a raw frame), the snapshot and
// the views that result, and events of the wrong shape leaving the snapshot as it
// was; then member loading, counted in the fake's request log.
#include "snapshot_fixture.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace zuno;
using namespace zuno::test;

namespace {

using Fixture = SnapshotFixture;

// One row of the event table. The setup changes the fake before sign-in, so its effect arrives
// with the first snapshot; the action then causes the event under test.
struct EventRow {
    const char *name;
    std::function<void(Fixture &)> setup; // before sign-in; may be empty
    std::function<void(Fixture &)> act;
    // Checks the result; empty: the snapshot must stay exactly as it was.
    std::function<void(Fixture &)> check;
};

// Makes an action that sends a raw frame. The event is built when the action runs, because the ids
// belong to the fixture of that run. The fake's own data is not changed, only what the client
// hears.
std::function<void(Fixture &)> pushing(std::function<QJsonObject(Fixture &)> event)
{
    return [event](Fixture &f) { f.push(event(f)); };
}

// An id that nothing in the fixture has. Some rows use it for a new channel or role, others for a
// target that does not exist.
const QString kUnknown = QStringLiteral("01HZZZZZZZZZZZZZZZZZZZZZZZ");

// The fake's "Ready" for alice with one change to her space's map.
std::function<void(Fixture &)> spaceInReady(QString key, QJsonValue value)
{
    // The key and the value are captured by copy, because the function's parameters are gone by
    // the time the row's setup runs and the fake asks for a "Ready".
    return [key, value](Fixture &f) {
        f.ws().setReadyFor([&f, key, value](const QString &token) {
            // The session is used without a check, so the token must belong to a session of the
            // fake, as it does after a sign-in.
            QJsonObject ready = f.state().readyFor(f.state().sessionByToken(token)->userId);
            QJsonArray servers = ready.value(QStringLiteral("servers")).toArray();
            for (int i = 0; i < servers.size(); ++i) {
                QJsonObject s = servers[i].toObject();
                if (s.value(QStringLiteral("_id")).toString() == f.space) {
                    s.insert(key, value);
                    // Reading an array element gives a copy, so the changed space has to be
                    // written back into the array, and the array into the message below.
                    servers[i] = s;
                }
            }
            ready.insert(QStringLiteral("servers"), servers);
            return ready;
        });
    };
}

// Shared by the rows, which run one after another. A row that reads it in its check sets it in its
// own action first, so nothing is carried over from an earlier row.
QString note; // an id made by a row's action, for its check

const QList<EventRow> &eventRows()
{
    // Built once and then reused, so an index handed out by the data function means the same row
    // in the test itself.
    static const QList<EventRow> rows{
        {"ServerUpdate: a new name", {},
         [](Fixture &f) { await(f.rest()->editServer(f.space, QStringLiteral("新名字"))); },
         [](Fixture &f) {
             // The new name is looked for twice: in the raw snapshot map and in the typed view
             // derived from it.
             QCOMPARE(f.serverMap(f.space).value("name").toString(), QStringLiteral("新名字"));
             QCOMPARE(f.c().get(serversProvider).get().first().name(), QStringLiteral("新名字"));
         }},
        {"ServerUpdate: data, then clear in upper camel case",
         [](Fixture &f) {
             // The description is written into the fake before sign-in so that the snapshot starts
             // with it; without it the clear would have nothing to remove and the check would
             // prove little.
             QJsonObject s = f.state().servers.value(f.space);
             s.insert("description", QStringLiteral("旧介绍"));
             f.state().servers.insert(f.space, s);
         },
         pushing([](Fixture &f) {
             // The entries to clear are in upper camel case while the map's keys are not:
             // "Description" has to remove "description". The new name in the same event must be
             // applied as well.
             return QJsonObject{{"type", "ServerUpdate"},
                                {"id", f.space},
                                {"data", QJsonObject{{"name", "新名字"}}},
                                {"clear", QJsonArray{"Description", "Icon"}}};
         }),
         [](Fixture &f) {
             QCOMPARE(f.serverMap(f.space).value("name").toString(), QStringLiteral("新名字"));
             QVERIFY(!f.serverMap(f.space).contains("description"));
         }},
        {"ServerDelete: the space with its channels and memberships", {},
         [](Fixture &f) { await(f.rest()->leaveOrDeleteServer(f.space)); },
         [](Fixture &f) {
             // The one event names only the space. The patcher has to find the channels and
             // memberships that belong to it and drop them too.
             QVERIFY(f.serverMap(f.space).isEmpty());
             QVERIFY(f.channelMap(f.general).isEmpty());
             QVERIFY(f.channelMap(f.voice).isEmpty());
             QCOMPARE(f.membershipsOf(f.space), 0);
             QCOMPARE(Fixture::ids(f.ready()->servers), QStringList{f.backyard});
             // The channel of the other space is still there, so channels are removed by their
             // space and not wholesale.
             QVERIFY(!f.channelMap(f.shed).isEmpty());
         }},
        {"ServerCreate: a new space", {},
         [](Fixture &f) { note = await(f.rest()->createServer(QStringLiteral("新空间"))).serverId; },
         [](Fixture &f) {
             // A new space comes with one channel. Its id in the space's list must lead to a
             // channel in the snapshot that points back to the space, or the views would list a
             // channel they cannot find.
             const QStringList channels = Fixture::texts(f.serverMap(note).value("channels"));
             QCOMPARE(channels.size(), 1);
             QCOMPARE(f.channelMap(channels[0]).value("server").toString(), note);
             QVERIFY(f.hasMember(note, f.alice));
             // A new space goes to the end of the list, behind those the user already had.
             QCOMPARE(f.c().get(serversProvider).get().last().name(), QStringLiteral("新空间"));
         }},
        {"ServerCreate: a space set up by the maker's API", {},
         [](Fixture &f) {
             note = await(f.rest()->setupServerFromTemplate(QStringLiteral("模板"),
                                                            {{QStringLiteral("大厅"), false}, {QStringLiteral("开黑"), true}},
                                                            {}));
         },
         [](Fixture &f) {
             // Two channels were asked for in the template, one text and one voice, and the view
             // of the new space's channels must hold both.
             QCOMPARE(f.c().get(serverChannelsProvider)(note).get().size(), 2);
             QVERIFY(f.hasMember(note, f.alice));
         }},
        {"Server: a known space replaced, known channels kept, new ones added", {},
         pushing([](Fixture &f) {
             // The event starts from the fake's own map of the space, so the replacement differs
             // only in the name and the channel list.
             QJsonObject space = f.state().servers.value(f.space);
             space.insert("name", QStringLiteral("换了名字"));
             space.insert("channels", QJsonArray{f.general, f.voice, kUnknown});
             return QJsonObject{
                 {"type", "Server"},
                 {"server", space},
                 {"channels", QJsonArray{QJsonObject{{"_id", f.general}, {"server", f.space}, {"name", "不该替换"}},
                                         QJsonObject{{"_id", kUnknown},
                                                     {"server", f.space},
                                                     {"channel_type", "TextChannel"},
                                                     {"name", "新来的"}},
                                         "not a channel"}}};
         }),
         [](Fixture &f) {
             QCOMPARE(f.serverMap(f.space).value("name").toString(), QStringLiteral("换了名字"));
             // The event carried another name for this channel, but a channel the snapshot already
             // knows is kept here. A "ChannelCreate" for a known channel does replace it, as a
             // later row shows.
             QCOMPARE(f.channelMap(f.general).value("name").toString(), QStringLiteral("闲聊"));
             QCOMPARE(f.channelMap(kUnknown).value("name").toString(), QStringLiteral("新来的"));
             QCOMPARE(f.membershipsOf(f.space), 2); // alice's own and bob's: nothing added
         }},
        {"ChannelCreate: a channel appended to its space", {},
         [](Fixture &f) { note = await(f.rest()->createChannel(f.space, QStringLiteral("新频道"), false)); },
         [](Fixture &f) {
             // The snapshot keeps a channel in its own list and the id in the space's list. Both
             // have to be updated, or the new channel would not appear under its space.
             QCOMPARE(Fixture::texts(f.serverMap(f.space).value("channels")), (QStringList{f.general, f.voice, note}));
             // The event is the channel's map with the event type added, and that extra field must
             // not end up in the stored channel.
             QVERIFY(!f.channelMap(note).contains("type"));
             QStringList listed;
             for (const StoatChannel &ch : f.c().get(serverChannelsProvider)(f.space).get())
                 listed << ch.id();
             QCOMPARE(listed, (QStringList{f.general, f.voice, note}));
         }},
        {"ChannelCreate: a known channel replaced, not listed twice", {},
         pushing([](Fixture &f) {
             return QJsonObject{{"type", "ChannelCreate"},
                                {"_id", f.general},
                                {"server", f.space},
                                {"channel_type", "TextChannel"},
                                {"name", "改过的"}};
         }),
         [](Fixture &f) {
             QCOMPARE(f.channelMap(f.general).value("name").toString(), QStringLiteral("改过的"));
             // The id occurs once after the event, so the old entry was replaced and no second one
             // was added beside it.
             QCOMPARE(Fixture::ids(f.ready()->channels).count(f.general), 1);
             QCOMPARE(Fixture::texts(f.serverMap(f.space).value("channels")), (QStringList{f.general, f.voice}));
         }},
        {"ChannelCreate: a new direct conversation", {},
         [](Fixture &f) { note = await(f.rest()->openDm(f.carol)).id(); },
         [](Fixture &f) {
             const StoatChannel *dm = f.c().get(channelsProvider).get().find(note);
             QVERIFY(dm);
             QCOMPARE(dm->channelType(), QStringLiteral("DirectMessage"));
             // A direct conversation has no space, so it must be stored without looking for a
             // channel list to append to.
             QVERIFY(!dm->server());
         }},
        {"ChannelUpdate: a new name", {},
         [](Fixture &f) { await(f.rest()->editChannel(f.general, QStringLiteral("大厅"))); },
         [](Fixture &f) {
             QCOMPARE(f.c().get(channelsProvider).get().find(f.general)->name(), QStringLiteral("大厅"));
         }},
        {"ChannelUpdate: an override cleared",
         [](Fixture &f) {
             // The field is put into the fake's channel before sign-in, so the snapshot holds
             // something to clear.
             QJsonObject ch = f.state().channels.value(f.general);
             ch.insert("default_permissions", QJsonObject{{"a", 0}, {"d", 4194304}});
             f.state().channels.insert(f.general, ch);
         },
         [](Fixture &f) {
             // Checks the starting point before the override is cleared; if the field were missing
             // from the start, the final check would pass without proving anything.
             QVERIFY(f.channelMap(f.general).contains("default_permissions"));
             await(f.rest()->editChannelPermissionOverrides(f.general, std::nullopt, {}));
         },
         [](Fixture &f) { QVERIFY(!f.channelMap(f.general).contains("default_permissions")); }},
        {"ChannelDelete: out of the space and its category", {},
         [](Fixture &f) { await(f.rest()->deleteChannel(f.voice)); },
         [](Fixture &f) {
             // The id of a channel is kept in three places: the channel list, the space's own list
             // and the category's list. One left behind would refer to a channel that is gone.
             QVERIFY(f.channelMap(f.voice).isEmpty());
             QCOMPARE(Fixture::texts(f.serverMap(f.space).value("channels")), QStringList{f.general});
             const QJsonObject cat = f.serverMap(f.space).value("categories").toArray().at(0).toObject();
             QCOMPARE(Fixture::texts(cat.value("channels")), QStringList{f.general});
         }},
        {"ServerMemberJoin: a stranger joins and is fetched once", {},
         [](Fixture &f) {
             const QString code = await(f.rest()->createInvite(f.general));
             // Carol joins through her own client, so alice's side hears of it only through the
             // socket event.
             await(f.clientFor(f.carolToken)->joinServer(code));
         },
         [](Fixture &f) {
             QVERIFY(f.hasMember(f.space, f.carol));
             // The membership is there once the event is handled, but the profile has to be
             // requested, so it arrives later and is waited for.
             QVERIFY(waitUntil([&] { return f.cache().contains(f.carol); }));
             QCOMPARE(f.cache().find(f.carol)->username(), QStringLiteral("carol"));
             QCOMPARE(f.server.count("GET", "/api/users/" + f.carol), 1);
             // The snapshot itself has no user record for carol. This view must find her through
             // the cache, so that her name can be shown.
             QCOMPARE(f.c().get(allUsersProvider).get().find(f.carol)->username(), QStringLiteral("carol"));
         }},
        {"ServerMemberLeave: a member is kicked", {},
         [](Fixture &f) { await(f.rest()->kickMember(f.space, f.bob)); },
         [](Fixture &f) {
             QVERIFY(!f.hasMember(f.space, f.bob));
             QCOMPARE(f.c().get(serverMemberIdsProvider)(f.space).get(), QStringList{f.alice});
         }},
        {"ServerMemberLeave: the user leaves a space", {},
         [](Fixture &f) { await(f.rest()->leaveOrDeleteServer(f.backyard)); },
         [](Fixture &f) {
             // When the one who leaves is the signed-in user, the event removes the space with its
             // channels and memberships, just as a deletion does.
             QVERIFY(f.serverMap(f.backyard).isEmpty());
             QVERIFY(f.channelMap(f.shed).isEmpty());
             QCOMPARE(f.membershipsOf(f.backyard), 0);
             // Bob is also a member of the space that was left, yet his membership in the other
             // one must remain.
             QVERIFY(f.hasMember(f.space, f.bob));
         }},
        {"ServerMemberUpdate: a nickname", {},
         [](Fixture &f) { await(f.rest()->editMemberNickname(f.space, f.bob, QStringLiteral("阿鲍"))); },
         [](Fixture &f) {
             // The name is read through the same function that the views offer, so this also
             // covers the path from the patched membership to what is displayed.
             QCOMPARE(memberDisplayName(f.c().get(membersProvider).get(), f.c().get(allUsersProvider).get(), f.space,
                                        f.bob),
                      QStringLiteral("阿鲍"));
         }},
        {"ServerMemberUpdate: a nickname cleared", {},
         pushing([](Fixture &f) {
             // The data is empty on purpose: the clear list has to be followed even when the event
             // sets nothing.
             return QJsonObject{{"type", "ServerMemberUpdate"},
                                {"id", QJsonObject{{"server", f.space}, {"user", f.bob}}},
                                {"data", QJsonObject{}},
                                {"clear", QJsonArray{"Nickname"}}};
         }),
         [](Fixture &f) {
             QVERIFY(!f.memberMap(f.space, f.bob).contains("nickname"));
             // Without a nickname the display falls back to the user's own name, here from "小鲍" to
             // "bob".
             QCOMPARE(memberDisplayName(f.c().get(membersProvider).get(), f.c().get(allUsersProvider).get(), f.space,
                                        f.bob),
                      QStringLiteral("bob"));
         }},
        {"ServerRoleUpdate: a new role", {},
         [](Fixture &f) { note = await(f.rest()->createRole(f.space, QStringLiteral("新角色"))).id(); },
         [](Fixture &f) {
             QCOMPARE(f.c().get(serversProvider).get().first().roles().find(note)->name(), QStringLiteral("新角色"));
         }},
        {"ServerRoleUpdate: a colour", {},
         [](Fixture &f) {
             await(f.rest()->editRole(f.space, f.role, std::nullopt, QStringLiteral("#00FF00")));
         },
         [](Fixture &f) {
             // Bob holds the role, so its colour is his: the fixture's #FF8800 gives way to
             // #00FF00, which is red 0, green 255, blue 0.
             QCOMPARE(memberRoleColor(f.c().get(serversProvider).get(), f.c().get(membersProvider).get(), f.space,
                                      f.bob),
                      std::optional<QColor>(QColor(0, 255, 0)));
         }},
        {"ServerRoleUpdate: the roleId spelling, an unknown role made from data", {},
         pushing([](Fixture &f) {
             // The role's id comes as "roleId" here, where another row writes "role_id"; both
             // spellings must be understood.
             return QJsonObject{{"type", "ServerRoleUpdate"},
                                {"id", f.space},
                                {"roleId", kUnknown},
                                {"data", QJsonObject{{"name", "临时"}, {"rank", 5}}}};
         }),
         [](Fixture &f) {
             const QJsonObject roles = f.serverMap(f.space).value("roles").toObject();
             // The unknown role consists of exactly the fields in the data, and the next check
             // makes sure the roles already present were not replaced by it.
             QCOMPARE(roles.value(kUnknown).toObject(), (QJsonObject{{"name", "临时"}, {"rank", 5}}));
             QVERIFY(roles.contains(f.role));
         }},
        {"ServerRoleDelete", {},
         [](Fixture &f) { await(f.rest()->deleteRole(f.space, f.role)); },
         [](Fixture &f) {
             QVERIFY(!f.serverMap(f.space).value("roles").toObject().contains(f.role));
             // With the role gone bob has no coloured role left, so there is no colour at all, not
             // a default one.
             QCOMPARE(memberRoleColor(f.c().get(serversProvider).get(), f.c().get(membersProvider).get(), f.space,
                                      f.bob),
                      std::nullopt);
         }},
        {"UserUpdate: presence and status text", {},
         [](Fixture &f) { await(f.rest()->editSelfStatus(QStringLiteral("Busy"), QStringLiteral("忙"))); },
         [](Fixture &f) {
             const StoatUser *alice = f.c().get(usersProvider).get().find(f.alice);
             QCOMPARE(alice->statusText(), std::optional<QString>(QStringLiteral("忙")));
             QCOMPARE(alice->presence(), std::optional<QString>(QStringLiteral("Busy")));
         }},
        {"UserUpdate: an avatar", {},
         [](Fixture &f) {
             // The file is added to the fake's store first, owned by alice, so that the avatar
             // change has a file to name.
             note = f.state().addFile("avatars", "me.png", "image/png", QByteArray("png"), f.alice);
             await(f.rest()->editSelfAvatar(note));
         },
         [](Fixture &f) {
             QCOMPARE(f.c().get(usersProvider).get().find(f.alice)->avatarId(), std::optional<QString>(note));
         }},
        {"UserUpdate: a clear entry removes only its own top-level key", {},
         pushing([](Fixture &f) {
             // The same event sets the status text and clears it. The clear is applied after the
             // data, so the field must be absent in the end and "stale" must not remain.
             return QJsonObject{{"type", "UserUpdate"},
                                {"id", f.alice},
                                {"data", QJsonObject{{"display_name", "小艾"}, {"status_text", "stale"}}},
                                {"clear", QJsonArray{"StatusText"}}};
         }),
         [](Fixture &f) {
             QCOMPARE(f.userMap(f.alice).value("display_name").toString(), QStringLiteral("小艾"));
             QVERIFY(!f.userMap(f.alice).contains("status_text"));
             // "StatusText" stands for the top-level "status_text" key. The separate "status"
             // object has to stay equal to the fake's copy, so the entry must not reach into it.
             QCOMPARE(f.userMap(f.alice).value("status").toObject(), f.state().users.value(f.alice).value("status").toObject());
         }},

        // Wrong shapes and unknown targets: the snapshot stays as it was.
        {"ServerUpdate without an id", {},
         pushing([](Fixture &) {
             // The rest of the event is well formed, so the missing id is the one reason for
             // leaving it aside. The rows below likewise break one thing at a time.
             return QJsonObject{{"type", "ServerUpdate"}, {"data", QJsonObject{{"name", "x"}}}};
         }),
         {}},
        {"ServerUpdate of an unknown space", {},
         pushing([](Fixture &) {
             return QJsonObject{{"type", "ServerUpdate"}, {"id", kUnknown}, {"data", QJsonObject{{"name", "x"}}}};
         }),
         {}},
        {"ServerDelete of an unknown space", {},
         pushing([](Fixture &) { return QJsonObject{{"type", "ServerDelete"}, {"id", kUnknown}}; }), {}},
        {"ServerCreate naming nothing new", {},
         pushing([](Fixture &f) { return QJsonObject{{"type", "ServerCreate"}, {"id", f.space}}; }), {}},
        {"ChannelCreate without an id", {},
         pushing([](Fixture &f) {
             return QJsonObject{{"type", "ChannelCreate"}, {"server", f.space}, {"name", "x"}};
         }),
         {}},
        {"ChannelUpdate of an unknown channel", {},
         pushing([](Fixture &) {
             return QJsonObject{{"type", "ChannelUpdate"}, {"id", kUnknown}, {"data", QJsonObject{{"name", "x"}}}};
         }),
         {}},
        {"ChannelDelete of an unknown channel", {},
         pushing([](Fixture &) { return QJsonObject{{"type", "ChannelDelete"}, {"id", kUnknown}}; }), {}},
        {"ServerMemberJoin without a user", {},
         pushing([](Fixture &f) { return QJsonObject{{"type", "ServerMemberJoin"}, {"id", f.space}}; }), {}},
        {"ServerMemberJoin of a known membership", {},
         pushing([](Fixture &f) {
             // Bob's membership is already in the snapshot, since signIn() waits for it. A join
             // that repeats it must not add a second entry or notify anyone.
             return QJsonObject{{"type", "ServerMemberJoin"}, {"id", f.space}, {"user", f.bob}};
         }),
         {}},
        {"ServerMemberLeave of an unknown membership", {},
         pushing([](Fixture &f) {
             // The space and the user both exist, but dave is not a member of it, so there is
             // nothing to remove.
             return QJsonObject{{"type", "ServerMemberLeave"}, {"id", f.space}, {"user", f.dave}};
         }),
         {}},
        {"ServerMemberUpdate whose id is not an object", {},
         pushing([](Fixture &f) {
             // For this event the id is an object with a server and a user. A plain space id does
             // not say whose membership is meant.
             return QJsonObject{
                 {"type", "ServerMemberUpdate"}, {"id", f.space}, {"data", QJsonObject{{"nickname", "x"}}}};
         }),
         {}},
        {"ServerRoleUpdate without a role id", {},
         pushing([](Fixture &f) {
             return QJsonObject{{"type", "ServerRoleUpdate"}, {"id", f.space}, {"data", QJsonObject{{"name", "x"}}}};
         }),
         {}},
        {"ServerRoleDelete of an unknown space", {},
         pushing([](Fixture &f) {
             // The role is a real one of another space. It must stay there, because the event is
             // bound to the space it names.
             return QJsonObject{{"type", "ServerRoleDelete"}, {"id", kUnknown}, {"role_id", f.role}};
         }),
         {}},
        {"UserUpdate of a user the snapshot lacks", {},
         pushing([](Fixture &f) {
             // The fake knows dave, but he has no relationship with alice, so her snapshot has no
             // record of him and the event must not create one.
             return QJsonObject{{"type", "UserUpdate"}, {"id", f.dave}, {"data", QJsonObject{{"username", "x"}}}};
         }),
         {}},
        {"an event whose type is not text", {},
         pushing([](Fixture &f) { return QJsonObject{{"type", 5}, {"id", f.space}}; }), {}},
        {"ChannelDelete over a space whose channel list is not a list",
         spaceInReady(QStringLiteral("channels"), QStringLiteral("broken")),
         pushing([](Fixture &f) { return QJsonObject{{"type", "ChannelDelete"}, {"id", f.general}}; }), {}},
        {"ServerRoleUpdate over a space whose roles are not an object",
         spaceInReady(QStringLiteral("roles"), QJsonArray{1, 2}),
         pushing([](Fixture &f) {
             // The event itself is well formed; only the stored roles are broken. They have to
             // stay as they came, not be overwritten by a new object that holds this one role.
             return QJsonObject{{"type", "ServerRoleUpdate"},
                                {"id", f.space},
                                {"role_id", f.role},
                                {"data", QJsonObject{{"name", "x"}}}};
         }),
         {}},
    };
    return rows;
}

} // namespace

class TestReadySync : public QObject {
    Q_OBJECT

private slots:
    void eventsFromTheSocket_data()
    {
        // Only the index travels as test data. The row holds functions, so the test reads it from
        // the table itself.
        QTest::addColumn<int>("row");
        for (int i = 0; i < eventRows().size(); ++i)
            QTest::newRow(eventRows()[i].name) << i;
    }

    void eventsFromTheSocket()
    {
        QFETCH(int, row);
        const EventRow &r = eventRows()[row];
        Fixture f;
        if (r.setup)
            r.setup(f);
        QVERIFY(f.signIn());
        // Frames still on their way after the sign-in are handled first, so they are not counted
        // as effects of the row's action.
        QVERIFY(f.settle());
        // A copy of the whole snapshot, because the provider's value may be replaced by the action
        // and the comparison needs the old one.
        const ReadyData before = *f.ready();
        int notified = 0;
        Subscription watch = f.c().get(readyProvider).watch([&](const auto &) { ++notified; });

        r.act(f);
        // A failed check inside the action returns only from that lambda, so the test has to stop
        // here by itself.
        if (QTest::currentTestFailed())
            return;
        // The mark is pushed after the event on the same socket. Once it has come back, the event
        // has been through the patcher, whether or not it changed anything.
        QVERIFY(f.settle());
        QVERIFY(f.ready());
        if (r.check) {
            QVERIFY(notified > 0);
            r.check(f);
        } else {
            // Stricter than an equal snapshot: the patcher must not even publish an unchanged one,
            // since that would make every view compute again for nothing.
            QCOMPARE(notified, 0);
            QVERIFY(*f.ready() == before);
        }
    }

    // The patcher runs on the events of the session that is signed in: a
    // structural event before any snapshot, or after sign-out, touches nothing.
    void noSnapshotNoPatch()
    {
        Fixture f;
        // Published straight to the provider, since there is no socket before sign-in. The event
        // must neither fail nor bring a snapshot into being.
        f.c().get(lastEventProvider).publish(QJsonObject{{"type", "ChannelDelete"}, {"id", f.general}});
        QVERIFY(!f.ready());
        QVERIFY(f.signIn());
        await(f.auth().logout());
        f.c().get(lastEventProvider).publish(QJsonObject{{"type", "ServerDelete"}, {"id", f.space}});
        QVERIFY(!f.ready());
    }

    // ---- member loading ---------------------------------------------------------

    void membersLoadOncePerSpace()
    {
        Fixture f;
        // A user already cached keeps its record: the list does not replace it.
        UserMap stale;
        // Bob is cached under an old name that the fake does not use, so a record taken from the
        // member list would be noticed.
        stale.insert(f.bob, StoatUser::fromJson(QJsonObject{{"_id", f.bob}, {"username", "旧名"}}));
        f.c().get(userCacheProvider).set(stale);

        QVERIFY(f.signIn()); // the first space is current: its list is loaded
        QCOMPARE(f.memberLoads(f.space), 1);
        // The nickname is part of the membership, which the list does bring, whereas the cached
        // user record below keeps its old name.
        QCOMPARE(f.memberMap(f.space, f.bob).value("nickname").toString(), QStringLiteral("小鲍"));
        QCOMPARE(f.cache().find(f.bob)->username(), QStringLiteral("旧名"));
        QVERIFY(f.cache().contains(f.alice));

        // Snapshot changes keep a loaded space loaded.
        f.push(QJsonObject{{"type", "ChannelUpdate"}, {"id", f.general}, {"data", QJsonObject{{"name", "x"}}}});
        QVERIFY(f.settle());
        auto &selectedServer = f.c().get(selectedServerIdProvider);
        auto &selectedChannel = f.c().get(selectedChannelIdProvider);
        // Selecting a channel can set off a load, as aFailedLoadIsTriedAgain shows; for a space
        // that is already loaded it must not.
        selectedChannel.set(f.general);

        // Selecting another space loads it once.
        selectedServer.set(f.backyard);
        // The snapshot starts with only alice's membership of this space, so bob's presence there
        // proves that the list has arrived.
        QVERIFY(waitUntil([&] { return f.hasMember(f.backyard, f.bob); }));
        // Going back and forth between two loaded spaces must send nothing, which the counts of
        // one each confirm after settle().
        selectedServer.set(f.space);
        selectedServer.set(f.backyard);
        QVERIFY(f.settle());
        QCOMPARE(f.memberLoads(f.space), 1);
        QCOMPARE(f.memberLoads(f.backyard), 1);

        // A fresh "Ready" holds only alice's own memberships: the current space is
        // loaded again, the other one waits until it is current again.
        await(f.auth().refreshReady());
        // The count alone would only show that the request was sent, so the wait also asks for
        // bob, who comes with the answer.
        QVERIFY(waitUntil([&] { return f.memberLoads(f.backyard) == 2 && f.hasMember(f.backyard, f.bob); }));
        QCOMPARE(f.memberLoads(f.space), 1);
        // The space that is not current has lost its loaded mark along with its list; it is this
        // mark that lets the selection below load it again.
        QVERIFY(!f.sync().isHydrated(f.space));
        selectedServer.set(f.space);
        QVERIFY(waitUntil([&] { return f.hasMember(f.space, f.bob); }));
        QCOMPARE(f.memberLoads(f.space), 2);
        // Alice's own membership comes with "Ready" and again with the list, yet there are two
        // entries, hers and bob's, so the list is merged without doubling.
        QCOMPARE(f.membershipsOf(f.space), 2);
    }

    void aFailedLoadIsTriedAgain()
    {
        Fixture f;
        fake::RouteScript fail;
        fail.status = 500;
        fail.body = QByteArray("{\"type\":\"InternalError\"}");
        // The failure is answered once, so the second attempt gets the fake's real list.
        fail.times = 1;
        f.server.script("GET", "/api/servers/:id/members", fail);

        // Bob's membership cannot arrive while the load fails, so signIn() must not wait for it
        // here.
        QVERIFY(f.signIn(false));
        // The request is counted before its answer has been handled. Waiting for the loaded mark
        // to be gone as well makes sure that the failure has been dealt with.
        QVERIFY(waitUntil([&] { return f.memberLoads(f.space) == 1 && !f.sync().isHydrated(f.space); }));
        QVERIFY(!f.hasMember(f.space, f.bob));

        // The next trigger loads it again: here, a channel of that space is selected.
        f.c().get(selectedChannelIdProvider).set(f.general);
        QVERIFY(waitUntil([&] { return f.hasMember(f.space, f.bob); }));
        QCOMPARE(f.memberLoads(f.space), 2);
    }

    // A list naming a membership of another space: that entry is not taken, so the
    // snapshot does not change and nothing loads again in a loop, nor after later
    // changes of the snapshot.
    void entriesOfAnotherSpaceAreSkipped()
    {
        Fixture f;
        fake::RouteScript foreign;
        foreign.status = 200;
        // The answer to the first space's request names a membership of the other space, for dave,
        // who belongs to neither.
        foreign.body = QJsonDocument(QJsonObject{
                                         {"members", QJsonArray{QJsonObject{
                                                         {"_id", QJsonObject{{"server", f.backyard}, {"user", f.dave}}}}}},
                                         {"users", QJsonArray{}}})
                           .toJson();
        f.server.script("GET", "/api/servers/" + f.space + "/members", foreign);

        QVERIFY(f.signIn(false));
        QVERIFY(waitUntil([&] { return f.memberLoads(f.space) == 1; }));
        // Gives a repeated load the time to show itself: if an answer without a usable entry left
        // the space unloaded, more requests would follow in this pause.
        QTest::qWait(300);
        QVERIFY(f.settle());
        QCOMPARE(f.memberLoads(f.space), 1);
        QVERIFY(!f.hasMember(f.backyard, f.dave));

        // A harmless change of the snapshot, which must not be taken as a reason to load the list
        // again.
        f.push(QJsonObject{{"type", "ChannelUpdate"}, {"id", f.general}, {"data", QJsonObject{{"name", "x"}}}});
        QVERIFY(f.settle());
        QTest::qWait(200);
        QCOMPARE(f.memberLoads(f.space), 1);
    }

    // A space whose only member is the user counts as loaded after one load:
    // presence updates and other patches send no request; a new "Ready" (which
    // may have dropped loaded lists) loads it once more, and so does the space
    // coming back after the user left it.
    void aSpaceOfOneLoadsOnce()
    {
        Fixture f;
        // Alice is the only member and "Ready" already holds her, so the list brings nothing new.
        // Whether the space is loaded can therefore not be judged by the members found, and has to
        // be remembered.
        const QString alone = f.state().addServer(f.alice, QStringLiteral("独处"));
        f.state().addChannel(alone, QStringLiteral("自言自语"));
        QVERIFY(f.signIn());
        f.c().get(selectedServerIdProvider).set(alone);
        QVERIFY(waitUntil([&] { return f.memberLoads(alone) == 1; }));
        QVERIFY(f.settle());

        // The snapshot is copied, so it can be compared after the updates have replaced it.
        const auto before = f.ready();
        for (const char *presence : {"Busy", "Idle", "Online", "Focus"}) {
            f.push(QJsonObject{{"type", "UserUpdate"}, {"id", f.alice},
                               {"data", QJsonObject{{"status", QJsonObject{{"presence", presence}}}}}});
            // Bob's online flag is false for "Idle" and true otherwise, so updates of another user
            // are covered too. The Latin-1 wrapper makes this compare the text and not two
            // pointers.
            f.push(QJsonObject{{"type", "UserUpdate"}, {"id", f.bob},
                               {"data", QJsonObject{{"online", QLatin1String(presence) != "Idle"}}}});
        }
        QVERIFY(f.settle());
        // Guards the test: if the updates had been ignored, the request count would stay at 1 for
        // the wrong reason.
        QVERIFY(f.ready() != before); // the snapshot did change
        QTest::qWait(200);
        QCOMPARE(f.memberLoads(alone), 1);
        QVERIFY(f.sync().isHydrated(alone));

        await(f.auth().refreshReady());
        QVERIFY(waitUntil([&] { return f.memberLoads(alone) == 2; }));
        // The request count goes up before the answer is handled, so the loaded mark is waited for
        // separately before the next update is sent.
        QVERIFY(waitUntil([&] { return f.sync().isHydrated(alone); }));
        f.push(QJsonObject{{"type", "UserUpdate"}, {"id", f.alice},
                           {"data", QJsonObject{{"status", QJsonObject{{"presence", "Busy"}}}}}});
        QVERIFY(f.settle());
        QTest::qWait(200);
        QCOMPARE(f.memberLoads(alone), 2);

        // Gone from the snapshot, then back: its list is loaded again.
        f.push(QJsonObject{{"type", "ServerMemberLeave"}, {"id", alone}, {"user", f.alice}});
        QVERIFY(f.settle());
        QVERIFY(f.serverMap(alone).isEmpty());
        // Still selected, so it is asked for once more, and let go when the answer
        // finds no such space.
        QVERIFY(waitUntil([&] { return !f.sync().isHydrated(alone); }));
        // The count is read only now, after the extra request for the missing space has ended, so
        // that the next step can ask for exactly one more.
        const int loads = f.memberLoads(alone);
        // The leave was only a pushed frame, so the fake still has the space. Its stored map can
        // be sent back as new, and its member route still answers.
        f.push(QJsonObject{{"type", "ServerCreate"}, {"id", alone}, {"server", f.state().servers.value(alone)}});
        QVERIFY(waitUntil([&] { return f.memberLoads(alone) == loads + 1; }));
        QVERIFY(f.settle());
        QVERIFY(f.sync().isHydrated(alone));
    }

    // A list that answers after sign-out, or after the next sign-in began, is dropped.
    void aLateListChangesNothing()
    {
        Fixture f;
        fake::RouteScript late;
        late.status = 200;
        late.delayMs = 700;
        late.times = 1;
        // The list names dave, who is not in the fake's real list for this space. If he turns up
        // in the snapshot or the cache, the old answer was taken.
        late.body = QJsonDocument(QJsonObject{
                                      {"members", QJsonArray{QJsonObject{
                                                      {"_id", QJsonObject{{"server", f.space}, {"user", f.dave}}},
                                                      {"nickname", "迟到的"}}}},
                                      {"users", QJsonArray{f.state().userFor(f.alice, f.dave)}}})
                        .toJson();
        f.server.script("GET", "/api/servers/:id/members", late);

        QVERIFY(f.signIn(false));
        // The request has to be under way before the sign-out, or there would be no late answer to
        // drop.
        QVERIFY(waitUntil([&] { return f.memberLoads(f.space) == 1; }));
        await(f.auth().logout());
        // Signing out lets go of the loaded mark although the answer is still pending; otherwise
        // the next session would think the list was there and not ask for it.
        QVERIFY(!f.sync().isHydrated(f.space));
        QVERIFY(f.signIn()); // the new session's own list (bob) arrives
        QTest::qWait(900);   // and the old one has answered by now
        // One request from each session: the first got the delayed list, the second the fake's
        // real one, since the script applies once.
        QCOMPARE(f.memberLoads(f.space), 2);
        QVERIFY(!f.hasMember(f.space, f.dave));
        QVERIFY(!f.cache().contains(f.dave));
        // The old answer must not touch the new session's mark either, or the list would be loaded
        // again without need.
        QVERIFY(f.sync().isHydrated(f.space));

        // The same after sign-out with nobody signing in again.
        f.server.script("GET", "/api/servers/:id/members", late);
        // The current space is already loaded, so another one is selected to set off a request
        // that can meet the delayed answer.
        f.c().get(selectedServerIdProvider).set(f.backyard);
        QVERIFY(waitUntil([&] { return f.memberLoads(f.backyard) == 1; }));
        await(f.auth().logout());
        // Longer than the 700 ms delay, so the answer has come in while nobody is signed in. It
        // must bring back neither a snapshot nor a cached user.
        QTest::qWait(900);
        QVERIFY(!f.ready());
        QVERIFY(!f.cache().contains(f.dave));
    }
};

ZUNO_TEST_MAIN(TestReadySync)
#include "tst_ready_sync.moc"
