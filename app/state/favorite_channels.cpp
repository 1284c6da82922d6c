/*
 * Keeps the favourites in memory and writes them to storage as one joined text. A toggle shows at
 * once; before the load has ended it is also queued and its write waits at the gate. _load replays
 * the queue over the stored ids, publishes the result and only then opens the gate, so the waiting
 * writes carry the merged list.
 */
#include "state/favorite_channels.h"

#include "core/async/task_util.h"

#include <QDebug>
#include <QPointer>

namespace zuno {

namespace {

// Returns whether the id is a favourite afterwards.
bool toggleIn(QStringList &ids, const QString &id)
{
    if (ids.removeOne(id))
        return false;
    ids.append(id);
    return true;
}

} // namespace

FavoriteChannelsController::FavoriteChannelsController(SafeStorage &storage) : storage_(storage) {}

void FavoriteChannelsController::startLoading()
{
    if (std::exchange(started_, true))
        return;
    detach(_load(), QStringLiteral("[settings] favourites load:"));
}

QCoro::Task<> FavoriteChannelsController::whenLoaded()
{
    return gate_.wait();
}

QCoro::Task<> FavoriteChannelsController::toggle(QString channelId)
{
    QStringList next = state();
    const bool added = toggleIn(next, channelId);
    setState(next);
    if (!gate_.isOpen()) {
        // Replayed as the outcome the user saw, not as a flip: a stored favourite
        // that showed as missing stays a favourite when it is tapped.
        pendingToggles_.append({channelId, added});
        QPointer<FavoriteChannelsController> self(this);
        co_await gate_.wait();
        if (!self)
            co_return;
    }
    // Read again after the wait, since _load has replaced the state by then. With "a,b" stored and
    // c tapped early, next holds just c, while the state is now a, b, c.
    const QString text = state().join(QLatin1Char(','));
    co_await storage_.write(kStorageKey, text);
}

QCoro::Task<> FavoriteChannelsController::_load()
{
    QPointer<FavoriteChannelsController> self(this);
    QStringList loaded;
    try {
        const std::optional<QString> raw = co_await storage_.read(kStorageKey);
        if (!self)
            co_return;
        if (raw) {
            for (const QString &id : raw->split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!loaded.contains(id))
                    loaded.append(id);
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << "[settings] cannot read the favourites:" << e.what();
    }
    // Replayed in the order of the taps, so the last one decides: with a stored, two early taps on
    // a queue true and then false, and a ends up removed.
    for (const auto &[id, added] : std::exchange(pendingToggles_, {})) {
        if (!added)
            loaded.removeAll(id);
        else if (!loaded.contains(id))
            loaded.append(id);
    }
    setState(loaded);
    gate_.open();
}

} // namespace zuno
