// The voice recorder's encoder: generated PCM in several capture formats goes
// in, and FFmpeg's own demuxer and decoder read the file back: AAC-LC, mono,
// 44.1 kHz, an AudioSpecificConfig in the esds, the length and the pitch kept,
// nothing missing at the start; and a file is either complete or gone.
#include "aac_decode.h"
#include "aac_file_writer.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

using namespace zuno::test;

namespace {

using SampleType = AacFileWriter::SampleType;

// `seconds` of a 440 Hz sine at half scale, interleaved, every channel alike.
QByteArray sine(SampleType type, int channels, int rate, double seconds, double amplitude = 0.5)
{
    const int frames = int(std::lround(seconds * rate));
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / rate);
        for (int c = 0; c < channels; ++c) {
            switch (type) {
            case SampleType::UInt8: out.append(char(quint8(std::lround(128 + v * 127)))); break;
            case SampleType::Int16: {
                const qint16 s = qint16(std::lround(v * 32767));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            case SampleType::Int32: {
                const qint32 s = qint32(std::lround(v * 2147483647.0));
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            case SampleType::Float: {
                const float s = float(v);
                out.append(reinterpret_cast<const char *>(&s), sizeof s);
                break;
            }
            }
        }
    }
    return out;
}

// Feeds the bytes in chunks of `chunk` bytes (not a whole number of samples).
void feed(AacFileWriter &writer, const QByteArray &bytes, int chunk)
{
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        QVERIFY(writer.write(bytes.constData() + at, std::min<qsizetype>(chunk, bytes.size() - at)));
}

} // namespace

class TestAacFileWriter : public QObject {
    Q_OBJECT

private slots:
    void writesMonoAacLc_data()
    {
        QTest::addColumn<SampleType>("type");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("chunk");
        // The format asked of the microphone, and formats a device may insist on.
        QTest::newRow("int16 mono 44.1k") << SampleType::Int16 << 1 << 44100 << 3529;
        QTest::newRow("float stereo 48k") << SampleType::Float << 2 << 48000 << 7681;
        QTest::newRow("int32 stereo 44.1k") << SampleType::Int32 << 2 << 44100 << 1001;
        QTest::newRow("uint8 mono 22.05k") << SampleType::UInt8 << 1 << 22050 << 441;
        QTest::newRow("int16 in one-byte pieces") << SampleType::Int16 << 1 << 44100 << 1;
    }
    void writesMonoAacLc()
    {
        QFETCH(SampleType, type);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, chunk);
        const double seconds = chunk == 1 ? 0.5 : 2.0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voicemsg_1.m4a"));
        AacFileWriter writer;
        writer.open(path, {type, channels, rate});
        QVERIFY(writer.isOpen());
        feed(writer, sine(type, channels, rate, seconds), chunk);
        QVERIFY(std::abs(writer.samplesWritten() - seconds * 44100) < 64);
        QVERIFY(writer.finish());
        QVERIFY(!writer.isOpen());

