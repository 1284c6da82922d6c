/*
 * Records interleaved PCM as a mono AAC-LC track in an MPEG-4 file through FFmpeg. open() sets up
 * encoder, muxer, resampler and file; write() cuts the bytes into whole sample frames, converts
 * them to mono floats and encodes as many full AAC frames as are held. finish() flushes resampler,
 * encoder and muxer in that order, closes the file and then corrects one header field. The Impl
 * struct owns all state between calls. open() reports failure by exception, write() and finish()
 * by returning false, and a recording that fails is deleted.
 */
#include "aac_file_writer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's error codes are negative, so the default of 0 adds no error text. Calls inside open()'s
// try block pass through its cleanup.
[[noreturn]] void fail(const char *step, int code = 0)
{
    std::string text = std::string("AAC writer: ") + step;
    if (code < 0)
        text += ": " + avError(code);
    throw std::runtime_error(text);
}

AVSampleFormat sampleFormat(AacFileWriter::SampleType type)
{
    // All four are packed formats with the channels interleaved, which is why write() can hand the
    // resampler a single data pointer.
    switch (type) {
    case AacFileWriter::SampleType::UInt8: return AV_SAMPLE_FMT_U8;
    case AacFileWriter::SampleType::Int16: return AV_SAMPLE_FMT_S16;
    case AacFileWriter::SampleType::Int32: return AV_SAMPLE_FMT_S32;
    case AacFileWriter::SampleType::Float: return AV_SAMPLE_FMT_FLT;
    }
    // Reached for a value outside the enum; open() rejects it.
    return AV_SAMPLE_FMT_NONE;
}

