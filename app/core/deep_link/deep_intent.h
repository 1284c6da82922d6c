// What a deep link asks the client to open. Parsing needs nothing but Qt Core,
// so the fuzz target can take it alone.
#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace zuno {

struct DeepIntent {
    // "addFriend", "openChat", "openChannel", "wallet" or "openMiniapp".
    QString kind;
    // The link's query parameters, decoded.
    QMap<QString, QString> params;

    bool operator==(const DeepIntent &) const = default;
};

// The intent of a "zuno" link, or of an https link under "/app" on `webHost`
// (only its host name counts); none for anything else. Never fails.
std::optional<DeepIntent> parseDeepLink(const QString &link, const QString &webHost);

} // namespace zuno
