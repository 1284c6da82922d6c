/*
 * Chooses the host the program talks to. resolve tries the stored host alone, then races the
 * remaining candidates, and falls back to a fixed choice when none answers. A probe that succeeds
 * also starts refreshHostList, which saves the host list that server offers as candidates for a
 * later resolve. The requests work on a shared block instead of the resolver, so those still under
 * way do not depend on its lifetime.
 */
#include "state/instance_resolver.h"

#include "core/api/http_client.h"
#include "core/base/latch.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/platform_interfaces.h"
#include "core/storage/safe_storage.h"
#include "core/base/provider_container.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace zuno {

// Each request coroutine holds this through its own shared_ptr. The clock is a plain pointer and
// is not kept alive by it, so it must outlive the requests.
struct InstanceResolver::Shared {
    std::shared_ptr<PreferencesPlugin> preferences;
    AppSettings settings;
    Clock *clock = nullptr;
    Timeouts timeouts;
    int pending = 0;
};

// Shared by resolve and its probes, since the losing probes go on running after resolve has
// returned. running counts the probes that have not finished yet.
struct InstanceResolver::Race {
    qsizetype running = 0;
    std::optional<QString> winner;
    Latch settled;
};

namespace {

struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};
// Deleted from the event loop: the reply that resumed us may still be on the stack.
using ClientPtr = std::unique_ptr<HttpClient, DeleteLater>;

// Counts a request as pending for as long as it lives.
class PendingGuard {
public:
    // Held as a local of the coroutine, so the count drops again on each way out, including a
    // throw. It refers into Shared, which the coroutine's own parameter keeps alive until after
    // its locals are gone.
    explicit PendingGuard(int &counter) : counter_(counter) { ++counter_; }
    ~PendingGuard() { --counter_; }
    PendingGuard(const PendingGuard &) = delete;
    PendingGuard &operator=(const PendingGuard &) = delete;

private:
    int &counter_;
};

} // namespace

InstanceResolver::InstanceResolver(SafeStorage &storage, std::shared_ptr<PreferencesPlugin> preferences,
                                   AppSettings settings, Clock &clock, Timeouts timeouts)
    : storage_(storage), shared_(std::make_shared<Shared>())
{
    shared_->preferences = std::move(preferences);
    shared_->settings = std::move(settings);
    shared_->clock = &clock;
    shared_->timeouts = timeouts;
}

InstanceResolver::InstanceResolver(ProviderContainer &container)
    : InstanceResolver(container.get(safeStorageProvider), container.plugins().find<PreferencesPlugin>(),
                       container.settings(), container.clock())
{
}

int InstanceResolver::pendingRequests() const
{
    return shared_->pending;
}

QCoro::Task<QString> InstanceResolver::_probe(QString host)
{
    return probe(shared_, std::move(host));
}

QCoro::Task<> InstanceResolver::_refreshHostList(QString host)
{
    return refreshHostList(shared_, std::move(host));
}

namespace {
ClientPtr freshClient(const AppSettings &settings, Clock &clock, const InstanceResolver::Timeouts &timeouts,
                      const QString &host, const QString &basePath)
{
    HttpClientOptions o;
    o.baseUrl = QStringLiteral("https://") + host + basePath;
    o.connectTimeout = timeouts.connect;
    o.receiveTimeout = timeouts.receive;
    // The TLS policy is made for this one host, as is the base URL, so a client must not be reused
    // for another.
    o.tls = TlsPolicy::forServiceHost(settings.pinnedDigest(), host);
    o.proxy = settings.proxy;
    return ClientPtr(new HttpClient(std::move(o), clock));
}
} // namespace

QCoro::Task<QString> InstanceResolver::probe(std::shared_ptr<Shared> shared, QString host)
{
    PendingGuard pending(shared->pending);
    ClientPtr client = freshClient(shared->settings, *shared->clock, shared->timeouts, host, QStringLiteral("/api"));
    // Stays 0 when send throws, so a failed connection and a wrong status end in the same
    // ProbeFailed.
    int status = 0;
    try {
        const HttpResponse response = co_await client->send(HttpRequest::get(QString()));
        status = response.status;
    } catch (const std::exception &) {
    }
    if (status != 200)
        throw ProbeFailed(host);
    // Detached so that the probe's caller gets the host without waiting for the list; a list that
    // cannot be had does not spoil the probe.
    detach(refreshHostList(shared, host), QStringLiteral("[Instance]"));
    co_return host;
}

