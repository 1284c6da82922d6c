/*
 * Builds the object text by hand, joining separately serialised keys and values, so the order of
 * the given fields reaches the output untouched. Only the outer keys gain from this: an object
 * nested inside a value is still a QJsonObject and keeps that class's order.
 */
#include "state/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zuno {

namespace {

// One value as compact JSON: wrapped in a list so that scalars serialise too.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the list's own brackets, so ["a"] leaves "a" with its quotes and escapes.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray objectText(const OrderedJsonFields &fields)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : fields) {
        if (!first)
            out += ',';
        first = false;
        out += valueText(key);
        out += ':';
        out += valueText(value);
    }
    out += '}';
    return out;
}

} // namespace

QString orderedJsonText(const OrderedJsonFields &fields)
{
    return QString::fromUtf8(objectText(fields));
}

QString orderedJsonArrayText(const QList<OrderedJsonFields> &objects)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            out += ',';
        out += objectText(objects.at(i));
    }
    out += ']';
    return QString::fromUtf8(out);
}

} // namespace zuno
