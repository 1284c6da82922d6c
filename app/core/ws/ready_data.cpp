/*
 * Converts the snapshot between its JSON object and its four lists. Reading passes each key's
 * value through the same filter, and writing rebuilds an array from each list. The record caches
 * take no part, so a snapshot read here has both pointers null.
 */
#include "core/ws/ready_data.h"

#include <QJsonArray>

namespace zuno {

namespace {

QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    // Each object shares the decoded document's storage; nothing is copied deeply.
    for (const QJsonValue &entry : array)
        if (entry.isObject())
            out.append(entry.toObject());
    return out;
}

// A template because it serves both list types: a QList yields its stored objects, while a
// JsonObjectList kept as text parses each entry as the loop reaches it.
template<class List>
QJsonArray arrayOf(const List &objects)
{
    QJsonArray out;
    for (const QJsonObject &o : objects)
        out.append(o);
    return out;
}

} // namespace

ReadyData ReadyData::fromJson(const QJsonObject &ready)
{
    ReadyData data;
    data.users = objectsOf(ready.value(QLatin1String("users")));
    data.servers = objectsOf(ready.value(QLatin1String("servers")));
    data.channels = objectsOf(ready.value(QLatin1String("channels")));
    data.members = objectsOf(ready.value(QLatin1String("members")));
    return data;
}

QJsonObject ReadyData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("users"), arrayOf(users)},
        {QStringLiteral("servers"), arrayOf(servers)},
        {QStringLiteral("channels"), arrayOf(channels)},
        {QStringLiteral("members"), arrayOf(members)},
    };
}

} // namespace zuno
