// The event socket client's hot paths.
//
//   DecodeReadyFrame          a 20 MB "Ready" text frame decoded as the client
//                             does on the pool: UTF-16 -> UTF-8, parsed in parts
//                             side by side with the users' and members' records,
//                             then the records put together.
//   DecodeReadyFrameWhole     the same frame parsed whole by QJsonDocument on one
//                             thread into ReadyData, no records: the reference.
//   EventsThroughFramePath    100,000 event frames fed straight into the client's
//                             frame callback (decode, checks, event stream) and
//                             delivered to a listener; no socket involved.
//   EventsThroughFakeServer   the same 100,000 events pushed by the fake service over
//                             a real TLS WebSocket on loopback, end to end.
//   ReadyOverTls              a connect whose 13.6 MB "Ready" the fake service sends
//                             over TLS from a thread of its own, as a remote service
//                             would: the longest time the client's UI thread did not
//                             return to its event loop (the lateness of a 1 ms timer)
//                             from the frame's sending until the snapshot and its
//                             records are in hand (target < 100 ms), that time
//                             (ready_ms), the time from the frame's last byte leaving
//                             the service (usable_ms, target < 400 ms), and the peak
//                             memory of the process (the service's copies included).
// The event benchmarks check that every event arrives once and in order.
#include "core/ws/event_client.h"
#include "process_memory.h"
#include "stall_meter.h"
#include "state/ready_records.h"
#include "test_env.h"
#include "ws_control.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslSocket>
#include <QThread>

#include <atomic>

#include <benchmark/benchmark.h>

namespace zuno {
// Reaches the private frame callback, exactly as the socket's text handler calls it.
struct EventClientProbe {
    static void feedText(EventClient &client, const QString &text) { client.onText(text); }
};
} // namespace zuno

using namespace zuno;

namespace {

constexpr int kEvents = 100000;

QString ulid(int n)
{
    return QStringLiteral("01HZX%1").arg(n, 21, 10, QLatin1Char('0'));
}

qsizetype jsonSize(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).size() + 1;
}

// A "Ready" of at least `bytes` of UTF-8 JSON text, in the chat server's shapes.
QString bigReady(qsizetype bytes)
{
    QJsonArray users, servers, channels, members;
    qsizetype size = 0;
    int n = 0;
    auto add = [&size](QJsonArray &list, const QJsonObject &o) {
        size += jsonSize(o);
        list.append(o);
    };
    while (size < bytes) {
        const QString uid = ulid(n);
        add(users, QJsonObject{
            {"_id", uid},
            {"username", QStringLiteral("user_%1").arg(n)},
            {"discriminator", QStringLiteral("%1").arg(n % 10000, 4, 10, QLatin1Char('0'))},
            {"display_name", QStringLiteral("用户 %1").arg(n)},
            {"status", QJsonObject{{"text", QStringLiteral("今天也要加油")}, {"presence", "Online"}}},
            {"relationship", n % 3 == 0 ? "Friend" : "None"},
            {"online", n % 2 == 0},
        });
        if (n % 50 == 0) {
            const QString sid = ulid(1000000 + n);
            QJsonArray ids;
            for (int c = 0; c < 8; ++c) {
                const QString cid = ulid(2000000 + n * 10 + c);
                ids.append(cid);
                add(channels, QJsonObject{{"channel_type", c == 7 ? "VoiceChannel" : "TextChannel"},
                                            {"_id", cid},
                                            {"server", sid},
                                            {"name", QStringLiteral("频道 %1").arg(c)},
                                            {"description", QStringLiteral("一个频道的介绍文字")},
                                            {"last_message_id", ulid(3000000 + n * 10 + c)}});
            }
            add(servers, QJsonObject{
                {"_id", sid},
                {"owner", uid},
                {"name", QStringLiteral("空间 %1").arg(n)},
                {"channels", ids},
                {"categories", QJsonArray{QJsonObject{{"id", ulid(4000000 + n)}, {"title", "频道"}, {"channels", ids}}}},
                {"roles", QJsonObject{{ulid(5000000 + n), QJsonObject{{"name", "管理员"},
                                                                     {"permissions", QJsonObject{{"a", 8191}, {"d", 0}}},
                                                                     {"colour", "#FF8800"},
                                                                     {"rank", 0}}}}},
                {"default_permissions", 7340032},
            });
        }
        add(members, QJsonObject{{"_id", QJsonObject{{"server", ulid(1000000 + (n / 50) * 50)}, {"user", uid}}},
                                   {"joined_at", "2026-01-02T03:04:05.000Z"},
                                   {"roles", QJsonArray{}}});
        ++n;
    }
    const QJsonObject ready{{"type", "Ready"}, {"users", users},       {"servers", servers},
                            {"channels", channels}, {"members", members}, {"emojis", QJsonArray{}}};
    return QString::fromUtf8(QJsonDocument(ready).toJson(QJsonDocument::Compact));
}

