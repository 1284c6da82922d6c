/*
 * Builds the environment a test runs in and the helpers that turn the event loop by hand. The
 * constructor picks the clock and registers the fakes; useServer then fills in host, pin and
 * proxy. It has to come before the first container() call, which builds the container from those
 * settings.
 */
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace zuno::test {

TestEnv::TestEnv(bool useFakeClock)
{
    // Exactly one of the two clocks is made; clock() falls back to the system clock when there is
    // no fake one.
    if (useFakeClock)
        fakeClock = std::make_unique<FakeClock>();
    else
        systemClock = std::make_unique<SystemClock>();
    settings = AppSettings::defaults();
    settings.defaultHost = QStringLiteral("default.zuno.test");
    settings.dataDir = dataDir.path();
    plugins.add<KeychainPlugin>(keychain);
    plugins.add<PreferencesPlugin>(preferences);
    plugins.add<FileDialogPlugin>(dialogs);
    plugins.add<ContactsPlugin>(contacts);
}

TestEnv::~TestEnv()
{
    // The container goes first, while the plug-ins, clock and settings its environment points to
    // still exist.
    containerPtr.reset();
}

void TestEnv::useServer(fake::FakeServer &server, bool viaProxy)
{
    settings.pinnedCertSha256 = server.certSha256();
    if (viaProxy) {
        settings.proxy = server.proxy();
        settings.defaultHost = server.namedHost();
    } else {
        settings.proxy.reset();
        settings.defaultHost = server.host();
    }
}

AppEnvironment TestEnv::environment()
{
    return AppEnvironment{&plugins, &clock(), &settings};
}

ProviderContainer &TestEnv::container()
{
    if (!containerPtr)
        containerPtr = std::make_unique<ProviderContainer>(environment());
    return *containerPtr;
}

void TestEnv::resetContainer()
{
    containerPtr.reset();
}

void drainEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        // processEvents() alone can leave deleteLater() objects waiting when no event loop is
        // running, so their deletion is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        // Checked after cond, so even a timeout of 0 tests the condition once.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QString artifactsDir(const QString &sub)
{
    QString base = qEnvironmentVariable("ZUNO_TEST_ARTIFACTS");
    if (base.isEmpty())
        base = QDir::currentPath() + QStringLiteral("/test-artifacts");
    const QString path = sub.isEmpty() ? base : base + QLatin1Char('/') + sub;
    QDir().mkpath(path);
    return path;
}

} // namespace zuno::test
