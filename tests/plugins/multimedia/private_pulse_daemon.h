// A PulseAudio daemon of the process's own (Debian's pulseaudio, a private
// socket in a temporary folder, no hardware, no cookie) whose default sink is a
// null sink and whose default source carries a 440 Hz sine in real time: the
// monitor of a second, mono null sink that module-sine plays into. A reader
// (parec) stays on that monitor with a short latency throughout: a null sink
// whose latency drops when a recording attaches leaves a gap of about 2 s.
// module-sine-source is not used: it renders 2 s blocks ahead of time.
// Point the process at it with PULSE_SERVER=server() before any audio starts.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <utility>

namespace zuno::test {

class PrivatePulseDaemon {
public:
    // Empty when it runs, else why it does not.
    QString start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        if (daemon.isEmpty() || pactl.isEmpty())
            return QStringLiteral("pulseaudio and pactl are needed (Debian: pulseaudio, pulseaudio-utils)");
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        socket_ = dir_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("daemon.log")));
        // No configuration script: only the modules named here, on a socket of
        // our own that needs no cookie.
        process_.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                QStringLiteral("--disable-shm=yes"),
                                QStringLiteral("-L"),
                                QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
                                QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=bench_out"),
                                QStringLiteral("-L"),
                                QStringLiteral("module-null-sink sink_name=bench_mic channels=1 rate=44100"),
                                QStringLiteral("-L"), QStringLiteral("module-sine sink=bench_mic frequency=440")});
        if (!process_.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start");
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(socket_) && t.elapsed() < 10000 && process_.state() == QProcess::Running)
            QThread::msleep(20);
        if (!QFileInfo::exists(socket_))
            return QStringLiteral("pulseaudio never opened its socket: ") + log();
        server_ = QStringLiteral("unix:") + socket_;
        for (const auto &[what, name] : {std::pair{"set-default-source", "bench_mic.monitor"},
                                         std::pair{"set-default-sink", "bench_out"}}) {
            QProcess ctl;
            QProcessEnvironment ctlEnv = env;
            ctlEnv.insert(QStringLiteral("PULSE_SERVER"), server_);
            ctl.setProcessEnvironment(ctlEnv);
            ctl.start(pactl, {QString::fromLatin1(what), QString::fromLatin1(name)});
            if (!ctl.waitForFinished(5000) || ctl.exitCode() != 0)
                return QStringLiteral("pactl %1 failed: %2").arg(QString::fromLatin1(what),
                                                                  QString::fromLocal8Bit(ctl.readAll()));
        }
        const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        QProcessEnvironment keeperEnv = env;
        keeperEnv.insert(QStringLiteral("PULSE_SERVER"), server_);
        keeper_.setProcessEnvironment(keeperEnv);
        keeper_.setStandardOutputFile(QProcess::nullDevice());
        keeper_.start(parec, {QStringLiteral("-d"), QStringLiteral("bench_mic.monitor"), QStringLiteral("--raw"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                              QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        if (parec.isEmpty() || !keeper_.waitForStarted(5000))
            return QStringLiteral("parec did not start (Debian: pulseaudio-utils)");
        QThread::msleep(3000); // the sink settles on the short latency after its 2 s block
        return {};
    }
    // The address this process's audio goes to.
    QString server() const { return server_; }
    QString log() const
    {
        QFile f(dir_.filePath(QStringLiteral("daemon.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }
    ~PrivatePulseDaemon()
    {
        if (keeper_.state() != QProcess::NotRunning) {
            keeper_.kill();
            keeper_.waitForFinished(2000);
        }
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QProcess keeper_;
    QString socket_;
    QString server_;
};

} // namespace zuno::test
