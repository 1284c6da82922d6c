// Start-up cost of the client against an empty Qt Widgets window, both started
// the same way (a fresh process, offscreen):
//
//   StartupToConsentGate   per iteration, one process shows an empty 1100x720
//                          window and one runs the client's entry up to the first
//                          painted frame of the consent gate (clean profile, no
//                          reachable host, so the network adds nothing). Reports
//                          the time from spawning each process to its first
//                          frame, the peak resident memory of each, their ratio,
//                          and whether a heavy module (web engine, multimedia,
//                          positioning) was in the client's process by then.
//
// Targets: the gate within 3x of the empty window's time, under 80 MB resident,
// no heavy module. Run by hand: build-*/bench/bench_startup
#include "app_main.h"
#include "core/platform/plugin_registry.h"
#include "fake_plugins.h"
#include "process_memory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Runs one executable in two roles. As the parent it registers a benchmark whose every iteration
// starts the same binary twice, once per mode, and reads one "frame" line from each child's stdout
// through a pipe. As a child it builds a window under an application-wide event filter, which
// prints that line at the first matching paint and ends the event loop. The parent stamps the
// start and the child stamps the end, which works because both read the same system-wide monotonic
// clock.
extern char **environ;

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication so that the seconds are scaled in 64 bits: 5 s and
    // 250 ns give 5000000250.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long peakRssKb()
{
    const qint64 bytes = bench::procStatus("VmHWM:");
    return bytes < 0 ? -1 : long(bytes / 1024);
}

// Looks for the library names among the files mapped into this process, so it sees what the loader
// brought in by the time of the call. An unreadable map counts as no heavy module.
bool heavyModuleLoaded()
{
    QFile f(QStringLiteral("/proc/self/maps"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray maps = f.readAll();
    return maps.contains("libQt6WebEngine") || maps.contains("libQt6Multimedia") ||
           maps.contains("libQt6Positioning");
}

// Reports the first paint of the watched widget (or of anything inside it).
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QString objectName) : name_(std::move(objectName)) {}

protected:
    // Installed on the application, this sees events for every object before they are delivered,
    // so the time is taken as the paint begins. It returns false throughout, leaving the paint to
    // go ahead as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (done_ || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        // The paint may reach a child of the named widget first, so the search climbs the parents
        // until the name matches or the top is passed.
        for (auto *w = static_cast<QWidget *>(watched); w; w = w->parentWidget()) {
            if (w->objectName() == name_) {
                done_ = true;
                std::printf("frame %lld %ld %d\n", static_cast<long long>(monotonicNs()), peakRssKb(),
                            heavyModuleLoaded() ? 1 : 0);
                std::fflush(stdout);
                // Queued because a paint can arrive before exec() is running, and exit() has no
                // effect then; the queued call waits until events are processed.
                QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
                break;
            }
        }
        return false;
    }

private:
    QString name_;
    bool done_ = false;
};

// Any mode other than "empty" runs the client. In both branches the filter is installed before the
// window is shown, so the first paint cannot be missed, and both windows share the same title and
// sizes to keep the comparison even.
int runChild(const std::string &mode, int argc, char **argv)
{
    QApplication app(argc, argv);
    if (mode == "empty") {
        FirstFrame watch(QStringLiteral("emptyWindow"));
        app.installEventFilter(&watch);
        QMainWindow window;
        window.setObjectName(QStringLiteral("emptyWindow"));
        window.setWindowTitle(QStringLiteral("ZUNO云栖"));
        window.setMinimumSize(940, 600);
        window.resize(1100, 720);
        window.show();
        return app.exec();
    }
    FirstFrame watch(QStringLiteral("ComplianceGate"));
    app.installEventFilter(&watch);
    zuno::PluginRegistry registry;
    registry.add<zuno::KeychainPlugin>(std::make_shared<zuno::test::FakeKeychain>());
    registry.add<zuno::PreferencesPlugin>(std::make_shared<zuno::test::MemoryPreferences>());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZUNO云栖"));
    window.setMinimumSize(940, 600);
    window.resize(1100, 720);
    window.show();
    zuno::AppHostContext ctx;
    // The context holds plain pointers to the registry and the window, both locals here that stay
    // alive until exec() returns.
    ctx.plugins = &registry;
    ctx.window = &window;
    ctx.settings = zuno::AppSettings::defaults();
    ctx.settings.defaultHost = QStringLiteral("127.0.0.1:1"); // refused at once: no network time counted
    ctx.settings.dataDir = qEnvironmentVariable("HOME") + QStringLiteral("/data");
    zuno::runApp(ctx);
    return app.exec();
}

