// The mini-app handlers without a browser: the JSON-RPC answers of the tool
// bridge, the identity, and work submissions against the fake business host.
#include "business_control.h"
#include "fake_web_view.h"
#include "features/miniapp/business_bridge.h"
#include "features/miniapp/identity_bridge.h"
#include "features/miniapp/mcp_bridge.h"
#include "route_scripts.h"
#include "service_fixture.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zuno;
using namespace zuno::test;

namespace {

// Malformed text parses to a null document, and object() of anything but an object is empty, so a
// typo in a literal reaches the bridge as {} instead of failing here.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// QJsonObject keeps its keys sorted, so the expected strings in this file must list keys
// alphabetically at every level ("error", "id", "jsonrpc"). Comparing the whole text also catches
// keys that should not be there.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// What a page script's evaluation yields, per script kind.
struct ScriptedPage {
    // nullopt means the evaluation gave no value, which is not the same as an empty string.
    std::optional<QString> listAnswer;
    std::optional<QString> callAnswer;
    QString failure; // non-empty: the evaluation itself fails
    // Filled before the failure check, so a failing evaluation is recorded too.
    QStringList scripts;

    // The lambda keeps a pointer to this page, so the page must outlive the bridge that holds the
    // evaluator. The tests declare the page first, which destroys it last.
    McpBridge::Evaluator evaluator()
    {
        // The script is taken by value so that the coroutine frame owns its copy.
        return [this](QString script) -> QCoro::Task<std::optional<QString>> {
            scripts << script;
            // An exception thrown in a coroutine body is kept in the task and rethrown where it is
            // awaited, so the bridge meets it at its own co_await.
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
            // Only the text "listTools" marks a listing; any other script counts as a tool call. A
            // tool name holding that text would get the list answer.
            co_return script.contains(QStringLiteral("listTools")) ? listAnswer : callAnswer;
        };
    }
};

} // namespace

