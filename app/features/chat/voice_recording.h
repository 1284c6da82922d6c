// Recording a voice message in one conversation view: start (single flight),
// a tick per second on the clock, stop (too short under one counted second),
// then the upload as "voicemsg_<seconds>s.m4a" and the send. Recordings live in
// a private temporary folder (0700) of the view, removed with it.
#pragma once

#include "app_export.h"
#include "core/models/stoat_attachment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include <functional>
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

    // What the view sends: the staged voice attachment into `channelId`, with
    // the typed text when `withText` (the channel is still the one shown).
    // Throws when the send fails.
    using SendFn = std::function<QCoro::Task<>(QString channelId, StoatAttachment attachment, bool withText)>;

    // `view` shows the notices; `currentChannel` names the channel shown now.
    VoiceRecording(ProviderContainer &container, QWidget *view, std::function<QString()> currentChannel,
                   SendFn send, QObject *parent = nullptr);
    ~VoiceRecording() override;

    bool recording() const { return recording_; }
    bool starting() const { return starting_; }
    bool uploading() const { return uploading_; }
    int elapsedSeconds() const { return elapsed_; }
    QString path() const { return path_; }
    QString folder() const { return dir_ ? dir_->path() : QString(); }

    QCoro::Task<> _startRecording();
    QCoro::Task<> _stopRecording();
    QCoro::Task<> _sendVoiceMessage(QString path, int seconds, QString channelId);

    static QString uploadName(int seconds) { return QStringLiteral("voicemsg_%1s.m4a").arg(seconds); }

signals:
    void changed(); // recording, elapsed seconds or uploading

private:
    void notify(const QString &text);

    ProviderContainer &container_;
    QPointer<QWidget> view_;
    std::function<QString()> currentChannel_;
    SendFn send_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<AudioRecorderPlugin> recorder_;
    std::unique_ptr<ClockTimer> tick_;
    bool starting_ = false;
    bool recording_ = false;
    bool uploading_ = false;
    int elapsed_ = 0;
    QString path_;
};

// Sends one voice attachment with `content` into the channel; a failed send is
// queued like any failed message, then the failure is thrown.
ZUNO_APP_EXPORT QCoro::Task<> sendVoiceAttachment(ProviderContainer &container, QString channelId, QString content,
                                                  StoatAttachment attachment);

// The microphone button beside the input: a tap starts, a second tap stops.
class ZUNO_APP_EXPORT VoiceRecordButton : public QWidget {
    Q_OBJECT
public:
    VoiceRecordButton(ProviderContainer &container, VoiceRecording &recording, QWidget *parent = nullptr);
    void click();
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ProviderContainer &container_;
    QPointer<VoiceRecording> recording_;
};

} // namespace zuno
