// Audio playback and recording on Qt Multimedia (the module library
// "zuno_multimedia", loaded on first use).
#pragma once

#include "core/platform/media_plugins.h"

#include <QAudioInput>
#include <QAudioOutput>
#include <QMediaCaptureSession>
#include <QMediaPlayer>
#include <QMediaRecorder>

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

class QtAudioRecorderPlugin final : public zuno::AudioRecorderPlugin {
public:
    QtAudioRecorderPlugin();
    ~QtAudioRecorderPlugin() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override;
    double amplitude() const override { return -160; }

private:
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
    QString path_;
};
