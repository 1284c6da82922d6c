/*
 * Lets a page in a web view submit work to the business host through a JavaScript handler.
 * registerOn checks the arguments, handle picks the action, and submit posts the payload and turns
 * the response into a small object. The page gets "ok" true with the ids, or "ok" false with an
 * error text. Bad requests are answered in the same form without any network call.
 */
#include "features/miniapp/business_bridge.h"

#include "config/app_settings.h"
#include "core/api/http_client.h"
#include "core/platform/webview_plugin.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace zuno {

namespace {

QJsonObject failure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Any JSON value as the text a page shows: a string as it is, others as JSON.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // QJsonDocument holds only an object or an array at the top, so the value is wrapped and the
    // brackets are cut off again: 42 becomes [42] and then 42.
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The "message" of a JSON object body, when it has one.
std::optional<QString> messageOf(const QByteArray &body)
{
    // A body that is not valid JSON parses to a null document and so ends here too.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue message = doc.object().value(QStringLiteral("message"));
    if (message.isUndefined() || message.isNull())
        return std::nullopt;
    return textOf(message);
}

HttpClientOptions optionsFor(QString baseUrl, const AppSettings &settings)
{
    HttpClientOptions o;
    o.baseUrl = std::move(baseUrl);
    o.connectTimeout = std::chrono::seconds(10);
    o.receiveTimeout = std::chrono::seconds(20);
    o.defaultHeaders = {{"Content-Type", "application/json"}};
    // The configured pin (a local service in tests and demos) may stand for the
    // business host too; it applies to that one host only.
    o.tls.pinnedSha256 = settings.pinnedDigest();
    if (const QString host = QUrl(o.baseUrl).host().toLower(); !host.isEmpty())
        o.tls.hosts = {host};
    o.proxy = settings.proxy;
    return o;
}

// Wraps an answer that is already known, so that early failures have the same task type as a real
// submission.
QCoro::Task<QJsonObject> ready(QJsonObject answer)
{
    co_return answer;
}

QCoro::Task<QJsonValue> asValue(QCoro::Task<QJsonObject> answer)
{
    co_return co_await std::move(answer);
}

// A free coroutine that takes its arguments by value: its frame holds a share of the client, which
// therefore lasts until the request ends even if the bridge is destroyed first.
QCoro::Task<QJsonObject> submit(std::shared_ptr<HttpClient> client, QJsonObject payload)
{
    try {
        const HttpResponse response =
            co_await client->send(HttpRequest::json("POST", QStringLiteral("/work-submissions"), QJsonDocument(payload)));
        const QJsonDocument doc = response.json();
        const QJsonObject body = doc.object();
        const QJsonValue code = body.value(QStringLiteral("code"));
        const QJsonValue data = body.value(QStringLiteral("data"));
        // An answer that arrives without an HttpError is not yet a success: the body must carry
        // the number 200 as "code" and an object as "data". A "code" of "200" as a string is
        // refused.
        if (doc.isObject() && code.isDouble() && code.toDouble() == 200 && data.isObject()) {
            const QJsonObject d = data.toObject();
            co_return QJsonObject{{QStringLiteral("ok"), true},
                                  {QStringLiteral("id"), d.value(QStringLiteral("id"))},
                                  {QStringLiteral("seriesId"), d.value(QStringLiteral("seriesId"))}};
        }
        // A body such as {"code": 500, "message": "x"} gives the page "x"; without a message it
        // gets the fixed text.
        co_return failure(messageOf(response.body).value_or(QStringLiteral("提交失败")));
    } catch (const HttpError &e) {
        qDebug().noquote() << "[miniapp] work submission failed:" << e.message();
        // The server's own message comes first, even with an error status.
        if (auto message = messageOf(e.body()))
            co_return failure(*message);
        // The error's own text carries part of the answer; the page gets the status only.
        co_return failure(e.hasResponse() ? QStringLiteral("请求失败（HTTP %1）").arg(e.status())
                                          : QStringLiteral("网络请求失败"));
    } catch (const std::exception &e) {
        co_return failure(QString::fromUtf8(e.what()));
    }
}

} // namespace

BusinessBridge::BusinessBridge(QString baseUrl, const AppSettings &settings, Clock &clock)
    : client_(std::make_shared<HttpClient>(optionsFor(std::move(baseUrl), settings), clock))
{
}

BusinessBridge::~BusinessBridge() = default;

void BusinessBridge::registerOn(WebView &view)
{
    // The handler captures this bridge by pointer, so the bridge must outlive every call the view
    // can still make. Only the first argument is read.
    view.addJavaScriptHandler(QString::fromLatin1(kHandler), [this](QJsonArray arguments) {
        if (arguments.isEmpty() || !arguments.first().isObject())
            return asValue(ready(failure(QStringLiteral("参数格式错误"))));
        return asValue(handle(arguments.first().toObject()));
    });
}

// Not a coroutine itself: the action is checked at once, and the returned task carries either a
// finished failure or the submission.
QCoro::Task<QJsonObject> BusinessBridge::handle(QJsonObject request)
{
    const QJsonValue action = request.value(QStringLiteral("action"));
    if (action == QJsonValue(QStringLiteral("submit_work_submission"))) {
        const QJsonValue payload = request.value(QStringLiteral("payload"));
        if (!payload.isObject())
            return ready(failure(QStringLiteral("缺少 payload")));
        return _submitWorkSubmission(payload.toObject());
    }
    // A missing or null action leaves the name empty, while a number such as 5 is shown as 5.
    const QString name = action.isUndefined() || action.isNull() ? QString() : textOf(action);
    return ready(failure(QStringLiteral("未知操作: ") + name));
}

QCoro::Task<QJsonObject> BusinessBridge::_submitWorkSubmission(QJsonObject payload)
{
    return submit(client_, std::move(payload));
}

} // namespace zuno
