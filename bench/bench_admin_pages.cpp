// The administration pages at scale:
// - the audit log fed 200 pages of 50 entries by the fake service through the
//   page's own fetch, then scrolled through its 10,000 rows;
// - the channel permission editor on a space of 200 roles.
//
//   build/bench/bench_admin_pages [--benchmark_...]
//
// One pass prints the times and the memory; Google Benchmark then repeats the
// editor's segment choice and a snapshot replacement.
// Targets: a page appended in under 5 ms at 10,000 rows, scroll frames within
// 16 ms, 10,000 entries in under 30 MB; the editor shown in under 80 ms, a
// segment choice redrawn in under 16 ms, a snapshot replacement under 30 ms.
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/ws/ready_data.h"
#include "fake_state.h"
#include "features/admin/audit_log_model.h"
#include "features/admin/audit_log_page.h"
#include "features/admin/channel_permissions_page.h"
#include "process_memory.h"
#include "state/auth_controller.h"
#include "state/ready_store.h"
#include "state/session_providers.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zuno;

namespace {

// Works from nanoseconds because elapsed() would round to whole milliseconds: 4,250,000 ns comes
// back as 4.25.
double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Seeds the fake service first, then lets the page fetch everything over its own requests, so the
// times cover the path a user takes. Rows are timed through the model's signals, frames by
// stepping the scroll bar, and memory as growth of the resident size.
void auditLogPass()
{
    fake::FakeServer server;
    server.listen();
    test::TestEnv env;
    env.useServer(server, false);
    auto &s = server.ext<fake::FakeState>();
    const QString owner = s.addUser(QStringLiteral("owner"));
    const QString space = s.addServer(owner, QStringLiteral("大空间"));
    const QStringList kinds{QStringLiteral("ChannelEdit"), QStringLiteral("RoleCreate"), QStringLiteral("MemberKick"),
                            QStringLiteral("MessageBulkDelete")};
    // The type repeats every four entries and a reason is set on every third, so the two drift
    // against each other: entry 0 is a ChannelEdit with a reason, entry 3 a MessageBulkDelete with
    // one, entry 4 a ChannelEdit without.
    for (int i = 0; i < 10000; ++i)
        s.addAudit(space, owner,
                   QJsonObject{{QStringLiteral("type"), kinds[i % 4]},
                               {QStringLiteral("name"), QStringLiteral("频道 %1").arg(i)},
                               {QStringLiteral("count"), i}},
                   QStringLiteral("01TARGET%1").arg(i), i % 3 ? QString() : QStringLiteral("例行清理"));
    // The token has to be in place before the page is created, since the page's requests run under
    // this session.
    env.container().get(stoatClientProvider).peek()->sessionToken = s.addSession(owner);

    OverlayHost host(env.container());
    host.resize(900, 800);
    host.show();
    (void)QTest::qWaitForWindowExposed(&host);
    // Read after the seeding and after the window is up, so neither counts as growth; the page and
    // its view do.
    const qint64 rssBefore = bench::procStatus("VmRSS:");
    auto *page = new AuditLogPage(env.container(), space);
    host.navigator().setRoot(page);
    QElapsedTimer appendTimer;
    double lastAppend = 0, worstAppend = 0;
    // The clock runs from just before the model inserts rows until the view has dealt with them,
    // which leaves the request and its parsing before the insertion out of the figure.
    QObject::connect(page->model(), &QAbstractItemModel::rowsAboutToBeInserted, page, [&] { appendTimer.start(); });
    QObject::connect(page->model(), &QAbstractItemModel::rowsInserted, page, [&] {
        // Views may put off their layout and painting to the event loop, so the queue is emptied
        // before the clock is read. Whatever else is pending then is counted too.
        QApplication::processEvents(); // the view's relayout of the new rows
        lastAppend = msSince(appendTimer);
        worstAppend = std::max(worstAppend, lastAppend);
    });
    QElapsedTimer total;
    total.start();
    test::waitUntil([&] { return !page->loading(); }, 30000);
    // One page is requested at a time. The two minute limit is checked only between pages; when it
    // ends the loop early, the row count printed below is under 10,000.
    while (page->hasMore() && total.elapsed() < 120000) {
        page->_loadMore();
        test::waitUntil([&] { return !page->loadingMore(); }, 30000);
    }
    std::printf("audit log: %lld rows loaded in %.0f ms (200 pages through the fake service)\n",
                (long long)page->entries().size(), msSince(total));
    std::printf("  last page appended (model and view) %8.2f ms   worst %.2f ms   target < 5 ms\n", lastAppend,
                worstAppend);

    QScrollBar *bar = page->list()->verticalScrollBar();
    double worstFrame = 0, sum = 0;
    int frames = 0;
    // A step of 900 is more than the window's height of 800, so each frame has to paint rows the
    // previous one did not show. The pass at 0 always runs, which keeps the division by frames
    // valid.
    for (int v = 0; v <= bar->maximum(); v += 900) {
        QElapsedTimer f;
        f.start();
        bar->setValue(v);
        // repaint() paints before it returns; update() would only queue the work and the clock
        // would miss it.
        page->list()->viewport()->repaint();
        const double ms = msSince(f);
        worstFrame = std::max(worstFrame, ms);
        sum += ms;
        ++frames;
    }
    std::printf("  scroll: %d frames, mean %.2f ms, worst %.2f ms   target <= 16 ms\n", frames, sum / frames,
                worstFrame);
    std::printf("  memory for %lld entries: %.1f MB resident growth   target < 30 MB\n",
                (long long)page->entries().size(), bench::mb(bench::procStatus("VmRSS:") - rssBefore));
}

// A snapshot of one space with `roles` roles, one text channel and its owner.
ReadyData editorSnapshot(int roles, int generation)
{
    // Ids are padded to four digits, as in 01ROLE0007. chooseSegment() looks up 01ROLE0001 by this
    // form, so both must change together.
    QJsonObject roleMap;
    for (int i = 0; i < roles; ++i)
        roleMap.insert(QStringLiteral("01ROLE%1").arg(i, 4, 10, QLatin1Char('0')),
                       QJsonObject{{QStringLiteral("name"), QStringLiteral("角色 %1").arg(i)},
                                   {QStringLiteral("colour"), QStringLiteral("#4A90E2")},
                                   {QStringLiteral("rank"), i},
                                   {QStringLiteral("permissions"), QStringLiteral("0")}});
    // Every third role gets an override, 67 of 200, allowing bit 22 and denying bit 23. Role 1 has
    // none, so the tile used by chooseSegment() starts without one.
    QJsonObject overrides;
    for (int i = 0; i < roles; i += 3)
        overrides.insert(QStringLiteral("01ROLE%1").arg(i, 4, 10, QLatin1Char('0')),
                         QJsonObject{{QStringLiteral("a"), 1 << 22}, {QStringLiteral("d"), 1 << 23}});
    QJsonObject ready{
        {QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("01OWNER")},
                                                         {QStringLiteral("username"), QStringLiteral("owner")}}}},
        {QStringLiteral("servers"),
         QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("01SPACE")},
                                {QStringLiteral("owner"), QStringLiteral("01OWNER")},
                                {QStringLiteral("name"), QStringLiteral("空间 %1").arg(generation)},
                                {QStringLiteral("channels"), QJsonArray{QStringLiteral("01CHAN")}},
                                {QStringLiteral("default_permissions"), 0},
                                {QStringLiteral("roles"), roleMap}}}},
        {QStringLiteral("channels"),
         QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("01CHAN")},
                                {QStringLiteral("channel_type"), QStringLiteral("TextChannel")},
                                {QStringLiteral("server"), QStringLiteral("01SPACE")},
                                {QStringLiteral("name"), QStringLiteral("综合 %1").arg(generation)},
                                {QStringLiteral("role_permissions"), overrides}}}},
        {QStringLiteral("members"),
         QJsonArray{QJsonObject{{QStringLiteral("_id"), QJsonObject{{QStringLiteral("server"), QStringLiteral("01SPACE")},
                                                                   {QStringLiteral("user"), QStringLiteral("01OWNER")}}}}}}};
    return ReadyData::fromJson(ready);
}

