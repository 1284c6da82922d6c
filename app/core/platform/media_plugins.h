// Audio playback and recording (voice messages). Both live in a library of
// their own that is loaded the first time a screen needs one of them.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    using QObject::QObject;

    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual State state() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;

signals:
    void stateChanged(zuno::AudioPlayer::State state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void completed();
    void failed(const QString &error);
};

class AudioPlayerPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "audio_player";
    // Throws PluginUnavailable when the media library cannot be loaded.
    virtual std::unique_ptr<AudioPlayer> createPlayer(QObject *parent = nullptr) = 0;
};

class AudioRecorderPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "audio_recorder";
    // Whether a microphone can be used.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into `path` (AAC in an MPEG-4 container). Throws when it cannot start.
    virtual QCoro::Task<> start(QString path) = 0;
    // Ends the recording; the file's path, or none when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the recording and deletes its file.
    virtual QCoro::Task<> cancel() = 0;
    virtual bool isRecording() const = 0;
    // The input level now, in dBFS (0 is the loudest; -160 when silent or idle).
    virtual double amplitude() const = 0;
};

} // namespace zuno
