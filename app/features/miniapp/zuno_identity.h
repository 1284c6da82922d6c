// Who the user is, as the "zunoIdentity" handler tells a mini-app.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

struct ZunoIdentity {
    std::optional<QString> uid;
    std::optional<QString> token;
    std::optional<QString> walletAddress;

    QJsonObject toJson() const
    {
        const auto text = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
        return {{QStringLiteral("uid"), text(uid)},
                {QStringLiteral("token"), text(token)},
                {QStringLiteral("walletAddress"), text(walletAddress)}};
    }

    bool operator==(const ZunoIdentity &) const = default;
};

} // namespace zuno
