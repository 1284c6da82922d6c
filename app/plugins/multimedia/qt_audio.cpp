#include "qt_audio.h"

#include "core/widgets/completion.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QTimer>
#include <QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QPluginLoader>

#include <stdexcept>

namespace {

constexpr const char *kBackendVariable = "QT_MEDIA_BACKEND";

// Whether a plug-in in a "multimedia" folder of Qt's library paths offers the
// backend; read from the plug-ins' metadata, none of them is loaded.
bool backendInstalled(const QString &name)
{
    for (const QString &root : QCoreApplication::libraryPaths()) {
        const QDir dir(root + QStringLiteral("/multimedia"));
        for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            if (meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray().contains(name))
                return true;
        }
    }
    return false;
}

} // namespace

bool ensureMediaBackend()
{
    // Once a media object exists, Qt has settled on its backend for good.
    static bool ready = false;
    if (ready)
        return true;
    // Qt 6.4 prefers GStreamer on Linux, whose player crashes when GStreamer's
    // own plug-ins are missing; the ffmpeg backend ships with Qt Multimedia.
    // A backend the user names is kept.
    if (qEnvironmentVariableIsEmpty(kBackendVariable))
        qputenv(kBackendVariable, "ffmpeg");
    const QString backend = qEnvironmentVariable(kBackendVariable);
    // Qt aborts or crashes on a backend it cannot load, so none is asked for.
    if (!backendInstalled(backend)) {
        qWarning() << "[audio] no Qt Multimedia backend" << backend;
        return false;
    }
    ready = true;
    return true;
}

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
    if (!ensureMediaBackend())
        throw zuno::PluginUnavailable(QString::fromLatin1(kName));
    auto player = std::make_unique<QtAudioPlayer>(parent);
    // A backend that cannot make a player leaves it with an error from the start.
    if (player->initError())
        throw zuno::PluginUnavailable(QString::fromLatin1(kName));
    return player;
}

QtAudioRecorderPlugin::QtAudioRecorderPlugin() = default;
QtAudioRecorderPlugin::~QtAudioRecorderPlugin() = default;

QCoro::Task<bool> QtAudioRecorderPlugin::hasPermission()
{
    co_return ensureMediaBackend() && !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> QtAudioRecorderPlugin::start(QString path)
{
    if (isRecording())
        throw std::runtime_error("already recording");
    if (!ensureMediaBackend())
        throw std::runtime_error("no media backend");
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
    recorder_->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    recorder_->setAudioBitRate(64000);
    recorder_->setAudioSampleRate(44100);
    recorder_->setAudioChannelCount(1);
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    path_ = path;
    // Returns once the recorder runs; its error (or none within 5 s) fails the start.
    zuno::Completion<QString> started;
    QMediaRecorder *recorder = recorder_.get();
    QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, recorder, [started](auto state) {
        if (state == QMediaRecorder::RecordingState)
            started.complete(QString());
    });
    QObject::connect(recorder, &QMediaRecorder::errorOccurred, recorder, [started](auto, const QString &text) {
        started.complete(text.isEmpty() ? QStringLiteral("recorder error") : text);
    });
    QTimer::singleShot(5000, recorder, [started] { started.complete(QStringLiteral("the recorder did not start")); });
    recorder->record();
    if (recorder->error() != QMediaRecorder::NoError)
        started.complete(recorder->errorString());
    else if (recorder->recorderState() == QMediaRecorder::RecordingState)
        started.complete(QString());
    const QString error = co_await started.wait();
    if (!error.isEmpty()) {
        recorder_.reset();
        input_.reset();
        session_.reset();
        QFile::remove(path);
        throw std::runtime_error(error.toStdString());
    }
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
    QString path = recorder_->actualLocation().isLocalFile() ? recorder_->actualLocation().toLocalFile() : path_;
    recorder_.reset();
    input_.reset();
    session_.reset();
    if (path.isEmpty() || !QFile::exists(path))
        co_return std::nullopt;
    // The backend may add its own suffix ("x.m4a.mp4"); callers named the file they want.
    if (path != path_ && !path_.isEmpty()) {
        QFile::remove(path_);
        if (QFile::rename(path, path_))
            path = path_;
    }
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
