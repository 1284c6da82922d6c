// The application state under a large account: a "Ready" of 100 spaces, 2,000
// channels, 20,000 users and 50,000 members, then 100,000 "Message" events, each
// through the path the socket takes: the frame decoded, the snapshot put into
// readyProvider (the patcher and member loading react), the views read once,
// and every event delivered through lastEventProvider to the patcher and the
// chat stores (unread counts, typing, last messages) and the friends store.
//
//   build/bench/bench_state [DIR] [--benchmark_...]
//
// DIR (or ZUNO_BENCH_STATE_DIR) holding ready.json (one "Ready" frame) and
// events.jsonl (one event a line) replaces the generated data; the first user
// of the Ready is taken as the signed-in user.
//
// First one pass prints the time of each step with the resident size and the
// heap in use after it, and the process's peak memory; then Google Benchmark
// repeats the two main steps (the events with and without the chat stores).
// The Ready goes the socket's way: its bytes decoded on the thread pool with the
// snapshot's records, while the UI thread runs its event loop; the pass prints
// the longest time the UI thread did not return to it (the lateness of a 1 ms
// timer) from the frame's arrival until the views are built.
// Targets: longest stall < 100 ms, Ready usable (views built) < 400 ms after the
// frame arrived, Ready applied < 300 ms, 100,000 events < 250 ms, peak memory < 150 MB.
// Last, the Ready's way once more with Qt's global pool held to one thread ("on
// one thread"), as on a machine with one CPU.
#include "bench_args.h"
#include "core/async/pool_parts.h"
#include "core/platform/clock.h"
#include "core/ws/event_client.h"
#include "core/ws/ready_frame.h"
#include "fake_state.h"
#include "generated_account.h"
#include "process_memory.h"
#include "stall_meter.h"
#include "state/friends_store.h"
#include "state/last_message_controller.h"
#include "state/ready_records.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "state/typing_controller.h"
#include "state/unread_controller.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace zuno {
// Decodes frames exactly as the socket's text handler does: the object, and
// the fields its consumers read taken from the same bytes.
struct EventClientProbe {
    static std::optional<SocketEvent> decode(const QString &text)
    {
        QString error;
        EventFields fields;
        auto object = EventClient::decodeTextFrame(text, &error, &fields);
        if (!object)
            return std::nullopt;
        return SocketEvent(std::move(*object), std::move(fields));
    }
};
} // namespace zuno

using namespace zuno;
using namespace bench::account;

namespace {

constexpr int kEvents = 100000;

// ---- input ---------------------------------------------------------------------

struct Input {
    QByteArray ready;    // the "Ready" frame, UTF-8
    QString eventsFile;  // one event a line, read as it is delivered; empty: generated
    qsizetype events = kEvents;
    QString selfId;
};

Input generate()
{
    Input in;
    in.ready = compact(generatedReady());
    in.selfId = selfId();
    return in;
}

// The generated event of index i, as the server sends it.
QByteArray generatedEvent(int i)
{
    const int channel = (i * 7) % (kSpaces * kChannelsPerSpace);
    QJsonObject e{{"type", "Message"},
                  {"_id", ulid(10000000 + i)},
                  {"nonce", QStringLiteral("nonce-%1").arg(i)},
                  {"channel", ulid(2000000 + (channel / kChannelsPerSpace) * 100 + channel % kChannelsPerSpace)},
                  {"author", ulid(1 + (i * 13) % (kUsers - 1))},
                  {"content", QStringLiteral("第 %1 条消息，大家好").arg(i)}};
    if (i % 10 == 0)
        e.insert("mentions", QJsonArray{ulid(0)});
    return compact(e);
}

bool load(const QString &dir, Input &in)
{
    QFile ready(QDir(dir).filePath(QStringLiteral("ready.json")));
    in.eventsFile = QDir(dir).filePath(QStringLiteral("events.jsonl"));
    QFile events(in.eventsFile);
    if (!ready.open(QIODevice::ReadOnly) || !events.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read ready.json and events.jsonl in %s\n", qPrintable(dir));
        return false;
    }
    in.ready = ready.readAll();
    in.events = 0;
    while (!events.atEnd())
        in.events += !events.readLine().trimmed().isEmpty();
    const auto frame = EventClientProbe::decode(QString::fromUtf8(in.ready));
    if (!frame) {
        std::fprintf(stderr, "ready.json is not one JSON object\n");
        return false;
    }
    const QJsonArray users = frame->json().value(QStringLiteral("users")).toArray();
    in.selfId = users.isEmpty() ? QString() : users.first().toObject().value(QStringLiteral("_id")).toString();
    return true;
}

Input &input()
{
    static Input in;
    return in;
}

// Every event frame in order, one at a time, as the socket hands them over.
template<class F>
void eachEvent(F &&fn)
{
    if (input().eventsFile.isEmpty()) {
        for (int i = 0; i < input().events; ++i)
            fn(QString::fromUtf8(generatedEvent(i)));
        return;
    }
    QFile file(input().eventsFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            fn(QString::fromUtf8(line));
    }
}

// ---- the client's state ----------------------------------------------------------

// A container with the Ready's user signed in, against an in-process fake
// service (so the member load that a new snapshot starts goes nowhere outside),
// and every store that follows the socket built, the patcher first.
struct Client {
    fake::FakeServer server;
    test::TestEnv env;

