// The mini-apps' asset server over real loopback HTTP: GET and HEAD on both
// loopback addresses, only for the "localhost:<port>" origin, nothing above its
// root, a taken port, and one server counted for every page that holds it.
#include "features/miniapp/miniapp_asset_server.h"
#include "loopback_http.h"
#include "test_main.h"

using namespace zuno;
using namespace zuno::test;

namespace {

// Sends hand-written HTTP requests over loopback to a MiniappAssetServer and compares the status,
// headers and body that come back. request() and hostOf() put the bytes together, and get() sends
// them to the server that initTestCase() starts and cleanupTestCase() takes down. The tests of a
// taken port and of counted holders make servers of their own, because they need one that fails to
// start or stops midway.
QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &host)
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\n";
    // Null and empty differ here: a null host leaves the header out altogether, an empty one would
    // still send "Host: ".
    if (!host.isNull())
        r += "Host: " + host + "\r\n";
    // Each rawHttp() call opens its own socket, so the connection need not stay open. The empty
    // line ends the headers; without it the server would go on waiting for more.
    return r + "Connection: close\r\n\r\n";
}

QByteArray hostOf(quint16 port)
{
    return "localhost:" + QByteArray::number(port);
}

} // namespace

class TestMiniappAssetServer : public QObject {
    Q_OBJECT
private:
    // Held for the whole test object; rows share it.
    std::unique_ptr<MiniappAssetServer> server_;
    // Declared after server_, so it is destroyed first even if cleanupTestCase() does not run.
    std::unique_ptr<MiniappAssetServer::Hold> hold_;
    // Zero until initTestCase() picks a port. The _data functions may use it too, as Qt Test runs
    // them after initTestCase().
    quint16 port_ = 0;

    // A null host becomes the accepted one, so a request without a Host header cannot be sent
    // through here; refusesOtherHosts() calls rawHttp() itself for that. The last argument tells
    // rawHttp() that a HEAD answer has no body to wait for, whatever its Content-Length says.
    RawAnswer get(const QByteArray &target, QByteArray host = {}, const QByteArray &method = "GET")
    {
        if (host.isNull())
            host = hostOf(port_);
        return rawHttp(QHostAddress::LocalHost, port_, request(method, target, host), method == "HEAD");
    }

private slots:
    void initTestCase()
    {
        // freePort() has closed its probe again by now, so listening is verified below before a
        // test relies on the port. A failure in initTestCase() keeps the other tests from running.
        port_ = freePort();
        server_ = std::make_unique<MiniappAssetServer>(port_);
        hold_ = server_->hold();
        QVERIFY(server_->isListening());
        QCOMPARE(server_->origin(), QUrl(QStringLiteral("http://localhost:%1").arg(port_)));
        QCOMPARE(server_->urlFor(QStringLiteral("nft-generator/index.html")).toString(),
                 QStringLiteral("http://localhost:%1/nft-generator/index.html").arg(port_));
    }
    void cleanupTestCase()
    {
        // The hold is given back while the server it came from still exists.
        hold_.reset();
        server_.reset();
    }

    void servesGetAndHeadOnBothLoopbacks()
    {
        // IPv4 loopback is required, IPv6 depends on the machine and is left out with a note when
        // it was not bound.
        const QStringList bound = server_->boundAddresses();
        QVERIFY(bound.contains(QStringLiteral("127.0.0.1")));
        QList<QHostAddress> addresses{QHostAddress(QHostAddress::LocalHost)};
        if (bound.contains(QStringLiteral("::1")))
            addresses << QHostAddress(QHostAddress::LocalHostIPv6);
        else
            qInfo("this machine has no IPv6 loopback; ::1 is not checked");
        // The expected body is read from the application's resources, so the test keeps up with
        // changes to the page.
        QFile shipped(QStringLiteral(":/assets/miniapps/nft-generator/index.html"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray page = shipped.readAll();
        for (const QHostAddress &address : addresses) {
            const RawAnswer got =
                rawHttp(address, port_, request("GET", "/nft-generator/index.html", hostOf(port_)));
            QCOMPARE(got.status, 200);
            QCOMPARE(got.body, page);
            QCOMPARE(got.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
            // Without the final `true`, rawHttp() would wait for a body as long as Content-Length
            // announces.
            const RawAnswer head =
                rawHttp(address, port_, request("HEAD", "/nft-generator/index.html", hostOf(port_)), true);
            QCOMPARE(head.status, 200);
            QCOMPARE(head.header("Content-Length").toLongLong(), page.size());
            QVERIFY(head.body.isEmpty());
        }
    }

    void servesFilesAndDirectoryIndexes_data()
    {
        // `start` is compared as a prefix of the body. The 404 rows leave `type` and `start`
        // empty, since just their status is checked.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("directory") << QByteArray("/fixture/sub/") << 200 << QByteArray("text/html; charset=utf-8")
                                   << QByteArray("<!DOCTYPE html><p>sub index");
        // Answered with the index itself and status 200, not with a redirect to the path with a
        // slash.
        QTest::newRow("directory without slash") << QByteArray("/fixture/sub") << 200
                                                 << QByteArray("text/html; charset=utf-8") << QByteArray("<!DOCTYPE");
        QTest::newRow("css, with a query") << QByteArray("/fixture/style.css?v=2") << 200
                                           << QByteArray("text/css; charset=utf-8") << QByteArray("body");
        // %73 is the letter s, so this asks for style.css.
        QTest::newRow("encoded name") << QByteArray("/fixture/%73tyle.css") << 200 << QByteArray("text/css; charset=utf-8")
                                      << QByteArray("body");
        QTest::newRow("missing") << QByteArray("/fixture/none.js") << 404 << QByteArray() << QByteArray();
        QTest::newRow("root has no index") << QByteArray("/") << 404 << QByteArray() << QByteArray();
    }
    void servesFilesAndDirectoryIndexes()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, start);
        const RawAnswer got = get(target);
        QCOMPARE(got.status, status);
        if (status == 200) {
            QCOMPARE(got.header("Content-Type"), type);
            QVERIFY2(got.body.startsWith(start), got.body.constData());
            // Tells the browser to keep to the declared type and not guess one from the content.
            QCOMPARE(got.header("X-Content-Type-Options"), QByteArray("nosniff"));
        }
    }

    void refusesOtherMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        for (const char *m : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
            QTest::newRow(m) << QByteArray(m);
    }
    void refusesOtherMethods()
    {
        QFETCH(QByteArray, method);
        // The empty host selects the accepted one, so the refusal can only come from the method.
        const RawAnswer got = get("/fixture/index.html", {}, method);
        QCOMPARE(got.status, 405);
        QCOMPARE(got.header("Allow"), QByteArray("GET, HEAD"));
        QVERIFY(got.body.isEmpty());
    }

    // Each row expects 400, which tells a refused path from a missing file's 404. Some rows would
    // end up inside the root and are refused all the same: "/fixture/../../fixture/index.html"
    // climbs one level above it and comes back, and "/fixture%2f..%2fx" decodes to a path that
    // amounts to "/x".
    void refusesPathsOutsideTheRoot_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/../compliance/x");
        QTest::newRow("dot dot inside") << QByteArray("/fixture/../../fixture/index.html");
        QTest::newRow("encoded dots") << QByteArray("/%2e%2e/x");
        QTest::newRow("encoded upper-case dots") << QByteArray("/fixture/%2E%2E/%2E%2E/x");
        QTest::newRow("encoded slash") << QByteArray("/fixture%2f..%2fx");
        // No dots here: the encoded backslash is enough for a refusal.
        QTest::newRow("backslash") << QByteArray("/fixture/%5cindex.html");
        QTest::newRow("backslash dots") << QByteArray("/fixture/..%5c..%5cx");
        QTest::newRow("NUL") << QByteArray("/fixture/index.html%00.png");
    }
    void refusesPathsOutsideTheRoot()
    {
        QFETCH(QByteArray, target);
        const RawAnswer got = get(target);
        QCOMPARE(got.status, 400);
        QVERIFY(got.body.isEmpty());
    }

