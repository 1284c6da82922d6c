/*
 * Redirects the process's home, XDG folders and Qt standard paths into the given temporary folder,
 * and picks the offscreen platform unless the caller's environment already names one.
 */
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>

namespace zuno::test {

void prepareTestProcess(QTemporaryDir &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString h = home.path();
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (h + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (h + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (h + QStringLiteral("/run")).toUtf8());
    QDir().mkpath(h + QStringLiteral("/run"));
    // The XDG rules want the runtime folder open to its owner alone, and Qt checks its
    // permissions, so this is mode 0700.
    QFile::setPermissions(h + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No session bus: a real keychain can never be reached from a test.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("zuno-tests"));
    QCoreApplication::setOrganizationName(QStringLiteral("zuno-tests"));
}

} // namespace zuno::test