QString eventText(int seq)
{
    return QStringLiteral(R"({"type":"Message","_id":"%1","channel":"01HZX000000000000000000E1","author":"01HZX000000000000000000A2","content":"消息 %2","seq":%2})")
        .arg(ulid(seq))
        .arg(seq);
}

// Counts events and checks that they come in sequence.
struct Checker {
    int next = 0;
    bool inOrder = true;
    void reset() { next = 0, inOrder = true; }
    void operator()(const QJsonObject &e)
    {
        if (e.value(QLatin1String("type")) != QLatin1String("Message"))
            return; // the "Ready" that opened the connection
        if (e.value(QLatin1String("seq")).toInt(-1) != next)
            inOrder = false;
        ++next;
    }
};

struct Connected {
    fake::FakeServer server;
    test::TestEnv env;
    std::unique_ptr<EventClient> client;
    Checker checker;
    Subscription sub;

    bool open()
    {
        if (!server.listen())
            return false;
        env.useServer(server, false);
        client = std::make_unique<EventClient>(InstanceConfig(env.settings.defaultHost), env.settings, env.clock());
        sub = client->events().subscribe([this](const QJsonObject &e) { checker(e); });
        try {
            (void)test::await(client->connect(QStringLiteral("bench")));
        } catch (const std::exception &) {
            return false;
        }
        test::waitUntil([] { return false; }, 50); // let the "Ready" event through
        return client->currentStatus() == WsStatus::connected;
    }
};

void DecodeReadyFrame(benchmark::State &state)
{
    const QString text = bigReady(20 * 1024 * 1024);
    const qint64 utf8Bytes = text.toUtf8().size();
    qsizetype users = 0;
    for (auto _ : state) {
        DecodedFrame out = EventClient::decodeFrameBytes(text.toUtf8(), false,
                                                         [](ReadyData &r) { r.records = prepareReadyRecords(r); });
        if (!out.ready || !out.ready->records) {
            state.SkipWithError("the Ready frame did not decode");
            return;
        }
        users = out.ready->records->users.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * utf8Bytes);
    state.counters["MB"] = double(utf8Bytes) / (1024 * 1024);
    state.counters["users"] = double(users);
}

void DecodeReadyFrameWhole(benchmark::State &state)
{
    const QString text = bigReady(20 * 1024 * 1024);
    const qint64 utf8Bytes = text.toUtf8().size();
    qsizetype users = 0;
    for (auto _ : state) {
        QString error;
        auto frame = EventClient::decodeTextFrame(text, &error);
        if (!frame) {
            state.SkipWithError("the Ready frame did not decode");
            return;
        }
        ReadyData data = ReadyData::fromJson(*frame);
        users = data.users.size();
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * utf8Bytes);
    state.counters["MB"] = double(utf8Bytes) / (1024 * 1024);
    state.counters["users"] = double(users);
}

