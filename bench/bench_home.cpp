// The phone home under a large account: the state benchmark's generated
// account (100 spaces, 2,000 channels, 20,000 users, 50,000 members) plus 200
// direct conversations, shown at 999 x 700 logical pixels offscreen with no
// service answering (every request is refused at once).
//
//   build/bench/bench_home [DIR] [--benchmark_...]
//
// DIR (or ZUNO_BENCH_HOME_DIR) holding ready.json (one "Ready" frame) replaces
// the generated data; its first user is taken as the signed-in user.
//
// The snapshot arrives as the event socket delivers it, its records already
// built on the thread pool, to a client whose TLS is already set up (the socket
// that brought it used it).
//
// One pass prints: the snapshot set to the first painted frame; each space
// picked on the rail, and each tab, to the next painted frame (average and
// worst); and the process's peak memory. Google Benchmark then repeats a space
// change. Targets: first frame < 100 ms; rail and tabs < 16 ms on average.
#include "core/models/stoat_user.h"
#include "core/ws/event_client.h"
#include "core/ws/ready_data.h"
#include "features/home/home_page.h"
#include "generated_account.h"
#include "process_memory.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "state/auth_controller.h"
#include "state/ready_records.h"
#include "state/ready_store.h"
#include "state/ready_sync.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace zuno {
struct EventClientProbe {
    static std::optional<QJsonObject> decode(const QString &text)
    {
        QString error;
        return EventClient::decodeTextFrame(text, &error);
    }
};
} // namespace zuno

using namespace zuno;
using namespace bench::account;

namespace {

constexpr int kConversations = 200;

struct Input {
    QJsonObject ready;
    QString selfId;
    QStringList spaceIds;
};

Input &input()
{
    static Input in;
    return in;
}

QJsonObject withConversations(QJsonObject ready)
{
    QJsonArray channels = ready.value(QStringLiteral("channels")).toArray();
    for (int i = 0; i < kConversations; ++i) {
        QJsonObject dm{{"channel_type", "DirectMessage"},
                       {"_id", ulid(6000000 + i)},
                       {"active", true},
                       {"recipients", QJsonArray{selfId(), ulid(1 + i * 7)}},
                       {"last_message_id", ulid(7000000 + i)}};
        if (i % 10 == 0)
            dm = QJsonObject{{"channel_type", "Group"},
                             {"_id", ulid(6000000 + i)},
                             {"name", QStringLiteral("群聊 %1").arg(i)},
                             {"owner", selfId()},
                             {"recipients", QJsonArray{selfId(), ulid(2 + i), ulid(3 + i)}}};
        channels.append(dm);
    }
    ready.insert(QStringLiteral("channels"), channels);
    return ready;
}

bool load(const QString &dir, Input &in)
{
    QFile file(QDir(dir).filePath(QStringLiteral("ready.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read ready.json in %s\n", qPrintable(dir));
        return false;
    }
    const auto frame = EventClientProbe::decode(QString::fromUtf8(file.readAll()));
    if (!frame) {
        std::fprintf(stderr, "ready.json is not one JSON object\n");
        return false;
    }
    in.ready = *frame;
    const QJsonArray users = frame->value(QStringLiteral("users")).toArray();
    in.selfId = users.isEmpty() ? QString() : users.first().toObject().value(QStringLiteral("_id")).toString();
    return true;
}

// The client with the signed-in user and a window, the home inside it, and
// nothing answering: the proxy is a closed port.
struct Client {
    test::TestEnv env;
    std::unique_ptr<OverlayHost> window;
    HomePage *home = nullptr;

    Client()
    {
        env.settings.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1);
        (void)QSslConfiguration::defaultConfiguration();
        auto &c = env.container();
        c.get(readySyncProvider);
        AuthState auth;
        auth.session = Session{QStringLiteral("S"), input().selfId, QStringLiteral("token"), QStringLiteral("bench")};
        for (const auto &u : input().ready.value(QStringLiteral("users")).toArray())
            if (u.toObject().value(QStringLiteral("_id")).toString() == input().selfId)
                auth.user = StoatUser::fromJson(u.toObject());
        c.get(authProvider).stateCell().set(auth);
        window = std::make_unique<OverlayHost>(c);
        window->resize(999, 700);
        window->show();
        home = new HomePage(c);
        window->navigator().setRoot(home);
        settle();
    }
    ~Client() { window.reset(); }
    ProviderContainer &c() { return env.container(); }

    // Lets queued rebuilds run, then paints the whole window once.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        window->repaint();
    }
};