QCoro::Task<> InstanceResolver::refreshHostList(std::shared_ptr<Shared> shared, QString host)
{
    PendingGuard pending(shared->pending);
    ClientPtr client = freshClient(shared->settings, *shared->clock, shared->timeouts, host, QStringLiteral("/zuno"));
    QJsonDocument doc;
    try {
        doc = (co_await client->send(HttpRequest::get(QStringLiteral("/config")))).json();
    } catch (const std::exception &) {
        co_return;
    }
    if (!doc.isObject())
        co_return;
    const QJsonValue list = doc.object().value(QStringLiteral("hosts"));
    if (!list.isArray())
        co_return;
    QStringList hosts;
    for (const QJsonValue &v : list.toArray())
        if (v.isString())
            hosts << v.toString();
    // An empty or unusable answer leaves the list saved earlier untouched. The names are saved
    // unchecked here; resolve tests each with isBareHost when it reads them back.
    if (hosts.isEmpty() || !shared->preferences)
        co_return;
    shared->preferences->setValue(QString::fromLatin1(kHostListKey), hosts);
}

QCoro::Task<> InstanceResolver::runInRace(std::shared_ptr<Shared> shared, QString host, std::shared_ptr<Race> race)
{
    std::optional<QString> answered;
    try {
        answered = co_await probe(shared, host);
    } catch (const std::exception &) {
    }
    // The first probe to succeed wins; a failure decides nothing while others run.
    if (answered && !race->winner) {
        race->winner = answered;
        race->settled.open();
    }
    // The last probe opens the latch even without a winner, or resolve would wait forever when all
    // fail: with three candidates running goes 2, 1, 0, and resolve then finds winner empty.
    if (--race->running == 0)
        race->settled.open();
}

QCoro::Task<InstanceConfig> InstanceResolver::resolve()
{
    // Taken into locals so that the code after a wait does not read the members from the object.
    auto shared = shared_;
    SafeStorage &storage = storage_;
    const QString storedKey = QString::fromLatin1(kStoredHostKey);

    std::optional<QString> stored;
    std::optional<QString> raw;
    try {
        raw = co_await storage.read(storedKey);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Instance] cannot read the stored host:" << e.what();
    }
    if (raw && !raw->isEmpty()) {
        stored = InstanceConfig::fromStored(*raw, shared->settings).host();
        // Rewritten only when normalising changed the text. A failed write is just logged, and the
        // normalised host is still used for this run.
        if (*stored != *raw) {
            try {
                co_await storage.write(storedKey, *stored);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[Instance] cannot rewrite the stored host:" << e.what();
            }
        }
    }

    // Collected in the order stored, cached, default, without duplicates or empty names.
    QStringList candidates;
    auto add = [&candidates](const QString &host) {
        if (!host.isEmpty() && !candidates.contains(host))
            candidates << host;
    };
    if (stored)
        add(*stored);
    if (shared->preferences) {
        if (const auto cached = shared->preferences->value(QString::fromLatin1(kHostListKey))) {
            for (const QString &host : cached->toStringList()) {
                // The list comes from a server; only plain host names get probed.
                if (InstanceConfig::isBareHost(host))
                    add(host);
                else
                    qWarning().noquote() << "[Instance] skipping a cached host that is not a bare host name";
            }
        }
    }
    add(shared->settings.defaultHost);

    // The stored host gets a turn of its own first, so a faster host cannot displace it while it
    // works. If it fails it leaves the candidates and is not probed twice.
    if (stored) {
        try {
            co_await probe(shared, *stored);
            co_return InstanceConfig(*stored);
        } catch (const std::exception &) {
        }
        candidates.removeAll(*stored);
    }

    if (!candidates.isEmpty()) {
        auto race = std::make_shared<Race>();
        // The full count is set before the first probe starts. Counted up one by one, a probe that
        // failed at once would bring it to 0 and settle the race before the others had begun.
        race->running = candidates.size();
        for (const QString &host : std::as_const(candidates))
            (void)runInRace(shared, host, race);
        co_await race->settled;
        if (race->winner)
            co_return InstanceConfig(*race->winner);
    }
    // With no answer from anyone, resolve still returns a host instead of throwing: the stored one
    // if there is one, else the default. A race winner is not written to storage here.
    co_return InstanceConfig(stored ? *stored : shared->settings.defaultHost);
}

} // namespace zuno
