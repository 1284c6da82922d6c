#include "core/models/stoat_server.h"

#include "core/models/json_read.h"

namespace zuno {

StoatServer StoatServer::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatServer");
    Data d;
    d.id = r.text("_id", d.id);
    d.name = r.text("name", d.name);
    d.channels = r.strictTextList("channels");
    // The file's own "_id" must be text; a file that is not an object has none.
    if (const auto icon = r.objectIfAny("icon"))
        d.iconId = icon->optionalText("_id");
    if (const auto banner = r.objectIfAny("banner"))
        d.bannerId = banner->optionalText("_id");
    d.owner = r.asText("owner", d.owner);
    d.categories = r.records<StoatCategory>("categories");
    if (const auto roles = r.object("roles")) {
        const QJsonObject &all = roles->json();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (jsonIsAbsent(it.value()))
                continue; // a role that is null is no role
            if (!it.value().isObject())
                roles->fail(it.key().toUtf8().constData(), "an object");
            d.roles.insert(it.key(), StoatRole::fromJson(it.key(), it.value().toObject()));
        }
    }
    d.defaultPermissions = parsePermissionBits(r.value("default_permissions"));
    d.discoverable = r.isTrue("discoverable");
    return StoatServer(std::move(d));
}

} // namespace zuno
