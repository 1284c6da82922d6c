// Link previews per URL: each URL is fetched once, with the REST client current
// at that moment, and its answer (a preview map, or none for anything but a
// website's preview and for every failure) is kept for the program's life.
#pragma once

#include "state/session_providers.h"
#include "core/base/cell.h"
#include "core/base/gate.h"
#include "core/base/provider_container.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zuno {

struct EmbedPreview {
    bool loading = true;
    std::optional<QJsonObject> value; // none while loading and when there is no preview
    bool operator==(const EmbedPreview &) const = default;
};

class EmbedCache : public QObject {
public:
    explicit EmbedCache(std::function<std::shared_ptr<StoatClient>()> currentClient);

    // The URL's cell; the first ask starts its one fetch.
    Cell<EmbedPreview> &operator()(const QString &url);
    // The URL's preview once it has been fetched.
    QCoro::Task<std::optional<QJsonObject>> preview(QString url);

private:
    struct Entry {
        Cell<EmbedPreview> cell;
        Gate done;
    };
    Entry &_entry(const QString &url);
    QCoro::Task<> _fetch(QString url, std::shared_ptr<StoatClient> client);

    std::function<std::shared_ptr<StoatClient>()> currentClient_;
    std::map<QString, std::unique_ptr<Entry>> entries_;
};

std::unique_ptr<EmbedCache> makeEmbedCache(ProviderContainer &c);

inline const Provider<EmbedCache> embedProvider{"embedProvider", &makeEmbedCache};

} // namespace zuno
