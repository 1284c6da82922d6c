// Encodes captured PCM into an AAC-LC, 44.1 kHz, mono .m4a file as the chunks
// arrive (libavcodec's AAC encoder, libavformat's MPEG-4 muxer). Every step is
// short enough for the UI thread: one chunk of a few tens of milliseconds is
// converted, encoded and appended at a time.
#pragma once

#include <QString>

#include <memory>

class AacFileWriter {
public:
    // How the captured bytes are laid out: interleaved samples of one of
    // these kinds, any channel count and rate.
    enum class SampleType { UInt8, Int16, Int32, Float };
    struct Input {
        SampleType type = SampleType::Int16;
        int channels = 1;
        int sampleRate = 44100;
    };
    static constexpr int kSampleRate = 44100;
    static constexpr int kBitRate = 64000;

    AacFileWriter();
    ~AacFileWriter(); // an unfinished file is removed
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // Creates the file and writes its header. Throws std::runtime_error (and
    // leaves no file) when the encoder, the conversion or the file fails.
    void open(const QString &path, const Input &input);
    // Appends captured bytes; a sample split across calls is kept until its
    // rest arrives. False once writing has failed (the file is then removed).
    bool write(const char *data, qsizetype size);
    // Flushes the encoder and writes the index. True when a playable file
    // holding at least one sample is left at the path; otherwise it is removed.
    bool finish();
    // Stops and removes the file.
    void abort();

    bool isOpen() const;
    // Samples taken in so far, at the output rate.
    qint64 samplesWritten() const;
    // Peak level of the last chunk in dBFS (-160 for silence).
    double lastPeakDb() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
