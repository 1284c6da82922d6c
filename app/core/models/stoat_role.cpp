/*
 * Converts a role between its JSON object and Data; the id travels outside that object, so a round
 * trip needs the caller to supply it again.
 */
#include "core/models/stoat_role.h"

#include "core/models/json_read.h"

namespace zuno {

StoatRole StoatRole::fromJson(const QString &id, const QJsonObject &json)
{
    const JsonReader r(json, "StoatRole");
    Data d;
    d.id = id;
    d.name = r.asText("name", d.name);
    d.colour = r.optionalAsText("colour");
    // An absent rank keeps the default 0, while one that is present but not a number is an error.
    if (const QJsonValue rank = r.value("rank"); !jsonIsAbsent(rank)) {
        if (!rank.isDouble())
            r.fail("rank", "a number");
        // Exact integers beyond 2^53 would lose bits through a double.
        d.rank = jsonExactInteger(rank).value_or(truncateToInt64(rank.toDouble()));
    }
    d.permissions = r.asText("permissions", d.permissions);
    return StoatRole(std::move(d));
}

QJsonObject StoatRole::toJson() const
{
    return QJsonObject{
        {QStringLiteral("name"), d_.name},
        {QStringLiteral("colour"), d_.colour ? QJsonValue(*d_.colour) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("rank"), d_.rank},
        {QStringLiteral("permissions"), d_.permissions},
    };
}

} // namespace zuno