struct CodecDeleter {
    // The FFmpeg free functions take the address of a pointer and null it; here that is the
    // deleter's own copy.
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FormatDeleter {
    void operator()(AVFormatContext *f) const
    {
        // avformat_free_context() does not close the file, so this comes first. After a successful
        // finish() pb is already null and the step is skipped.
        if (f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

quint32 be32(const uchar *p)
{
    // Each byte is widened before its shift: a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Finds the "mp4a" sample entry inside the boxes of [at, end) of `box`, along
// the containers that lead to it; its offset in `box`, or -1.
qsizetype findMp4a(const QByteArray &box, qsizetype at, qsizetype end)
{
    const auto *b = reinterpret_cast<const uchar *>(box.constData());
    while (at + 8 <= end) {
        const quint32 size = be32(b + at);
        const QByteArray type = box.mid(at + 4, 4);
        // A size below 8 cannot even cover the header, and a size of 0 would keep the loop in
        // place forever. A box that runs past its parent also ends the search.
        if (size < 8 || at + qsizetype(size) > end)
            return -1;
        if (type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
            // The children start after the 8-byte header. If this branch holds no mp4a entry, the
            // loop goes on with the next sibling, such as another track.
            if (const qsizetype found = findMp4a(box, at + 8, at + size); found >= 0)
                return found;
        } else if (type == "stsd" && size >= 16 + 28) {
            // Only the first entry is looked at. The 28 bytes required after the 16 ensure that
            // the two-byte channel count at entry + 24 lies inside the box.
            const qsizetype entry = at + 16; // header, version and flags, entry count
            if (box.mid(entry + 4, 4) == "mp4a")
                return entry;
        }
        at += size;
    }
    return -1;
}

// The MPEG-4 muxer writes 2 into the sample entry's channel count whatever the
// stream holds (an old template value); players that read it there, and not
// from the AudioSpecificConfig, would take the mono file for stereo. The count
// is set to the real one, as other MPEG-4 audio writers do.
void writeChannelCount(const QString &path, int channels)
{
    // Opens the file a second time, so the muxer must have closed it. Failures here return
    // silently and leave the recording in place.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    qint64 at = 0;
    const qint64 total = file.size();
    while (at + 8 <= total) {
        if (!file.seek(at))
            return;
        // Reads 16 bytes to cover the 64-bit size that follows the type when the 32-bit size is 1.
        // Near the end of the file the read may be shorter; 8 bytes are enough for a normal
        // header.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return;
        quint64 size = be32(reinterpret_cast<const uchar *>(header.constData()));
        if (size == 1 && header.size() == 16)
            size = quint64(be32(reinterpret_cast<const uchar *>(header.constData()) + 8)) << 32 |
                   be32(reinterpret_cast<const uchar *>(header.constData()) + 12);
        if (size < 8 || at + qint64(size) > total)
            return;
        // The index of a voice message is small; anything larger is not ours to edit.
        if (header.mid(4, 4) == "moov" && size <= 64 * 1024 * 1024) {
            file.seek(at);
            const QByteArray moov = file.read(qint64(size));
            // The search starts at 8 to skip moov's own header; the offset it returns is relative
            // to moov, hence the added `at` below.
            const qsizetype entry = findMp4a(moov, 8, moov.size());
            if (entry >= 0) {
                const char count[2] = {char(channels >> 8), char(channels & 0xff)};
                // The count follows the 8-byte box header, 6 reserved bytes, the 2-byte data
                // reference index and 8 more reserved bytes, 24 in all. It is big-endian: one
                // channel is written as 00 01.
                file.seek(at + entry + 24);
                file.write(count, 2);
            }
            return;
        }
        at += qint64(size);
    }
}

} // namespace

struct AacFileWriter::Impl {
    QString path;
    bool open = false;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<SwrContext, SwrDeleter> resampler;
    AVStream *stream = nullptr;
    // Bytes of one input sample across all channels: 4 for stereo Int16.
    int bytesPerFrame = 0;
    int frameSize = 0;
    bool smallLastFrame = false;
    QByteArray carry;         // the start of a sample whose rest has not arrived
    std::vector<float> pcm;   // converted mono samples not yet encoded
    // Counted in output samples, which matches the encoder's time base of 1 / kSampleRate.
    qint64 pts = 0;
    // Samples after resampling, without the silence that may pad the last frame.
    qint64 samples = 0;
    double peakDb = -160;

    void release()
    {
        // Leaves path, samples and peakDb alone: finish() still needs the path, and
        // samplesWritten() keeps its answer after the recording ends.
        open = false;
        frame.reset();
        packet.reset();
        resampler.reset();
        format.reset(); // closes the file
        codec.reset();
        stream = nullptr;
        carry.clear();
        pcm.clear();
    }

    void discard()
    {
        // Noted before release() clears the pointer. The file is removed after it is closed, since
        // some platforms refuse to delete an open file.
        const bool had = format != nullptr;
        release();
        if (had && !path.isEmpty())
            QFile::remove(path);
    }

    // Writes every packet the encoder has ready; false when the file fails.
    bool drain()
    {
        for (;;) {
            int rc = avcodec_receive_packet(codec.get(), packet.get());
            // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end
            // the loop as success.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                qWarning().noquote() << "[audio] encoder:" << QString::fromStdString(avError(rc));
                return false;
            }
            // Writing the header may replace the stream's time base, so timestamps are converted
            // from the encoder's units for each packet.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_write_frame(format.get(), packet.get());
            // av_write_frame() leaves a packet with its caller, so its data is released here
            // whether or not the write succeeded.
            av_packet_unref(packet.get());
            if (rc < 0) {
                qWarning().noquote() << "[audio] writing the file:" << QString::fromStdString(avError(rc));
                return false;
            }
        }
    }

    bool encode(const float *data, int count)
    {
        // The encoder may still hold a reference to the previous frame's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        if (av_frame_make_writable(frame.get()) < 0)
            return false;
        auto *out = reinterpret_cast<float *>(frame->data[0]);
        std::memcpy(out, data, sizeof(float) * size_t(count));
        int n = count;
        // Only the last frame can be short. With a frame size of 1024 and 300 samples left, 724
        // zeros are added, unless the encoder accepts a small last frame.
        if (count < frameSize && !smallLastFrame) {
            std::fill(out + count, out + frameSize, 0.0f);
            n = frameSize;
        }
        frame->nb_samples = n;
        frame->pts = pts;
        pts += n;
        if (avcodec_send_frame(codec.get(), frame.get()) < 0)
            return false;
        return drain();
    }

    // Encodes every whole frame held; with `all`, the rest too.
    bool encodePending(bool all)
    {
        // Counts the consumed samples so that pcm is shifted once at the end and not after each
        // frame. With 2500 samples and a frame size of 1024, two frames are encoded and 452
        // samples wait for the next call, or are encoded now when `all` is set.
        size_t at = 0;
        while (pcm.size() - at >= size_t(frameSize)) {
            if (!encode(pcm.data() + at, frameSize))
                return false;
            at += size_t(frameSize);
        }
        if (all && at < pcm.size()) {
            if (!encode(pcm.data() + at, int(pcm.size() - at)))
                return false;
            at = pcm.size();
        }
        pcm.erase(pcm.begin(), pcm.begin() + qsizetype(at));
        return true;
    }

    // Converts `count` input samples (or, with none, what the resampler still holds).
    bool convert(const uint8_t **input, int count)
    {
        // An upper bound that includes what the resampler has buffered. pcm grows by this much and
        // is then cut back to the samples really produced.
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room < 0)
            return false;
        const size_t before = pcm.size();
        pcm.resize(before + size_t(room));
        auto *out = reinterpret_cast<uint8_t *>(pcm.data() + before);
        const int got = swr_convert(resampler.get(), &out, room, input, count);
        if (got < 0) {
            pcm.resize(before);
            return false;
        }
        pcm.resize(before + size_t(got));
        float peak = 0;
        for (size_t i = before; i < pcm.size(); ++i)
            peak = std::max(peak, std::fabs(pcm[i]));
        // The level of the latest converted chunk, not of the whole recording: a peak of 0.5 gives
        // about -6 dB and 1.0 gives 0. Silence is held at -160, as the logarithm of zero is not
        // finite. A call that yields no samples keeps the previous level.
        if (got > 0)
            peakDb = peak > 1e-8f ? std::max(-160.0, 20.0 * std::log10(double(peak))) : -160.0;
        samples += got;
        return true;
    }
};

AacFileWriter::AacFileWriter() : d(std::make_unique<Impl>()) {}

AacFileWriter::~AacFileWriter()
{
    // A recording that was neither finished nor aborted has no trailer, so its file is deleted.
    if (d->open)
        d->discard();
}

void AacFileWriter::open(const QString &path, const Input &input)
{
    // This check and the format check come before the state is reset, so a rejected call does not
    // disturb a running recording or the results of the last one.
    if (d->open)
        fail("already open");
    const AVSampleFormat inFormat = sampleFormat(input.type);
    if (input.channels < 1 || input.channels > 8 || input.sampleRate < 8000 || input.sampleRate > 384000 ||
        inFormat == AV_SAMPLE_FMT_NONE)
        fail("unsupported input format");
    // FFmpeg reports encoder statistics and harmless notes at its default level; errors are enough.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
    *d = Impl{};
    // Made absolute so that the later removal and the channel count edit find the same file even
    // if the working directory changes.
    d->path = QFileInfo(path).absoluteFilePath();
    try {
        const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            fail("no AAC encoder");
        d->codec.reset(avcodec_alloc_context3(encoder));
        if (!d->codec)
            fail("out of memory");
        AVCodecContext *c = d->codec.get();
        // Planar float has to agree in three places: here, in the resampler's output and in the
        // frame that encode() fills.
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = kSampleRate;
        c->bit_rate = kBitRate;
        c->profile = FF_PROFILE_AAC_LOW;
        c->time_base = AVRational{1, kSampleRate};
        av_channel_layout_default(&c->ch_layout, 1);

        // The "file:" prefix: a path is never read as another protocol's address.
        const QByteArray url = "file:" + QFile::encodeName(d->path);
        AVFormatContext *f = nullptr;
        int rc = avformat_alloc_output_context2(&f, nullptr, "ipod", url.constData());
        if (rc < 0 || !f)
            fail("no MPEG-4 muxer", rc);
        // Ownership passes to d at once, so a throw in any later step frees the context.
        d->format.reset(f);
        // The muxer writes the AudioSpecificConfig into the esds only when the
        // encoder hands it over as extradata.
        if (f->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The global header flag must be set before this call, because the encoder produces its
        // extradata while opening.
        if ((rc = avcodec_open2(c, encoder, nullptr)) < 0)
            fail("opening the AAC encoder", rc);
        d->frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        d->smallLastFrame = (encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

        d->stream = avformat_new_stream(f, nullptr);
        if (!d->stream)
            fail("out of memory");
        // Has to follow avcodec_open2(), or the stream would miss the extradata and the frame
        // size.
        if ((rc = avcodec_parameters_from_context(d->stream->codecpar, c)) < 0)
            fail("stream parameters", rc);
        d->stream->time_base = c->time_base;

        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, input.channels);
        SwrContext *swr = nullptr;
        rc = swr_alloc_set_opts2(&swr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, kSampleRate, &inLayout, inFormat,
                                 input.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (rc < 0 || !swr)
            fail("sample conversion", rc);
        d->resampler.reset(swr);
        // Mixing channels down must not push a full-scale input past full scale.
        av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
        // The resampler reads its options here, so rematrix_maxval must be set before this call.
        if ((rc = swr_init(swr)) < 0)
            fail("sample conversion", rc);
        d->bytesPerFrame = input.channels * av_get_bytes_per_sample(inFormat);

        d->frame.reset(av_frame_alloc());
        d->packet.reset(av_packet_alloc());
        if (!d->frame || !d->packet)
            fail("out of memory");
        // av_frame_get_buffer() sizes the buffer from the format, sample count and layout. It is
        // allocated for a full frame, so encode() can reuse it for a shorter one.
        d->frame->format = AV_SAMPLE_FMT_FLTP;
        d->frame->sample_rate = kSampleRate;
        d->frame->nb_samples = d->frameSize;
        if ((rc = av_channel_layout_copy(&d->frame->ch_layout, &c->ch_layout)) < 0 ||
            (rc = av_frame_get_buffer(d->frame.get(), 0)) < 0)
            fail("out of memory", rc);

        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        rc = avio_open2(&f->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
        // avio_open2() leaves the options it did not use in the dictionary, which remains the
        // caller's to free.
        av_dict_free(&options);
        if (rc < 0)
            fail("creating the file", rc);
        if ((rc = avformat_write_header(f, nullptr)) < 0)
            fail("writing the header", rc);
    } catch (...) {
        // Remove only a file this call created.
        const bool created = d->format && d->format->pb;
        // Comes after `created` is read, since it frees the context, and before the removal, so
        // that the file is closed by then.
        d->release();
        if (created)
            QFile::remove(d->path);
        throw;
    }
    // Set last: until setup is complete, write() and finish() return false.
    d->open = true;
}

bool AacFileWriter::write(const char *data, qsizetype size)
{
    if (!d->open)
        return false;
    // An empty chunk counts as success and leaves the carried bytes untouched.
    if (size <= 0)
        return true;
    const char *bytes = data;
    qsizetype length = size;
    QByteArray joined;
    // The bytes left from the last call go in front of the new ones; without them all later
    // samples would be read out of alignment.
    if (!d->carry.isEmpty()) {
        joined = d->carry + QByteArray::fromRawData(data, size);
        bytes = joined.constData();
        length = joined.size();
    }
    // With 4 bytes per frame, 3 carried bytes and 10 new ones make 13: three frames are converted
    // and 1 byte is kept.
    const qsizetype whole = length / d->bytesPerFrame;
    const qsizetype used = whole * d->bytesPerFrame;
    // A deep copy, because `bytes` points into the caller's buffer or into the local `joined`.
    QByteArray rest(bytes + used, length - used);
    bool ok = true;
    if (whole > 0) {
        const auto *in = reinterpret_cast<const uint8_t *>(bytes);
        ok = d->convert(&in, int(whole)) && d->encodePending(false);
    }
    d->carry = std::move(rest);
    if (!ok) {
        qWarning() << "[audio] recording failed; its file is removed";
        // Closes the writer too, so later write() and finish() calls return false.
        d->discard();
    }
    return ok;
}

bool AacFileWriter::finish()
{
    if (!d->open)
        return false;
    // A partial sample at the end is dropped.
    d->carry.clear();
    // The resampler is emptied first, because the samples it held back belong in the last AAC
    // frame.
    bool ok = d->convert(nullptr, 0) && d->encodePending(true);
    // Nothing was recorded: the file is removed without a warning, and the caller gets false as it
    // does for a failure.
    if (ok && d->samples == 0) {
        d->discard();
        return false;
    }
    // A null frame tells the encoder that the input has ended; drain() then collects its delayed
    // packets, which must be written before the trailer.
    ok = ok && avcodec_send_frame(d->codec.get(), nullptr) >= 0 && d->drain();
    ok = ok && av_write_trailer(d->format.get()) >= 0;
    if (ok) {
        // Closing flushes what the muxer buffered; a failure there loses the index.
        ok = avio_closep(&d->format->pb) >= 0;
    }
    if (!ok) {
        qWarning() << "[audio] finishing the recording failed; its file is removed";
        d->discard();
        return false;
    }
    // The context must be gone before writeChannelCount() opens the file again. The output is
    // always mono, hence the 1.
    d->release();
    writeChannelCount(d->path, 1);
    return true;
}

void AacFileWriter::abort()
{
    if (d->open)
        d->discard();
}

bool AacFileWriter::isOpen() const
{
    return d->open;
}

qint64 AacFileWriter::samplesWritten() const
{
    // Still valid after finish() or abort(); the next successful format check in open() resets it
    // to 0.
    return d->samples;
}

double AacFileWriter::lastPeakDb() const
{
    // Unlike the sample count, the level falls back to -160 as soon as the writer is closed.
    return d->open ? d->peakDb : -160;
}
