// The mini-app page in Qt WebEngine with a fixture page: every handler through
// the injected bridge, the JSON-RPC answers of the page's own tools, the
// navigation policy, frames without the bridge, and the console strip.
#include "business_control.h"
#include "core/platform/lazy_library.h"
#include "core/platform/webview_plugin.h"
#include "features/miniapp/miniapp_page.h"
#include "features/miniapp/miniapp_settings.h"
#include "loopback_http.h"
#include "route_scripts.h"
#include "service_fixture.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace zuno;
using namespace zuno::test;

namespace {

// Drives a live page from C++ by evaluating JavaScript in it and comparing the result as compact
// JSON text. Nearly all tests share the page that initTestCase() opens, so what one leaves behind
// (scripted answers, page globals, the allowed origin) reaches the next. Qt Test runs the slots in
// the order they are declared, and that order matters: the frame test looks for a line in the
// console log, and the last test floods that log and pushes older lines out. Only the case without
// a stored identity opens a second page.
const MiniappEntry kFixture{QStringLiteral("测试"), QString(), QStringLiteral("🧪"), QStringLiteral("fixture/index.html")};

// Serialises any JSON value, scalars included. QJsonObject keeps its keys sorted, so the expected
// strings in the tests list their keys alphabetically, whatever order the page used.
QString compact(const QJsonValue &v)
{
    // QJsonDocument holds only an object or an array at the top, so the value is wrapped in an
    // array and the brackets are cut off again: the text function becomes ["function"] and then
    // "function", quotes kept.
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

std::shared_ptr<WebViewPlugin> realWebViews()
{
    // Static, so both Opened instances resolve the factory through the same library object, which
    // lives until the process exits.
    static LazyLibrary library(QString::fromLatin1(modules::kWebView));
    using Factory = WebViewPlugin *(*)();
    // The symbol comes back untyped, and nothing checks the cast: Factory must match the signature
    // of the exported function.
    auto make = reinterpret_cast<Factory>(library.resolve(modules::kCreateWebView));
    // The factory hands over a raw pointer; the shared_ptr owns it from here and deletes it.
    return std::shared_ptr<WebViewPlugin>(make());
}

// A page on the fixture, served by its own asset server, with the fake service
// as business host.
struct Opened {
    ServiceFixture f;
    std::unique_ptr<MiniappPage> page;
    // Chosen per instance, because the second page runs while the shared one is still open. The
    // initialiser runs before the constructor body, which passes the port on to the settings.
    quint16 port = freePort();

    explicit Opened(const QHash<QString, QString> &keychain)
    {
        // Routes, plugin, keychain and settings all go in before the page is built from the
        // container, so that it cannot start with the defaults.
        fake::installBusinessRoutes(f.server);
        f.env.plugins.add<WebViewPlugin>(realWebViews());
        f.env.keychain->items = keychain;
        f.c().override(miniappSettingsProvider,
                       std::make_unique<MiniappSettings>(MiniappSettings{fake::businessBase(f.server), port}));
        page = std::make_unique<MiniappPage>(f.c());
        page->resize(800, 600);
        page->show();
    }
    // The page was built on the container inside f, so it has to go before f does.
    ~Opened() { page.reset(); }

    // Returns false if a step times out or no web view appears. eval() uses the web view without a
    // check, so it may only be called after this returned true.
    bool open()
    {
        // Waits for the stored identity first, so that the identity handler has its values by the
        // time the fixture page calls it.
        if (!waitUntil([&] { return page->identityLoaded(); }))
            return false;
        page->choose(kFixture);
        // The web view must exist as soon as choose() returns; without one the && skips the wait.
        // The console line is written by the fixture page itself and shows that its script has
        // run, for which a cold engine start gets up to a minute.
        return page->state().webView
               && waitUntil([&] { return page->state().consoleLines.contains(QStringLiteral("[console] fixture ready")); },
                            60000);
    }
    // Blocks until the expression has its value; a promise is waited for. A rejected promise
    // surfaces as a C++ exception, which badCallsReject() relies on.
    QJsonValue eval(const QString &expression)
    {
        try {
            return await(page->state().webView->evaluateJavaScript(expression));
        } catch (const std::exception &e) {
            // Logged here because a test that fails on an unexpected exception would not show the
            // expression's error in context; the bare throw keeps the exception's type for the
            // caller.
            qDebug() << "evaluation failed:" << e.what();
            throw;
        }
    }
};

} // namespace

class TestMiniappWebEngine : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Opened> o_;

private slots:
    void initTestCase()
    {
        // The chat session carries a token of its own, different from session_token, so an
        // identity answer that picked the wrong one would fail the comparison.
        o_ = std::make_unique<Opened>(QHash<QString, QString>{
            {QStringLiteral("uid"), QStringLiteral("u-1")},
            {QStringLiteral("session_token"), QStringLiteral("mini-token")},
            {QStringLiteral("session_json"), QStringLiteral(R"({"_id":"s","user_id":"U","token":"CHAT-SECRET","name":"n"})")},
        });
        // A failure here makes Qt Test skip the test functions, so they can take an open page for
        // granted.
        QVERIFY(o_->open());
    }
    // Closes the page while the QApplication still exists.
    void cleanupTestCase() { o_.reset(); }

