// Voice messages through the real audio module (zuno_multimedia: the
// recorder's PulseAudio capture and AAC writer, the player on Qt Multimedia's
// ffmpeg backend), fed by a generated input: a PulseAudio daemon of the
// benchmark's own (private_pulse_daemon.h) whose default source is a 440 Hz
// sine arriving in real time and whose default sink is a null sink.
//
//   Record60s      the recorder started on a file, 60 s of the event loop
//                  running, then stopped. Reports the longest event-loop stall
//                  from start to stop, and what the file holds, read from its
//                  MPEG-4 boxes: codec (AAC-LC), channels, sample rate,
//                  duration and size.
//   PlaybackStart  a tap on a bubble as it plays a downloaded message: a new
//                  player on the recorded file, play, until its position
//                  first moves (sound is flowing), not only until it says
//                  "playing".
//
// Targets: no stall over 16 ms; AAC-LC mono 44.1 kHz of about 60 s and 480 KB;
// playback started within 300 ms of the tap.
// Run by hand: build/bench/bench_voice (ZUNO_VOICE_BENCH_SECONDS shortens the
// recording for a quick look). Needs pulseaudio and pulseaudio-utils.
#include "core/platform/lazy_library.h"
#include "core/platform/media_plugins.h"
#include "stall_meter.h"
#include "test_env.h"
// Shared with the recorder's test.
#include "../tests/plugins/multimedia/private_pulse_daemon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace zuno;

