// The fake service with two accounts, a space with two channels and a direct
// conversation, and a container whose session the test sets directly (the
// chat stores read only the session state and the REST client).
#pragma once

#include "fake_state.h"
#include "state/auth_controller.h"
#include "state/notification_settings.h"
#include "state/ready_store.h"
#include "state/session_providers.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zuno::test {

struct ChatFixture {
    explicit ChatFixture(bool fakeClock = true) : env(fakeClock)
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server, true);
        auto &s = state();
        me = s.addUser(QStringLiteral("me"));
        bob = s.addUser(QStringLiteral("bob"));
        meToken = s.addSession(me);
        bobToken = s.addSession(bob);
        space = s.addServer(me, QStringLiteral("home"));
        general = s.addChannel(space, QStringLiteral("general"));
        random = s.addChannel(space, QStringLiteral("random"));
        s.addMember(space, bob);
        dm = s.addDm(me, bob);
    }

    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    ProviderContainer &c() { return env.container(); }

    // The container's session as a sign-in leaves it: the token in the REST
    // client and the session with its user in the auth state.
    void signIn(const QString &userId)
    {
        const QString token = userId == bob ? bobToken : meToken;
        c().get(stoatClientProvider).peek()->sessionToken = token;
        AuthState auth;
        auth.session = Session{QStringLiteral("S-") + userId, userId, token, QStringLiteral("test")};
        auth.user = StoatUser::fromJson(QJsonObject{{QStringLiteral("_id"), userId}});
        c().get(authProvider).stateCell().set(auth);
    }
    void signOut()
    {
        c().get(stoatClientProvider).peek()->sessionToken.reset();
        c().get(authProvider).stateCell().set(AuthState{});
    }

    // A snapshot that knows the space's channels (for the channel -> space lookup).
    void loadSnapshot()
    {
        ReadyData ready;
        for (const QString &id : {general, random, dm})
            ready.channels.append(state().channelFor(me, id));
        ready.servers.append(state().servers.value(space));
        c().get(readyProvider).set(ready);
    }

    // Signed in as me with the snapshot, and these notification levels set for
    // the general channel and the space (an empty one is left unset).
    NotificationSettingsController &signedInWithLevels(const QString &channelLevel, const QString &spaceLevel)
    {
        signIn(me);
        loadSnapshot();
        auto &settings = c().get(notificationSettingsProvider);
        if (!channelLevel.isEmpty())
            await(settings.setChannelLevel(general, channelLevel));
        if (!spaceLevel.isEmpty())
            await(settings.setServerLevel(space, spaceLevel));
        return settings;
    }

    void push(const QJsonObject &event) { c().get(lastEventProvider).publish(event); }

    // A "Message" event as the server sends it, with an id made at the given time.
    QJsonObject message(const QString &channel, const QString &author, const QString &content = QStringLiteral("hi"),
                        qint64 atMs = 1'700'000'000'000)
    {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("Message")},
                           {QStringLiteral("_id"), state().makeUlid(atMs)},
                           {QStringLiteral("channel"), channel},
                           {QStringLiteral("author"), author},
                           {QStringLiteral("content"), content}};
    }

    fake::FakeServer server;
    TestEnv env;
    QString me, bob, meToken, bobToken, space, general, random, dm;
};

} // namespace zuno::test
