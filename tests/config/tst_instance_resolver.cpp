/*
 * Runs the choice of the start-up host against one fake service that poses as many hosts. A test
 * gives names a behaviour, fills the stored host and the cached list, then compares the result of
 * resolve() with the requests the service logged. The stored host is tried first and alone; if it
 * fails, the cached hosts and the default race, and the first success wins. If none answers, the
 * stored host is returned, or else the default. A host that answers is also asked for a new list.
 * That can outlast resolve(), so tests reading the list afterwards wait for pendingRequests() to
 * reach zero.
 */
#include "state/instance_resolver.h"
#include "config_routes.h"
#include "core/storage/safe_storage.h"
#include "test_env.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QJsonArray>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// How a host of the fake service behaves towards a probe of "/api".
enum class Behaviour { Answers, Slow, Status204, Status404, Status500, Refuses, Blackhole, Silent };

// One fake service reached through its proxy under many names
// ("<name>.zuno.test:<port>"), each name behaving as the test says.
struct Hosts {
    static constexpr auto kTimeout = 2000ms;
    fake::FakeServer server;
    TestEnv env;
    std::unique_ptr<InstanceResolver> resolver;

    Hosts()
    {
        if (!server.listen())
            qFatal("fake server cannot listen");
        // Requests go through the service's proxy, so the made-up .zuno.test names need no name
        // lookup on the machine that runs the tests.
        env.useServer(server, true);
        env.settings.defaultHost = host("default");
        env.settings.makerWebHost = QStringLiteral("www.maker.test");
        // Short enough to keep hosts that never answer cheap, long enough for
        // the slow host's 300 ms.
        resolver = std::make_unique<InstanceResolver>(env.container().get(safeStorageProvider), env.preferences,
                                                      env.settings, env.clock(), ResolverTimeouts{kTimeout, kTimeout});
    }
    ~Hosts()
    {
        // Probes and refreshes may outlive resolve(); let them end first.
        waitUntil([this] { return resolver->pendingRequests() == 0; }, 10000);
    }

    // The names share the one port the service listens on; only the name part tells the hosts
    // apart.
    QString host(const QString &name) const { return QStringLiteral("%1.zuno.test:%2").arg(name).arg(server.port()); }

    // Sets what a name does when "/api" is asked. A name that is never set answers normally.
    // Statuses and delays become a script bound to that name, while refusing and never connecting
    // act on the connection, so those cases return before a script is added.
    void set(const QString &name, Behaviour b)
    {
        const QString dns = name + QStringLiteral(".zuno.test");
        fake::RouteScript s;
        s.host = dns;
        switch (b) {
        case Behaviour::Answers: return;
        case Behaviour::Slow: s.delayMs = 300; break;
        case Behaviour::Status204: s.status = 204; break;
        case Behaviour::Status404: s.status = 404; break;
        case Behaviour::Status500: s.status = 500; break;
        // Takes the request and never answers it, unlike Blackhole, where the connection itself
        // never comes about.
        case Behaviour::Silent: s.delayMs = -1; break;
        case Behaviour::Refuses: server.setHostMode(dns, fake::FakeServer::HostMode::Refuse); return;
        case Behaviour::Blackhole: server.setHostMode(dns, fake::FakeServer::HostMode::Blackhole); return;
        }
        server.script("GET", QStringLiteral("/api"), s);
    }

    void store(const QString &value) { env.keychain->items[QStringLiteral("instance_host")] = value; }
    // Replaces the whole cached list under the key the resolver reads. Entries go in unchecked, so
    // tests can plant malformed ones.
    void cache(const QStringList &hosts) { env.preferences->values[QStringLiteral("instance_host_list_cache")] = hosts; }
    QStringList cached() const { return env.preferences->values.value(QStringLiteral("instance_host_list_cache")).toStringList(); }

    // Names whose "/api" was asked, in order.
    QStringList probed() const
    {
        QStringList out;
        // Keeps the text before the first dot, so "stored.zuno.test:8080" is listed as "stored".
        for (const auto &r : server.requestsTo("GET", QStringLiteral("/api")))
            out << r.host.section(QLatin1Char('.'), 0, 0);
        return out;
    }
    // Names asked for "/zuno/config", which is where a new host list comes from. A name appears
    // here only if its request got through to the service.
    QStringList refreshedFrom() const
    {
        QStringList out;
        for (const auto &r : server.requestsTo("GET", QStringLiteral("/zuno/config")))
            out << r.host.section(QLatin1Char('.'), 0, 0);
        return out;
    }

    QString resolve() { return await(resolver->resolve()).host(); }
};

} // namespace

// Makes the enum known to Qt's meta-type system, so it can be a column type in the data tables
// below.
Q_DECLARE_METATYPE(Behaviour)

