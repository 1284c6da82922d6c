/*
 * Converts a channel group from JSON and back, keeping the order of its channels.
 */
#include "core/models/stoat_category.h"

#include "core/models/json_read.h"

#include <QJsonArray>

namespace zuno {

StoatCategory StoatCategory::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatCategory");
    Data d;
    d.id = r.asText("id", d.id);
    d.title = r.asText("title", d.title);
    // A missing list gives no channels, but one id that is not a string throws, so toJson() cannot
    // write back an id altered by conversion.
    d.channels = r.strictTextList("channels");
    return StoatCategory(std::move(d));
}

QJsonObject StoatCategory::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), d_.id},
        {QStringLiteral("title"), d_.title},
        {QStringLiteral("channels"), QJsonArray::fromStringList(d_.channels)},
    };
}

} // namespace zuno
