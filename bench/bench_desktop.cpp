// The desktop layout under the large account of bench_state (100 spaces, 2,000
// space channels and 200 conversations, 20,000 users, 50,000 members), in an
// 1100 x 720 window, offscreen, with a service that never answers:
//   - the snapshot set, to the first painted frame (target < 100 ms), with its
//     records built ahead as the socket delivers it; then, for comparison, as
//     the cache file gives it at start-up (every record built on this thread);
//   - each of the 100 spaces clicked on the rail, and Ctrl+Alt+Down through
//     its text channels, each to the next painted frame (average < 16 ms);
//   - the member panel of a 500-member space opened (< 16 ms), after the user
//     rests 400 ms on the channel and with no rest at all
//     (BENCH_PANEL_ROUNDS=n repeats those openings n times);
//   - 10,000 "Message" events taken and the window repainted (< 100 ms).
// Prints the peak memory at the end.
//
//   build/bench/bench_desktop [DIR]   (DIR/ready.json replaces the generated account)
#include "bench_args.h"
#include "core/platform/clock.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "fake_server.h"
#include "fake_state.h"
#include "features/chat/chat_page.h"
#include "features/desktop/desktop_rail.h"
#include "features/home/desktop_scaffold.h"
#include "generated_account.h"
#include "process_memory.h"
#include "route_scripts.h"
#include "state/auth_controller.h"
#include "state/ready_records.h"
#include "state/ready_store.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"
#include "test_env.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace zuno;

namespace {

constexpr int kConversations = 200;

QJsonObject readyObject(const QString &dir)
{
    if (!dir.isEmpty()) {
        QFile f(QDir(dir).filePath(QStringLiteral("ready.json")));
        if (f.open(QIODevice::ReadOnly))
            return QJsonDocument::fromJson(f.readAll()).object();
        std::fprintf(stderr, "cannot read %s/ready.json; using the generated account\n", qPrintable(dir));
    }
    QJsonObject ready = bench::account::generatedReady();
    QJsonArray channels = ready.value("channels").toArray();
    for (int i = 0; i < kConversations; ++i)
        channels.append(QJsonObject{{"_id", bench::account::ulid(6000000 + i)},
                                    {"channel_type", i % 4 ? "DirectMessage" : "Group"},
                                    {"name", QStringLiteral("会话 %1").arg(i)},
                                    {"recipients", QJsonArray{bench::account::ulid(0), bench::account::ulid(1 + i)}}});
    ready.insert("channels", channels);
    return ready;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void line(const char *name, double ms, const char *target)
{
    std::printf("  %-58s %9.2f ms   (target %s)\n", name, ms, target);
}

// Counts the window's paint passes (each one an update request).
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::UpdateRequest;
        return false;
    }
};

struct Desktop {
    fake::FakeServer server;
    test::TestEnv env{false};
    std::unique_ptr<OverlayHost> window;
    DesktopScaffold *shell = nullptr;
    ReadyData ready;
    QString self;
    PaintCounter paints;
    const bool fullRepaint = qEnvironmentVariableIntValue("BENCH_FULL_REPAINT") == 1;

