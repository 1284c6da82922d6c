// Recording a voice message in one conversation view: start (single flight),
// a tick per second on the clock, stop (too short under one counted second),
// then the upload as "voicemsg_<seconds>s.m4a" under the composer's upload flag,
// and the composer's own send with the file staged. Recordings live in a
// private temporary folder (0700) of the view, removed with it.
#pragma once

#include "app_export.h"
#include "features/chat/chat_view.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

class AudioRecorderPlugin;
class ClockTimer;
class ProviderContainer;

class ZUNO_APP_EXPORT VoiceRecording : public QObject {
    Q_OBJECT
public:
    static inline const QString kCannotStart = QStringLiteral("无法开始录音");
    static inline const QString kTooShort = QStringLiteral("录音时间太短");
    static inline const QString kUploadFailed = QStringLiteral("语音上传失败");

    // `view` shows the notices and owns the composer the recording goes to.
    VoiceRecording(ProviderContainer &container, ChatView *view, QObject *parent = nullptr);
    ~VoiceRecording() override;

    bool recording() const { return recording_; }
    bool starting() const { return starting_; }
    bool uploading() const { return uploading_; }
    int elapsedSeconds() const { return elapsed_; }
    QString path() const { return path_; }
    QString folder() const { return dir_ ? dir_->path() : QString(); }

    QCoro::Task<> _startRecording();
    QCoro::Task<> _stopRecording();
    // `generation` and `channelId`: what the view showed when the recording stopped.
    QCoro::Task<> _sendVoiceMessage(QString path, int seconds, quint64 generation, QString channelId);
    // The composer's microphone: starts, or stops a running recording.
    void tap();

    static QString uploadName(int seconds) { return QStringLiteral("voicemsg_%1s.m4a").arg(seconds); }

signals:
    void changed(); // recording, elapsed seconds or uploading

private:
    void notify(const QString &text);

    ProviderContainer &container_;
    QPointer<ChatView> view_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<AudioRecorderPlugin> recorder_;
    std::unique_ptr<ClockTimer> tick_;
    bool starting_ = false;
    bool recording_ = false;
    bool uploading_ = false;
    int elapsed_ = 0;
    QString path_;
};

} // namespace zuno