    // chatStores false: the patcher and the friends store only.
    explicit Client(bool chatStores = true)
    {
        server.listen();
        env.useServer(server, false);
        const QString token = server.ext<fake::FakeState>().addSession(input().selfId);
        auto &c = env.container();
        c.get(readySyncProvider);
        c.get(stoatClientProvider).peek()->sessionToken = token;
        AuthState auth;
        auth.session = Session{QStringLiteral("S"), input().selfId, token, QStringLiteral("bench")};
        c.get(authProvider).stateCell().set(auth);
        c.get(friendsProvider);
        if (chatStores) {
            c.get(unreadProvider);
            c.get(typingProvider);
            c.get(lastMessageProvider);
        }
    }
    ProviderContainer &c() { return env.container(); }

    void applyReady(ReadyData ready) { c().get(readyProvider).set(std::move(ready)); }

    // What a screen reads first: the records and one space's channels, members
    // and permissions.
    qsizetype readViews(bool print = false)
    {
        auto t = std::chrono::steady_clock::now();
        auto lap = [&](const char *name) {
            const auto now = std::chrono::steady_clock::now();
            if (print)
                std::printf("    %-50s %8.1f ms\n", name, std::chrono::duration<double, std::milli>(now - t).count());
            t = now;
        };
        qsizetype n = c().get(serversProvider).get().size();
        lap("spaces");
        n += c().get(channelsProvider).get().size();
        lap("channels");
        n += c().get(usersProvider).get().size();
        lap("users");
        n += c().get(allUsersProvider).get().size();
        lap("all users");
        n += c().get(membersProvider).get().size();
        lap("members");
        const auto space = c().get(readySyncProvider).currentServerId();
        if (space) {
            n += c().get(serverChannelsProvider)(*space).get().size();
            n += c().get(serverMemberIdsProvider)(*space).get().size();
            n += c().get(serverPermissionsProvider)(*space).get().known();
        }
        n += c().get(blockedUsersProvider).get().size();
        lap("one space's channels, members, permissions; blocked users");
        return n;
    }

    void deliver(const QList<SocketEvent> &events)
    {
        auto &signal = c().get(lastEventProvider);
        for (const SocketEvent &e : events)
            signal.publish(e);
    }
};

void prepareRecords(ReadyData &ready)
{
    ready.records = prepareReadyRecords(ready);
}

// Decoded and prepared as on the pool, but here, in one go.
ReadyData decodeReady()
{
    DecodedFrame frame = EventClient::decodeFrameBytes(input().ready, false, &prepareRecords);
    return std::move(*frame.ready);
}

// The frame as the socket hands it over: its text goes to the decode pool, turned
// into UTF-8 there, and the UI thread waits in its event loop until the snapshot is decoded.
ReadyData decodeReadyOnPool(std::optional<QString> &text)
{
    QFutureWatcher<DecodedFrame> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&decodePool(), [text = *text]() mutable {
        QByteArray utf8 = text.toUtf8();
        text = QString();
        malloc_trim(0); // as the socket's path does once it lets go of the text
        return EventClient::decodeFrameBytes(std::move(utf8), false, &prepareRecords);
    }));
    text.reset(); // the socket lets go of the frame once its handler returns
    if (!watcher.isFinished())
        loop.exec();
    return std::move(*watcher.future().takeResult().ready);
}

