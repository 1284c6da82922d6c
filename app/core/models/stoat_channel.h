// A channel: a text or voice channel of a space, or a direct or group conversation.
#pragma once

#include "core/models/stoat_permission_override.h"
#include "core/util/ordered_map.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

class StoatChannel {
public:
    using RoleOverrides = OrderedMap<QString, StoatPermissionOverride>; // role id -> override

    struct Data {
        QString id{};
        QString name = QStringLiteral("未命名频道");
        std::optional<QString> server{}; // none for direct and group conversations
        QString channelType{};
        bool isVoice = false;
        std::optional<QString> description{};
        std::optional<StoatPermissionOverride> defaultOverride{};
        RoleOverrides roleOverrides{};
        bool operator==(const Data &) const = default;
    };

    StoatChannel() = default;
    explicit StoatChannel(Data data) : d_(std::move(data)) {}

    // The name is "name", else the recipient's "username". Throws JsonTypeError for
    // "_id", "name", the recipient's "username", "server", "channel_type" or
    // "role_permissions" (an object) of the wrong type.
    static StoatChannel fromJson(const QJsonObject &json);

    const QString &id() const { return d_.id; }
    const QString &name() const { return d_.name; }
    const std::optional<QString> &server() const { return d_.server; }
    const QString &channelType() const { return d_.channelType; }
    bool isVoice() const { return d_.isVoice; }
    const std::optional<QString> &description() const { return d_.description; }
    const std::optional<StoatPermissionOverride> &defaultOverride() const { return d_.defaultOverride; }
    const RoleOverrides &roleOverrides() const { return d_.roleOverrides; }
    const Data &data() const { return d_; }

    bool operator==(const StoatChannel &) const = default;

private:
    Data d_;
};

} // namespace zuno
