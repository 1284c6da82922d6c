// The fake chat service with two accounts, a space owned by bob with a voice
// channel, a group conversation, and the scripted engine, room and microphone
// permission registered. The session is set directly, as a sign-in leaves it.
#pragma once

#include "core/models/stoat_channel.h"
#include "fake_state.h"
#include "scripted_rtc_engine.h"
#include "scripted_voice_room.h"
#include "state/auth_controller.h"
#include "state/session_providers.h"
#include "state/voice_state.h"
#include "test_env.h"

#include <QJsonObject>

namespace zuno::test {

// Wires the fake server, a test environment and the scripted plugins together, then fills the
// server's state with accounts, a space and a group. A test calls signIn() first, drives the
// controller through vc(), and reads the outcome from vs(), channelUsers() and callLog(). The
// plugins are shared with the container, so what the scripted room and engine record stays
// reachable through rooms and engines.
struct VoiceFixture {
    explicit VoiceFixture(const QString &platform = QStringLiteral("windows")) : env(false)
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server, true);
        env.settings.platform = platform;
        env.settings.agoraAppId = fake::FakeState().agoraAppId;
        env.plugins.add<RtcEnginePlugin>(engines);
        env.plugins.add<VoiceRoomPlugin>(rooms);
        env.plugins.add<PermissionsPlugin>(permissions);
        auto &s = state();
        me = s.addUser(QStringLiteral("me"));
        bob = s.addUser(QStringLiteral("bob"));
        carol = s.addUser(QStringLiteral("carol"));
        meToken = s.addSession(me);
        space = s.addServer(bob, QStringLiteral("home"));
        s.addMember(space, me);
        s.addMember(space, carol);
        voice = s.addChannel(space, QStringLiteral("语音大厅"), true);
        group = s.addGroup(me, QStringLiteral("小组"), {bob, carol});
        // The scripted room joins under this identity, so it has to be the id the fake handed out
        // for "me", known only after addUser().
        rooms->log->local.identity = me;
    }

    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    ProviderContainer &c() { return env.container(); }
    VoiceController &vc() { return c().get(voiceProvider); }
    const VoiceState &vs() { return vc().state(); }
    const VoiceChannelUsers &channelUsers() { return c().get(voiceChannelUsersProvider).peek(); }

    // The token goes into both the client and the auth cell. It is the one addSession()
    // registered, so the fake recognises it.
    void signIn()
    {
        c().get(stoatClientProvider).peek()->sessionToken = meToken;
        AuthState auth;
        auth.session = Session{QStringLiteral("S-me"), me, meToken, QStringLiteral("test")};
        auth.user = StoatUser::fromJson(QJsonObject{{QStringLiteral("_id"), me}});
        c().get(authProvider).stateCell().set(auth);
    }
    void signOut()
    {
        c().get(stoatClientProvider).peek()->sessionToken.reset();
        c().get(authProvider).stateCell().set(AuthState{});
    }
    StoatChannel channel(const QString &id) { return StoatChannel::fromJson(state().channelFor(me, id)); }
    // The paths of the call endpoints the fake served, in order.
    QStringList callLog()
    {
        QStringList out;
        // Keeps the last path segment: "/api/channels/x/join_call" becomes "join_call". Other
        // requests are skipped.
        for (const auto &r : server.requests())
            if (r.path.endsWith(QLatin1String("_call")) || r.path.startsWith(QLatin1String("/zuno/voice")))
                out << r.path.section(QLatin1Char('/'), -1);
        return out;
    }
    // The pointer is borrowed from a weak one: null once the room is gone, and not to be kept.
    ScriptedVoiceRoom *room() { return rooms->last.lock().get(); }
    // Needs a handler already set on the engine; there is no null check.
    RtcEventHandler &engineEvents() { return *engines->log->handler; }

    // Declared before env, so it is destroyed after it.
    fake::FakeServer server;
    TestEnv env;
    std::shared_ptr<ScriptedRtcPlugin> engines = std::make_shared<ScriptedRtcPlugin>();
    std::shared_ptr<ScriptedRoomPlugin> rooms = std::make_shared<ScriptedRoomPlugin>();
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
    QString me, bob, carol, meToken, space, voice, group;
};

} // namespace zuno::test
