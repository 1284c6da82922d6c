// The mini-app centre offscreen with a web view stand-in: the grid, opening and
// leaving a mini-app, the handlers it sets up, the identity it reads, the
// console strip, the failure line when the asset server cannot start, and
// leaving the centre when it is pushed as a page.
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "fake_web_view.h"
#include "features/miniapp/identity_bridge.h"
#include "features/miniapp/mcp_bridge.h"
#include "features/miniapp/miniapp_grid.h"
#include "features/miniapp/miniapp_page.h"
#include "features/miniapp/miniapp_settings.h"
#include "core/widgets/elided_text.h"
#include "loopback_http.h"
#include "screenshots.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>

using namespace zuno;
using namespace zuno::test;

namespace {

// toObject() of a value that is not an object is empty, so an answer of the wrong kind shows up as
// {} in the comparison.
QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// An environment whose asset server takes a free port and whose web views are fakes.
struct PageEnv {
    TestEnv env;
    // Shared with the plugin list, so a test can read how many views were created and reach the
    // last one.
    std::shared_ptr<FakeWebViewPlugin> webViews = std::make_shared<FakeWebViewPlugin>();
    quint16 port;

    // Without a fixed port a free one is picked for each environment. Passing withWebView as false
    // leaves the plugin unregistered, and a fixed port lets a test force a collision.
    explicit PageEnv(bool withWebView = true, std::optional<quint16> fixedPort = {}) : port(fixedPort.value_or(freePort()))
    {
        if (withWebView)
            env.plugins.add<WebViewPlugin>(webViews);
        // Overridden in the constructor, before page() can hand the container to anything that
        // reads the settings.
        env.container().override(miniappSettingsProvider,
                                 std::make_unique<MiniappSettings>(MiniappSettings{QStringLiteral("https://biz.invalid/api"), port}));
    }
    MiniappAssetServer &server() { return env.container().get(miniappAssetServerProvider); }
    // The caller owns the page. It works on this environment's container, so it has to go first;
    // declaring it after the PageEnv ensures that.
    std::unique_ptr<MiniappPage> page()
    {
        auto p = std::make_unique<MiniappPage>(env.container());
        p->resize(900, 640);
        return p;
    }
};

} // namespace

