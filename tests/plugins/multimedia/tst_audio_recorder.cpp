// The real voice recorder (module zuno_multimedia) against a PulseAudio daemon
// of the test's own whose microphone plays a 440 Hz sine: the file holds mono
// AAC-LC at 44.1 kHz for as long as the recording ran, sound from its first
// moments on; and every way a recording fails or is called off leaves no file.
#include "aac_decode.h"
#include "core/platform/lazy_library.h"
#include "core/platform/media_plugins.h"
#include "private_pulse_daemon.h"
#include "test_env.h"
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace zuno;
using namespace zuno::test;

// The slots share one recorder, so each test that starts a recording on recorder_ also stops or
// cancels it before it ends; one left running would make the next start be refused. Members are
// destroyed in reverse order, so the daemon, declared first, outlives the library and the
// recorder.
class TestAudioRecorder : public QObject {
    Q_OBJECT

    PrivatePulseDaemon pulse_;
    // Declared before recorder_ so that it is destroyed after it: the recorder's code comes out of
    // this library.
    std::unique_ptr<LazyLibrary> library_;
    std::unique_ptr<AudioRecorderPlugin> recorder_;

    // Resolves the module's factory by name and takes ownership of the raw pointer it returns. The
    // cast is unchecked: the Factory type must match the exported function's real signature.
    std::unique_ptr<AudioRecorderPlugin> makeRecorder()
    {
        using Factory = AudioRecorderPlugin *(*)();
        return std::unique_ptr<AudioRecorderPlugin>(
            reinterpret_cast<Factory>(library_->resolve(modules::kCreateAudioRecorder))());
    }

    // Turns a failed start into false, so tests can assert a refusal as easily as a success. Only
    // exceptions derived from std::exception count as a refusal; others pass through to the
    // caller.
    static bool starts(AudioRecorderPlugin &recorder, const QString &path)
    {
        try {
            test::await(recorder.start(path));
            return true;
        } catch (const std::exception &e) {
            qDebug() << "start failed:" << e.what();
            return false;
        }
    }

private slots:
    void initTestCase()
    {
        const QString error = pulse_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both variables are set before the library is created and the factory resolved, so the
        // module and its audio client find them in place.
        qputenv("PULSE_SERVER", pulse_.server().toLocal8Bit());
        qputenv("ZUNO_PLUGIN_DIR", ZUNO_TEST_MODULE_DIR);
        library_ = std::make_unique<LazyLibrary>(QString::fromLatin1(modules::kMultimedia));
        recorder_ = makeRecorder();
        QVERIFY(recorder_);
    }

    // Releases the shared recorder while the daemon still runs, rather than leaving it to the
    // member destructors.
    void cleanupTestCase()
    {
        recorder_.reset();
    }

