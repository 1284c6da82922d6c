// The user's favourite channels: a set of channel ids in the order they were
// added, persisted as the ids joined by "," under "favorite_channels".
#pragma once

#include "core/storage/safe_storage.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "core/base/provider_container.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <vector>

namespace zuno {

// The value is a list without duplicates: a set that keeps insertion order.
class FavoriteChannelsController : public StateController<QStringList> {
public:
    static inline const QString kStorageKey = QStringLiteral("favorite_channels");

    explicit FavoriteChannelsController(SafeStorage &storage);

    void startLoading();
    bool loaded() const { return gate_.isOpen(); }
    QCoro::Task<> whenLoaded();

    bool contains(const QString &channelId) const { return state().contains(channelId); }
    // Removes the id, or adds it at the end; completes after the write.
    QCoro::Task<> toggle(QString channelId);

private:
    QCoro::Task<> _load();

    SafeStorage &storage_;
    Gate gate_;
    bool started_ = false;
    // Toggles made before the load ended, as what the user asked for (id, now a
    // favourite), replayed over the loaded set.
    QList<QPair<QString, bool>> pendingToggles_;
};

inline const Provider<FavoriteChannelsController> favoriteChannelsProvider{
    "favoriteChannelsProvider", [](ProviderContainer &c) {
        auto controller = std::make_unique<FavoriteChannelsController>(c.get(safeStorageProvider));
        controller->startLoading();
        return controller;
    }};

} // namespace zuno
