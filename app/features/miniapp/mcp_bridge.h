// The "zunoMCP" handler: a JSON-RPC 2.0 endpoint that lists and calls the
// tools a mini-app defines in its own page (`window.zunoMCP`).
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace zuno {

// A request the handler cannot answer at all (a "method" or "params" of the wrong type).
class McpRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZUNO_APP_EXPORT McpBridge {
public:
    static constexpr const char *kHandler = "zunoMCP";
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;
    static constexpr int kInternalError = -32603;

    // Evaluates a script in the page and yields its value as text; none when
    // there is no web view or the value is none. Throws when evaluation fails.
    using Evaluator = std::function<QCoro::Task<std::optional<QString>>(QString script)>;

    explicit McpBridge(Evaluator evaluator);

    // The answer to one request. Throws McpRequestError for a "method" that is
    // present but not text or "params" that are present but not an object.
    QCoro::Task<QJsonObject> handleRequest(QJsonObject request);

    // None for none or empty text; else the JSON value, or the text itself when it is not JSON.
    static std::optional<QJsonValue> _parseJsResult(const std::optional<QString> &text);
    static QJsonObject _error(const QJsonValue &id, int code, const QString &message);

    static QString listToolsScript();
    static QString callToolScript(const QString &name, const QJsonObject &arguments);

private:
    Evaluator evaluator_;
};

} // namespace zuno