// Keeps a window and a filled store alive across measurements. The host is declared after the
// environment so that it is destroyed first, while the container it was built on still exists.
struct Editor {
    test::TestEnv env;
    std::unique_ptr<OverlayHost> host;
    ChannelPermissionsPage *page = nullptr;
    int generation = 0;

    Editor()
    {
        auto &c = env.container();
        AuthState auth;
        // The signed-in user has the id of the snapshot's space owner; the two must stay equal for
        // the page to open as the owner.
        auth.session = Session{QStringLiteral("S"), QStringLiteral("01OWNER"), QStringLiteral("t"), QStringLiteral("b")};
        c.get(authProvider).stateCell().set(auth);
        c.get(readyProvider).set(editorSnapshot(200, generation));
        host = std::make_unique<OverlayHost>(c);
        host->resize(900, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }
    // Must run before chooseSegment(), which uses the page set here. Construction, the navigator's
    // switch and a full synchronous paint are all in the time.
    double open()
    {
        QElapsedTimer t;
        t.start();
        page = new ChannelPermissionsPage(env.container(), QStringLiteral("01CHAN"));
        host->navigator().setRoot(page);
        host->repaint();
        return msSince(t);
    }
    double chooseSegment(int i)
    {
        TargetTile *tile = page->tile(QStringLiteral("01ROLE0001"));
        // Expanded before the clock starts, so only the choice and its redraw are measured.
        tile->setExpanded(true);
        QElapsedTimer t;
        t.start();
        // The remainder runs through 0, 1, 2, so consecutive calls with a rising i never choose
        // the segment already selected.
        tile->segment(22, Tri(i % 3))->click();
        tile->repaint();
        return msSince(t);
    }
    double replaceSnapshot()
    {
        // Built before the clock starts. The raised generation changes the space and channel
        // names, so each replacement carries different data.
        ReadyData next = editorSnapshot(200, ++generation);
        QElapsedTimer t;
        t.start();
        env.container().get(readyProvider).set(std::move(next));
        host->repaint();
        return msSince(t);
    }
};

void editorPass()
{
    Editor e;
    std::printf("channel permission editor, 200 roles:\n");
    std::printf("  shown in %8.2f ms   target < 80 ms\n", e.open());
    // An unprinted first choice takes the cost of expanding the tile and its first paint; the
    // printed one then moves on to the next segment.
    e.chooseSegment(0);
    std::printf("  a segment choice redrawn in %8.2f ms   target < 16 ms\n", e.chooseSegment(1));
    std::printf("  a snapshot replacement while open %8.2f ms   target < 30 ms\n", e.replaceSnapshot());
}

// The editor is set up outside the loop and is not timed. The library times the whole iteration,
// including the tile lookup and setExpanded(), not the value returned.
void SegmentChoice(benchmark::State &state)
{
    Editor e;
    e.open();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.chooseSegment(i++));
}
BENCHMARK(SegmentChoice)->Unit(benchmark::kMillisecond);

// An iteration also includes building the snapshot, so this figure is not directly comparable with
// the one editorPass() prints.
void SnapshotReplacement(benchmark::State &state)
{
    Editor e;
    e.open();
    for (auto _ : state)
        benchmark::DoNotOptimize(e.replaceSnapshot());
}
BENCHMARK(SnapshotReplacement)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform then. A value
    // already in the environment wins, so the passes can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Redirects the standard paths to test locations before either pass runs, keeping the user's
    // own settings and data out of it.
    QStandardPaths::setTestModeEnabled(true);
    auditLogPass();
    editorPass();
    // The two passes above have already run by now, so a benchmark filter on the command line does
    // not skip them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
