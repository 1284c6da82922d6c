#include "qt_audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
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

std::optional<AacFileWriter::SampleType> sampleType(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return AacFileWriter::SampleType::UInt8;
    case QAudioFormat::Int16: return AacFileWriter::SampleType::Int16;
    case QAudioFormat::Int32: return AacFileWriter::SampleType::Int32;
    case QAudioFormat::Float: return AacFileWriter::SampleType::Float;
    default: break;
    }
    return std::nullopt;
}

} // namespace

// What one recording holds. Shared with a stop() that is still draining, so a
// new recording can start meanwhile.
struct QtAudioRecorderPlugin::Capture {
    std::unique_ptr<QAudioSource> source;
    QIODevice *captured = nullptr; // owned by source
    std::unique_ptr<AacFileWriter> writer;
    QString path;
    qsizetype sliceBytes = 0;
    bool moreQueued = false;

    // Encodes at most one slice of what was captured; the bytes taken.
    qsizetype readSlice()
    {
        if (!captured || !writer || !writer->isOpen())
            return 0;
        const QByteArray chunk = captured->read(sliceBytes);
        if (!chunk.isEmpty() && !writer->write(chunk.constData(), chunk.size())) {
            // The file failed and is gone; stop() reports nothing recorded.
            captured = nullptr;
            return 0;
        }
        return chunk.size();
    }

    // Reads until the backlog is gone, a slice per turn of the event loop.
    static void readCaptured(const std::shared_ptr<Capture> &self)
    {
        if (self->moreQueued || self->readSlice() < self->sliceBytes)
            return;
        self->moreQueued = true;
        QTimer::singleShot(0, self->source.get(), [weak = std::weak_ptr<Capture>(self)] {
            if (auto capture = weak.lock()) {
                capture->moreQueued = false;
                readCaptured(capture);
            }
        });
    }

    ~Capture() { close(); }

    void close()
    {
        if (source) {
            source->disconnect();
            if (captured)
                captured->disconnect();
            source->stop(); // deletes `captured`
        }
        captured = nullptr;
        source.reset();
    }
};

QtAudioRecorderPlugin::QtAudioRecorderPlugin() = default;

QtAudioRecorderPlugin::~QtAudioRecorderPlugin()
{
    // A recording still running at exit is unfinished: the writer removes it.
    if (capture_)
        capture_->close();
}

QCoro::Task<bool> QtAudioRecorderPlugin::hasPermission()
{
    co_return !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> QtAudioRecorderPlugin::start(QString path)
{
    if (isRecording() || starting_)
        throw std::runtime_error("already recording");
    starting_ = true;
    const auto started = qScopeGuard([this] { starting_ = false; });
    const quint64 generation = ++generation_;
    // Reaching the sound server, opening the encoder and its file, and opening
    // the stream take a few milliseconds each: the event loop runs between them.
    const auto nextStep = [this, generation]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (generation != generation_)
            throw std::runtime_error("the recording was called off while starting");
    };
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("no microphone");
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(AacFileWriter::kSampleRate);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    const auto type = sampleType(format.sampleFormat());
    if (!type || format.bytesPerFrame() <= 0)
        throw std::runtime_error("the microphone offers no usable sample format");

    co_await nextStep();

    auto capture = std::make_shared<Capture>();
    capture->writer = std::make_unique<AacFileWriter>();
    capture->writer->open(path, {*type, format.channelCount(), format.sampleRate()}); // throws, leaving no file
    capture->path = path;
    co_await nextStep(); // a call-off now drops `capture`, which removes the file
    // About 100 ms of sound per step: some 3 ms of encoding, whatever the device hands over at once.
    capture->sliceBytes = std::max<qsizetype>(format.bytesForDuration(100000), format.bytesPerFrame());
    capture->source = std::make_unique<QAudioSource>(device, format);
    // Without a fragment size PulseAudio hands a capture stream 2 s at a time.
    capture->source->setBufferSize(format.bytesForDuration(40000));
    capture->captured = capture->source->start();
    if (!capture->captured || capture->source->error() != QAudio::NoError ||
        capture->source->state() == QAudio::StoppedState) {
        capture->captured = nullptr;
        capture->close();
        capture->writer->abort();
        throw std::runtime_error("the microphone could not be opened");
    }
    QObject::connect(capture->captured, &QIODevice::readyRead, capture->source.get(),
                     [weak = std::weak_ptr<Capture>(capture)] {
                         if (auto c = weak.lock())
                             Capture::readCaptured(c);
                     });
    QAudioSource *source = capture->source.get();
    QObject::connect(source, &QAudioSource::stateChanged, source, [source](QAudio::State state) {
        // A device lost mid-way ends the capture; what was recorded is kept for stop().
        if (state == QAudio::StoppedState && source->error() != QAudio::NoError)
            qWarning() << "[audio] the microphone stopped:" << source->error();
    });
    capture_ = std::move(capture);
    co_return;
}

QCoro::Task<std::optional<QString>> QtAudioRecorderPlugin::stop()
{
    ++generation_; // calls off a start that is still under way
    std::shared_ptr<Capture> capture = std::exchange(capture_, nullptr);
    if (!capture)
        co_return std::nullopt;
    // What the device captured up to now is still waiting: a slice per turn,
    // and at most a few seconds of it (a device never runs dry otherwise).
    if (capture->source) {
        capture->source->disconnect();
        if (capture->captured)
            capture->captured->disconnect();
    }
    for (int slices = 0; slices < 50 && capture->readSlice() == capture->sliceBytes; ++slices)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    capture->close();
    if (!capture->writer->isOpen() || !capture->writer->finish())
        co_return std::nullopt;
    co_return capture->path;
}

QCoro::Task<> QtAudioRecorderPlugin::cancel()
{
    ++generation_;
    std::shared_ptr<Capture> capture = std::exchange(capture_, nullptr);
    if (!capture)
        co_return;
    capture->close();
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