    void recordsTheMicrophone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("voicemsg_1.m4a"));
        // -160 dB is the level reported when nothing records; it must come back after stop().
        QCOMPARE(recorder_->amplitude(), -160.0);
        QVERIFY(starts(*recorder_, path));
        QVERIFY(recorder_->isRecording());
        QElapsedTimer running;
        running.start();
        // The condition never holds, so this waits out the full 1.5 s.
        test::waitUntil([] { return false; }, 1500);
        const double level = recorder_->amplitude();
        QVERIFY2(level > -40 && level <= 0, qPrintable(QString::number(level)));
        const std::optional<QString> file = test::await(recorder_->stop());
        // Read once stop() has finished, so the time includes closing the file; the 0.25 s
        // tolerance below has to cover that.
        const double seconds = double(running.elapsed()) / 1000;
        QCOMPARE(file, std::optional<QString>(path));
        QVERIFY(!recorder_->isRecording());
        QCOMPARE(recorder_->amplitude(), -160.0);

        const Decoded d = decode(path);
        const QString format = notRecorderFormat(d);
        QVERIFY2(format.isEmpty(), qPrintable(format));
        // As long as it ran: nothing lost at the start, nothing invented.
        QVERIFY2(std::abs(d.seconds - seconds) < 0.25,
                 qPrintable(QStringLiteral("%1 s in a file of %2 s").arg(seconds).arg(d.seconds)));
        // A wrong sample rate shows up here: 48 kHz samples labelled 44.1 kHz would sound at 440 *
        // 44100 / 48000, about 404 Hz, outside the 10 Hz allowed.
        QVERIFY2(std::abs(zuno::test::pitchHz(d.samples, 44100) - 440) < 10,
                 qPrintable(QString::number(zuno::test::pitchHz(d.samples, 44100))));
        const size_t head = 2205; // 50 ms
        QVERIFY(d.samples.size() > 4 * head);
        const double whole = rms(d.samples.data(), d.samples.size());
        // A floor on the whole file's level; without it, a file of faint noise could pass the
        // relative check that follows.
        QVERIFY(whole > 0.01);
        // Skips 1024 samples (about 23 ms) and measures the next 50 ms against the file's own
        // average, so the test needs no fixed microphone level. It reads up to sample 3229, within
        // the 8820 guaranteed above.
        QVERIFY2(rms(d.samples.data() + 1024, head) > whole / 2, "the first moments are missing");

        // A second stop finds nothing running.
        QVERIFY(!test::await(recorder_->stop()));
    }

    void oneRecordingAtATime()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.m4a"));
        const QString second = dir.filePath(QStringLiteral("b.m4a"));
        QVERIFY(starts(*recorder_, first));
        // The refused start must neither create its file nor disturb the recording already
        // running.
        QVERIFY(!starts(*recorder_, second));
        QVERIFY(!QFile::exists(second));
        QVERIFY(recorder_->isRecording());
        test::waitUntil([] { return false; }, 200);
        test::await(recorder_->cancel());
        QVERIFY(!recorder_->isRecording());
        QVERIFY(!QFile::exists(first));
        // After a cancel there is no result to hand out, so stop() gives an empty optional.
        QVERIFY(!test::await(recorder_->stop()));
        // Usable again afterwards.
        QVERIFY(starts(*recorder_, second));
        test::waitUntil([] { return false; }, 200);
        QCOMPARE(test::await(recorder_->stop()), std::optional<QString>(second));
        QVERIFY(decode(second).error.isEmpty());
    }

    void failuresLeaveNoFile()
    {
        QTemporaryDir dir;
        // A folder that is not there.
        QVERIFY(!starts(*recorder_, dir.filePath(QStringLiteral("gone/x.m4a"))));
        QVERIFY(!recorder_->isRecording());

        // No sound server.
        const QString noServer = dir.filePath(QStringLiteral("no-server.m4a"));
        qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("no-socket"))).toLocal8Bit());
        const bool started = starts(*recorder_, noServer);
        // Restored before the checks: a failing QVERIFY returns from the function at once and
        // would leave the later tests pointed at a socket that does not exist.
        qputenv("PULSE_SERVER", pulse_.server().toLocal8Bit());
        QVERIFY(!started);
        QVERIFY(!recorder_->isRecording());

        // Called off (stop or cancel) while still starting.
        for (int i = 0; i < 2; ++i) {
            const QString path = dir.filePath(QStringLiteral("called-off-%1.m4a").arg(i));
            // Follows the start without waiting for it, so the stop (first round) or cancel
            // (second round) arrives while it is still pending.
            auto followed = test::follow(recorder_->start(path));
            if (i == 0)
                QVERIFY(!test::await(recorder_->stop()));
            else
                test::await(recorder_->cancel());
            // The interrupted start must itself end, and with an error, rather than stay pending
            // or report success.
            QVERIFY(test::waitUntil([&] { return followed->done; }));
            QVERIFY(followed->error);
            QVERIFY(!recorder_->isRecording());
        }
        // Directories are listed too, so this also proves that the missing "gone" folder was not
        // created on the way.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(starts(*recorder_, dir.filePath(QStringLiteral("after.m4a"))));
        test::await(recorder_->cancel());
    }

    // A recording still running when the recorder goes (the client quits) is unfinished: removed.
    void unfinishedRecordingIsRemoved()
    {
        // Uses a recorder of its own, since destroying the shared one would leave recorder_ null
        // for the rest of the run.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("left.m4a"));
        auto recorder = makeRecorder();
        QVERIFY(starts(*recorder, path));
        test::waitUntil([] { return false; }, 200);
        // Shows that the file is on disk during recording; otherwise its absence after the reset
        // would prove nothing.
        QVERIFY(QFile::exists(path));
        recorder.reset();
        QVERIFY(!QFile::exists(path));
    }
};

ZUNO_TEST_MAIN(TestAudioRecorder)
#include "tst_audio_recorder.moc"
