/*
 * Decides whether the running client is too old by asking the API for its minimum version and
 * racing that request against a timer. Both sides report into one VersionRace, and
 * checkMinVersion() waits for the first outcome. An answer is compared by versionLowerThan(), part
 * by part; a missing client, a time-out, an error or an empty answer lets the user in.
 */
#include "root/version_gate.h"

#include "core/api/stoat_client.h"
#include "core/base/async_cell.h"
#include "core/base/completion.h"
#include "core/platform/clock.h"

#include <QDebug>
#include <QStringList>

#include <exception>

namespace zuno {

namespace {

qulonglong versionPart(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    const QString &p = parts[index];
    if (p.isEmpty())
        return 0;
    // Checked by hand because toULongLong() also accepts a sign or surrounding spaces, so "+7"
    // would count as 7 instead of 0.
    for (QChar c : p)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qulonglong n = p.toULongLong(&ok);
    // Digits that overflow 64 bits, such as 18446744073709551616, also count as 0.
    return ok ? n : 0;
}

struct VersionOutcome {
    bool timedOut = false;
    std::optional<QString> minimum;
    std::exception_ptr error;
};

// Shared by the request and the timer; whichever ends first decides.
struct VersionRace {
    Completion<VersionOutcome> done;
    std::unique_ptr<QObject> timerContext = std::make_unique<QObject>();
};

QCoro::Task<> fetchInto(std::shared_ptr<StoatClient> client, std::shared_ptr<VersionRace> race)
{
    VersionOutcome outcome;
    try {
        outcome.minimum = co_await client->fetchMinVersion();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    race->done.complete(std::move(outcome));
}

} // namespace

bool versionLowerThan(const QString &current, const QString &minimum)
{
    const QStringList a = current.split(QLatin1Char('.'));
    const QStringList b = minimum.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        const qulonglong x = versionPart(a, i);
        const qulonglong y = versionPart(b, i);
        // The first differing part decides: "1.10.0" against "1.9.9" compares 10 with 9 as numbers
        // and is not lower. "1.2" equals "1.2.0".
        if (x != y)
            return x < y;
    }
    return false;
}

QCoro::Task<std::optional<QString>> checkMinVersion(std::shared_ptr<StoatClient> client, Clock &clock,
                                                    QString currentVersion, std::chrono::milliseconds timeout)
{
    if (!client)
        co_return std::nullopt;
    auto race = std::make_shared<VersionRace>();
    // The timer holds the race weakly, so a pending time-out does not keep it alive.
    std::weak_ptr<VersionRace> weak = race;
    clock.singleShot(timeout, race->timerContext.get(), [weak] {
        if (auto r = weak.lock())
            r->done.complete(VersionOutcome{true, std::nullopt, nullptr});
    });
    // The request may outlive the check after a time-out; its answer is dropped.
    (void)fetchInto(client, race);
    auto wait = race->done.wait();
    const VersionOutcome outcome = co_await std::move(wait);
    // Releases the timer's context once the race is decided; a slow request may still hold the
    // race itself.
    race->timerContext.reset();
    if (outcome.timedOut) {
        qInfo() << "[version] check timed out; letting the user in";
        co_return std::nullopt;
    }
    if (outcome.error) {
        qInfo().noquote() << "[version] check failed; letting the user in:" << describeAsyncError(outcome.error);
        co_return std::nullopt;
    }
    if (!outcome.minimum)
        co_return std::nullopt;
    if (versionLowerThan(currentVersion, *outcome.minimum))
        co_return QString(*outcome.minimum);
    co_return std::nullopt;
}

} // namespace zuno