QList<SocketEvent> decodeEvents()
{
    QList<SocketEvent> out;
    out.reserve(input().events);
    eachEvent([&](const QString &text) {
        if (auto e = EventClientProbe::decode(text))
            out.append(std::move(*e));
    });
    return out;
}

// ---- memory ------------------------------------------------------------------------

using bench::mb;
using bench::procStatus;
using bench::resetPeak;

// ---- the printed pass ---------------------------------------------------------------

// Bytes the allocator has handed out and not yet taken back.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void step(const char *name, double ms, const char *target = nullptr)
{
    std::printf("  %-52s %8.1f ms   resident %6.1f MB (peak %6.1f), heap %6.1f MB%s%s\n", name, ms,
                mb(procStatus("VmRSS:")), mb(procStatus("VmHWM:")), mb(heapInUse()), target ? "   target " : "",
                target ? target : "");
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each frame decoded and delivered in turn, as the socket does; the two costs
// are added up apart.
std::pair<double, double> stream(Client &client)
{
    auto &signal = client.c().get(lastEventProvider);
    std::chrono::steady_clock::duration decoding{}, delivering{};
    eachEvent([&](const QString &text) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto event = EventClientProbe::decode(text);
        const auto t1 = std::chrono::steady_clock::now();
        if (event)
            signal.publish(*event);
        delivering += std::chrono::steady_clock::now() - t1;
        decoding += t1 - t0;
    });
    return {std::chrono::duration<double, std::milli>(decoding).count(),
            std::chrono::duration<double, std::milli>(delivering).count()};
}

// The off-thread pass taken apart, each step on its own with the heap after it,
// to show where its time and memory go.
void decodeSteps()
{
    std::printf("  the off-thread pass, step by step (on this thread):\n");
    malloc_trim(0);
    const qint64 heap0 = heapInUse();
    auto t = std::chrono::steady_clock::now();
    auto lap = [&](const char *name) {
        std::printf("    %-50s %8.1f ms   heap +%6.1f MB\n", name, msSince(t), mb(heapInUse() - heap0));
        t = std::chrono::steady_clock::now();
    };
    std::optional<QString> text = QString::fromUtf8(input().ready);
    t = std::chrono::steady_clock::now();
    lap("the frame as the socket hands it over (UTF-16)");
    QByteArray utf8 = text->toUtf8();
    text.reset();
    lap("to UTF-8");
    std::optional<ReadyFrame> frame = parseReadyFrame(utf8, true);
    lap("parse in parts, the users' and members' records made");
    utf8 = QByteArray();
    lap("let go of the bytes");
    std::optional<ReadyData> ready = std::move(frame->ready);
    frame.reset();
    lap("let go of the rest of the frame");
    {
        // What the records cost when each kept text is parsed again (a list the
        // parse's records no longer stand for).
        ReadyData fromTexts = *ready;
        fromTexts.entryRecords.reset();
        const auto t0 = std::chrono::steady_clock::now();
        const auto records = prepareReadyRecords(fromTexts);
        std::printf("    %-50s %8.1f ms   (for comparison, not kept)\n", "records from the kept texts instead",
                    msSince(t0));
        t = std::chrono::steady_clock::now();
    }
    std::shared_ptr<const ReadyRecords> records = prepareReadyRecords(*ready);
    lap("records put together: maps, spaces, channels");
    ready.reset();
    lap("let go of the snapshot (its records hold the lists)");
    records.reset();
    lap("let go of the records");
}

