// A signed-in client against the fake service, with the patcher running.
//
// The world: alice (the signed-in user) owns "花园" with a text and a voice
// channel in one category and a coloured role that bob holds; bob owns "后院",
// where alice is a member; alice and bob are friends; carol and dave know
// nobody. Every event the fake's REST routes publish reaches the sockets of the
// users it is for, as the chat server does.
#pragma once

#include "core/models/json_read.h"
#include "fake_state.h"
#include "state/auth_controller.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "service_fixture.h"
#include "ws_control.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace zuno::test {

struct SnapshotFixture : ServiceFixture {
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");

    SnapshotFixture()
    {
        auto &s = state();
        alice = s.addUser(QStringLiteral("alice"), kPassword, QStringLiteral("alice@zuno.test"),
                          QStringLiteral("13800001111"));
        bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"),
                        QStringLiteral("13800002222"));
        carol = s.addUser(QStringLiteral("carol"), QStringLiteral("carol-pw"), {}, QStringLiteral("13800003333"));
        dave = s.addUser(QStringLiteral("dave"));
        s.setRelation(alice, bob, QStringLiteral("Friend"));
        bobToken = s.addSession(bob, QStringLiteral("bob's phone"));
        carolToken = s.addSession(carol);

        space = s.addServer(alice, QStringLiteral("花园"));
        general = s.addChannel(space, QStringLiteral("闲聊"));
        voice = s.addChannel(space, QStringLiteral("语音"), true);
        category = s.addCategory(space, QStringLiteral("频道"), {general, voice});
        role = s.addRole(space, QStringLiteral("管理员"), fake::perm::bit(fake::perm::ManageMessages), 0,
                         QStringLiteral("#FF8800"));
        s.addMember(space, bob, {role}, QStringLiteral("小鲍"));

        backyard = s.addServer(bob, QStringLiteral("后院"));
        shed = s.addChannel(backyard, QStringLiteral("杂物间"));
        s.addMember(backyard, alice);

        s.onEvent = [this](const QJsonObject &event, const QStringList &audience) { deliver(event, audience); };
        sync(); // the patcher first, as the program does
        eventSub = c().get(lastEventProvider).subscribe([this](const QJsonObject &e) { seen << e; });
    }

    ReadySync &sync() { return c().get(readySyncProvider); }
    const std::optional<ReadyData> &ready() { return c().get(readyProvider).peek(); }
    std::shared_ptr<StoatClient> rest() { return c().get(stoatClientProvider).peek(); }
    const UserMap &cache() { return c().get(userCacheProvider).peek(); }
    int memberLoads(const QString &serverId)
    {
        return server.count("GET", QStringLiteral("/api/servers/") + serverId + QStringLiteral("/members"));
    }

    // Signs alice in through the session controller and waits for the socket and
    // for the member list of the current space.
    bool signIn(bool waitForMembers = true)
    {
        if (!await(auth().login(server.namedHost(), QStringLiteral("alice@zuno.test"), kPassword)))
            return false;
        if (!waitUntil([&] { return c().get(connectionStateProvider).peek() == WsStatus::connected; }, 10000))
            return false;
        return !waitForMembers || waitUntil([&] { return hasMember(space, bob); }, 10000);
    }

    // Waits until every frame sent so far has been handled (frames keep their order).
    bool settle()
    {
        const QString mark = QStringLiteral("mark-%1").arg(++marks);
        QWebSocket *socket = ws().latest();
        if (!socket)
            return false;
        ws().push(QJsonObject{{"type", "TestMark"}, {"mark", mark}}, socket);
        return waitUntil([&] {
            return !seen.isEmpty() && seen.last().value(QStringLiteral("mark")).toString() == mark;
        });
    }

    void push(const QJsonObject &event) { ws().push(event, ws().latest()); }

    // ---- reading the snapshot ---------------------------------------------------
    template<class List>
    static QJsonObject byId(const List &list, const QString &id)
    {
        for (const QJsonObject &o : list)
            if (jsonAsText(o.value(QStringLiteral("_id"))) == id)
                return o;
        return {};
    }
    QJsonObject serverMap(const QString &id) { return ready() ? byId(ready()->servers, id) : QJsonObject(); }
    QJsonObject channelMap(const QString &id) { return ready() ? byId(ready()->channels, id) : QJsonObject(); }
    QJsonObject userMap(const QString &id) { return ready() ? byId(ready()->users, id) : QJsonObject(); }
    QJsonObject memberMap(const QString &serverId, const QString &userId)
    {
        if (!ready())
            return {};
        for (const QJsonObject &m : ready()->members) {
            const QJsonObject id = m.value(QStringLiteral("_id")).toObject();
            if (id.value(QStringLiteral("server")).toString() == serverId &&
                id.value(QStringLiteral("user")).toString() == userId)
                return m;
        }
        return {};
    }
    bool hasMember(const QString &serverId, const QString &userId) { return !memberMap(serverId, userId).isEmpty(); }
    int membershipsOf(const QString &serverId)
    {
        int n = 0;
        if (ready())
            for (const QJsonObject &m : ready()->members)
                n += m.value(QStringLiteral("_id")).toObject().value(QStringLiteral("server")).toString() == serverId;
        return n;
    }
    static QStringList texts(const QJsonValue &list)
    {
        QStringList out;
        for (const QJsonValue &v : list.toArray())
            out << jsonAsText(v);
        return out;
    }
    static QStringList ids(const QList<QJsonObject> &list)
    {
        QStringList out;
        for (const QJsonObject &o : list)
            out << jsonAsText(o.value(QStringLiteral("_id")));
        return out;
    }

    // Each published event goes to the sockets whose session belongs to its audience.
    void deliver(const QJsonObject &event, const QStringList &audience) { ws().pushToUsers(event, audience); }

    QString alice, bob, carol, dave, bobToken, carolToken;
    QString space, general, voice, category, role, backyard, shed;
    QList<QJsonObject> seen; // every event, after the patcher has handled it
    Subscription eventSub;
    int marks = 0;
};

} // namespace zuno::test
