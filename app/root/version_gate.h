// The minimum client version that the maker's API demands. Any failure of the
// check lets the user in; versions compare by their first three numeric parts.
#pragma once

#include "app_export.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace zuno {

class Clock;
class StoatClient;

// Whether `current` is lower than `minimum`. Each is split at "."; a part that
// is not a plain decimal integer ("3-beta", "3+7") counts as 0, a missing one
// as 0; only the first three positions are compared.
ZUNO_APP_EXPORT bool versionLowerThan(const QString &current, const QString &minimum);

inline constexpr std::chrono::milliseconds kVersionCheckTimeout{5000};

// The minimum version when `currentVersion` is lower than it, else none. Never
// fails: a time-out (on `clock`), a network error, any HTTP status, a maker's
// API that is not open or an answer of the wrong shape all give none.
ZUNO_APP_EXPORT QCoro::Task<std::optional<QString>>
checkMinVersion(std::shared_ptr<StoatClient> client, Clock &clock, QString currentVersion,
                std::chrono::milliseconds timeout = kVersionCheckTimeout);

} // namespace zuno
