// The search over every conversation against the fake service: 200 channels
// with 20 hits each, every answer held 20 ms. Prints how long the search took,
// how many requests were open at most, and the first frame of the 4,000 rows.
//
//   build/bench/bench_global_search [--benchmark_...]
//
// Targets: results within 1 s; never more than 6 requests open; the list's
// first frame under 50 ms.
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/navigator.h"
#include "features/search/global_search_page.h"
#include "route_scripts.h"
#include "service_fixture.h"
#include "state/auth_controller.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace zuno;
using namespace zuno::test;

namespace {

constexpr int kChannels = 200;
constexpr int kHits = 20;
constexpr int kDelayMs = 20;

// Fills the service's state before signing in, so that the login finds all channels and messages
// in place, and slows the search route only afterwards.
struct World : ServiceFixture {
    std::unique_ptr<OverlayHost> window;
    World()
    {
        auto &s = state();
        const QString alice = s.addUser("alice", "pw-Secret-91", "alice@zuno.test");
        const QString space = s.addServer(alice, "大空间");
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 10LL * 24 * 3600 * 1000;
        for (int c = 0; c < kChannels; ++c) {
            const QString ch = s.addChannel(space, QStringLiteral("频道%1").arg(c));
            // Message m of channel c is stamped m * 200 + c seconds after `start`, so no two share
            // a time and neighbours in time come from different channels. The last one, 19 * 200 +
            // 199 = 3,999 s, still lies well in the past.
            for (int m = 0; m < kHits; ++m)
                s.addMessage(ch, alice, QStringLiteral("命中 %1 %2").arg(c).arg(m), {}, start + (m * kChannels + c) * 1000LL);
        }
        if (!await(auth().login(server.namedHost(), "alice@zuno.test", "pw-Secret-91")))
            qFatal("sign-in failed");
        waitUntil([&] { return c().get(channelsProvider).peek().size() >= kChannels; }, 20000);
        server.script("POST", "/api/channels/:id/search", slowAnswer(kDelayMs));
        window = std::make_unique<OverlayHost>(c());
        window->resize(1000, 800);
        window->show();
    }
};

struct Outcome {
    qint64 searchMs = 0;
    qint64 firstFrameMs = 0;
    int maxOpen = 0;
    int rows = 0;
};

Outcome runOnce(World &w)
{
    auto *page = new GlobalSearchPage(w.c());
    w.window->navigator().setRoot(page);
    // Drops the requests of sign-in and earlier runs, so that the count below sees this search
    // alone.
    w.server.clearRequests();
    QElapsedTimer t;
    t.start();
    page->searchBar()->field()->setText(QStringLiteral("命中"));
    // QLineEdit::setText() emits textChanged but not textEdited, so the signal of a user's typing
    // is sent by hand.
    emit page->searchBar()->field()->textEdited(QStringLiteral("命中"));
    page->submit(QStringLiteral("命中"));
    waitUntil([&] { return page->searched(); }, 30000);
    Outcome o;
    o.searchMs = t.elapsed();
    o.rows = int(page->results().size());
    // grab() lays out and paints the page synchronously, so the time is complete when it returns.
    t.restart();
    (void)page->grab();
    o.firstFrameMs = t.elapsed();
    const auto requests = w.server.requestsTo("POST", "/api/channels/:id/search");
    // The open count can only rise when a request arrives, so checking at each arrival finds the
    // peak. A request counts as open for 20 ms from its arrival, itself included: with arrivals at
    // 0, 5 and 25 ms the counts are 1, 2 and 1.
    for (const auto &r : requests) {
        int open = 0;
        for (const auto &q : requests)
            if (q.receivedAtMs <= r.receivedAtMs && q.receivedAtMs > r.receivedAtMs - kDelayMs)
                ++open;
        o.maxOpen = std::max(o.maxOpen, open);
    }
    return o;
}

// Benchmark functions receive only their state, so main() lends them its World here; it must
// outlive the runs.
World *world = nullptr;

void BM_Search(benchmark::State &state)
{
    for (auto _ : state) {
        const Outcome o = runOnce(*world);
        // Assigned, not summed: the counters report the last iteration.
        state.counters["rows"] = o.rows;
        state.counters["maxOpen"] = o.maxOpen;
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    World w;
    world = &w;
    // A first search with no earlier page, printed whatever benchmark filter is given.
    const Outcome o = runOnce(w);
    std::printf("%d rows in %lld ms; at most %d requests open; first frame %lld ms\n", o.rows,
                static_cast<long long>(o.searchMs), o.maxOpen, static_cast<long long>(o.firstFrameMs));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    world = nullptr;
    return 0;
}