class TestInstanceResolver : public QObject {
    Q_OBJECT
private slots:
    void storedHostThatAnswersWinsAlone()
    {
        Hosts h;
        h.store(h.host("stored"));
        h.cache({h.host("a"), h.host("b")});
        h.server.ext<fake::ConfigRoutes>().hosts = QJsonArray{QStringLiteral("x.example"), QStringLiteral("y.example")};

        QCOMPARE(h.resolve(), h.host("stored"));
        // resolve() returns as soon as the host is known, while the list may still be loading.
        // Reading the cache without this wait would race with the refresh.
        QVERIFY(waitUntil([&] { return h.resolver->pendingRequests() == 0; }));
        // Neither the cached hosts nor the default may be asked when the stored host answers.
        QCOMPARE(h.probed(), QStringList{"stored"});
        // The answering host's list replaces the cached one.
        QCOMPARE(h.refreshedFrom(), QStringList{"stored"});
        QCOMPARE(h.cached(), (QStringList{"x.example", "y.example"}));
    }

    void failedStoredHostFallsBackAndStaysStored_data()
    {
        QTest::addColumn<Behaviour>("stored");
        QTest::newRow("204") << Behaviour::Status204;
        QTest::newRow("404") << Behaviour::Status404;
        QTest::newRow("500") << Behaviour::Status500;
        QTest::newRow("refused") << Behaviour::Refuses;
        QTest::newRow("no connection") << Behaviour::Blackhole;
        QTest::newRow("no answer") << Behaviour::Silent;
    }
    void failedStoredHostFallsBackAndStaysStored()
    {
        QFETCH(Behaviour, stored);
        Hosts h;
        h.store(h.host("stored"));
        h.set("stored", stored);

        // No list is cached here, so the default is the only host left to fall back on.
        QCOMPARE(h.resolve(), h.host("default"));
        // The next start tries the stored host first again.
        QCOMPARE(h.env.keychain->items.value("instance_host"), h.host("stored"));
    }

    // A quick failure must not decide the race while a slower host would answer.
    void firstSuccessWinsTheRace_data()
    {
        QTest::addColumn<Behaviour>("quickFailure");
        QTest::newRow("refused") << Behaviour::Refuses;
        QTest::newRow("404") << Behaviour::Status404;
    }
    void firstSuccessWinsTheRace()
    {
        QFETCH(Behaviour, quickFailure);
        Hosts h;
        h.store(h.host("stored"));
        // The stored host has to fail, or the race would not start at all.
        h.set("stored", Behaviour::Refuses);
        h.set("quick", quickFailure);
        h.set("slow", Behaviour::Slow);
        h.set("hole", Behaviour::Blackhole);
        // The default fails as well, which leaves "slow" as the only host that can win.
        h.set("default", Behaviour::Refuses);
        h.cache({h.host("quick"), h.host("hole"), h.host("slow")});

        QElapsedTimer t;
        t.start();
        // The winner answers after 300 ms, well after the quick failure and well before the 2000
        // ms time-out of the host that never connects.
        QCOMPARE(h.resolve(), h.host("slow"));
        // Decided by the answer, not by waiting out the host that never connects.
        QVERIFY2(t.elapsed() < Hosts::kTimeout.count(), qPrintable(QString::number(t.elapsed())));
    }

    void lateSuccessStillRefreshesTheList()
    {
        Hosts h;
        h.set("slow", Behaviour::Slow);
        h.cache({h.host("slow")});
        h.server.ext<fake::ConfigRoutes>().hosts = QJsonArray{QStringLiteral("late.example")};

        // The default answers at once and beats the 300 ms of "slow", whose probe is then still
        // running.
        QCOMPARE(h.resolve(), h.host("default"));
        QVERIFY(waitUntil([&] { return h.resolver->pendingRequests() == 0; }));
        QCOMPARE(h.probed().size(), 2);
        QCOMPARE(h.refreshedFrom().size(), 2); // both answered: both refresh
        // Both refreshes deliver the same list, so the order in which they finish does not matter.
        QCOMPARE(h.cached(), QStringList{"late.example"});
    }

    void nothingAnswers_data()
    {
        QTest::addColumn<bool>("withStored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored host wins without a probe") << true << "stored";
        QTest::newRow("else the default host") << false << "default";
    }
    void nothingAnswers()
    {
        QFETCH(bool, withStored);
        QFETCH(QString, expected);
        Hosts h;
        // A refused connection leaves no trace in the service's log. "c" gets a status 500
        // instead, so there is one failed probe that the log can show.
        for (const char *name : {"stored", "a", "b", "default"})
            h.set(name, Behaviour::Refuses);
        h.set("c", Behaviour::Status500);
        if (withStored)
            h.store(h.host("stored"));
        h.cache({h.host("a"), h.host("b"), h.host("c")});

        QCOMPARE(h.resolve(), h.host(expected));
        QCOMPARE(h.probed(), QStringList{"c"}); // the refused hosts never got as far as a request
    }

    void unreachableDefaultAloneIsStillTheAnswer()
    {
        Hosts h;
        h.set("default", Behaviour::Refuses);
        // With nothing stored or cached the default is the only candidate, and its failed probe
        // must still yield a host and not an error.
        QCOMPARE(h.resolve(), h.host("default"));
    }

