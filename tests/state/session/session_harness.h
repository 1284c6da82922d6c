// Shared by the session tests: a fake service with seeded accounts, an
// environment pointing at it, and short ways to reach the session cells.
#pragma once

#include "fake_state.h"
#include "route_scripts.h"
#include "state/auth_controller.h"
#include "service_fixture.h"
#include "ws_control.h"

#include <QDir>

#include <algorithm>
#include <exception>
#include <memory>
#include <QFile>
#include <QJsonDocument>

#include <QCoroTask>

namespace zuno::test {

struct SessionHarness : ServiceFixture {
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");
    static inline const QString kPhone = QStringLiteral("13800001111");
    static inline const QString kEmail = QStringLiteral("alice@zuno.test");

    explicit SessionHarness(bool fakeClock = false) : ServiceFixture(fakeClock)
    {
        // Alice: in a space with a text channel, a friend of Bob.
        aliceId = state().addUser(QStringLiteral("alice"), kPassword, kEmail, kPhone);
        bobId = state().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"));
        state().setRelation(aliceId, bobId, QStringLiteral("Friend"));
        // Alice has never chosen a presence.
        QJsonObject alice = state().users.value(aliceId);
        alice.remove(QStringLiteral("status"));
        state().users.insert(aliceId, alice);
        // Someone else is signed in too, so the socket checks tokens against the state.
        state().addSession(bobId, QStringLiteral("bob's phone"));
        spaceId = state().addServer(aliceId, QStringLiteral("花园"));
        channelId = state().addChannel(spaceId, QStringLiteral("闲聊"));
    }

    const AuthState &authState() { return auth().state(); }
    QString host() const { return server.namedHost(); }
    WsStatus connection() { return c().get(connectionStateProvider).peek(); }
    const std::optional<ReadyData> &ready() { return c().get(readyProvider).peek(); }
    QHash<QString, QString> &stored() { return env.keychain->items; }
    std::shared_ptr<StoatClient> rest() { return c().get(stoatClientProvider).peek(); }
    std::shared_ptr<EventClient> socket() { return c().get(eventClientProvider).peek(); }

    bool waitConnected(int ms = 10000)
    {
        return waitUntil([&] { return connection() == WsStatus::connected; }, ms);
    }
    bool signIn()
    {
        return await(auth().login(host(), kEmail, kPassword)) && waitConnected();
    }
    QString cachePath(const QString &userId) { return auth().readyCacheFile(userId).value_or(QString()); }
    QJsonObject cacheFile(const QString &userId)
    {
        QFile f(cachePath(userId));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    template<class List>
    static QStringList idsOf(const List &list)
    {
        QStringList out;
        for (const auto &o : list)
            out << o.value(QStringLiteral("_id")).toString();
        return out;
    }
    // The fake's session of the signed-in user ends: its token answers 401 from now on.
    void endServerSessions()
    {
        auto &sessions = state().sessions;
        sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                      [&](const fake::FakeSession &s) { return s.userId == aliceId; }),
                       sessions.end());
    }

    QString aliceId, bobId, spaceId, channelId;
};

} // namespace zuno::test
