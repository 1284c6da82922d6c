/*
 * Pins down how values and events spread through the state layer. A Cell tells its watchers when
 * its value changes, a Derived recomputes from whatever cells it read last, and a Family keeps one
 * such derived value per key. An EventSignal differs in that equal events are all delivered. A
 * ProviderContainer builds these objects on first request and hands out the same instance
 * afterwards, which is what lets one provider's object depend on another's.
 */
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "test_main.h"

#include <QStringList>

using namespace zuno;

namespace {
struct Counter {
    int created = 0;
};
const Provider<Cell<int>> numberProvider{"number", [](ProviderContainer &) { return std::make_unique<Cell<int>>(1); }};
// Fetching the number provider inside the factory builds that cell if it is not there yet. The
// computation keeps a plain pointer to it, so the container that owns the cell has to outlive any
// use of the derived value.
const Provider<Derived<int>> doubledProvider{"doubled", [](ProviderContainer &c) {
                                                 auto *n = &c.get(numberProvider);
                                                 return std::make_unique<Derived<int>>([n] { return n->get() * 2; });
                                             }};
} // namespace

class TestCell : public QObject {
    Q_OBJECT
private slots:
    void cellNotifiesOnlyOnChangeInOrder()
    {
        Cell<QString> cell(QStringLiteral("a"));
        QStringList seen;
        auto s1 = cell.watch([&](const QString &v) { seen << "1:" + v; });
        auto s2 = cell.watch([&](const QString &v) { seen << "2:" + v; });
        cell.set(QStringLiteral("a")); // equal: nobody hears
        cell.set(QStringLiteral("b"));
        QCOMPARE(seen, (QStringList{"1:b", "2:b"}));
        s1.reset();
        cell.set(QStringLiteral("c"));
        QCOMPARE(seen.last(), QStringLiteral("2:c"));
        QCOMPARE(seen.size(), 3);
    }

    void mutateChangesInPlaceAndNotifiesOnlyWhenTold()
    {
        Cell<QHash<QString, int>> counts;
        int notified = 0;
        auto sub = counts.watch([&](const QHash<QString, int> &) { ++notified; });
        // QHash shares its data between copies until one is written to. The mutation below
        // therefore has to detach, which leaves this copy empty.
        const QHash<QString, int> before = counts.peek(); // a holder keeps the old value
        // The function's return value decides about the notification: true announces the change,
        // false keeps quiet. Of the two calls here just the first is heard.
        counts.mutate([](QHash<QString, int> &m) {
            m.insert(QStringLiteral("a"), 1);
            return true;
        });
        counts.mutate([](QHash<QString, int> &) { return false; });
        QCOMPARE(notified, 1);
        QCOMPARE(counts.peek().value(QStringLiteral("a")), 1);
        QVERIFY(before.isEmpty());
    }

    void watcherMayWriteOtherCells()
    {
        Cell<int> a(0), b(0);
        QList<int> bSeen;
        // Writes b while a is still delivering its own change. The write takes effect at once and
        // b's watchers hear 30 before a.set() returns.
        auto sa = a.watch([&](int v) { b.set(v * 10); });
        auto sb = b.watch([&](int v) { bSeen << v; });
        a.set(3);
        QCOMPARE(b.peek(), 30);
        QCOMPARE(bSeen, QList<int>{30});
    }

    void derivedIsLazyAndNotifiesOnRealChange()
    {
        Cell<int> n(1);
        int computes = 0;
        // The counter shows when the function really runs: not on construction, once on the first
        // get(), and after a change not until the next get() as long as nobody watches.
        Derived<bool> even([&] {
            ++computes;
            return n.get() % 2 == 0;
        });
        QCOMPARE(computes, 0);
        QCOMPARE(even.get(), false);
        QCOMPARE(computes, 1);
        n.set(3); // unwatched: only marked dirty
        QCOMPARE(computes, 1);
        QCOMPARE(even.get(), false);
        QCOMPARE(computes, 2);

        int notified = 0;
        auto sub = even.watch([&](bool) { ++notified; });
        // With a watcher the value is recomputed on the change itself. Going from 3 to 5 leaves
        // the result false, so the watcher hears nothing; 6 turns it true.
        n.set(5); // still odd: recomputed, no notification
        QCOMPARE(notified, 0);
        n.set(6);
        QCOMPARE(notified, 1);
        QCOMPARE(even.peek(), true);
    }

