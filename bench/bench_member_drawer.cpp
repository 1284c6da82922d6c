// The member drawer of a space with 20,000 members: the drawer built and its
// first frame drawn, then a presence change of one member applied (snapshot
// replaced, rows rebuilt, the visible part drawn again).
//
//   build/bench/bench_member_drawer [--benchmark_...]
//
// Targets: first frame under 100 ms; a presence change under 16 ms.
#include "core/widgets/theme.h"
#include "features/chat/member_drawer.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zuno;

namespace {

constexpr int kMembers = 20000;

ReadyData bigSpace()
{
    ReadyData ready;
    for (int i = 0; i < kMembers; ++i) {
        const QString id = QStringLiteral("U%1").arg(i, 6, 10, QLatin1Char('0'));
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

struct World {
    test::TestEnv env;
    ReadyData ready = bigSpace();
    std::unique_ptr<MemberDrawer> drawer;
    World()
    {
        env.container().get(readyProvider).set(ready);
    }
};

void flipPresence(World &w, int index)
{
    QJsonObject u = w.ready.users[index];
    u.insert("online", !u.value("online").toBool());
    w.ready.users[index] = u;
    w.env.container().get(readyProvider).set(w.ready);
}

void BM_FirstFrame(benchmark::State &state)
{
    World w;
    for (auto _ : state) {
        auto drawer = std::make_unique<MemberDrawer>(w.env.container(), QStringLiteral("S"));
        drawer->resize(MemberDrawer::kWidth, 900);
        benchmark::DoNotOptimize(drawer->grab());
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

void BM_PresenceChange(benchmark::State &state)
{
    World w;
    MemberDrawer drawer(w.env.container(), QStringLiteral("S"));
    drawer.resize(MemberDrawer::kWidth, 900);
    (void)drawer.grab();
    int i = 0;
    for (auto _ : state) {
        flipPresence(w, (i++ * 37) % kMembers);
        benchmark::DoNotOptimize(drawer.grab());
    }
}
BENCHMARK(BM_PresenceChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        World w;
        QElapsedTimer t;
        t.start();
        MemberDrawer drawer(w.env.container(), QStringLiteral("S"));
        drawer.resize(MemberDrawer::kWidth, 900);
        (void)drawer.grab();
        const qint64 first = t.elapsed();
        t.restart();
        flipPresence(w, 42);
        (void)drawer.grab();
        const qint64 change = t.elapsed();
        t.restart();
        const int rows = int(memberDrawerRows(w.env.container(), QStringLiteral("S")).size());
        std::printf("first frame of %d members: %lld ms; one presence change: %lld ms, of which the %d rows: %lld ms\n",
                    kMembers, static_cast<long long>(first), static_cast<long long>(change), rows,
                    static_cast<long long>(t.elapsed()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
