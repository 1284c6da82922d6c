// The member drawer of a space with 20,000 members.
//
// First frame: the drawer built over a snapshot whose records were prepared
// as a "Ready" has them (on the pool, with the frame), then drawn. Printed beside
// it: the same with the snapshot's views built on the UI thread from the raw
// lists, as after a member list merged into the snapshot.
// Presence: one member's "UserUpdate" through the patcher, as the ready sync
// applies it (snapshot patched and replaced, its views and the drawer brought
// up to date), then the visible part drawn again. A nickname change
// ("ServerMemberUpdate") the same way. Printed first: the presence events'
// average and worst, over a snapshot of objects and one of texts (as the
// socket's snapshot keeps its entries). The first event after a new snapshot
// copies the users map and list once; later events reuse the earlier ones.
//
//   build/bench/bench_member_drawer [--benchmark_...]
//
// Targets: first frame under 100 ms; a presence event applied under 16 ms.
#include "core/widgets/theme.h"
#include "features/chat/member_drawer.h"
#include "state/ready_patch.h"
#include "state/ready_records.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace zuno;

namespace {

constexpr int kMembers = 20000;

QString userId(int i)
{
    return QStringLiteral("U%1").arg(i, 6, 10, QLatin1Char('0'));
}

ReadyData bigSpace()
{
    ReadyData ready;
    for (int i = 0; i < kMembers; ++i) {
        const QString id = userId(i);
        ready.users.append(QJsonObject{{"_id", id},
                                       {"username", QStringLiteral("user%1").arg((i * 7919) % kMembers)},
                                       {"online", i % 3 == 0}});
        QJsonObject member{{"_id", QJsonObject{{"server", "S"}, {"user", id}}}};
        if (i % 5 == 0)
            member.insert("nickname", QStringLiteral("昵称%1").arg(i));
        if (i % 7 == 0)
            member.insert("roles", QJsonArray{"R"});
        ready.members.append(member);
    }
    ready.servers.append(QJsonObject{{"_id", "S"},
                                     {"name", "大空间"},
                                     {"owner", "U000000"},
                                     {"channels", QJsonArray{}},
                                     {"roles", QJsonObject{{"R", QJsonObject{{"name", "r"}, {"colour", "#336699"}, {"rank", 1}}}}}});
    return ready;
}

// The entries as their JSON text, the form the socket's snapshot keeps them in.
JsonObjectList asTexts(const JsonObjectList &list)
{
    QList<QByteArray> texts;
    texts.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        texts.append(list.jsonAt(i));
    return JsonObjectList::fromTexts(std::move(texts));
}

struct World {
    test::TestEnv env;
    std::vector<bool> online = std::vector<bool>(kMembers);
    explicit World(bool prepared = true, bool texts = false)
    {
        ReadyData ready = bigSpace();
        if (texts) {
            ready.users = asTexts(ready.users);
            ready.members = asTexts(ready.members);
        }
        if (prepared)
            ready.records = prepareReadyRecords(ready);
        for (int i = 0; i < kMembers; ++i)
            online[i] = i % 3 == 0;
        env.container().get(readyProvider).set(ready);
    }
    ProviderContainer &c() { return env.container(); }
    // What the ready sync does with a structural event.
    void apply(const QJsonObject &event)
    {
        auto &ready = c().get(readyProvider);
        if (auto next = patchReady(*ready.peek(), event, QStringLiteral("U000000"), locate))
            ready.set(std::move(*next));
    }
    SnapshotLocator locate = snapshotLocator(env.container());
    void flipPresence(int i)
    {
        online[i] = !online[i];
        apply(QJsonObject{{"type", "UserUpdate"}, {"id", userId(i)}, {"data", QJsonObject{{"online", bool(online[i])}}}});
    }
    void renameMember(int i, int n)
    {
        apply(QJsonObject{{"type", "ServerMemberUpdate"},
                          {"id", QJsonObject{{"server", "S"}, {"user", userId(i)}}},
                          {"data", QJsonObject{{"nickname", QStringLiteral("新昵称%1").arg(n)}}}});
    }
};

std::unique_ptr<MemberDrawer> openDrawer(World &w)
{
    auto drawer = std::make_unique<MemberDrawer>(w.c(), QStringLiteral("S"));
    drawer->resize(MemberDrawer::kWidth, 900);
    (void)drawer->grab();
    return drawer;
}

void BM_FirstFrame(benchmark::State &state)
{
    World w;
    for (auto _ : state)
        benchmark::DoNotOptimize(openDrawer(w));
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_PresenceEvent(benchmark::State &state)
{
    World w;
    auto drawer = openDrawer(w);
    int i = 0;
    for (auto _ : state) {
        w.flipPresence((i++ * 7877) % kMembers);
        benchmark::DoNotOptimize(drawer->grab());
    }
}
BENCHMARK(BM_PresenceEvent)->Unit(benchmark::kMillisecond);

// The same over a snapshot that keeps its users and memberships as text.
void BM_PresenceEventTextSnapshot(benchmark::State &state)
{
    World w(true, true);
    auto drawer = openDrawer(w);
    int i = 0;
    for (auto _ : state) {
        w.flipPresence((i++ * 7877) % kMembers);
        benchmark::DoNotOptimize(drawer->grab());
    }
}
BENCHMARK(BM_PresenceEventTextSnapshot)->Unit(benchmark::kMillisecond);

void BM_NicknameEvent(benchmark::State &state)
{
    World w;
    auto drawer = openDrawer(w);
    int i = 0;
    for (auto _ : state) {
        w.renameMember((i * 7877) % kMembers, i);
        ++i;
        benchmark::DoNotOptimize(drawer->grab());
    }
}
BENCHMARK(BM_NicknameEvent)->Unit(benchmark::kMillisecond);

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// This thread's processor time, in ms: on a loaded machine the wall time of one
// event also holds the time other programs ran.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QElapsedTimer t;
        World cold(false);
        t.start();
        auto coldDrawer = openDrawer(cold);
        const double coldMs = ms(t);
        coldDrawer.reset();

        World w;
        t.restart();
        auto drawer = openDrawer(w);
        const double first = ms(t);

        std::printf("first frame of %d members: %.1f ms (views built on the UI thread from the raw lists: %.1f ms)\n",
                    kMembers, first, coldMs);
        // A spread of members, so the moved tiles land all over the list.
        const auto presence = [](World &w, MemberDrawer &drawer, const char *what) {
            QElapsedTimer t;
            double worst = 0, total = 0, worstCpu = 0;
            constexpr int kEvents = 200;
            for (int n = 0; n < kEvents; ++n) {
                t.restart();
                const double cpu = cpuMs();
                w.flipPresence((n * 7877 + 42) % kMembers);
                (void)drawer.grab();
                const double one = ms(t);
                worstCpu = std::max(worstCpu, cpuMs() - cpu);
                worst = std::max(worst, one);
                total += one;
            }
            const bool same =
                drawer.list()->rows().rows.size() == memberDrawerRows(w.c(), QStringLiteral("S")).rows.size();
            std::printf("presence events (%s): %.2f ms on average, %.2f ms at worst (%.2f ms of processor time) "
                        "over %d%s\n",
                        what, total / kEvents, worst, worstCpu, kEvents, same ? "" : " (ROWS DIFFER)");
        };
        presence(w, *drawer, "snapshot of objects");
        drawer.reset();
        World texts(true, true);
        auto textDrawer = openDrawer(texts);
        presence(texts, *textDrawer, "snapshot of texts");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
