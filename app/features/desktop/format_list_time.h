// The short time of a list row: HH:mm today (and for any later day), "昨天",
// a weekday for the last week, month/day this year, else year/month/day.
#pragma once

#include "app_export.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zuno {

// Days are counted between local calendar dates, so a day of 23 or 25 hours
// (a clock change) still counts as one.
ZUNO_APP_EXPORT QString formatListTime(const std::optional<QDateTime> &time, const QDateTime &now);

} // namespace zuno