    void identityThroughTheBridge()
    {
        // The surplus arguments 1 and 2 must not change the answer. The keychain has no wallet
        // entry, so that field is null rather than left out.
        QCOMPARE(compact(o_->eval(QStringLiteral("window.zunoBridge.callHandler('zunoIdentity', 1, 2)"))),
                 QStringLiteral(R"({"token":"mini-token","uid":"u-1","walletAddress":null})"));
    }

    void emptyIdentityThroughTheBridge()
    {
        // Only the chat session is stored. Its token must not stand in for the missing one, so
        // both uid and token come back as null.
        Opened other(QHash<QString, QString>{
            {QStringLiteral("session_json"), QStringLiteral(R"({"_id":"s","user_id":"U","token":"CHAT-SECRET","name":"n"})")}});
        QVERIFY(other.open());
        QCOMPARE(compact(other.eval(QStringLiteral("window.zunoBridge.callHandler('zunoIdentity')"))),
                 QStringLiteral(R"({"token":null,"uid":null,"walletAddress":null})"));
    }

    void businessThroughTheBridge()
    {
        QCOMPARE(compact(o_->eval(QStringLiteral(
                     "window.zunoBridge.callHandler('zunoBusiness', {action: 'submit_work_submission', payload: {title: '山'}})"))),
                 QStringLiteral(R"({"id":"ws-1","ok":true,"seriesId":"series-1"})"));
        // Expects exactly one request, so no earlier test may post to this path on the shared
        // server.
        const auto sent = o_->f.server.requestsTo("POST", QStringLiteral("/api/work-submissions"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.first().hasHeader("X-Session-Token"));
        QCOMPARE(compact(o_->eval(QStringLiteral("window.zunoBridge.callHandler('zunoBusiness')"))),
                 QStringLiteral(R"({"error":"参数格式错误","ok":false})"));
        // The HTTP status is 200 while the body carries code 500: the handler has to judge by the
        // body and pass its message on as the error. The script covers one request only.
        o_->f.server.script("POST", QStringLiteral("/api/work-submissions"),
                            cannedAnswer(200, R"({"code":500,"message":"系列已满"})", 1));
        QCOMPARE(compact(o_->eval(QStringLiteral(
                     "window.zunoBridge.callHandler('zunoBusiness', {action: 'submit_work_submission', payload: {}})"))),
                 QStringLiteral(R"({"error":"系列已满","ok":false})"));
    }

    // An empty setup leaves the page's globals as the row before left them. failList stays true
    // after "list throws", which is harmless because no later row lists the tools.
    void toolCallsThroughTheBridge_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("request"); // a JavaScript expression
        QTest::addColumn<QString>("answer");
        QTest::newRow("list") << "window.failList = false"
                              << "{jsonrpc: '2.0', id: 1, method: 'tools/list'}"
                              << R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"name":"echo"},{"name":"later"}]}})";
        QTest::newRow("list throws") << "window.failList = true"
                                     << "{jsonrpc: '2.0', id: 2, method: 'tools/list'}"
                                     << R"({"error":{"code":-32603,"message":"Internal error: Error: list broke"},"id":2,"jsonrpc":"2.0"})";
        QTest::newRow("call") << "" << "{jsonrpc: '2.0', id: 3, method: 'tools/call', params: {name: 'echo', arguments: {x: [1, '二']}}}"
                              << R"({"id":3,"jsonrpc":"2.0","result":{"content":{"x":[1,"二"]}}})";
        QTest::newRow("call without arguments") << "" << "{jsonrpc: '2.0', id: 4, method: 'tools/call', params: {name: 'echo'}}"
                                                << R"({"id":4,"jsonrpc":"2.0","result":{"content":{}}})";
        QTest::newRow("tool answers later") << "" << "{jsonrpc: '2.0', id: 5, method: 'tools/call', params: {name: 'later'}}"
                                            << R"({"id":5,"jsonrpc":"2.0","result":{"content":{"waited":true}}})";
        QTest::newRow("text result") << "" << "{jsonrpc: '2.0', id: 'six', method: 'tools/call', params: {name: 'text'}}"
                                     << R"({"id":"six","jsonrpc":"2.0","result":{"content":"plain words"}})";
        QTest::newRow("tool throws") << "" << "{jsonrpc: '2.0', id: 7, method: 'tools/call', params: {name: 'nope'}}"
                                     << R"({"error":{"code":-32603,"message":"Tool error: Error: no tool nope"},"id":7,"jsonrpc":"2.0"})";
        QTest::newRow("missing name") << "" << "{jsonrpc: '2.0', id: 8, method: 'tools/call', params: {}}"
                                      << R"({"error":{"code":-32602,"message":"Missing params.name"},"id":8,"jsonrpc":"2.0"})";
        QTest::newRow("unknown method") << "" << "{jsonrpc: '2.0', id: 9, method: 'prompts/list'}"
                                        << R"({"error":{"code":-32601,"message":"Method not found: prompts/list"},"id":9,"jsonrpc":"2.0"})";
        // A bare string has no id to echo, so the answer carries a null id.
        QTest::newRow("not an object") << "" << "'tools/list'"
                                       << R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
    }
    void toolCallsThroughTheBridge()
    {
        QFETCH(QString, setup);
        QFETCH(QString, request);
        QFETCH(QString, answer);
        if (!setup.isEmpty())
            (void)o_->eval(setup);
        // The request is pasted into the script as source text, not as a JSON string, so rows can
        // use JavaScript literals with unquoted keys.
        QCOMPARE(compact(o_->eval(QStringLiteral("window.zunoBridge.callHandler('zunoMCP', ") + request + QStringLiteral(")"))),
                 answer);
    }

    void badCallsReject()
    {
        // A request whose method is not text gets no JSON-RPC answer: the promise rejects.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, (void)o_->eval(QStringLiteral("window.zunoBridge.callHandler('zunoMCP', {jsonrpc: '2.0', method: 1})")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)o_->eval(QStringLiteral("window.zunoBridge.callHandler('nothing')")));
        // The bridge itself cannot be replaced by the page.
        QCOMPARE(compact(o_->eval(QStringLiteral("(window.zunoBridge = null, typeof window.zunoBridge.callHandler)"))),
                 QStringLiteral(R"("function")"));
    }

    void framesGetNoBridge()
    {
        // The line comes from a frame inside the fixture and may arrive after "fixture ready",
        // hence the wait.
        QVERIFY(waitUntil([&] {
            return o_->page->state().consoleLines.contains(QStringLiteral("[console] frame bridge: undefined, transport: undefined"));
        }, 20000));
    }

    void handlersAnswerOnlyOnTheOrigin()
    {
        WebView *view = o_->page->state().webView;
        // Moves the allowed origin away from the page instead of navigating the page away, so the
        // same document finds its bridge closed.
        view->setAllowedOrigin(QUrl(QStringLiteral("http://localhost:1")));
        (void)await(view->runJavaScript(QStringLiteral(
            "window.zunoBridge.callHandler('zunoIdentity').then(v => { window.offOrigin = 'answered'; }, "
            "e => { window.offOrigin = 'refused: ' + e.message; }); 1")));
        // Read without the bridge, which is closed while the origin is another.
        QString outcome;
        // The script above returns 1 at once, while its promise settles later and stores the
        // outcome in a global. Until then the expression gives an empty string and the loop goes
        // on.
        QVERIFY(waitUntil([&] {
            outcome = await(view->runJavaScript(QStringLiteral("window.offOrigin || ''"))).toString();
            return !outcome.isEmpty();
        }, 20000));
        // Restored before the comparison, because a failing QCOMPARE returns at once and the later
        // tests need the bridge open.
        view->setAllowedOrigin(QUrl(QStringLiteral("http://localhost:%1").arg(o_->port)));
        QCOMPARE(outcome, QStringLiteral("refused: bridge unavailable on this page"));
    }

    void mainFrameStaysOnItsOrigin()
    {
        WebView *view = o_->page->state().webView;
        const QUrl start = view->url();
        const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/fixture/index.html").arg(o_->port);
        // A new window is never made: whatever window.open handed back is closed.
        QCOMPARE(compact(o_->eval(QStringLiteral("new Promise(r => { const w = window.open('%1'); "
                                                 "setTimeout(() => r(!w || w.closed), 300); })")
                                      .arg(elsewhere))),
                 QStringLiteral("true"));
        (void)o_->eval(QStringLiteral("(location.href = '%1', 1)").arg(elsewhere));
        (void)o_->eval(QStringLiteral("(location.href = 'https://example.invalid/', 1)"));
        // Gives a navigation that was wrongly let through time to change the URL.
        QTest::qWait(500);
        QCOMPARE(view->url(), start);
        // The bridge still answers, so the refused navigations left the page working.
        QCOMPARE(compact(o_->eval(QStringLiteral("window.zunoBridge.callHandler('zunoIdentity')"))),
                 QStringLiteral(R"({"token":"mini-token","uid":"u-1","walletAddress":null})"));
    }

    void consoleKeepsTheLatestLines()
    {
        (void)o_->eval(QStringLiteral("(() => { for (let i = 0; i < 600; i++) console.log('n' + i); return 1; })()"));
        // Console lines arrive asynchronously, so the sizes are compared only once the last one is
        // in.
        QVERIFY(waitUntil([&] { return o_->page->state().consoleLines.last() == QStringLiteral("[console] n599"); }, 20000));
        QCOMPARE(o_->page->state().consoleLines.size(), MiniappPage::kConsoleLimit);
        // 600 lines go in and the oldest are dropped: n100 to n599 remain, which is 500 lines.
        QCOMPARE(o_->page->state().consoleLines.first(), QStringLiteral("[console] n100"));
    }
};

int main(int argc, char *argv[])
{
    // Declared first, so the directory outlives the application and the test object.
    QTemporaryDir home;
    zuno::test::prepareTestProcess(home);
    // Qt WebEngine needs this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMiniappWebEngine tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_miniapp_webengine.moc"
