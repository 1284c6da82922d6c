// A user of the chat server, as the server and the ready snapshot describe it.
#pragma once

#include "core/util/ordered_map.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

class StoatUser {
public:
    // user id -> relationship text ("Friend", "Blocked", ...), in the server's order
    using Relations = OrderedMap<QString, QString>;

    struct Data {
        QString id{};
        QString username = QStringLiteral("?");
        std::optional<QString> avatarId{};
        bool online = false;
        std::optional<QString> discriminator{};
        std::optional<QString> statusText{};
        std::optional<QString> presence{};
        QString relationship = QStringLiteral("None");
        Relations relations{};
        bool operator==(const Data &) const = default;
    };

    StoatUser() = default;
    explicit StoatUser(Data data) : d_(std::move(data)) {}

    // Throws JsonTypeError for "_id", "username", "online" or "relations" of the
    // wrong type, or an "avatar" that is not an object with a text "_id".
    static StoatUser fromJson(const QJsonObject &json);

    // The same user with presence replaced (none clears it).
    StoatUser copyWith(std::optional<QString> presence) const;

    const QString &id() const { return d_.id; }
    const QString &username() const { return d_.username; }
    const std::optional<QString> &avatarId() const { return d_.avatarId; }
    bool online() const { return d_.online; }
    const std::optional<QString> &discriminator() const { return d_.discriminator; }
    const std::optional<QString> &statusText() const { return d_.statusText; }
    const std::optional<QString> &presence() const { return d_.presence; }
    const QString &relationship() const { return d_.relationship; }
    const Relations &relations() const { return d_.relations; }
    const Data &data() const { return d_; }

    bool operator==(const StoatUser &) const = default;

private:
    Data d_;
};

} // namespace zuno
