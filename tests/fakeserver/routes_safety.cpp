// Blocking and reporting in the fake chat service: the REST routes themselves
// live with the users (routes_rest.cpp) and the maker's API (routes_zuno.cpp);
// this module makes their relationship changes reach the event sockets, as the
// chat server pushes "UserRelationship" to both users at once.
//
// It is the default receiver of FakeState::publish: a test that installs its own
// `onEvent` (to deliver every event, or to record them) replaces it.
#include "fake_modules.h"
#include "fake_server.h"
#include "fake_state.h"
#include "ws_control.h"

#include <QJsonObject>

namespace fake {

void installSafetyRoutes(FakeServer &server)
{
    server.ext<FakeState>().onEvent = [&server](const QJsonObject &event, const QStringList &audience) {
        if (event.value(QStringLiteral("type")).toString() != QLatin1String("UserRelationship"))
            return;
        wsControl(server).pushToUsers(event, audience);
    };
}

} // namespace fake
