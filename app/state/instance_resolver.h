// Chooses the service host once at start-up: the stored host, then the cached
// host list and the default host, each probed on the chat server's REST root.
#pragma once

#include "config/app_settings.h"
#include "config/instance_config.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace zuno {

class Clock;
class PreferencesPlugin;
class ProviderContainer;
class SafeStorage;

// A probe that got no 200 from the host.
class ProbeFailed : public std::runtime_error {
public:
    explicit ProbeFailed(const QString &host)
        : std::runtime_error(("probe failed: " + host).toStdString()), host_(host)
    {
    }
    const QString &host() const { return host_; }

private:
    QString host_;
};

// Time-outs of each probe and host-list request.
struct ResolverTimeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds receive{3000};
};

class InstanceResolver {
public:
    using Timeouts = ResolverTimeouts;

    static constexpr const char *kStoredHostKey = "instance_host";
    static constexpr const char *kHostListKey = "instance_host_list_cache";

    // `storage` is needed only while resolve() runs. The preferences store may be
    // null (no cached list then). The clock must outlive the probes and refreshes,
    // which may go on after resolve() has answered.
    InstanceResolver(SafeStorage &storage, std::shared_ptr<PreferencesPlugin> preferences, AppSettings settings,
                     Clock &clock, Timeouts timeouts = {});
    // The same, taking what it needs from a container.
    explicit InstanceResolver(ProviderContainer &container);

    // Never fails: without an answering host it falls back to the stored host,
    // else the default host.
    QCoro::Task<InstanceConfig> resolve();

    // The host when it answers GET "/api" with 200; else throws ProbeFailed.
    // On success the host list is refreshed from that host in the background.
    QCoro::Task<QString> _probe(QString host);
    // Stores the host's "/zuno/config" list of hosts; never fails.
    QCoro::Task<> _refreshHostList(QString host);

    // Probes and refreshes still running (they may outlive resolve()).
    int pendingRequests() const;

private:
    struct Shared;
    struct Race;
    static QCoro::Task<QString> probe(std::shared_ptr<Shared> shared, QString host);
    static QCoro::Task<> refreshHostList(std::shared_ptr<Shared> shared, QString host);
    static QCoro::Task<> runInRace(std::shared_ptr<Shared> shared, QString host, std::shared_ptr<Race> race);

    SafeStorage &storage_;
    std::shared_ptr<Shared> shared_;
};

} // namespace zuno