class TestMiniappPage : public QObject {
    Q_OBJECT
private slots:
    // Supplies the rows for the "dark" column fetched below.
    void gridShowsTheRegistry_data() { addThemeRows(); }
    void gridShowsTheRegistry()
    {
        QFETCH(bool, dark);
        PageEnv e;
        e.env.container().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        auto page = e.page();
        page->show();
        // The sizes and positions read below are only settled once the window has been shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("miniappCentreTitle"))->text(), QStringLiteral("小程序中心"));
        QVERIFY(page->grid()->isVisible());
        // The registry holds one mini-app; adding another changes this count.
        QCOMPARE(page->grid()->cards().size(), 1);
        MiniappCard *card = page->grid()->cards().first();
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("miniappEmoji"))->text(), QStringLiteral("🎨"));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("miniappName"))->text(), QStringLiteral("NFT 生成器"));
        auto *description = card->findChild<ElidedText *>(QStringLiteral("miniappDescription"));
        QCOMPARE(description->text(), QStringLiteral("连接澜羽链 · 图层配置 / 稀有度权重 / 批量生成 PNG/GIF"));
        QVERIFY(description->shownLines().size() <= 2);
        // Square, at most 200 wide, inside the 16 margin.
        QCOMPARE(card->width(), card->height());
        QVERIFY(card->width() <= MiniappGrid::kMaxCardWidth);
        QCOMPARE(card->pos(), QPoint(16, 16));
        // The theme name is part of the file name, so the two runs do not overwrite each other's
        // picture.
        QVERIFY(saveScreenshot(page.get(), artifactsDir(QStringLiteral("miniapp"))
                                               + QStringLiteral("/miniapp_grid_%1.png").arg(themeName(dark))));
    }

    // The numbers fit a margin of 16 on both sides, gaps of 12 and cards of at most 200: the grid
    // takes the fewest columns that keep a card within 200, then divides the space evenly and
    // rounds down.
    void gridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("side");
        // 232 - 32 leaves 200, exactly one full card.
        QTest::newRow("narrow") << 232 << 1 << 200;
        // 201 is one too many for a single card, so there are two: (201 - 12) / 2 = 94.5, rounded
        // down to 94.
        QTest::newRow("just over one card") << 233 << 2 << 94;
        // 656 - 32 = 624, which is three cards of 200 and two gaps of 12.
        QTest::newRow("three full cards") << 656 << 3 << 200;
        // 868 is left; four cards would be 208 wide, so there are five: (868 - 4 * 12) / 5 = 164.
        QTest::newRow("wide") << 900 << 5 << 164;
    }
    void gridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, side);
        QCOMPARE(MiniappGrid::columnsFor(width), columns);
        QCOMPARE(MiniappGrid::sideFor(width), side);
    }

    void openingAMiniappSetsUpItsWebView()
    {
        PageEnv e;
        auto page = e.page();
        page->show();
        QTest::mouseClick(page->grid()->cards().first(), Qt::LeftButton);
        QCOMPARE(page->state().chosen, miniappRegistry().first());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("miniappTitle"))->text(), QStringLiteral("NFT 生成器"));
        QCOMPARE(e.webViews->created, 1);
        FakeWebView *view = e.webViews->last;
        QVERIFY(view);
        // The state holds the interface pointer, and the cast gives both sides of the comparison
        // the same type.
        QCOMPARE(page->state().webView, static_cast<WebView *>(view));
        // The origin is scheme, host and port without a path; the page's path appears only in the
        // load below.
        QCOMPARE(view->origin, QUrl(QStringLiteral("http://localhost:%1").arg(e.port)));
        QCOMPARE(view->loads, QList<QUrl>{QUrl(QStringLiteral("http://localhost:%1/nft-generator/index.html").arg(e.port))});
        QStringList names = view->handlers.keys();
        // Sorted so that the check does not depend on the order in which the handlers were
        // registered or stored.
        names.sort();
        QCOMPARE(names, (QStringList{"zunoBusiness", "zunoIdentity", "zunoMCP"}));
        QVERIFY(view->widget()->isVisible());
        QVERIFY(page->failureText().isEmpty());

        // The back arrow returns to the grid of the same page; the web view goes.
        QPointer<QWidget> widget = view->widget();
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("miniappBack")), Qt::LeftButton);
        QVERIFY(!page->state().chosen);
        QVERIFY(!page->state().webView);
        // The QPointer turns null when the widget is destroyed. There is no wait here, so the view
        // must be gone by the time the click returns.
        QVERIFY(!widget);
        QVERIFY(page->grid()->isVisible());
        // Chosen again: a new web view with its handlers anew.
        page->choose(miniappRegistry().first());
        QCOMPARE(e.webViews->created, 2);
        QCOMPARE(e.webViews->last->handlers.size(), 3);
    }

    void toolHandlerAnswersThroughThePage()
    {
        PageEnv e;
        auto page = e.page();
        page->choose(miniappRegistry().first());
        FakeWebView *view = e.webViews->last;
        // Stands in for the page's script engine: a listing returns JSON text, as the real script
        // would, and a tool call returns an object to exercise the conversion to text.
        view->evaluate = [](const QString &script) {
            return script.contains(QStringLiteral("listTools")) ? QJsonValue(QStringLiteral(R"([{"name":"draw"}])"))
                                                                : QJsonValue(QJsonObject{{QStringLiteral("n"), 1}});
        };
        // With no argument the bridge is handed an empty request, hence -32600 with a null id.
        QCOMPARE(compact(await(view->call(QStringLiteral("zunoMCP"), {}))),
                 QStringLiteral(R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"));
        // A bare method name is not a request object and is treated like a missing one.
        QCOMPARE(compact(await(view->call(QStringLiteral("zunoMCP"), {QStringLiteral("tools/list")}))),
                 QStringLiteral(R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"));
        const QJsonObject list{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
                               {QStringLiteral("method"), QStringLiteral("tools/list")}};
        QCOMPARE(compact(await(view->call(QStringLiteral("zunoMCP"), {list}))),
                 QStringLiteral(R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"name":"draw"}]}})"));
        // A value that is not text reaches the bridge as its JSON text.
        const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 2},
                               {QStringLiteral("method"), QStringLiteral("tools/call")},
                               {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("draw")}}}};
        // The object {"n":1} becomes text for the bridge, which parses it again, so "content"
        // holds an object and not a string.
        QCOMPARE(compact(await(view->call(QStringLiteral("zunoMCP"), {call}))),
                 QStringLiteral(R"({"id":2,"jsonrpc":"2.0","result":{"content":{"n":1}}})"));
        // A request of the wrong shape fails the call itself.
        const QJsonObject bad{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), 3}};
        // The exception passes through the registered handler to the caller and is not turned into
        // an error answer.
        QVERIFY_THROWS_EXCEPTION(McpRequestError, (void)await(view->call(QStringLiteral("zunoMCP"), {bad})));
    }

    void identityComesFromItsOwnKeys_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty") << false;
        QTest::newRow("filled") << true;
    }
    void identityComesFromItsOwnKeys()
    {
        QFETCH(bool, filled);
        PageEnv e;
        // A signed-in chat session is stored too; it never reaches the page.
        e.env.keychain->items.insert(QStringLiteral("session_json"),
                                     QStringLiteral(R"({"_id":"s1","user_id":"U1","token":"CHAT-SECRET","name":"x"})"));
        if (filled) {
            e.env.keychain->items.insert(QStringLiteral("uid"), QStringLiteral("u-77"));
            e.env.keychain->items.insert(QStringLiteral("session_token"), QStringLiteral("mini-token"));
        }
        auto page = e.page();
        // The identity is loaded asynchronously. Asking earlier could give nulls, which would fail
        // the filled row and let the empty row pass for the wrong reason.
        QVERIFY(waitUntil([&] { return page->identityLoaded(); }));
        page->choose(miniappRegistry().first());
        const QString answer = compact(await(e.webViews->last->call(QStringLiteral("zunoIdentity"), {})));
        QCOMPARE(answer, filled ? QStringLiteral(R"({"token":"mini-token","uid":"u-77","walletAddress":null})")
                                : QStringLiteral(R"({"token":null,"uid":null,"walletAddress":null})"));
        QVERIFY(!answer.contains(QStringLiteral("CHAT-SECRET")));
    }

    void consoleKeepsTheLatestLines()
    {
        PageEnv e;
        auto page = e.page();
        page->show();
        page->choose(miniappRegistry().first());
        auto *strip = page->findChild<QListWidget *>(QStringLiteral("miniappConsole"));
        // The strip stays hidden until the first line is logged.
        QVERIFY(!strip->isVisible());
        FakeWebView *view = e.webViews->last;
        view->console(QStringLiteral("<b>hello</b>"));
        // Markup from the page is kept as literal text behind the prefix.
        QCOMPARE(page->state().consoleLines, QStringList{QStringLiteral("[console] <b>hello</b>")});
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->height(), 80);
        for (int i = 1; i < 600; ++i)
            view->console(QStringLiteral("line %1").arg(i));
        QCOMPARE(page->state().consoleLines.size(), MiniappPage::kConsoleLimit);
        QCOMPARE(page->state().consoleLines.first(), QStringLiteral("[console] line 100"));
        QCOMPARE(page->state().consoleLines.last(), QStringLiteral("[console] line 599"));
        // The list widget is trimmed along with the state, so row 0 matches the first kept line.
        QCOMPARE(strip->count(), MiniappPage::kConsoleLimit);
        QCOMPARE(strip->item(0)->text(), QStringLiteral("[console] line 100"));
        // Going back and opening again keeps what the page has logged.
        page->back();
        page->choose(miniappRegistry().first());
        QCOMPARE(page->state().consoleLines.size(), MiniappPage::kConsoleLimit);
    }

    void takenPortShowsAFailureLine()
    {
        QTcpServer squatter;
        // Port 0 lets the system choose; the socket then holds that port so that the asset server
        // cannot bind it.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        PageEnv e(true, squatter.serverPort());
        auto page = e.page();
        page->show();
        page->choose(miniappRegistry().first());
        QCOMPARE(page->failureText(),
                 QStringLiteral("小程序本地服务启动失败：端口 %1 已被占用").arg(squatter.serverPort()));
        // With no server there is nothing to load, so no web view is made at all.
        QCOMPARE(e.webViews->created, 0);
        QVERIFY(!page->state().webView);
        // The port comes free; opening the mini-app again starts the server.
        squatter.close();
        page->back();
        // A failed start is not remembered: choosing again retries it and clears the failure line.
        page->choose(miniappRegistry().first());
        QVERIFY(page->failureText().isEmpty());
        QCOMPARE(e.webViews->created, 1);
    }

    void missingWebViewShowsAFailureLine()
    {
        // The port is a free one, so the missing plugin is the only cause of the failure.
        PageEnv e(false);
        auto page = e.page();
        page->show();
        page->choose(miniappRegistry().first());
        QCOMPARE(page->failureText(), QStringLiteral("网页组件加载失败"));
        QVERIFY(!page->state().webView);
    }

    // Pushed from the rail as an ordinary page: its arrow and the back keys
    // leave it; inside a mini-app the keys first return to the grid.
    void leavingTheCentre_data()
    {
        // Key and modifiers travel as plain ints and are cast back in press().
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void leavingTheCentre()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const auto press = [&](QWidget *target) {
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        PageEnv e;
        Navigator nav;
        nav.resize(900, 640);
        auto *home = new QWidget;
        nav.setRoot(home);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        // A plain page in a navigator has no arrow to nowhere.
        auto alone = e.page();
        alone->show();
        // The arrow exists but is hidden; it shows only when the page has been pushed and there is
        // somewhere to go back to.
        QVERIFY(!alone->findChild<QAbstractButton *>(QStringLiteral("backButton"))->isVisible());
        alone.reset();

        // Watches the page's lifetime: the navigator destroys it after it is popped, and this
        // pointer then turns null.
        QPointer<MiniappPage> page = new MiniappPage(e.env.container());
        auto left = nav.push(page);
        QCOMPARE(nav.depth(), 2);
        auto *arrow = page->findChild<QAbstractButton *>(QStringLiteral("backButton"));
        QVERIFY(arrow->isVisible());

        page->choose(miniappRegistry().first());
        // The key is sent to the web view's own widget, so this checks that the page gets it from
        // there. It closes the mini-app only, and the depth stays 2.
        press(e.webViews->last->widget());
        QVERIFY(waitUntil([&] { return !page->state().chosen; }));
        QCOMPARE(nav.depth(), 2);
        // On the grid no widget takes the key: the navigator leaves the centre.
        press(page->grid()->cards().first());
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top(), home);
        // The page may be destroyed later than it is popped, so this waits instead of checking at
        // once.
        QVERIFY(waitUntil([&] { return !page; }));

        // A second page, since the first is gone; this one leaves by its arrow and not by a key.
        page = new MiniappPage(e.env.container());
        left = nav.push(page);
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("backButton")), Qt::LeftButton);
        QCOMPARE(nav.depth(), 1);
        // The home page stays: the keys never pop the first page.
        press(home);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top(), home);
    }

    void pagesShareOneServer()
    {
        PageEnv e;
        auto first = e.page();
        auto second = e.page();
        MiniappAssetServer &server = e.server();
        // No mini-app has been opened here: a page holds the server from its construction on.
        QCOMPARE(server.holders(), 2);
        // A complete raw request; "Connection: close" makes the server end the connection after
        // its answer.
        const QByteArray get = "GET /nft-generator/index.html HTTP/1.1\r\nHost: localhost:" + QByteArray::number(e.port)
                               + "\r\nConnection: close\r\n\r\n";
        first.reset();
        // One holder is left, so the server still answers.
        QCOMPARE(rawHttp(QHostAddress::LocalHost, e.port, get).status, 200);
        second.reset();
        // Releasing the last holder stops the server at once, with no event loop in between.
        QCOMPARE(server.state(), MiniappAssetServer::State::Stopped);
        // Status 0 means that no HTTP answer came back, so the port is really closed and not just
        // marked as stopped.
        QCOMPARE(rawHttp(QHostAddress::LocalHost, e.port, get).status, 0);
    }
};

ZUNO_TEST_MAIN(TestMiniappPage)
#include "tst_miniapp_page.moc"
