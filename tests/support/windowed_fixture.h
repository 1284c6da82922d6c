// A service fixture with a window (overlay host) to show pages in, and the
// short ways every screen test needs: show a page, read the snack bars, wait
// for the socket.
#pragma once

#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "service_fixture.h"
#include "state/session_providers.h"
#include "test_env.h"

#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QTest>

#include <memory>

namespace zuno::test {

struct WindowedFixture : ServiceFixture {
    WindowedFixture(bool useFakeClock, QSize windowSize) : ServiceFixture(useFakeClock), windowSize(windowSize) {}
    ~WindowedFixture() { window.reset(); }

    // Shows `page` as the navigator's root; the window is made (at `size`, or
    // the fixture's own size) the first time.
    OverlayHost &show(QWidget *page, QSize size = {})
    {
        if (!window) {
            window = std::make_unique<OverlayHost>(c());
            window->resize(size.isValid() ? size : windowSize);
            window->show();
            (void)QTest::qWaitForWindowExposed(window.get());
        }
        window->navigator().setRoot(page);
        return *window;
    }
    QStringList snacks() const
    {
        QStringList out;
        if (window)
            for (const auto &r : window->snackBars().log())
                out << r.text;
        return out;
    }
    // The button `name` of the newest dialog showing (an older one may still be
    // fading out); null when none shows.
    QPushButton *dialogButton(const char *name)
    {
        QPushButton *b = nullptr;
        waitUntil([&] {
            const auto all = window->findChildren<QPushButton *>(QLatin1String(name));
            b = all.isEmpty() || !all.last()->isVisible() ? nullptr : all.last();
            return b != nullptr;
        });
        return b;
    }
    bool connected()
    {
        return waitUntil([&] { return c().get(connectionStateProvider).peek() == WsStatus::connected; }, 10000);
    }

    QSize windowSize;
    std::unique_ptr<OverlayHost> window;
};

} // namespace zuno::test
