// The cost of a voice room's engine page (Qt WebEngine running the media
// server's SDK from our resources), in one process, offscreen:
//
//   FirstEnginePageToReady   loads the room module, creates a room and waits
//                            until its page reports the SDK loaded (the browser
//                            process starts here).
//   SecondEnginePageToReady  a second room beside the first, to ready; then the
//                            PSS this process and every process it started (the
//                            web engine's) added since before the first page.
//
// Targets: second under 1 s, first under 5 s, under 200 MB added.
// Run by hand: build/bench/bench_voice_engine
#include "core/api/tls_policy.h"
#include "core/platform/lazy_library.h"
#include "core/voice/voice_room.h"
#include "process_memory.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>

namespace {

qint64 pssOf(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

QString parentOf(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold spaces: fields follow the last ')'.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return QString::fromLatin1(rest.value(1));
}

// PSS of this process and all its descendants.
qint64 treePss()
{
    const QString self = QString::number(::getpid());
    QHash<QString, QString> parent;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (pid.front().isDigit())
            parent.insert(pid, parentOf(pid));
    qint64 total = 0;
    for (auto it = parent.constBegin(); it != parent.constEnd(); ++it) {
        QString p = it.key();
        for (int depth = 0; depth < 16 && !p.isEmpty() && p != self; ++depth)
            p = parent.value(p);
        if (p == self)
            total += pssOf(it.key());
    }
    return total;
}

std::shared_ptr<zuno::VoiceRoomPlugin> plugin;
std::shared_ptr<zuno::VoiceRoom> firstRoom;
qint64 baseline = 0;
double firstSeconds = 0;

// Milliseconds from creating a room to its engine being ready; -1 on failure.
double roomToReady(std::shared_ptr<zuno::VoiceRoom> &room)
{
    QElapsedTimer t;
    t.start();
    if (!plugin) {
        zuno::LazyLibrary *lib = new zuno::LazyLibrary(QString::fromLatin1(zuno::modules::kVoiceRoom));
        using Factory = zuno::VoiceRoomPlugin *(*)();
        plugin.reset(reinterpret_cast<Factory>(lib->resolve(zuno::modules::kCreateVoiceRoom))());
    }
    room = plugin->createRoom(zuno::TlsPolicy{});
    bool ready = false;
    QObject::connect(room.get(), &zuno::VoiceRoom::engineReady, [&ready] { ready = true; });
    if (!zuno::test::waitUntil([&] { return ready; }, 60000))
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

void FirstEnginePageToReady(benchmark::State &state)
{
    for (auto _ : state) {
        baseline = treePss();
        const double ms = roomToReady(firstRoom);
        if (ms < 0) {
            state.SkipWithError("the engine page never became ready");
            return;
        }
        firstSeconds = ms / 1000;
        state.SetIterationTime(firstSeconds);
        state.counters["version_ok"] = firstRoom->engineVersion() == QStringLiteral("2.25.0") ? 1 : 0;
    }
}

void SecondEnginePageToReady(benchmark::State &state)
{
    if (!firstRoom) {
        state.SkipWithError("the first page did not load");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<zuno::VoiceRoom> second;
        const double ms = roomToReady(second);
        if (ms < 0) {
            state.SkipWithError("the second engine page never became ready");
            return;
        }
        state.SetIterationTime(ms / 1000);
        zuno::test::waitUntil([] { return false; }, 500); // let the renderers settle before measuring
        const double added = bench::mb(treePss() - baseline);
        state.counters["added_pss_mb"] = added;
        const bool ok = ms < 1000 && firstSeconds < 5 && added < 200;
        state.SetLabel(ok ? "within targets (second <1 s, first <5 s, <200 MB)"
                          : "OVER TARGET (second <1 s, first <5 s, <200 MB)");
        second.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(FirstEnginePageToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SecondEnginePageToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses its sandbox to root; a benchmark run as root goes without it.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    firstRoom.reset();
    plugin.reset();
    // Rooms go from the event loop; their pages must be gone before the web engine's profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
