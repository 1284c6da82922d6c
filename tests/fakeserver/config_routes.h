// State of the "/zuno/config" route: what it answers, set by a test through
// server.ext<fake::ConfigRoutes>().
#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

namespace fake {

struct ConfigRoutes {
    // The "hosts" value of the answer, any JSON (a list normally); none leaves
    // the key out.
    std::optional<QJsonValue> hosts = QJsonValue(QJsonArray{});
};

} // namespace fake
