// The real program, started from a clean profile under Xvfb against the fake
// service: a 1100x720 window titled "ZUNO云栖" that cannot be made smaller than
// 940x600, the consent gate first and the sign-in page after agreeing; started
// again, it asks for no consent. Driven through the program's test hook.
#include "fake_server.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zuno::test;

namespace {

// Both the Xvfb screen and the expected window position follow from this size. Centred, a 1100x720
// window sits at (1400 - 1100) / 2 = 150 and (900 - 720) / 2 = 90. The xwininfo pattern in the
// test has 150 and 90 written out, so a change here must be made there too.
constexpr QSize kScreen{1400, 900};

// An X server of our own for the duration of the test.
class Xvfb {
public:
    // False covers a missing binary, a failed start and a server that reports no display; the test
    // skips itself in each case.
    bool start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (exe.isEmpty())
            return false;
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, so the test cannot collide with a display already in use.
        proc_.start(exe, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!proc_.waitForStarted(5000))
            return false;
        // The wait also ends when the server dies, so a failed start does not use up the whole ten
        // seconds; the line read next is then empty and start() returns false.
        if (!waitUntil([this] { return proc_.canReadLine() || proc_.state() != QProcess::Running; }, 10000))
            return false;
        const QByteArray line = proc_.readLine().trimmed();
        if (line.isEmpty())
            return false;
        // The server prints only the number: "99" becomes ":99", the form DISPLAY takes.
        display_ = QStringLiteral(":") + QString::fromLatin1(line);
        return true;
    }
    ~Xvfb()
    {
        proc_.terminate();
        proc_.waitForFinished(3000);
    }
    QString display() const { return display_; }

private:
    QProcess proc_;
    QString display_;
};

