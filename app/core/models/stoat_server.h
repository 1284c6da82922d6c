// A server of the chat service, shown to the user as a space.
#pragma once

#include "core/models/stoat_category.h"
#include "core/models/stoat_role.h"
#include "core/permissions/permission_bits.h"
#include "core/util/ordered_map.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zuno {

class StoatServer {
public:
    using Roles = OrderedMap<QString, StoatRole>; // role id -> role

    struct Data {
        QString id{};
        QString name = QStringLiteral("未命名");
        QStringList channels{};
        std::optional<QString> iconId{};
        std::optional<QString> bannerId{};
        QString owner{};
        QList<StoatCategory> categories{};
        Roles roles{};
        std::optional<PermissionBits> defaultPermissions{}; // none: not known
        bool discoverable = false;
        bool operator==(const Data &) const = default;
    };

    StoatServer() = default;
    explicit StoatServer(Data data) : d_(std::move(data)) {}

    // Throws JsonTypeError for "_id", "name", "channels" (a list of texts),
    // "icon"/"banner" ids, "categories" (a list), "roles" (an object of objects)
    // of the wrong type, and for a category or role that refuses its own JSON.
    static StoatServer fromJson(const QJsonObject &json);

    const QString &id() const { return d_.id; }
    const QString &name() const { return d_.name; }
    const QStringList &channels() const { return d_.channels; }
    const std::optional<QString> &iconId() const { return d_.iconId; }
    const std::optional<QString> &bannerId() const { return d_.bannerId; }
    const QString &owner() const { return d_.owner; }
    const QList<StoatCategory> &categories() const { return d_.categories; }
    const Roles &roles() const { return d_.roles; }
    const std::optional<PermissionBits> &defaultPermissions() const { return d_.defaultPermissions; }
    bool discoverable() const { return d_.discoverable; }
    const Data &data() const { return d_; }

    bool operator==(const StoatServer &) const = default;

private:
    Data d_;
};

} // namespace zuno
