#include "app_main.h"

#include "state/instance_resolver.h"
#include "core/async/task_util.h"
#include "core/deep_link/deep_link_service.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/window_manager_plugin.h"
#include "root/zuno_app.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/ready_sync.h"

#include <QDebug>
#include <QLocale>
#include <QMainWindow>

namespace zuno {

namespace {

// Size, centre, show, focus: each step waits for the one before; nobody waits for the chain.
QCoro::Task<> setUpWindow(std::shared_ptr<WindowManagerPlugin> wm, QString title)
{
    co_await wm->ensureInitialized();
    WindowOptions options;
    options.minimumSize = StartupValues::windowMinimumSize;
    options.title = title;
    co_await wm->waitUntilReadyToShow(options);
    const QSize size = StartupValues::windowSize;
    co_await wm->setSize(size);
    co_await wm->center();
    co_await wm->show();
    co_await wm->focus();
}

} // namespace

AppRuntime::AppRuntime(AppHostContext context, QObject *parent) : QObject(parent), context_(std::move(context))
{
    Clock *clock = context_.clock;
    if (!clock) {
        ownClock_ = std::make_unique<SystemClock>();
        clock = ownClock_.get();
    }
    container_ = std::make_unique<ProviderContainer>(AppEnvironment{context_.plugins, clock, &context_.settings});
}

AppRuntime::~AppRuntime()
{
    if (ownsRoot_ && root_)
        delete root_.data();
    container_.reset();
}

ZunoApp *AppRuntime::root() const
{
    return root_;
}

QCoro::Task<> AppRuntime::start()
{
    QPointer<AppRuntime> self(this);
    ProviderContainer &c = *container_;

    // 1. Bindings: the one declared locale, and the services that must exist
    //    before any screen (a link handed over early is kept, not lost).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    c.get(deepLinkServiceProvider);

    // 2. All decoded pictures share one bounded cache.
    c.get(imageCacheProvider).setLimits(StartupValues::imageCacheEntries, StartupValues::imageCacheBytes);

    // 3. The window, without waiting for it.
    if (auto wm = c.plugins().find<WindowManagerPlugin>())
        detach(setUpWindow(wm, c.settings().productName), QStringLiteral("[window] set-up failed:"));
    else
        qInfo() << "[window] no window manager; the window keeps the host's geometry";

    // 4. The service host; never fails.
    InstanceResolver resolver(c);
    const InstanceConfig config = co_await resolver.resolve();
    if (!self)
        co_return;

    // 5. The root inside the container, with the chosen host in place before
    //    anything reads it for a request.
    c.get(instanceConfigProvider).set(config);
    // The snapshot patcher subscribes to the socket's events before any other
    // consumer, so each event patches the snapshot before anyone else sees it.
    c.get(readySyncProvider);
    auto *root = new ZunoApp(c);
    root_ = root;
    if (context_.window) {
        context_.window->setCentralWidget(root);
    } else {
        ownsRoot_ = true;
    }
}

void runApp(const AppHostContext &context)
{
    static AppRuntime *runtime = nullptr;
    if (runtime)
        return;
    // Lives for the whole process, as the window does.
    runtime = new AppRuntime(context);
    detach(runtime->start(), QStringLiteral("[startup]"));
}

} // namespace zuno
