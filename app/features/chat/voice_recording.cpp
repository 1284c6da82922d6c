#include "features/chat/voice_recording.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/media_plugins.h"
#include "core/widgets/snack_bar.h"
#include "features/chat/voice_record_overlay.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace zuno {

namespace {

// Built outside the coroutine: g++ 12 miscompiles string literals in braced
// initialisers inside them.
StoatAttachment voiceAttachment(const QString &fileId, const QString &name)
{
    return StoatAttachment({.id = fileId, .filename = name, .contentType = QStringLiteral("audio/mp4")});
}

QCoro::Task<> releaseRecorder(std::shared_ptr<AudioRecorderPlugin> recorder, QString path)
{
    try {
        co_await recorder->stop();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] release failed:" << e.what();
    }
    QFile::remove(path);
}

} // namespace

VoiceRecording::VoiceRecording(ProviderContainer &container, ChatView *view, QObject *parent)
    : QObject(parent), container_(container), view_(view)
{
    setObjectName(QStringLiteral("voiceRecording"));
    // Whatever the view shows, the overlay follows the recording.
    if (view) {
        auto *overlay = new VoiceRecordOverlay(container, view);
        overlay->hide();
        connect(this, &VoiceRecording::changed, overlay, [this, overlay] {
            overlay->setElapsed(elapsed_);
            if (recording_ && !overlay->isVisible())
                overlay->appear();
            else if (!recording_ && overlay->isVisible())
                overlay->hide();
        });
    }
}

VoiceRecording::~VoiceRecording()
{
    if (tick_)
        tick_->stop();
    // The recorder is shared by every chat: a running one is released, and one
    // still starting is called off, or else held by a view that is gone. The
    // unfinished file goes with the folder.
    if ((recording_ || starting_) && recorder_)
        detach(recorder_->stop(), QStringLiteral("[voice] release"));
}

void VoiceRecording::notify(const QString &text)
{
    if (view_)
        showSnackBar(view_, text);
}

QCoro::Task<> VoiceRecording::_startRecording()
{
    if (recording_ || starting_)
        co_return;
    starting_ = true;
    QPointer<VoiceRecording> self(this);
    std::shared_ptr<AudioRecorderPlugin> recorder = container_.plugins().find<AudioRecorderPlugin>();
    if (!dir_) {
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zuno-voice-XXXXXX"));
        if (!dir_->isValid())
            dir_.reset();
    }
    const QString path = dir_ ? dir_->filePath(QStringLiteral("voicemsg_%1.m4a").arg(container_.clock().now().toMSecsSinceEpoch()))
                              : QString();
    bool ok = recorder && !path.isEmpty();
    if (ok) {
        // Known before the wait: a view closed meanwhile calls the start off.
        recorder_ = recorder;
        try {
            co_await recorder->start(path);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[voice] start failed:" << e.what();
            ok = false;
        }
    }
    if (!self) {
        // A recorder that started all the same is not left running for nobody.
        if (ok)
            detach(releaseRecorder(recorder, path), QStringLiteral("[voice] release"));
        co_return;
    }
    starting_ = false;
    if (!ok) {
        recorder_.reset();
        notify(kCannotStart);
        co_return;
    }
    recording_ = true;
    elapsed_ = 0;
    path_ = path;
    tick_ = container_.clock().createTimer();
    connect(tick_.get(), &ClockTimer::timeout, this, [this] {
        ++elapsed_;
        emit changed();
    });
    tick_->start(std::chrono::seconds(1));
    emit changed();
}

QCoro::Task<> VoiceRecording::_stopRecording()
{
    if (!recording_)
        co_return;
    std::shared_ptr<AudioRecorderPlugin> recorder = std::exchange(recorder_, nullptr);
    const QString path = std::exchange(path_, QString());
    const int seconds = elapsed_;
    tick_.reset();
    // Cleared before the wait: a second stop finds nothing running.
    recording_ = false;
    // The channel shown when the recording stopped receives it.
    const quint64 generation = view_ ? view_->generation() : 0;
    const QString channel = view_ ? view_->channel().id() : QString();
    emit changed();
    QPointer<VoiceRecording> self(this);
    try {
        co_await recorder->stop();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] stop failed:" << e.what();
    }
    if (!self) {
        QFile::remove(path);
        co_return;
    }
    if (seconds >= 1) {
        co_await _sendVoiceMessage(path, seconds, generation, channel);
        co_return;
    }
    QFile::remove(path);
    notify(kTooShort);
}

QCoro::Task<> VoiceRecording::_sendVoiceMessage(QString path, int seconds, quint64 generation, QString channelId)
{
    const QString name = uploadName(seconds);
    QPointer<VoiceRecording> self(this);
    // The composer's flag: its microphone hides and the progress tile shows.
    const auto sameView = [this, generation] { return view_ && view_->generation() == generation; };
    if (sameView())
        view_->beginUpload();
    uploading_ = true;
    emit changed();
    std::optional<QString> fileId;
    try {
        auto client = container_.get(stoatClientProvider).peek();
        if (!client)
            throw std::runtime_error("no client");
        fileId = co_await client->uploadAttachment(path, name);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] upload failed:" << e.what();
    }
    QFile::remove(path);
    if (!self || !view_)
        co_return;
    if (fileId) {
        // A failed send is the composer's failed row, as for any message.
        view_->sendVoice(generation, channelId, voiceAttachment(*fileId, name));
    } else {
        notify(kUploadFailed);
    }
    uploading_ = false;
    // A switch of channel has cleared the flag already.
    if (sameView())
        view_->endUpload();
    emit changed();
}

void VoiceRecording::tap()
{
    if (recording_)
        detach(_stopRecording(), QStringLiteral("[voice] stop"));
    else
        detach(_startRecording(), QStringLiteral("[voice] start"));
}

} // namespace zuno

#include "moc_voice_recording.cpp"