    void refusesOtherHosts_data()
    {
        QTest::addColumn<QByteArray>("host"); // null: no Host header
        QTest::addColumn<int>("status");
        QTest::newRow("exact") << hostOf(port_) << 200;
        QTest::newRow("upper case") << QByteArray("LOCALHOST:") + QByteArray::number(port_) << 200;
        QTest::newRow("address") << QByteArray("127.0.0.1:") + QByteArray::number(port_) << 403;
        QTest::newRow("IPv6 address") << QByteArray("[::1]:") + QByteArray::number(port_) << 403;
        QTest::newRow("no port") << QByteArray("localhost") << 403;
        QTest::newRow("other port") << QByteArray("localhost:1") << 403;
        // A foreign name can be made to resolve to loopback, but the browser still sends that name
        // in Host.
        QTest::newRow("rebound name") << QByteArray("evil.example:") + QByteArray::number(port_) << 403;
        // The whole value has to match, not just its beginning.
        QTest::newRow("localhost as prefix") << hostOf(port_) + ".evil.example" << 403;
        QTest::newRow("none") << QByteArray() << 403;
    }
    void refusesOtherHosts()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        const RawAnswer got = rawHttp(QHostAddress::LocalHost, port_, request("GET", "/fixture/style.css", host));
        QCOMPARE(got.status, status);
    }

    void takenPortDoesNotStart()
    {
        QTcpServer squatter;
        // Port 0 lets the system choose, so the port handed to the server below is certain to be
        // taken.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        MiniappAssetServer server(squatter.serverPort());
        auto hold = server.hold();
        QCOMPARE(server.state(), MiniappAssetServer::State::PortInUse);
        QVERIFY(!server.isListening());
        QVERIFY(server.boundAddresses().isEmpty());
        // Once the port is free, a page opening the mini-app tries again.
        squatter.close();
        // The hold taken above is still alive, so the retry needs no new one.
        server.ensureStarted();
        QVERIFY(server.isListening());
    }

    void oneServerCountedAcrossHolders()
    {
        // A separate server, since dropping the last hold on server_ would stop it for the other
        // tests.
        MiniappAssetServer server(freePort());
        auto first = server.hold();
        auto second = server.hold();
        QCOMPARE(server.holders(), 2);
        first.reset();
        QVERIFY(server.isListening());
        QCOMPARE(rawHttp(QHostAddress::LocalHost, server.port(), request("GET", "/fixture/style.css", hostOf(server.port()))).status,
                 200);
        second.reset();
        QCOMPARE(server.state(), MiniappAssetServer::State::Stopped);
        // Status 0 is rawHttp()'s result when no connection is made, so the port really is closed
        // and not just marked as stopped.
        QCOMPARE(rawHttp(QHostAddress::LocalHost, server.port(), request("GET", "/fixture/style.css", hostOf(server.port()))).status,
                 0);
        // A later page starts it again.
        auto third = server.hold();
        QVERIFY(server.isListening());
    }
};

ZUNO_TEST_MAIN(TestMiniappAssetServer)
#include "tst_miniapp_asset_server.moc"
