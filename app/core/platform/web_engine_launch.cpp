/*
 * Decides from switches, user id and a one-off probe whether the web engine's sandbox can start.
 * currentWebEngineLaunch gathers the facts and webEngineStartProblem turns them into a log text,
 * so the verdict can be worked out from any given set of facts. The probe is skipped for root or a
 * disabled sandbox, where its result would not change the verdict.
 */
#include "core/platform/web_engine_launch.h"

#include <QCoreApplication>

#include <cerrno>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuno {

namespace {

bool hasNoSandbox(const QStringList &switches)
{
    for (const QString &s : switches)
        if (s == QLatin1String("--no-sandbox") || s == QLatin1String("-no-sandbox"))
            return true;
    return false;
}

// What Chromium itself tries: a child that makes a user namespace.
bool probeUserNamespaces()
{
#ifdef CLONE_NEWUSER
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // The child alone enters the new namespace, and _exit skips the exit handlers and buffered
    // output it inherited.
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A signal may interrupt the wait, so only EINTR is tried again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    return true;
#endif
}

} // namespace

bool webEngineSandboxDisabled(const QStringList &arguments, const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        return true;
    if (environment.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        return hasNoSandbox(environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"))
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // Index 0 is the program name. With `app --webEngineArgs --no-sandbox` the match is at 1 and
    // the switches start at 2.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].compare(QLatin1String("--webEngineArgs"), Qt::CaseInsensitive) == 0)
            return hasNoSandbox(arguments.mid(i + 1));
    return false;
}

WebEngineLaunch currentWebEngineLaunch()
{
    WebEngineLaunch launch;
    launch.root = ::getuid() == 0 || ::geteuid() == 0;
    launch.sandboxDisabled =
        webEngineSandboxDisabled(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (!launch.root && !launch.sandboxDisabled) {
        static const bool namespaces = probeUserNamespaces();
        launch.userNamespaces = namespaces;
    }
    return launch;
}

QString webEngineStartProblem(const WebEngineLaunch &launch)
{
    if (launch.sandboxDisabled)
        return {};
    // Checked before the namespaces, which were not probed for root and still read true.
    if (launch.root)
        return QStringLiteral("the web engine does not run as root with its sandbox; "
                              "QTWEBENGINE_DISABLE_SANDBOX=1 runs it without one");
    if (!launch.userNamespaces)
        return QStringLiteral("the web engine's sandbox needs user namespaces, which this system refuses; "
                              "QTWEBENGINE_DISABLE_SANDBOX=1 runs it without one");
    return {};
}

} // namespace zuno
