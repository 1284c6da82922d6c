// A fake service on loopback and an environment pointing at it, with short
// ways to reach the service's state and socket controls and the client's
// session. Fixtures seed their own world on top.
#pragma once

#include "fake_server.h"
#include "fake_state.h"
#include "state/auth_controller.h"
#include "config/instance_config_provider.h"
#include "state/session_providers.h"
#include "test_env.h"
#include "ws_control.h"

#include <memory>

namespace zuno::test {

struct ServiceFixture {
    explicit ServiceFixture(bool useFakeClock = false) : env(useFakeClock)
    {
        if (!server.listen())
            qFatal("fake service cannot listen");
        env.useServer(server);
    }

    ProviderContainer &c() { return env.container(); }
    fake::FakeState &state() { return server.ext<fake::FakeState>(); }
    fake::WsControl &ws() { return fake::wsControl(server); }
    AuthController &auth() { return c().get(authProvider); }

    // A REST client of its own for another user.
    std::shared_ptr<StoatClient> clientFor(const QString &token)
    {
        auto client = std::make_shared<StoatClient>(c().get(instanceConfigProvider).peek(), env.settings, env.clock());
        client->sessionToken = token;
        return client;
    }

    fake::FakeServer server;
    TestEnv env;
};

} // namespace zuno::test