    explicit Desktop(const QJsonObject &readyJson)
    {
        server.listen();
        env.useServer(server, false);
        // A service that never answers: every request stays open.
        for (const char *method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
            server.script(method, QStringLiteral("/*rest"), test::slowAnswer(-1));
        ready = ReadyData::fromJson(readyJson);
        self = ready.users.isEmpty() ? QString() : ready.users.first().value("_id").toString();
        auto &c = env.container();
        c.get(readySyncProvider);
        c.get(stoatClientProvider).peek()->sessionToken = QStringLiteral("token");
        AuthState auth;
        auth.session = Session{QStringLiteral("S"), self, QStringLiteral("token"), QStringLiteral("bench")};
        auth.user = StoatUser::fromJson(ready.users.value(0));
        c.get(authProvider).stateCell().set(auth);
        window = std::make_unique<OverlayHost>(c);
        window->resize(1100, 720);
        window->installEventFilter(&paints);
        shell = new DesktopScaffold(c);
        window->navigator().setRoot(shell);
        window->show();
        QCoreApplication::processEvents();
    }
    ProviderContainer &c() { return env.container(); }
    // One frame as the event loop makes it: the queued rebuilds and layouts run,
    // then the repaint manager's queued update paints what they made dirty, once.
    // A step that queued no paint is painted whole, so no step goes unpainted.
    // BENCH_FULL_REPAINT=1 adds a whole repaint after every frame, as this
    // benchmark once measured (two paints a frame).
    void frame()
    {
        const int before = paints.count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (paints.count == before || fullRepaint)
            window->repaint();
    }
    // The event loop left to run, timers included, as while the user looks.
    void rest(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        frame();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(target, &press);
    }
};

void report(const QJsonObject &readyJson)
{
    std::printf("desktop layout, 1100 x 720 offscreen\n");
    Desktop d(readyJson);
    d.frame();

    // The socket hands over a "Ready" with its records already built on the
    // pool, as the event client's preparer does; the cache file read at start-up
    // comes without them, so that case builds every record here.
    ReadyData prepared = d.ready;
    prepared.records = prepareReadyRecords(prepared);
    auto t0 = std::chrono::steady_clock::now();
    d.c().get(readyProvider).set(prepared);
    d.frame();
    line("snapshot (as the socket delivers it) to first painted frame", msSince(t0), "< 100 ms");
    d.c().get(readyProvider).set(std::nullopt);
    d.frame();
    t0 = std::chrono::steady_clock::now();
    d.c().get(readyProvider).set(d.ready);
    d.frame();
    line("snapshot from the cache file (records built here), to the frame", msSince(t0), "-");

    const QList<StoatServer> servers = d.c().get(serversProvider).get();
    double clicks = 0, cycles = 0;
    int clickCount = 0, cycleCount = 0;
    d.shell->setFocus();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        t0 = std::chrono::steady_clock::now();
        d.shell->rail()->serverIcons().at(i)->tap();
        d.frame();
        clicks += msSince(t0);
        ++clickCount;
        qsizetype text = 0;
        for (const StoatChannel &ch : d.c().get(serverChannelsProvider)(servers.at(i).id()).get())
            text += !ch.isVoice();
        for (qsizetype k = 0; k < text; ++k) {
            t0 = std::chrono::steady_clock::now();
            d.key(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
            d.frame();
            cycles += msSince(t0);
            ++cycleCount;
        }
    }
    line("a space clicked on the rail, to the next frame (average)", clickCount ? clicks / clickCount : 0, "< 16 ms");
    line("Ctrl+Alt+Down to the next channel, to the next frame (average)", cycleCount ? cycles / cycleCount : 0,
         "< 16 ms");

    // The member panel (500 members a space in the generated account), opened
    // and closed again in a few spaces. A user rests on a channel before
    // reaching for its member list: first with that rest (the layout prepares
    // the hidden panel at idle; the first opening also shows the panel for the
    // first time), then right in the frame after the channel's, with no rest.
    const int panelRounds = std::max(1, qEnvironmentVariableIntValue("BENCH_PANEL_ROUNDS"));
    auto openPanels = [&](int from, int spaces, int restMs, const char *firstName, const char *averageName) {
        double first = -1, sum = 0;
        int count = 0;
        for (int round = 0; round < panelRounds; ++round)
            for (int i = from; i < from + spaces && i < servers.size(); ++i) {
                d.shell->rail()->serverIcons().at(i)->tap();
                d.frame();
                // Its first text channel (the shortcut's handler: after a turn of
                // the real event loop the offscreen window has no focus).
                d.shell->_cycleChannel(1);
                d.frame();
                if (restMs > 0)
                    d.rest(restMs);
                ChatPage *page = d.shell->chatPage();
                if (!page || !page->membersButton())
                    continue;
                t0 = std::chrono::steady_clock::now();
                page->membersButton()->click();
                d.frame();
                const double ms = msSince(t0);
                if (first < 0)
                    first = ms;
                sum += ms;
                ++count;
                page->membersButton()->click();
                d.frame();
            }
        if (count && firstName)
            line(firstName, first, "< 16 ms");
        if (count)
            line(averageName, sum / count, "< 16 ms");
    };
    openPanels(0, 6, 400, "member panel opened, the first time (after a 400 ms rest)",
               "member panel opened after a 400 ms rest (average of 6 spaces)");
    openPanels(6, 6, 0, nullptr, "member panel opened with no rest (average of 6 spaces)");

    // A burst of messages across every channel.
    QList<QJsonObject> events;
    const ChannelMap &channels = d.c().get(channelsProvider).get();
    QStringList ids;
    for (const auto &[id, ch] : channels)
        ids << id;
    for (int i = 0; i < 10000; ++i)
        events << QJsonObject{{"type", "Message"},
                              {"_id", bench::account::ulid(20000000 + i)},
                              {"channel", ids.at((i * 7) % ids.size())},
                              {"author", bench::account::ulid(1 + (i * 13) % 19999)},
                              {"content", QStringLiteral("第 %1 条").arg(i)}};
    auto &signal = d.c().get(lastEventProvider);
    t0 = std::chrono::steady_clock::now();
    for (const QJsonObject &e : events)
        signal.publish(e);
    d.frame();
    line("10,000 Message events taken and repainted", msSince(t0), "< 100 ms");
    std::printf("  %-58s %9.1f MB\n", "peak resident memory", bench::mb(bench::procStatus("VmHWM:")));
}

QJsonObject &theReady()
{
    static QJsonObject r;
    return r;
}

void CycleChannels(benchmark::State &state)
{
    Desktop d(theReady());
    d.c().get(readyProvider).set(d.ready);
    d.frame();
    d.shell->setFocus();
    for (auto _ : state) {
        d.key(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        d.frame();
    }
}

void SwitchSpaces(benchmark::State &state)
{
    Desktop d(theReady());
    d.c().get(readyProvider).set(d.ready);
    d.frame();
    const auto icons = d.shell->rail()->serverIcons();
    int i = 0;
    for (auto _ : state) {
        icons.at(i++ % icons.size())->tap();
        d.frame();
    }
}

} // namespace

BENCHMARK(CycleChannels)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(SwitchSpaces)->Unit(benchmark::kMillisecond)->Iterations(100);

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = bench::takeInputArgument(argc, argv);
    theReady() = readyObject(dir);
    report(theReady());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