// One run of the program on a profile that survives restarts.
class Client {
public:
    // The environment has to be complete before start(), since the child gets a copy of it. HOME
    // and the XDG folders all lie inside the profile, so a second Client on the same path finds
    // what the first one stored.
    Client(const QString &profile, const QString &display, fake::FakeServer &server) : profile_(profile)
    {
        QDir().mkpath(profile + QStringLiteral("/run"));
        ::chmod(QFile::encodeName(profile + QStringLiteral("/run")).constData(), 0700);
        hookPath_ = profile + QStringLiteral("/run/test-hook");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), profile);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile + QStringLiteral("/run"));
        env.insert(QStringLiteral("DISPLAY"), display);
        // Replaces a platform inherited from the test's own environment, such as offscreen, so
        // that the window really reaches the X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("ZUNO_DEFAULT_HOST"), server.namedHost());
        env.insert(QStringLiteral("ZUNO_PROXY"), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        env.insert(QStringLiteral("ZUNO_CERT_SHA256"), QString::fromLatin1(server.certSha256Hex()));
        env.insert(QStringLiteral("ZUNO_TEST_HOOK"), hookPath_);
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(QString::fromUtf8(ZUNO_HOST_BINARY), {});
    }
    ~Client()
    {
        // A polite end first, so that the program can shut down by itself; it is killed only if it
        // is still there after five seconds.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(5000))
                proc_.kill();
        }
    }
    QProcess &process() { return proc_; }

    // Sends one command line and reads one line of JSON back, connecting first when there is no
    // connection. A failed connection or a missing reply gives an empty object, whose fields read
    // as 0, false or an empty string, so the caller's comparison fails instead of the helper.
    QJsonObject ask(const QString &command)
    {
        if (socket_.state() != QLocalSocket::ConnectedState) {
            socket_.connectToServer(hookPath_);
            if (!socket_.waitForConnected(1000))
                return {};
        }
        socket_.write(command.toUtf8() + '\n');
        socket_.waitForBytesWritten(1000);
        while (!socket_.canReadLine())
            if (!socket_.waitForReadyRead(5000))
                return {};
        return QJsonDocument::fromJson(socket_.readLine()).object();
    }
    // The first screen after the spinner; every screen seen on the way is kept.
    QString waitForScreen(const QString &wanted, int ms = 30000)
    {
        QString last;
        // The result of the wait is dropped on purpose: the last screen is returned, so a failing
        // comparison shows where the program stopped.
        waitUntil(
            [&] {
                last = ask(QStringLiteral("state")).value(QStringLiteral("screen")).toString();
                // Empty answers, normal until the hook listens, are left out, and repeats are
                // stored once: A, A, B is kept as A, B.
                if (!last.isEmpty() && (seen_.isEmpty() || seen_.last() != last))
                    seen_ << last;
                // A program that has exited will show no further screen, so the wait ends early.
                return last == wanted || proc_.state() == QProcess::NotRunning;
            },
            ms);
        return last;
    }
    QStringList seen() const { return seen_; }
    QByteArray maps() const
    {
        QFile f(QStringLiteral("/proc/%1/maps").arg(proc_.processId()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString profile_;
    QString hookPath_;
    QProcess proc_;
    QLocalSocket socket_;
    QStringList seen_;
};

// Returns standard output only, and an empty string when the tool does not finish in time.
QString run(const QString &program, const QStringList &args, const QString &display)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestHostProgram : public QObject {
    Q_OBJECT
private slots:
    void consentThenSignInThenNoConsent()
    {
        // Declared first and so destroyed last: the X server outlives both clients that draw on
        // it.
        Xvfb x;
        if (!x.start())
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it); the program was not started");
        fake::FakeServer server;
        // Client's constructor puts the server's port into the environment, so the server must be
        // listening by then.
        QVERIFY(server.listen());
        QTemporaryDir profile;
        const QString shots = artifactsDir(QStringLiteral("startup"));

        {
            // The inner scope ends this run before the next one begins. Were it still running, the
            // later start would hand over to it and exit, as the second process below does.
            Client client(profile.path(), x.display(), server);
            QVERIFY(client.process().waitForStarted());
            QCOMPARE(client.waitForScreen(QStringLiteral("ComplianceGate")), QStringLiteral("ComplianceGate"));
            const QStringList before = client.seen();
            QVERIFY2(!before.contains(QStringLiteral("SignInPage")), qPrintable(before.join(',')));

            QJsonObject state = client.ask(QStringLiteral("state"));
            QCOMPARE(state.value(QStringLiteral("title")).toString(), QStringLiteral("ZUNO云栖"));
            QCOMPARE(state.value(QStringLiteral("width")).toInt(), 1100);
            QCOMPARE(state.value(QStringLiteral("height")).toInt(), 720);
            QCOMPARE(state.value(QStringLiteral("minWidth")).toInt(), 940);
            QCOMPARE(state.value(QStringLiteral("minHeight")).toInt(), 600);
            QVERIFY(state.value(QStringLiteral("visible")).toBool());
            QCOMPARE(state.value(QStringLiteral("x")).toInt(), (kScreen.width() - 1100) / 2);
            QCOMPARE(state.value(QStringLiteral("y")).toInt(), (kScreen.height() - 720) / 2);

            // What the X server itself was told (x11-utils).
            const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
            const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
            if (!xwininfo.isEmpty() && !xprop.isEmpty()) {
                const QString tree = run(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")}, x.display());
                // Group 1 is the window id, which xprop needs below. The rest pins title, size and
                // position as the X server reports them.
                static const QRegularExpression mainWindow(
                    QStringLiteral("(0x[0-9a-f]+) \"ZUNO云栖\": \\(.*\\)\\s+1100x720\\+150\\+90"));
                const auto match = mainWindow.match(tree);
                QVERIFY2(match.hasMatch(), qPrintable(tree));
                const QString hints = run(xprop, {QStringLiteral("-id"), match.captured(1), QStringLiteral("WM_NORMAL_HINTS")},
                                          x.display());
                QVERIFY2(hints.contains(QStringLiteral("minimum size: 940 by 600")), qPrintable(hints));
            } else {
                qWarning("xwininfo/xprop missing (x11-utils): the X-level window hints were not checked");
            }

            // The heavy modules stay out until a screen needs them.
            const QByteArray maps = client.maps();
            // An unreadable map comes back empty and would pass the absence checks below, so a
            // library that must be there is looked for first.
            QVERIFY(maps.contains("libApp"));
            for (const char *lib : {"libQt6WebEngine", "libQt6Multimedia", "libQt6Positioning"})
                QVERIFY2(!maps.contains(lib), lib);

            QVERIFY(client.ask(QStringLiteral("grab %1/host_consent_gate.png").arg(shots)).value("ok").toBool());

            // Narrowing stops at the minimum.
            state = client.ask(QStringLiteral("resize 500 300"));
            QCOMPARE(state.value(QStringLiteral("width")).toInt(), 940);
            QCOMPARE(state.value(QStringLiteral("height")).toInt(), 600);

            QVERIFY(client.ask(QStringLiteral("click complianceAgree")).value("ok").toBool());
            QCOMPARE(client.waitForScreen(QStringLiteral("SignInPage")), QStringLiteral("SignInPage"));
            QVERIFY(client.ask(QStringLiteral("grab %1/host_sign_in.png").arg(shots)).value("ok").toBool());

            // A second start hands over to this one and ends; this one keeps running.
            QProcess second;
            // The same environment means the same runtime folder, which is where the second
            // process finds the running client.
            second.setProcessEnvironment(client.process().processEnvironment());
            second.start(QString::fromUtf8(ZUNO_HOST_BINARY), {QStringLiteral("zuno://wallet")});
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(client.process().state(), QProcess::Running);
        }

        // Started again on the same profile: no consent asked.
        Client again(profile.path(), x.display(), server);
        QVERIFY(again.process().waitForStarted());
        QCOMPARE(again.waitForScreen(QStringLiteral("SignInPage")), QStringLiteral("SignInPage"));
        // Checks the whole path to the sign-in page, since a gate shown briefly and then left
        // would not be visible in the final screen.
        QVERIFY2(!again.seen().contains(QStringLiteral("ComplianceGate")), qPrintable(again.seen().join(',')));
    }
};

ZUNO_TEST_MAIN(TestHostProgram)
#include "tst_host_program.moc"
