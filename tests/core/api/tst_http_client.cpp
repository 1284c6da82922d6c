/*
 * Sends real requests from HttpClient to a fake service and checks what the caller gets: a whole
 * answer, or an HttpError whose kind, status and body tell how far the exchange came. A networked
 * test starts its own FakeServer, points a TestEnv at it, sets up a route or script where the
 * default answer will not do, and then builds its client with clientFor. Single requests are
 * awaited in place. The tests about waiting for connections start many at once through sendAll and
 * look at each outcome afterwards.
 */
#include "core/api/http_client.h"
#include "route_scripts.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

#include <vector>

using namespace zuno;
using namespace zuno::test;

// Qt Test runs a slot ending in "_data" before the slot of the same name, which then runs once for
// each row. Every networked run has its own service, so scripts and request counts start afresh.
class TestHttpClient : public QObject {
    Q_OBJECT
private:
    // With proxy set, the service's proxy resolves the host, so made-up names such as
    // "silent.zuno.test" work. Without it, the host must be one this machine can reach directly,
    // as server.host() is. The settings are read here, so changes to env have to be made before
    // the call.
    std::unique_ptr<HttpClient> clientFor(TestEnv &env, const QString &host, bool proxy)
    {
        HttpClientOptions o;
        o.baseUrl = QStringLiteral("https://") + host;
        o.tls = TlsPolicy::forServiceHost(env.settings.pinnedDigest(), host);
        // Both limits are long for a local service. A test about a time limit sets a much shorter
        // one on its request, so the limit under test runs out first and the error kind is
        // unambiguous.
        o.connectTimeout = std::chrono::milliseconds(3000);
        o.receiveTimeout = std::chrono::milliseconds(3000);
        if (proxy)
            o.proxy = env.settings.proxy;
        return std::make_unique<HttpClient>(o, env.clock());
    }

    // `count` GETs of "/api" at once, each with its own connect limit; true
    // when all have ended within `waitMs`.
    static bool sendAll(HttpClient &client, int count, int connectMs, int waitMs,
                        QList<std::shared_ptr<Followed>> &running)
    {
        for (int i = 0; i < count; ++i) {
            HttpRequest req = HttpRequest::get(QStringLiteral("/api"));
            req.connectTimeout = std::chrono::milliseconds(connectMs);
            // follow() records the end of the task in a shared object and does not wait for it, so
            // all requests are under way together before the event loop is waited on.
            running << follow(client.send(req));
        }
        // A request that ended in an error counts as done too. The callers therefore look into
        // each Followed for its error after this has returned true.
        return waitUntil([&] { return std::all_of(running.cbegin(), running.cend(), [](auto &r) { return r->done; }); },
                         waitMs);
    }

private slots:
    void pinnedCertificateAdmitsServiceAndAdminHosts()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env;
        env.useServer(server, true);
        auto client = clientFor(env, server.namedHost(), true);
        auto r = await(client->send(HttpRequest::get(QStringLiteral("/api"))));
        QCOMPARE(r.status, 200);
        QVERIFY(r.json().object().contains(QStringLiteral("revolt")));