namespace {

// ---- what the file holds ---------------------------------------------------------

struct Mp4Audio {
    QByteArray codec;    // the sample entry, "mp4a" for AAC
    int objectType = 0;  // 0x40: MPEG-4 audio
    int audioObject = 0; // 2: AAC-LC
    int channels = 0;       // the sample entry's count
    int configChannels = 0; // the AudioSpecificConfig's, which decoders follow
    int sampleRate = 0;
    double seconds = 0;
};

quint32 be32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint64 be64(const QByteArray &b, qsizetype at)
{
    return quint64(be32(b, at)) << 32 | be32(b, at + 4);
}

// The descriptors of an "esds" box in [at, end): the decoder configuration
// (0x04) names the object type, its specific information (0x05), the
// AudioSpecificConfig, starts with the audio object type.
void readDescriptors(const QByteArray &b, qsizetype at, qsizetype end, Mp4Audio &out)
{
    while (at + 2 <= end) {
        const uchar tag = uchar(b.at(at++));
        qsizetype length = 0;
        for (int i = 0; i < 4 && at < end; ++i) {
            const uchar c = uchar(b.at(at++));
            length = length << 7 | (c & 0x7f);
            if (!(c & 0x80))
                break;
        }
        const qsizetype stop = std::min(end, at + length);
        if (tag == 0x03) { // ES descriptor: id, flags and what they announce, then its children
            qsizetype inner = at + 3;
            const uchar flags = at + 2 < end ? uchar(b.at(at + 2)) : 0;
            if (flags & 0x80)
                inner += 2;
            if ((flags & 0x40) && inner < stop)
                inner += 1 + uchar(b.at(inner));
            if (flags & 0x20)
                inner += 2;
            readDescriptors(b, inner, stop, out);
        } else if (tag == 0x04 && at < stop) {
            out.objectType = uchar(b.at(at));
            readDescriptors(b, at + 13, stop, out);
        } else if (tag == 0x05 && at < stop) {
            out.audioObject = uchar(b.at(at)) >> 3;
            if (at + 1 < stop) // after 5 bits of object type and 4 of rate index
                out.configChannels = (uchar(b.at(at + 1)) >> 3) & 0x0f;
        }
        at = stop;
    }
}

// The boxes inside [begin, end) and the containers on the way to the sound
// track's sample description.
void walk(const QByteArray &b, qsizetype begin, qsizetype end, Mp4Audio &out, double &timescaleSeconds)
{
    qsizetype at = begin;
    while (at + 8 <= end) {
        quint64 size = be32(b, at);
        const QByteArray type = b.mid(at + 4, 4);
        qsizetype header = 8;
        if (size == 1) {
            size = be64(b, at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || at + qsizetype(size) > end)
            return;
        const qsizetype body = at + header, stop = at + qsizetype(size);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
            walk(b, body, stop, out, timescaleSeconds);
        } else if (type == "mdhd") {
            const int version = uchar(b.at(body));
            const quint32 scale = be32(b, body + (version == 1 ? 20 : 12));
            const quint64 duration = version == 1 ? be64(b, body + 24) : be32(b, body + 16);
            if (scale)
                timescaleSeconds = double(duration) / scale;
        } else if (type == "stsd" && out.codec.isEmpty()) {
            const qsizetype entry = body + 8; // version, flags, count
            out.codec = b.mid(entry + 4, 4);
            if (out.codec == "mp4a") {
                out.channels = int(be32(b, entry + 24) >> 16);
                out.sampleRate = int(be32(b, entry + 32) >> 16);
                out.seconds = timescaleSeconds;
                const qsizetype esds = b.indexOf("esds", entry + 36);
                if (esds > 0 && esds < stop)
                    readDescriptors(b, esds + 8, std::min(stop, esds - 4 + qsizetype(be32(b, esds - 4))), out);
            }
        }
        at = stop;
    }
}

Mp4Audio readMp4(const QString &path)
{
    Mp4Audio out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = f.readAll();
    double seconds = 0;
    walk(b, 0, b.size(), out, seconds);
    return out;
}

// ---- the module -------------------------------------------------------------------

zuno::test::PrivatePulseDaemon *pulseDaemon = nullptr;
QString daemonError;
std::unique_ptr<AudioRecorderPlugin> recorderPlugin;
std::unique_ptr<AudioPlayerPlugin> playerPlugin;
QTemporaryDir *folder = nullptr;
QString recorded;

QString loadModule()
{
    try {
        auto *lib = new LazyLibrary(QString::fromLatin1(modules::kMultimedia)); // stays loaded
        using RecorderFactory = AudioRecorderPlugin *(*)();
        using PlayerFactory = AudioPlayerPlugin *(*)();
        recorderPlugin.reset(reinterpret_cast<RecorderFactory>(lib->resolve(modules::kCreateAudioRecorder))());
        playerPlugin.reset(reinterpret_cast<PlayerFactory>(lib->resolve(modules::kCreateAudioPlayer))());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

template<class T>
std::optional<T> run(QCoro::Task<T> task, QString &error)
{
    try {
        return test::await(std::move(task));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

int recordSeconds()
{
    const int s = qEnvironmentVariableIntValue("ZUNO_VOICE_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

void Record60s(benchmark::State &state)
{
    if (!daemonError.isEmpty()) {
        state.SkipWithError(daemonError.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const QString path = folder->filePath(QStringLiteral("voicemsg_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch()));
        // Three spans: the start call, the recording, the stop call.
        bench::StallMeter stalls;
        stalls.start();
        QElapsedTimer t;
        t.start();
        QString error;
        bool started = false;
        try {
            test::await(recorderPlugin->start(path));
            started = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        stalls.stop();
        const double startStall = stalls.worstMs();
        if (!started) {
            state.SkipWithError(("the recorder did not start: " + error + " / " + pulseDaemon->log()).toStdString().c_str());
            return;
        }
        const double startMs = double(t.nsecsElapsed()) / 1e6;
        stalls.start();
        test::waitUntil([] { return false; }, recordSeconds() * 1000);
        stalls.stop();
        const double recordStall = stalls.worstMs();
        stalls.start();
        QElapsedTimer stopTimer;
        stopTimer.start();
        const std::optional<std::optional<QString>> file = run(recorderPlugin->stop(), error);
        stalls.stop();
        const double stopStall = stalls.worstMs();
        const double stopMs = double(stopTimer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!file || !*file) {
            state.SkipWithError(("nothing was recorded: " + error).toStdString().c_str());
            return;
        }
        recorded = **file;
        if (const QString keep = qEnvironmentVariable("ZUNO_VOICE_BENCH_KEEP"); !keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(recorded, keep);
        }
        const Mp4Audio audio = readMp4(recorded);
        const qint64 bytes = QFileInfo(recorded).size();
        const double expectKb = 64000.0 / 8 * recordSeconds() / 1000;
        const double worst = std::max({startStall, recordStall, stopStall});
        state.counters["start_ms"] = startMs;
        state.counters["stop_ms"] = stopMs;
        state.counters["stall_start_ms"] = startStall;
        state.counters["stall_recording_ms"] = recordStall;
        state.counters["stall_stop_ms"] = stopStall;
        state.counters["size_kb"] = double(bytes) / 1000;
        state.counters["seconds"] = audio.seconds;
        state.counters["channels"] = audio.channels;
        state.counters["config_channels"] = audio.configChannels;
        state.counters["rate_hz"] = audio.sampleRate;
        // 2 is AAC-LC; 0: the file states no AudioSpecificConfig.
        state.counters["audio_object"] = audio.audioObject;
        const bool aacLc = audio.codec == "mp4a" && audio.objectType == 0x40 && audio.audioObject == 2;
        const bool ok = worst <= 16 && aacLc && audio.channels == 1 && audio.configChannels == 1 && audio.sampleRate == 44100 &&
                        qAbs(audio.seconds - recordSeconds()) < 1 && bytes > expectKb * 1000 * 0.8 &&
                        bytes < expectKb * 1000 * 1.2;
        state.SetLabel(ok ? "within targets (stall <=16 ms, AAC-LC mono 44.1 kHz, length and size as recorded)"
                          : "OVER TARGET (stall <=16 ms, AAC-LC mono 44.1 kHz, length and size as recorded)");
        std::printf("recorded %s: %lld bytes (%.0f KB expected at 64 kbit/s), codec %s, object type 0x%x, "
                    "audio object %d, %d channel(s) (config %d), %d Hz, %.2f s of %d s\n"
                    "start %.1f ms, stop %.1f ms; longest stall: start %.1f ms, recording %.1f ms, stop %.1f ms\n",
                    qPrintable(QFileInfo(recorded).fileName()), static_cast<long long>(bytes), expectKb,
                    audio.codec.isEmpty() ? "none" : audio.codec.constData(), audio.objectType, audio.audioObject,
                    audio.channels, audio.configChannels, audio.sampleRate, audio.seconds, recordSeconds(), startMs, stopMs, startStall,
                    recordStall, stopStall);
    }
}

void PlaybackStart(benchmark::State &state)
{
    if (recorded.isEmpty()) {
        state.SkipWithError("no recording to play");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        std::unique_ptr<AudioPlayer> player;
        try {
            player = playerPlugin->createPlayer();
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        double playingMs = -1, movingMs = -1;
        QString failure;
        QObject::connect(player.get(), &AudioPlayer::stateChanged, [&](AudioPlayer::State s) {
            if (s == AudioPlayer::State::Playing && playingMs < 0)
                playingMs = double(t.nsecsElapsed()) / 1e6;
        });
        QObject::connect(player.get(), &AudioPlayer::positionChanged, [&](qint64 ms) {
            if (ms > 0 && movingMs < 0)
                movingMs = double(t.nsecsElapsed()) / 1e6;
        });
        QObject::connect(player.get(), &AudioPlayer::failed, [&](const QString &e) { failure = e; });
        player->setSource(QUrl::fromLocalFile(recorded));
        player->play();
        test::waitUntil([&] { return movingMs >= 0 || !failure.isEmpty(); }, 10000);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (movingMs < 0) {
            state.SkipWithError(("playback never started: " + failure).toStdString().c_str());
            return;
        }
        state.counters["playing_ms"] = playingMs;
        state.counters["sound_ms"] = movingMs;
        state.SetLabel(movingMs <= 300 ? "within target (<=300 ms)" : "OVER TARGET (<=300 ms)");
        player->stop();
        player.reset();
    }
}

BENCHMARK(Record60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlaybackStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zuno::test::PrivatePulseDaemon pulse;
    pulseDaemon = &pulse;
    daemonError = pulse.start();
    // This process's audio goes to that daemon only, whatever else runs.
    if (daemonError.isEmpty())
        qputenv("PULSE_SERVER", pulse.server().toLocal8Bit());
    QApplication app(argc, argv);
    QTemporaryDir files;
    folder = &files;
    if (daemonError.isEmpty())
        daemonError = loadModule();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    recorderPlugin.reset();
    playerPlugin.reset();
    return 0;
}
