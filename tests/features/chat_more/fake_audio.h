// Recorder and player plug-ins that touch no audio device: the recorder writes
// a small file where it is told to and can refuse or hold its start; the
// player records what it is asked and reports only what a test makes it.
#pragma once

#include "core/platform/media_plugins.h"
#include "core/base/completion.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <stdexcept>

namespace zuno::test {

// One recorder for the whole program, as the real one: busy while it starts or
// runs, its file opened before the microphone answers, and a stop during the
// start calls the start off (unless `ignoresCallOff`).
class FakeRecorder final : public AudioRecorderPlugin {
public:
    bool refuse = false;
    bool ignoresCallOff = false;
    std::optional<Completion<Unit>> hold; // start waits for it when set
    int starts = 0;
    int stops = 0;
    QString path;
    bool starting = false;
    bool running = false;

    QCoro::Task<bool> hasPermission() override { co_return !refuse; }
    QCoro::Task<> start(QString p) override
    {
        ++starts;
        if (starting || running)
            throw std::runtime_error("already recording");
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write");
        f.write(QByteArray(2048, 'a'));
        f.close();
        starting = true;
        calledOff_ = false;
        if (hold)
            co_await hold->wait();
        starting = false;
        if (refuse || (calledOff_ && !ignoresCallOff)) {
            QFile::remove(p);
            throw std::runtime_error(refuse ? "no microphone" : "called off");
        }
        path = p;
        running = true;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        ++stops;
        calledOff_ = starting;
        running = false;
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    QCoro::Task<> cancel() override
    {
        running = false;
        QFile::remove(path);
        co_return;
    }
    bool isRecording() const override { return running; }
    double amplitude() const override { return -160; }

private:
    bool calledOff_ = false;
};

class FakePlayer final : public AudioPlayer {
public:
    QList<QUrl> sources;
    QStringList calls;
    State s = State::Stopped;
    qint64 pos = 0;

    void setSource(const QUrl &source) override { sources << source; }
    void play() override
    {
        calls << "play";
        setState(State::Playing);
    }
    void pause() override
    {
        calls << "pause";
        setState(State::Paused);
    }
    void stop() override { calls << "stop"; }
    void seek(qint64 ms) override
    {
        calls << QStringLiteral("seek %1").arg(ms);
        pos = ms;
        emit positionChanged(ms);
    }
    State state() const override { return s; }
    qint64 positionMs() const override { return pos; }
    qint64 durationMs() const override { return 0; }

    void setState(State state)
    {
        s = state;
        emit stateChanged(state);
    }
    void finish()
    {
        s = State::Stopped;
        emit completed();
    }
};

class FakePlayers final : public AudioPlayerPlugin {
public:
    QList<QPointer<FakePlayer>> made;
    std::unique_ptr<AudioPlayer> createPlayer(QObject *parent) override
    {
        auto p = std::make_unique<FakePlayer>();
        (void)parent; // owned by the caller's unique_ptr
        made << p.get();
        return p;
    }
};

} // namespace zuno::test
