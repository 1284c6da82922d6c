// The chat server's ids are ULIDs: the first ten characters are the creation
// time in milliseconds, in Crockford's base 32.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace zuno {

// The creation time of an id, in local time; none for an id shorter than ten
// characters, one with a character outside the alphabet among its first ten
// (I, L, O and U are not accepted), or a time of zero.
std::optional<QDateTime> ulidToDate(const QString &id);
// The same creation time in milliseconds since the epoch, not yet turned into
// local time (which costs more than reading the id).
std::optional<qint64> ulidToMSecs(QStringView id);

} // namespace zuno
