// Uploads a 100 MB file through StoatClient to the fake service, which runs as
// a separate process (zuno-fake-server --demo), so this process holds only the
// client. The file must be streamed from disk: the client's peak resident memory
// may grow by far less than the file.
//
//   build/bench/bench_upload [--benchmark_repetitions=3]
//   ZUNO_FAKE_SERVER=/path/to/zuno-fake-server overrides where the service is found.
#include "core/api/stoat_client.h"
#include "core/platform/clock.h"
#include "test_env.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Starts the service process, reads its address and certificate hash from its output, writes a
// file of this size and uploads it with a logged-in client. Memory is judged by the growth of the
// peak over the resident size just before each upload, so what the client held earlier is not
// counted. Service start, file creation and login all come before the timed loop.
constexpr qint64 kFileSize = 100LL * 1024 * 1024;

using bench::procStatus;
using bench::resetPeak;

// Owns the service process. The fields host and sha256 are filled by start and mean something only
// after it returned true.
struct Service {
    QProcess process;
    QString host;
    QByteArray sha256;

    bool start(QString *error)
    {
        QString program = qEnvironmentVariable("ZUNO_FAKE_SERVER");
        if (program.isEmpty())
            program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/fakeserver/zuno-fake-server");
        process.setProgram(program);
        process.setArguments({QStringLiteral("--demo")});
        // Errors go straight to this process's stderr, while stdout stays readable for the lines
        // parsed below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start ") + program;
            return false;
        }
        QByteArray out;
        // Each wait lasts up to 10 seconds. The whole output so far is split again on every pass
        // because a line may arrive in pieces, and the hash ends the loop.
        while (sha256.isEmpty() && process.waitForReadyRead(10000)) {
            out += process.readAllStandardOutput();
            for (const QByteArray &line : out.split('\n')) {
                if (line.startsWith("host="))
                    host = QString::fromLatin1(line.mid(5).trimmed());
                // The length test accepts only the prefix of 7 characters plus 64 of hash; a line
                // cut off after 40 hash characters has 47 and is left for the next pass.
                if (line.startsWith("sha256=") && line.trimmed().size() == 7 + 64)
                    sha256 = line.mid(7).trimmed();
            }
        }
        if (sha256.isEmpty()) {
            *error = QStringLiteral("the fake service did not report its address");
            return false;
        }
        return true;
    }

    // Runs on every return from the benchmark, early ones included, so the service does not
    // outlive it.
    ~Service()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

void BM_Upload100MB(benchmark::State &state)
{
    QString error;
    Service service;
    if (!service.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        // The inner scope closes the file, and so flushes it, before the upload reads it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        const QByteArray chunk(1024 * 1024, 'u');
        // Writes 100 chunks of 1 MiB, so the file's content is never held whole in this process.
        for (qint64 written = 0; written < kFileSize; written += chunk.size())
            f.write(chunk);
    }

    zuno::SystemClock clock;
    zuno::AppSettings settings = zuno::AppSettings::defaults();
    // The hash the service printed is handed to the client as its pinned certificate, so it must
    // be set before the client is built.
    settings.pinnedCertSha256 = service.sha256;
    zuno::StoatClient client(zuno::InstanceConfig(service.host), settings, clock);
    try {
        zuno::test::await(client.login(QStringLiteral("demo@zuno.test"), QStringLiteral("password")));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }

    qint64 worstGrowth = 0;
    for (auto _ : state) {
        const qint64 before = procStatus("VmRSS:");
        // Without the reset the peak could stem from earlier work. With 60 MB resident before and
        // a peak of 68 MB, the growth is 8 MB.
        resetPeak();
        try {
            const QString id = zuno::test::await(client.uploadAttachment(path, QStringLiteral("大文件.bin")));
            benchmark::DoNotOptimize(id);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        worstGrowth = std::max(worstGrowth, procStatus("VmHWM:") - before);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["file_MB"] = double(kFileSize) / (1024 * 1024);
    state.counters["peak_rss_growth_MB"] = double(worstGrowth) / (1024 * 1024);
    std::printf("upload of %lld MB: peak resident memory grew by %.1f MB\n", kFileSize / (1024 * 1024),
                double(worstGrowth) / (1024 * 1024));
    // The limit is a quarter of the file, 25 MiB; growth above it marks the run as failed even
    // though the upload finished.
    if (worstGrowth > kFileSize / 4)
        state.SkipWithError("the upload was buffered in memory, not streamed from disk");
}
// Wall time is used because an upload spends much of its time waiting, which CPU time would leave
// out.
BENCHMARK(BM_Upload100MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmark runs, which asks it for the program's folder and needs it
    // for event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
