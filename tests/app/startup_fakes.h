// Fakes of the platform kinds that start-up uses: the URL launcher, the window
// manager and the native push channel.
#pragma once

#include "core/platform/method_channel.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/platform/window_manager_plugin.h"

#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace zuno::test {

// Keeps each URL given to launch() and lets the test pick the outcome through answer. canLaunch()
// says yes whatever answer is, so a refusal shows only at launch().
class FakeUrlLauncher final : public UrlLauncherPlugin {
public:
    enum class Answer { Opened, Refused, Throws };
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        // Kept before the outcome is chosen, so a launch that throws is in the list too.
        launched << url;
        if (answer == Answer::Throws)
            throw std::runtime_error("no browser");
        co_return answer == Answer::Opened;
    }
    QList<QUrl> launched;
    Answer answer = Answer::Opened;
};

// Records the calls in order; a call can be made to fail.
class FakeWindowManager final : public WindowManagerPlugin {
public:
    // record() returns void, which co_return accepts here. What it throws is kept in the task and
    // reaches the awaiting code.
    QCoro::Task<> ensureInitialized() override { co_return record(QStringLiteral("ensureInitialized")); }
    QCoro::Task<> waitUntilReadyToShow(WindowOptions o) override
    {
        // Stored before record() can throw, so a test can read the options of a failed call as
        // well.
        options = o;
        co_return record(QStringLiteral("waitUntilReadyToShow"));
    }
    QCoro::Task<> setSize(QSize s) override
    {
        size = s;
        co_return record(QStringLiteral("setSize"));
    }
    QCoro::Task<> setMinimumSize(QSize) override { co_return record(QStringLiteral("setMinimumSize")); }
    QCoro::Task<> setTitle(QString) override { co_return record(QStringLiteral("setTitle")); }
    QCoro::Task<> center() override { co_return record(QStringLiteral("center")); }
    QCoro::Task<> show() override { co_return record(QStringLiteral("show")); }
    QCoro::Task<> focus() override { co_return record(QStringLiteral("focus")); }
    // This and the next two bypass record(): they leave no trace in calls, and failAt has no
    // effect on them.
    QCoro::Task<bool> isMaximized() override { co_return false; }
    QCoro::Task<> maximize() override { co_return; }
    QCoro::Task<> unmaximize() override { co_return; }

    QStringList calls;
    WindowOptions options;
    QSize size;
    QString failAt; // this call throws

private:
    void record(const QString &call)
    {
        // Added before the check, so the call that fails is itself in the list.
        calls << call;
        if (call == failAt)
            throw std::runtime_error("window manager failed");
    }
};

// Answers each method with the same id and keeps the handler, so a test can call it the way the
// native side would.
class FakePushChannel final : public JPushChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override
    {
        calls << method;
        co_return QVariant(QStringLiteral("reg-1"));
    }
    void setMethodCallHandler(Handler h) override { handler = std::move(h); }
    QStringList calls;
    Handler handler;
};

} // namespace zuno::test
