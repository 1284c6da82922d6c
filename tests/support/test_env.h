// What most tests need: fake plug-ins, a clock, settings pointing at the fake
// service, and a fresh state container.
#pragma once

#include "config/app_settings.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "fake_clock.h"
#include "fake_plugins.h"
#include "fake_server.h"
#include "core/base/provider_container.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace zuno::test {

struct TestEnv {
    // useFakeClock: timers only move with clock.advance(); else real time.
    explicit TestEnv(bool useFakeClock = false);
    ~TestEnv();

    // Points the settings at a fake service: its host, pin and proxy.
    void useServer(fake::FakeServer &server, bool viaProxy = true);
    // Builds the container (once); settings changes after this do not apply.
    ProviderContainer &container();
    void resetContainer();

    Clock &clock() { return fakeClock ? static_cast<Clock &>(*fakeClock) : static_cast<Clock &>(*systemClock); }
    AppEnvironment environment();

    QTemporaryDir dataDir;
    AppSettings settings;
    PluginRegistry plugins;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();
    std::unique_ptr<FakeClock> fakeClock;
    std::unique_ptr<SystemClock> systemClock;
    std::unique_ptr<ProviderContainer> containerPtr;
};

namespace detail {
template<class T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                        QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
inline QCoro::Task<> awaitVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to its end in a local event loop (tests only), rethrowing its error.
// (QCoro::waitFor never returns when the task throws.)
template<class T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::awaitVoid(std::move(task), error, done, loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::awaitInto<T>(std::move(task), result, error, done, loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The outcome of a task the test does not block on.
struct Followed {
    bool done = false;
    std::exception_ptr error;
};

template<class T>
QCoro::Task<> followInto(QCoro::Task<T> task, std::shared_ptr<Followed> out)
{
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Runs a task without blocking on it; `done` turns true when it has ended.
template<class T>
std::shared_ptr<Followed> follow(QCoro::Task<T> &&task)
{
    auto out = std::make_shared<Followed>();
    (void)followInto<T>(std::move(task), out);
    return out;
}

// Spins the event loop until cond holds or the timeout passes.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000);

// Lets posted events, deleteLater and queued resumptions run, `rounds` times over.
void drainEvents(int rounds = 3);

// A folder under the build tree for files people may look at (screenshots).
QString artifactsDir(const QString &sub = {});

} // namespace zuno::test
