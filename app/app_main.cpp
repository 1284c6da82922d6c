#include "app_main.h"

#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "state/provider_container.h"

#include <QLabel>
#include <QMainWindow>

namespace zuno {

namespace {
// Lives for the whole process, as the window does.
struct AppRuntime {
    AppSettings settings;
    SystemClock clock;
    std::unique_ptr<ProviderContainer> container;
};
} // namespace

void runApp(const AppHostContext &context)
{
    static AppRuntime *runtime = nullptr;
    if (runtime)
        return;
    runtime = new AppRuntime;
    runtime->settings = context.settings;
    runtime->container = std::make_unique<ProviderContainer>(
        AppEnvironment{context.plugins, &runtime->clock, &runtime->settings});

    if (context.window) {
        auto *label = new QLabel(context.settings.productName, context.window);
        label->setAlignment(Qt::AlignCenter);
        context.window->setCentralWidget(label);
        context.window->setWindowTitle(context.settings.productName);
        context.window->resize(1100, 720);
        context.window->setMinimumSize(940, 600);
        context.window->show();
    }
}

} // namespace zuno