    void derivedChainsAndDynamicDependencies()
    {
        Cell<bool> useA(true);
        Cell<int> a(1), b(100);
        // Dependencies are recorded anew on each run. Once useA is false the function reads b and
        // no longer a, so setting a to 50 is silent. The watcher sees 2+1, then 100+1, then 200+1.
        Derived<int> pick([&] { return useA.get() ? a.get() : b.get(); });
        Derived<int> plusOne([&] { return pick.get() + 1; });
        QList<int> seen;
        auto sub = plusOne.watch([&](int v) { seen << v; });
        a.set(2);
        useA.set(false);
        a.set(50); // no longer a dependency
        b.set(200);
        QCOMPARE(seen, (QList<int>{3, 101, 201}));
    }

    void familyBuildsOneCellPerKey()
    {
        Cell<QMap<QString, int>> scores;
        Family<QString, int> score([&](const QString &k) { return scores.get().value(k, -1); });
        QCOMPARE(score(QStringLiteral("x")).get(), -1);
        QCOMPARE(&score(QStringLiteral("x")), &score(QStringLiteral("x")));
        QList<int> seen;
        auto sub = score(QStringLiteral("x")).watch([&](int v) { seen << v; });
        // The map did change, but the value for "x" is still -1, so its watcher is not called.
        scores.set({{QStringLiteral("y"), 1}}); // x unchanged
        scores.set({{QStringLiteral("x"), 7}});
        QCOMPARE(seen, QList<int>{7});
        QCOMPARE(score.size(), std::size_t(1));
    }

    void eventSignalDeliversEveryEventInOrder()
    {
        EventSignal<int> events;
        QStringList seen;
        Subscription second;
        auto first = events.subscribe([&](int e) {
            seen << QStringLiteral("first:%1").arg(e);
            if (e == 1)
                events.publish(2); // queued behind the delivery of 1
        });
        second = events.subscribe([&](int e) { seen << QStringLiteral("second:%1").arg(e); });
        events.publish(1);
        events.publish(1); // equal events are still delivered
        // Publishing inside a subscriber does not interrupt the running delivery: "second" hears 1
        // before anyone hears 2. Each of the two publishes of 1 thus gives four entries, eight in
        // all.
        QCOMPARE(seen, (QStringList{"first:1", "second:1", "first:2", "second:2", "first:1", "second:1", "first:2", "second:2"}));
    }

    void eventSignalSurvivesThrowingAndDroppedSubscribers()
    {
        EventSignal<int> events;
        int late = 0;
        // Declared before the first subscriber because that subscriber's function captures it and
        // resets it during delivery.
        Subscription b;
        auto a = events.subscribe([&](int) {
            b.reset(); // dropped during delivery: hears nothing more
            throw std::runtime_error("boom");
        });
        b = events.subscribe([&](int) { ++late; });
        int third = 0;
        auto c = events.subscribe([&](int) { ++third; });
        events.publish(1);
        QCOMPARE(late, 0);
        // The exception neither reaches the publisher nor stops the later subscribers. The thrower
        // itself stays subscribed, so two of the three remain.
        QCOMPARE(third, 1);
        QCOMPARE(events.subscriberCount(), std::size_t(2));
    }

    void subscriptionOutlivesCell()
    {
        Subscription sub;
        {
            Cell<int> c;
            sub = c.watch([](int) {});
        }
        sub.reset(); // must not touch the dead cell
        QVERIFY(!sub.active());
    }

    void bindToDropsWithOwner()
    {
        Cell<int> c;
        int hits = 0;
        auto *owner = new QObject;
        // Ties the subscription to the QObject's lifetime. After the delete, setting 2 reaches
        // nobody and hits stays at 1.
        bindTo(owner, c.watch([&](int) { ++hits; }));
        c.set(1);
        delete owner;
        c.set(2);
        QCOMPARE(hits, 1);
    }

    void containerBuildsOnceAndOverrides()
    {
        ProviderContainer c(AppEnvironment{});
        QCOMPARE(c.get(doubledProvider).get(), 2);
        c.get(numberProvider).set(21);
        QCOMPARE(c.get(doubledProvider).get(), 42);
        QCOMPARE(&c.get(numberProvider), &c.get(numberProvider));

        ProviderContainer fresh(AppEnvironment{});
        // Has to come before the first fetch: the doubled value is then built on the replacement,
        // giving 10. Once the number cell is in use, a further override throws, since existing
        // objects already point at it.
        fresh.override(numberProvider, std::make_unique<Cell<int>>(5));
        QCOMPARE(fresh.get(doubledProvider).get(), 10);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, fresh.override(numberProvider, std::make_unique<Cell<int>>(1)));
    }
};

ZUNO_TEST_MAIN(TestCell)
#include "tst_cell.moc"
