// JSON text of an object whose keys keep the order given (QJsonObject sorts
// them), for the stored values whose key order is part of their form.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace zuno {

using OrderedJsonFields = QList<QPair<QString, QJsonValue>>;

// Compact JSON text of the fields, in their order.
QString orderedJsonText(const OrderedJsonFields &fields);
// Compact JSON text of a list of such objects.
QString orderedJsonArrayText(const QList<OrderedJsonFields> &objects);

} // namespace zuno
