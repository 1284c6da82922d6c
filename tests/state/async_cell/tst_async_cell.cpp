// The asynchronous cell: loading, value and error; lazy start; a dependency
// change refetches and drops what was shown; invalidate keeps it while loading;
// an older fetch that ends late is dropped; waiting for the end.
#include "core/base/async_cell.h"
#include "test_env.h"
#include "test_main.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

using namespace zuno;
using namespace zuno::test;

namespace {

// Fetches the test ends by hand, in any order.
struct Gate {
    std::vector<std::shared_ptr<Completion<std::optional<int>>>> pending; // none: fail
    int started = 0;

    QCoro::Task<int> fetch(int base)
    {
        ++started;
        auto done = std::make_shared<Completion<std::optional<int>>>();
        pending.push_back(done);
        const std::optional<int> v = co_await done->wait();
        if (!v)
            throw std::runtime_error("fetch failed");
        co_return base + *v;
    }
    void finish(std::size_t i, std::optional<int> v) { pending.at(i)->complete(v); }
};

} // namespace

class TestAsyncCell : public QObject {
    Q_OBJECT
private slots:
    void lazyLoadingThenValueThenError()
    {
        Gate gate;
        Cell<int> base(100);
        AsyncCell<int> cell([&] {
            const int b = base.get();
            return AsyncSource<int>::from([&gate, b] { return gate.fetch(b); });
        });
        QCOMPARE(gate.started, 0); // nothing before the first read
        QVERIFY(cell.peek().isLoading());
        QVERIFY(!cell.peek().hasValue());
        QCOMPARE(gate.started, 1);

        QList<AsyncValue<int>> seen;
        auto sub = cell.watch([&](const AsyncValue<int> &v) { seen << v; });
        gate.finish(0, 5);
        QVERIFY(waitUntil([&] { return !seen.isEmpty(); }));
        QCOMPARE(cell.peek(), AsyncValue<int>::data(105));
        QCOMPARE(gate.started, 1);

        // A failing refetch: the value goes, the error stays until the next fetch.
        cell.invalidate();
        QVERIFY(cell.peek().isLoading());
        QCOMPARE(cell.peek().value, std::optional<int>(105)); // kept while loading
        gate.finish(1, std::nullopt);
        QVERIFY(waitUntil([&] { return !cell.peek().isLoading(); }));
        QVERIFY(cell.peek().hasError());
        QVERIFY(!cell.peek().hasValue());
        QCOMPARE(describeAsyncError(cell.peek().error), QStringLiteral("fetch failed"));
    }

    void dependencyChangeDropsTheOldValueAndTheOlderAnswer()
    {
        Gate gate;
        Cell<int> base(100);
        AsyncCell<int> cell([&] {
            const int b = base.get();
            return AsyncSource<int>::from([&gate, b] { return gate.fetch(b); });
        });
        int notified = 0;
        auto sub = cell.watch([&](const AsyncValue<int> &) { ++notified; });
        gate.finish(0, 1);
        QVERIFY(waitUntil([&] { return cell.peek().hasValue(); }));

        base.set(200); // watched: refetches at once, shows loading without the old value
        QCOMPARE(gate.started, 2);
        QCOMPARE(cell.peek(), AsyncValue<int>::pending());
        base.set(300);
        QCOMPARE(gate.started, 3);
        // The newest ends first, the older one late: the older answer is dropped.
        gate.finish(2, 7);
        QVERIFY(waitUntil([&] { return cell.peek().hasValue(); }));
        gate.finish(1, 9);
        drainEvents();
        QCOMPARE(cell.peek(), AsyncValue<int>::data(307));
        const int before = notified;
        base.set(300); // equal: nothing happens
        QCOMPARE(gate.started, 3);
        QCOMPARE(notified, before);
    }