// The Ready's way again with Qt's global pool held to one thread, as on a
// machine with one CPU: the decode's parts then run one after another.
void readyOnOneThread()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    {
        Client client;
        bench::StallMeter meter;
        std::optional<QString> text = QString::fromUtf8(input().ready);
        meter.start();
        const auto arrived = std::chrono::steady_clock::now();
        auto t = arrived;
        ReadyData ready = decodeReadyOnPool(text);
        step("decode the Ready frame and its records, on one thread", msSince(t));
        client.applyReady(std::move(ready));
        client.readViews();
        const double usable = msSince(arrived);
        meter.stop();
        step("Ready usable after the frame arrived, on one thread", usable);
        std::printf("  longest UI stall while the Ready arrived and was applied, on one thread %.1f ms\n",
                    meter.worstMs());
    }
    pool->setMaxThreadCount(threads);
}

void report()
{
    std::printf("state benchmark: %lld events, a Ready of %.1f MB\n", (long long)input().events,
                mb(input().ready.size()));
    malloc_trim(0);
    decodeSteps();
    malloc_trim(0);
    const qint64 baseline = procStatus("VmRSS:");
    resetPeak();
    {
        Client client;
        bench::StallMeter meter;
        std::optional<QString> text = QString::fromUtf8(input().ready); // as the socket delivers it
        meter.start();
        const auto arrived = std::chrono::steady_clock::now();
        auto t = arrived;
        ReadyData ready = decodeReadyOnPool(text);
        const double decode = msSince(t);
        step("decode the Ready frame and its records on the pool", decode);
        std::printf("    %lld users, %lld spaces, %lld channels, %lld members\n", (long long)ready.users.size(),
                    (long long)ready.servers.size(), (long long)ready.channels.size(), (long long)ready.members.size());
        t = std::chrono::steady_clock::now();
        client.applyReady(std::move(ready));
        const double apply = msSince(t);
        step("apply the Ready (snapshot, patcher, member loading)", apply);
        t = std::chrono::steady_clock::now();
        client.readViews(true);
        const double views = msSince(t);
        step("build the views on first read", views);
        const double usable = msSince(arrived);
        meter.stop();
        step("Ready applied, views included", apply + views, "< 300 ms");
        step("Ready usable after the frame arrived", usable, "< 400 ms");
        std::printf("  longest UI stall while the Ready arrived and was applied %.1f ms   target < 100 ms\n",
                    meter.worstMs());

        const auto [decoding, delivering] = stream(client);
        step("decode the event frames", decoding);
        step("deliver the events: patcher and every store", delivering, "< 250 ms");
        std::printf("    unread channels %lld, previews %lld\n", (long long)client.c().get(unreadProvider).state().size(),
                    (long long)client.c().get(lastMessageProvider).state().size());
        const qint64 peak = procStatus("VmHWM:");
        std::printf("  peak memory %.1f MB, %.1f MB above the %.1f MB before the client existed (input held)"
                    "   target < 150 MB\n",
                    mb(peak), mb(peak - baseline), mb(baseline));
    }
    {
        Client client(false);
        client.applyReady(decodeReady());
        client.readViews();
        step("deliver the events: patcher and friends store only", stream(client).second);
    }
    readyOnOneThread();
    std::fflush(stdout);
}

// ---- Google Benchmark -------------------------------------------------------------

void ApplyReady(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<Client>();
        ReadyData ready = decodeReady();
        state.ResumeTiming();
        client->applyReady(std::move(ready));
        benchmark::DoNotOptimize(client->readViews());
        state.PauseTiming();
        client.reset();
        state.ResumeTiming();
    }
}

// Argument 1: the patcher and every store; 0: the patcher and the friends store.
void DeliverMessageEvents(benchmark::State &state)
{
    Client client(state.range(0) != 0);
    client.applyReady(decodeReady());
    client.readViews();
    const QList<SocketEvent> events = decodeEvents();
    for (auto _ : state)
        client.deliver(events);
    state.SetItemsProcessed(state.iterations() * events.size());
}

} // namespace

BENCHMARK(ApplyReady)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DeliverMessageEvents)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(3);

int main(int argc, char **argv)
{
    pinLocalTimeZone(); // as the client's host program does
    QCoreApplication app(argc, argv);
    // A data folder: the first argument that is not a benchmark option, or the environment.
    const QString dir = bench::takeInputArgument(argc, argv, qEnvironmentVariable("ZUNO_BENCH_STATE_DIR"));
    if (dir.isEmpty())
        input() = generate();
    else if (!load(dir, input()))
        return 1;

    report();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