        const Decoded d = decode(path);
        const QString format = notRecorderFormat(d);
        QVERIFY2(format.isEmpty(), qPrintable(format));
        // AudioSpecificConfig: object type 2 (AAC-LC), rate index 4 (44.1 kHz), one channel.
        QVERIFY(d.extradata.size() >= 2);
        const auto b0 = quint8(d.extradata[0]), b1 = quint8(d.extradata[1]);
        QCOMPARE(b0 >> 3, 2);
        QCOMPARE(((b0 & 7) << 1) | (b1 >> 7), 4);
        QCOMPARE((b1 >> 3) & 0xf, 1);
        // The sample entry states one channel too (the muxer would write its template 2).
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype entry = bytes.indexOf("mp4a") - 4;
        QVERIFY(entry > 0 && entry + 26 <= bytes.size());
        QCOMPARE(quint8(bytes[entry + 24]) << 8 | quint8(bytes[entry + 25]), 1);
        QVERIFY2(std::abs(d.seconds - seconds) < 0.05, qPrintable(QString::number(d.seconds)));
        // The encoder's priming is cut by the file's edit list: the samples come out as they went in.
        QVERIFY2(std::abs(double(d.samples.size()) - seconds * 44100) < 1100, qPrintable(QString::number(d.samples.size())));
        // Sound from the first 50 ms on, at the pitch it had (a resampler error would move it).
        const size_t head = 2205;
        QVERIFY(d.samples.size() > 3 * head);
        QVERIFY2(rms(d.samples.data() + 300, head) > 0.2, qPrintable(QString::number(rms(d.samples.data() + 300, head))));
        const double hz = zuno::test::pitchHz(d.samples, 44100);
        QVERIFY2(std::abs(hz - 440) < 10, qPrintable(QString::number(hz)));
    }

    // A 60 s message at 64 kbit/s is about 480 KB.
    void sizeFollowsTheBitRate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voicemsg_2.m4a"));
        AacFileWriter writer;
        writer.open(path, {SampleType::Int16, 1, 44100});
        const QByteArray second = sine(SampleType::Int16, 1, 44100, 1.0);
        for (int i = 0; i < 10; ++i)
            QVERIFY(writer.write(second.constData(), second.size()));
        QVERIFY(writer.finish());
        const qint64 bytes = QFileInfo(path).size();
        QVERIFY2(bytes > 80000 * 0.8 * 0.5 && bytes < 80000 * 1.2, qPrintable(QString::number(bytes)));
    }

    void levelOfTheLastChunk()
    {
        QTemporaryDir dir;
        AacFileWriter writer;
        QCOMPARE(writer.lastPeakDb(), -160.0);
        writer.open(dir.filePath(QStringLiteral("a.m4a")), {SampleType::Int16, 1, 44100});
        const QByteArray loud = sine(SampleType::Int16, 1, 44100, 0.1, 0.5);
        QVERIFY(writer.write(loud.constData(), loud.size()));
        QVERIFY(std::abs(writer.lastPeakDb() - (-6.02)) < 0.5);
        const QByteArray silence(8820, '\0');
        QVERIFY(writer.write(silence.constData(), silence.size()));
        QCOMPARE(writer.lastPeakDb(), -160.0);
        writer.abort();
        QCOMPARE(writer.lastPeakDb(), -160.0);
    }

    // The path is a file name, never an address: no protocol, no pattern.
    void pathIsTakenLiterally()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("语音 http:x?y=1 %d#.m4a"));
        AacFileWriter writer;
        writer.open(path, {SampleType::Int16, 1, 44100});
        const QByteArray pcm = sine(SampleType::Int16, 1, 44100, 0.3);
        QVERIFY(writer.write(pcm.constData(), pcm.size()));
        QVERIFY(writer.finish());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
        QVERIFY(decode(path).error.isEmpty());
    }

    // Unfinished, empty or refused: no file is left behind.
    void noFileUnlessComplete()
    {
        QTemporaryDir dir;
        const QByteArray pcm = sine(SampleType::Int16, 1, 44100, 0.3);
        const QString aborted = dir.filePath(QStringLiteral("aborted.m4a"));
        {
            AacFileWriter writer;
            writer.open(aborted, {SampleType::Int16, 1, 44100});
            QVERIFY(writer.write(pcm.constData(), pcm.size()));
            QVERIFY(QFile::exists(aborted));
            writer.abort();
            QVERIFY(!writer.isOpen());
            QVERIFY(!writer.write(pcm.constData(), pcm.size()));
            QVERIFY(!writer.finish());
        }
        const QString dropped = dir.filePath(QStringLiteral("dropped.m4a"));
        {
            AacFileWriter writer;
            writer.open(dropped, {SampleType::Int16, 1, 44100});
            QVERIFY(writer.write(pcm.constData(), pcm.size()));
        } // destroyed while recording
        const QString empty = dir.filePath(QStringLiteral("empty.m4a"));
        {
            AacFileWriter writer;
            writer.open(empty, {SampleType::Int16, 1, 44100});
            QVERIFY(writer.write(pcm.constData(), 1)); // half a sample is no sample
            QVERIFY(!writer.finish());
        }
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

        AacFileWriter writer;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writer.open(dir.filePath(QStringLiteral("missing/x.m4a")), {SampleType::Int16, 1, 44100}));
        QVERIFY(!writer.isOpen());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writer.open(dir.filePath(QStringLiteral("bad.m4a")), {SampleType::Int16, 0, 44100}));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        // The writer is still usable after a refused open.
        const QString later = dir.filePath(QStringLiteral("later.m4a"));
        writer.open(later, {SampleType::Int16, 1, 44100});
        QVERIFY(writer.write(pcm.constData(), pcm.size()));
        QVERIFY(writer.finish());
        QVERIFY(decode(later).error.isEmpty());
    }
};

ZUNO_TEST_MAIN(TestAacFileWriter)
#include "tst_aac_file_writer.moc"