// The snapshot as the event client hands it over.
ReadyData snapshot()
{
    ReadyData ready = ReadyData::fromJson(input().ready);
    ready.records = prepareReadyRecords(ready);
    return ready;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void onePass()
{
    Client client;
    ReadyData ready = snapshot();
    std::printf("waiting for a snapshot: %s\n", client.home->waiting() ? "yes" : "no");

    QElapsedTimer t;
    t.start();
    client.c().get(readyProvider).set(std::move(ready));
    client.settle();
    const double first = ms(t);
    std::printf("snapshot set to first painted frame: %.1f ms (target < 100 ms)%s\n", first,
                client.home->waiting() ? "  [still waiting!]" : "");

    double sum = 0, worst = 0;
    for (const QString &id : input().spaceIds) {
        t.restart();
        client.c().get(selectedServerIdProvider).set(id);
        client.settle();
        const double each = ms(t);
        sum += each;
        worst = std::max(worst, each);
    }
    if (!input().spaceIds.isEmpty())
        std::printf("each of %lld spaces on the rail to the next frame: %.2f ms on average, worst %.2f ms "
                    "(target < 16 ms)\n",
                    (long long)input().spaceIds.size(), sum / input().spaceIds.size(), worst);

    sum = 0;
    worst = 0;
    const int rounds = 10;
    double perTab[4] = {}, firstVisit[4] = {};
    for (int r = 0; r < rounds; ++r)
        for (int tab : {1, 2, 3, 0}) {
            t.restart();
            client.home->setTab(tab);
            client.settle();
            const double each = ms(t);
            sum += each;
            worst = std::max(worst, each);
            perTab[tab] += each;
            if (r == 0)
                firstVisit[tab] = each;
        }
    std::printf("each tab to the next frame: %.2f ms on average, worst %.2f ms (target < 16 ms)\n", sum / (rounds * 4),
                worst);
    for (int tab = 0; tab < 4; ++tab)
        std::printf("  tab %d: %.2f ms on average, first visit %.2f ms\n", tab, perTab[tab] / rounds, firstVisit[tab]);
    std::printf("resident now %.1f MB, peak %.1f MB\n", bench::mb(bench::procStatus("VmRSS:")),
                bench::mb(bench::procStatus("VmHWM:")));
}

void BM_SpaceOnRail(benchmark::State &state)
{
    Client client;
    client.c().get(readyProvider).set(snapshot());
    client.settle();
    qsizetype i = 0;
    for (auto _ : state) {
        client.c().get(selectedServerIdProvider).set(input().spaceIds.at(i++ % input().spaceIds.size()));
        client.settle();
    }
}
BENCHMARK(BM_SpaceOnRail)->Unit(benchmark::kMillisecond);

void BM_TabChange(benchmark::State &state)
{
    Client client;
    client.c().get(readyProvider).set(snapshot());
    client.settle();
    int i = 0;
    for (auto _ : state) {
        client.home->setTab(i++ % 4);
        client.settle();
    }
}
BENCHMARK(BM_TabChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString dir = qEnvironmentVariable("ZUNO_BENCH_HOME_DIR");
    if (argc > 1 && !QByteArray(argv[1]).startsWith("--")) {
        dir = QString::fromLocal8Bit(argv[1]);
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    if (!dir.isEmpty()) {
        if (!load(dir, input()))
            return 1;
    } else {
        input().ready = withConversations(generatedReady());
        input().selfId = selfId();
    }
    for (const auto &s : input().ready.value(QStringLiteral("servers")).toArray())
        input().spaceIds << s.toObject().value(QStringLiteral("_id")).toString();
    std::printf("%lld spaces, %lld channels, %lld users, %lld members\n",
                (long long)input().ready.value(QStringLiteral("servers")).toArray().size(),
                (long long)input().ready.value(QStringLiteral("channels")).toArray().size(),
                (long long)input().ready.value(QStringLiteral("users")).toArray().size(),
                (long long)input().ready.value(QStringLiteral("members")).toArray().size());
    onePass();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