        // The admin sub-domain of the same service is admitted too.
        auto admin = clientFor(env, QStringLiteral("admin.") + server.namedHost(), true);
        admin->network().setProxy(server.proxy());
        auto r2 = await(admin->send(HttpRequest::get(QStringLiteral("/api"))));
        QCOMPARE(r2.status, 200);
        // The service notes the host it was asked for, which shows that the request went out under
        // the admin name and not the plain one.
        QCOMPARE(server.requests().last().host, QStringLiteral("admin.zuno.test"));
    }

    void unpinnedCertificateIsRefused()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env;
        env.useServer(server, false);
        // This replaces the pin after useServer() has set up the settings and before clientFor()
        // reads it; in another order the wrong pin would have no effect. It has 32 bytes, the
        // length of a SHA-256 digest.
        env.settings.pinnedCertSha256 = QByteArray(32, 'x'); // some other certificate
        auto client = clientFor(env, server.host(), false);
        try {
            await(client->send(HttpRequest::get(QStringLiteral("/api"))));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            // Status 0 means that no answer came. The connection fails while TLS is being set up,
            // before HTTP begins.
            QCOMPARE(e.status(), 0);
            QCOMPARE(e.kind(), HttpError::Kind::Network);
        }
        // Nothing may have reached the service: a request sent before the certificate was judged
        // could already have given away its headers.
        QCOMPARE(server.requests().size(), 0);
    }

    void pinDoesNotApplyToOtherHosts()
    {
        TlsPolicy p = TlsPolicy::forServiceHost(QByteArray(32, 'a'), QStringLiteral("chat.example:8443"));
        // The port is no part of a host name, so ":8443" is dropped. The admin name is derived
        // from what remains.
        QCOMPARE(p.hosts, (QStringList{"chat.example", "admin.chat.example"}));
        QSslError e(QSslError::SelfSignedCertificate);
        // The host is not on the list above, so the pin must not excuse its self-signed
        // certificate.
        QVERIFY(!p.admits(QStringLiteral("evil.example"), {e}, QSslCertificate()));
    }

    void statusErrorsCarryStatusHeadersAndBody()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env;
        env.useServer(server, false);
        fake::RouteScript s;
        s.status = 418;
        s.body = R"({"type":"Teapot"})";
        s.headers = {{"X-Extra", "1"}};
        server.script("GET", QStringLiteral("/api"), s);
        auto client = clientFor(env, server.host(), false);
        try {
            // The query carries words that must not turn up in the error's message, which is
            // checked at the end of the handler.
            await(client->send(HttpRequest::get(QStringLiteral("/api"), {{"q", "secret words"}})));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 418);
            // Header names are compared without regard to case: sent as "X-Extra", found as
            // "x-extra".
            QCOMPARE(e.header("x-extra"), QByteArray("1"));
            QVERIFY(e.body().contains("Teapot"));
            QVERIFY(e.message().contains("GET /api"));
            // The message names the method and the path but leaves out the query, so what a user
            // typed does not travel along with the error text.
            QVERIFY(!e.message().contains("secret"));
        }
    }

    void receiveTimeoutFires()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env;
        env.useServer(server, false);
        fake::RouteScript s;
        s.delayMs = -1; // never answers
        server.script("GET", QStringLiteral("/api"), s);
        auto client = clientFor(env, server.host(), false);
        HttpRequest req = HttpRequest::get(QStringLiteral("/api"));
        // A limit on the request takes the place of the client's own 3000 ms.
        req.receiveTimeout = std::chrono::milliseconds(200);
        try {
            await(client->send(req));
            QFAIL("expected a time-out");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpError::Kind::ReceiveTimeout);
            // Not even a status line arrived, so the error must not claim to have an answer.
            QVERIFY(!e.hasResponse());
        }
    }

    void connectTimeoutFiresOnSilentHost()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        // The mode applies to this one name, so the service itself keeps listening. The name is
        // reachable only through the proxy, which is why the client below is built with it.
        server.setHostMode(QStringLiteral("silent.zuno.test"), fake::FakeServer::HostMode::Blackhole);
        TestEnv env;
        env.useServer(server, true);
        auto client = clientFor(env, QStringLiteral("silent.zuno.test"), true);
        HttpRequest req = HttpRequest::get(QStringLiteral("/api"));
        req.connectTimeout = std::chrono::milliseconds(200);
        try {
            await(client->send(req));
            QFAIL("expected a time-out");
        } catch (const HttpError &e) {
            // The kind tells which phase ran out: 200 ms for connecting passes long before the
            // 3000 ms for receiving.
            QCOMPARE(e.kind(), HttpError::Kind::ConnectTimeout);
        }
    }

    void pathSegmentsAreEncodedWhole_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain ulid") << "01HZY3" << "01HZY3";
        // Slashes and dots are both encoded, so an id made of path steps stays a single segment
        // and cannot lead to another route.
        QTest::newRow("traversal") << "../../zuno/auth/account/delete" << "%2E%2E%2F%2E%2E%2Fzuno%2Fauth%2Faccount%2Fdelete";
        QTest::newRow("dot") << "." << "%2E";
        QTest::newRow("query chars") << "a?b#c" << "a%3Fb%23c";
        // One character outside ASCII becomes one escape for each of its UTF-8 bytes, here four.
        QTest::newRow("emoji") << QString::fromUtf8("👍") << "%F0%9F%91%8D";
    }
    void pathSegmentsAreEncodedWhole()
    {
        QFETCH(QString, raw);
        QFETCH(QString, segment);
        QCOMPARE(HttpClient::pathSegment(raw), segment);
    }

    void encodedSegmentArrivesAsOneSegment()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        // The route answers with the parameter as it was decoded, so the test can compare what the
        // service understood with what was meant.
        server.route("GET", QStringLiteral("/api/invites/:code"), [](fake::FakeRequest &r) {
            return fake::FakeResponse::json(QJsonObject{{"code", r.param("code")}});
        });
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        const QString code = QStringLiteral("../../zuno/auth/account/delete");
        auto r = await(client->send(HttpRequest::get(QStringLiteral("/api/invites/") + HttpClient::pathSegment(code))));
        QCOMPARE(r.json().object().value("code").toString(), code);
        // On the way out "%2E" has turned back into a plain dot, but "%2F" has stayed encoded.
        // Without a real slash the dots are no path steps, so the route still sees one segment.
        QVERIFY(server.requests().last().rawPath.startsWith("/api/invites/..%2F..%2Fzuno%2F"));

        // A bare dot id cannot become a path step: nothing is sent.
        const int before = int(server.requests().size());
        // Because encoded dots turn back into plain ones, a segment made only of dots would become
        // a path step after all. The client has to refuse it, as encoding cannot protect it.
        for (const QString dots : {QStringLiteral(".."), QStringLiteral(".")}) {
            try {
                await(client->send(HttpRequest::get(QStringLiteral("/api/invites/") + HttpClient::pathSegment(dots))));
                QFAIL("expected refusal");
            } catch (const HttpError &e) {
                QVERIFY(!e.hasResponse());
            }
        }
        // The count is unchanged, so the refusal came before sending and not from the service.
        QCOMPARE(int(server.requests().size()), before);
    }

    void crossOriginRedirectIsRefused()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        server.route("GET", QStringLiteral("/api/away"), [](fake::FakeRequest &) {
            // The answer points to another host. Following it could carry the request's headers to
            // a stranger.
            fake::FakeResponse r = fake::FakeResponse::empty(302);
            r.headers.push_back({"Location", "https://elsewhere.example/steal"});
            return r;
        });
        server.route("GET", QStringLiteral("/api/here"), [](fake::FakeRequest &) {
            fake::FakeResponse r = fake::FakeResponse::empty(302);
            r.headers.push_back({"Location", "/api"});
            return r;
        });
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        // The relative target "/api" stays on the same origin, so it is followed and the caller
        // sees the final 200.
        auto ok = await(client->send(HttpRequest::get(QStringLiteral("/api/here"))));
        QCOMPARE(ok.status, 200);
        try {
            await(client->send(HttpRequest::get(QStringLiteral("/api/away"))));
            QFAIL("expected refusal");
        } catch (const HttpError &e) {
            // The refused redirect is reported with its own status 302, so the caller can tell it
            // from a network failure.
            QCOMPARE(e.status(), 302);
        }
    }

    // A reply may still give queued signals after its request has ended and
    // before its deferred delete; they must reach nothing of the ended request
    // (its timers are gone), and the client keeps working.
    void lateSignalsOfAnEndedRequestReachNothing()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        bool late = false;
        // The client is the context object, so the connection ends with it. The lambda runs once
        // for every reply, the second request's included.
        QObject::connect(&client->network(), &QNetworkAccessManager::finished, client.get(),
                         [&late](QNetworkReply *reply) {
                             // Two hops: the first runs before the request resumes, the
                             // second after it has ended.
                             QMetaObject::invokeMethod(
                                 reply,
                                 [reply, &late] {
                                     // Each queued call is bound to the reply and is dropped if
                                     // the reply is deleted first. In that case late would stay
                                     // false and the wait below would fail, so the test cannot
                                     // pass without having sent the signals.
                                     QMetaObject::invokeMethod(
                                         reply,
                                         [reply, &late] {
                                             late = true;
                                             // These are signals a request in progress may listen
                                             // to. If one still reached a handler of the ended
                                             // request, it would touch timers that no longer
                                             // exist.
                                             emit reply->requestSent();
                                             emit reply->metaDataChanged();
                                             emit reply->encrypted();
                                             emit reply->uploadProgress(1, 1);
                                             emit reply->downloadProgress(1, 1);
                                             emit reply->redirected(reply->url());
                                         },
                                         Qt::QueuedConnection);
                                 },
                                 Qt::QueuedConnection);
                         });
        QCOMPARE(await(client->send(HttpRequest::get(QStringLiteral("/api")))).status, 200);
        QVERIFY(waitUntil([&] { return late; }));
        // A second request on the same client shows that the late signals have not upset its
        // state.
        QCOMPARE(await(client->send(HttpRequest::get(QStringLiteral("/api")))).status, 200);
    }

    void droppedConnectionIsNoResponse()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        fake::RouteScript s;
        s.drop = true;
        server.script("GET", QStringLiteral("/api"), s);
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        try {
            await(client->send(HttpRequest::get(QStringLiteral("/api"))));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QVERIFY(!e.hasResponse());
        }
    }

    // An answer whose connection closes before its announced length arrived is
    // a failure, whatever its status: its body is never handed out.
    void cutOffAnswerIsNoAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sent"); // bytes of the body that arrive
        QTest::newRow("200, 14 of 1000 bytes") << 200 << 14;
        // Here the announced length is the only sign that something is missing, as the headers
        // themselves came whole.
        QTest::newRow("200, headers only") << 200 << 0;
        // One byte short is the hardest case to notice: only the closing bracket of the array is
        // lost.
        QTest::newRow("201, 999 of 1000 bytes") << 201 << 999;
        QTest::newRow("404, 14 of 1000 bytes") << 404 << 14;
        QTest::newRow("500, 14 of 1000 bytes") << 500 << 14;
    }
    void cutOffAnswerIsNoAnswer()
    {
        QFETCH(int, status);
        QFETCH(int, sent);
        fake::FakeServer server;
        QVERIFY(server.listen());
        // The opening part is 14 bytes long, so 985 spaces and the bracket bring it to 1000. A cut
        // after 14 bytes leaves one complete object in an array that is never closed.
        const QByteArray body = "[{\"_id\":\"01H\"}" + QByteArray(1000 - 15, ' ') + ']';
        QCOMPARE(body.size(), 1000);
        server.route("GET", QStringLiteral("/api/big"),
                     [&](fake::FakeRequest &) { return fake::FakeResponse::text(body, status, "application/json"); });
        // The script changes the route's answer for the first request only. The second request, at
        // the end of the test, gets the answer of the route untouched.
        server.script("GET", QStringLiteral("/api/big"), cutOffAnswer(sent, 1));
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        try {
            const HttpResponse r = await(client->send(HttpRequest::get(QStringLiteral("/api/big"))));
            QFAIL(qPrintable(QStringLiteral("cut-off answer taken as HTTP %1 with %2 bytes").arg(r.status).arg(r.body.size())));
        } catch (const HttpError &e) {
            // Bytes that did arrive are not passed on in the error either, so no caller can
            // mistake a part for the whole.
            QVERIFY(e.body().isEmpty());
            if (status >= 400) {
                // The status line came whole: it still tells what the server said.
                QCOMPARE(e.kind(), HttpError::Kind::Status);
                QCOMPARE(e.status(), status);
            } else {
                QCOMPARE(e.kind(), HttpError::Kind::Network);
                QVERIFY(!e.hasResponse());
            }
        }
        // The next answer on the same route comes whole and is taken.
        try {
            // For 200 and 201 the whole body comes back as a response, for 404 and 500 inside the
            // error. Both ways compare it with the same 1000 bytes.
            const HttpResponse whole = await(client->send(HttpRequest::get(QStringLiteral("/api/big"))));
            QCOMPARE(whole.body, body);
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), status);
            QCOMPARE(e.body(), body);
        }
    }

    // Bodies of megabytes, several at once, are taken out a slice per turn of
    // the event loop: each still arrives whole, and the loop keeps turning.
    void largeBodiesAtOnceArriveWhole()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        QList<QByteArray> bodies;
        for (int i = 0; i < 3; ++i) {
            // The lengths differ by 777 bytes, so answers handed to the wrong request are noticed
            // by size alone.
            QByteArray b(3 * 1024 * 1024 + 777 * i, Qt::Uninitialized);
            // The byte depends on its position and on the number of the body, so slices that were
            // swapped, shifted or mixed between answers change the content.
            for (qsizetype k = 0; k < b.size(); ++k)
                b[k] = char((k * 31 + i * 7) & 0xff);
            bodies << b;
        }
        server.route("GET", QStringLiteral("/api/blob/:n"), [&](fake::FakeRequest &r) {
            return fake::FakeResponse::text(bodies.value(r.param(QStringLiteral("n")).toInt()), 200,
                                            "application/octet-stream");
        });
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        // A timer of 0 ms fires once per turn of the event loop, which makes turns a count of how
        // often the loop came round.
        ticker.start(0);
        std::vector<QCoro::Task<HttpResponse>> tasks;
        // All three are started before the first is awaited, so their bodies arrive side by side.
        for (int i = 0; i < 3; ++i)
            tasks.push_back(client->send(HttpRequest::get(QStringLiteral("/api/blob/%1").arg(i))));
        for (int i = 0; i < 3; ++i) {
            const HttpResponse r = await(std::move(tasks[size_t(i)]));
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body.size(), bodies[i].size());
            QVERIFY(r.body == bodies[i]);
        }
        // Taking the bodies out in one long step would leave the ticker hardly any turns.
        QVERIFY(turns > 3);
    }

    // The receive limit is the longest silence, not the length of the answer.
    void receiveTimeoutMeasuresSilence_data()
    {
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("ok");
        // The answer as a whole takes longer than 500 ms, but no gap between two bytes does. A
        // limit on the total time would fail this row.
        QTest::newRow("byte every 120 ms, 500 ms limit") << 120 << 500 << true;
        // Here a single gap of 700 ms is longer than the limit of 250 ms, so the request must fail
        // although the service is still sending.
        QTest::newRow("byte every 700 ms, 250 ms limit") << 700 << 250 << false;
    }
    void receiveTimeoutMeasuresSilence()
    {
        QFETCH(int, everyMs);
        QFETCH(int, limitMs);
        QFETCH(bool, ok);
        fake::FakeServer server;
        QVERIFY(server.listen());
        const QByteArray body = "{\"a\":\"0123\"}"; // 14 bytes: 1.7 s at 120 ms a byte
        server.route("GET", QStringLiteral("/api/slow"),
                     [&](fake::FakeRequest &) { return fake::FakeResponse::text(body, 200, "application/json"); });
        server.script("GET", QStringLiteral("/api/slow"), tricklingAnswer(everyMs));
        TestEnv env;
        env.useServer(server, false);
        auto client = clientFor(env, server.host(), false);
        HttpRequest req = HttpRequest::get(QStringLiteral("/api/slow"));
        req.receiveTimeout = std::chrono::milliseconds(limitMs);
        try {
            const HttpResponse r = await(client->send(req));
            // An answer in the row that expects a time-out is a failure, so this check stands
            // before the body is compared.
            QVERIFY(ok);
            QCOMPARE(r.body, body);
        } catch (const HttpError &e) {
            QVERIFY2(!ok, qPrintable(e.message()));
            QCOMPARE(e.kind(), HttpError::Kind::ReceiveTimeout);
        }
    }

    // Qt opens at most six connections to a host; a request waiting for one has
    // not started connecting, so its connect limit has not started either.
    void queuedRequestsDoNotTimeOutWhileWaiting()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        server.script("GET", QStringLiteral("/api"), slowAnswer(600));
        TestEnv env;
        env.useServer(server, true);
        auto client = clientFor(env, server.namedHost(), true);
        QList<std::shared_ptr<Followed>> running;
        // With six connections and 600 ms an answer, 20 requests take about four rounds. The last
        // round starts only after some 1800 ms, well past the connect limit of 1000 ms, so a limit
        // counted from sending would fail it.
        QVERIFY(sendAll(*client, 20, 1000, 15000, running));
        for (const auto &r : running) {
            try {
                // The error is kept as an exception pointer, so it is thrown again here to get at
                // its message.
                if (r->error)
                    std::rethrow_exception(r->error);
            } catch (const HttpError &e) {
                QFAIL(qPrintable(e.message()));
            }
        }
        // Each request reached the service exactly once: none was lost while waiting and none was
        // sent twice.
        QCOMPARE(server.count("GET", QStringLiteral("/api")), 20);
    }

    // A host that never accepts: every request fails after the connect limit,
    // also those that waited for a connection behind the first six.
    void neverAcceptingHostTimesOutEveryRequest()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        server.setHostMode(QStringLiteral("silent.zuno.test"), fake::FakeServer::HostMode::Blackhole);
        TestEnv env;
        env.useServer(server, true);
        auto client = clientFor(env, QStringLiteral("silent.zuno.test"), true);
        QElapsedTimer elapsed;
        elapsed.start();
        QList<std::shared_ptr<Followed>> running;
        // Eight requests are two more than the six connections. The first six give up after 300
        // ms, and the other two start their own limit only then, so all should have ended long
        // before 10 s.
        QVERIFY(sendAll(*client, 8, 300, 10000, running));
        for (const auto &r : running) {
            try {
                // This check has to come first, because rethrowing an empty exception pointer is
                // undefined.
                QVERIFY(r->error);
                std::rethrow_exception(r->error);
            } catch (const HttpError &e) {
                QCOMPARE(e.kind(), HttpError::Kind::ConnectTimeout);
            }
        }
        // Failing sooner would mean that the host had refused the connection instead of staying
        // silent.
        QVERIFY(elapsed.elapsed() >= 300);
    }
};

ZUNO_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
