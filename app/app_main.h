// The entry of the client library, called once by the host program after the
// window and the platform plug-ins exist.
#pragma once

#include "app_export.h"
#include "config/app_settings.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <QCoroTask>

#include <memory>

class QMainWindow;

namespace zuno {

class Clock;
class PluginRegistry;
class ProviderContainer;
class ZunoApp;

struct AppHostContext {
    PluginRegistry *plugins = nullptr;
    QMainWindow *window = nullptr; // the root becomes its central widget; may be null (tests)
    AppSettings settings;
    QStringList arguments;         // the process's arguments
    Clock *clock = nullptr;        // none: the system clock
};

// The fixed values of the start-up.
struct StartupValues {
    static constexpr int imageCacheEntries = 300;
    static constexpr qint64 imageCacheBytes = 64LL * 1024 * 1024;
    static constexpr QSize windowSize{1100, 720};
    static constexpr QSize windowMinimumSize{940, 600};
};

// One client: the state container and the root, for the life of the process
// (tests make their own).
class ZUNO_APP_EXPORT AppRuntime : public QObject {
    Q_OBJECT
public:
    explicit AppRuntime(AppHostContext context, QObject *parent = nullptr);
    ~AppRuntime() override;

    // Bounds the image cache, starts the window set-up without waiting for it,
    // chooses the service host, then starts the root inside the container.
    // Completes once the root is in place. Never fails.
    QCoro::Task<> start();

    ProviderContainer &container() const { return *container_; }
    ZunoApp *root() const;

private:
    AppHostContext context_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<ProviderContainer> container_;
    QPointer<ZunoApp> root_;
    bool ownsRoot_ = false;
};

// Starts the client inside the host's window; returns at once, the host runs the loop.
ZUNO_APP_EXPORT void runApp(const AppHostContext &context);

} // namespace zuno
