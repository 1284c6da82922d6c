#include "features/chat/voice_recording.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/media_plugins.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "features/chat/voice_record_overlay.h"
#include "core/base/provider_container.h"
#include "state/pending_messages_controller.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

namespace zuno {

VoiceRecording::VoiceRecording(ProviderContainer &container, QWidget *view, std::function<QString()> currentChannel,
                               SendFn send, QObject *parent)
    : QObject(parent), container_(container), view_(view), currentChannel_(std::move(currentChannel)),
      send_(std::move(send))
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
    // A running recorder is released; its unfinished file goes with the folder.
    if (recording_ && recorder_)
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
        try {
            co_await recorder->start(path);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[voice] start failed:" << e.what();
            ok = false;
        }
    }
    if (!self)
        co_return;
    starting_ = false;
    if (!ok) {
        notify(kCannotStart);
        co_return;
    }
    recorder_ = recorder;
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
    const QString channel = currentChannel_ ? currentChannel_() : QString();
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
        co_await _sendVoiceMessage(path, seconds, channel);
        co_return;
    }
    QFile::remove(path);
    notify(kTooShort);
}

QCoro::Task<> VoiceRecording::_sendVoiceMessage(QString path, int seconds, QString channelId)
{
    const QString name = uploadName(seconds);
    QPointer<VoiceRecording> self(this);
    uploading_ = true;
    emit changed();
    bool failed = false;
    try {
        auto client = container_.get(stoatClientProvider).peek();
        const QString fileId = co_await client->uploadAttachment(path, name);
        if (!self) {
            QFile::remove(path);
            co_return;
        }
        StoatAttachment::Data a;
        a.id = fileId;
        a.filename = name;
        a.contentType = QStringLiteral("audio/mp4");
        const bool sameChannel = currentChannel_ && currentChannel_() == channelId;
        if (send_) {
            QCoro::Task<> sent = send_(channelId, StoatAttachment(a), sameChannel);
            co_await std::move(sent);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] upload or send failed:" << e.what();
        failed = true;
    }
    QFile::remove(path);
    if (!self)
        co_return;
    if (failed)
        notify(kUploadFailed);
    uploading_ = false;
    emit changed();
}

QCoro::Task<> sendVoiceAttachment(ProviderContainer &container, QString channelId, QString content,
                                  StoatAttachment attachment)
{
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto client = container.get(stoatClientProvider).peek();
    std::exception_ptr failure;
    QStringList ids;
    ids << attachment.id();
    try {
        co_await client->sendMessage(channelId, content, nonce, ids);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    PendingMessage queued;
    queued.channelId = channelId;
    queued.content = content;
    queued.nonce = nonce;
    queued.attachmentIds = ids;
    co_await container.get(pendingMessagesProvider).enqueue(queued);
    std::rethrow_exception(failure);
}

// ---- the button ------------------------------------------------------------------------

VoiceRecordButton::VoiceRecordButton(ProviderContainer &container, VoiceRecording &recording, QWidget *parent)
    : QWidget(parent), container_(container), recording_(&recording)
{
    setObjectName(QStringLiteral("voiceRecordButton"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    connect(&recording, &VoiceRecording::changed, this, [this] {
        setVisible(!recording_->uploading());
        update();
    });
}

void VoiceRecordButton::click()
{
    if (!recording_)
        return;
    if (recording_->recording())
        detach(recording_->_stopRecording(), QStringLiteral("[voice] stop"));
    else
        detach(recording_->_startRecording(), QStringLiteral("[voice] start"));
}

void VoiceRecordButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void VoiceRecordButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = container_.get(themeProvider).colors();
    const bool on = recording_ && recording_->recording();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? c.error : c.fieldFill);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    const QPointF mid = QRectF(rect()).center();
    if (on) {
        p.setBrush(c.onError);
        p.drawRoundedRect(QRectF(mid.x() - 6, mid.y() - 6, 12, 12), 2, 2);
        return;
    }
    paintMicrophone(p, QRectF(mid.x() - 9, mid.y() - 9, 18, 18), c.onSurfaceVariant);
}

} // namespace zuno

#include "moc_voice_recording.cpp"
