#include "config_routes.h"
#include "fake_modules.h"
#include "fake_server.h"

#include <QJsonObject>

namespace fake {

void installConfigRoutes(FakeServer &server)
{
    // The maker's configuration: the list of service hosts the client may try.
    server.route("GET", QStringLiteral("/zuno/config"), [&server](FakeRequest &) {
        QJsonObject body;
        if (const auto &hosts = server.ext<ConfigRoutes>().hosts)
            body.insert(QStringLiteral("hosts"), *hosts);
        return FakeResponse::json(body);
    });
}

} // namespace fake
