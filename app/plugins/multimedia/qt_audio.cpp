#include "qt_audio.h"

#include <QAudioDevice>
#include <QCoroSignal>
#include <QFile>
#include <QMediaDevices>
#include <QMediaFormat>

#include <stdexcept>

QtAudioPlayer::QtAudioPlayer(QObject *parent) : zuno::AudioPlayer(parent)
{
    player_.setAudioOutput(&output_);
    connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit stateChanged(state()); });
    connect(&player_, &QMediaPlayer::positionChanged, this, &zuno::AudioPlayer::positionChanged);
    connect(&player_, &QMediaPlayer::durationChanged, this, &zuno::AudioPlayer::durationChanged);
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia)
            emit completed();
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { emit failed(text); });
}

void QtAudioPlayer::setSource(const QUrl &source)
{
    player_.setSource(source);
}

zuno::AudioPlayer::State QtAudioPlayer::state() const
{
    switch (player_.playbackState()) {
    case QMediaPlayer::PlayingState: return State::Playing;
    case QMediaPlayer::PausedState: return State::Paused;
    case QMediaPlayer::StoppedState: break;
    }
    return State::Stopped;
}

std::unique_ptr<zuno::AudioPlayer> QtAudioPlayerPlugin::createPlayer(QObject *parent)
{
    return std::make_unique<QtAudioPlayer>(parent);
}

QtAudioRecorderPlugin::QtAudioRecorderPlugin() = default;
QtAudioRecorderPlugin::~QtAudioRecorderPlugin() = default;

QCoro::Task<bool> QtAudioRecorderPlugin::hasPermission()
{
    co_return !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> QtAudioRecorderPlugin::start(QString path)
{
    if (isRecording())
        throw std::runtime_error("already recording");
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("no microphone");
    session_ = std::make_unique<QMediaCaptureSession>();
    input_ = std::make_unique<QAudioInput>(device);
    recorder_ = std::make_unique<QMediaRecorder>();
    session_->setAudioInput(input_.get());
    session_->setRecorder(recorder_.get());
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder_->setMediaFormat(format);
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    path_ = path;
    recorder_->record();
    if (recorder_->error() != QMediaRecorder::NoError)
        throw std::runtime_error(recorder_->errorString().toStdString());
    co_return;
}

QCoro::Task<std::optional<QString>> QtAudioRecorderPlugin::stop()
{
    if (!recorder_)
        co_return std::nullopt;
    if (recorder_->recorderState() != QMediaRecorder::StoppedState) {
        recorder_->stop();
        if (recorder_->recorderState() != QMediaRecorder::StoppedState)
            co_await qCoro(recorder_.get(), &QMediaRecorder::recorderStateChanged);
    }
    const QString path = recorder_->actualLocation().isLocalFile() ? recorder_->actualLocation().toLocalFile() : path_;
    recorder_.reset();
    input_.reset();
    session_.reset();
    if (path.isEmpty() || !QFile::exists(path))
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<> QtAudioRecorderPlugin::cancel()
{
    const auto path = co_await stop();
    if (path)
        QFile::remove(*path);
}

bool QtAudioRecorderPlugin::isRecording() const
{
    return recorder_ && recorder_->recorderState() == QMediaRecorder::RecordingState;
}

extern "C" Q_DECL_EXPORT zuno::AudioPlayerPlugin *zuno_create_audio_player_plugin()
{
    return new QtAudioPlayerPlugin;
}

extern "C" Q_DECL_EXPORT zuno::AudioRecorderPlugin *zuno_create_audio_recorder_plugin()
{
    return new QtAudioRecorderPlugin;
}