    void unwatchedCellKeepsItsValueAndRefetchesOnNextRead()
    {
        Gate gate;
        Cell<int> base(1);
        AsyncCell<int> cell([&] {
            const int b = base.get();
            return AsyncSource<int>::from([&gate, b] { return gate.fetch(b); });
        });
        {
            auto sub = cell.watch([](const AsyncValue<int> &) {});
            gate.finish(0, 1);
            QVERIFY(waitUntil([&] { return cell.peek().hasValue(); }));
        }
        // Nobody watches: the value stays for the next reader.
        QCOMPARE(cell.peek(), AsyncValue<int>::data(2));
        QCOMPARE(gate.started, 1);
        base.set(10); // not watched: marked only
        QCOMPARE(gate.started, 1);
        QCOMPARE(cell.peek(), AsyncValue<int>::pending());
        QCOMPARE(gate.started, 2);
        cell.invalidate(); // not watched: the next read starts it
        QCOMPARE(gate.started, 2);
        QVERIFY(cell.peek().isLoading());
        QCOMPARE(gate.started, 3);
        gate.finish(1, 50); // superseded by the invalidation
        gate.finish(2, 5);
        QVERIFY(waitUntil([&] { return cell.peek().hasValue(); }));
        QCOMPARE(*cell.peek().value, 15);
    }

    void readyValuesNothingAndSetupErrors()
    {
        Cell<int> mode(0);
        AsyncCell<QString> cell([&]() -> AsyncSource<QString> {
            switch (mode.get()) {
            case 0:
                return AsyncSource<QString>::of(QStringLiteral("now"));
            case 1:
                return AsyncSource<QString>::none();
            case 2:
                return AsyncSource<QString>::from([]() -> QCoro::Task<QString> { co_return QStringLiteral("at once"); });
            default:
                throw std::runtime_error("bad setup");
            }
        });
        QStringList seen;
        auto sub = cell.watch([&](const AsyncValue<QString> &v) {
            seen << (v.hasValue() ? *v.value : v.hasError() ? QStringLiteral("error") : v.isIdle() ? QStringLiteral("idle") : QStringLiteral("loading"));
        });
        QCOMPARE(cell.peek().value, std::optional<QString>(QStringLiteral("now")));
        mode.set(1);
        QVERIFY(cell.peek().isIdle());
        mode.set(2); // a fetch that ends before it is awaited lands without a loading step
        mode.set(3);
        QCOMPARE(seen, (QStringList{QStringLiteral("idle"), QStringLiteral("at once"), QStringLiteral("error")}));
    }

    void settledWaitsForTheNewestFetch()
    {
        Gate gate;
        Cell<int> base(0);
        AsyncCell<int> cell([&] {
            const int b = base.get();
            return AsyncSource<int>::from([&gate, b] { return gate.fetch(b); });
        });
        auto sub = cell.watch([](const AsyncValue<int> &) {});
        std::optional<AsyncValue<int>> result;
        auto waiter = [&]() -> QCoro::Task<> { result = co_await cell.settled(); };
        auto running = follow(waiter());
        cell.invalidate(); // the first fetch is superseded; the waiter waits on
        gate.finish(0, 1);
        drainEvents();
        QVERIFY(!result);
        gate.finish(1, 2);
        QVERIFY(waitUntil([&] { return running->done; }));
        QCOMPARE(*result, AsyncValue<int>::data(2));
        // Not loading: at once.
        QCOMPARE(await(cell.settled()), AsyncValue<int>::data(2));
    }

    void destroyedWhileFetchingWakesWaitersAndDropsTheAnswer()
    {
        Gate gate;
        auto cell = std::make_unique<AsyncCell<int>>([&] {
            return AsyncSource<int>::from([&gate] { return gate.fetch(0); });
        });
        QVERIFY(cell->peek().isLoading());
        auto waiting = follow(cell->settled());
        cell.reset();
        QVERIFY(waitUntil([&] { return waiting->done; }));
        gate.finish(0, 1); // lands nowhere
        drainEvents();
    }
};

ZUNO_TEST_MAIN(TestAsyncCell)
#include "tst_async_cell.moc"
