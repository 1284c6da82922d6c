/*
 * Checks a JSON-RPC request, turns it into a script for the page and wraps what the script yields
 * as a result or an error. handleRequest does the checks at once and passes a good request to the
 * coroutine `dispatch`, which awaits the evaluator and reads the text through _parseJsResult. The
 * scripts catch their own exceptions and answer {error: ...}, so a failing tool comes back as
 * data, while a failing evaluation comes back as a C++ exception; both end as error answers.
 */
#include "features/miniapp/mcp_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace zuno {

namespace {

const QString kJsonRpc = QStringLiteral("2.0");

// A JSON value as text; Qt 6.4 writes only objects and arrays, so a one-element array is cut open.
QString jsonText(const QJsonValue &v)
{
    // For the string a the array text is ["a"], five bytes; cutting one byte at each end leaves
    // "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QJsonObject result(const QJsonValue &id, const QJsonObject &value)
{
    return {{QStringLiteral("jsonrpc"), kJsonRpc}, {QStringLiteral("id"), id}, {QStringLiteral("result"), value}};
}

// The "error" of a page script's {error: ...} answer, when there is one.
std::optional<QJsonValue> pageError(const std::optional<QJsonValue> &parsed)
{
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    // An "error" of null counts as no error. Any other value counts as one, even when the tool
    // itself returned an object with that key.
    const QJsonValue error = parsed->toObject().value(QStringLiteral("error"));
    if (error.isUndefined() || error.isNull())
        return std::nullopt;
    return error;
}

// Text goes in bare, without the quotes and escapes that jsonText would add.
QString errorText(const QJsonValue &v)
{
    return v.isString() ? v.toString() : jsonText(v);
}

// Runs on copies only: the bridge may be gone by the time the page answers.
QCoro::Task<QJsonObject> dispatch(McpBridge::Evaluator evaluate, QJsonValue id, QString method, QJsonObject params)
{
    // Exceptions from the evaluator and from the type checks below both end in the catch, so the
    // caller still gets an answer that carries its id.
    try {
        if (method == QStringLiteral("tools/list")) {
            const auto parsed = McpBridge::_parseJsResult(co_await evaluate(McpBridge::listToolsScript()));
            if (auto error = pageError(parsed))
                co_return McpBridge::_error(id, McpBridge::kInternalError, QStringLiteral("Internal error: ") + errorText(*error));
            // A page that yields nothing, or something other than an array, is listed as having no
            // tools.
            const QJsonArray tools = parsed && parsed->isArray() ? parsed->toArray() : QJsonArray();
            co_return result(id, {{QStringLiteral("tools"), tools}});
        }
        // tools/call
        const QJsonValue name = params.value(QStringLiteral("name"));
        // A missing or null name is the caller's mistake and gets kInvalidParams; a name of
        // another type is thrown and so comes out as kInternalError.
        if (name.isUndefined() || name.isNull())
            co_return McpBridge::_error(id, McpBridge::kInvalidParams, QStringLiteral("Missing params.name"));
        if (!name.isString())
            throw std::runtime_error("params.name is not a string");
        const QJsonValue arguments = params.value(QStringLiteral("arguments"));
        if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject())
            throw std::runtime_error("params.arguments is not an object");
        // Arguments that are missing or null become an empty object here, so the tool is called
        // with {}.
        const auto parsed = McpBridge::_parseJsResult(
            co_await evaluate(McpBridge::callToolScript(name.toString(), arguments.toObject())));
        if (auto error = pageError(parsed))
            co_return McpBridge::_error(id, McpBridge::kInternalError, QStringLiteral("Tool error: ") + errorText(*error));
        // A tool that returns undefined yields no text, and "content" is then null rather than
        // left out.
        co_return result(id, {{QStringLiteral("content"), parsed.value_or(QJsonValue())}});
    } catch (const std::exception &e) {
        co_return McpBridge::_error(id, McpBridge::kInternalError, QStringLiteral("Internal error: ") + QString::fromUtf8(e.what()));
    }
}

// Lets handleRequest, which is no coroutine, hand back an answer it already has as a task.
QCoro::Task<QJsonObject> ready(QJsonObject answer)
{
    co_return answer;
}

} // namespace

McpBridge::McpBridge(Evaluator evaluator) : evaluator_(std::move(evaluator)) {}

// Not a coroutine: McpRequestError is thrown during the call itself, before there is a task to
// await. The type checks come first, so {"method": 5} throws, while a missing or null method gets
// an Invalid Request answer.
QCoro::Task<QJsonObject> McpBridge::handleRequest(QJsonObject request)
{
    // Read before the checks, so that the error answers can carry it; a request without an id is
    // answered with a null one.
    const QJsonValue id = request.contains(QStringLiteral("id")) ? request.value(QStringLiteral("id")) : QJsonValue();
    const QJsonValue method = request.value(QStringLiteral("method"));
    const QJsonValue params = request.value(QStringLiteral("params"));
    if (!method.isUndefined() && !method.isNull() && !method.isString())
        throw McpRequestError("method is not a string");
    if (!params.isUndefined() && !params.isNull() && !params.isObject())
        throw McpRequestError("params is not an object");
    if (request.value(QStringLiteral("jsonrpc")) != QJsonValue(kJsonRpc) || !method.isString())
        return ready(_error(id, kInvalidRequest, QStringLiteral("Invalid Request")));
    const QString name = method.toString();
    if (name != QStringLiteral("tools/list") && name != QStringLiteral("tools/call"))
        return ready(_error(id, kMethodNotFound, QStringLiteral("Method not found: ") + name));
    // The evaluator is copied into the coroutine, which can then finish without the bridge.
    return dispatch(evaluator_, id, name, params.toObject());
}

std::optional<QJsonValue> McpBridge::_parseJsResult(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Wrapped in an array so that any JSON value parses; more than one element is not JSON.
    QJsonParseError err{};
    // Examples: 5 becomes [5] and gives the number 5; 1,2 becomes [1,2], has two elements and is
    // returned as text; a bare word does not parse and is returned as text too.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text->toUtf8() + QByteArray("]"), &err);
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(*text);
    return doc.array().first();
}

QJsonObject McpBridge::_error(const QJsonValue &id, int code, const QString &message)
{
    return {{QStringLiteral("jsonrpc"), kJsonRpc},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QString McpBridge::listToolsScript()
{
    return QStringLiteral("(async () => { try { const t = await window.zunoMCP.listTools(); return JSON.stringify(t); } "
                          "catch(e) { return JSON.stringify({error:String(e)}); } })()");
}

QString McpBridge::callToolScript(const QString &name, const QJsonObject &arguments)
{
    // Written as JSON, the name gets its quotes and escapes, so a"b goes into the script as "a\"b"
    // and stays one string literal. The arguments go in as an object literal.
    return QStringLiteral("(async () => { try { const r = await window.zunoMCP.callTool(") + jsonText(name)
           + QStringLiteral(", ") + QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))
           + QStringLiteral("); return JSON.stringify(r); } catch(e) { return JSON.stringify({error:String(e)}); } })()");
}

} // namespace zuno