    void storedHostIsNormalisedAndWrittenBack_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // The port is not known while the table is built, so %1 stands in its place and the test
        // fills it in.
        QTest::newRow("scheme, path and blanks") << "  HTTPS://Stored.zuno.test:%1/app  " << "Stored.zuno.test:%1";
        // After clean-up this is the maker's web host, so the default host is used and also
        // replaces it in storage.
        QTest::newRow("maker's web host") << "https://WWW.maker.test/" << "default.zuno.test:%1";
    }
    void storedHostIsNormalisedAndWrittenBack()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        Hosts h;
        const QString port = QString::number(h.server.port());
        h.store(raw.arg(port));

        QCOMPARE(h.resolve(), expected.arg(port));
        QCOMPARE(h.env.keychain->items.value("instance_host"), expected.arg(port));
        // The cleaned host answers on the first probe, so no race follows.
        QCOMPARE(h.probed().size(), 1);
    }

    void storedHostAlreadyNormalIsNotRewritten()
    {
        Hosts h;
        h.store(h.host("stored"));
        QCOMPARE(h.resolve(), h.host("stored"));
        // The keychain logs its writes, so this also catches a rewrite with the same value, which
        // comparing the stored text would miss.
        QVERIFY(!h.env.keychain->log.contains("write instance_host"));
    }

    void cachedHostsMustBeBareHosts()
    {
        Hosts h;
        // Every plain candidate fails with a request the log can see; the default answers last.
        h.set("a", Behaviour::Status404);
        // The delay gives the other probes time to reach the log before the default wins and
        // resolve() returns.
        h.set("default", Behaviour::Slow);
        const QString port = QString::number(h.server.port());
        // The list mixes entries with a path, user info and a scheme, which must be skipped, with
        // a repeated "a" and the default host, which is a candidate anyway. Each usable host may
        // be asked only once.
        h.cache({h.host("a"), QStringLiteral("p.zuno.test:%1/path").arg(port),
                 QStringLiteral("me@u.zuno.test:%1").arg(port), QStringLiteral("https://s.zuno.test:%1").arg(port),
                 h.host("a"), h.host("default")});

        QCOMPARE(h.resolve(), h.host("default"));
        QStringList probed = h.probed();
        // Probes in a race arrive in no fixed order, so the names are sorted before they are
        // compared.
        probed.sort();
        QCOMPARE(probed, (QStringList{"a", "default"}));
    }

    void refreshHostList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        const QStringList old{"old.example"};
        // Entries that are not texts are dropped one by one; they do not spoil the rest of the
        // list.
        QTest::newRow("texts kept in order") << QByteArray(R"({"hosts":["a",5,"b",null,{"c":1}]})") << 200
                                             << QStringList{"a", "b"};
        // A list without any usable text must not replace the cached one, since that would leave
        // the next start with fewer hosts to fall back on.
        QTest::newRow("empty list") << QByteArray(R"({"hosts":[]})") << 200 << old;
        QTest::newRow("no texts") << QByteArray(R"({"hosts":[1,true]})") << 200 << old;
        QTest::newRow("not a list") << QByteArray(R"({"hosts":"a"})") << 200 << old;
        QTest::newRow("absent") << QByteArray(R"({"other":["a"]})") << 200 << old;
        QTest::newRow("not an object") << QByteArray(R"(["a"])") << 200 << old;
        QTest::newRow("not json") << QByteArray("<html>") << 200 << old;
        // The body is valid here, so only the status can be the reason for ignoring it.
        QTest::newRow("error status") << QByteArray(R"({"hosts":["a"]})") << 500 << old;
    }
    void refreshHostList()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        Hosts h;
        h.cache({"old.example"});
        fake::RouteScript s;
        s.status = status;
        s.body = body;
        h.server.script("GET", QStringLiteral("/zuno/config"), s);

        await(h.resolver->_refreshHostList(h.host("x"))); // never throws
        QCOMPARE(h.cached(), expected);
    }

    void refreshFromAnUnreachableHostIsSwallowed()
    {
        Hosts h;
        h.cache({"old.example"});
        h.set("x", Behaviour::Refuses);
        // An exception leaving this call would fail the test, so finishing normally is part of
        // what is checked.
        await(h.resolver->_refreshHostList(h.host("x")));
        QCOMPARE(h.cached(), QStringList{"old.example"});
    }

    void probeReportsTheHost()
    {
        Hosts h;
        h.set("x", Behaviour::Status404);
        // A successful probe returns the host it was given, so the race can tell which candidate
        // answered.
        QCOMPARE(await(h.resolver->_probe(h.host("default"))), h.host("default"));
        try {
            await(h.resolver->_probe(h.host("x")));
            // Reached only if the probe did not throw; without this line a probe that wrongly
            // succeeds would pass unnoticed.
            QFAIL("expected ProbeFailed");
        } catch (const ProbeFailed &e) {
            QCOMPARE(QString::fromUtf8(e.what()), "probe failed: " + h.host("x"));
        }
    }
};

ZUNO_TEST_MAIN(TestInstanceResolver)
#include "tst_instance_resolver.moc"