void EventsThroughFramePath(benchmark::State &state)
{
    Connected c;
    if (!c.open()) {
        state.SkipWithError("cannot connect to the fake service");
        return;
    }
    QStringList frames;
    frames.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i)
        frames << eventText(i);
    for (auto _ : state) {
        c.checker.reset();
        for (const QString &f : frames)
            EventClientProbe::feedText(*c.client, f);
        QCoreApplication::processEvents(); // the stream delivers on the next turn
        if (c.checker.next != kEvents || !c.checker.inOrder) {
            state.SkipWithError("events lost or out of order");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void EventsThroughFakeServer(benchmark::State &state)
{
    Connected c;
    if (!c.open()) {
        state.SkipWithError("cannot connect to the fake service");
        return;
    }
    auto &ws = fake::wsControl(c.server);
    QWebSocket *peer = ws.latest();
    QStringList frames;
    frames.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i)
        frames << eventText(i);
    for (auto _ : state) {
        c.checker.reset();
        for (const QString &f : frames)
            ws.pushText(f, peer);
        if (!test::waitUntil([&] { return c.checker.next >= kEvents; }, 120000) || c.checker.next != kEvents ||
            !c.checker.inOrder) {
            state.SkipWithError("events lost or out of order");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The fake service on a thread of its own. In the same thread its sending (the
// frame turned into UTF-8, then encrypted, 13.6 MB in one go) would stall the
// very event loop the benchmark measures, which a remote service never does.
// Everything it is asked is run on its thread while the caller waits.
class RemoteService {
public:
    RemoteService()
    {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] {
            server_ = std::make_unique<fake::FakeServer>();
            listening_ = server_->listen();
        });
    }
    ~RemoteService()
    {
        run([this] { server_.reset(); });
        thread_.quit();
        thread_.wait();
    }
    bool listening() const { return listening_; }

    template<class F, class R = std::invoke_result_t<F>>
    R run(F fn)
    {
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(&context_, fn, Qt::BlockingQueuedConnection);
        } else {
            R out{};
            QMetaObject::invokeMethod(&context_, [&] { out = fn(); }, Qt::BlockingQueuedConnection);
            return out;
        }
    }
    fake::FakeServer &server() { return *server_; } // only inside run()
    fake::WsControl &ws() { return fake::wsControl(*server_); }

    // Sends `text` to client `index`; `lastByteNs` gets the time on `clock` when
    // the service has handed the frame's last encrypted byte to the system, until
    // `stopTiming`.
    void push(int index, const QString &text, const QElapsedTimer &clock, std::atomic<qint64> &lastByteNs)
    {
        lastByteNs = -1;
        run([&, index] {
            QWebSocket *peer = ws().client(index);
            if (QSslSocket *transport = server().wsTransport(peer)) {
                timing_ = QObject::connect(transport, &QSslSocket::encryptedBytesWritten, transport,
                                           [transport, &clock, &lastByteNs] {
                                               if (transport->bytesToWrite() == 0 &&
                                                   transport->encryptedBytesToWrite() == 0)
                                                   lastByteNs = clock.nsecsElapsed();
                                           });
            }
            ws().pushText(text, peer);
        });
    }
    void stopTiming()
    {
        run([this] { QObject::disconnect(timing_); });
    }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<fake::FakeServer> server_;
    bool listening_ = false;
    QMetaObject::Connection timing_;
};

void ReadyOverTls(benchmark::State &state)
{
    RemoteService service;
    test::TestEnv env;
    if (!service.listening()) {
        state.SkipWithError("the fake service cannot listen");
        return;
    }
    service.run([&] {
        env.useServer(service.server(), false);
        service.ws().setWithholdReady(true);
    });
    const QString ready = bigReady(qsizetype(13.6 * 1024 * 1024));
    double worst = 0, elapsed = 0, usable = 0, peak = 0;
    bool lastByteSeen = true;
    for (auto _ : state) {
        EventClient client(InstanceConfig(env.settings.defaultHost), env.settings, env.clock());
        client.setSnapshotPreparer([](ReadyData &r) { r.records = prepareReadyRecords(r); });
        const int index = service.run([&] { return service.ws().clientCount(); });
        auto connecting = client.connect(QStringLiteral("bench"));
        // The frame goes out once the client has authenticated; the meter starts there.
        if (!test::waitUntil(
                [&] {
                    return service.run([&] {
                        return service.ws().clientCount() > index && !service.ws().received(index).isEmpty();
                    });
                },
                10000)) {
            state.SkipWithError("the client did not authenticate");
            return;
        }
        bench::resetPeak();
        bench::StallMeter meter;
        QElapsedTimer timer;
        std::atomic<qint64> lastByteNs{-1};
        meter.start();
        timer.start();
        service.push(index, ready, timer, lastByteNs);
        ReadyData data;
        try {
            data = test::await(std::move(connecting));
        } catch (const std::exception &e) {
            service.stopTiming();
            static std::string why;
            why = std::string("no Ready: ") + e.what();
            state.SkipWithError(why.c_str());
            return;
        }
        const qint64 doneNs = timer.nsecsElapsed();
        meter.stop();
        service.stopTiming();
        elapsed += double(doneNs) / 1e6;
        usable += double(doneNs - lastByteNs) / 1e6;
        lastByteSeen = lastByteSeen && lastByteNs >= 0;
        worst = std::max(worst, meter.worstMs());
        peak = std::max(peak, bench::mb(bench::procStatus("VmHWM:")));
        if (data.users.isEmpty() || !data.records) {
            state.SkipWithError("the Ready came without users or records");
            return;
        }
        test::await(client.disconnect());
    }
    // The worst stall and peak of all runs; the times on average.
    state.counters["stall_ms"] = worst;
    state.counters["ready_ms"] = benchmark::Counter(elapsed, benchmark::Counter::kAvgIterations);
    if (lastByteSeen)
        state.counters["usable_ms"] = benchmark::Counter(usable, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peak;
}

} // namespace

BENCHMARK(ReadyOverTls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DecodeReadyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeReadyFrameWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(EventsThroughFramePath)->Unit(benchmark::kMillisecond);
BENCHMARK(EventsThroughFakeServer)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
