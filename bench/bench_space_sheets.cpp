// The space management sheets over a large account: a "Ready" of 20,000 users
// with a space of 200 roles, an invite manager of 1,000 invites and a ban list
// of 1,000 bans (canned answers of the fake service). For each sheet: the time
// from opening to the first painted frame with its list, a redraw after the
// snapshot is replaced (the role sheet), and the memory added.
//
//   build/bench/bench_space_sheets [--benchmark_...]
//
// Targets: each sheet under 50 ms, a redraw under 20 ms, under 20 MB added.
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "fake_server.h"
#include "fake_state.h"
#include "features/spaces/role_sheet.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_lists.h"
#include "process_memory.h"
#include "route_scripts.h"
#include "service_fixture.h"
#include "state/auth_controller.h"
#include "state/ready_store.h"
#include "state/ready_views.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace zuno;
using namespace zuno::test;

namespace {

// Users carry the ids U00000000 to U00019999. Invite creators and banned users take theirs from
// the same series, so keeping the two counts below at or under this one makes each of them a user
// in the snapshot.
constexpr int kUsers = 20000;
constexpr int kRoles = 200;
constexpr int kInvites = 1000;
constexpr int kBans = 1000;

// The one account and window that the benchmarks share. The window is built on the fixture's
// container, so it has to go before the fixture does.
struct World {
    std::unique_ptr<ServiceFixture> f;
    std::unique_ptr<OverlayHost> window;
    QString space;
    QWidget *page = nullptr;
};

World &world()
{
    static World w;
    return w;
}

// Signs alice in to a small fake, then replaces the snapshot by a large one
// that keeps her space (with its roles) and adds 20,000 users.
void setUp()
{
    World &w = world();
    w.f = std::make_unique<ServiceFixture>(false);
    auto &s = w.f->state();
    const QString alice = s.addUser("alice", "pw-1", "alice@zuno.test");
    w.space = s.addServer(alice, "大空间");
    QStringList channels;
    for (int i = 0; i < 20; ++i)
        channels << s.addChannel(w.space, QStringLiteral("频道%1").arg(i));
    for (int i = 0; i < kRoles; ++i)
        s.addRole(w.space, QStringLiteral("角色%1").arg(i), 0, i, i % 2 ? QStringLiteral("#33aa77") : QString());
    // The service-side space and roles are made before this sign-in, so the snapshot that follows
    // it can carry them.
    if (!await(w.f->auth().login(w.f->server.namedHost(), "alice@zuno.test", "pw-1")))
        qFatal("sign-in failed");
    waitUntil([&] { return w.f->c().get(readyProvider).peek().has_value(); }, 10000);

    // Works on a copy of the delivered snapshot, so the space and its roles stay and the users are
    // appended to those already there.
    ReadyData ready = *w.f->c().get(readyProvider).peek();
    for (int i = 0; i < kUsers; ++i)
        ready.users << QJsonObject{{"_id", QStringLiteral("U%1").arg(i, 8, 10, QChar('0'))},
                                   {"username", QStringLiteral("user%1").arg(i)}};
    w.f->c().get(readyProvider).set(ready);

    // The creator index is the invite's own, since 1,000 is below 20,000, while channels repeat
    // every 20: invite 25 names user U00000025 and channel 5.
    QJsonArray invites;
    for (int i = 0; i < kInvites; ++i)
        invites.append(QJsonObject{{"type", "Server"},
                                   {"_id", QStringLiteral("CODE%1").arg(i)},
                                   {"server", w.space},
                                   {"creator", QStringLiteral("U%1").arg(i % kUsers, 8, 10, QChar('0'))},
                                   {"channel", channels[i % channels.size()]}});
    QJsonArray bans, users;
    for (int i = 0; i < kBans; ++i) {
        const QString uid = QStringLiteral("U%1").arg(i, 8, 10, QChar('0'));
        bans.append(QJsonObject{{"_id", QJsonObject{{"server", w.space}, {"user", uid}}}, {"reason", "刷屏"}});
        users.append(QJsonObject{{"_id", uid}, {"username", QStringLiteral("user%1").arg(i)}});
    }
    // Both answers are turned into bytes once, here, so building this JSON is not part of a
    // sheet's time.
    w.f->server.script("GET", "/api/servers/:id/invites",
                       cannedAnswer(200, QJsonDocument(invites).toJson(QJsonDocument::Compact)));
    w.f->server.script("GET", "/api/servers/:id/bans",
                       cannedAnswer(200, QJsonDocument(QJsonObject{{"users", users}, {"bans", bans}})
                                             .toJson(QJsonDocument::Compact)));

    w.window = std::make_unique<OverlayHost>(w.f->c());
    w.window->resize(1100, 720);
    w.window->show();
    // The root page is what the sheets are shown from, so it stays in place for the whole run.
    w.page = new QWidget;
    w.window->navigator().setRoot(w.page);
    drainEvents();
}

// Opens, times and closes one sheet per round. Sheet must be constructible from a container and a
// space, and the predicate tells when its list is there to be drawn.
template<class Sheet>
void openSheet(benchmark::State &state, const std::function<bool(Sheet *)> &ready)
{
    World &w = world();
    const StoatServer space = *spaces::latestSpace(w.f->c(), w.space);
    double addedMb = 0;
    for (auto _ : state) {
        // Read before the clock starts, so the memory reading is not timed.
        const qint64 before = bench::procStatus("VmRSS:");
        QElapsedTimer t;
        t.start();
        auto *sheet = new Sheet(w.f->c(), space);
        auto closed = follow(showIosSheet(w.page, sheet, 500));
        // The clock runs through this wait, so a list that is requested from the fake service
        // counts with its request and answer.
        waitUntil([&] { return ready(sheet); }, 10000);
        (void)sheet->grab();
        // Manual time is given in seconds: 30,000,000 ns becomes 0.03 and is reported as 30 ms.
        // Closing the sheet comes after it and is left out.
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        // Measured while the sheet is still open. Each round overwrites the value, so the counter
        // shows the last round's growth.
        addedMb = bench::mb(bench::procStatus("VmRSS:") - before);
        IosSheet::close(sheet);
        // The old sheet has to be gone before the next round takes its memory baseline and opens
        // another on the same page.
        waitUntil([&] { return closed->done; });
        drainEvents();
    }
    state.counters["added_MB"] = addedMb;
}

// The role sheet takes (container, context, space).
struct RoleSheetOf : RoleSheet {
    // Supplies the shared page as the context, which gives the role sheet the two-argument
    // constructor that openSheet calls.
    RoleSheetOf(ProviderContainer &c, const StoatServer &space) : RoleSheet(c, world().page, space) {}
};

void RoleSheetFirstFrame(benchmark::State &state)
{
    // Ready at once: the roles come with the space handed to the sheet, so there is no answer to
    // wait for.
    openSheet<RoleSheetOf>(state, [](RoleSheetOf *) { return true; });
}

void RoleSheetRedraw(benchmark::State &state)
{
    World &w = world();
    const StoatServer space = *spaces::latestSpace(w.f->c(), w.space);
    // One sheet stays open over all rounds, so opening it is not in the redraw time.
    auto *sheet = new RoleSheetOf(w.f->c(), space);
    auto closed = follow(showIosSheet(w.page, sheet, 500));
    drainEvents();
    int round = 0;
    for (auto _ : state) {
        // A new snapshot in which one role has a new name.
        ReadyData ready = *w.f->c().get(readyProvider).peek();
        for (QJsonObject &s : ready.servers) {
            if (s.value("_id").toString() != w.space)
                continue;
            QJsonObject roles = s.value("roles").toObject();
            // Keys are sorted, so each round renames the same role, and the counter makes the name
            // differ from the last one. The space needs at least one role here.
            const QString first = roles.keys().first();
            QJsonObject role = roles.value(first).toObject();
            role.insert("name", QStringLiteral("改名%1").arg(++round));
            // QJsonObject values are copies, so the changed role goes back into the roles and the
            // roles back into the space; otherwise the rename would be lost.
            roles.insert(first, role);
            s.insert("roles", roles);
        }
        // Replaced before the clock starts: the time covers the reload and the drawing, not the
        // copying and editing of the snapshot.
        w.f->c().get(readyProvider).set(ready);
        QElapsedTimer t;
        t.start();
        sheet->reload();
        (void)sheet->grab();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    IosSheet::close(sheet);
    // The page is shared with the benchmarks that run next, so this sheet must have closed before
    // returning.
    waitUntil([&] { return closed->done; });
}

void InviteManagerFirstFrame(benchmark::State &state)
{
    openSheet<InviteManageSheet>(state, [](InviteManageSheet *s) { return s->invites().has_value(); });
}

void BanListFirstFrame(benchmark::State &state)
{
    openSheet<BanListSheet>(state, [](BanListSheet *s) { return s->bans().has_value(); });
}

// UseManualTime makes the reported time the one set in each round, without the closing and
// preparation around it.
BENCHMARK(RoleSheetFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(RoleSheetRedraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(InviteManagerFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BanListFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this comes first. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUp();
    // Comes after the set-up, so the peak printed at the end is that of the benchmarks rather than
    // of building the account.
    bench::resetPeak();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB (resident now %.1f MB)\n", bench::mb(bench::procStatus("VmHWM:")),
                bench::mb(bench::procStatus("VmRSS:")));
    // The shared world is static and would outlive the application object, but widgets must be
    // destroyed while it exists. The window goes first because it uses the fixture's container.
    world().window.reset();
    world().f.reset();
    return 0;
}
