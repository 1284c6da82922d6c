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
#include <QWebSocket>

namespace fake {

namespace {

// The user whose session authenticated the client, or "".
QString userOfClient(FakeState &state, WsControl &ws, int index)
{
    QString user;
    for (const QJsonObject &frame : ws.receivedJson(index))
        if (frame.value(QStringLiteral("type")).toString() == QLatin1String("Authenticate"))
            if (const auto session = state.sessionByToken(frame.value(QStringLiteral("token")).toString()))
                user = session->userId;
    return user;
}

} // namespace

void installSafetyRoutes(FakeServer &server)
{
    server.ext<FakeState>().onEvent = [&server](const QJsonObject &event, const QStringList &audience) {
        if (event.value(QStringLiteral("type")).toString() != QLatin1String("UserRelationship"))
            return;
        auto &state = server.ext<FakeState>();
        auto &ws = wsControl(server);
        for (int i = 0; i < ws.clientCount(); ++i) {
            QWebSocket *client = ws.client(i);
            if (!client)
                continue;
            const QString user = userOfClient(state, ws, i);
            if (!user.isEmpty() && audience.contains(user))
                ws.push(event, client);
        }
    };
}

} // namespace fake