// The object has no fields, so slots and rows do not depend on one another. A slot with a _data
// partner runs once per row, and its QFETCH names and types must match the columns.
class TestMiniappBridges : public QObject {
    Q_OBJECT
private slots:
    void jsonRpcAnswers_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("listAnswer"); // "<none>" for none
        QTest::addColumn<QString>("callAnswer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("answer");
        // A QString column cannot hold "no value", so this marker stands in; jsonRpcAnswers()
        // turns the same literal back into nullopt.
        const QString none = QStringLiteral("<none>");
        const auto row = [&](const char *name, const char *request, const QString &list, const QString &call,
                             const char *failure, const char *answer) {
            QTest::newRow(name) << QString::fromUtf8(request) << list << call << QString::fromUtf8(failure)
                                << QString::fromUtf8(answer);
        };
        // The method is a known one, so only the missing version can cause the refusal. The id is
        // echoed even though the request is refused.
        row("no jsonrpc", R"({"id":1,"method":"tools/list"})", none, none, "",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})");
        // A text id comes back as text, not converted.
        row("wrong jsonrpc", R"({"jsonrpc":"1.0","id":"a","method":"tools/list"})", none, none, "",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"a","jsonrpc":"2.0"})");
        // Without an id the answer carries "id":null instead of leaving the key out.
        row("no method, no id", R"({"jsonrpc":"2.0"})", none, none, "",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
        // A null method counts as a missing one and gets an answer, while a number as method
        // throws (see wrongTypesFailTheCall).
        row("null method", R"({"jsonrpc":"2.0","id":2,"method":null})", none, none, "",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2,"jsonrpc":"2.0"})");
        row("unknown method", R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})", none, none, "",
            R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":3,"jsonrpc":"2.0"})");
        row("list", R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})", R"([{"name":"echo"}])", none, "",
            R"({"id":4,"jsonrpc":"2.0","result":{"tools":[{"name":"echo"}]}})");
        // An object without an "error" key is not a failure, it just yields no tools.
        // "params":null passes as absent, whereas a list as params throws.
        row("list not a list", R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":null})", R"({"a":1})", none, "",
            R"({"id":5,"jsonrpc":"2.0","result":{"tools":[]}})");
        row("list yields none", R"({"jsonrpc":"2.0","id":6,"method":"tools/list"})", none, none, "",
            R"({"id":6,"jsonrpc":"2.0","result":{"tools":[]}})");
        // The page script catches its own exceptions and returns them as {"error": text}, so a
        // throw in the page arrives as an ordinary value that the bridge must recognise.
        row("list throws in the page", R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})",
            R"({"error":"Error: boom"})", none, "",
            R"({"error":{"code":-32603,"message":"Internal error: Error: boom"},"id":7,"jsonrpc":"2.0"})");
        // Here the evaluator itself throws, and the what() text ends up behind the same "Internal
        // error: " prefix.
        row("evaluation fails", R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", none, none, "the page went",
            R"({"error":{"code":-32603,"message":"Internal error: the page went"},"id":8,"jsonrpc":"2.0"})");
        // The tool's value goes under "content" as it is: the text {"x":1} is parsed and comes
        // back as an object, not as a string.
        row("call", R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}})",
            none, R"({"x":1})", "", R"({"id":9,"jsonrpc":"2.0","result":{"content":{"x":1}}})");
        // An empty params object and absent params (next row) lead to the same -32602 answer.
        row("call without name", R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{}})", none, none, "",
            R"({"error":{"code":-32602,"message":"Missing params.name"},"id":10,"jsonrpc":"2.0"})");
        row("call without params", R"({"jsonrpc":"2.0","id":11,"method":"tools/call"})", none, none, "",
            R"({"error":{"code":-32602,"message":"Missing params.name"},"id":11,"jsonrpc":"2.0"})");
        // A name that is present but of the wrong type is -32603, not the -32602 of a missing
        // name.
        row("name not text", R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":5}})", none, none, "",
            R"({"error":{"code":-32603,"message":"Internal error: params.name is not a string"},"id":12,"jsonrpc":"2.0"})");
        row("arguments not an object",
            R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"a","arguments":[1]}})", none, none, "",
            R"({"error":{"code":-32603,"message":"Internal error: params.arguments is not an object"},"id":13,"jsonrpc":"2.0"})");
        // The same error shape as in a failed listing, but a tool call reports it with the prefix
        // "Tool error: ".
        row("tool throws", R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"a"}})", none,
            R"({"error":"Error: no"})", "",
            R"({"error":{"code":-32603,"message":"Tool error: Error: no"},"id":14,"jsonrpc":"2.0"})");
        // Text that does not parse as JSON is passed on as a string instead of being an error.
        row("plain text result", R"({"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"a"}})", none,
            QStringLiteral("hello there"), "", R"({"id":15,"jsonrpc":"2.0","result":{"content":"hello there"}})");
        row("result none", R"({"jsonrpc":"2.0","id":16,"method":"tools/call","params":{"name":"a"}})", none, none, "",
            R"({"id":16,"jsonrpc":"2.0","result":{"content":null}})");
        // Only a non-null "error" marks a failure; with null the whole object, "v" included, is
        // the result.
        row("error null is no error", R"({"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"a"}})", none,
            R"({"error":null,"v":2})", "", R"({"id":17,"jsonrpc":"2.0","result":{"content":{"error":null,"v":2}}})");
    }
    void jsonRpcAnswers()
    {
        QFETCH(QString, request);
        QFETCH(QString, listAnswer);
        QFETCH(QString, callAnswer);
        QFETCH(QString, failure);
        QFETCH(QString, answer);
        ScriptedPage page;
        // Only the marker becomes nullopt; an empty string would stay a value.
        const auto opt = [](const QString &s) { return s == QLatin1String("<none>") ? std::nullopt : std::optional(s); };
        page.listAnswer = opt(listAnswer);
        page.callAnswer = opt(callAnswer);
        page.failure = failure;
        McpBridge bridge(page.evaluator());
        const QJsonObject got = await(bridge.handleRequest(QJsonDocument::fromJson(request.toUtf8()).object()));
        QCOMPARE(compact(got), answer);
    }

    // A quote in the tool name would end the script's string literal early if it were pasted in
    // raw, so the name a"b checks the escaping.
    void callScriptCarriesNameAndArguments()
    {
        ScriptedPage page;
        McpBridge bridge(page.evaluator());
        (void)await(bridge.handleRequest(obj("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"a\\\"b\"}}")));
        // One call evaluates one script; the bridge does not list the tools first.
        QCOMPARE(page.scripts.size(), 1);
        // No arguments: the page gets an empty object; the name is a JSON string literal.
        QVERIFY2(page.scripts[0].contains(QStringLiteral("window.zunoMCP.callTool(\"a\\\"b\", {})")), qPrintable(page.scripts[0]));
        // The exact text matters in two ways: ScriptedPage recognises a listing by "listTools",
        // and the catch branch makes the {"error": ...} object that the bridge turns into an error
        // answer.
        QCOMPARE(McpBridge::listToolsScript(),
                 QStringLiteral("(async () => { try { const t = await window.zunoMCP.listTools(); return JSON.stringify(t); } "
                                "catch(e) { return JSON.stringify({error:String(e)}); } })()"));
    }

    // These requests get no JSON-RPC answer at all: handleRequest throws, so the caller's promise
    // or task fails instead.
    void wrongTypesFailTheCall_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("method a number") << R"({"jsonrpc":"2.0","id":1,"method":5})";
        QTest::newRow("params a list") << R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[]})";
        // The version is missing as well, yet the outcome is the exception and not -32600, so the
        // type of params is checked before the version.
        QTest::newRow("params text, no jsonrpc") << R"({"method":"tools/list","params":"x"})";
    }
    void wrongTypesFailTheCall()
    {
        QFETCH(QString, request);
        ScriptedPage page;
        McpBridge bridge(page.evaluator());
        QVERIFY_THROWS_EXCEPTION(McpRequestError,
                                 (void)await(bridge.handleRequest(QJsonDocument::fromJson(request.toUtf8()).object())));
        // The refusal comes before anything is evaluated in the page.
        QVERIFY(page.scripts.isEmpty());
    }

    void parsesScriptResults_data()
    {
        QTest::addColumn<QString>("text"); // "<none>" for none
        // A QJsonDocument holds only an object or an array at its top level, so a bare 42 is
        // compared as [42].
        QTest::addColumn<QString>("parsed"); // the value as a one-element JSON array, or "<none>"
        QTest::newRow("none") << "<none>" << "<none>";
        // Empty text means no value, while the text null two groups down is a value, JSON null.
        QTest::newRow("empty") << "" << "<none>";
        QTest::newRow("object") << "{\"a\":[1,2]}" << "[{\"a\":[1,2]}]";
        QTest::newRow("string") << "\"hi\"" << "[\"hi\"]";
        QTest::newRow("number") << "42" << "[42]";
        QTest::newRow("null") << "null" << "[null]";
        QTest::newRow("not JSON") << "hello" << "[\"hello\"]";
        // Bare values can be parsed by putting brackets round them, but then 1,2 would become a
        // list of two. This row and the next, where the brackets would pair up wrongly, must stay
        // plain text.
        QTest::newRow("two values") << "1,2" << "[\"1,2\"]";
        QTest::newRow("half an array") << "1],[2" << "[\"1],[2\"]";
    }
    void parsesScriptResults()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto got = McpBridge::_parseJsResult(text == QLatin1String("<none>") ? std::nullopt : std::optional(text));
        if (parsed == QLatin1String("<none>")) {
            QVERIFY(!got);
            return;
        }
        // QVERIFY leaves the slot on failure, which guards the dereference below.
        QVERIFY(got);
        QCOMPARE(QString::fromUtf8(QJsonDocument(QJsonArray{*got}).toJson(QJsonDocument::Compact)), parsed);
    }

    void identityAnswersWhatItsProvidersHold()
    {
        // Captured by reference, so the assignments further down change what the already
        // registered bridge reads.
        std::optional<QString> uid, token;
        IdentityBridge bridge([&] { return uid; }, [&] { return token; }, [] { return std::optional<QString>(); });
        QWidget host;
        FakeWebView view(&host);
        bridge.registerOn(view);
        // Values that are not held appear as null; the three keys are present in either case.
        QCOMPARE(compact(await(view.call(QStringLiteral("zunoIdentity"), {})).toObject()),
                 QStringLiteral(R"({"token":null,"uid":null,"walletAddress":null})"));
        uid = QStringLiteral("u-1");
        token = QStringLiteral("t-1");
        // Read at each call, whatever the arguments.
        QCOMPARE(compact(await(view.call(QStringLiteral("zunoIdentity"), {1, 2})).toObject()),
                 QStringLiteral(R"({"token":"t-1","uid":"u-1","walletAddress":null})"));
        QCOMPARE(bridge.getIdentity(), (ZunoIdentity{uid, token, std::nullopt}));
    }

    // Bad arguments are answered with ok:false and a text, not with an exception. The texts say
    // "malformed arguments", "unknown operation" and "payload missing".
    void businessHandlerChecksItsArguments_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("answer");
        QTest::newRow("none") << "[]" << R"({"error":"参数格式错误","ok":false})";
        QTest::newRow("not an object") << R"(["submit"])" << R"({"error":"参数格式错误","ok":false})";
        // A missing action reads as empty text, so the message ends after its colon.
        QTest::newRow("no action") << "[{}]" << R"({"error":"未知操作: ","ok":false})";
        QTest::newRow("other action") << R"([{"action":"pay"}])" << R"({"error":"未知操作: pay","ok":false})";
        // The number is turned into text for the message, giving "7".
        QTest::newRow("action a number") << R"([{"action":7}])" << R"({"error":"未知操作: 7","ok":false})";
        QTest::newRow("no payload") << R"([{"action":"submit_work_submission"}])" << R"({"error":"缺少 payload","ok":false})";
        QTest::newRow("payload a list") << R"([{"action":"submit_work_submission","payload":[]}])"
                                        << R"({"error":"缺少 payload","ok":false})";
    }
    void businessHandlerChecksItsArguments()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, answer);
        TestEnv env;
        // The .invalid domain is reserved and never resolves, so a row that slipped past the
        // checks would end in another error text and fail the comparison.
        BusinessBridge bridge(QStringLiteral("https://biz.invalid/api"), env.settings, env.clock());
        QWidget host;
        FakeWebView view(&host);
        bridge.registerOn(view);
        const QJsonArray args = QJsonDocument::fromJson(arguments.toUtf8()).array();
        QCOMPARE(compact(await(view.call(QStringLiteral("zunoBusiness"), args)).toObject()), answer);
    }

    void submitsWorkToTheBusinessHost()
    {
        ServiceFixture f;
        fake::installBusinessRoutes(f.server);
        BusinessBridge bridge(fake::businessBase(f.server), f.env.settings, f.env.clock());
        const QJsonObject answer = await(bridge.handle(
            obj(R"({"action":"submit_work_submission","payload":{"title":"山水","layers":[1,2]}})")));
        // The ids and the ok flag stand side by side in one flat object.
        QCOMPARE(compact(answer), QStringLiteral(R"({"id":"ws-1","ok":true,"seriesId":"series-1"})"));
        const auto requests = f.server.requestsTo("POST", QStringLiteral("/api/work-submissions"));
        // One submission makes one request.
        QCOMPARE(requests.size(), 1);
        const fake::FakeRequest &r = requests.first();
        QCOMPARE(r.host, QStringLiteral("biz.zuno.test"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!r.hasHeader("X-Session-Token"));
        // Only the payload travels, without the action around it.
        QCOMPARE(compact(r.json().toObject()), QStringLiteral(R"({"layers":[1,2],"title":"山水"})"));
    }

    // The body carries its own code, data and message, so a failure can show in the HTTP status,
    // in the body's code or in the shape of the data.
    void businessFailuresAreText_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // HTTP 200 does not settle it: the code in the body makes this a failure, and its message
        // is shown.
        QTest::newRow("code 500 with message") << 200 << QByteArray(R"({"code":500,"message":"系列已满"})") << "系列已满";
        // A good code without a data object is still a failure; with no message to show, the
        // fallback "submission failed" is used.
        QTest::newRow("code 200 without data") << 200 << QByteArray(R"({"code":200})") << "提交失败";
        QTest::newRow("data not an object") << 200 << QByteArray(R"({"code":200,"data":"x","message":"坏数据"})") << "坏数据";
        // The code must be a number: "200" as text fails although data is an object.
        QTest::newRow("code as text") << 200 << QByteArray(R"({"code":"200","data":{}})") << "提交失败";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "提交失败";
        QTest::newRow("message a number") << 200 << QByteArray(R"({"code":1,"message":42})") << "42";
        QTest::newRow("HTTP 400 with message") << 400 << QByteArray(R"({"message":"标题不能为空"})") << "标题不能为空";
        // Without a JSON message the text is built from the status, and the raw body is not shown
        // to the user.
        QTest::newRow("HTTP 502 without JSON") << 502 << QByteArray("Bad Gateway <b>upstream</b>") << "请求失败（HTTP 502）";
        QTest::newRow("connection dropped") << 0 << QByteArray() << "网络请求失败";
    }
    void businessFailuresAreText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        ServiceFixture f;
        fake::installBusinessRoutes(f.server);
        // Scripted after the routes are installed, for the same method and path. Status 0 selects
        // the dropped connection, and the body is then unused.
        f.server.script("POST", QStringLiteral("/api/work-submissions"),
                        status ? cannedAnswer(status, body) : droppedAnswer(-1));
        BusinessBridge bridge(fake::businessBase(f.server), f.env.settings, f.env.clock());
        // Called directly, so the action and payload checks of handle() are not part of this test.
        const QJsonObject answer = await(bridge._submitWorkSubmission(obj(R"({"a":1})")));
        QCOMPARE(answer.value(QStringLiteral("ok")), QJsonValue(false));
        // toString() gives empty text for a value that is not a string; checking the type first
        // tells that case from a wrong message.
        QVERIFY(answer.value(QStringLiteral("error")).isString());
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), error);
    }

    // A 401 from the business host concerns that host alone: it becomes an error text and must not
    // sign the user out of the chat.
    void businessUnauthorizedKeepsTheSession()
    {
        ServiceFixture f;
        fake::installBusinessRoutes(f.server);
        f.state().addUser(QStringLiteral("alice"), QStringLiteral("pw-1"), QStringLiteral("alice@zuno.test"));
        QVERIFY(await(f.auth().login(f.server.namedHost(), QStringLiteral("alice@zuno.test"), QStringLiteral("pw-1"))));
        // Without a session at this point the checks at the end would prove nothing.
        QVERIFY(f.auth().state().session);
        f.server.script("POST", QStringLiteral("/api/work-submissions"),
                        cannedAnswer(401, R"({"message":"未登录"})"));
        BusinessBridge bridge(fake::businessBase(f.server), f.env.settings, f.env.clock());
        const QJsonObject answer = await(bridge._submitWorkSubmission(obj(R"({"a":1})")));
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QStringLiteral("未登录"));
        // Lets queued events run, so a sign-out triggered by the 401 would have taken effect
        // before the checks.
        drainEvents();
        QVERIFY(f.auth().state().session);
        QVERIFY(f.env.keychain->items.contains(AuthController::kSessionKey));
        // submitsWorkToTheBusinessHost checks this with nobody signed in; here a token exists and
        // is still not sent.
        QVERIFY(!f.server.requestsTo("POST", QStringLiteral("/api/work-submissions")).first().hasHeader("X-Session-Token"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated meta-object code has to be
// included below or linking fails.
ZUNO_TEST_MAIN(TestMiniappBridges)
#include "tst_miniapp_bridges.moc"
