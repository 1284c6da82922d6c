// Reads an audio file back as a player would: FFmpeg's demuxer and decoder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace zuno::test {

struct Decoded {
    QString error;
    int codecId = 0;
    int profile = -1;
    int channels = 0;
    int rate = 0;
    QByteArray extradata; // the AudioSpecificConfig, as the demuxer read it from the esds
    double seconds = 0;   // the stream's length as the file states it
    std::vector<float> samples;
};

// Opens the file as any player would and decodes all of it.
inline Decoded decode(const QString &path)
{
    Decoded out;
    AVFormatContext *format = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0) {
        out.error = QStringLiteral("cannot open");
        return out;
    }
    AVCodecContext *codec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const int n = frame->nb_samples;
            if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
                const auto *p = reinterpret_cast<const float *>(frame->data[0]);
                out.samples.insert(out.samples.end(), p, p + n * (frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1));
            }
            av_frame_unref(frame);
        }
    };
    [&] {
        if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
            out.error = QStringLiteral("no single stream");
            return;
        }
        const AVStream *stream = format->streams[0];
        const AVCodecParameters *par = stream->codecpar;
        out.codecId = par->codec_id;
        out.profile = par->profile;
        out.channels = par->ch_layout.nb_channels;
        out.rate = par->sample_rate;
        out.extradata = QByteArray(reinterpret_cast<const char *>(par->extradata), par->extradata_size);
        if (stream->duration > 0)
            out.seconds = double(stream->duration) * av_q2d(stream->time_base);
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!codec || avcodec_parameters_to_context(codec, par) < 0 || avcodec_open2(codec, decoder, nullptr) < 0) {
            out.error = QStringLiteral("no decoder");
            return;
        }
        while (av_read_frame(format, packet) >= 0) {
            const int rc = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (rc < 0) {
                out.error = QStringLiteral("undecodable packet");
                return;
            }
            take();
        }
        avcodec_send_packet(codec, nullptr);
        take();
    }();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return out;
}

inline double rms(const float *p, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(p[i]) * p[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}


// Crossings per second / 2: the pitch of a pure tone. A crossing counts once
// the signal passes a tenth of its peak, so coding noise near zero adds none.
inline double pitchHz(const std::vector<float> &samples, int rate)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    const float threshold = peak / 10;
    // Counted between the first and the last crossing: padding at the ends is no tone.
    int crossings = 0, side = 0;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        const int now = v > threshold ? 1 : v < -threshold ? -1 : 0;
        if (now != 0 && now != side) {
            if (side != 0) {
                if (crossings++ == 0)
                    first = i;
                last = i;
            }
            side = now;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) / 2.0 / (double(last - first) / rate);
}

// Empty when the file decoded as the recorder's format: AAC-LC, mono, 44.1 kHz;
// else what differs.
inline QString notRecorderFormat(const Decoded &d)
{
    if (!d.error.isEmpty())
        return d.error;
    if (d.codecId != AV_CODEC_ID_AAC || d.profile != FF_PROFILE_AAC_LOW)
        return QStringLiteral("codec %1, profile %2").arg(d.codecId).arg(d.profile);
    if (d.channels != 1 || d.rate != 44100)
        return QStringLiteral("%1 channels at %2 Hz").arg(d.channels).arg(d.rate);
    return {};
}

} // namespace zuno::test
