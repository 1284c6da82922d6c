/*
 * Builds a channel from a JSON object, mixing strict reads for its identity with lenient ones for
 * its description and recipient lookup.
 */
#include "core/models/stoat_channel.h"

#include "core/models/json_read.h"

namespace zuno {

StoatChannel StoatChannel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatChannel");
    Data d;
    d.id = r.text("_id", d.id);
    // An empty "name" still counts as present; the recipient is consulted only when the key is
    // missing or null.
    if (const auto name = r.optionalText("name")) {
        d.name = *name;
    } else if (const auto recipient = r.objectIfAny("recipient")) {
        d.name = recipient->text("username", d.name);
    }
    d.server = r.optionalText("server");
    d.channelType = r.text("channel_type", d.channelType);
    // Any "voice" value other than null marks a voice channel, even false or an empty object.
    d.isVoice = r.has("voice") || d.channelType == QLatin1String("VoiceChannel");
    d.description = r.optionalAsText("description");
    d.defaultOverride = StoatPermissionOverride::fromJson(r.value("default_permissions"));
    if (const auto overrides = r.object("role_permissions")) {
        const QJsonObject &all = overrides->json();
        for (auto it = all.begin(); it != all.end(); ++it) {
            // A role whose value yields no override gets no entry in the map.
            if (const auto o = StoatPermissionOverride::fromJson(it.value()))
                d.roleOverrides.insert(it.key(), *o);
        }
    }
    return StoatChannel(std::move(d));
}

} // namespace zuno
