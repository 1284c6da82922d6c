/*
 * Keeps one entry per URL, holding a cell for watchers and a gate for awaiters. The call operator
 * and preview both go through _entry, which creates the entry and starts its fetch on the first
 * ask. _fetch sets the cell before it opens the gate, so whoever waited on the gate finds the
 * answer in place.
 */
#include "state/embed_cache.h"

#include "core/async/task_util.h"

#include <QPointer>

namespace zuno {

std::unique_ptr<EmbedCache> makeEmbedCache(ProviderContainer &c)
{
    auto *clients = &c.get(stoatClientProvider);
    return std::make_unique<EmbedCache>([clients] { return clients->peek(); });
}

EmbedCache::EmbedCache(std::function<std::shared_ptr<StoatClient>()> currentClient) : currentClient_(std::move(currentClient)) {}

EmbedCache::Entry &EmbedCache::_entry(const QString &url)
{
    auto it = entries_.find(url);
    if (it != entries_.end())
        return *it->second;
    // The entry goes into the map before the fetch starts: without a client _fetch reaches its end
    // without waiting, and it looks the URL up with at(), which throws when the key is missing.
    Entry &entry = *entries_.emplace(url, std::make_unique<Entry>()).first->second;
    detach(_fetch(url, currentClient_()), QStringLiteral("[embed] fetch:"));
    return entry;
}

Cell<EmbedPreview> &EmbedCache::operator()(const QString &url)
{
    return _entry(url).cell;
}

QCoro::Task<std::optional<QJsonObject>> EmbedCache::preview(QString url)
{
    QPointer<EmbedCache> self(this);
    Entry &entry = _entry(url);
    co_await entry.done.wait();
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QJsonObject>(entry.cell.peek().value);
}

QCoro::Task<> EmbedCache::_fetch(QString url, std::shared_ptr<StoatClient> client)
{
    QPointer<EmbedCache> self(this);
    std::optional<QJsonObject> value;
    if (client) {
        try {
            value = co_await client->fetchEmbed(url);
        } catch (const std::exception &) {
            // A preview that cannot be had is no preview.
        }
    }
    if (!self)
        co_return;
    Entry &entry = *entries_.at(url);
    entry.cell.set(EmbedPreview{false, value});
    entry.done.open();
}

} // namespace zuno
