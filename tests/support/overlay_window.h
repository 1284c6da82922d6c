// A shown window of overlays (sheets, menus, snack bars) for widget tests.
#pragma once

#include "core/widgets/overlay_host.h"
#include "test_env.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace zuno::test {

// An overlay host on `c`, shown at `size`; exposed when it returns (a warning if not).
inline std::unique_ptr<OverlayHost> shownOverlayHost(ProviderContainer &c, QSize size)
{
    auto host = std::make_unique<OverlayHost>(c);
    host->resize(size);
    host->show();
    if (!QTest::qWaitForWindowExposed(host.get()))
        qWarning("window not exposed");
    return host;
}

// A fresh environment and its shown overlay host; the host goes first.
struct OverlayWindow {
    TestEnv env;
    std::unique_ptr<OverlayHost> host;

    explicit OverlayWindow(QSize size, bool useFakeClock = false)
        : env(useFakeClock), host(shownOverlayHost(env.container(), size))
    {
    }
    ~OverlayWindow() { host.reset(); }
};

} // namespace zuno::test
