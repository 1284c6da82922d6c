/*
 * Maps a session to and from JSON under the same four keys, so a stored one reads back equal.
 */
#include "core/api/session.h"

#include "core/models/json_read.h"

namespace zuno {

Session Session::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "Session");
    // Positional: the order must follow the field order of Session.
    return Session{r.text("_id", {}), r.text("user_id", {}), r.text("token", {}), r.text("name", {})};
}

QJsonObject Session::toJson() const
{
    return QJsonObject{{QStringLiteral("_id"), id},
                       {QStringLiteral("user_id"), userId},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("name"), name}};
}

} // namespace zuno
