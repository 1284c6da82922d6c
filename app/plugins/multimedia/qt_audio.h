// Audio playback on Qt Multimedia and recording from Qt's audio input into an
// AAC file of our own (the module library "zuno_multimedia", loaded on first use).
#pragma once

#include "aac_file_writer.h"
#include "core/platform/media_plugins.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <functional>
#include <memory>

// Chooses Qt Multimedia's backend (ffmpeg unless QT_MEDIA_BACKEND names one)
// before the first media object; false while that backend is not installed,
// and then no media object may be made.
bool ensureMediaBackend();

class QtAudioPlayer final : public zuno::AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);

    void setSource(const QUrl &source) override;
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    void seek(qint64 positionMs) override { player_.setPosition(positionMs); }
    State state() const override;
    qint64 positionMs() const override { return player_.position(); }
    qint64 durationMs() const override { return player_.duration(); }
    bool initError() const { return player_.error() != QMediaPlayer::NoError; }

private:
    QMediaPlayer player_;
    QAudioOutput output_;
};

class QtAudioPlayerPlugin final : public zuno::AudioPlayerPlugin {
public:
    std::unique_ptr<zuno::AudioPlayer> createPlayer(QObject *parent) override;
};

// Captures the default microphone (PulseAudio, mono 44.1 kHz 16-bit) and
// encodes each chunk into the file as it arrives. Qt's own recorder was not
// used: it opens the device on the UI thread for a long time, writes stereo
// when mono is asked, leaves the AudioSpecificConfig out of the file and can
// lose the start.
class QtAudioRecorderPlugin final : public zuno::AudioRecorderPlugin {
public:
    QtAudioRecorderPlugin();
    ~QtAudioRecorderPlugin() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override;
    double amplitude() const override;

private:
    struct Capture;
    std::shared_ptr<Capture> capture_;
    bool starting_ = false;
    quint64 generation_ = 0;
    std::function<void()> callOffStart_;
};
