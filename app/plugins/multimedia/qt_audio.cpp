#include "qt_audio.h"

#include "core/base/completion.h"
#include "pulse_capture.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMediaDevices>
#include <QPluginLoader>
#include <QScopeGuard>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>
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

namespace {

constexpr int kFragmentMs = 40;
// About 100 ms of sound per step (some 3 ms of encoding), whatever the server hands over at once.
constexpr qsizetype kSliceBytes = AacFileWriter::kSampleRate / 10 * 2;
constexpr auto kStartTimeout = std::chrono::seconds(5);

} // namespace

// What one recording holds. Shared with a stop() that is still encoding what
// was captured, so a new recording can start meanwhile.
struct QtAudioRecorderPlugin::Capture {
    std::unique_ptr<PulseCapture> input;
    std::unique_ptr<AacFileWriter> writer;
    QString path;
    QByteArray pending;
    qsizetype offset = 0;
    bool moreQueued = false;

    // Encodes at most one slice of what was captured; the bytes taken.
    qsizetype encodeSlice()
    {
        if (!writer->isOpen())
            return 0;
        if (offset >= pending.size()) {
            pending = input->take();
            offset = 0;
        }
        const qsizetype n = std::min(kSliceBytes, pending.size() - offset);
        if (n > 0 && !writer->write(pending.constData() + offset, n))
            return 0; // the file failed and is gone; stop() reports nothing recorded
        offset += n;
        return n;
    }

    // Encodes until nothing is waiting, a slice per turn of the event loop.
    static void encodeCaptured(const std::shared_ptr<Capture> &self)
    {
        if (self->moreQueued || self->encodeSlice() < kSliceBytes)
            return;
        self->moreQueued = true;
        QTimer::singleShot(0, self->input.get(), [weak = std::weak_ptr<Capture>(self)] {
            if (auto capture = weak.lock()) {
                capture->moreQueued = false;
                encodeCaptured(capture);
            }
        });
    }
};

QtAudioRecorderPlugin::QtAudioRecorderPlugin() = default;

// A recording still running at exit is unfinished: its writer removes it.
QtAudioRecorderPlugin::~QtAudioRecorderPlugin() = default;

QCoro::Task<bool> QtAudioRecorderPlugin::hasPermission()
{
    // Qt's device list is a media object: the backend is chosen first.
    co_return ensureMediaBackend() && !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> QtAudioRecorderPlugin::start(QString path)
{
    if (isRecording() || starting_)
        throw std::runtime_error("already recording");
    starting_ = true;
    const auto done = qScopeGuard([this] {
        starting_ = false;
        callOffStart_ = nullptr;
    });
    const quint64 generation = ++generation_;
    // The capture needs no Qt media object, but the module offers its audio
    // kinds together: without its backend the player cannot play the message either.
    if (!ensureMediaBackend())
        throw std::runtime_error("no media backend");

    auto capture = std::make_shared<Capture>();
    capture->input = std::make_unique<PulseCapture>();
    PulseCapture *input = capture->input.get();
    // Started or failed, or neither in time.
    zuno::Completion<QString> outcome;
    QObject::connect(input, &PulseCapture::started, input, [outcome] { outcome.complete(QString()); });
    QObject::connect(input, &PulseCapture::failed, input, [outcome](const QString &why) {
        outcome.complete(why.isEmpty() ? QStringLiteral("the microphone failed") : why);
    });
    QTimer::singleShot(kStartTimeout, input, [outcome] { outcome.complete(QStringLiteral("the microphone did not start")); });
    callOffStart_ = [outcome] { outcome.complete(QStringLiteral("the recording was called off while starting")); };
    // Mono 44.1 kHz 16-bit: the server converts whatever the microphone gives.
    input->start(AacFileWriter::kSampleRate, 1, kFragmentMs);
    capture->writer = std::make_unique<AacFileWriter>();
    try {
        capture->writer->open(path, {AacFileWriter::SampleType::Int16, 1, AacFileWriter::kSampleRate});
    } catch (...) {
        input->stop();
        throw; // leaves no file
    }
    capture->path = path;

    const QString error = co_await outcome.wait();
    // A failure, or stop() or cancel() meanwhile, drops `capture`, which removes the file.
    if (!error.isEmpty()) {
        qWarning().noquote() << "[audio] the microphone could not be opened:" << error;
        throw std::runtime_error(error.toStdString());
    }
    if (generation != generation_)
        throw std::runtime_error("the recording was called off while starting");
    QObject::connect(input, &PulseCapture::dataAvailable, input, [weak = std::weak_ptr<Capture>(capture)] {
        if (auto c = weak.lock())
            Capture::encodeCaptured(c);
    });
    QObject::connect(input, &PulseCapture::failed, input, [](const QString &why) {
        // A microphone lost mid-way ends the capture; what was recorded is kept for stop().
        qWarning().noquote() << "[audio] the microphone stopped:" << why;
    });
    capture_ = std::move(capture);
    Capture::encodeCaptured(capture_);
}

QCoro::Task<std::optional<QString>> QtAudioRecorderPlugin::stop()
{
    ++generation_; // calls off a start that is still under way
    if (callOffStart_)
        callOffStart_();
    std::shared_ptr<Capture> capture = std::exchange(capture_, nullptr);
    if (!capture)
        co_return std::nullopt;
    // Nothing more comes in; what came is encoded a slice per turn of the event loop.
    capture->input->disconnect();
    capture->input->stop();
    while (capture->encodeSlice() == kSliceBytes)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!capture->writer->isOpen() || !capture->writer->finish())
        co_return std::nullopt;
    co_return capture->path;
}

QCoro::Task<> QtAudioRecorderPlugin::cancel()
{
    ++generation_;
    if (callOffStart_)
        callOffStart_();
    std::shared_ptr<Capture> capture = std::exchange(capture_, nullptr);
    if (!capture)
        co_return;
    capture->input->stop();
    capture->writer->abort();
}

bool QtAudioRecorderPlugin::isRecording() const
{
    return capture_ && capture_->writer->isOpen();
}

double QtAudioRecorderPlugin::amplitude() const
{
    return isRecording() ? capture_->writer->lastPeakDb() : -160;
}

extern "C" Q_DECL_EXPORT zuno::AudioPlayerPlugin *zuno_create_audio_player_plugin()
{
    return new QtAudioPlayerPlugin;
}

extern "C" Q_DECL_EXPORT zuno::AudioRecorderPlugin *zuno_create_audio_recorder_plugin()
{
    return new QtAudioRecorderPlugin;
}