// The negative defaults mean that no frame was reported; the caller tests ms for this.
struct ChildResult {
    double ms = -1;
    double rssMb = -1;
    bool heavy = false;
};

// Set by main before the benchmarks run. It is not const because argv needs a writable char
// pointer.
std::string selfPath;

ChildResult spawnChild(const char *mode)
{
    // A new profile folder for each child, removed when this function returns, which is after the
    // child has been waited for.
    QTemporaryDir home;
    const std::string homeVar = "HOME=" + home.path().toStdString();
    const std::string xdg[] = {"XDG_CONFIG_HOME=" + home.path().toStdString() + "/config",
                               "XDG_DATA_HOME=" + home.path().toStdString() + "/share",
                               "XDG_CACHE_HOME=" + home.path().toStdString() + "/cache"};
    std::vector<std::string> envStore;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        // rfind with position 0 is a prefix test. Inherited values of these variables are dropped
        // so that only the ones added below reach the child.
        if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
            continue;
        envStore.push_back(v);
    }
    envStore.push_back(homeVar);
    for (const auto &x : xdg)
        envStore.push_back(x);
    envStore.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char *> envp;
    // The pointers are taken only once envStore is complete, since a later push_back could move
    // the strings and leave them dangling.
    for (auto &s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg = std::string("--child=") + mode;
    char *argv[] = {selfPath.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const qint64 t0 = monotonicNs();
    const int rc = posix_spawn(&pid, selfPath.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(out[1]);
    ChildResult r;
    if (rc == 0) {
        std::string text;
        char buf[4096];
        ssize_t n;
        // Reading until end of file before waitpid keeps a child with much output from blocking on
        // a full pipe.
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
        // Searching for the marker skips anything else printed ahead of it.
        const auto at = text.find("frame ");
        if (at != std::string::npos) {
            long long t1 = 0;
            long rss = 0;
            int heavy = 0;
            if (std::sscanf(text.c_str() + at, "frame %lld %ld %d", &t1, &rss, &heavy) == 3) {
                // Nanoseconds to milliseconds: a start at 5000000000 and a frame at 5120000000
                // give 120 ms. Likewise 61440 kB becomes 60 MB below.
                r.ms = double(t1 - t0) / 1e6;
                r.rssMb = double(rss) / 1024.0;
                r.heavy = heavy != 0;
            }
        }
    }
    close(out[0]);
    return r;
}

void StartupToConsentGate(benchmark::State &state)
{
    double emptyMs = 0, gateMs = 0, emptyRss = 0, gateRss = 0;
    bool heavy = false;
    int runs = 0;
    for (auto _ : state) {
        const ChildResult empty = spawnChild("empty");
        const ChildResult gate = spawnChild("gate");
        if (empty.ms < 0 || gate.ms < 0) {
            state.SkipWithError("a child did not paint");
            return;
        }
        // Manual timing takes seconds, and only the client's child counts as the iteration's time.
        state.SetIterationTime(gate.ms / 1000.0);
        emptyMs += empty.ms;
        gateMs += gate.ms;
        // Times are summed for a mean, while memory keeps the worst run.
        emptyRss = std::max(emptyRss, empty.rssMb);
        gateRss = std::max(gateRss, gate.rssMb);
        heavy = heavy || gate.heavy;
        ++runs;
    }
    if (runs == 0)
        return;
    // Both sums cover the same runs, so their ratio equals that of the means: 2500 ms over 1000 ms
    // gives 2.5, within the limit of 3.
    const double ratio = gateMs / emptyMs;
    state.counters["empty_ms"] = emptyMs / runs;
    state.counters["gate_ms"] = gateMs / runs;
    state.counters["ratio"] = ratio;
    state.counters["empty_rss_mb"] = emptyRss;
    state.counters["gate_rss_mb"] = gateRss;
    state.counters["heavy_modules"] = heavy ? 1 : 0;
    const bool ok = ratio <= 3.0 && gateRss < 80.0 && !heavy;
    state.SetLabel(ok ? "within targets (<=3x, <80 MB, no heavy module)" : "OVER TARGET (<=3x, <80 MB, no heavy module)");
}

BENCHMARK(StartupToConsentGate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The child role is settled before Google Benchmark sees the arguments; skipping 8 characters
    // turns "--child=gate" into "gate".
    if (argc > 1 && std::strncmp(argv[1], "--child=", 8) == 0)
        return runChild(argv[1] + 8, argc, argv);
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    selfPath = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
