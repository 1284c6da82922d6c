/*
 * Runs a dbus-daemon of the test's own, with its configuration and socket in the runtime folder
 * under the temporary home. start() returns an empty string on success and otherwise the reason
 * for the failure; on success address_ holds what the daemon printed. The destructor ends the
 * process.
 */
#include "private_session_bus.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace zuno::test {

// Runs in the child between fork and exec. The setting survives the exec, so the kernel sends the
// daemon SIGTERM if the thread that started it ends without running the destructor.
void endWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    // Up to three seconds to exit on SIGTERM, then SIGKILL; the last wait collects the ended
    // process.
    if (!daemon_.waitForFinished(3000))
        daemon_.kill();
    daemon_.waitForFinished(1000);
}

QString PrivateSessionBus::start(const QString &configName)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (exe.isEmpty())
        return QStringLiteral("dbus-daemon is not installed (scripts/install-deps.sh)");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Keeps the bus out of the real session's folder: with home /tmp/t1, /tmp/t1/run passes and
    // /run/user/1000 is refused.
    if (runtime.isEmpty() || !runtime.startsWith(QDir::homePath()))
        return QStringLiteral("the runtime folder is not in the temporary home");

    // Reachable through a socket in the temporary home only; no service is
    // started on demand (nothing of the machine's).
    QFile f(runtime + QLatin1Char('/') + configName);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the bus configuration");
    // The path is escaped because it lands inside XML, where a bare & would break the
    // configuration.
    f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:dir=%1</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n")
                .arg(runtime.toHtmlEscaped())
                .toUtf8());
    f.close();
    daemon_.setChildProcessModifier(endWithParent);
    // Without forking, the daemon stays the direct child that daemon_ watches and terminates. Its
    // address goes to descriptor 1, the standard output read below.
    daemon_.start(exe, {QStringLiteral("--config-file=") + f.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000))
        return QStringLiteral("dbus-daemon did not start");
    // An early exit also ends the wait; the line read is then empty, and the daemon's error output
    // goes into the message.
    if (!waitUntil([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; }, 10000))
        return QStringLiteral("dbus-daemon gave no address");
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    if (address_.isEmpty())
        return QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
    return {};
}

} // namespace zuno::test
